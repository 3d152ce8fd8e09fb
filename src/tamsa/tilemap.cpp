// Script module: the table tilemap. A map reaches scripts as a "_TilemapHandle.mt"
// handle; tilemap.free empties the handle, so a later use is a script error
// instead of a use of freed memory. Tile animation times are milliseconds.
#include "korvo/tilemap.h"

#include "korvo/sys_misc_sdl.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

// Metatable name that marks map handles; tamsa_check_handle compares against it.
constexpr const char* kMapMt = "_TilemapHandle.mt";
constexpr uint32_t kMaxSide = 65535;        // tile size and map side limits
// Script-made maps get at most 2^24 cells: 4096 by 4096 is allowed, 4097 by 4096 is not.
constexpr uint64_t kMaxCells = 1ull << 24;  // cells of a map made by scripts

// Rejects a handle emptied by tilemap.free, so later calls never reach the freed map.
Tilemap* check_map(lua_State* l, int idx = 1) {
    Tilemap** h = tamsa_check_handle<Tilemap*>(l, idx, kMapMt);
    if (!*h) luaL_error(l, "tilemap already freed");
    return *h;
}

// A cell inside the map, or false.
bool cell(lua_State* l, const Tilemap* m, int idx, uint32_t* x, uint32_t* y) {
    // A cell outside the map gives false, not an error. Callers use this to drop writes and to
    // read zeros.
    const lua_Integer cx = luaL_checkinteger(l, idx), cy = luaL_checkinteger(l, idx + 1);
    if (cx < 0 || cy < 0 || cx >= lua_Integer(m->width) || cy >= lua_Integer(m->height))
        return false;
    *x = uint32_t(cx);
    *y = uint32_t(cy);
    return true;
}

uint32_t check_layer(lua_State* l, const Tilemap* m, int idx) {
    const lua_Integer layer = luaL_checkinteger(l, idx);
    // Unlike a cell, a layer out of range is an error.
    if (layer < 0 || layer >= lua_Integer(m->n_layers)) luaL_error(l, "bad layer");
    return uint32_t(layer);
}

int s_tilemap_load(lua_State* l) {
    tamsa_new_handle<Tilemap*>(l, kMapMt, tilemap_load(luaL_checkstring(l, 1)));
    return 1;
}

int s_tilemap_new(lua_State* l) {
    lua_Integer v[5];
    for (int i = 0; i < 5; ++i) v[i] = luaL_checkinteger(l, i + 1);
    // The first four arguments must each be 1 to 65535. The third and fourth also bound the cell
    // count below.
    for (int i = 0; i < 4; ++i)
        if (v[i] < 1 || v[i] > lua_Integer(kMaxSide)) luaL_error(l, "bad tilemap size");
    if (uint64_t(v[2]) * uint64_t(v[3]) > kMaxCells) luaL_error(l, "bad tilemap size");
    // Zero layers is allowed.
    if (v[4] < 0 || v[4] > lua_Integer(VIDEO_LAYERS)) luaL_error(l, "bad layer count");
    tamsa_new_handle<Tilemap*>(l, kMapMt,
                               tilemap_new(uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]),
                                           uint32_t(v[3]), uint32_t(v[4])));
    return 1;
}

int s_tilemap_free(lua_State* l) {
    Tilemap** h = tamsa_check_handle<Tilemap*>(l, 1, kMapMt);
    // The handle is emptied after the map is freed, and check_map turns any later use into a
    // script error.
    tilemap_free(*h);
    *h = nullptr;
    return 0;
}

int s_tilemap_set_tileset(lua_State* l) {
    Tilemap* m = check_map(l);
    const lua_Integer index = luaL_checkinteger(l, 2);
    if (index < 0 || index >= lua_Integer(TILEMAP_MAX_TILESETS)) luaL_error(l, "bad tileset index");
    // Any full userdata that holds a texture slot.
    if (lua_type(l, 3) != LUA_TUSERDATA || lua_objlen(l, 3) < sizeof(TexHandle))
        luaL_error(l, "bad texture");
    // The texture slot is read from the start of the userdata's block.
    const TexHandle tex = *static_cast<const TexHandle*>(lua_touserdata(l, 3));
    tilemap_set_tileset(m, uint32_t(index), tex);
    return 0;
}

int s_tilemap_collision(lua_State* l) {
    const Tilemap* m = check_map(l);
    const lua_Integer x = luaL_checkinteger(l, 2), y = luaL_checkinteger(l, 3);
    bool solid = true;
    // Cells outside the map count as solid, so x = -1 reports true.
    if (x >= 0 && y >= 0 && x < lua_Integer(m->width) && y < lua_Integer(m->height))
        solid = tilemap_is_solid(m, int32_t(x), int32_t(y));
    lua_pushboolean(l, solid);
    return 1;
}

int s_tilemap_set_collision(lua_State* l) {
    Tilemap* m = check_map(l);
    uint32_t x, y;
    // Writes outside the map are dropped silently. A missing fourth argument clears the flag.
    if (cell(l, m, 2, &x, &y)) tilemap_set_solid(m, x, y, lua_toboolean(l, 4));
    return 0;
}

int s_tilemap_tile(lua_State* l) {
    const Tilemap* m = check_map(l);
    uint32_t x, y;
    const bool inside = cell(l, m, 2, &x, &y);
    const uint32_t layer = check_layer(l, m, 4);
    // A stored value packs the tileset and tile as ts * TILEMAP_TILES_PER_SET + tile. With N tiles
    // per set, the value 2N+5 reads back as tileset 2, tile 5; outside cells read as 0, 0.
    const uint32_t t = inside ? m->layers[layer].tiles[size_t(x) + size_t(y) * m->width] : 0;
    lua_pushinteger(l, t / TILEMAP_TILES_PER_SET);
    lua_pushinteger(l, t % TILEMAP_TILES_PER_SET);
    return 2;
}

int s_tilemap_set_tile(lua_State* l) {
    Tilemap* m = check_map(l);
    uint32_t x, y;
    const bool inside = cell(l, m, 2, &x, &y);
    const uint32_t layer = check_layer(l, m, 4);
    const lua_Integer ts = luaL_checkinteger(l, 5), tile = luaL_checkinteger(l, 6);
    // Tileset and tile are checked even for an outside cell, so bad values always raise an error.
    // The write itself needs an inside cell.
    if (ts < 0 || ts >= lua_Integer(TILEMAP_MAX_TILESETS) || tile < 0 ||
        tile >= lua_Integer(TILEMAP_TILES_PER_SET))
        luaL_error(l, "bad tile");
    if (inside)
        m->layers[layer].tiles[size_t(x) + size_t(y) * m->width] =
            uint16_t(tile + ts * TILEMAP_TILES_PER_SET);
    return 0;
}

int s_tilemap_camera(lua_State* l) {
    const Tilemap* m = check_map(l);
    _new_vec2(l, m->camera_pos.x, m->camera_pos.y);
    lua_pushnumber(l, m->camera_zoom);
    lua_pushnumber(l, m->camera_rot);
    return 3;
}

int s_tilemap_set_camera(lua_State* l) {
    const int n = tamsa_check_nargs(l, "tilemap.set_camera", {2, 3, 4});
    Tilemap* m = check_map(l);
    Vector2 pos;
    if (!_check_vec2(l, 2, &pos)) luaL_error(l, "bad pos");
    // An omitted zoom or rotation keeps its current value. Nothing is stored until every check has
    // passed.
    float zoom = m->camera_zoom, rot = m->camera_rot;
    if (n >= 3) zoom = float(luaL_checknumber(l, 3));
    if (n >= 4) rot = float(luaL_checknumber(l, 4));
    // The negated test also rejects NaN.
    if (!(zoom > 0.0f)) luaL_error(l, "bad zoom");
    m->camera_pos = pos;
    m->camera_zoom = zoom;
    m->camera_rot = rot;
    return 0;
}

int s_tilemap_objects(lua_State* l) {
    const Tilemap* m = check_map(l);
    // Objects become an array, starting at index 1, of tables {pos = vec2, id = integer}.
    lua_createtable(l, int(m->n_objects), 0);
    for (uint32_t i = 0; i < m->n_objects; ++i) {
        lua_createtable(l, 0, 2);
        _new_vec2(l, m->objects[i].pos.x, m->objects[i].pos.y);
        lua_setfield(l, -2, "pos");
        lua_pushinteger(l, m->objects[i].id);
        lua_setfield(l, -2, "id");
        lua_rawseti(l, -2, int(i) + 1);
    }
    return 1;
}

int s_tilemap_render(lua_State* l) {
    const int n = tamsa_check_nargs(l, "tilemap.render", {2, 3});
    const Tilemap* m = check_map(l);
    RectF vp;
    if (!_check_rect(l, 2, &vp)) luaL_error(l, "bad viewport");
    // Without a third argument, the current time_ms value drives the tile animation.
    const float time = n == 3 ? float(luaL_checknumber(l, 3)) : time_ms();
    tilemap_render(m, &vp, time);
    return 0;
}

int s_tilemap_collide(lua_State* l) {
    const Tilemap* m = check_map(l);
    Vector2 p;
    RectF r;
    // A point is tried before a rectangle, so a value that passes as a vec2 is never tested as a
    // rect.
    if (_check_vec2(l, 2, &p))
        lua_pushboolean(l, tilemap_collide_point(m, p.x, p.y));
    else if (_check_rect(l, 2, &r))
        lua_pushboolean(l, tilemap_collide(m, &r));
    else
        luaL_error(l, "bad point/rect");
    return 1;
}

int s_tilemap_raycast(lua_State* l) {
    const Tilemap* m = check_map(l);
    Vector2 a, b;
    if (!_check_vec2(l, 2, &a) || !_check_vec2(l, 3, &b)) luaL_error(l, "bad start/end");
    const Vector2 hit = tilemap_raycast(m, &a, &b);
    _new_vec2(l, hit.x, hit.y);
    return 1;
}

int s_tilemap_collide_swept(lua_State* l) {
    const Tilemap* m = check_map(l);
    RectF r;
    Vector2 off;
    if (!_check_rect(l, 2, &r) || !_check_vec2(l, 3, &off)) luaL_error(l, "bad rect/offset");
    const Vector2 got = tilemap_collide_swept_rectf(m, &r, &off);
    _new_vec2(l, got.x, got.y);
    return 1;
}

// Shared by world2screen and screen2world. Argument 2 is the viewport and argument 3 a point or a
// rect, which is converted in the chosen direction and returned as the same kind.
int convert(lua_State* l, bool to_screen) {
    const Tilemap* m = check_map(l);
    RectF vp;
    if (!_check_rect(l, 2, &vp)) luaL_error(l, "bad viewport");
    Vector2 p;
    RectF r;
    if (_check_vec2(l, 3, &p)) {
        const Vector2 q = to_screen ? tilemap_world2screen_point(m, &vp, &p)
                                    : tilemap_screen2world_point(m, &vp, &p);
        _new_vec2(l, q.x, q.y);
    } else if (_check_rect(l, 3, &r)) {
        const RectF q =
            to_screen ? tilemap_world2screen(m, &vp, &r) : tilemap_screen2world(m, &vp, &r);
        _new_rect(l, q.left, q.top, q.right, q.bottom);
    } else {
        luaL_error(l, "bad rect/point");
    }
    return 1;
}

int s_tilemap_world2screen(lua_State* l) { return convert(l, true); }
int s_tilemap_screen2world(lua_State* l) { return convert(l, false); }

const luaL_Reg functions[] = {
    {"load", s_tilemap_load},
    {"new", s_tilemap_new},
    {"free", s_tilemap_free},
    {"set_tileset", s_tilemap_set_tileset},
    {"collision", s_tilemap_collision},
    {"set_collision", s_tilemap_set_collision},
    {"tile", s_tilemap_tile},
    {"set_tile", s_tilemap_set_tile},
    {"camera", s_tilemap_camera},
    {"set_camera", s_tilemap_set_camera},
    {"objects", s_tilemap_objects},
    {"render", s_tilemap_render},
    {"collide", s_tilemap_collide},
    {"raycast", s_tilemap_raycast},
    {"collide_swept", s_tilemap_collide_swept},
    {"world2screen", s_tilemap_world2screen},
    {"screen2world", s_tilemap_screen2world},
    {nullptr, nullptr},
};

// No metamethods: the metatable only marks values as map handles.
const luaL_Reg metamethods[] = {{nullptr, nullptr}};

}  // namespace

int tamsa_open_tilemap(lua_State* l) {
    tamsa_new_metatable(l, kMapMt, metamethods);
    tamsa_register_table(l, "tilemap", functions);
    return 0;
}
