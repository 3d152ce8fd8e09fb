#include "korvo/image.h"

#include <lz4.h>
#include <lz4hc.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "korvo/darray.h"
#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memory.h"

namespace {

constexpr uint32_t kKviHeaderSize = 8;
constexpr uint32_t kPaletteEntries = 255;
constexpr uint32_t kPaletteBytes = kPaletteEntries * 2;
constexpr uint8_t kPaletteEscape = 255;

// Largest output a compressed block of n bytes can decode to: LZ4 emits at most
// 255 bytes per input byte, deflate at most 1032. Sizes beyond these cannot be
// reached by any valid payload, so they are refused before allocating.
constexpr uint64_t lz4_max_output(uint64_t n) { return n * 255 + 64; }
constexpr uint64_t zlib_max_output(uint64_t n) { return n * 1032 + 64; }

// Buffers handed to callers live on the plain heap.
struct PlainFree {
    void operator()(void* p) const { free(p); }
};
using PlainBuffer = std::unique_ptr<uint8_t, PlainFree>;

PlainBuffer plain_alloc(uint64_t size) {
    auto* p = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (!p) LOG_ERROR("Out of memory decoding image (%llu bytes)", (unsigned long long)size);
    return PlainBuffer(p);
}

using TrackedBuffer = BlockOwner<uint8_t>;

uint32_t read_le16(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8; }
uint32_t read_le32(const uint8_t* p) {
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint64_t raw_size(uint64_t width, uint64_t height, uint32_t format) {
    return width * height * format_bpp(format) / 8;
}

uint32_t read_be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return (uint8_t)((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// Undoes one row's filter in place: `in` (the filtered bytes) lies above
// `out`, so each byte is read before anything is written over it; `up` is the
// previous row's result, null on the first row.
void unfilter_row(uint8_t filter, const uint8_t* in, uint8_t* out, const uint8_t* up,
                  uint64_t stride) {
    constexpr uint64_t bpp = 4;
    switch (filter) {
        case 0: memmove(out, in, stride); break;
        case 1:
            memmove(out, in, bpp);
            for (uint64_t i = bpp; i < stride; ++i) out[i] = (uint8_t)(in[i] + out[i - bpp]);
            break;
        case 2:
            if (!up) {
                memmove(out, in, stride);
                break;
            }
            for (uint64_t i = 0; i < stride; ++i) out[i] = (uint8_t)(in[i] + up[i]);
            break;
        case 3:
            for (uint64_t i = 0; i < bpp; ++i) out[i] = (uint8_t)(in[i] + (up ? up[i] >> 1 : 0));
            if (up) {
                for (uint64_t i = bpp; i < stride; ++i)
                    out[i] = (uint8_t)(in[i] + ((out[i - bpp] + up[i]) >> 1));
            } else {
                for (uint64_t i = bpp; i < stride; ++i)
                    out[i] = (uint8_t)(in[i] + (out[i - bpp] >> 1));
            }
            break;
        default:  // 4, Paeth; on the first row it is the same as 1
            for (uint64_t i = 0; i < bpp; ++i) out[i] = (uint8_t)(in[i] + (up ? up[i] : 0));
            if (up) {
                for (uint64_t i = bpp; i < stride; ++i)
                    out[i] = (uint8_t)(in[i] + paeth(out[i - bpp], up[i], up[i - bpp]));
            } else {
                for (uint64_t i = bpp; i < stride; ++i) out[i] = (uint8_t)(in[i] + out[i - bpp]);
            }
            break;
    }
}

// The PNGs the tools write (8-bit RGBA, not interlaced) decoded with zlib
// straight into one buffer, the rows unfiltered in place. At start-up this
// takes about half of stb_image's time, which touches two more buffers of the
// image's size. Returns null for any other kind of PNG and for any file that
// is not whole and plain (another critical chunk, a damaged stream, a wrong
// amount of data, an unknown filter, no IEND): stb_image then decides, so the
// result is always what stb_image would give.
void* load_png_rgba8(const uint8_t* d, uint64_t n, uint32_t* width, uint32_t* height) {
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (n < 33 || memcmp(d, signature, 8) != 0 || read_be32(d + 8) != 13 ||
        memcmp(d + 12, "IHDR", 4) != 0)
        return nullptr;
    const uint32_t w = read_be32(d + 16), h = read_be32(d + 20);
    // bit depth 8, colour type 6 (RGBA), compression 0, filter method 0, no interlace
    if (d[24] != 8 || d[25] != 6 || d[26] != 0 || d[27] != 0 || d[28] != 0) return nullptr;
    if (w == 0 || h == 0 || (uint64_t)w * h * 4 > IMAGE_MAX_BYTES) return nullptr;
    const uint64_t stride = (uint64_t)w * 4, raw = (stride + 1) * h;
    if (raw > zlib_max_output(n)) return nullptr;  // more than the file's data can hold
    PlainBuffer buf = plain_alloc(raw);

    z_stream z{};
    if (inflateInit(&z) != Z_OK) return nullptr;
    z.next_out = buf.get();
    z.avail_out = (uInt)raw;
    bool ended = false, iend = false, ok = true;
    for (uint64_t pos = 33; ok && !iend && pos + 12 <= n;) {
        const uint32_t len = read_be32(d + pos);
        const uint8_t* type = d + pos + 4;
        if (len > n - pos - 12) {
            ok = false;
        } else if (memcmp(type, "IDAT", 4) == 0) {
            if (!ended) {
                z.next_in = const_cast<Bytef*>(d + pos + 8);
                z.avail_in = len;
                const int r = inflate(&z, Z_NO_FLUSH);
                if (r == Z_STREAM_END)
                    ended = true;
                else if (r != Z_OK && !(r == Z_BUF_ERROR && z.avail_in == 0 && z.avail_out > 0))
                    ok = false;
                else if (z.avail_out == 0 && z.avail_in > 0)
                    ok = false;  // more data than the image holds
            }
        } else if (memcmp(type, "IEND", 4) == 0) {
            iend = true;
        } else if (!(type[0] & 0x20)) {
            ok = false;  // a critical chunk of another kind
        }
        pos += 12 + (uint64_t)len;
    }
    const uint64_t produced = z.total_out;
    inflateEnd(&z);
    if (!ok || !ended || !iend || produced != raw) return nullptr;

    uint8_t* p = buf.get();
    for (uint64_t y = 0; y < h; ++y) {
        const uint8_t* in = p + y * (stride + 1) + 1;
        if (in[-1] > 4) return nullptr;
        unfilter_row(in[-1], in, p + y * stride, y ? p + (y - 1) * stride : nullptr, stride);
    }
    *width = w;
    *height = h;
    void* pixels = buf.release();
    void* smaller = realloc(pixels, stride * h);
    return smaller ? smaller : pixels;
}

// Bytes of a PNG's image data once inflated, from its header: every pass
// (seven when interlaced) holds its rows, each a filter byte and the row's
// packed samples. 0 for a colour type that does not exist.
uint64_t png_data_size(uint32_t w, uint32_t h, uint32_t depth, uint32_t colour, bool interlaced) {
    static const uint8_t channels[7] = {1, 0, 3, 1, 2, 0, 4};
    if (colour > 6 || channels[colour] == 0) return 0;
    const uint64_t bits = (uint64_t)channels[colour] * depth;
    auto pass = [&](uint64_t pw, uint64_t ph) {
        return pw && ph ? ph * (1 + (pw * bits + 7) / 8) : 0;
    };
    if (!interlaced) return pass(w, h);
    static const uint8_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const uint8_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int i = 0; i < 7; ++i) {
        const uint64_t pw = w > x0[i] ? (w - x0[i] + dx[i] - 1) / dx[i] : 0;
        const uint64_t ph = h > y0[i] ? (h - y0[i] + dy[i] - 1) / dy[i] : 0;
        total += pass(pw, ph);
    }
    return total;
}

// Every file that is not kvi: stb_image, always four 8-bit channels (the
// common PNG through load_png_rgba8 first). The size is checked from the
// header first so that a crafted header cannot make the decoder allocate
// gigabytes.
void* load_other(FileHandle f, uint32_t* width, uint32_t* height, uint32_t* format) {
    *width = 0;
    *height = 0;
    *format = IMAGE_FORMAT_RGBA8888;
    file_seek(f, 0);
    int size = file_size(f);
    TrackedBuffer bytes(static_cast<uint8_t*>(MEM_ALLOC(size > 0 ? size : 1)));
    file_read(f, bytes.get(), (uint32_t)size);
    int x = 0, y = 0, comp = 0;
    if (!stbi_info_from_memory(bytes.get(), size, &x, &y, &comp)) return nullptr;
    if (x <= 0 || y <= 0 || (uint64_t)x * (uint64_t)y * 4 > IMAGE_MAX_BYTES) return nullptr;
    if (void* png = load_png_rgba8(bytes.get(), (uint64_t)size, width, height)) return png;
    if (const char* why = image_check_png(bytes.get(), (uint64_t)size)) {
        LOG_WARNING("Image refused: %s", why);
        return nullptr;
    }
    stbi_uc* pixels = stbi_load_from_memory(bytes.get(), size, &x, &y, &comp, 4);
    if (!pixels) return nullptr;
    *width = (uint32_t)x;
    *height = (uint32_t)y;
    return pixels;
}

// Palettised RGB565 stream to pixels. Every pixel must be covered by a token
// and an escape must carry its whole colour; tokens after the last pixel are
// ignored.
PlainBuffer depalettize(const uint8_t* stream, uint64_t length, uint64_t count) {
    if (length < kPaletteBytes) return nullptr;
    PlainBuffer out = plain_alloc(count * 2);
    auto* pixels = reinterpret_cast<uint16_t*>(out.get());
    uint64_t pos = kPaletteBytes, n = 0;
    while (pos < length && n < count) {
        uint8_t token = stream[pos++];
        if (token != kPaletteEscape) {
            pixels[n++] = (uint16_t)read_le16(stream + token * 2);
        } else {
            if (length - pos < 2) return nullptr;
            pixels[n++] = (uint16_t)read_le16(stream + pos);
            pos += 2;
        }
    }
    if (n < count) return nullptr;
    return out;
}

// Running sum per RGB565 channel, each wrapping within its own width.
void delta_decode(uint16_t* pixels, uint64_t count) {
    for (uint64_t i = 1; i < count; ++i) {
        uint32_t prev = pixels[i - 1], cur = pixels[i];
        uint32_t r = ((prev >> 11) + (cur >> 11)) & 0x1F;
        uint32_t g = ((prev >> 5) + (cur >> 5)) & 0x3F;
        uint32_t b = (prev + cur) & 0x1F;
        pixels[i] = (uint16_t)(r << 11 | g << 5 | b);
    }
}

void* load_kvi(FileHandle f, const uint8_t* header, uint32_t* width, uint32_t* height,
               uint32_t* format) {
    *width = read_le16(header + 2);
    *height = read_le16(header + 4);
    *format = header[6];
    const uint8_t flags = header[7];
    const uint64_t expected = raw_size(*width, *height, *format);
    const uint64_t pixel_count = (uint64_t)*width * *height;
    if (expected > IMAGE_MAX_BYTES) return nullptr;

    const int file_length = file_size(f);
    const uint64_t payload_length =
        file_length > (int)kKviHeaderSize ? (uint64_t)file_length - kKviHeaderSize : 0;
    PlainBuffer data = plain_alloc(payload_length);
    if (payload_length) file_read(f, data.get(), (uint32_t)payload_length);
    uint64_t data_size = payload_length;

    if (flags & (KVI_FLAG_LZ4 | KVI_FLAG_ZLIB)) {
        const uint8_t* compressed = data.get();
        uint64_t compressed_length = payload_length;
        uint64_t out_size = expected;
        if (flags & KVI_FLAG_PALETTE) {
            if (payload_length < 4) return nullptr;
            out_size = read_le32(data.get());
            compressed += 4;
            compressed_length -= 4;
            // A stream longer than a palette plus a three-byte token per pixel
            // cannot come from an image of this size.
            if (out_size > kPaletteBytes + 3 * pixel_count || out_size > 2 * IMAGE_MAX_BYTES)
                return nullptr;
        }
        PlainBuffer out;
        if (flags & KVI_FLAG_LZ4) {
            if (out_size > lz4_max_output(compressed_length)) return nullptr;
            out = plain_alloc(out_size);
            // The safe decoder succeeds only when the block ends exactly at the
            // end of the payload; the output must then fill the whole buffer.
            int n = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed),
                                        reinterpret_cast<char*>(out.get()), (int)compressed_length,
                                        (int)out_size);
            if (n < 0 || (uint64_t)n != out_size) return nullptr;
            data_size = out_size;
        } else {
            if (out_size > zlib_max_output(compressed_length)) return nullptr;
            out = plain_alloc(out_size);
            uLongf out_length = out_size;
            int r = uncompress(out.get(), &out_length, compressed, compressed_length);
            // A damaged stream is damage like any other: no image.
            if (r != Z_OK) return nullptr;
            data_size = out_length;
        }
        data = std::move(out);
    }

    if (flags & KVI_FLAG_PALETTE) {
        data = depalettize(data.get(), data_size, pixel_count);
        if (!data) return nullptr;
        data_size = pixel_count * 2;
    }

    if (data_size != expected) return nullptr;

    // Delta coding is defined on 16-bit pixels; never run past the data.
    if (flags & KVI_FLAG_DELTA)
        delta_decode(reinterpret_cast<uint16_t*>(data.get()), std::min(pixel_count, data_size / 2));
    return data.release();
}

void write_kvi_header(FileHandle f, uint32_t width, uint32_t height, uint32_t format,
                      uint8_t flags) {
    uint8_t header[kKviHeaderSize] = {'K',
                                      'I',
                                      (uint8_t)width,
                                      (uint8_t)(width >> 8),
                                      (uint8_t)height,
                                      (uint8_t)(height >> 8),
                                      (uint8_t)format,
                                      flags};
    file_write(f, header, kKviHeaderSize);
}

void write_kvi_file(const char* path, uint32_t width, uint32_t height, uint32_t format,
                    uint8_t flags, const void* payload, uint32_t length,
                    const uint32_t* palettised_size) {
    FileOwner file(file_create(path));
    write_kvi_header(file.get(), width, height, format, flags);
    if (palettised_size) file_write_uint32(file.get(), *palettised_size);
    if (length) file_write(file.get(), payload, length);
}

// zlib at level 9 into a buffer of exactly `capacity` bytes. Returns the
// compressed length, or `capacity` when the data does not shrink below it.
uint32_t zlib_compress(uint8_t* dest, uint32_t capacity, const void* src, uint32_t length) {
    uLongf out_length = capacity;
    int r = compress2(dest, &out_length, static_cast<const Bytef*>(src), length, 9);
    if (r == Z_BUF_ERROR) return capacity;
    if (r != Z_OK) {
        printf("miniz error %d\n", r);
        LOG_ERROR("miniz error %d", r);
    }
    return (uint32_t)out_length;
}

struct ColourDef {
    uint32_t count;
    uint16_t colour;
};

// Most frequent first; equal counts by colour so the palette is deterministic.
bool comp_colour_defs(const ColourDef& a, const ColourDef& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.colour < b.colour;
}

void png_to_darray(void* context, void* data, int size) {
    darray_append_multi(static_cast<DArray*>(context), data, (uint32_t)size);
}

}  // namespace

uint32_t format_bpp(uint32_t format) {
    switch (format & 0x7F) {
        case 1: return 24;
        case 2:
        case 4:
        case 5:
        case 6: return 16;
        case 3: return 32;
        case 16: return 2;
        case 32: return 4;
        default: LOG_ERROR("Unknown kvi pixel format");
    }
}

const char* image_check_png(const void* data, uint64_t size) {
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    const auto* d = static_cast<const uint8_t*>(data);
    if (size < 8 || memcmp(d, signature, 8) != 0) return nullptr;
    uint64_t expected = 0;
    bool header = false, raw_deflate = false, started = false, ended = false, complete = false;
    uint8_t zhead[2] = {};
    uint32_t n_zhead = 0;
    z_stream z{};
    uint8_t scratch[16384];
    const char* refused = nullptr;
    // The chunks as the decoder reads them: up to IEND, the image data of
    // every IDAT in order, a CgBI chunk first meaning deflate without the
    // zlib header.
    for (uint64_t pos = 8; !refused && pos + 8 <= size;) {
        const uint32_t len = read_be32(d + pos);
        const uint8_t* type = d + pos + 4;
        const uint8_t* body = d + pos + 8;
        if (memcmp(type, "IEND", 4) == 0) break;
        if (len > size - pos - 8) {
            refused = "a chunk runs past the end of the file";
            break;
        }
        if (memcmp(type, "CgBI", 4) == 0) raw_deflate = true;
        if (memcmp(type, "IHDR", 4) == 0 && len >= 13 && !header) {
            const uint32_t w = read_be32(body), h = read_be32(body + 4);
            if ((uint64_t)w * h * 4 > IMAGE_MAX_BYTES) {
                refused = "declared size past the limit";
                break;
            }
            expected = png_data_size(w, h, body[8], body[9], body[12] != 0);
            header = true;
        }
        if (memcmp(type, "IDAT", 4) == 0 && header && expected && !ended) {
            const uint8_t* in = body;
            uint32_t avail = len;
            // The zlib header (which may be split over chunks) is checked the
            // way the decoder checks it; a stream it refuses is left to it.
            while (!raw_deflate && n_zhead < 2 && avail > 0) {
                zhead[n_zhead++] = *in++;
                --avail;
            }
            if (!started && (raw_deflate || n_zhead == 2)) {
                // A header the decoder refuses ends the counting, not the
                // walk: the decoder gathers every chunk before it inflates.
                if (!raw_deflate &&
                    ((zhead[0] & 15) != 8 || (zhead[1] & 32) || (zhead[0] * 256 + zhead[1]) % 31))
                    ended = true;
                else if (inflateInit2(&z, -15) == Z_OK)
                    started = true;
                else
                    ended = true;
            }
            if (started && !ended) {
                z.next_in = const_cast<Bytef*>(in);
                z.avail_in = avail;
            }
            while (started && !ended && z.avail_in > 0) {
                z.next_out = scratch;
                z.avail_out = sizeof scratch;
                const int r = inflate(&z, Z_NO_FLUSH);
                if (z.total_out > expected) {
                    refused = "its image data inflates past the declared size";
                    break;
                }
                if (r == Z_STREAM_END) {
                    ended = complete = true;
                } else if (r == Z_DATA_ERROR) {
                    // Not deflate: the decoder would fill the gaps from memory
                    // it never wrote (a distance code past the table reads 0).
                    refused = "its image data is not a valid deflate stream";
                    break;
                } else if (r != Z_OK) {
                    ended = true;
                }
            }
        }
        pos += 12 + (uint64_t)len;
    }
    if (started) inflateEnd(&z);
    // A stream cut short would be decoded on as if zeros followed.
    if (!refused && started && !complete) refused = "its image data ends before its stream does";
    return refused;
}

void* image_load(const char* path, uint32_t* width, uint32_t* height, uint32_t* format) {
    FileOwner file(file_open(path));
    uint8_t header[kKviHeaderSize];
    file_read(file.get(), header, kKviHeaderSize);
    if (header[0] != 'K' || header[1] != 'I') return load_other(file.get(), width, height, format);
    return load_kvi(file.get(), header, width, height, format);
}

void image_write_tga(const char* path, uint32_t width, uint32_t height, const void* pixels) {
    uint8_t header[18] = {};
    header[2] = 2;
    header[12] = (uint8_t)width;
    header[13] = (uint8_t)(width >> 8);
    header[14] = (uint8_t)height;
    header[15] = (uint8_t)(height >> 8);
    header[16] = 32;
    header[17] = 8;
    const uint64_t size = (uint64_t)width * height * 4;
    TrackedBuffer bgra(static_cast<uint8_t*>(MEM_ALLOC(size ? size : 1)));
    const auto* src = static_cast<const uint8_t*>(pixels);
    uint8_t* dst = bgra.get();
    for (uint64_t i = 0; i < size; i += 4) {
        dst[i] = src[i + 2];
        dst[i + 1] = src[i + 1];
        dst[i + 2] = src[i];
        dst[i + 3] = src[i + 3];
    }
    FileOwner file(file_create(path));
    file_write(file.get(), header, sizeof header);
    if (size) file_write(file.get(), bgra.get(), (uint32_t)size);
}

void image_write_png(const char* path, uint32_t width, uint32_t height, const void* pixels) {
    DArray png = darray_create(1, 4096);
    int ok = stbi_write_png_to_func(png_to_darray, &png, (int)width, (int)height, 4, pixels,
                                    (int)(width * 4));
    if (!ok) {
        darray_free(&png);
        LOG_ERROR("Unable to encode PNG %s", path);
    }
    {
        FileOwner file(file_create(path));
        file_write(file.get(), png.data, png.size);
    }
    darray_free(&png);
}

void image_write_kvi_quick(const char* path, uint32_t width, uint32_t height, uint32_t format,
                           const void* pixels) {
    const uint32_t n = (uint32_t)raw_size(width, height, format);
    write_kvi_file(path, width, height, format, 0, pixels, n, nullptr);
}

void image_write_kvi(const char* path, uint32_t width, uint32_t height, uint32_t format,
                     const void* pixels) {
    const uint32_t n = (uint32_t)raw_size(width, height, format);
    const uint32_t capacity = n + n / 255 + 16;
    TrackedBuffer compressed(static_cast<uint8_t*>(MEM_ALLOC(capacity)));
    int c =
        LZ4_compress_HC(static_cast<const char*>(pixels), reinterpret_cast<char*>(compressed.get()),
                        (int)n, (int)capacity, LZ4HC_CLEVEL_DEFAULT);
    if (c > 0 && (uint64_t)c + 1024 < n)
        write_kvi_file(path, width, height, format, KVI_FLAG_LZ4, compressed.get(), (uint32_t)c,
                       nullptr);
    else
        write_kvi_file(path, width, height, format, 0, pixels, n, nullptr);
}

void image_write_kvi_hc(const char* path, uint32_t width, uint32_t height, uint32_t format,
                        const void* pixels) {
    const uint32_t n = (uint32_t)raw_size(width, height, format);
    TrackedBuffer compressed(static_cast<uint8_t*>(MEM_ALLOC(n ? n : 1)));
    uint32_t c = zlib_compress(compressed.get(), n, pixels, n);
    uint32_t palettised_size = 0;
    bool palette = false;
    if ((format & 0x7F) == IMAGE_FORMAT_RGB565) {
        TrackedBuffer stream(palettize_rgb565(static_cast<const uint16_t*>(pixels), width * height,
                                              &palettised_size));
        TrackedBuffer packed(static_cast<uint8_t*>(MEM_ALLOC(palettised_size)));
        uint32_t pc = zlib_compress(packed.get(), palettised_size, stream.get(), palettised_size);
        if (pc < palettised_size && pc < c) {
            compressed = std::move(packed);
            c = pc;
            palette = true;
        }
    }
    if (c < n) {
        write_kvi_file(path, width, height, format,
                       palette ? KVI_FLAG_ZLIB | KVI_FLAG_PALETTE : KVI_FLAG_ZLIB, compressed.get(),
                       c, palette ? &palettised_size : nullptr);
    } else {
        write_kvi_file(path, width, height, format, 0, pixels, n, nullptr);
    }
}

uint8_t* palettize_rgb565(const uint16_t* pixels, uint32_t count, uint32_t* size) {
    TrackedBuffer counts_block(static_cast<uint8_t*>(MEM_CALLOC(65536, sizeof(uint32_t))));
    auto* counts = reinterpret_cast<uint32_t*>(counts_block.get());
    for (uint32_t i = 0; i < count; ++i) counts[pixels[i]]++;

    DArray defs = darray_create(sizeof(ColourDef), 256);
    for (uint32_t c = 0; c < 65536; ++c) {
        if (!counts[c]) continue;
        ColourDef def{counts[c], (uint16_t)c};
        darray_append(&defs, &def);
    }
    auto* sorted = static_cast<ColourDef*>(defs.data);
    std::sort(sorted, sorted + defs.size, comp_colour_defs);

    // Colour to palette index (255 = not in the palette). Unused entries of a
    // palette with fewer than 255 colours are zero.
    uint8_t index_of[65536];
    memset(index_of, kPaletteEscape, sizeof index_of);
    uint8_t palette[kPaletteBytes] = {};
    const uint32_t used = std::min<uint32_t>(defs.size, kPaletteEntries);
    for (uint32_t i = 0; i < used; ++i) {
        index_of[sorted[i].colour] = (uint8_t)i;
        palette[i * 2] = (uint8_t)sorted[i].colour;
        palette[i * 2 + 1] = (uint8_t)(sorted[i].colour >> 8);
    }
    darray_free(&defs);

    DArray stream = darray_create(1, kPaletteBytes + count + 16);
    darray_append_multi(&stream, palette, kPaletteBytes);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t index = index_of[pixels[i]];
        if (index != kPaletteEscape) {
            darray_append(&stream, &index);
        } else {
            uint8_t escaped[3] = {kPaletteEscape, (uint8_t)pixels[i], (uint8_t)(pixels[i] >> 8)};
            darray_append_multi(&stream, escaped, 3);
        }
    }
    *size = stream.size;
    auto* out = static_cast<uint8_t*>(MEM_ALLOC(stream.size));
    memcpy(out, stream.data, stream.size);
    darray_free(&stream);
    return out;
}
