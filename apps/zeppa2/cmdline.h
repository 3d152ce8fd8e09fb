// The game's command line. Double-dash switches are the program's own; the
// single-dash switches below are passed on unchanged (the script host, the
// screen classes and the scripts read them from the arguments). Anything else
// is refused, so a mistyped switch is not silently ignored.
//
//   --help, -h           the usage text on standard output, exit status 0
//   --version            "zeppa VERSION" on standard output, exit status 0
//   --fullscreen         start in full screen
//   --windowed           start in a window
//   --data-dir DIR       per-user data folder instead of $XDG_DATA_HOME/zeppa
//   --game-dir DIR       read the scripts and assets from DIR
//   --replay FILE        play a recorded replay
//   -e                   development tools (tweak panel, level editor)
//   -fsdev               look up missing files under "../../bin/" too
//   -profile             run the script profiler
//   -iphone5, -retinaipad, -iphone, -retina   force a screen class
//
// A refused argument prints "zeppa: unknown option 'X'" (or "zeppa: option
// 'X' needs a value") and a hint on standard error, exit status 2.
#pragma once

#include <cstdio>

constexpr int kCmdlineUsageError = 2;

enum class CmdlineAction { run, help, version, error };
// The window as the command line asks for it: the player's stored option
// unless --fullscreen or --windowed (the last one given wins) overrides it
// for this run.
enum class WindowMode { stored, fullscreen, windowed };

struct Cmdline {
    CmdlineAction action = CmdlineAction::run;
    WindowMode window = WindowMode::stored;
    const char* data_dir = nullptr;  // points into argv
    const char* replay = nullptr;    // points into argv
    const char* game_dir = nullptr;  // points into argv
    bool dev = false;                // "-e": development tools
};

// Reads argv[1..argc-1]. Prints the help, version or error text to `out` /
// `err` when the action is not `run`.
Cmdline cmdline_parse(int argc, char** argv, FILE* out, FILE* err);
// The exit status for an action other than `run`.
int cmdline_exit_status(const Cmdline& c);

// The parsed command line of this run (set once at start-up).
void cmdline_set_current(const Cmdline& c);
const Cmdline& cmdline_current(void);
