// The level editor saves its level with mml.write, which replaces the file
// whole: a save that fails half-way (here: past the process's file size
// limit, as on a full disk) ends the game with the file layer's error and
// leaves the level saved before as it was, with no temporary file beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "korvo/files.h"
#include "tamsa/tamsa.h"
#include "test_util.h"

using namespace testutil;

namespace {

// The editor's document (screen_editor.lua) with `spawns` white bubbles.
std::string save_level(const std::string& path, int spawns) {
    return "local level = {name = 'level', value = 'l1', childs = {{name = 'spawns', value = '_', "
           "childs = {}}}}\n"
           "for i = 1, " +
           std::to_string(spawns) +
           " do\n"
           "  table.insert(level.childs[1].childs, {name = 'w', value = i .. ',' .. i})\n"
           "end\n"
           "mml.write({name = 'edlevel', value = '', childs = {level}}, '" +
           path + "')\n";
}

}  // namespace

TEST(EditorLevel, FailedSaveKeepsTheLevelSavedBefore) {
    TempDir dir;
    const std::string path = dir.file("edlevel.mml");
    tamsa_init();
    ASSERT_EQ(luaL_dostring(tamsa_lua_state(), save_level(path, 3).c_str()), 0)
        << lua_tostring(tamsa_lua_state(), -1);
    tamsa_close();
    const std::string before = read_file(path);
    ASSERT_NE(before.find("( w 3,3 )"), std::string::npos) << before;
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
            tamsa_init();
            luaL_dostring(tamsa_lua_state(), save_level(path, 2000).c_str());
            exit(0);
        },
        testing::ExitedWithCode(1), "ERROR: File writing error");
    EXPECT_EQ(read_file(path), before);
    EXPECT_FALSE(file_exists(path + ".tmp"));
}
