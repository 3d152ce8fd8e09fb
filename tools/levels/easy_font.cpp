// The plot labels of level_report: stb_easy_font in a unit of its own (its
// <math.h> clashes with the engine's geometry header in C++20).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

// Quads of `text` at the origin, 4 vertices of (x, y, z, colour) each, into
// `buffer`; returns the quad count.
int easy_font_quads(const char* text, void* buffer, int size) {
    return stb_easy_font_print(0, 0, const_cast<char*>(text), nullptr, buffer, size);
}
