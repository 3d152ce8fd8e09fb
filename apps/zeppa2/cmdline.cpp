/*
 * Turns the program's arguments into a Cmdline and keeps the parsed result of the run for later
 * readers. cmdline_parse walks the arguments left to right: help or version print and stop at
 * once, the window and value options fill fields, "-e" sets the development flag, the other known
 * single-dash switches are accepted without being stored, and any other argument ends parsing with
 * an error text. cmdline_exit_status maps the resulting action to an exit status, and
 * cmdline_set_current stores a copy that cmdline_current then returns.
 */
#include "zeppa2/cmdline.h"

#include <cstring>

#ifndef ZEPPA_VERSION
// Used only when the build does not define the version itself.
#define ZEPPA_VERSION "0.0.0"
#endif

namespace {

struct State {
    Cmdline current;
};
State S;

constexpr const char* kPassThrough[] = {"-e",          "-fsdev",  "-profile", "-iphone5",
                                        "-retinaipad", "-iphone", "-retina"};

constexpr const char* kUsage =
    "Usage: zeppa [OPTION]...\n"
    "A physics puzzle with black and white bubbles.\n"
    "\n"
    "  --fullscreen      start in full screen (this run; the option is kept)\n"
    "  --windowed        start in a window (this run; the option is kept)\n"
    "  --data-dir DIR    keep the log and progress in DIR\n"
    "                    (default: $XDG_DATA_HOME/zeppa, else ~/.local/share/zeppa)\n"
    "  --game-dir DIR    read the scripts and assets from DIR\n"
    "  --replay FILE     play a recorded replay (.zrpl) as mouse input when its\n"
    "                    level is started\n"
    "  -e                development tools: tweak panel and level editor\n"
    "  -fsdev            look up missing files under ../../bin/ too\n"
    "  -profile          run the script profiler\n"
    "  -iphone5          force the 1136x640 screen class\n"
    "  -retinaipad       force the 2048x1536 screen class\n"
    "  -iphone           force the 480x320 screen class\n"
    "  -retina           force the 960x640 screen class\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "Keys: q goes back (and quits from the main menu).\n"
    "Exit status: 0 normal quit, 1 fatal error, 2 bad command line.\n";

bool passes_through(const char* arg) {
    for (const char* s : kPassThrough)
        if (std::strcmp(arg, s) == 0) return true;
    return false;
}

// The returned Cmdline is new, so options parsed before the bad argument are dropped along with
// it.
Cmdline refuse(FILE* err, const char* format, const char* arg) {
    std::fprintf(err, format, arg);
    std::fprintf(err, "Try 'zeppa --help' for more information.\n");
    Cmdline c;
    c.action = CmdlineAction::error;
    return c;
}

}  // namespace

Cmdline cmdline_parse(int argc, char** argv, FILE* out, FILE* err) {
    Cmdline c;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Arguments are handled in order, so the first help, version or refused argument decides:
        // "--help --bogus" prints the help, while "--bogus --help" is refused.
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(kUsage, out);
            c.action = CmdlineAction::help;
            return c;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::fprintf(out, "zeppa %s\n", ZEPPA_VERSION);
            c.action = CmdlineAction::version;
            return c;
        }
        if (std::strcmp(a, "--fullscreen") == 0) {
            c.window = WindowMode::fullscreen;
        } else if (std::strcmp(a, "--windowed") == 0) {
            c.window = WindowMode::windowed;
        } else if (std::strcmp(a, "--data-dir") == 0 || std::strcmp(a, "--replay") == 0 ||
                   std::strcmp(a, "--game-dir") == 0) {
            // A missing or empty value is refused; a value starting with a dash is taken as given,
            // so "--data-dir -e" names a folder "-e".
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return refuse(err, "zeppa: option '%s' needs a value\n", a);
            const char* value = argv[++i];
            // The third character tells the three options apart: 'd' for --data-dir, 'g' for
            // --game-dir, and --replay falls to the last branch. A repeated option keeps its last
            // value.
            if (a[2] == 'd')
                c.data_dir = value;
            else if (a[2] == 'g')
                c.game_dir = value;
            else
                c.replay = value;
        } else if (std::strcmp(a, "-e") == 0) {
            c.dev = true;  // also passed on: the scripts see it among the arguments
        } else if (!passes_through(a)) {
            return refuse(err, "zeppa: unknown option '%s'\n", a);
        }
    }
    return c;
}

int cmdline_exit_status(const Cmdline& c) {
    // Help and version share status 0 with a normal run.
    return c.action == CmdlineAction::error ? kCmdlineUsageError : 0;
}

void cmdline_set_current(const Cmdline& c) { S.current = c; }
const Cmdline& cmdline_current(void) { return S.current; }
