/*
 * Loads one sprite sheet from an MML description and answers image and animation lookups from it.
 * sprsheet_init parses the file into the single global State and reads each img or anim child into
 * a SprDesc appended to an array. It maps each entry's name to index + 1 in a dictionary, and a
 * handle is that index. Textures load on first use, or at init for names in a preload list, from
 * the prefix followed by the entry's tex name. Name-based calls resolve a handle and forward to
 * the _h variants, and sprsheet_close frees loaded textures and resets the state.
 */
#include "korvo/sprsheet.h"

#include <cmath>
#include <cstring>

#include "korvo/darray.h"
#include "korvo/datastruct.h"
#include "korvo/files.h"
#include "korvo/gfx_utils.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/mml.h"

namespace {

// The loaded sheet.
struct State {
    // The parsed description stays alive until sprsheet_close, and entry names and texture names
    // are stored as the pointers mml_getval_str returns from it.
    MMLObject desc = {};
    DArray descs = {};
    Dict dict = {};
    // Prepended to a tex name when its texture loads, so the prefix in force at load time counts,
    // not the one in force when the entry was read.
    char prefix[SPRSHEET_MAX_PREFIX + 1] = {};
    // Sheet-wide factor applied to centre offsets when an image entry is read, and to sizes and
    // draw scales when they are used.
    float scale = 1.0f;
    // Set at the very end of sprsheet_init; until then sprsheet_count reports 0.
    bool open = false;
};
State S;

// A handle is the entry's position in descs, which is the dict value minus 1.
SprDesc* entry(SprHandle handle) { return static_cast<SprDesc*>(darray_get(&S.descs, handle)); }

// A grid component rounded to the nearest whole number; negative values count as 0.
uint32_t grid_count(float v) {
    // The negated test also sends NaN to 0. For example, 2.6 gives 3, 0.4 gives 0 and -1 gives 0.
    if (!(v > 0.0f)) return 0;
    // Values too large for 32 bits saturate instead of going through lroundf.
    if (v >= 4294967295.0f) return UINT32_MAX;
    return (uint32_t)lroundf(v);
}

// The entry's "tex" child, or fatal when it has none (or no children at all).
NodeIdx texture_node(NodeIdx node, const char* name) {
    const NodeIdx tex = mml_get_child(&S.desc, node, "tex");
    if (!tex) LOG_ERROR("No 'tex' field in sprsheet img %s", name);
    return tex;
}

RectF child_rect(NodeIdx node) {
    NodeIdx n = mml_get_child(&S.desc, node, "src");
    // A missing src leaves the entry with a zero rectangle.
    return n ? mml_getval_rectf(&S.desc, n) : RectF{0.0f, 0.0f, 0.0f, 0.0f};
}

void read_img(NodeIdx node, SprDesc* d) {
    d->tex_name = mml_getval_str(&S.desc, texture_node(node, d->name));
    d->src = child_rect(node);
    NodeIdx cn = mml_get_child(&S.desc, node, "cntr");
    const Vector2 cntr = cn ? mml_getval_vec2(&S.desc, cn) : Vector2{-1.0f, -1.0f};
    // (-1, -1) marks an absent cntr, and a zero offset is chosen only when both components are
    // negative.
    if (cntr.x < 0.0f && cntr.y < 0.0f) {
        d->cntr_offset = Vector2{0.0f, 0.0f};
    } else {
        // The offset runs from the given pivot to the floored middle of src, then is scaled.
        // Example: src 0,0,32,16 with cntr (10, 4) and scale 2 gives a middle of (16, 8) and an
        // offset of (12, 8).
        const float mx = floorf((d->src.left + d->src.right) * 0.5f);
        const float my = floorf((d->src.top + d->src.bottom) * 0.5f);
        d->cntr_offset = Vector2{S.scale * (mx - cntr.x), S.scale * (my - cntr.y)};
    }
    // A frame count of 1 marks an image; image() and anim_frame tell the two kinds apart by this
    // count.
    d->frames = 1;
}

void read_anim(NodeIdx node, SprDesc* d) {
    d->tex_name = mml_getval_str(&S.desc, texture_node(node, d->name));
    d->src = child_rect(node);
    NodeIdx on = mml_get_child(&S.desc, node, "offset");
    // offset.x is the step anim_frame uses to count how many frames fit in a row of the texture.
    d->offset = on ? mml_getval_vec2(&S.desc, on) : Vector2{0.0f, 0.0f};
    if (d->offset.x == 0.0f && d->offset.y == 0.0f)
        LOG_ERROR("No 'offset' field in sprsheet anim %s", d->name);
    NodeIdx fn = mml_get_child(&S.desc, node, "frames");
    d->frames = fn ? mml_getval_uint(&S.desc, fn) : 0;
    if (d->frames < 2) LOG_ERROR("No/wrong 'frames' field in sprsheet anim %s", d->name);
    // grid is optional. Without it, grid_x and grid_y keep the zero from the value-initialised
    // entry in sprsheet_init, and anim_frame derives the column count from the texture width
    // instead.
    NodeIdx gn = mml_get_child(&S.desc, node, "grid");
    if (gn) {
        const Vector2 grid = mml_getval_vec2(&S.desc, gn);
        d->grid_x = grid_count(grid.x);
        d->grid_y = grid_count(grid.y);
    }
}

void sprsheet_load(SprDesc* d) {
    const size_t prefix_len = strlen(S.prefix), name_len = strlen(d->tex_name);
    // The path is the prefix, then the texture name, then the terminator; the second memcpy copies
    // name_len + 1 bytes to bring the terminator along.
    char* path = static_cast<char*>(MEM_ALLOC(prefix_len + name_len + 1));
    memcpy(path, S.prefix, prefix_len);
    memcpy(path + prefix_len, d->tex_name, name_len + 1);
    d->tex = tex_load(path);
    MEM_FREE(path);
    // Only animations need the texture size, for anim_frame's column count when no grid is set.
    if (d->frames > 1) {
        uint32_t w = 0, h = 0;
        tex_size(d->tex, &w, &h);
        d->tex_width = (float)w;
        d->tex_height = (float)h;
    }
    d->loaded = true;
}

void preload(NodeIdx node) {
    // strtok_r writes terminators into the text, so it works on a copy. Names are split on commas
    // alone, so any spaces stay part of a name.
    char* list = STRCLONE(mml_getval_str(&S.desc, node));
    char* save = nullptr;
    for (char* name = strtok_r(list, ",", &save); name; name = strtok_r(nullptr, ",", &save)) {
        void* index = dict_get(&S.dict, name);
        if (!index) LOG_ERROR("Item %s in preload list is undefined!", name);
        SprDesc* d = entry((SprHandle)((uintptr_t)index - 1));
        if (!d->loaded) sprsheet_load(d);
    }
    MEM_FREE(list);
}

// Texture, rectangle and pivot offset of an image entry.
const SprDesc* image(SprHandle handle) {
    SprDesc* d = entry(handle);
    if (d->frames > 1) LOG_ERROR("Sprite is an animation");
    if (!d->loaded) sprsheet_load(d);
    return d;
}

// Texture and rectangle of one frame of an animation entry.
const SprDesc* anim_frame(SprHandle handle, uint32_t frame, RectF* out) {
    SprDesc* d = entry(handle);
    if (d->frames < 2) LOG_ERROR("Anim is a sprite");
    if (!d->loaded) sprsheet_load(d);
    if (frame >= d->frames) LOG_ERROR("Trying to get %u frame out of %u", frame, d->frames);
    uint32_t columns;
    // The grid is used only when both components are non-zero. The product is taken in 64 bits so
    // two large counts cannot wrap to 0.
    if ((uint64_t)d->grid_x * d->grid_y != 0) {
        columns = d->grid_x;
    } else {
        // Without a grid, the column count is how many offset.x steps fit between src.left and the
        // texture's right edge, truncated. Example: width 256, left 0 and offset.x 32 give 8
        // columns.
        const float c = (d->tex_width - d->src.left) / d->offset.x;
        if (!(c >= 1.0f))
            LOG_ERROR("Anim in texture %s has a really weird size/place", d->tex_name);
        columns = c >= 4294967295.0f ? UINT32_MAX : (uint32_t)c;
    }
    // Frames run left to right and then wrap to the next row. With 8 columns, frame 10 is column
    // 2, row 1, so its rectangle is src moved 2 src-widths right and 1 src-height down; the step
    // is src's size, not offset.
    const uint32_t col = frame % columns, row = frame / columns;
    const float w = d->src.right - d->src.left, h = d->src.bottom - d->src.top;
    out->left = d->src.left + (float)col * w;
    out->top = d->src.top + (float)row * h;
    out->right = out->left + w;
    out->bottom = out->top + h;
    return d;
}

void draw_rect(TexHandle tex, uint32_t layer, const RectF* src, const RectF* dest, Color tint) {
    RectF d = *dest;
    // A dest with zero right and bottom asks for the natural size: src's size times the sheet
    // scale, filled in before video_draw_rect sees it.
    if (d.right == 0.0f && d.bottom == 0.0f) {
        d.right = d.left + S.scale * (src->right - src->left);
        d.bottom = d.top + S.scale * (src->bottom - src->top);
    }
    video_draw_rect(tex, layer, src, &d, tint);
}

}  // namespace

void sprsheet_init(const char* path) {
    dict_init(&S.dict);
    S.prefix[0] = '\0';
    S.scale = 1.0f;

    char* text = txtfile_read(path);
    const bool parsed = mml_deserialize(&S.desc, text);
    MEM_FREE(text);
    if (!parsed) LOG_ERROR("Unable to parse sprsheet desc %s", path);
    const NodeIdx root = mml_root(&S.desc);
    if (strcmp(mml_get_name(&S.desc, root), "sprsheet") != 0)
        LOG_ERROR("Invalid sprsheet desc %s", path);

    // Reserves the root's child count, which is an upper bound on entries because scale, prefix
    // and other children are counted too.
    S.descs = darray_create(sizeof(SprDesc), mml_count_children(&S.desc, root));
    for (NodeIdx node = mml_get_first_child(&S.desc, root); node;
         node = mml_get_next(&S.desc, node)) {
        const char* kind = mml_get_name(&S.desc, node);
        // Children are read in file order, so a scale that comes after an img does not reach that
        // img's centre offset, which is computed while it is read.
        if (strcmp(kind, "scale") == 0) {
            S.scale = mml_getval_float(&S.desc, node);
        } else if (strcmp(kind, "prefix") == 0) {
            const char* prefix = mml_getval_str(&S.desc, node);
            if (strlen(prefix) > SPRSHEET_MAX_PREFIX)
                LOG_ERROR("Sprsheet prefix %s is longer than %u characters", prefix,
                          SPRSHEET_MAX_PREFIX);
            // The check above keeps the copy within the SPRSHEET_MAX_PREFIX + 1 buffer.
            strcpy(S.prefix, prefix);
        } else if (strcmp(kind, "img") == 0 || strcmp(kind, "anim") == 0) {
            SprDesc d{};
            d.name = mml_getval_str(&S.desc, node);
            // The earlier comparison leaves only img or anim here, so the first letter is enough
            // to separate them.
            if (kind[0] == 'i')
                read_img(node, &d);
            else
                read_anim(node, &d);
            darray_append(&S.descs, &d);
            // Index + 1, so that entry 0 is not a null pointer; with a repeated
            // name the first entry keeps it.
            dict_insert(&S.dict, d.name, (void*)(uintptr_t)S.descs.size);
        }
    }

    // Runs after the loop so that every listed name is already in the dict; the loop itself skips
    // the preload child because it matches no kind there.
    if (NodeIdx list = mml_get_child(&S.desc, root, "preload")) preload(list);
    S.open = true;
}

void sprsheet_close(void) {
    for (uint32_t i = 0; i < S.descs.size; ++i) {
        SprDesc* d = entry(i);
        if (d->loaded) tex_free(d->tex);
    }
    mml_free(&S.desc);
    darray_free(&S.descs);
    dict_free(&S.dict);
    // Resetting S also restores the scale to 1 and clears open.
    S = {};
}

bool sprsheet_is_open(void) { return S.open; }

uint32_t sprsheet_count(void) { return S.open ? S.descs.size : 0; }

SprHandle sprsheet_get_handle(const char* name) {
    void* index = dict_get(&S.dict, name);
    if (!index) LOG_ERROR("Sprite %s does not exist", name);
    return (SprHandle)((uintptr_t)index - 1);
}

void sprsheet_get(const char* name, TexHandle* tex, RectF* src) {
    sprsheet_get_ex_h(sprsheet_get_handle(name), tex, src, nullptr);
}

void sprsheet_get_h(SprHandle handle, TexHandle* tex, RectF* src) {
    sprsheet_get_ex_h(handle, tex, src, nullptr);
}

void sprsheet_get_ex(const char* name, TexHandle* tex, RectF* src, Vector2* cntr_offset) {
    sprsheet_get_ex_h(sprsheet_get_handle(name), tex, src, cntr_offset);
}

void sprsheet_get_ex_h(SprHandle handle, TexHandle* tex, RectF* src, Vector2* cntr_offset) {
    const SprDesc* d = image(handle);
    *tex = d->tex;
    *src = d->src;
    if (cntr_offset) *cntr_offset = d->cntr_offset;
}

void sprsheet_get_anim(const char* name, uint32_t frame, TexHandle* tex, RectF* src) {
    sprsheet_get_anim_h(sprsheet_get_handle(name), frame, tex, src);
}

void sprsheet_get_anim_h(SprHandle handle, uint32_t frame, TexHandle* tex, RectF* src) {
    *tex = anim_frame(handle, frame, src)->tex;
}

uint32_t sprsheet_get_anim_frames(const char* name) {
    return sprsheet_get_anim_frames_h(sprsheet_get_handle(name));
}

uint32_t sprsheet_get_anim_frames_h(SprHandle handle) {
    const SprDesc* d = entry(handle);
    // Does not load the texture, because the count comes from the description alone.
    if (d->frames < 2) LOG_ERROR("Anim is a sprite");
    return d->frames;
}

Vector2 sprsheet_get_size(const char* name) {
    return sprsheet_get_size_h(sprsheet_get_handle(name));
}

Vector2 sprsheet_get_size_h(SprHandle handle) {
    const SprDesc* d = entry(handle);
    // For an animation this is the size of one frame, since src describes a single frame.
    return Vector2{S.scale * (d->src.right - d->src.left), S.scale * (d->src.bottom - d->src.top)};
}

void spr_draw(const char* name, uint32_t layer, const RectF* dest, Color tint) {
    spr_draw_h(sprsheet_get_handle(name), layer, dest, tint);
}

void spr_draw_h(SprHandle handle, uint32_t layer, const RectF* dest, Color tint) {
    const SprDesc* d = image(handle);
    draw_rect(d->tex, layer, &d->src, dest, tint);
}

void spr_draw_anim(const char* name, uint32_t frame, uint32_t layer, const RectF* dest,
                   Color tint) {
    spr_draw_anim_h(sprsheet_get_handle(name), frame, layer, dest, tint);
}

void spr_draw_anim_h(SprHandle handle, uint32_t frame, uint32_t layer, const RectF* dest,
                     Color tint) {
    RectF src;
    const SprDesc* d = anim_frame(handle, frame, &src);
    draw_rect(d->tex, layer, &src, dest, tint);
}

void spr_draw_cntr(const char* name, uint32_t layer, const Vector2* pos, float rotation,
                   float scale, Color tint) {
    spr_draw_cntr_h(sprsheet_get_handle(name), layer, pos, rotation, scale, tint);
}

void spr_draw_cntr_h(SprHandle handle, uint32_t layer, const Vector2* pos, float rotation,
                     float scale, Color tint) {
    const SprDesc* d = image(handle);
    Vector2 p = *pos;
    const Vector2 o = d->cntr_offset;
    // The centre offset is rotated by the draw rotation so it turns with the sprite; a zero offset
    // skips the trigonometry.
    if (o.x != 0.0f || o.y != 0.0f) {
        const float c = cosf(rotation), s = sinf(rotation);
        p.x += o.x * c - o.y * s;
        p.y += o.x * s + o.y * c;
    }
    gfx_draw_textured_rect(d->tex, layer, &d->src, &p, rotation, scale * S.scale, tint);
}

void spr_draw_anim_cntr(const char* name, uint32_t frame, uint32_t layer, const Vector2* pos,
                        float rotation, float scale, Color tint) {
    spr_draw_anim_cntr_h(sprsheet_get_handle(name), frame, layer, pos, rotation, scale, tint);
}

void spr_draw_anim_cntr_h(SprHandle handle, uint32_t frame, uint32_t layer, const Vector2* pos,
                          float rotation, float scale, Color tint) {
    RectF src;
    const SprDesc* d = anim_frame(handle, frame, &src);
    // Animations are drawn at pos with no centre offset, since read_anim leaves cntr_offset at
    // zero.
    gfx_draw_textured_rect(d->tex, layer, &src, pos, rotation, scale * S.scale, tint);
}
