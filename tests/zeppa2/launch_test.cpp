// The game's command line and the choice of its asset and data folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvo/keyval.h"
#include "test_util.h"
#include "zeppa2/cmdline.h"
#include "zeppa2/datadir.h"

namespace {

// The program name is prepended, which works on a copy because args is taken by value. The
// parser's two output streams are temporary files, and their contents are returned through
// out_text and err_text. The const_cast only matches the char** parameter; the strings are
// literals and are not written.
Cmdline parse(std::vector<const char*> args, std::string* out_text, std::string* err_text) {
    args.insert(args.begin(), "zeppa");
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    Cmdline c = cmdline_parse((int)args.size(), const_cast<char**>(args.data()), out, err);
    // The parser leaves each file positioned at its end, so rewind is needed before reading to
    // EOF. Each file is closed here once it has been read.
    auto slurp = [](FILE* f) {
        std::string s;
        rewind(f);
        for (int ch; (ch = fgetc(f)) != EOF;) s += (char)ch;
        fclose(f);
        return s;
    };
    *out_text = slurp(out);
    *err_text = slurp(err);
    return c;
}

}  // namespace

// Help and version exit with 0 and every error with 2. A bare word counts as an unknown option. A
// value option with nothing after it, or with an empty value, needs a value. An empty err_has
// matches any output, because find("") is 0.
TEST(LaunchCmdline, Cases) {
    struct Case {
        std::vector<const char*> args;
        CmdlineAction action;
        int status;
        const char* err_has;
    };
    const Case cases[] = {
        {{}, CmdlineAction::run, 0, ""},
        {{"-e", "-fsdev", "-profile", "-iphone5", "-retinaipad", "-iphone", "-retina"},
         CmdlineAction::run,
         0,
         ""},
        {{"--help"}, CmdlineAction::help, 0, ""},
        {{"-h"}, CmdlineAction::help, 0, ""},
        {{"--version"}, CmdlineAction::version, 0, ""},
        {{"--bogus"}, CmdlineAction::error, 2, "unknown option '--bogus'"},
        {{"-x"}, CmdlineAction::error, 2, "unknown option '-x'"},
        {{"stray"}, CmdlineAction::error, 2, "unknown option 'stray'"},
        {{"--data-dir"}, CmdlineAction::error, 2, "option '--data-dir' needs a value"},
        {{"--replay", ""}, CmdlineAction::error, 2, "option '--replay' needs a value"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        const Cmdline r = parse(c.args, &out, &err);
        // The label is the first argument only, or "(none)" for the empty row.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(cmdline_exit_status(r), c.status);
        EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
    }
}

// Of two window switches the later one wins. With no window switch the mode stays stored. Only -e
// sets dev.
TEST(LaunchCmdline, ValuesAndHelpText) {
    std::string out, err;
    Cmdline r = parse({"--fullscreen", "--replay", "a.rpl", "--data-dir", "/d", "-e"}, &out, &err);
    EXPECT_EQ(r.action, CmdlineAction::run);
    EXPECT_EQ(r.window, WindowMode::fullscreen);
    EXPECT_STREQ(r.replay, "a.rpl");
    EXPECT_STREQ(r.data_dir, "/d");
    EXPECT_TRUE(r.dev);
    r = parse({"--fullscreen", "--windowed"}, &out, &err);
    EXPECT_EQ(r.window, WindowMode::windowed);
    EXPECT_FALSE(r.dev);
    EXPECT_EQ(parse({"-e"}, &out, &err).window, WindowMode::stored);
    // A value is taken as it is, even when it looks like a switch.
    r = parse({"--replay", "--help"}, &out, &err);
    EXPECT_EQ(r.action, CmdlineAction::run);
    EXPECT_STREQ(r.replay, "--help");
    EXPECT_FALSE(parse({"--replay", "-e"}, &out, &err).dev);  // a value, not the switch

    // Each switch must appear in the help text after a space, and value options must name their
    // value as FILE or DIR.
    parse({"--help"}, &out, &err);
    for (const char* s :
         {"-e", "-fsdev", "-profile", "-iphone5", "-retinaipad", "-iphone", "-retina",
          "--replay FILE", "--fullscreen", "--windowed", "--data-dir DIR", "--version"})
        EXPECT_NE(out.find(std::string(" ") + s), std::string::npos) << s;
}

// An explicit folder, the first argument, is used as given. Otherwise an absolute second argument
// gets "/zeppa" appended. An empty or relative one falls back to home + "/.local/share/zeppa".
// With all three null the result is empty. An empty path cannot be made.
TEST(LaunchDatadir, ChoosesUserFolder) {
    EXPECT_EQ(datadir_choose_user("/x", "/xdg", "/home/u"), "/x");
    EXPECT_EQ(datadir_choose_user(nullptr, "/xdg", "/home/u"), "/xdg/zeppa");
    EXPECT_EQ(datadir_choose_user(nullptr, "", "/home/u"), "/home/u/.local/share/zeppa");
    EXPECT_EQ(datadir_choose_user(nullptr, "rel", "/home/u"), "/home/u/.local/share/zeppa");
    EXPECT_EQ(datadir_choose_user(nullptr, nullptr, nullptr), "");
    std::string why;
    EXPECT_FALSE(datadir_make("", &why));
}

// make_game builds the least a game folder holds in these cases: scripts and assets folders and a
// main.lua. An ASSERT inside the lambda returns only from the lambda.
TEST(LaunchDatadir, FindsAssetsAndMakesDataFolder) {
    const testutil::TempDir dir;
    const std::string& root = dir.path();
    auto make_game = [](const std::string& dir) {
        std::string why;
        ASSERT_TRUE(datadir_make(dir + "/zeppa2_scripts", &why)) << why;
        ASSERT_TRUE(datadir_make(dir + "/zeppa2_assets", &why)) << why;
        FILE* f = fopen((dir + "/zeppa2_scripts/main.lua").c_str(), "w");
        ASSERT_TRUE(f);
        fclose(f);
    };
    // A build inside the tree: the tree above the program.
    make_game(root + "/tree");
    // The working folder "/" holds no game, so the result comes from the tree two folders above
    // the program's folder.
    EXPECT_EQ(datadir_find_assets(root + "/tree/build/release/zeppa", "/"), root + "/tree");
    // Installed: ../share/zeppa wins over the working folder.
    make_game(root + "/prefix/share/zeppa");
    EXPECT_EQ(datadir_find_assets(root + "/prefix/bin/zeppa", root + "/tree"),
              root + "/prefix/share/zeppa");
    // Neither: the working folder, else nothing.
    EXPECT_EQ(datadir_find_assets("/nonexistent/bin/zeppa", root + "/tree"), root + "/tree");
    // If the program's surroundings and the working folder both lack the layout, the result is
    // empty.
    EXPECT_EQ(datadir_find_assets("/nonexistent/bin/zeppa", "/nonexistent"), "");

    // Missing parents (xdg, deep) are created along the way, and the last folder must end up with
    // mode 0700. Making a folder that already exists still succeeds.
    std::string why;
    const std::string data = root + "/xdg/deep/zeppa";
    ASSERT_TRUE(datadir_make(data, &why)) << why;
    struct stat st;
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(datadir_make(data, &why));  // already there
}

TEST(LaunchDatadir, DamagedStoreKeptAside) {
    const testutil::TempDir dir;
    const std::string& root = dir.path();
    // The second argument is the data folder: the store path is that folder plus
    // "/zeppa2_progress.db".
    datadir_set("/", root);
    const std::string store = datadir_store_path();
    EXPECT_EQ(store, root + "/zeppa2_progress.db");

    // A good store is opened as it is.
    keyval_init(store.c_str());
    keyval_set("level_1", "solved");
    keyval_close();
    // A well-formed store checks with no error text, and opening it keeps its keys and clears the
    // damaged flag.
    EXPECT_EQ(keyval_check_file(store.c_str()), nullptr);
    datadir_open_store();
    EXPECT_FALSE(datadir_store_was_damaged());
    EXPECT_STREQ(keyval_get("level_1", ""), "solved");
    keyval_close();

    // A damaged one is moved aside byte for byte and a new store starts.
    const char junk[] = "KVS0 but nothing after it that makes sense";
    FILE* f = fopen(store.c_str(), "wb");
    fwrite(junk, 1, sizeof junk, f);
    fclose(f);
    EXPECT_STREQ(keyval_check_file(store.c_str()), "Unable to load keyval file");
    // The damaged file is renamed to store + ".damaged" and a fresh, empty store opens in its
    // place, so level_1 is gone.
    datadir_open_store();
    EXPECT_TRUE(datadir_store_was_damaged());
    EXPECT_STREQ(keyval_get("level_1", "none"), "none");
    keyval_close();
    f = fopen((store + ".damaged").c_str(), "rb");
    ASSERT_TRUE(f);
    char back[sizeof junk] = {};
    EXPECT_EQ(fread(back, 1, sizeof back, f), sizeof junk);
    fclose(f);
    EXPECT_EQ(std::string(back, sizeof back), std::string(junk, sizeof junk));
}

TEST(LaunchDatadir, TuningAndEditorFilesGoToTheDataFolder) {
    const testutil::TempDir dir;
    const std::string& root = dir.path();
    const std::string data = root + "/data", shipped = root + "/tweaks.mml";
    std::string why;
    ASSERT_TRUE(datadir_make(data, &why)) << why;
    datadir_set(root, data);
    // Only the last component of the name is kept: "zeppa2_assets/tweaks.mml" maps to data +
    // "/tweaks.mml".
    EXPECT_EQ(datadir_user_file("edlevel.mml"), data + "/edlevel.mml");
    EXPECT_EQ(datadir_user_file("zeppa2_assets/tweaks.mml"), data + "/tweaks.mml");

    // Nothing shipped: the data folder's file (the panel starts from built-in values).
    EXPECT_EQ(datadir_tuning_file(shipped.c_str(), true), data + "/tweaks.mml");
    testutil::write_file(shipped, "(tweakables _)\n");
    // Without the development switch the shipped file is read and nothing copied.
    EXPECT_EQ(datadir_tuning_file(shipped.c_str(), false), shipped);
    EXPECT_FALSE(testutil::file_exists(data + "/tweaks.mml"));
    // With it, the shipped file is copied once; the copy is used from then on.
    EXPECT_EQ(datadir_tuning_file(shipped.c_str(), true), data + "/tweaks.mml");
    EXPECT_EQ(testutil::read_file(data + "/tweaks.mml"), "(tweakables _)\n");
    testutil::write_file(data + "/tweaks.mml", "(tweakables tuned)\n");
    // Once the data folder's copy exists it is used with or without the switch. The later call
    // with the switch does not copy over it, so the tuned text survives.
    EXPECT_EQ(datadir_tuning_file(shipped.c_str(), false), data + "/tweaks.mml");
    EXPECT_EQ(datadir_tuning_file(shipped.c_str(), true), data + "/tweaks.mml");
    EXPECT_EQ(testutil::read_file(data + "/tweaks.mml"), "(tweakables tuned)\n");
}
