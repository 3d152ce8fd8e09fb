// Stand-ins for names other modules will provide; see korvo/deps_pending.h.
#include "korvo/deps_pending.h"

#include "korvo/log.h"

#ifdef KORVO_RENDERER_PENDING
// Both factors start at 1, so any size multiplied by them is unchanged.
float x_size_factor = 1.0f, y_size_factor = 1.0f;
void video_draw_line(uint32_t, const Vector2*, const Vector2*, Color) {}
void video_draw_rect_rotated(TexHandle, uint32_t, const RectF*, const RectF*, float, Color) {}
// Every texture reports a width and height of 0.
void tex_size(TexHandle, uint32_t* width, uint32_t* height) { *width = *height = 0; }
#endif

#ifdef KORVO_IMAGE_PENDING
// Writes no file; it only reports the path through LOG_ERROR.
void image_write_tga(const char* path, uint32_t, uint32_t, const void*) {
    LOG_ERROR("%s: no image writer in this build", path);
}
#endif
