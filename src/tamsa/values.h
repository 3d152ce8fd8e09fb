// Script value types (vec2, rect, rgba and hsva colours): their constructors
// and the argument helpers shared by every script module.
#pragma once

#include <lua.hpp>

#include "korvo/geometry.h"

// Constructors: push a fresh table with the type's metatable.
void _new_vec2(lua_State* l, double x, double y);
void _new_rect(lua_State* l, double left, double top, double right, double bottom);
void _new_rgba(lua_State* l, double r, double g, double b, double a);
void _new_hsva(lua_State* l, double h, double s, double v, double a);

// Argument helpers: true when the value at idx qualifies, with the converted
// value in *out. A colour is a table with numeric r, g, b and a; a point a
// table of length 2; a rectangle a table of length 4; a destination a point
// (as a rectangle of size 0) or a rectangle.
bool _check_color(lua_State* l, int idx, Color* out);
bool _check_vec2(lua_State* l, int idx, Vector2* out);
bool _check_rect(lua_State* l, int idx, RectF* out);
bool _get_dest(lua_State* l, int idx, RectF* out);

// Components of a table argument (raises the standard table error when the
// value is not a table); non-numbers read as 0.
Vector2 _read_vec2(lua_State* l, int idx);
RectF _read_rect(lua_State* l, int idx);
