// The real game played as a new player would: its own X server, real clicks
// from xdotool, a recorded replay fed through the game's input path by
// "--replay", the progress store in a fresh data folder, and a restart that
// finds the next level open.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "korvo/keyval.h"
#include "private_display.h"
#include "test_util.h"

using namespace testutil;

namespace {

std::string zeppa() { return std::string(KORVO_TEST_BIN_DIR) + "/../zeppa"; }

// One run of the game with the real scripts and assets, writing into `data`.
class GameRun {
public:
    GameRun(const PrivateDisplay& display, const std::string& data,
            const std::vector<std::string>& args)
        : display_(display.name()), data_(data) {
        std::vector<std::string> argv = {zeppa(), "--game-dir", KORVO_SOURCE_DIR, "--data-dir",
                                         data};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = fork();
        if (pid_ == 0) {
            const std::string out = data + ".out";
            FILE* f = freopen(out.c_str(), "w", stdout);
            if (!f || dup2(1, 2) < 0) _exit(127);
            // In a sanitizer build: the game's own heap is checked by its
            // tracked allocator at exit; the X and GL libraries it loads and
            // unloads leave blocks the leak checker cannot name.
            std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
            setenv("ASAN_OPTIONS", (asan + ":detect_leaks=0").c_str(), 1);
            std::vector<char*> cargs;
            for (std::string& a : argv) cargs.push_back(a.data());
            cargs.push_back(nullptr);
            execv(cargs[0], cargs.data());
            _exit(127);
        }
    }
    ~GameRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::string log() const { return read_file(data_ + "/korvo.log"); }
    std::string out() const { return read_file(data_ + ".out"); }
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = 0;
        return false;
    }
    // Waits (polling the log, which is written line by line) until it holds
    // `text`; false when the game ended or the time ran out first.
    bool wait_log(const std::string& text, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (log().find(text) != std::string::npos) return true;
            if (!running()) return log().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void xdotool(const std::vector<std::string>& args) {
        ProcessResult r = run_process("/usr/bin/xdotool", args, ".", {"DISPLAY=" + display_});
        EXPECT_EQ(r.exit_status, 0) << r.err;
    }
    // A click held long enough for the game to see both edges in separate frames.
    void click(int x, int y) {
        xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1", "mousedown",
                 "1", "sleep", "0.15", "mouseup", "1"});
    }
    // Presses the back key until the game ends; its exit status, or -1.
    int quit_with_back_key(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (running() && std::chrono::steady_clock::now() < end) {
            // Over the window (it has the keyboard then), away from any button.
            xdotool({"mousemove", "20", "20", "sleep", "0.1", "keydown", "q", "sleep", "0.1",
                     "keyup", "q"});
            for (int i = 0; i < 20 && running(); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return running() ? -1 : status_;
    }

private:
    std::string display_, data_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// Waits for the title menu: the main loop runs and the first frames are drawn.
void wait_title(GameRun& game) {
    ASSERT_TRUE(game.wait_log("Entering main loop", 60)) << game.out() << game.log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

// From the title: the Levels button, then level 1's tile in the grid (again
// when a click fell into a slide); true once the level started.
bool start_level_one(GameRun& game) {
    for (int attempt = 0; attempt < 4; attempt++) {
        game.click(511, 367);
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        game.click(98, 216);
        if (game.wait_log("Level l1 started", 10)) return true;
    }
    return false;
}

TEST(ZeppaPlay, NewPlayerWinsLevelOneByReplayAndFindsLevelTwoOpenAfterRestart) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    TempDir dir;
    const std::string data = dir.file("data");
    const std::string store = data + "/zeppa2_progress.db";
    {
        GameRun game(display, data,
                     {"--replay", std::string(KORVO_SOURCE_DIR) + "/replays/1024x768/l1.zrpl"});
        wait_title(game);
        ASSERT_TRUE(start_level_one(game)) << game.log();
        EXPECT_TRUE(game.wait_log("Replay of level l1 starts (72 steps)", 5)) << game.log();
        ASSERT_TRUE(game.wait_log("Level l1 solved", 60)) << game.log();
        EXPECT_TRUE(game.wait_log("Replay of level l1 fed to its end", 10)) << game.log();
        EXPECT_EQ(game.quit_with_back_key(60), 0) << game.out() << game.log();
        const std::string log = game.log();
        EXPECT_EQ(log.find("Bytes still allocted"), std::string::npos) << log;
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    }
    // The store in the data folder holds the win and the levels it opened.
    keyval_init(store.c_str());
    EXPECT_TRUE(keyval_get_bool("slvd_l1", false));
    EXPECT_TRUE(keyval_get_bool("ulck_l2", false));
    EXPECT_GT(keyval_get_int("score_l1", 0), 0);
    EXPECT_FALSE(keyval_get_bool("slvd_l2", false));
    keyval_close();
    {
        // A new start: Continue goes to the first level not solved yet.
        GameRun game(display, data, {});
        wait_title(game);
        bool started = false;
        for (int attempt = 0; attempt < 4 && !started; attempt++) {
            game.click(511, 333);
            started = game.wait_log("Level l2 started", 10);
        }
        EXPECT_TRUE(started) << game.log();
        EXPECT_EQ(game.log().find("Level l1 started"), std::string::npos);
        EXPECT_EQ(game.quit_with_back_key(60), 0) << game.out() << game.log();
        EXPECT_EQ(game.log().find("Bytes still allocted"), std::string::npos) << game.log();
    }
}

TEST(ZeppaPlay, DamagedOrMissingReplayIsRefusedBeforeTheWindowOpens) {
    TempDir dir;
    write_file(dir.file("bad.zrpl"), "ZRPL\x02");
    for (const std::string& file : {dir.file("bad.zrpl"), dir.file("none.zrpl")}) {
        SCOPED_TRACE(file);
        ProcessResult r = run_process(
            zeppa(),
            {"--game-dir", KORVO_SOURCE_DIR, "--data-dir", dir.file("data"), "--replay", file},
            dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.err.find("zeppa: cannot play the replay " + file + ": "), std::string::npos)
            << r.err;
    }
}

// Each class-forcing switch opens the real game with its window, virtual
// screen and asset set on a 1024 x 768 display.
TEST(ZeppaPlay, ForcingSwitchesOpenTheirClass) {
    struct Case {
        const char* flag;
        const char* name;
        int win_w, win_h;
        const char* virtual_size;
        const char* sheet;
    } cases[] = {
        {"-iphone5", "iphone5", 1136, 640, "568x320", "sprsheet_640p"},
        {"-retinaipad", "retina ipad", 2048, 1536, "1024x768", "sprsheet_1536p"},
        {"-iphone", "iphone", 480, 320, "480x320", "sprsheet_320p"},
        {"-retina", "retina iphone", 960, 640, "480x320", "sprsheet_640p"},
    };
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        TempDir dir;
        GameRun game(display, dir.file("data"), {c.flag});
        ASSERT_TRUE(game.wait_log("Entering main loop", 60)) << game.out() << game.log();
        const std::string log = game.log();
        const std::string want = std::string("Screen class ") + c.name + ": window " +
                                 std::to_string(c.win_w) + "x" + std::to_string(c.win_h) +
                                 ", virtual screen " + c.virtual_size + ", sprite sheet " +
                                 "zeppa2_assets/" + c.sheet + ".mml";
        EXPECT_NE(log.find(want), std::string::npos) << log;
        EXPECT_NE(
            log.find(std::string("Loaded texture from file zeppa2_assets/") + c.sheet + ".png"),
            std::string::npos)
            << log;
        // The window as the X server has it.
        ProcessResult r =
            run_process("/usr/bin/xdotool", {"search", "--name", "^zeppa$", "getwindowgeometry"},
                        ".", {"DISPLAY=" + display.name()});
        EXPECT_NE(
            r.out.find("Geometry: " + std::to_string(c.win_w) + "x" + std::to_string(c.win_h)),
            std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(game.quit_with_back_key(60), 0) << game.log();
    }
}

// The level editor ("-e", then the key e over the field): a spawn placed,
// given a velocity and a start time with the pointer and keys, saved into the
// data folder as an editor level, and played: the running game then has it.
TEST(ZeppaPlay, EditorSavesALevelThatTheGameLoadsBack) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    TempDir dir;
    const std::string data = dir.file("data");
    GameRun game(display, data, {"-e"});
    wait_title(game);
    ASSERT_TRUE(start_level_one(game)) << game.log();
    auto open_editor = [&](const std::string& want) {
        for (int attempt = 0; attempt < 4; attempt++) {
            game.xdotool({"mousemove", "600", "200", "sleep", "0.1", "keydown", "e", "sleep", "0.1",
                          "keyup", "e"});
            if (game.wait_log(want, 4)) return true;
        }
        return false;
    };
    ASSERT_TRUE(open_editor("Editor: level l1, 3 spawns")) << game.log();
    // Each step waits a little: the editor samples the mouse once a frame,
    // and frames are slow in a sanitizer build.
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); };
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the slide in
    game.click(74, 734);  // the white bubble in the palette
    pause();
    game.click(300, 300);  // placed at (-212, -84) from the field's centre
    pause();
    game.xdotool({"mousemove", "300", "300",       "sleep", "0.1", "mousedown", "3",
                  "sleep",     "0.6", "mousemove", "320",   "300", "sleep",     "0.6",
                  "mousemove", "340", "310",       "sleep", "0.6", "mouseup",   "3"});
    pause();
    game.xdotool({"keydown", "plus", "sleep", "0.1", "keyup", "plus"});
    pause();
    game.click(581, 731);  // Save
    const std::string path = data + "/edlevel.mml";
    for (int i = 0; i < 40 && !file_exists(path); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string saved = read_file(path);
    EXPECT_NE(saved.find("( w -212,-84\n                ( vel 40,10 )\n                ( t 0.5 )"),
              std::string::npos)
        << saved;
    game.click(445, 731);  // Play: loads the file into the level list and restarts the level
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(open_editor("Editor: level l1, 4 spawns")) << game.log();
    EXPECT_EQ(game.quit_with_back_key(60), 0) << game.log();
    EXPECT_EQ(game.log().find("Bytes still allocted"), std::string::npos) << game.log();
}

}  // namespace
