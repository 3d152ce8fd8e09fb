// The real game played as a new player would: its own X server, real clicks
// from xdotool, a recorded replay fed through the game's input path by
// "--replay", the progress store in a fresh data folder, and a restart that
// finds the next level open.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "korvo/keyval.h"
#include "private_display.h"
#include "test_util.h"
#include "zeppa2/simreplay.h"

using namespace testutil;

namespace {

// Frames of a sanitizer build under the software renderer are several times
// slower: waits that give the game wall time to run a level scale with it.
#ifdef KORVO_SANITIZED
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif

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
            putenv(strdup(window_program_asan_options().c_str()));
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

    // Ends the game as a crash or a power cut would.
    void kill_hard() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    std::string log() const { return read_file(data_ + "/korvo.log"); }
    pid_t pid() const { return pid_; }
    // How many lines of the log hold `text`.
    size_t count(const std::string& text) const {
        const std::string l = log();
        size_t n = 0;
        for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) n++;
        return n;
    }
    // Waits until the log holds `text` at least `n` times.
    bool wait_count(const std::string& text, size_t n, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (count(text) >= n) return true;
            if (!running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return count(text) >= n;
    }
    // A key held long enough for a frame to see it (X key names: Return, Tab, Down, q).
    void key(const std::string& name) {
        xdotool({"keydown", name, "sleep", "0.15", "keyup", name});
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // Waits for the game to end by itself; its exit status, or -1.
    int wait_exit(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return running() ? -1 : status_;
    }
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
    // The pointer goes to (x, y) of the screen: over the window (it has the
    // keyboard then), away from any button.
    int quit_with_back_key(double seconds, int x = 20, int y = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (running() && std::chrono::steady_clock::now() < end) {
            xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1", "keydown",
                     "q", "sleep", "0.1", "keyup", "q"});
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

// The memory report comes after the log is closed, so it is on standard error
// (the run's .out file), never in korvo.log: it must be there, and clean.
void expect_nothing_left_allocated(const GameRun& game) {
    const std::string out = game.out();
    EXPECT_NE(out.find("INFO: Memory usage stats:"), std::string::npos) << "no memory report\n"
                                                                        << out;
    EXPECT_EQ(out.find("Bytes still allocted"), std::string::npos) << out;
}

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

// The numbers after each `prefix` in the log, in order.
std::vector<double> numbers_after(const std::string& log, const std::string& prefix) {
    std::vector<double> out;
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
        out.push_back(std::strtod(log.c_str() + at + prefix.size(), nullptr));
    return out;
}

// From the title with keys alone: Levels (one down from Continue), then
// level 1's tile, which has the focus; true once the level started.
bool keys_to_level_one(GameRun& game) {
    // over the window (it has the keyboard then, also where a window manager
    // placed it), on no button
    game.xdotool({"search", "--name", "^zeppa$", "mousemove", "--window", "%1", "20", "20"});
    game.key("Down");
    game.key("Return");
    if (!game.wait_log("Chose Levels", 10 * kSlowdown)) return false;
    // A sliding screen takes no keys: once more when a slow frame kept the
    // levels sliding past the first Return.
    for (int i = 0; i < 3; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500 * kSlowdown));  // the slide
        game.key("Return");
        if (game.wait_log("Level l1 started", 5 * kSlowdown)) return true;
    }
    return false;
}

// From the title into level 1 by keys, its first-start hint closed by a key:
// true once the level runs.
bool keys_into_level_one(GameRun& game) {
    if (!keys_to_level_one(game) || !game.wait_log("Hint of level l1 shown", 10 * kSlowdown))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    game.key("Return");
    return game.wait_log("Hint of level l1 closed", 10 * kSlowdown) &&
           game.wait_log("Level l1 running at", 10 * kSlowdown);
}

// A program of the test's own on the private display (a window manager, a
// foreign window), ended with the test.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        pid_ = fork();
        if (pid_ == 0) {
            FILE* f = freopen("/dev/null", "w", stdout);
            if (!f || dup2(1, 2) < 0) _exit(127);
            std::vector<std::string> args = argv;
            std::vector<char*> cargs;
            for (std::string& a : args) cargs.push_back(a.data());
            cargs.push_back(nullptr);
            execvp(cargs[0], cargs.data());
            _exit(127);
        }
    }
    ~Child() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = -1;
};

// The X window of a program by its exact name ("" when none shows within 10 s).
std::string window_of(const PrivateDisplay& display, const std::string& name) {
    ProcessResult r =
        run_process("/usr/bin/xdotool", {"search", "--sync", "--name", "^" + name + "$"}, ".",
                    {"DISPLAY=" + display.name()});
    return r.out.substr(0, r.out.find('\n'));
}

// CPU time (user and system, all threads) the process used, in seconds.
double cpu_seconds(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // fields after the name: state is field 3; utime and stime are 14 and 15
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        size_t end = stat.find(' ', at);
        if (end == std::string::npos) end = stat.size();
        fields.push_back(stat.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 13) return 0;
    const double ticks = (double)sysconf(_SC_CLK_TCK);
    return (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) /
           ticks;
}

// Share of one core the process used over `seconds` from now.
double cpu_share(pid_t pid, double seconds) {
    const double before = cpu_seconds(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return (cpu_seconds(pid) - before) / seconds;
}

// Keys alone: title, Levels, level 1 with its hint card, pause, resume,
// restart, pause again, the pause card's Title, and q ends the game. A second
// start goes to level 1 again (Continue) without the card: it was seen.
TEST(ZeppaPlay, KeyboardAloneLeadsThroughLevelOneAndItsHintShowsOnlyAtTheFirstStart) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    TempDir dir;
    const std::string data = dir.file("data");
    {
        GameRun game(display, data, {});
        wait_title(game);
        ASSERT_TRUE(keys_into_level_one(game)) << game.log();
        game.key("Escape");
        ASSERT_TRUE(game.wait_log("Level l1 paused at", 10)) << game.log();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        game.key("Escape");  // resumes
        ASSERT_TRUE(game.wait_count("Level l1 running at", 2, 10)) << game.log();
        game.key("r");
        ASSERT_TRUE(game.wait_log("Level l1 restarted", 10)) << game.log();
        game.key("p");
        ASSERT_TRUE(game.wait_count("Level l1 paused at", 2, 10)) << game.log();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // Resume, Restart, Levels, Title
        for (int i = 0; i < 3; i++) game.key("Tab");
        game.key("Return");
        ASSERT_TRUE(game.wait_log("Chose Title", 10)) << game.log();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        game.key("q");  // on the title: the game ends
        EXPECT_EQ(game.wait_exit(20), 0) << game.log();
        EXPECT_EQ(game.count("Hint of level l1 shown"), 1u);
        EXPECT_EQ(game.log().find("Bytes still allocted"), std::string::npos) << game.log();
    }
    {
        GameRun game(display, data, {});
        wait_title(game);
        game.xdotool({"mousemove", "20", "20"});
        // Continue: level 1, still unsolved (again when a slow first frame missed the key)
        for (int i = 0; i < 4 && game.count("Chose Continue") == 0; i++) {
            game.key("Return");
            game.wait_log("Chose Continue", 5);
        }
        ASSERT_TRUE(game.wait_log("Level l1 running at", 15)) << game.log();
        EXPECT_EQ(game.log().find("Hint of level l1 shown"), std::string::npos) << game.log();
        EXPECT_EQ(game.quit_with_back_key(60), 0) << game.log();
    }
}

// Another window takes the keyboard: the level pauses and its clock stands
// still until the player comes back and resumes, seconds later.
TEST(ZeppaPlay, FocusTakenByAnotherWindowPausesTheLevelAndStopsItsClock) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    TempDir dir;
    GameRun game(display, dir.file("data"), {});
    wait_title(game);
    ASSERT_TRUE(keys_into_level_one(game)) << game.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500 * kSlowdown));
    {
        Child other({"xmessage", "-geometry", "+700+600", "another window"});
        const std::string wid = window_of(display, "xmessage");
        ASSERT_FALSE(wid.empty());
        game.xdotool({"windowfocus", "--sync", wid});
        ASSERT_TRUE(game.wait_log("(background)", 10)) << game.log();
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    const std::string wid = window_of(display, "zeppa");
    ASSERT_FALSE(wid.empty());
    game.xdotool({"windowfocus", "--sync", wid});
    game.xdotool({"mousemove", "20", "20"});
    game.key("Escape");  // resumes
    ASSERT_TRUE(game.wait_count("Level l1 running at", 2, 10)) << game.log();
    const std::string log = game.log();
    const auto paused = numbers_after(log, "Level l1 paused at ");
    const auto running = numbers_after(log, "Level l1 running at ");
    ASSERT_EQ(paused.size(), 1u) << log;
    EXPECT_EQ(game.count("(background)"), 1u) << log;
    ASSERT_EQ(running.size(), 2u) << log;
    EXPECT_GT(paused[0], 1.0) << log;
    // The level's clock and the game state's time went on by about a frame.
    EXPECT_LT(running[1] - paused[0], 0.1) << log;
    const auto game_times = numbers_after(log, ", game time ");
    ASSERT_EQ(game_times.size(), 3u) << log;  // running, paused, running
    EXPECT_LT(game_times[2] - game_times[1], 0.5) << log;
    EXPECT_EQ(game.quit_with_back_key(60), 0) << game.log();
}

// Minimised under a window manager: the level pauses, no frame is drawn
// until the window shows again, and the game then uses little CPU (the
// figures are printed: minimised against shown, in the same run).
TEST(ZeppaPlay, MinimisedWindowPausesAndDrawsNothing) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    TempDir dir;
    // twm with the server's own font and no placing by hand
    write_file(dir.file("twmrc"),
               "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
               "IconFont \"fixed\"\nIconManagerFont \"fixed\"\nRandomPlacement\n"
               "UsePPosition \"on\"\nNoTitle\n");
    Child wm({"twm", "-f", dir.file("twmrc")});
    GameRun game(display, dir.file("data"), {});
    wait_title(game);
    ASSERT_TRUE(keys_into_level_one(game)) << game.log();
    const double shown = cpu_share(game.pid(), 5);
    const std::string wid = window_of(display, "zeppa");
    ASSERT_FALSE(wid.empty());
    game.xdotool({"windowminimize", wid});
    ASSERT_TRUE(game.wait_log("Window minimised at frame ", 10)) << game.log();
    ASSERT_TRUE(game.wait_log("(background)", 10)) << game.log();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double hidden = cpu_share(game.pid(), 5);
    game.xdotool({"windowmap", wid});
    ASSERT_TRUE(game.wait_log("Window shown again at frame ", 10)) << game.log();
    const std::string log = game.log();
    const auto from = numbers_after(log, "Window minimised at frame ");
    const auto to = numbers_after(log, "Window shown again at frame ");
    ASSERT_EQ(from.size(), 1u);
    ASSERT_EQ(to.size(), 1u);
    EXPECT_EQ(from[0], to[0]) << "frames were presented while minimised\n" << log;
    std::printf(
        "CPU of the game (share of one core): minimised %.2f %%, shown %.2f %% (%.3f of it)\n",
        100 * hidden, 100 * shown, shown > 0 ? hidden / shown : 0.0);
    RecordProperty("cpu_minimised_percent", std::to_string(100 * hidden));
    RecordProperty("cpu_shown_percent", std::to_string(100 * shown));
    // where the window manager put the window
    ProcessResult geometry = run_process("/usr/bin/xdotool", {"getwindowgeometry", wid}, ".",
                                         {"DISPLAY=" + display.name()});
    int x = 0, y = 0;
    const size_t at = geometry.out.find("Position: ");
    if (at != std::string::npos) std::sscanf(geometry.out.c_str() + at, "Position: %d,%d", &x, &y);
    EXPECT_EQ(game.quit_with_back_key(60, x + 20, y + 20), 0) << game.log();
}

// A stored replay's pointer has fractions of a pixel; the game hands them to
// the simulation as they are, so a replay of a late level (open from the
// start) wins in the game as it does headless.
TEST(ZeppaPlay, ReplayOfTheLastLevelWinsInTheGame) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    TempDir dir;
    const std::string replay = std::string(KORVO_SOURCE_DIR) + "/replays/1024x768/l50.zrpl";
    GameRun game(display, dir.file("data"), {"--replay", replay});
    wait_title(game);
    for (int i = 0; i < 4 && game.count("Chose Levels") == 0; i++) {
        game.click(512, 368);
        game.wait_log("Chose Levels", 5 * kSlowdown);
    }
    bool started = false;
    for (int i = 0; i < 4 && !started; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500 * kSlowdown));  // the slide
        game.click(926, 584);                                                      // level 50
        started = game.wait_log("Level l50 started", 5 * kSlowdown);
    }
    ASSERT_TRUE(started) << game.log();
    // (a replayed level shows no hint card)
    EXPECT_TRUE(game.wait_log("Level l50 solved", 90 * kSlowdown)) << game.log();
    EXPECT_EQ(game.quit_with_back_key(60), 0) << game.out() << game.log();
}

TEST(ZeppaPlay, NewPlayerWinsLevelOneByReplayAndFindsLevelTwoOpenAfterRestart) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    TempDir dir;
    const std::string data = dir.file("data");
    const std::string store = data + "/zeppa2_progress.db";
    // The stored replay's length, whatever the level's current replay is.
    const std::string replay = std::string(KORVO_SOURCE_DIR) + "/replays/1024x768/l1.zrpl";
    SimReplay r{};
    char err[160] = "";
    ASSERT_TRUE(simreplay_load(replay.c_str(), &r, err, sizeof err)) << err;
    const std::string starts =
        "Replay of level l1 starts (" + std::to_string(r.steps.size) + " steps)";
    simreplay_free(&r);
    {
        GameRun game(display, data, {"--replay", replay});
        wait_title(game);
        ASSERT_TRUE(start_level_one(game)) << game.log();
        EXPECT_TRUE(game.wait_log(starts, 5)) << game.log();
        ASSERT_TRUE(game.wait_log("Level l1 solved", 60)) << game.log();
        EXPECT_TRUE(game.wait_log("Replay of level l1 fed to its end", 10)) << game.log();
        EXPECT_EQ(game.quit_with_back_key(60), 0) << game.out() << game.log();
        expect_nothing_left_allocated(game);
        const std::string log = game.log();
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
        expect_nothing_left_allocated(game);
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
            log.find(std::string("Loaded texture from file zeppa2_assets/") + c.sheet + ".kvi"),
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
    expect_nothing_left_allocated(game);
}

// What the player saw survives a crash: each run is killed (SIGKILL) half a
// second after the game reported the change, and a fresh reader of the store
// finds it there.
class ZeppaCrash : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(display_.name().empty()) << "no Xvfb"; }
    // Waits for the log line, then for half a second, and kills the game.
    void kill_after(GameRun& game, const std::string& line) {
        ASSERT_TRUE(game.wait_log(line, 60)) << game.out() << game.log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        game.kill_hard();
    }
    PrivateDisplay display_;
    TempDir dir_;
    const std::string data_ = dir_.file("data");
    const std::string store_ = data_ + "/zeppa2_progress.db";
};

TEST_F(ZeppaCrash, FirstStartCreatesTheStoreAndAWinSurvivesAKill) {
    GameRun game(display_, data_,
                 {"--replay", std::string(KORVO_SOURCE_DIR) + "/replays/1024x768/l1.zrpl"});
    wait_title(game);
    // Before anything was played: a store the next start can read.
    ASSERT_TRUE(file_exists(store_));
    EXPECT_EQ(keyval_check_file(store_.c_str()), nullptr);
    ASSERT_TRUE(start_level_one(game)) << game.log();
    kill_after(game, "Level l1 solved");
    keyval_init(store_.c_str());
    EXPECT_TRUE(keyval_get_bool("slvd_l1", false));
    EXPECT_TRUE(keyval_get_bool("ulck_l2", false));
    EXPECT_GT(keyval_get_int("score_l1", 0), 0);
    keyval_close();
}

// "powerful" (twenty force fields alive at once): a replay of level 1 that
// holds the button while the pointer jumps between twenty points further
// apart than a new field needs, one per step.
TEST_F(ZeppaCrash, EarnedAchievementSurvivesAKill) {
    std::string replay = read_file(std::string(KORVO_SOURCE_DIR) + "/replays/1024x768/l1.zrpl");
    ASSERT_GE(replay.size(), 40u);
    replay.resize(36);  // the header up to the step count: same level, seed and sizes
    constexpr uint32_t kSteps = 60;
    replay.append(reinterpret_cast<const char*>(&kSteps), 4);
    for (uint32_t i = 0; i < kSteps; i++) {
        const bool held = i < kSteps - 5;
        replay.push_back(held ? 1 : 0);
        if (!held) continue;
        const float xy[2] = {152.0f + 180.0f * (float)(i % 5),
                             159.0f + 150.0f * (float)(i / 5 % 4)};
        replay.append(reinterpret_cast<const char*>(xy), 8);
    }
    write_file(dir_.file("powerful.zrpl"), replay);
    GameRun game(display_, data_, {"--replay", dir_.file("powerful.zrpl")});
    wait_title(game);
    ASSERT_TRUE(start_level_one(game)) << game.log();
    kill_after(game, "Achievement earned: powerful");
    keyval_init(store_.c_str());
    EXPECT_TRUE(keyval_get_bool("ac_powerful", false));
    keyval_close();
}

// The music volume moved by a click on its slider (a quarter of the way).
TEST_F(ZeppaCrash, ChangedOptionSurvivesAKill) {
    GameRun game(display_, data_, {});
    wait_title(game);
    const auto flushes = [&] {
        const std::string log = game.log();
        size_t n = 0;
        for (size_t at = log.find("keyval db flushed"); at != std::string::npos;
             at = log.find("keyval db flushed", at + 1))
            n++;
        return n;
    };
    const size_t before = flushes();
    game.click(512, 436);  // title: Options
    std::this_thread::sleep_for(std::chrono::milliseconds(2500 * kSlowdown));
    // The music slider at 0.25, held over a few frames: a slider follows the
    // held button, so a press and release within one slow frame moves nothing.
    game.xdotool({"mousemove", "521", "238", "sleep", "0.1", "mousedown", "1", "sleep", "1",
                  "mouseup", "1"});
    for (int i = 0; i < 100 && flushes() == before; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GT(flushes(), before) << game.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    game.kill_hard();
    keyval_init(store_.c_str());
    EXPECT_NEAR(keyval_get_float("opt_music", 0.6f), 0.25f, 0.02f);
    keyval_close();
}

}  // namespace
