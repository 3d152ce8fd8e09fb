/*
 * Loads bitmap fonts from a binary file into a fixed pool, keeps each font's glyphs sorted by
 * code, and measures and draws text with them. font_load_exp takes a free slot, checks the "FONT"
 * tag, reads the line height and texture name, loads the texture, then has font_read_chars build
 * the sorted glyph table. Drawing and measuring decode the text rune by rune and look up each
 * glyph with a binary search. Runes without a glyph are skipped in both, so measured widths match
 * what is drawn. A handle stays usable until font_free clears its slot.
 */
#include "korvo/font.h"

#include <cmath>
#include <cstring>

#include "korvo/files.h"
#include "korvo/gfx_utils.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/rune.h"
#include "korvo/utils.h"

namespace {

// The pool of loaded fonts.
struct State {
    // A slot holds a font only while its used flag is set; font_count counts those slots.
    Font fonts[FONT_POOL_SIZE] = {};
    uint32_t font_count = {};
};
State S;

// Freed or out-of-range handles fail this test, so the public calls return 0 or do nothing for
// them.
bool font_valid(FontHandle font) { return font < FONT_POOL_SIZE && S.fonts[font].used; }

// Compares instead of subtracting, because a difference of two 32-bit codes does not fit an int.
int char_cmp(const void* x, const void* y) {
    const uint32_t a = static_cast<const FontChar*>(x)->code;
    const uint32_t b = static_cast<const FontChar*>(y)->code;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Binary search over the sorted glyphs.
const FontChar* find_char(const Font* f, uint32_t code) {
    // Half-open range [lo, hi) that depends on chars being in ascending code order. For codes 32,
    // 65, 97, a search for 65 hits mid = 1 on the first step.
    uint32_t lo = 0, hi = f->count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t c = f->chars[mid].code;
        if (c == code) return &f->chars[mid];
        if (c < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Sign-extends the 16-bit value, so 0xFFFE reads as -2.
float read_s16(FileHandle file) { return (float)(int16_t)file_read_uint16(file); }

float sum_advances(const Font* f, const char* text) {
    float width = 0.0f;
    while (*text) {
        Rune r;
        text += chartorune(&r, text);
        // The sum is in unscaled font units; callers apply the scale.
        if (const FontChar* ch = find_char(f, r)) width += ch->advance;
    }
    return width;
}

// Queues the glyphs left to right from (left, top) with scale s.
void draw_run(const Font* f, const char* text, uint32_t layer, float left, float top, float s,
              Color tint) {
    float pen = 0.0f;
    while (*text) {
        Rune r;
        text += chartorune(&r, text);
        const FontChar* ch = find_char(f, r);
        if (!ch) continue;
        // A space (code 32) only moves the pen and queues no quad.
        if (ch->code != 32) {
            RectF dest;
            dest.left = left + pen + s * ch->xoff;
            dest.top = top + s * ch->yoff;
            dest.right = dest.left + s * (ch->src.right - ch->src.left);
            dest.bottom = dest.top + s * (ch->src.bottom - ch->src.top);
            video_draw_rect(f->tex, layer, &ch->src, &dest, tint);
        }
        pen += s * ch->advance;
    }
}

}  // namespace

FontChar* font_read_chars(FileHandle file, uint32_t* count) {
    const uint32_t n = file_read_uint16(file);
    // Checked before the block is taken, so a short file costs no allocation.
    if ((long)file_size(file) - ftell(file) < 16L * (long)n)
        LOG_ERROR("File reading error. Unexpected EOF?");
    // One spare entry leaves room to append a space glyph.
    FontChar* chars = static_cast<FontChar*>(MEM_ALLOC(sizeof(FontChar) * (n + 1)));
    bool has_space = false, ordered = true;
    for (uint32_t i = 0; i < n; ++i) {
        FontChar* ch = &chars[i];
        // The code is sign-extended too, so a stored 0x8000 becomes 0xFFFF8000.
        ch->code = (uint32_t)(int32_t)(int16_t)file_read_uint16(file);
        const float x = read_s16(file), y = read_s16(file);
        const float w = read_s16(file), h = read_s16(file);
        ch->src = RectF{x, y, x + w, y + h};
        ch->xoff = read_s16(file);
        ch->yoff = read_s16(file);
        ch->advance = read_s16(file);
        if (ch->code == 32) has_space = true;
        if (i > 0 && ch->code < chars[i - 1].code) ordered = false;
    }
    *count = n;
    // An appended space can belong anywhere in code order, so this path always sorts. Otherwise
    // the table is sorted only if the file was out of order.
    if (!has_space) {
        chars[n] = FontChar{32, RectF{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f};
        *count = n + 1;
        sort_heapsort(chars, *count, sizeof(FontChar), char_cmp);
    } else if (!ordered) {
        sort_heapsort(chars, *count, sizeof(FontChar), char_cmp);
    }

    // A temporary Font over the new table lets find_char run before the slot is filled. The space
    // lookup cannot fail, since one was ensured above.
    const Font view{0, 0.0f, *count, chars, true, 1.0f};
    FontChar* space = const_cast<FontChar*>(find_char(&view, 32));
    // A space with zero advance borrows the advance of code 97, when that glyph exists.
    if (space->advance == 0.0f) {
        if (const FontChar* a = find_char(&view, 97)) space->advance = a->advance;
    }
    return chars;
}

FontHandle font_load(const char* path) { return font_load_ex(path, 1.0f); }

FontHandle font_load_ex(const char* path, float scale) {
    return font_load_exp(path, scale, nullptr);
}

FontHandle font_load_exp(const char* path, float scale, const char* tex_prefix) {
    LOG_INFO("Loading font from file %s", path);

    // FONT_POOL_SIZE means no free slot has been found.
    FontHandle slot = FONT_POOL_SIZE;
    // The first load clears the used flag of every slot.
    if (S.font_count == 0) {
        for (Font& f : S.fonts) f.used = false;
        S.font_count = 1;
        slot = 0;
    } else {
        for (uint32_t i = 0; i < FONT_POOL_SIZE; ++i) {
            if (!S.fonts[i].used) {
                slot = i;
                break;
            }
        }
        if (S.font_count + 1 > FONT_POOL_SIZE || slot == FONT_POOL_SIZE)
            LOG_ERROR("Font pool overflow");
        S.font_count++;
    }
    Font* f = &S.fonts[slot];
    f->used = true;

    FileHandle file = file_open(path);
    char magic[4];
    file_read(file, magic, 4);
    if (memcmp(magic, "FONT", 4) != 0) {
        file_close(file);
        LOG_ERROR("Trying to load invalid font file");
    }

    f->height = (float)file_read_uint16(file);
    const uint32_t name_len = file_read_uint16(file);
    if (name_len > FONT_MAX_TEX_NAME) {
        file_close(file);
        LOG_ERROR("Font texture file name in %s is longer than %u bytes", path, FONT_MAX_TEX_NAME);
    }
    // name_len was bounded above, so the name and its terminator fit.
    char name[FONT_MAX_TEX_NAME + 1];
    file_read(file, name, name_len);
    name[name_len] = '\0';

    if (tex_prefix) {
        const size_t prefix_len = strlen(tex_prefix);
        // The prefix is joined directly with no separator added: "fonts/" and "a.tga" give
        // "fonts/a.tga".
        char* tex_path = static_cast<char*>(MEM_ALLOC(prefix_len + name_len + 1));
        memcpy(tex_path, tex_prefix, prefix_len);
        memcpy(tex_path + prefix_len, name, name_len + 1);
        f->tex = tex_load(tex_path);
        MEM_FREE(tex_path);
    } else {
        f->tex = tex_load(name);
    }

    f->chars = font_read_chars(file, &f->count);
    file_close(file);
    f->scale = scale;
    return slot;
}

void font_free(FontHandle font) {
    if (!font_valid(font)) return;
    Font* f = &S.fonts[font];
    MEM_FREE(f->chars);
    f->chars = nullptr;
    f->count = 0;
    f->used = false;
    tex_free(f->tex);
    S.font_count--;
}

float font_width(FontHandle font, const char* text) {
    if (!font_valid(font)) return 0.0f;
    // font_width already includes the font's own scale.
    return sum_advances(&S.fonts[font], text) * S.fonts[font].scale;
}

float font_height(FontHandle font) {
    if (!font_valid(font)) return 0.0f;
    return S.fonts[font].scale * S.fonts[font].height;
}

void font_draw(FontHandle font, const char* text, uint32_t layer, const Vector2* topleft,
               Color tint) {
    if (!font_valid(font)) return;
    const Font* f = &S.fonts[font];
    draw_run(f, text, layer, topleft->x, topleft->y, f->scale, tint);
}

void font_draw_ex(FontHandle font, const char* text, uint32_t layer, const Vector2* centre,
                  float scale, Color tint) {
    if (!font_valid(font)) return;
    const Font* f = &S.fonts[font];
    const float w = font_width(font, text);
    // The text is centred with both scales applied and floored to whole pixels. With centre.x =
    // 100, w = 30 and scale = 1, left is 85.
    const float left = floorf(centre->x - scale * w * 0.5f);
    const float top = floorf(centre->y - (f->scale * f->height * scale) * 0.5f);
    draw_run(f, text, layer, left, top, scale * f->scale, tint);
}

RectF font_rect_ex(FontHandle font, const char* text, const Vector2* centre, float scale) {
    // There is no validity check here. An invalid handle gives width and height 0, so the result
    // is an empty rect at centre.
    const float w = font_width(font, text) * scale;
    const float h = scale * font_height(font);
    RectF r;
    r.left = centre->x - w * 0.5f;
    r.top = centre->y - h * 0.5f;
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
}

void font_draw_rot(FontHandle font, const char* text, uint32_t layer, const Vector2* centre,
                   float scale, float rotation, Color tint) {
    if (!font_valid(font)) return;
    const Font* f = &S.fonts[font];
    const float u = scale * f->scale;
    const float c = cosf(rotation), s = sinf(rotation);
    // hw and hh are negative half extents. Rotating them gives (x0, y0), the rotated top-left
    // corner of the text box.
    const float hw = -0.5f * scale * font_width(font, text);
    const float hh = -0.5f * scale * f->scale * f->height;
    const float x0 = centre->x + (c * hw - s * hh);
    const float y0 = centre->y + (s * hw + c * hh);
    float px = 0.0f, py = 0.0f;
    while (*text) {
        Rune r;
        text += chartorune(&r, text);
        const FontChar* ch = find_char(f, r);
        if (!ch) continue;
        if (ch->code != 32) {
            // (q, rr) is the glyph's centre relative to the pen in the unrotated frame. It is
            // rotated by (c, s) and drawn about that point.
            const float q = u * (ch->xoff + (ch->src.right - ch->src.left) * 0.5f);
            const float rr = u * (ch->yoff + (ch->src.bottom - ch->src.top) * 0.5f);
            const Vector2 pos{(c * q - s * rr) + x0 + px, (s * q + c * rr) + y0 + py};
            gfx_draw_textured_rect(f->tex, layer, &ch->src, &pos, rotation, u, tint);
        }
        // The pen moves along the rotated baseline.
        px += c * u * ch->advance;
        py += s * u * ch->advance;
    }
}
