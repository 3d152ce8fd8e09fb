/* The stb implementations the engine's headers declare (Debian links them
   from libstb; the browser build compiles them from the same headers). */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#include <stb_vorbis.h>
