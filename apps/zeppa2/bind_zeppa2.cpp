// The game's script modules csim and clevels: each wrapper checks its
// arguments, makes one call into the game layer and pushes the result.
#include "zeppa2/bind_zeppa2.h"

#include <cmath>
#include <cstdint>
#include <lua.hpp>
#include <string>

#include "tamsa/auxlib.h"
#include "zeppa2/achievements.h"
#include "zeppa2/cmdline.h"
#include "zeppa2/datadir.h"
#include "zeppa2/game_sim.h"
#include "zeppa2/levels.h"
#include "zeppa2/screen_class.h"
#include "zeppa2/sim.h"

namespace {

// Numbers of csim.init: truncated toward zero to a 64-bit integer whose low
// 32 bits are taken as unsigned.
uint32_t check_size(lua_State* l, int arg) {
    // Non-finite values and magnitudes at or beyond 9.2e18 give 0, which keeps the int64 cast in
    // range. Example: 3.9 becomes 3; -1 becomes int64 -1, all ones as uint64, so 4294967295 after
    // the low 32 bits; 4294967296.5 becomes 0.
    const double v = luaL_checknumber(l, arg);
    if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18) return 0;
    return (uint32_t)(uint64_t)(int64_t)v;
}

uint32_t check_level_n(lua_State* l, int arg) {
    const lua_Integer n = luaL_checkinteger(l, arg);
    // The sign is tested before the unsigned cast, so a negative number cannot wrap into range.
    // luaL_argerror raises a script error and does not return, so the cast below only sees 1 ..
    // levels_count().
    if (n < 1 || (uint64_t)n > levels_count()) luaL_argerror(l, arg, "level number out of range");
    return (uint32_t)n;
}

// Each set_ helper stores into the table just below the pushed value, so callers must have the
// target table on top of the stack.
void set_number(lua_State* l, const char* key, double v) {
    lua_pushnumber(l, v);
    lua_setfield(l, -2, key);
}

void set_bool(lua_State* l, const char* key, bool v) {
    lua_pushboolean(l, v);
    lua_setfield(l, -2, key);
}

void set_string(lua_State* l, const char* key, const char* v) {
    lua_pushstring(l, v);
    lua_setfield(l, -2, key);
}

void push_window_mode(lua_State* l, WindowMode mode) {
    switch (mode) {
        case WindowMode::fullscreen: lua_pushstring(l, "fullscreen"); break;
        case WindowMode::windowed: lua_pushstring(l, "windowed"); break;
        // stored, and any other value, pushes nil, telling the script that the command line forced
        // no mode.
        default: lua_pushnil(l); break;
    }
}

// csim

int s_csim_init(lua_State* l) {
    game_sim_init(check_size(l, 1), check_size(l, 2), check_size(l, 3), check_size(l, 4));
    return 0;
}

int s_csim_close(lua_State*) {
    sim_close();
    return 0;
}

int s_csim_enter(lua_State*) {
    sim_enter();
    return 0;
}

int s_csim_leave(lua_State*) {
    sim_leave();
    return 0;
}

int s_csim_update(lua_State*) {
    game_sim_update();
    return 0;
}

// With an argument: the tweak panel when shown and the vignettes; without:
// the field alone.
int s_csim_render(lua_State* l) {
    // Only the number of arguments matters; the argument's value is never read.
    if (tamsa_check_nargs(l, "csim.render", {0, 1}) == 1) {
        sim_render();
    } else {
        sim_render_ex(true);
    }
    return 0;
}

int s_csim_reset(lua_State* l) {
    game_sim_reset(luaL_checkstring(l, 1));
    return 0;
}

int s_csim_level(lua_State* l) {
    lua_pushstring(l, sim_level());
    return 1;
}

int s_csim_status(lua_State* l) {
    const SimStatus s = sim_status();
    // Sized for the ten fields set below; lua_pushstring copies the level name into the Lua
    // string.
    lua_createtable(l, 0, 10);
    set_string(l, "level", s.level);
    set_number(l, "time", s.time);
    set_number(l, "reactions", s.reactions);
    set_number(l, "par_time", s.par_time);
    set_number(l, "par_reactions", s.par_reactions);
    set_bool(l, "solved", s.solved);
    set_bool(l, "lost", s.lost);
    set_number(l, "score", s.score);
    set_number(l, "score_frac", s.score_frac);
    set_number(l, "balls", s.balls);
    return 1;
}

int s_csim_screen_info(lua_State* l) {
    const ScreenClass& c = screen_class_current();
    // Seven results in a fixed order; scripts receive them by position, so adding or reordering
    // one changes what every caller gets.
    lua_pushinteger(l, c.virtual_width);
    lua_pushinteger(l, c.virtual_height);
    lua_pushstring(l, c.name);
    lua_pushinteger(l, c.scr_size);
    lua_pushboolean(l, c.retina);
    push_window_mode(l, cmdline_current().window);
    lua_pushboolean(l, cmdline_current().dev);
    return 7;
}

// clevels

int s_clevels_reset(lua_State* l) {
    levels_reset(luaL_checkstring(l, 1));
    return 0;
}

int s_clevels_close(lua_State*) {
    levels_close();
    return 0;
}

int s_clevels_parse_ed(lua_State* l) {
    levels_parse_ed(luaL_checkstring(l, 1));
    return 0;
}

int s_clevels_is_unlocked(lua_State* l) {
    lua_pushboolean(l, level_is_unlocked(luaL_checkstring(l, 1)));
    return 1;
}

int s_clevels_is_unlocked_n(lua_State* l) {
    lua_pushboolean(l, level_is_unlocked_n((uint32_t)luaL_checkinteger(l, 1)));
    return 1;
}

// A copy: the level module's buffer is reused by its next call.
int s_clevels_first_unsolved(lua_State* l) {
    lua_pushstring(l, level_first_unsolved());
    return 1;
}

int s_clevels_score_n(lua_State* l) {
    // check_level_n raises for numbers outside 1 .. count() before the level module is called.
    lua_pushnumber(l, level_score_n(check_level_n(l, 1)));
    return 1;
}

int s_clevels_total_score(lua_State* l) {
    lua_pushnumber(l, (lua_Number)levels_total_score());
    return 1;
}

int s_clevels_count(lua_State* l) {
    lua_pushinteger(l, levels_count());
    return 1;
}

int s_clevels_name_n(lua_State* l) {
    // Script numbers are 1-based and the level array is 0-based, so n = 1 reads levels_at(0).
    lua_pushstring(l, levels_at(check_level_n(l, 1) - 1)->name);
    return 1;
}

int s_clevels_is_solved(lua_State* l) {
    lua_pushboolean(l, level_is_solved(luaL_checkstring(l, 1)));
    return 1;
}

int s_clevels_best(lua_State* l) {
    const LevelBest best = level_best(luaL_checkstring(l, 1));
    lua_pushinteger(l, best.time);
    lua_pushinteger(l, best.score);
    return 2;
}

int s_clevels_level(lua_State* l) {
    const LevelDef* def = levels_find(luaL_checkstring(l, 1));
    // luaL_argerror raises, so this return only satisfies the signature and nothing below runs
    // with a null definition.
    if (!def) return luaL_argerror(l, 1, "no such level");
    lua_createtable(l, 0, 8);
    set_string(l, "name", def->name);
    set_number(l, "random_at", def->random_at);
    set_number(l, "random_interval", def->random_interval);
    set_number(l, "par_time", def->par_time);
    set_number(l, "min_time", def->min_time);
    set_number(l, "par_reactions", def->par_reactions);
    set_number(l, "min_reactions", def->min_reactions);
    // The spawns array is built on top of the level table: each spawn record is filled at the top,
    // lua_rawseti at -2 stores it in the array at index i + 1, and the array is stored as the
    // level's spawns field at the end.
    lua_createtable(l, (int)def->n_spawns, 0);
    for (uint32_t i = 0; i < def->n_spawns; i++) {
        const SpawnDef& s = def->spawns[i];
        lua_createtable(l, 0, 7);
        set_string(l, "kind", levels_kind_name(s.kind));
        set_number(l, "x", s.pos.x);
        set_number(l, "y", s.pos.y);
        set_number(l, "vx", s.vel.x);
        set_number(l, "vy", s.vel.y);
        set_number(l, "t", s.t);
        set_number(l, "s", s.s);
        lua_rawseti(l, -2, (int)i + 1);
    }
    lua_setfield(l, -2, "spawns");
    return 1;
}

int s_clevels_achievements(lua_State* l) {
    // Earned and progress are read from the store for every entry on each call, so the list
    // reflects reports made since the last call.
    lua_createtable(l, ACHIEVEMENT_COUNT, 0);
    for (uint32_t i = 0; i < ACHIEVEMENT_COUNT; i++) {
        const AchievementInfo* a = achievements_info(i);
        lua_createtable(l, 0, 5);
        set_string(l, "name", a->name);
        set_string(l, "title", a->title);
        set_string(l, "text", a->description);
        set_bool(l, "earned", achievements_earned(a->name));
        set_number(l, "progress", achievements_best_progress(a->name));
        lua_rawseti(l, -2, (int)i + 1);
    }
    return 1;
}

int s_clevels_next_earned(lua_State* l) {
    const char* name = achievements_next_earned();
    // Returning no values gives the script nil when the queue is empty.
    if (!name) return 0;
    const AchievementInfo* a = achievements_find(name);
    lua_pushstring(l, name);
    // A queued name missing from the catalogue is still shown, with its name as title and an empty
    // description.
    lua_pushstring(l, a ? a->title : name);
    lua_pushstring(l, a ? a->description : "");
    return 3;
}

int s_clevels_user_path(lua_State* l) {
    const std::string path = datadir_user_file(luaL_checkstring(l, 1));
    // lua_pushlstring copies the whole string, with its length given, before path is destroyed at
    // return.
    lua_pushlstring(l, path.data(), path.size());
    return 1;
}

int s_clevels_store_was_damaged(lua_State* l) {
    lua_pushboolean(l, datadir_store_was_damaged());
    return 1;
}

// The null entry ends the list, as luaL_Reg arrays require.
const luaL_Reg csim_functions[] = {
    {"init", s_csim_init},     {"close", s_csim_close},
    {"enter", s_csim_enter},   {"leave", s_csim_leave},
    {"update", s_csim_update}, {"render", s_csim_render},
    {"reset", s_csim_reset},   {"level", s_csim_level},
    {"status", s_csim_status}, {"screen_info", s_csim_screen_info},
    {nullptr, nullptr},
};

const luaL_Reg clevels_functions[] = {
    {"reset", s_clevels_reset},
    {"close", s_clevels_close},
    {"parse_ed", s_clevels_parse_ed},
    {"is_unlocked", s_clevels_is_unlocked},
    {"is_unlocked_n", s_clevels_is_unlocked_n},
    {"first_unsolved", s_clevels_first_unsolved},
    {"score_n", s_clevels_score_n},
    {"total_score", s_clevels_total_score},
    {"count", s_clevels_count},
    {"name_n", s_clevels_name_n},
    {"is_solved", s_clevels_is_solved},
    {"best", s_clevels_best},
    {"level", s_clevels_level},
    {"achievements", s_clevels_achievements},
    {"next_earned", s_clevels_next_earned},
    {"store_was_damaged", s_clevels_store_was_damaged},
    {"user_path", s_clevels_user_path},
    {nullptr, nullptr},
};

}  // namespace

// Registers both modules as named tables and returns no values to the host.
int bind_open_zeppa2(lua_State* l) {
    tamsa_register_table(l, "csim", csim_functions);
    tamsa_register_table(l, "clevels", clevels_functions);
    return 0;
}
