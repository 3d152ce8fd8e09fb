/*
 * Renders queued sprites and lines through SDL 1.2 and fixed-function OpenGL, keeping all state in
 * one global State. open_window creates the window, sets up GL and an orthographic view of the
 * virtual space, and allocates the stats arrays that video_is_open tests. Draw calls only queue
 * records into per-layer buckets. video_present then sorts each layer's rectangles by texture,
 * draws the layers in index order with rectangles before lines, swaps buffers and empties the
 * buckets. Textures sit in a slot array indexed by handle and are shared by path with a reference
 * count. video_close frees everything except the clear colour and retro filtering.
 */
#include "korvo/sys_gfx_sdl.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvo/darray.h"
#include "korvo/files.h"
#include "korvo/image.h"
#include "korvo/log.h"
#include "korvo/memory.h"

namespace {

struct Texture {
    char* name;  // tracked copy of the path; null for tex_create
    // Loads of the same path share one slot. Each load adds one reference, and tex_free deletes
    // the GL texture only when the count reaches zero.
    int ref_count;
    uint32_t width, height;
    GLuint gl_id;
    // Divides the texture coordinates in video_draw_rect_rotated; it is set by tex_scale and
    // starts at 1.
    float scale;
    // alloc_tex reuses free slots before growing the array, so a freed handle can come back for a
    // different texture.
    bool used;
};

// The starting value of the per-frame bound texture, so the first rectangle of each present binds
// its texture even if GL already has it bound from a load or a blit.
constexpr TexHandle kNoTexture = 0xFFFFFFFFu;
constexpr uint32_t kBucketReserve = 32;

struct State {
    bool sdl_initialized = false;
    // The desktop size read when SDL starts, or 0 when SDL gives no video info.
    uint32_t native_width = 0, native_height = 0;
    // These two outlast a window (video_close keeps them): the background
    // colour may be set before any window, and video_init_exr's
    // nearest-neighbour filtering holds for the rest of the run.
    Color clear_color = 0;
    bool retro = false;
    // The virtual space, and virtual size / window size for turning window
    // positions into virtual ones.
    uint32_t virtual_width = 0, virtual_height = 0;
    // Example: a 320x240 virtual space in a 640x480 window gives 0.5, so window x 100 is virtual x
    // 50.
    float x_size_factor = 0, y_size_factor = 0;
    uint32_t frame = 0;
    // The blend mode GL currently has, so that draw_rects calls glBlendFunc only when the mode
    // changes.
    BlendMode last_blend_mode = BM_NORMAL;

    DArray textures = {};
    DArray rect_buckets[VIDEO_LAYERS] = {};  // data null until the first draw into the layer
    DArray line_buckets[VIDEO_LAYERS] = {};
    BlendMode blend_modes[VIDEO_LAYERS] = {};
    // Only the pointers are stored, so a matrix must stay valid until the present that uses it;
    // null means no transform.
    const float* transform[VIDEO_LAYERS] = {};
    // Scratch space for the counting sort, kept between frames and grown by doubling.
    DArray rects_out = {};
    // Holds counts per low handle byte, which are then turned into write offsets.
    uint32_t radix_counts[256] = {};
    VideoStats v_stats = {};
};
State S;

Texture* tex_slot(TexHandle tex) { return static_cast<Texture*>(darray_get(&S.textures, tex)); }

void init_sdl() {
    // Video only: ticks and delays need no timer subsystem, whose thread
    // wakes every millisecond (half of what a minimised game costs).
    if (SDL_Init(SDL_INIT_VIDEO) < 0) LOG_ERROR("Unable to initialize SDL");
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    S.native_width = info ? (uint32_t)info->current_w : 0;
    S.native_height = info ? (uint32_t)info->current_h : 0;
    S.sdl_initialized = true;
}

void apply_clear_color() {
    // Color packs red in the low byte, then green and blue, with alpha in the top byte; 0xFF0000FF
    // is opaque red.
    glClearColor((S.clear_color & 0xFF) / 255.0f, ((S.clear_color >> 8) & 0xFF) / 255.0f,
                 ((S.clear_color >> 16) & 0xFF) / 255.0f, (S.clear_color >> 24) / 255.0f);
}

// Sets the OpenGL blend function of a mode; other values change nothing.
void apply_blend_mode(BlendMode mode) {
    switch (mode) {
        case BM_NORMAL: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
        case BM_ADD: glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
        case BM_MULTIPLY: glBlendFunc(GL_DST_COLOR, GL_ZERO); break;
        default: break;
    }
}

// Finds the slot of an already loaded path (returns false: nothing to load), or
// takes the first free slot, or appends one.
bool alloc_tex(const char* path, TexHandle* handle) {
    // Only loads by path are shared; tex_create passes null and always gets a slot of its own.
    if (path) {
        for (uint32_t i = 0; i < S.textures.size; ++i) {
            Texture* t = tex_slot(i);
            if (t->used && t->name && strcmp(t->name, path) == 0) {
                t->ref_count++;
                *handle = i;
                // Returning false tells the caller the texture is already loaded and only its
                // reference count changed.
                return false;
            }
        }
    }
    for (uint32_t i = 0; i < S.textures.size; ++i) {
        if (!tex_slot(i)->used) {
            *handle = i;
            return true;
        }
    }
    darray_append_nulls(&S.textures, 1);
    *handle = S.textures.size - 1;
    return true;
}

GLuint make_gl_texture(const void* pixels, uint32_t width, uint32_t height) {
    GLuint id = 0;
    glGenTextures(1, &id);
    // The new texture stays bound afterwards; present's bound tracking restarts every frame, so
    // this does not mislead it.
    glBindTexture(GL_TEXTURE_2D, id);
    // GL_RGBA rather than the component count 4, which WebGL refuses.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)width, (GLsizei)height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels);
    // retro, set by video_init_exr, selects nearest-neighbour sampling for every texture made
    // after it.
    const GLint filter = S.retro ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // glGetError returns any pending error flag, which may come from a GL call made before this
    // function.
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) LOG_ERROR("OpenGL error while loading texture, id %u", error);
    return id;
}

void fill_slot(TexHandle handle, const char* name, uint32_t width, uint32_t height, GLuint id) {
    Texture* t = tex_slot(handle);
    t->name = name ? STRCLONE(name) : nullptr;
    t->ref_count = 1;
    t->width = width;
    t->height = height;
    t->gl_id = id;
    t->scale = 1.0f;
    t->used = true;
}

DArray* bucket(DArray* buckets, uint32_t layer, uint32_t item_size) {
    DArray* b = &buckets[layer];
    // A layer's bucket is created only when something is first queued into it, and it is freed in
    // video_close.
    if (!b->data) *b = darray_create(item_size, kBucketReserve);
    return b;
}

// Orders a layer's rectangles by texture, keeping queued order among equals.
// Returns whether the layer counts as sorted (more than 2 rectangles).
bool sort_layer(DArray* rects) {
    const uint32_t n = rects->size;
    // Layers with two or fewer rectangles keep their queued order; returning false leaves them out
    // of the sorted-layer count.
    if (n <= 2) return false;
    auto* r = static_cast<TexturedRect*>(rects->data);
    // Small layers use a stable insertion sort on the full handle.
    if (n <= 8) {
        for (uint32_t i = 1; i < n; ++i) {
            TexturedRect item = r[i];
            uint32_t j = i;
            while (j > 0 && r[j - 1].tex > item.tex) {
                r[j] = r[j - 1];
                --j;
            }
            r[j] = item;
        }
        return true;
    }
    // Counting sort on the low byte of the handle, skipped when there is at
    // most one texture change to save or each texture already forms one run.
    memset(S.radix_counts, 0, sizeof S.radix_counts);
    uint32_t changes = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Only the low byte is counted, so handles that differ by a multiple of 256, such as 3 and
        // 259, share a bucket and keep their queued order relative to each other.
        S.radix_counts[r[i].tex & 0xFF]++;
        if (i > 0 && r[i].tex != r[i - 1].tex) ++changes;
    }
    uint32_t distinct = 0;
    for (uint32_t c : S.radix_counts) distinct += c != 0;
    if (distinct <= 2 || distinct == changes) return true;

    // Depends on the non-zero reservation rects_out gets in open_window for the doubling to reach
    // n; for example, 32 grows to 64 for 40 rectangles.
    uint32_t reserve = S.rects_out.reserved;
    while (reserve < n) reserve *= 2;
    darray_reserve(&S.rects_out, reserve);
    uint32_t offset = 0;
    // An exclusive prefix sum: counts of 2 for byte 0 and 3 for byte 1 become offsets 0 and 2, and
    // the next byte starts at 5.
    for (uint32_t& c : S.radix_counts) {
        uint32_t count = c;
        c = offset;
        offset += count;
    }
    auto* out = static_cast<TexturedRect*>(S.rects_out.data);
    // Walking the input forward keeps the sort stable.
    for (uint32_t i = 0; i < n; ++i) out[S.radix_counts[r[i].tex & 0xFF]++] = r[i];
    memcpy(r, out, (size_t)n * sizeof(TexturedRect));
    return true;
}

void transform_points(Vector2* points, uint32_t count, const float* m) {
    if (m) gfx_matmul(points, count, m);
}

// Draws one layer's rectangles; `bound` carries the bound texture across layers.
// The browser's GL emulation packs a vertex's attributes in the order they
// are given and needs each vertex of a batch to carry the same ones: there
// the colour is given again before every vertex after the first.
inline void repeat_color_in_browser([[maybe_unused]] Color c) {
#ifdef __EMSCRIPTEN__
    glColor4ub(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
#endif
}

void draw_rects(uint32_t layer, TexHandle* bound) {
    const DArray& b = S.rect_buckets[layer];
    if (!b.data || b.size == 0) return;
    // The blend mode changes between batches, outside any glBegin/glEnd, and only for layers that
    // have rectangles; a layer's lines use whatever mode is current.
    if (S.blend_modes[layer] != S.last_blend_mode) {
        apply_blend_mode(S.blend_modes[layer]);
        S.last_blend_mode = S.blend_modes[layer];
    }
    const float* m = S.transform[layer];
    const auto* rects = static_cast<const TexturedRect*>(b.data);
    bool open = false;
    for (uint32_t i = 0; i < b.size; ++i) {
        const TexturedRect& r = rects[i];
        // A new texture closes the open batch, because a texture cannot be bound between glBegin
        // and glEnd; rectangles with the same texture share one GL_QUADS batch.
        if (r.tex != *bound) {
            if (open) {
                glEnd();
                S.v_stats.batches++;
            }
            glBindTexture(GL_TEXTURE_2D, tex_slot(r.tex)->gl_id);
            S.v_stats.binds++;
            *bound = r.tex;
            glBegin(GL_QUADS);
            open = true;
        } else if (!open) {
            glBegin(GL_QUADS);
            open = true;
        }
        glColor4ub(r.color & 0xFF, (r.color >> 8) & 0xFF, (r.color >> 16) & 0xFF, r.color >> 24);
        Vector2 corners[4] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
        // The rotation is in radians about the rectangle's centre and is applied before the layer
        // transform.
        if (r.rotation != 0.0f) {
            const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
            const float c = cosf(r.rotation), s = sinf(r.rotation);
            for (Vector2& p : corners) {
                const float dx = p.x - cx, dy = p.y - cy;
                p.x = cx + dx * c - dy * s;
                p.y = cy + dx * s + dy * c;
            }
        }
        transform_points(corners, 4, m);
        // Corners go top-left, top-right, bottom-right, bottom-left, each with its matching
        // texture coordinate.
        glTexCoord2f(r.u_left, r.v_top);
        glVertex2f(corners[0].x, corners[0].y);
        repeat_color_in_browser(r.color);
        glTexCoord2f(r.u_right, r.v_top);
        glVertex2f(corners[1].x, corners[1].y);
        repeat_color_in_browser(r.color);
        glTexCoord2f(r.u_right, r.v_bottom);
        glVertex2f(corners[2].x, corners[2].y);
        repeat_color_in_browser(r.color);
        glTexCoord2f(r.u_left, r.v_bottom);
        glVertex2f(corners[3].x, corners[3].y);
    }
    glEnd();
    S.v_stats.batches++;
}

void draw_lines(uint32_t layer) {
    const DArray& b = S.line_buckets[layer];
    if (!b.data || b.size == 0) return;
    const float* m = S.transform[layer];
    const auto* lines = static_cast<const ColoredLine*>(b.data);
    // Lines are drawn untextured. Texturing is switched back on afterwards because rectangle
    // drawing relies on the state open_window enabled.
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_LINES);
    for (uint32_t i = 0; i < b.size; ++i) {
        const ColoredLine& l = lines[i];
        glColor4ub(l.color & 0xFF, (l.color >> 8) & 0xFF, (l.color >> 16) & 0xFF, l.color >> 24);
        Vector2 ends[2] = {{l.start_x, l.start_y}, {l.end_x, l.end_y}};
        transform_points(ends, 2, m);
        glVertex2f(ends[0].x, ends[0].y);
        repeat_color_in_browser(l.color);
        glVertex2f(ends[1].x, ends[1].y);
    }
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

// Stretches the virtual space over the whole window as it is now: the viewport
// and the factors that turn pointer positions into virtual ones.
void fit_viewport() {
    const SDL_Surface* screen = SDL_GetVideoSurface();
    // The size comes from the current surface, so after a fullscreen switch it matches the new
    // window.
    const int w = screen->w, h = screen->h;
    glViewport(0, 0, (GLsizei)w, (GLsizei)h);
    S.x_size_factor = (float)S.virtual_width / (float)w;
    S.y_size_factor = (float)S.virtual_height / (float)h;
}

// The switch ends the pointer grab that brings a button's release to the
// window that saw the press, so the release of the click that asked for the
// switch can go to another window and the button would stay down (its next
// press making no edge). Releases every button still down: a release that
// does arrive later changes nothing.
void release_buttons() {
    int x = 0, y = 0;
    const Uint8 held = SDL_GetMouseState(&x, &y);
    // SDL 1.2 reports button state as one byte, so buttons 1 to 8 cover every bit
    // SDL_GetMouseState can return.
    for (Uint8 button = 1; button <= 8; ++button) {
        if (!(held & SDL_BUTTON(button))) continue;
        SDL_Event e = {};
        e.type = SDL_MOUSEBUTTONUP;
        e.button.button = button;
        e.button.state = SDL_RELEASED;
        e.button.x = (Uint16)x;
        e.button.y = (Uint16)y;
        SDL_PushEvent(&e);
    }
}

void open_window(uint32_t width, uint32_t height, uint32_t virtual_width, uint32_t virtual_height,
                 const char* caption, bool fullscreen) {
    if (!S.sdl_initialized) init_sdl();
    SDL_WM_SetCaption(caption, nullptr);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 flags = SDL_OPENGL | SDL_DOUBLEBUF | (fullscreen ? SDL_FULLSCREEN : 0);
    if (!SDL_SetVideoMode((int)width, (int)height, 32, flags))
        LOG_ERROR("Unable to set video mode");

    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glClearDepth(1.0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    S.last_blend_mode = BM_NORMAL;
    apply_clear_color();

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top is virtual_height and bottom is 0, which puts the origin at the top left with y growing
    // downward, in virtual pixels whatever the window size.
    gluOrtho2D(0, virtual_width, virtual_height, 0);
    glMatrixMode(GL_MODELVIEW);

    S.frame = 0;
    S.virtual_width = virtual_width;
    S.virtual_height = virtual_height;
    fit_viewport();

    S.v_stats = VideoStats{};
    S.v_stats.layers = VIDEO_LAYERS;
    // These arrays double as the open flag that video_is_open tests, and video_close frees them.
    S.v_stats.layer_rects = static_cast<uint32_t*>(MEM_CALLOC(VIDEO_LAYERS, sizeof(uint32_t)));
    S.v_stats.layer_lines = static_cast<uint32_t*>(MEM_CALLOC(VIDEO_LAYERS, sizeof(uint32_t)));

    S.rects_out = darray_create(sizeof(TexturedRect), kBucketReserve);
    S.textures = darray_create(sizeof(Texture), 16);
    for (uint32_t i = 0; i < VIDEO_LAYERS; ++i) {
        S.rect_buckets[i] = DArray{};
        S.line_buckets[i] = DArray{};
        S.blend_modes[i] = BM_NORMAL;
        S.transform[i] = nullptr;
    }
    LOG_INFO("Video initialized");
}

}  // namespace

void video_get_native_resolution(uint32_t* width, uint32_t* height) {
    // This may start SDL before any window exists, in which case open_window later skips init_sdl.
    if (!S.sdl_initialized) init_sdl();
    *width = S.native_width;
    *height = S.native_height;
}

void video_init(uint32_t width, uint32_t height, const char* caption) {
    video_init_ex(width, height, width, height, caption, false);
}

void video_init_ex(uint32_t width, uint32_t height, uint32_t virtual_width, uint32_t virtual_height,
                   const char* caption, bool fullscreen) {
    open_window(width, height, virtual_width, virtual_height, caption, fullscreen);
}

void video_init_exr(uint32_t width, uint32_t height, uint32_t virtual_width,
                    uint32_t virtual_height, const char* caption, bool fullscreen) {
    // Set before the window opens so that it applies to every texture; video_close keeps it.
    S.retro = true;
    open_window(width, height, virtual_width, virtual_height, caption, fullscreen);
}

bool video_is_open(void) { return S.v_stats.layer_rects != nullptr; }

DisplayProbe video_probe_display(char* error, size_t error_size) {
#ifdef __EMSCRIPTEN__
    (void)error, (void)error_size;
    return DisplayProbe::ok;  // the page's canvas
#endif
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // An unset or empty driver becomes x11, so by default the DISPLAY check below runs.
    if (!driver || !driver[0]) setenv("SDL_VIDEODRIVER", "x11", 1);
    driver = std::getenv("SDL_VIDEODRIVER");
    if (std::strcmp(driver, "x11") == 0) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !display[0]) return DisplayProbe::no_display;
    }
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        // SDL's message is copied, truncated to fit, only when the buffer has room for at least
        // the terminator.
        if (error_size > 0) std::snprintf(error, error_size, "%s", SDL_GetError());
        return DisplayProbe::cannot_open;
    }
    // Left running for the window: starting SDL's video a second time would
    // connect to the display all over again.
    return DisplayProbe::ok;
}

void video_close(void) {
    // SDL goes down first. Textures still in use are then only reported and have their names
    // freed, with no glDeleteTextures.
    SDL_Quit();
    MEM_FREE(S.v_stats.layer_rects);
    MEM_FREE(S.v_stats.layer_lines);
    for (uint32_t i = 0; i < S.textures.size; ++i) {
        Texture* t = tex_slot(i);
        if (!t->used) continue;
        LOG_WARNING("Texture %s still unfreed!", t->name ? t->name : "(null)");
        MEM_FREE(t->name);
    }
    darray_free(&S.textures);
    darray_free(&S.rects_out);
    for (uint32_t i = 0; i < VIDEO_LAYERS; ++i) {
        if (S.rect_buckets[i].data) darray_free(&S.rect_buckets[i]);
        if (S.line_buckets[i].data) darray_free(&S.line_buckets[i]);
    }
    // Every other field returns to its default, including sdl_initialized, so the next window
    // starts SDL again.
    S = State{.clear_color = S.clear_color, .retro = S.retro};
    LOG_INFO("Video closed");
}

bool video_set_fullscreen(bool fullscreen) {
    if (!video_is_open()) return false;
    if (video_is_fullscreen() == fullscreen) return true;
    // The window moves onto (or off) a screen-covering window and keeps its
    // OpenGL context. Setting the video mode again would make a new context on
    // some platforms and lose every texture, so a platform that cannot switch
    // in place keeps its mode.
    const Uint32 start = SDL_GetTicks();
    if (!SDL_WM_ToggleFullScreen(SDL_GetVideoSurface())) {
        LOG_WARNING(fullscreen ? "Unable to switch to fullscreen" : "Unable to leave fullscreen");
        return false;
    }
    // The switch can change the window size, so the viewport and the pointer factors are
    // recomputed.
    fit_viewport();
    release_buttons();
    LOG_INFO("Switched to %s in %ums", fullscreen ? "fullscreen" : "windowed mode",
             (unsigned)(SDL_GetTicks() - start));
    // Reports whether the surface now carries the requested fullscreen flag.
    return video_is_fullscreen() == fullscreen;
}

bool video_is_fullscreen(void) {
    if (!video_is_open()) return false;
    const SDL_Surface* screen = SDL_GetVideoSurface();
    return screen && (screen->flags & SDL_FULLSCREEN) != 0;
}

void video_clear_color(Color color) {
    S.clear_color = color;
    // Before SDL starts, the colour is only stored, and open_window applies it later.
    if (S.sdl_initialized) apply_clear_color();
}

uint32_t video_get_frame(void) { return S.frame; }

const VideoStats* video_stats(void) { return &S.v_stats; }

// Takes effect at the next present for the whole layer, whatever order its draws were queued in.
void video_set_blendmode(uint32_t layer, BlendMode mode) { S.blend_modes[layer] = mode; }

void video_set_transform(uint32_t layer, const float* matrix) { S.transform[layer] = matrix; }

void video_draw_rect(TexHandle tex, uint32_t layer, const RectF* source, const RectF* dest,
                     Color color) {
    video_draw_rect_rotated(tex, layer, source, dest, 0.0f, color);
}

void video_draw_rect_rotated(TexHandle tex, uint32_t layer, const RectF* source, const RectF* dest,
                             float rotation, Color color) {
    const Texture* t = tex_slot(tex);
    const float w = (float)t->width, h = (float)t->height, s = t->scale;
    // A null source means the whole texture. With zero dest right and bottom, the rectangle keeps
    // the source's unscaled size.
    const RectF src = source ? *source : RectF{0.0f, 0.0f, w, h};
    RectF dst = *dest;
    if (dst.right == 0.0f && dst.bottom == 0.0f) {
        dst.right = dst.left + (src.right - src.left);
        dst.bottom = dst.top + (src.bottom - src.top);
    }
    // Texture coordinates divide by size times scale: with a 256-wide texture, src.left 64 gives u
    // 0.25, or 0.125 after tex_scale(tex, 2).
    const TexturedRect r{tex,
                         src.left / (w * s),
                         src.top / (h * s),
                         src.right / (w * s),
                         src.bottom / (h * s),
                         dst.left,
                         dst.top,
                         dst.right,
                         dst.bottom,
                         color,
                         rotation};
    darray_append(bucket(S.rect_buckets, layer, sizeof(TexturedRect)), &r);
}

void video_draw_line(uint32_t layer, const Vector2* start, const Vector2* end, Color color) {
    const ColoredLine l{start->x, start->y, end->x, end->y, color};
    darray_append(bucket(S.line_buckets, layer, sizeof(ColoredLine)), &l);
}

void video_present(void) {
    // Stats describe the frame being presented and are gathered before sorting; frame numbers here
    // count from 1.
    S.v_stats.frame = S.frame + 1;
    S.v_stats.texture_slots = S.textures.size;
    S.v_stats.sorted_layers = S.v_stats.batches = S.v_stats.rects = S.v_stats.lines =
        S.v_stats.binds = 0;
    for (uint32_t i = 0; i < VIDEO_LAYERS; ++i) {
        S.v_stats.layer_rects[i] = S.rect_buckets[i].data ? S.rect_buckets[i].size : 0;
        S.v_stats.layer_lines[i] = S.line_buckets[i].data ? S.line_buckets[i].size : 0;
    }
    for (uint32_t i = 0; i < VIDEO_LAYERS; ++i)
        if (S.rect_buckets[i].data && sort_layer(&S.rect_buckets[i])) S.v_stats.sorted_layers++;

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Reset on every present, so bindings made between frames by loads or blits are not taken as
    // still bound.
    TexHandle bound = kNoTexture;
    for (uint32_t i = 0; i < VIDEO_LAYERS; ++i) {
        draw_rects(i, &bound);
        draw_lines(i);
        // Counted for every layer, whether or not it has any lines.
        S.v_stats.batches++;  // the layer's line pass
        S.v_stats.rects += S.v_stats.layer_rects[i];
        S.v_stats.lines += S.v_stats.layer_lines[i];
    }

    SDL_GL_SwapBuffers();
    S.frame++;
    // Only the sizes are reset; the bucket memory is kept for the next frame.
    for (uint32_t i = 0; i < VIDEO_LAYERS; ++i) {
        S.rect_buckets[i].size = 0;
        S.line_buckets[i].size = 0;
    }
}

TexHandle tex_create(uint32_t width, uint32_t height) {
    TexHandle handle;
    // The slot is claimed before the size checks, and a created texture never shares its slot.
    alloc_tex(nullptr, &handle);
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (width > (uint32_t)max_size || height > (uint32_t)max_size)
        LOG_ERROR("Can't create texture so large!");
    if (!is_pow2(width) || !is_pow2(height)) LOG_ERROR("Texture dimensions must be power of 2");
    // Null pixels leave the contents unset until tex_blit writes them.
    GLuint id = make_gl_texture(nullptr, width, height);
    fill_slot(handle, nullptr, width, height, id);
    return handle;
}

TexHandle tex_load(const char* path) { return tex_load_filter(path, nullptr); }

TexHandle tex_load_filter(const char* path, TexFilter filter) {
    const Uint32 start = SDL_GetTicks();
    TexHandle handle;
    // A path that is already loaded returns its existing handle with one more reference, and the
    // filter is not run again for it.
    if (!alloc_tex(path, &handle)) return handle;
    uint32_t width = 0, height = 0, format = 0;
    void* pixels = image_load(path, &width, &height, &format);
    if (!pixels) LOG_ERROR("%s: Unable to decode image", path);
    if (!is_pow2(width) || !is_pow2(height)) {
        free(pixels);
        LOG_ERROR("%s: Texture dimensions is not power of 2", path);
    }
    if (format != IMAGE_FORMAT_RGBA8888) {
        free(pixels);
        LOG_ERROR("%s: Only RGBA8888 pixel format is supported", path);
    }
    // The filter edits the RGBA pixels in place before upload.
    if (filter) filter(static_cast<Color*>(pixels), width, height);
    GLuint id = make_gl_texture(pixels, width, height);
    free(pixels);
    fill_slot(handle, path, width, height, id);
    LOG_INFO("Loaded texture from file %s in %ums", path, (unsigned)(SDL_GetTicks() - start));
    return handle;
}

void tex_blit(TexHandle tex, const Color* pixels, uint32_t x, uint32_t y, uint32_t width,
              uint32_t height) {
    // Binds directly, outside draw_rects's tracking, which restarts at every present.
    glBindTexture(GL_TEXTURE_2D, tex_slot(tex)->gl_id);
    glTexSubImage2D(GL_TEXTURE_2D, 0, (GLint)x, (GLint)y, (GLsizei)width, (GLsizei)height, GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels);
}

void tex_size(TexHandle tex, uint32_t* width, uint32_t* height) {
    const Texture* t = tex_slot(tex);
    *width = t->width;
    *height = t->height;
}

void tex_scale(TexHandle tex, float scale) { tex_slot(tex)->scale = scale; }

void tex_free(TexHandle tex) {
    Texture* t = tex_slot(tex);
    // A shared texture only loses a reference here. The last tex_free deletes the GL texture and
    // leaves the slot for alloc_tex to reuse.
    if (--t->ref_count > 0) return;
    glDeleteTextures(1, &t->gl_id);
    MEM_FREE(t->name);
    t->name = nullptr;
    t->used = false;
}

float video_x_size_factor(void) { return S.x_size_factor; }

float video_y_size_factor(void) { return S.y_size_factor; }
