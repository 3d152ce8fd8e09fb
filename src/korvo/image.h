// Image files: the engine's own "kvi" format, every other image through
// stb_image (always as 8-bit RGBA), and TGA, PNG and kvi writers.
//
// Pixel buffers are rows of pixels, first row first, with no padding. Buffers
// returned by `image_load` come from the plain heap (release them with free()),
// not from the tracked allocator; the writers never keep or free the caller's
// buffer.
#pragma once

#include <cstdint>

// Pixel format codes of the kvi header and of what `image_load` reports.
enum : uint32_t {
    IMAGE_FORMAT_RGB888 = 1,    // 24 bits, not interpreted
    IMAGE_FORMAT_RGB565 = 2,    // 16 bits; the only format palettes and delta coding apply to
    IMAGE_FORMAT_RGBA8888 = 3,  // 32 bits, bytes R, G, B, A; every non-kvi image
    IMAGE_FORMAT_2BPP = 16,
    IMAGE_FORMAT_4BPP = 32,
};

// kvi header flags.
enum : uint8_t {
    KVI_FLAG_LZ4 = 1,
    KVI_FLAG_DELTA = 2,
    KVI_FLAG_ZLIB = 4,
    KVI_FLAG_PALETTE = 8,
};

// Largest decoded image the reader accepts, in bytes (64 megapixels of RGBA).
// Headers that claim more are refused before anything that size is allocated.
constexpr uint64_t IMAGE_MAX_BYTES = 256u * 1024u * 1024u;

// Whether a PNG cannot be right, checked before anything is decoded: null
// when it may go to the decoder (also for data that is not a PNG), else why
// not. Refused: a header declaring more than IMAGE_MAX_BYTES of RGBA pixels;
// a chunk before IEND whose declared length runs past the end of the data
// (the decoder would reserve that length for it); image data that inflates
// to more bytes than the header's size, depth, colour type and interlacing
// declare (the decoder would grow its buffer for all of it); image data that
// is not valid deflate or ends before its stream does (the decoder would make
// up the missing bytes). Inflating is counted through a 16 KiB scratch
// buffer, nothing the size of the image.
const char* image_check_png(const void* data, uint64_t size);

// Decodes the file at `path`. Returns the pixels, or null when no decoder yields
// them (a damaged or truncated kvi payload, a file stb_image cannot read, an
// image beyond IMAGE_MAX_BYTES, a PNG image_check_png refuses: a warning
// "Image refused: %s"). A missing file or one shorter than 8 bytes is
// fatal through the file layer.
void* image_load(const char* path, uint32_t* width, uint32_t* height, uint32_t* format);

// 32-bit RGBA pixels to an uncompressed 32-bit TGA (stored B, G, R, A).
void image_write_tga(const char* path, uint32_t width, uint32_t height, const void* pixels);
// 32-bit RGBA pixels to a 4-channel 8-bit PNG.
void image_write_png(const char* path, uint32_t width, uint32_t height, const void* pixels);
// kvi, LZ4-HC compressed when that saves more than 1024 bytes, raw otherwise.
void image_write_kvi(const char* path, uint32_t width, uint32_t height, uint32_t format,
                     const void* pixels);
// kvi, raw payload.
void image_write_kvi_quick(const char* path, uint32_t width, uint32_t height, uint32_t format,
                           const void* pixels);
// kvi, zlib compressed (level 9), palettised when the format is RGB565 and that
// is smaller; raw when compression does not shrink the data.
void image_write_kvi_hc(const char* path, uint32_t width, uint32_t height, uint32_t format,
                        const void* pixels);

// Bits per pixel of a format code (bit 7 ignored). Fatal "Unknown kvi pixel
// format" for a code not in the table.
uint32_t format_bpp(uint32_t format);

// Palettised RGB565 stream: 255 palette entries (the most frequent colours),
// then one token per pixel (index byte, or 255 followed by the colour). Returns
// a tracked block and its length.
uint8_t* palettize_rgb565(const uint16_t* pixels, uint32_t count, uint32_t* size);
