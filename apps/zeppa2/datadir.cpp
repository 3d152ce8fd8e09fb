/*
 * Finds the folders the game reads from and writes to, makes the per-user one, and keeps the run's
 * choice in one shared state. datadir_find_assets and datadir_choose_user only compute paths, and
 * datadir_make creates the data folder. datadir_set then stores both folders and derives the store
 * path, which datadir_open_store and datadir_user_file read afterwards. The store file is checked
 * before keyval_init, so a damaged file is renamed away before the store opens that path.
 */
#include "zeppa2/datadir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "korvo/keyval.h"
#include "korvo/log.h"

namespace {

constexpr const char* kMainScript = "zeppa2_scripts/main.lua";
constexpr const char* kAssetFolder = "zeppa2_assets";
constexpr const char* kStoreName = "zeppa2_progress.db";
constexpr const char* kDamagedSuffix = ".damaged";
constexpr int kTreeLevels = 4;  // folders above the program searched for the tree

struct State {
    std::string assets, data, store;
    bool store_damaged = false;
};
State S;

bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder counts only when the main script is readable and the asset folder beside it is a
// folder.
bool holds_game(const std::string& dir) {
    if (dir.empty()) return false;
    return access((dir + "/" + kMainScript).c_str(), R_OK) == 0 && is_dir(dir + "/" + kAssetFolder);
}

// Example: "/usr/bin/zeppa" gives "/usr/bin", "/zeppa" gives "/", and "zeppa" gives the empty
// string.
std::string parent(const std::string& p) {
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

void change_dir(const std::string& dir) {
    if (chdir(dir.c_str()) != 0) LOG_ERROR("Unable to enter folder %s", dir.c_str());
}

}  // namespace

std::string datadir_find_assets(const std::string& exe_path, const std::string& cwd) {
    // Example: for "/opt/z/bin/zeppa" the installed "/opt/z/share/zeppa" is tried first, then
    // "/opt/z/bin" itself and up to four folders above it.
    const std::string bin = parent(exe_path);
    if (!bin.empty()) {
        const std::string shared = parent(bin) + "/share/zeppa";
        if (holds_game(shared)) return shared;
        std::string dir = bin;
        for (int i = 0; i <= kTreeLevels && !dir.empty(); ++i) {
            if (holds_game(dir)) return dir;
            // parent("/") is "/" again, so without this stop the loop would test the root once for
            // every remaining round.
            if (dir == "/") break;
            dir = parent(dir);
        }
    }
    if (holds_game(cwd)) return cwd;
    return "";
}

std::string datadir_choose_user(const char* override_dir, const char* xdg_data_home,
                                const char* home) {
    if (override_dir && override_dir[0]) return override_dir;
    // Relative values of the variable are to be ignored.
    if (xdg_data_home && xdg_data_home[0] == '/') return std::string(xdg_data_home) + "/zeppa";
    if (home && home[0]) return std::string(home) + "/.local/share/zeppa";
    return "";
}

bool datadir_make(const std::string& dir, std::string* why) {
    if (dir.empty()) {
        *why = "no folder (set HOME or XDG_DATA_HOME)";
        return false;
    }
    // Each prefix ending before a '/' is made in turn, then the whole path. Example: "/a/b" makes
    // "/a" and then "/a/b"; starting at 1 skips the empty prefix before a leading slash. EEXIST is
    // tolerated, so existing folders keep their modes.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        const std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = part + ": " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST is also reported for a plain file, so the final path is checked to be a folder.
    if (!is_dir(dir)) {
        *why = dir + ": not a folder";
        return false;
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        *why = dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void datadir_set(const std::string& assets, const std::string& data) {
    // Resetting first also clears the damaged flag left by an earlier opening of the store.
    S = {};
    S.assets = assets;
    S.data = data;
    S.store = data + "/" + kStoreName;
}
const char* datadir_assets(void) { return S.assets.c_str(); }
const char* datadir_data(void) { return S.data.c_str(); }
const char* datadir_store_path(void) { return S.store.c_str(); }
void datadir_enter_assets(void) { change_dir(S.assets); }
void datadir_enter_data(void) { change_dir(S.data); }

void datadir_open_store(void) {
    const char* path = S.store.c_str();
    S.store_damaged = false;
    if (const char* why = keyval_check_file(path)) {
        const std::string aside = S.store + kDamagedSuffix;
        if (rename(path, aside.c_str()) != 0)
            LOG_ERROR("Progress file %s is damaged (%s) and cannot be moved aside: %s", path, why,
                      std::strerror(errno));
        LOG_WARNING("Progress file %s is damaged (%s): kept as %s, starting a new one", path, why,
                    aside.c_str());
        std::fprintf(stderr, "zeppa: the progress file was damaged; kept as %s, starting anew\n",
                     aside.c_str());
        S.store_damaged = true;
    }
    keyval_init(path);
}

bool datadir_store_was_damaged(void) { return S.store_damaged; }

std::string datadir_user_file(const char* name) {
    // Only the last component is kept: "levels/ed.lua" becomes the data folder + "/ed.lua".
    if (S.data.empty()) return name;
    const char* slash = std::strrchr(name, '/');
    return S.data + "/" + (slash ? slash + 1 : name);
}

std::string datadir_tuning_file(const char* asset_path, bool dev) {
    const std::string user = datadir_user_file(asset_path);
    // The first test is true when no data folder is set, since datadir_user_file then returns the
    // name unchanged.
    if (user == asset_path || access(user.c_str(), F_OK) == 0) return user;
    if (!dev) return asset_path;
    FILE* in = std::fopen(asset_path, "rb");
    if (!in) return user;  // nothing shipped: the panel starts from built-in values
    // Copying under a temporary name and renaming means the user path never holds a partial copy;
    // on any failure the temporary file is removed.
    const std::string tmp = user + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "wb");
    bool ok = out != nullptr;
    char buf[4096];
    size_t n;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
        ok = std::fwrite(buf, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    // fclose can report a failed write of buffered data, so its result counts toward ok.
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok || std::rename(tmp.c_str(), user.c_str()) != 0) {
        std::remove(tmp.c_str());
        LOG_WARNING("Unable to copy %s to %s: tuning is read from the game's folder", asset_path,
                    user.c_str());
        return asset_path;
    }
    return user;
}
