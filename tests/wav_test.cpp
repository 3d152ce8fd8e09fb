/*
 * Tests loading of RIFF WAVE files built byte by byte with wavbuild. load writes the bytes to a
 * temporary file, calls wav_load, copies out the header and sample bytes, frees the result and
 * checks that the tracked allocation count is back where it was. Valid layouts must yield the
 * declared rate, channel count, bit depth and data bytes. Damaged files must end the process with
 * exit code 1 and a matching message.
 */
#include "korvo/wav.h"

#include <gtest/gtest.h>

#include "korvo/memory.h"
#include "test_util.h"
#include "wav_builder.h"

using namespace wavbuild;

namespace {

// Holds the header and samples as copies, so they outlive wav_free.
struct Loaded {
    WavFile header;
    std::string data;
};

Loaded load(const std::string& bytes) {
    testutil::TempDir dir;
    std::string path = dir.file("a.wav");
    testutil::write_file(path, bytes);
    uint32_t before = mem_count();
    // There is no null check here because load failures end the process, which the damaged-file
    // test catches with EXPECT_EXIT.
    WavFile* wav = wav_load(path.c_str());
    Loaded out{*wav, std::string((const char*)wav->data, wav->data_size)};
    wav_free(wav);
    // All memory wav_load allocated must have been returned by wav_free.
    EXPECT_EQ(mem_count(), before);
    return out;
}

}  // namespace

// The layouts real writers produce: a plain 16-byte format, the 18-byte one
// with an empty extension, the extensible one, and chunks before, between and
// after (odd-sized ones padded).
TEST(Wav, ReadsCommonLayouts) {
    const std::string pcm = sine16(22050, 441, 100);
    const std::string stereo8 = std::string("\x80\x7F\x01\xFF\x00", 5) + std::string(1, '\x42');
    struct Case {
        const char* name;
        std::string file;
        uint32_t rate;
        uint16_t channels, bits;
        std::string data;
    } cases[] = {
        {"fmt16", riff({fmt(1, 22050, 16), data_chunk(pcm)}), 22050, 1, 16, pcm},
        {"fmt18", riff({fmt(1, 22050, 16, 18), data_chunk(pcm)}), 22050, 1, 16, pcm},
        {"extensible", riff({fmt(2, 48000, 16, 40), data_chunk(pcm)}), 48000, 2, 16, pcm},
        {"list before data",
         riff({fmt(1, 8000, 8),
               {"LIST", std::string("INFOISFT\x05\0\0\0abcd\0", 17)},
               data_chunk(stereo8)}),
         8000, 1, 8, stereo8},
        {"junk before fmt",
         riff({{"JUNK", std::string(28, '\0')}, fmt(2, 11025, 8), data_chunk(stereo8)}), 11025, 2,
         8, stereo8},
        {"odd chunk padded",
         riff({fmt(1, 22050, 16, 18), {"odd ", "xyz"}, data_chunk(pcm), {"cue ", "1234"}}), 22050,
         1, 16, pcm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded w = load(c.file);
        EXPECT_EQ(w.header.sample_rate, c.rate);
        EXPECT_EQ(w.header.channels, c.channels);
        EXPECT_EQ(w.header.bits_per_sample, c.bits);
        // data_size counts only the data chunk's body, never the padding or the chunks around it.
        EXPECT_EQ(w.header.data_size, c.data.size());
        EXPECT_EQ(w.data, c.data);
    }
}

TEST(Wav, DamagedFilesAreRejected) {
    const std::string pcm = sine16(22050, 441, 10);
    std::string good = riff({fmt(1, 22050, 16), data_chunk(pcm)});
    std::string not_riff = good, not_wave = good;
    not_riff[0] = 'X';
    // Bytes 8 to 11 hold the form id, so index 9 damages it while the RIFF tag stays intact.
    not_wave[9] = 'X';
    // The data chunk declares 1 << 30 bytes while the file holds only its 20-byte body.
    std::string overlong = riff({fmt(1, 22050, 16), {"data", pcm, 1u << 30}});
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    } cases[] = {
        {"not riff", not_riff, "Bad file type"},
        {"not wave", not_wave, "Bad wave id"},
        {"no format", riff({data_chunk(pcm)}), "Not format chunk"},
        {"no chunks", riff({}), "Not format chunk"},
        {"no data", riff({fmt(1, 22050, 16), {"LIST", "abcd"}}), "Data id is not 'data'"},
        {"empty data", riff({fmt(1, 22050, 16), data_chunk("")}), "Data id is not 'data'"},
        {"chunk size past the end",
         riff({fmt(1, 22050, 16), {"LIST", "ab", 0xFFFFFFF0u}, data_chunk(pcm)}),
         "Data id is not 'data'"},
        {"float samples", riff({fmt(1, 22050, 32, 18, kFloat), data_chunk(pcm)}),
         "Bad sound format"},
        {"24-bit", riff({fmt(1, 22050, 24), data_chunk(pcm)}), "Bad sound format"},
        {"three channels", riff({fmt(3, 22050, 16), data_chunk(pcm)}), "Bad sound format"},
        {"rate 0", riff({fmt(1, 0, 16), data_chunk(pcm)}), "Bad sound format"},
        {"extensible float", riff({fmt(2, 22050, 16, 40, kPcm, kFloat), data_chunk(pcm)}),
         "Bad sound format"},
        {"short format chunk", riff({{"fmt ", "\x01\0\x01\0"}, data_chunk(pcm)}),
         "Bad sound format"},
        {"truncated header", good.substr(0, 10), "File reading error. Unexpected EOF\\?"},
        {"truncated format", good.substr(0, 30), "File reading error. Unexpected EOF\\?"},
        {"data past the end", overlong, "File reading error. Unexpected EOF\\?"},
        {"truncated data", good.substr(0, good.size() - 3),
         "File reading error. Unexpected EOF\\?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each load runs in a child process that must exit with code 1 and print text matching the
        // message as a regular expression, which is why the question marks are escaped.
        EXPECT_EXIT(load(c.file), testing::ExitedWithCode(1), c.message);
    }
}
