// The game program as a whole: start-up with the script host, the state stack
// driving every frame, the back key typed into the window, and shutdown. Each
// run uses its own folder with its own zeppa2_scripts/main.lua.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "private_display.h"
#include "test_util.h"

using namespace testutil;

namespace {

// The game binary is one level above the test binary folder, and each run starts it with its
// working directory set to the test's own folder.
std::string zeppa() { return std::string(KORVO_TEST_BIN_DIR) + "/../zeppa"; }

// The start-up loads the game's particles, effects and sprite sheet before
// the main script: each run sees the real assets beside its own scripts.
void link_assets(const TempDir& dir) {
    // write_main and run_game both call this, so the existence check keeps the second call from
    // failing symlink with EEXIST.
    const std::string assets = dir.file("zeppa2_assets");
    if (access(assets.c_str(), F_OK) != 0) {
        EXPECT_EQ(symlink(KORVO_SOURCE_DIR "/zeppa2_assets", assets.c_str()), 0);
    }
}

void write_main(const TempDir& dir, const std::string& script) {
    link_assets(dir);
    // The mkdir result is ignored: a folder left by an earlier write_main in the same dir fails
    // with EEXIST and the script is written anyway.
    mkdir(dir.file("zeppa2_scripts").c_str(), 0755);
    write_file(dir.file("zeppa2_scripts/main.lua"), script);
}

// The log's lines that scripts wrote (the text after "INFO: script: ").
std::vector<std::string> script_lines(const TempDir& dir) {
    std::vector<std::string> out;
    for (const std::string& line : split_lines(read_file(dir.file("korvo.log")))) {
        // rfind with position 0 only tests the prefix; 14 is the length of "INFO: script: ", so
        // "INFO: script: a enter" yields "a enter".
        if (line.rfind("INFO: script: ", 0) == 0) out.push_back(line.substr(14));
    }
    return out;
}

// Runs the game in dir. A window that could not be opened at all is retried
// for a few seconds: while another test's SDL window opens and closes on the
// same display, SDL's initialisation here sometimes fails, which is not what
// these tests look at.
ProcessResult run_game(const TempDir& dir, const std::vector<std::string>& args) {
    link_assets(dir);
    ProcessResult r;
    // At most 12 runs with 500 ms pauses, about 6 s of waiting; after the last failing attempt the
    // result of that run is returned as it is.
    for (int attempt = 0; attempt < 12; attempt++) {
        std::vector<std::string> full = args;
        // The caller's arguments come first, which is why ScriptedStatesRunToTheirEnd finds
        // "-profile" as the script's argv[2].
        full.insert(full.end(), {"--game-dir", ".", "--data-dir", "."});
        r = run_process(zeppa(), full, dir.path(), {window_program_asan_options()});
        if (read_file(dir.file("korvo.log")).find("ERROR: Unable to initialize SDL") ==
                std::string::npos &&
            r.err.find("zeppa: cannot open the display") == std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return r;
}

// Each case fails before any state is pushed, so the game must still enter its loop, shut down
// normally and report no leak, exiting with status 1.
TEST(ZeppaGame, FailingMainScriptEndsAfterOneFrameWithStatusOne) {
    struct Case {
        const char* name;
        const char* script;  // null: no scripts folder
        const char* reason;
    } cases[] = {
        {"missing", nullptr, "An error occured:\ncannot open zeppa2_scripts/main.lua"},
        {"syntax error", "function game_init(", "An error occured:\nzeppa2_scripts/main.lua:1:"},
        {"run-time error", "error('no levels')",
         "An error occured:\nzeppa2_scripts/main.lua:1: no levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // With no script the folder is never made, but run_game still links the assets, so
        // start-up reaches the missing main script.
        if (c.script) write_main(dir, c.script);
        ProcessResult r = run_game(dir, {});
        std::string log = read_file(dir.file("korvo.log"));
        EXPECT_EQ(r.exit_status, 1) << r.err << log;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(log.find("WARNING: Entering main loop with empty state stack"),
                  std::string::npos);
        EXPECT_NE(log.find("INFO: Log closed"), std::string::npos);  // the normal shutdown ran
        EXPECT_EQ(r.err.find("Bytes still allocted"), std::string::npos) << r.err;
    }
}

// Errors thrown from callbacks outside a protected call reach the panic handler, whose message
// goes to both stderr and the log, followed by a traceback.
TEST(ZeppaGame, ScriptErrorsAreLoggedWithTheirTracebackAndEndWithStatusOne) {
    struct Case {
        const char* name;
        const char* script;
        const char* where;  // a traceback line naming the failing function
    } cases[] = {
        {"state update",
         "local function deep() error('boom in update') end\n"
         "states.register('a', {update = function() deep() end})\n"
         "function game_init() states.push('a') end\n",
         "in function 'deep'"},
        {"game_init", "function game_init()\n  error('boom in init')\nend\n",
         "in function <zeppa2_scripts/main.lua:1>"},
        {"game_close",
         "states.register('a', {update = function() return false end})\n"
         "function game_init() states.push('a') end\n"
         "function game_close() error('boom in close') end\n",
         "in function <zeppa2_scripts/main.lua:3>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_main(dir, c.script);
        ProcessResult r = run_game(dir, {});
        std::string log = read_file(dir.file("korvo.log"));
        EXPECT_EQ(r.exit_status, 1) << r.err << log;
        EXPECT_NE(
            r.err.find("PANIC: unprotected error in call to Lua API (zeppa2_scripts/main.lua:"),
            std::string::npos)
            << r.err;
        EXPECT_NE(log.find("ERROR: PANIC: unprotected error in call to Lua API (zeppa2_scripts/"
                           "main.lua:"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("ERROR: stack traceback:"), std::string::npos) << log;
        EXPECT_NE(log.find(c.where), std::string::npos) << log;
        EXPECT_NE(log.find("INFO: Log closed"), std::string::npos) << log;
    }
}

// Trace: a counts 3 frames and pushes b; during the 0.1 s transition a renders with t above 0; b
// resets frames, and on its 5th frame pops both states, emptying the stack and ending the game.
TEST(ZeppaGame, ScriptedStatesRunToTheirEnd) {
    TempDir dir;
    write_main(dir, R"lua(
local function say(s) log.info("script: " .. s) end
local frames, all_frames = 0, 0
states.transition_len = 0.1
states.register("a", {
  enter = function() say("a enter") end,
  update = function()
    frames, all_frames = frames + 1, all_frames + 1
    if frames == 3 then states.push("b") end
    return all_frames < 600  -- a safety stop: the test fails instead of hanging
  end,
  render = function(t) if t > 0 then say("a leaving") end return true end,
})
states.register("b", {
  enter = function() say("b enter") frames = 0 end,
  update = function()
    frames, all_frames = frames + 1, all_frames + 1
    if frames == 5 then states.pop_multi(2) end
    return all_frames < 600
  end,
  leave = function() say("b leave") end,
})
function game_init() say("game_init " .. argv[2]) states.push("a") end
function game_close() say("game_close") end
)lua");
    ProcessResult r = run_game(dir, {"-profile"});
    EXPECT_EQ(r.exit_status, 0) << r.err << read_file(dir.file("korvo.log"));
    std::vector<std::string> lines = script_lines(dir);
    // The six lines are game_init, a enter, a leaving, b enter, b leave and game_close; "a
    // leaving" may repeat for several transition frames, so the tail is checked from the end.
    ASSERT_GE(lines.size(), 6u) << read_file(dir.file("korvo.log"));
    EXPECT_EQ(lines.front(), "game_init -profile");
    EXPECT_EQ(lines[1], "a enter");
    EXPECT_EQ(lines[2], "a leaving");  // the transition renders the leaving state
    EXPECT_EQ(lines[lines.size() - 3], "b enter");
    EXPECT_EQ(lines[lines.size() - 2], "b leave");
    EXPECT_EQ(lines.back(), "game_close");
    std::string log = read_file(dir.file("korvo.log"));
    // pop_multi(2) removes b and a together, which is what triggers this warning.
    EXPECT_NE(log.find("WARNING: Stack was just emptied"), std::string::npos);
    EXPECT_EQ(r.err.find("Bytes still allocted"), std::string::npos) << r.err;
    // The -profile argument makes the program print its call profile on standard output.
    EXPECT_NE(r.out.find("Top 20 calls:"), std::string::npos);
}

// push_multi enters only the top state, "game", so its enter line shows the window is up; each q
// press pops one state, and the second press empties the stack.
TEST(ZeppaGame, BackKeyPopsStatesUntilTheGameEnds) {
    TempDir dir;
    write_main(dir, R"lua(
local function say(s) io.write("script: " .. s .. "\n") io.flush() end
local function state(name)
  states.register(name, {
    enter = function() say(name .. " enter") end,
    leave = function() say(name .. " leave") end,
    update = function() return true end,
  })
end
state("menu") state("game")
function game_init() states.push_multi({"menu", "game"}) end
)lua");
    PrivateDisplay display;
    // An empty name means no private X server could be started.
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    auto launch = [&] {
        pid_t child = fork();
        if (child == 0) {
            // O_TRUNC gives every launch an empty file, so lines from a failed attempt do not
            // satisfy wait_for.
            int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            // _exit rather than exit keeps the child from running the test framework's exit
            // handlers.
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            setenv("DISPLAY", display.name().c_str(), 1);
            // putenv keeps the pointer itself, so the string needs storage of its own that
            // outlives this scope; strdup provides it.
            putenv(strdup(window_program_asan_options().c_str()));
            std::string program = zeppa();
            execl(program.c_str(), program.c_str(), "--game-dir", ".", "--data-dir", ".",
                  (char*)nullptr);
            _exit(127);
        }
        return child;
    };
    // Kills and reaps any child still running when the test returns, including after a failed
    // ASSERT; -1 and 0 both mean there is nothing to kill.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{-1};
    // The script writes to standard output, which is flushed at once (the
    // log file is read only after the game has ended).
    auto said = [&] {
        std::vector<std::string> out;
        for (const std::string& line : split_lines(read_file(dir.file("out")))) {
            if (line.rfind("script: ", 0) == 0) out.push_back(line.substr(8));
        }
        return out;
    };
    auto wait_for = [&](const std::string& line) {
        // Up to 300 polls of 50 ms, about 15 s, per awaited line.
        for (int i = 0; i < 300; ++i) {
            for (const std::string& l : said()) {
                if (l == line) return true;
            }
            if (waitpid(reaper.pid, nullptr, WNOHANG) == reaper.pid) {
                // The child is already reaped here, so the Reaper must not signal that pid again.
                reaper.pid = -1;  // ended early
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // As in run_game, a window that could not be opened at all is retried.
    bool started = false;
    for (int attempt = 0; attempt < 12 && !started; attempt++) {
        reaper.pid = launch();
        ASSERT_GT(reaper.pid, 0);
        started = wait_for("game enter");
        // Only a failed SDL start is retried; any other failure stops the loop and is reported by
        // the ASSERT below.
        if (!started && read_file(dir.file("korvo.log")).find("Unable to initialize SDL") ==
                            std::string::npos) {
            break;
        }
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(started) << read_file(dir.file("out")) << read_file(dir.file("korvo.log"));
    pid_t pid = reaper.pid;
    auto key_q = [&] {
        // The pointer is moved to 20,20 first, then q is held for 0.1 s, with pauses so the game
        // has time between press and release.
        ProcessResult x = run_process("/usr/bin/xdotool",
                                      {"mousemove", "20", "20", "sleep", "0.1", "keydown", "q",
                                       "sleep", "0.1", "keyup", "q", "sleep", "0.1"},
                                      ".", {"DISPLAY=" + display.name()});
        ASSERT_EQ(x.exit_status, 0) << x.err;
    };
    key_q();
    ASSERT_TRUE(wait_for("menu enter"));
    key_q();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child was reaped by the waitpid above, so the Reaper has nothing left to kill.
    reaper.pid = 0;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir.file("out"));
    // menu enters only after game leaves, and menu leaves last when the stack empties.
    std::vector<std::string> want = {"game enter", "game leave", "menu enter", "menu leave"};
    EXPECT_EQ(said(), want);
}

}  // namespace
