// The game's process entry: reads the command line, finds the asset and data
// folders and checks for a display before the engine starts (the engine's
// own entry is not linked into the game).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvo/korvo.h"
#include "korvo/sys_gfx_sdl.h"
#include "zeppa2/cmdline.h"
#include "zeppa2/datadir.h"
#include "zeppa2/replay_input.h"

namespace {

std::string exe_path() {
    char buf[PATH_MAX];
    // readlink does not terminate its result, so one byte is kept for the NUL; failure gives an
    // empty path.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = '\0';
    return buf;
}

std::string working_dir() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

std::string absolute(const std::string& p, const std::string& cwd) {
    // Relative paths are joined to the working directory because the process later enters the data
    // folder, where a relative path from the command line would no longer resolve; empty and
    // absolute paths pass through.
    return (p.empty() || p[0] == '/') ? p : cwd + "/" + p;
}

bool display_available() {
    char error[256] = "";
    // Each listed result returns; anything else reaches the final false.
    switch (video_probe_display(error, sizeof error)) {
        case DisplayProbe::ok: return true;
        case DisplayProbe::no_display:
            std::fprintf(stderr,
                         "zeppa: no display: DISPLAY is not set (run it in a desktop "
                         "session, or name a video driver in SDL_VIDEODRIVER)\n");
            return false;
        case DisplayProbe::cannot_open:
            std::fprintf(stderr, "zeppa: cannot open the display (%s driver): %s\n",
                         std::getenv("SDL_VIDEODRIVER"), error);
            return false;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const Cmdline cl = cmdline_parse(argc, argv, stdout, stderr);
    // Any action other than run (such as a refused command line) ends here with its status, before
    // any folder or display is touched.
    if (cl.action != CmdlineAction::run) return cmdline_exit_status(cl);
    // Stored for later reads: the start-up hook takes the window mode from it.
    cmdline_set_current(cl);

    const std::string cwd = working_dir();
    const std::string assets =
        cl.game_dir ? absolute(cl.game_dir, cwd) : datadir_find_assets(exe_path(), cwd);
    if (assets.empty()) {
        std::fprintf(stderr,
                     "zeppa: cannot find the game files (zeppa2_scripts/, "
                     "zeppa2_assets/) beside the program or in ../share/zeppa\n");
        return 1;
    }
    const std::string data = absolute(
        datadir_choose_user(cl.data_dir, std::getenv("XDG_DATA_HOME"), std::getenv("HOME")), cwd);
    std::string why;
    if (!datadir_make(data, &why)) {
        std::fprintf(stderr, "zeppa: cannot use the data folder: %s\n", why.c_str());
        return 1;
    }
    // The replay is opened before the display check, so a bad replay is reported even without a
    // display; it is closed again if the display check fails.
    if (cl.replay) {
        char error[256];
        if (!replay_input_open(absolute(cl.replay, cwd).c_str(), error, sizeof error)) {
            std::fprintf(stderr, "zeppa: cannot play the replay %s: %s\n", cl.replay, error);
            return 1;
        }
    }
    if (!display_available()) {
        replay_input_close();
        return 1;
    }

    datadir_set(assets, data);
    // Relative file paths of the engine then resolve inside the user's data folder.
    if (chdir(data.c_str()) != 0) {
        std::fprintf(stderr, "zeppa: cannot enter the data folder %s\n", data.c_str());
        return 1;
    }
    // The unchanged arguments go on, since the start-up hook reads the screen-class switches from
    // them.
    return korvo_run_process(argc, argv);
}
