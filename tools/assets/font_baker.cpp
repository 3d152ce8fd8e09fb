// font_baker: renders the glyphs of a TrueType font at one pixel size with
// FreeType, packs them into a power-of-two texture (white, coverage in alpha)
// written as PNG, and writes the ".bft" font file that names that texture.
//
//   font_baker --font FILE.ttf --size PX --out NAME.bft [--texture NAME.png]
//              [--ranges 20-7E,A0-17F,2026] [--chars FILE] [--padding N]
//
// --ranges takes hexadecimal code points and inclusive ranges; --chars adds
// every character of a UTF-8 text file. Without either the glyph set is
// printable ASCII, Latin-1, Latin Extended-A and common punctuation. The
// texture is written beside the font file, which stores only its file name.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "korvo/async.h"
#include "korvo/files.h"
#include "korvo/image.h"
#include "korvo/rune.h"

namespace {

constexpr const char* default_ranges =
    "20-7E,A0-FF,100-17F,2013-2014,2018-201A,201C-201E,2022,2026,2030,2039-203A,20AC,2122";

// Codes above this are stored negative by the 16-bit glyph records and could
// never be looked up.
constexpr uint32_t max_code = 0x7FFF;

struct Glyph {
    uint32_t code;
    int width, height;
    int left, top;  // bitmap offset from the pen and the baseline
    int advance;
    std::vector<uint8_t> coverage;
    int x = 0, y = 0;  // place in the texture
};

[[noreturn]] void usage(const char* message) {
    fprintf(stderr, "font_baker: %s\n", message);
    fprintf(stderr,
            "usage: font_baker --font FILE.ttf --size PX --out NAME.bft [--texture NAME.png]\n"
            "                  [--ranges 20-7E,A0-17F] [--chars FILE] [--padding N]\n");
    exit(2);
}

void add_ranges(std::set<uint32_t>* codes, const std::string& list) {
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) continue;
        char* rest = nullptr;
        const unsigned long first = strtoul(item.c_str(), &rest, 16);
        unsigned long last = first;
        if (*rest == '-') last = strtoul(rest + 1, &rest, 16);
        if (*rest != '\0' || last < first) usage(("bad range " + item).c_str());
        for (unsigned long c = first; c <= last; ++c) codes->insert((uint32_t)c);
    }
}

void add_text_file(std::set<uint32_t>* codes, const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) usage((std::string("cannot read ") + path).c_str());
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    const char* p = text.c_str();
    while (*p) {
        Rune r;
        p += chartorune(&r, p);
        if (r >= 32 && r != RUNE_ERROR) codes->insert(r);
    }
}

uint32_t next_pow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Shelf packing of glyphs sorted by height: rows left to right, a new row when
// one is full. Returns false when the glyphs do not fit.
bool pack(std::vector<Glyph*>& order, int width, int height, int padding) {
    int x = padding, y = padding, row = 0;
    for (Glyph* g : order) {
        if (x + g->width + padding > width) {
            x = padding;
            y += row + padding;
            row = 0;
        }
        if (g->width + 2 * padding > width || y + g->height + padding > height) return false;
        g->x = x;
        g->y = y;
        x += g->width + padding;
        row = std::max(row, g->height);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* font_path = nullptr;
    const char* out_path = nullptr;
    const char* texture_name = nullptr;
    int size = 0, padding = 1;
    std::set<uint32_t> codes;
    bool custom_set = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
        const char* value = argv[++i];
        if (arg == "--font") {
            font_path = value;
        } else if (arg == "--size") {
            size = atoi(value);
        } else if (arg == "--out") {
            out_path = value;
        } else if (arg == "--texture") {
            texture_name = value;
        } else if (arg == "--ranges") {
            add_ranges(&codes, value);
            custom_set = true;
        } else if (arg == "--chars") {
            add_text_file(&codes, value);
            custom_set = true;
        } else if (arg == "--padding") {
            padding = atoi(value);
        } else {
            usage(("unknown option " + arg).c_str());
        }
    }
    if (!font_path || !out_path) usage("--font and --out are required");
    if (size <= 0 || size > 1000) usage("--size must be between 1 and 1000 pixels");
    if (padding < 1 || padding > 64) usage("--padding must be between 1 and 64");
    if (!custom_set) add_ranges(&codes, default_ranges);

    std::string tex_name;
    if (texture_name) {
        tex_name = texture_name;
    } else {
        tex_name = out_path;
        const size_t slash = tex_name.find_last_of('/');
        if (slash != std::string::npos) tex_name.erase(0, slash + 1);
        const size_t dot = tex_name.find_last_of('.');
        if (dot != std::string::npos) tex_name.erase(dot);
        tex_name += ".png";
    }
    if (tex_name.size() > 63) usage("texture file name longer than 63 bytes");
    std::string tex_path = out_path;
    const size_t slash = tex_path.find_last_of('/');
    tex_path =
        (slash == std::string::npos ? std::string() : tex_path.substr(0, slash + 1)) + tex_name;

    FT_Library ft;
    FT_Face face;
    if (FT_Init_FreeType(&ft)) usage("FreeType did not start");
    if (FT_New_Face(ft, font_path, 0, &face))
        usage((std::string("cannot open ") + font_path).c_str());
    if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)size)) usage("the font has no such size");
    const int ascender = (int)((face->size->metrics.ascender + 63) >> 6);
    const int line_height = (int)((face->size->metrics.height + 63) >> 6);

    std::vector<Glyph> glyphs;
    for (uint32_t code : codes) {
        if (code > max_code) {
            fprintf(stderr, "font_baker: skipping U+%04X (codes above U+7FFF cannot be stored)\n",
                    code);
            continue;
        }
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (index == 0) {
            fprintf(stderr, "font_baker: the font has no glyph for U+%04X\n", code);
            continue;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER)) {
            fprintf(stderr, "font_baker: cannot render U+%04X\n", code);
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        Glyph g;
        g.code = code;
        g.width = (int)bm.width;
        g.height = (int)bm.rows;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.advance = (int)((slot->advance.x + 32) >> 6);
        g.coverage.resize((size_t)g.width * g.height);
        for (int row = 0; row < g.height; ++row) {
            const uint8_t* line = bm.buffer + (ptrdiff_t)row * bm.pitch;
            for (int col = 0; col < g.width; ++col) {
                // Embedded bitmaps may come one bit per pixel.
                g.coverage[(size_t)row * g.width + col] =
                    bm.pixel_mode == FT_PIXEL_MODE_MONO
                        ? ((line[col >> 3] >> (7 - (col & 7))) & 1) * 255
                        : line[col];
            }
        }
        glyphs.push_back(std::move(g));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(ft);
    if (glyphs.empty()) usage("no glyph to bake");
    if (glyphs.size() > 32767) usage("too many glyphs");

    // Tallest first; glyphs without pixels come last and never sit at (0, 0).
    std::vector<Glyph*> order;
    long area = 0;
    for (Glyph& g : glyphs) {
        order.push_back(&g);
        area += (long)(g.width + padding) * (g.height + padding);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Glyph* a, const Glyph* b) { return a->height > b->height; });
    uint32_t width = next_pow2((uint32_t)std::ceil(std::sqrt((double)area)));
    uint32_t height = width / 2 ? width / 2 : 1;
    while (!pack(order, (int)width, (int)height, padding)) {
        if (height < width)
            height *= 2;
        else
            width *= 2;
        if (width > 8192) usage("glyphs do not fit in 8192 x 8192");
    }

    std::vector<uint32_t> pixels((size_t)width * height, 0x00FFFFFFu);
    for (const Glyph& g : glyphs)
        for (int row = 0; row < g.height; ++row)
            for (int col = 0; col < g.width; ++col)
                pixels[(size_t)(g.y + row) * width + g.x + col] =
                    0x00FFFFFFu | (uint32_t)g.coverage[(size_t)row * g.width + col] << 24;

    _async_init();
    image_write_png(tex_path.c_str(), width, height, pixels.data());

    FileHandle out = file_create(out_path);
    file_write(out, "FONT", 4);
    file_write_uint16(out, (uint16_t)line_height);
    file_write_uint16(out, (uint16_t)tex_name.size());
    file_write(out, tex_name.data(), tex_name.size());
    file_write_uint16(out, (uint16_t)glyphs.size());
    for (const Glyph& g : glyphs) {  // ascending code order
        const int fields[8] = {(int)g.code,      g.x,      g.y, g.width, g.height, g.left,
                               ascender - g.top, g.advance};
        for (int v : fields) file_write_uint16(out, (uint16_t)(int16_t)v);
    }
    file_close(out);
    printf("%s: %zu glyphs, line height %d, texture %s (%ux%u)\n", out_path, glyphs.size(),
           line_height, tex_path.c_str(), width, height);
    return 0;
}
