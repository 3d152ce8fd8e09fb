/*
 * Tests for the image loader and writers, run through files in a temporary directory. Helpers
 * build KVI files byte by byte (an 8-byte header followed by a payload) and compress payloads with
 * LZ4 or zlib. Each file is written to disk and read back through image_load, and the test copies
 * out as many bytes as the caller says the image decodes to. The tests cover raw, compressed,
 * delta and palette payloads, the compression choices of the KVI writers, the TGA and PNG writers,
 * and whether the PNG path agrees with stb_image and image_check_png. Several tests compare
 * mem_count before and after to show that each allocation, including those on failing loads, is
 * released.
 */
#include "korvo/image.h"

#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "korvo/memory.h"
#include "test_util.h"

using namespace testutil;

namespace {

// Emits the low byte first and keeps only bits 0 to 15, so 0x1234 gives the bytes 0x34, 0x12.
std::string le16(uint32_t v) { return {(char)(v & 0xFF), (char)((v >> 8) & 0xFF)}; }
// Low half first, so 0x11223344 gives 44 33 22 11, which is the order the palette size field uses.
std::string le32(uint32_t v) { return le16(v) + le16(v >> 16); }

// Header layout: "KI", then width and height as 16-bit little-endian, then one format byte and one
// flags byte, for 8 bytes before the payload. A width above 65535 would be cut to 16 bits, and
// format and flags are cut to one byte each.
std::string kvi(uint32_t w, uint32_t h, uint32_t format, uint32_t flags,
                const std::string& payload) {
    return "KI" + le16(w) + le16(h) + std::string(1, (char)format) + std::string(1, (char)flags) +
           payload;
}

std::string lz4(const std::string& raw) {
    // The buffer is sized by LZ4_compressBound so compression always has room, then trimmed to the
    // length LZ4 reports.
    std::string out(LZ4_compressBound((int)raw.size()), '\0');
    int n = LZ4_compress_default(raw.data(), out.data(), (int)raw.size(), (int)out.size());
    out.resize(n);
    return out;
}

std::string zlib(const std::string& raw) {
    // compressBound gives the worst case, and compress2 overwrites n with the real output length
    // at level 9.
    uLongf n = compressBound(raw.size());
    std::string out(n, '\0');
    compress2((Bytef*)out.data(), &n, (const Bytef*)raw.data(), raw.size(), 9);
    out.resize(n);
    return out;
}

// Inflates into a buffer of the expected size. A stream that needs more room, or is damaged, gives
// a result other than Z_OK and fails the calling test. The result is trimmed to what was produced,
// so the caller can check the length.
std::string unzlib(const std::string& packed, size_t size) {
    std::string out(size, '\0');
    uLongf n = size;
    EXPECT_EQ(uncompress((Bytef*)out.data(), &n, (const Bytef*)packed.data(), packed.size()), Z_OK);
    out.resize(n);
    return out;
}

// The same seed always gives the same bytes, so failures repeat. Each byte is the low 8 bits of
// one mt19937 output, which makes the data effectively incompressible.
std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = (char)rng();
    return s;
}

struct Loaded {
    std::string pixels;  // empty with ok = false when the load failed
    bool ok = false;
    uint32_t w = 0, h = 0, format = 0;
};

// image_load returns no byte count, so the caller must pass the true decoded size, and 0 when only
// success matters. The buffer is released with free(). w, h and format stay as image_load left
// them on failure, and several tests check them after a refused load.
Loaded load(const std::string& path, size_t expected_bytes) {
    Loaded r;
    void* p = image_load(path.c_str(), &r.w, &r.h, &r.format);
    if (p) {
        r.ok = true;
        r.pixels.assign((const char*)p, expected_bytes);
        free(p);
    }
    return r;
}

// Toggles the lowest bit of the last byte. In a zlib stream that byte belongs to the trailing
// Adler-32 checksum, so only the checksum goes wrong.
std::string flip_last(std::string s) {
    s.back() = (char)(s.back() ^ 1);
    return s;
}

// Every call writes to the same img.kvi path, so each case overwrites the previous file.
Loaded load_bytes(const TempDir& dir, const std::string& bytes, size_t expected_bytes) {
    std::string path = dir.file("img.kvi");
    write_file(path, bytes);
    return load(path, expected_bytes);
}

}  // namespace

// Every case declares 4 x 3 pixels of format 3, and the load may succeed only when the payload
// yields exactly 48 bytes. Width, height and format must still be reported when the payload is
// refused.
TEST(ImageKvi, RawAndCompressedPayloadsMustDecodeToExactlyTheRawSize) {
    TempDir dir;
    // 4 x 3 pixels at 4 bytes each gives 48 bytes.
    const std::string raw = random_bytes(4 * 3 * 4, 1);  // 4 x 3 RGBA
    struct Case {
        const char* name;
        uint32_t flags;
        std::string payload;
        bool ok;
    };
    const std::string packed = lz4(raw);
    const Case cases[] = {
        {"raw", 0, raw, true},
        {"raw one byte short", 0, raw.substr(1), false},
        {"raw one byte long", 0, raw + "x", false},
        {"lz4", KVI_FLAG_LZ4, packed, true},
        {"both compression bits mean lz4", KVI_FLAG_LZ4 | KVI_FLAG_ZLIB, packed, true},
        {"lz4 with a trailing byte", KVI_FLAG_LZ4, packed + std::string(1, '\0'), false},
        {"lz4 one byte short", KVI_FLAG_LZ4, packed.substr(0, packed.size() - 1), false},
        {"lz4 of a shorter image", KVI_FLAG_LZ4, lz4(raw.substr(4)), false},
        {"lz4 of a longer image", KVI_FLAG_LZ4, lz4(raw + "abcd"), false},
        {"empty lz4", KVI_FLAG_LZ4, "", false},
        {"zlib", KVI_FLAG_ZLIB, zlib(raw), true},
        {"zlib of a shorter image", KVI_FLAG_ZLIB, zlib(raw.substr(4)), false},
        {"zlib stream that is not one", KVI_FLAG_ZLIB, "\x78\x9c garbage", false},
        {"zlib cut short", KVI_FLAG_ZLIB, zlib(raw).substr(0, zlib(raw).size() - 3), false},
        {"zlib with a bad checksum", KVI_FLAG_ZLIB, flip_last(zlib(raw)), false},
    };
    // Taken after the cases are built, so only allocations made by the loads are counted.
    const uint32_t before = mem_count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded r = load_bytes(dir, kvi(4, 3, 3, c.flags, c.payload), raw.size());
        // ASSERT stops a case on a mismatch, so the pixel check never reads a failed load.
        ASSERT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.w, 4u);
        EXPECT_EQ(r.h, 3u);
        EXPECT_EQ(r.format, 3u);
        if (c.ok) {
            EXPECT_EQ(r.pixels, raw);
        }
    }
    EXPECT_EQ(mem_count(), before);
}

// Each pair is a format code and its bits per pixel. 0x83 and 0x90 have bit seven set and must
// size like 3 and 16 (32 and 2 bits), while the full byte is still reported back.
TEST(ImageKvi, FormatCodesSizesAndBitSeven) {
    TempDir dir;
    // code, bits per pixel; 4 x 4 pixels each.
    const std::pair<uint32_t, uint32_t> formats[] = {{1, 24},    {2, 16},  {3, 32}, {4, 16},
                                                     {5, 16},    {6, 16},  {16, 2}, {32, 4},
                                                     {0x83, 32}, {0x90, 2}};
    for (auto [code, bpp] : formats) {
        SCOPED_TRACE(code);
        EXPECT_EQ(format_bpp(code), bpp);
        // 16 pixels times bpp over 8: 2 bits gives 4 bytes and 24 bits gives 48. The code doubles
        // as the seed.
        std::string raw = random_bytes(16 * bpp / 8, code);
        Loaded r = load_bytes(dir, kvi(4, 4, code, 0, raw), raw.size());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.format, code);  // the whole byte is reported
        EXPECT_EQ(r.pixels, raw);
    }
}

// EXPECT_EXIT runs each statement in a child process. An unknown code (7) ends the program with
// status 1 and the message, rather than returning null, and format_bpp(0) does the same.
TEST(ImageKvi, FatalErrors) {
    TempDir dir;
    std::string unknown = dir.file("unknown.kvi");
    write_file(unknown, kvi(1, 1, 7, 0, "abcd"));
    uint32_t w, h, f;
    EXPECT_EXIT(image_load(unknown.c_str(), &w, &h, &f), testing::ExitedWithCode(1),
                "Unknown kvi pixel format");
    EXPECT_EXIT(format_bpp(0), testing::ExitedWithCode(1), "Unknown kvi pixel format");
}

// Format 2 pixels split into 5-bit blue (0x001F), 6-bit green (0x07E0) and 5-bit red (0xF800).
// Each decoded pixel is the previous decoded pixel plus the stored one, channel by channel, modulo
// the channel size. In the last case, 0x1082 + 0xFFDF is blue 2+31=33→1, green 4+62=66→2, red
// 2+31=33→1, giving 0x0841.
TEST(ImageKvi, DeltaCodingWrapsEachChannelWithoutCarry) {
    TempDir dir;
    struct Case {
        std::vector<uint16_t> stored, decoded;
    };
    const Case cases[] = {
        {{0x1234}, {0x1234}},
        {{0x001F, 0x0001}, {0x001F, 0x0000}},  // blue wraps, green untouched
        {{0x07E0, 0x0020}, {0x07E0, 0x0000}},  // green wraps, red untouched
        {{0xF800, 0x0800}, {0xF800, 0x0000}},  // red wraps
        {{0x0841, 0x0841, 0xFFDF}, {0x0841, 0x1082, 0x0841}},
    };
    for (const Case& c : cases) {
        // Takes the uint16_t values' bytes exactly as they lie in memory.
        std::string raw((const char*)c.stored.data(), c.stored.size() * 2);
        Loaded r =
            load_bytes(dir, kvi((uint32_t)c.stored.size(), 1, 2, KVI_FLAG_DELTA, raw), raw.size());
        ASSERT_TRUE(r.ok);
        std::vector<uint16_t> got(c.stored.size());
        memcpy(got.data(), r.pixels.data(), r.pixels.size());
        EXPECT_EQ(got, c.decoded);
    }
    // On a 2-bit format the delta pass stays inside the (one-byte) pixel data.
    Loaded r = load_bytes(dir, kvi(2, 2, 16, KVI_FLAG_DELTA, "\x05"), 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, "\x05");
}

// A palette stream is 255 two-byte little-endian entries (510 bytes) followed by one token per
// pixel. A byte below 255 indexes the palette, and 255 is followed by a literal two-byte colour.
// When the stream is compressed, a 4-byte little-endian length of the uncompressed stream comes
// first.
TEST(ImageKvi, PalettisedStreams) {
    TempDir dir;
    std::string palette(510, '\0');
    palette[0] = 0x34, palette[1] = 0x12;                               // entry 0 = 0x1234
    palette[2] = 0x78, palette[3] = 0x56;                               // entry 1 = 0x5678
    // An explicit length is needed because the tokens contain a zero byte, which a plain C-string
    // constructor would stop at. The tokens decode as entry 1, entry 0, then the literal 0xabcd.
    const std::string tokens = std::string("\x01\x00\xff\xcd\xab", 5);  // 3 pixels
    const std::string expect = std::string("\x78\x56\x34\x12\xcd\xab", 6);
    struct Case {
        const char* name;
        uint32_t format, flags;
        std::string payload;
        bool ok;
    };
    // Prefixes the compressed data with the uncompressed stream length, as the compressed palette
    // cases require.
    auto with_size = [](const std::string& stream, const std::string& packed) {
        return le32((uint32_t)stream.size()) + packed;
    };
    const std::string stream = palette + tokens;
    // Only 16-bit formats (2 and 5) accept palette streams. Format 3 is refused even with a
    // well-formed stream.
    const Case cases[] = {
        {"zlib", 2, KVI_FLAG_ZLIB | KVI_FLAG_PALETTE, with_size(stream, zlib(stream)), true},
        {"lz4", 2, KVI_FLAG_LZ4 | KVI_FLAG_PALETTE, with_size(stream, lz4(stream)), true},
        {"uncompressed", 2, KVI_FLAG_PALETTE, stream, true},
        {"trailing tokens ignored", 2, KVI_FLAG_PALETTE, stream + std::string(1, '\0'), true},
        {"other 16-bit format", 5, KVI_FLAG_ZLIB | KVI_FLAG_PALETTE,
         with_size(stream, zlib(stream)), true},
        {"32-bit format", 3, KVI_FLAG_ZLIB | KVI_FLAG_PALETTE, with_size(stream, zlib(stream)),
         false},
        {"too few tokens", 2, KVI_FLAG_PALETTE, palette + "\x01\x00", false},
        {"cut escape", 2, KVI_FLAG_PALETTE, palette + "\x01\x00\xff\xcd", false},
        {"no palette", 2, KVI_FLAG_PALETTE, palette.substr(0, 100), false},
        {"size field missing", 2, KVI_FLAG_LZ4 | KVI_FLAG_PALETTE, "\x01\x02", false},
        {"lz4 size field one too large", 2, KVI_FLAG_LZ4 | KVI_FLAG_PALETTE,
         le32((uint32_t)stream.size() + 1) + lz4(stream), false},
        {"absurd size field", 2, KVI_FLAG_LZ4 | KVI_FLAG_PALETTE, le32(0xFFFFFFF0) + lz4(stream),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 3 x 1 pixels at 16 bits gives the 6 bytes in expect.
        Loaded r = load_bytes(dir, kvi(3, 1, c.format, c.flags, c.payload), 6);
        ASSERT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.pixels, expect);
        }
    }
}

TEST(ImageKvi, HugeHeadersAreRefusedWithoutDecoding) {
    TempDir dir;
    // 65535 x 65535 RGBA overflows 32 bits; a tiny payload cannot hold it.
    for (uint32_t flags : {0u, 1u, 4u, 12u, 9u}) {
        Loaded r = load_bytes(dir, kvi(65535, 65535, 3, flags, std::string(16, '\0')), 0);
        EXPECT_FALSE(r.ok) << flags;
    }
    // 4096 x 4096 RGBA (64 MB) claimed by a 20-byte LZ4 payload.
    Loaded r = load_bytes(dir, kvi(4096, 4096, 3, 1, lz4(std::string(64, 'a'))), 0);
    EXPECT_FALSE(r.ok);
}

// Three writers, seven formats, smooth and noisy data. Whatever compression a writer picks, the
// flags byte must be 0, 1, 4 or 12. Noisy data must be stored raw, flags 12 may only appear when
// the format's low seven bits are 2, and every file must load back bit for bit.
TEST(ImageKviWriters, RoundTripEveryFormatThroughEveryWriter) {
    TempDir dir;
    using Writer = void (*)(const char*, uint32_t, uint32_t, uint32_t, const void*);
    const std::pair<const char*, Writer> writers[] = {
        {"quick", image_write_kvi_quick}, {"lz4", image_write_kvi}, {"zlib", image_write_kvi_hc}};
    const uint32_t formats[] = {1, 2, 3, 4, 16, 32, 0x82};
    const uint32_t before = mem_count();
    for (auto [name, write] : writers) {
        for (uint32_t format : formats) {
            for (bool noisy : {false, true}) {
                SCOPED_TRACE(std::string(name) + " format " + std::to_string(format) +
                             (noisy ? " noisy" : " smooth"));
                const uint32_t w = 64, h = 40;
                // For 64 x 40 pixels, format 3 gives 10240 bytes and format 16 (2 bits) gives 640.
                const size_t n = w * h * format_bpp(format) / 8;
                std::string raw = noisy ? random_bytes(n, format) : std::string(n, '\0');
                if (!noisy)
                    for (size_t i = 0; i < n; ++i) raw[i] = (char)(i / 97);
                std::string path = dir.file("w.kvi");
                write(path.c_str(), w, h, format, raw.data());
                std::string file = read_file(path);
                ASSERT_GE(file.size(), 8u);
                EXPECT_EQ(file.substr(0, 2), "KI");
                // The format byte sits at offset 6 and the flags byte at offset 7, as laid out by
                // kvi().
                EXPECT_EQ((uint8_t)file[6], format);
                const uint8_t flags = (uint8_t)file[7];
                EXPECT_TRUE(flags == 0 || flags == 1 || flags == 4 || flags == 12) << (int)flags;
                if (noisy) {
                    EXPECT_EQ(flags, 0);  // nothing to gain: stored raw
                }
                if (flags == 12) {
                    EXPECT_EQ(format & 0x7F, 2u);
                }
                Loaded r = load(path, n);
                ASSERT_TRUE(r.ok);
                EXPECT_EQ(r.w, w);
                EXPECT_EQ(r.h, h);
                EXPECT_EQ(r.format, format);
                EXPECT_EQ(r.pixels, raw);
            }
        }
    }
    EXPECT_EQ(mem_count(), before);
}

TEST(ImageKviWriters, PaletteKeepsThe255MostFrequentColoursAndEscapesTheRest) {
    // 300 distinct colours: 255 common ones (2 to 109 pixels each, a skewed
    // spread that zlib packs better as palette indices) and 45 single pixels.
    std::mt19937 rng(7);
    std::vector<uint16_t> colours;
    std::set<uint16_t> seen;
    while (colours.size() < 300) {
        uint16_t c = (uint16_t)rng();
        if (seen.insert(c).second) colours.push_back(c);
    }
    std::vector<uint16_t> pixels;
    for (int i = 0; i < 300; ++i) {
        // Colour 0 gets 2 + 254*254/600 = 2 + 107 = 109 pixels, colour 254 gets 2, and colours 255
        // to 299 get 1 each.
        int count = i < 255 ? 2 + (254 - i) * (254 - i) / 600 : 1;
        pixels.insert(pixels.end(), count, colours[i]);
    }
    std::shuffle(pixels.begin(), pixels.end(), rng);
    // The ASSERT confirms that the fixed counts sum to an exact multiple of 97, so h loses nothing
    // to integer division.
    const uint32_t w = 97, h = (uint32_t)pixels.size() / w;
    ASSERT_EQ(w * h, pixels.size());

    uint32_t size = 0;
    // The stream is allocated by the library and released with mem_free, and size receives its
    // byte length.
    uint8_t* stream = palettize_rgb565(pixels.data(), (uint32_t)pixels.size(), &size);
    std::set<uint16_t> palette, escaped;
    for (int i = 0; i < 255; ++i)
        palette.insert((uint16_t)(stream[2 * i] | stream[2 * i + 1] << 8));
    // Skips the 510-byte palette, then walks the tokens: one byte for an index, three for an
    // escape. The count must equal the pixel count.
    size_t pos = 510, tokens = 0;
    while (pos < size) {
        if (stream[pos] == 255) {
            escaped.insert((uint16_t)(stream[pos + 1] | stream[pos + 2] << 8));
            pos += 3;
        } else {
            ++pos;
        }
        ++tokens;
    }
    mem_free(stream);
    EXPECT_EQ(tokens, pixels.size());
    EXPECT_EQ(palette, std::set<uint16_t>(colours.begin(), colours.begin() + 255));
    EXPECT_EQ(escaped, std::set<uint16_t>(colours.begin() + 255, colours.end()));
    // 510 palette bytes, one byte for each pixel of a palette colour, and three for each of the 45
    // escaped pixels.
    EXPECT_EQ(size, 510 + (pixels.size() - 45) + 45 * 3);

    TempDir dir;
    const std::string raw((const char*)pixels.data(), pixels.size() * 2);
    struct Case {
        uint32_t format;
        uint8_t flags;
    };
    // With these pixels the zlib writer must pick the palette path (flags 12) for formats 2 and
    // 0x82, but plain zlib (flags 4) for formats 4 and 5.
    for (Case c : {Case{2, 12}, Case{0x82, 12}, Case{4, 4}, Case{5, 4}}) {
        SCOPED_TRACE(c.format);
        std::string path = dir.file("p.kvi");
        image_write_kvi_hc(path.c_str(), w, h, c.format, pixels.data());
        std::string file = read_file(path);
        EXPECT_EQ((uint8_t)file[7], c.flags);
        if (c.flags == 12) {
            // Bytes 8 to 11 hold the little-endian stream length, which must equal
            // palettize_rgb565's size. The zlib data from offset 12 must inflate to exactly that
            // length.
            uint32_t p = (uint8_t)file[8] | (uint8_t)file[9] << 8 | (uint8_t)file[10] << 16 |
                         (uint32_t)(uint8_t)file[11] << 24;
            EXPECT_EQ(p, size);
            EXPECT_EQ(unzlib(file.substr(12), p).size(), p);
        }
        Loaded r = load(path, raw.size());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.pixels, raw);
    }
}

TEST(ImageKviWriters, Lz4KeptOnlyWhenItSavesMoreThan1024Bytes) {
    // 2-bit pixels, 4 rows: the raw size in bytes equals the width. A random
    // head followed by a run of zeros; the run length moves the saving by one
    // byte at a time.
    TempDir dir;
    const std::string head = random_bytes(3000, 3);
    // The saving is measured with LZ4_compress_HC at the default level. The file-size check
    // further down holds only if image_write_kvi's compressed output has the same length.
    auto hc_size = [](const std::string& raw) {
        std::string out(LZ4_compressBound((int)raw.size()), '\0');
        return LZ4_compress_HC(raw.data(), out.data(), (int)raw.size(), (int)out.size(),
                               LZ4HC_CLEVEL_DEFAULT);
    };
    std::map<int, std::string> by_saving;
    // The zero run grows one byte at a time until savings of exactly 1024 and 1025 have both been
    // seen. The ASSERT below fails if the saving jumps past either value.
    for (int zeros = 900; zeros < 1300 && by_saving.size() < 2; ++zeros) {
        std::string raw = head + std::string(zeros, '\0');
        int saving = (int)raw.size() - hc_size(raw);
        if (saving == 1024 || saving == 1025) by_saving.emplace(saving, raw);
    }
    ASSERT_EQ(by_saving.size(), 2u);
    for (auto& [saving, raw] : by_saving) {
        SCOPED_TRACE(saving);
        std::string path = dir.file("t.kvi");
        // Format 16 is 2 bits per pixel, so 4 rows of w pixels take w bytes. The raw size is
        // therefore the width.
        image_write_kvi(path.c_str(), (uint32_t)raw.size(), 4, 16, raw.data());
        std::string file = read_file(path);
        // A saving of 1024 must leave the data raw (flag 0), while 1025 must keep LZ4 (flag 1).
        // The file is then 8 header bytes plus raw size minus the saving.
        EXPECT_EQ((uint8_t)file[7], saving == 1024 ? 0 : 1);
        EXPECT_EQ(file.size(), 8 + raw.size() - (saving == 1024 ? 0 : saving));
        EXPECT_EQ(load(path, raw.size()).pixels, raw);
    }
}

TEST(ImageWriters, TgaHeaderAndByteOrder) {
    TempDir dir;
    std::string path = dir.file("a.tga");
    const uint8_t pixels[2 * 4] = {1, 2, 3, 4, 10, 20, 30, 40};
    // Expected bytes: an 18-byte uncompressed true-colour TGA header (type 2, width 2, height 1,
    // 32 bits, descriptor 0x08), then each pixel with red and blue swapped. 1,2,3,4 becomes
    // 3,2,1,4.
    image_write_tga(path.c_str(), 2, 1, pixels);
    const std::string expect = std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x01\0\x20\x08", 18) +
                               std::string("\x03\x02\x01\x04\x1e\x14\x0a\x28", 8);
    EXPECT_EQ(read_file(path), expect);
    // stb_image reads it back (bottom-up: descriptor bit 5 is clear).
    Loaded r = load(path, 8);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, std::string((const char*)pixels, 8));
}

TEST(ImageWriters, PngRoundTripAndOtherFiles) {
    TempDir dir;
    const uint32_t w = 37, h = 23;
    std::string raw = random_bytes(w * h * 4, 9);
    std::string path = dir.file("a.png");
    image_write_png(path.c_str(), w, h, raw.data());
    std::string file = read_file(path);
    ASSERT_GE(file.size(), 33u);
    EXPECT_EQ(file.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(file.substr(12, 4), "IHDR");
    // The IHDR data starts at offset 16, so width and height fill offsets 16 to 23 and the bit
    // depth and colour type fall at 24 and 25.
    EXPECT_EQ(file[24], 8);  // bit depth
    EXPECT_EQ(file[25], 6);  // RGBA
    Loaded r = load(path, raw.size());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.w, w);
    EXPECT_EQ(r.h, h);
    EXPECT_EQ(r.format, 3u);
    EXPECT_EQ(r.pixels, raw);

    // Undecodable, and a PNG whose header claims 60000 x 60000 pixels.
    std::string ihdr = "IHDR" + std::string("\0\0\xea\x60\0\0\xea\x60\x08\x06\0\0\0", 13);
    const std::string bad[] = {
        "not an image file",
        std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0d", 4) + ihdr +
            le32(crc32(0, (const Bytef*)ihdr.data(), ihdr.size())) + std::string(64, '\0'),
    };
    for (const std::string& b : bad) {
        std::string p = dir.file("bad.png");
        write_file(p, b);
        Loaded l = load(p, 0);
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.format, 3u);
    }
}

// The plain RGBA PNGs the tools write are decoded without stb_image; every
// file must still give exactly what stb_image gives: the same pixels, or no
// image. Each row filter, other PNG kinds, and damaged copies of a file.
TEST(ImagePng, DecodesExactlyLikeStbImage) {
    TempDir dir;
    int n = 0;
    // stb_image decodes the same bytes to RGBA, and that result sets both the expected size and
    // whether the load may succeed. Each call gets a fresh file name from n.
    auto same_as_stb = [&](const std::string& bytes, const std::string& what) {
        SCOPED_TRACE(what);
        std::string path = dir.file("p" + std::to_string(n++) + ".png");
        write_file(path, bytes);
        int x = 0, y = 0, comp = 0;
        stbi_uc* want = stbi_load_from_memory((const stbi_uc*)bytes.data(), (int)bytes.size(), &x,
                                              &y, &comp, 4);
        Loaded got = load(path, want ? (size_t)x * y * 4 : 0);
        ASSERT_EQ(got.ok, want != nullptr);
        if (want) {
            EXPECT_EQ(got.w, (uint32_t)x);
            EXPECT_EQ(got.h, (uint32_t)y);
            EXPECT_EQ(got.pixels, std::string((const char*)want, (size_t)x * y * 4));
        }
        stbi_image_free(want);
    };
    // Encodes through stb_image_write into a string by way of the callback, with a row stride of w
    // * comp bytes.
    auto png = [](int w, int h, int comp, const std::string& pixels) {
        std::string out;
        stbi_write_png_to_func(
            [](void* context, void* data, int size) {
                static_cast<std::string*>(context)->append((const char*)data, (size_t)size);
            },
            &out, w, h, comp, pixels.data(), w * comp);
        return out;
    };
    // Each byte depends on x, y and channel, so every row filter has varied differences to
    // predict.
    auto gradient = [](int w, int h) {
        std::string s((size_t)w * h * 4, '\0');
        for (int i = 0; i < w * h * 4; ++i)
            s[i] = (char)((i / 4 % w) * 7 + (i / 4 / w) * 3 + i % 4 * 50);
        return s;
    };

    const int sizes[][2] = {{1, 1}, {3, 2}, {17, 5}, {64, 33}};
    // -1 lets the writer choose per row, and 0 to 4 force each PNG row filter. The setting is
    // global, so it is reset to -1 after the loop.
    for (int filter = -1; filter <= 4; ++filter) {
        stbi_write_force_png_filter = filter;
        for (const auto& sz : sizes) {
            const int w = sz[0], h = sz[1];
            const std::string tag =
                std::to_string(w) + "x" + std::to_string(h) + " filter " + std::to_string(filter);
            same_as_stb(png(w, h, 4, random_bytes((size_t)w * h * 4, w + h)), "random " + tag);
            same_as_stb(png(w, h, 4, gradient(w, h)), "gradient " + tag);
            // RGB and greyscale files must match stb_image's expansion to four channels.
            same_as_stb(png(w, h, 3, random_bytes((size_t)w * h * 3, w)), "rgb " + tag);
            same_as_stb(png(w, h, 1, random_bytes((size_t)w * h, h)), "grey " + tag);
        }
    }
    stbi_write_force_png_filter = -1;

    const std::string good = png(17, 5, 4, gradient(17, 5));
    // Shorter files (below 8 bytes the file layer ends the program), and every
    // byte changed.
    for (size_t len = 8; len < good.size(); len += 3)
        same_as_stb(good.substr(0, len), "cut at " + std::to_string(len));
    // XOR with 0x41 alters each byte after the 8-byte signature, including lengths, CRCs and
    // compressed data.
    for (size_t i = 8; i < good.size(); ++i) {
        std::string b = good;
        b[i] = (char)(b[i] ^ 0x41);
        same_as_stb(b, "byte " + std::to_string(i) + " changed");
    }
    // A chunk before IEND: an ancillary one is skipped, a critical one (which
    // stb_image refuses) is left to stb_image.
    for (const char* type : {"tEXt", "ABCD", "PLTE"}) {
        std::string body = std::string(type) + "abc";
        std::string chunk = std::string("\0\0\0\x03", 4) + body;
        uint32_t crc = crc32(0, (const Bytef*)body.data(), body.size());
        chunk += std::string{(char)(crc >> 24), (char)(crc >> 16), (char)(crc >> 8), (char)crc};
        // The last 12 bytes are the empty IEND chunk (length, type and CRC), so the new chunk goes
        // just before it. Its big-endian CRC covers type and data.
        same_as_stb(good.substr(0, good.size() - 12) + chunk + good.substr(good.size() - 12), type);
    }
}

// A PNG that cannot be right is refused before anything is decoded. The
// oracle for "right" is stb_image itself: for each kind and size, the least
// image data it decodes from is found by trying, and the check must let
// exactly that much through and refuse one byte more (which stb_image alone
// would still decode, ignoring the surplus).
TEST(ImagePng, WhatCannotBeRightIsRefusedBeforeDecoding) {
    TempDir dir;
    auto be32 = [](uint32_t v) {
        return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    };
    auto chunk = [&](const std::string& type, const std::string& body) {
        const std::string t = type + body;
        return be32((uint32_t)body.size()) + t + be32(crc32(0, (const Bytef*)t.data(), t.size()));
    };
    // Builds one IHDR, one IDAT of `data` zlib-compressed zero bytes, and IEND, with correct CRCs
    // throughout.
    auto png = [&](uint32_t w, uint32_t h, int depth, int colour, int interlace, size_t data) {
        const std::string ihdr =
            be32(w) + be32(h) + std::string{(char)depth, (char)colour, 0, 0, (char)interlace};
        return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
               chunk("IDAT", zlib(std::string(data, '\0'))) + chunk("IEND", "");
    };
    auto stb_decodes = [](const std::string& b) {
        int x, y, c;
        stbi_uc* p = stbi_load_from_memory((const stbi_uc*)b.data(), (int)b.size(), &x, &y, &c, 4);
        stbi_image_free(p);
        return p != nullptr;
    };
    struct Kind {
        int depth, colour, interlace;
    } kinds[] = {{8, 0, 0}, {1, 0, 0}, {16, 2, 0}, {8, 4, 0}, {8, 6, 0},
                 {8, 0, 1}, {1, 0, 1}, {16, 2, 1}, {8, 6, 1}};
    const uint32_t sizes[][2] = {{1, 1}, {3, 2}, {9, 9}, {17, 5}};
    for (const Kind& k : kinds) {
        for (const auto& sz : sizes) {
            SCOPED_TRACE(testing::Message()
                         << "depth " << k.depth << " colour " << k.colour << " interlace "
                         << k.interlace << " " << sz[0] << "x" << sz[1]);
            // Searches upward from 0 for the fewest zero bytes stb_image accepts, up to 100000.
            size_t need = 0;
            while (need < 100000 &&
                   !stb_decodes(png(sz[0], sz[1], k.depth, k.colour, k.interlace, need)))
                ++need;
            const std::string exact = png(sz[0], sz[1], k.depth, k.colour, k.interlace, need);
            const std::string more = png(sz[0], sz[1], k.depth, k.colour, k.interlace, need + 1);
            // image_check_png returns null for a file it lets through, and otherwise a message
            // naming the reason.
            EXPECT_EQ(image_check_png(exact.data(), exact.size()), nullptr);
            EXPECT_TRUE(load_bytes(dir, exact, 0).ok);
            ASSERT_TRUE(stb_decodes(more));
            EXPECT_STREQ(image_check_png(more.data(), more.size()),
                         "its image data inflates past the declared size");
            EXPECT_FALSE(load_bytes(dir, more, 0).ok);
        }
    }
    // The fuzzing find: a 6 x 4 PNG whose second IDAT declares 1.2 GB, for
    // which the decoder reserved 2 GiB before reading it; and a header past
    // the size limit.
    const std::string found =
        read_file(std::string(KORVO_SOURCE_DIR) + "/tests/fuzz/corpus/png/idat_past_the_end.png");
    EXPECT_STREQ(image_check_png(found.data(), found.size()),
                 "a chunk runs past the end of the file");
    EXPECT_FALSE(load_bytes(dir, found, 0).ok);
    // Also after a first IDAT whose zlib header the decoder refuses: it
    // gathers every IDAT before it looks at the stream.
    std::string bad_header = found;
    // The same chunk-bounds message is still expected after this byte changes, so the refusal does
    // not depend on the first stream being accepted.
    bad_header[42] = (char)(bad_header[42] ^ 1);
    EXPECT_STREQ(image_check_png(bad_header.data(), bad_header.size()),
                 "a chunk runs past the end of the file");
    // A distance code deflate does not have (stb_image reads distance 0 for
    // it and copies bytes it never wrote), and a stream cut short.
    const std::string bad_code = read_file(
        std::string(KORVO_SOURCE_DIR) + "/tests/fuzz/corpus/png/distance_code_past_the_table.png");
    EXPECT_STREQ(image_check_png(bad_code.data(), bad_code.size()),
                 "its image data is not a valid deflate stream");
    // Nine rows of 1 filter byte plus 27 data bytes gives 252 bytes. Dropping 6 bytes removes the
    // 4-byte Adler-32 trailer and 2 bytes of deflate data.
    const std::string whole =
        zlib(std::string(9 * (1 + 27), '\0'));  // nine rows of nine RGB pixels
    const std::string ihdr = be32(9) + be32(9) + std::string{8, 2, 0, 0, 0};
    const std::string cut = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
                            chunk("IDAT", whole.substr(0, whole.size() - 6)) + chunk("IEND", "");
    EXPECT_STREQ(image_check_png(cut.data(), cut.size()),
                 "its image data ends before its stream does");
    // Refused for its declared size, before its 100 bytes of data are looked at.
    const std::string huge = png(60000, 60000, 8, 0, 0, 100);
    EXPECT_STREQ(image_check_png(huge.data(), huge.size()), "declared size past the limit");
    // This input lacks the PNG signature, and the check returns null for it rather than a message.
    EXPECT_EQ(image_check_png("not a png at all", 16), nullptr);
}

TEST(ImageWriters, JpegFixtureDecodesAsRgba) {
    // 16 x 8: left half red, right half blue (made with ImageMagick).
    Loaded r = load(std::string(KORVO_SOURCE_DIR) + "/tests/data/red_blue_16x8.jpg", 16 * 8 * 4);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.w, 16u);
    EXPECT_EQ(r.h, 8u);
    EXPECT_EQ(r.format, 3u);
    // Indexes RGBA bytes row by row at width 16. The checks use thresholds because JPEG decoding
    // is lossy, and alpha must come back as 255.
    auto px = [&](int x, int y, int c) { return (uint8_t)r.pixels[(y * 16 + x) * 4 + c]; };
    EXPECT_GT(px(2, 4, 0), 200);
    EXPECT_LT(px(2, 4, 2), 60);
    EXPECT_GT(px(13, 4, 2), 200);
    EXPECT_LT(px(13, 4, 0), 60);
    EXPECT_EQ(px(13, 4, 3), 255);
}
