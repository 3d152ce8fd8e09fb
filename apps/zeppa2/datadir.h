// Where the game's files live. The scripts and assets ("zeppa2_scripts/",
// "zeppa2_assets/") are read from the asset folder: the installed
// "../share/zeppa" beside the program's folder, else the nearest folder above
// the program that holds them (a build inside the source tree), else the
// working folder. What the game writes ("korvo.log", "zeppa2_progress.db",
// "base.loc", memory dumps) goes to the per-user data folder: --data-dir,
// else $XDG_DATA_HOME/zeppa, else $HOME/.local/share/zeppa, made with
// owner-only permissions (0700) when missing.
//
// The program runs in the data folder while the log opens and at shutdown,
// and in the asset folder in between, so the engine and the scripts keep
// their relative asset paths; the store is given by absolute path.
#pragma once

#include <string>

// The asset folder for a program at `exe_path` (absolute path of the
// executable) with `cwd` as working folder; empty when none holds the game's
// main script.
std::string datadir_find_assets(const std::string& exe_path, const std::string& cwd);
// The data folder chosen from an override (may be null) and the environment
// values (may be null); empty when none can be chosen.
std::string datadir_choose_user(const char* override_dir, const char* xdg_data_home,
                                const char* home);
// Makes `dir` and its missing parents with mode 0700. False with the reason
// in `why` when it is not a writable folder afterwards.
bool datadir_make(const std::string& dir, std::string* why);

// The folders of this run (absolute), set once at start-up.
void datadir_set(const std::string& assets, const std::string& data);
const char* datadir_assets(void);
const char* datadir_data(void);
// The progress store's absolute path: data folder + "/zeppa2_progress.db".
const char* datadir_store_path(void);
// Change the working folder to the asset or the data folder.
void datadir_enter_assets(void);
void datadir_enter_data(void);

// Opens the progress store. A damaged store file is renamed to
// "zeppa2_progress.db.damaged" (replacing an older one), a warning is logged
// and a new store is started; datadir_store_was_damaged() then says so. A
// new store (no file, or the damaged one moved aside) is written at once.
void datadir_open_store(void);
bool datadir_store_was_damaged(void);

// A file the game writes for the player or a developer (the editor's level,
// tuning): `name`'s last component in the data folder, or `name` itself when
// no data folder was set.
std::string datadir_user_file(const char* name);
// The tuning file to load and save: the data folder's copy when there is one;
// else, with the development switch, the shipped file at `asset_path` is
// copied there first (so the panel's changes never write into the game's
// folder, which may be read-only); else `asset_path`.
std::string datadir_tuning_file(const char* asset_path, bool dev);
