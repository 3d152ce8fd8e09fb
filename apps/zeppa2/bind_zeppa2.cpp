#include "zeppa2/bind_zeppa2.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <string>

#include "korvo/keyval.h"
#include "korvo/log.h"
#include "korvo/utils.h"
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
    const double v = luaL_checknumber(l, arg);
    if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18) return 0;
    return (uint32_t)(uint64_t)(int64_t)v;
}

uint32_t check_level_n(lua_State* l, int arg) {
    const lua_Integer n = luaL_checkinteger(l, arg);
    if (n < 1 || (uint64_t)n > levels_count()) luaL_argerror(l, arg, "level number out of range");
    return (uint32_t)n;
}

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

// csim

int csim_init(lua_State* l) {
    game_sim_init(check_size(l, 1), check_size(l, 2), check_size(l, 3), check_size(l, 4));
    return 0;
}

int csim_close(lua_State*) {
    sim_close();
    return 0;
}

int csim_enter(lua_State*) {
    sim_enter();
    return 0;
}

int csim_leave(lua_State*) {
    sim_leave();
    return 0;
}

int csim_update(lua_State*) {
    game_sim_update();
    return 0;
}

// With an argument: the tweak panel when shown and the vignettes; without:
// the field alone.
int csim_render(lua_State* l) {
    if (lua_gettop(l) >= 1) {
        sim_render();
    } else {
        sim_render_ex(true);
    }
    return 0;
}

int csim_reset(lua_State* l) {
    game_sim_reset(luaL_checkstring(l, 1));
    return 0;
}

int csim_level(lua_State* l) {
    lua_pushstring(l, sim_level());
    return 1;
}

// The attempt as the HUD shows it: level, seconds since the start (frozen at
// the win), reactions, par values, solved and lost flags, and the score of
// the solving with its fraction of the level's maximum.
int csim_status(lua_State* l) {
    LevelDef def{};
    const char* name = sim_level();
    if (const LevelDef* found = levels_find(name)) def = *found;
    const bool solved = sim_is_solved();
    const float t = sim_level_time();
    const uint32_t reactions = sim_reactions();
    const uint32_t seconds = (uint32_t)t;
    const uint32_t score = level_compute_score(&def, reactions, seconds);
    const uint32_t max = level_max_score(&def);
    double frac = max ? (double)score / (double)max : 0.0;
    if (frac > 1) frac = 1;
    lua_createtable(l, 0, 10);
    set_string(l, "level", name);
    set_number(l, "time", t);
    set_number(l, "reactions", reactions);
    set_number(l, "par_time", def.par_time);
    set_number(l, "par_reactions", def.par_reactions);
    set_bool(l, "solved", solved);
    set_bool(l, "lost", sim_is_lost());
    set_number(l, "score", score);
    set_number(l, "score_frac", frac);
    set_number(l, "balls", sim_live_count());
    return 1;
}

// The virtual screen and the class chosen at start-up: width, height, the
// class's name, scr_size (1 large layouts, 0 phone layouts) and retina.
int csim_screen_info(lua_State* l) {
    const ScreenClass& c = screen_class_current();
    lua_pushinteger(l, c.virtual_width);
    lua_pushinteger(l, c.virtual_height);
    lua_pushstring(l, c.name);
    lua_pushinteger(l, c.scr_size);
    lua_pushboolean(l, c.retina);
    switch (cmdline_current().window) {
        case WindowMode::fullscreen: lua_pushstring(l, "fullscreen"); break;
        case WindowMode::windowed: lua_pushstring(l, "windowed"); break;
        default: lua_pushnil(l); break;
    }
    return 6;
}

// clevels

int clevels_reset(lua_State* l) {
    levels_reset(luaL_checkstring(l, 1));
    return 0;
}

int clevels_close(lua_State*) {
    levels_close();
    return 0;
}

int clevels_parse_ed(lua_State* l) {
    levels_parse_ed(luaL_checkstring(l, 1));
    return 0;
}

int clevels_is_unlocked(lua_State* l) {
    lua_pushboolean(l, level_is_unlocked(luaL_checkstring(l, 1)));
    return 1;
}

int clevels_is_unlocked_n(lua_State* l) {
    lua_pushboolean(l, level_is_unlocked_n((uint32_t)luaL_checkinteger(l, 1)));
    return 1;
}

// A copy: the level module's buffer is reused by its next call.
int clevels_first_unsolved(lua_State* l) {
    lua_pushstring(l, level_first_unsolved());
    return 1;
}

int clevels_score_n(lua_State* l) {
    lua_pushnumber(l, level_score_n(check_level_n(l, 1)));
    return 1;
}

int clevels_total_score(lua_State* l) {
    lua_pushnumber(l, (lua_Number)levels_total_score());
    return 1;
}

int clevels_count(lua_State* l) {
    lua_pushinteger(l, levels_count());
    return 1;
}

int clevels_name_n(lua_State* l) {
    lua_pushstring(l, levels_at(check_level_n(l, 1) - 1)->name);
    return 1;
}

int clevels_is_solved(lua_State* l) {
    lua_pushboolean(l, level_is_solved(luaL_checkstring(l, 1)));
    return 1;
}

// The latest solving time and the best score of a level (0, 0 when never
// solved).
int clevels_best(lua_State* l) {
    const char* name = luaL_checkstring(l, 1);
    char key[48];
    snprintf(key, sizeof(key), "time_%s", name);
    lua_pushinteger(l, keyval_get_int(key, 0));
    snprintf(key, sizeof(key), "score_%s", name);
    lua_pushinteger(l, keyval_get_int(key, 0));
    return 2;
}

const char* kind_code(uint32_t kind) {
    switch (kind) {
        case KIND_WHITE: return "w";
        case KIND_DOUBLE_BLACK: return "db";
        case KIND_DOUBLE_WHITE: return "dw";
        case KIND_GRAVITY_BLACK: return "gb";
        case KIND_GRAVITY_WHITE: return "gw";
        case KIND_TIME_BLACK: return "tb";
        case KIND_TIME_WHITE: return "tw";
        default: return "b";
    }
}

// The record of a level as a table (for the editor): its numbers and its
// spawns {kind, x, y, vx, vy, t, s}.
int clevels_level(lua_State* l) {
    const char* name = luaL_checkstring(l, 1);
    const LevelDef* def = levels_find(name);
    if (!def) return luaL_argerror(l, 1, "no such level");
    lua_createtable(l, 0, 8);
    set_string(l, "name", def->name);
    set_number(l, "random_at", def->random_at);
    set_number(l, "random_interval", def->random_interval);
    set_number(l, "par_time", def->par_time);
    set_number(l, "min_time", def->min_time);
    set_number(l, "par_reactions", def->par_reactions);
    set_number(l, "min_reactions", def->min_reactions);
    lua_createtable(l, (int)def->n_spawns, 0);
    for (uint32_t i = 0; i < def->n_spawns; i++) {
        const SpawnDef& s = def->spawns[i];
        lua_createtable(l, 0, 7);
        set_string(l, "kind", kind_code(s.kind));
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

// The catalogue with the player's standing: {name, title, text, earned,
// progress} in catalogue order.
int clevels_achievements(lua_State* l) {
    lua_createtable(l, ACHIEVEMENT_COUNT, 0);
    for (uint32_t i = 0; i < ACHIEVEMENT_COUNT; i++) {
        const AchievementInfo* a = achievements_info(i);
        lua_createtable(l, 0, 5);
        set_string(l, "name", a->name);
        set_string(l, "title", a->title);
        set_string(l, "text", a->description);
        const bool earned = achievements_earned(a->name);
        set_bool(l, "earned", earned);
        set_number(l, "progress", earned ? 1.0 : achievements_best_progress(a->name));
        lua_rawseti(l, -2, (int)i + 1);
    }
    return 1;
}

// The next newly earned achievement: name, title and description; nothing
// when none is waiting.
int clevels_next_earned(lua_State* l) {
    const char* name = achievements_next_earned();
    if (!name) return 0;
    const AchievementInfo* a = achievements_find(name);
    lua_pushstring(l, name);
    lua_pushstring(l, a ? a->title : name);
    lua_pushstring(l, a ? a->description : "");
    return 3;
}

// True when the progress file was found damaged at start (it was kept aside
// and a new one started), so the game can tell the player.
// Where a file the player or a developer makes is written: the per-user
// data folder.
int clevels_user_path(lua_State* l) {
    const std::string path = datadir_user_file(luaL_checkstring(l, 1));
    lua_pushlstring(l, path.data(), path.size());
    return 1;
}

int clevels_store_was_damaged(lua_State* l) {
    lua_pushboolean(l, datadir_store_was_damaged());
    return 1;
}

const luaL_Reg CSIM[] = {
    {"init", csim_init},     {"close", csim_close},
    {"enter", csim_enter},   {"leave", csim_leave},
    {"update", csim_update}, {"render", csim_render},
    {"reset", csim_reset},   {"level", csim_level},
    {"status", csim_status}, {"screen_info", csim_screen_info},
    {nullptr, nullptr},
};

const luaL_Reg CLEVELS[] = {
    {"reset", clevels_reset},
    {"close", clevels_close},
    {"parse_ed", clevels_parse_ed},
    {"is_unlocked", clevels_is_unlocked},
    {"is_unlocked_n", clevels_is_unlocked_n},
    {"first_unsolved", clevels_first_unsolved},
    {"score_n", clevels_score_n},
    {"total_score", clevels_total_score},
    {"count", clevels_count},
    {"name_n", clevels_name_n},
    {"is_solved", clevels_is_solved},
    {"best", clevels_best},
    {"level", clevels_level},
    {"achievements", clevels_achievements},
    {"next_earned", clevels_next_earned},
    {"store_was_damaged", clevels_store_was_damaged},
    {"user_path", clevels_user_path},
    {nullptr, nullptr},
};

}  // namespace

int bind_open_zeppa2(lua_State* l) {
    luaL_register(l, "csim", CSIM);
    luaL_register(l, "clevels", CLEVELS);
    lua_pop(l, 2);
    return 1;
}
