// Stand-in for the geometry types until they land.
#pragma once

#include <cstdint>

typedef uint32_t Color;
struct Vector2 {
    float x, y;
};
struct RectF {
    float left, top, right, bottom;
};
