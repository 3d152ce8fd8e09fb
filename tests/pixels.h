// Reading back what a test window shows.
#pragma once

#include <GL/gl.h>

#include "korvo/geometry.h"

namespace testutil {

// A window pixel (x right, y down, in a window `height` pixels high) of the
// frame presented last, alpha forced to 255. Mesa's software winsys copies on
// swap, so the back buffer still holds that frame.
inline Color read_pixel(int x, int y, int height) {
    uint8_t p[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return color_rgba(p[0], p[1], p[2], 255);
}

}  // namespace testutil
