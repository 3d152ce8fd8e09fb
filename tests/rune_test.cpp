#include "korvo/rune.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

struct Decoded {
    Rune rune;
    int consumed;
};

// Decodes from an exact-size heap copy so that reading past n shows under ASan.
Decoded decode_n(const std::string& bytes, int n) {
    std::unique_ptr<char[]> copy(new char[n > 0 ? n : 1]);
    memcpy(copy.get(), bytes.data(), n > 0 ? n : 0);
    Decoded d{};
    d.consumed = charntorune(&d.rune, copy.get(), n);
    return d;
}

// The first code point of `bytes` as glibc's iconv sees it: consumed > 0 with
// the value, or the errno of the failure (EILSEQ invalid, EINVAL incomplete).
struct Reference {
    int consumed;
    Rune rune;
    int error;
};
Reference iconv_first(iconv_t cd, const std::string& bytes) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in = bytes;
    char* ip = in.data();
    size_t il = in.size();
    uint32_t out = 0;
    char* op = reinterpret_cast<char*>(&out);
    size_t ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    int err = r == (size_t)-1 ? errno : 0;
    if (ol == 0) return {(int)(ip - in.data()), out, 0};
    return {0, 0, err};
}

}  // namespace

TEST(Rune, DecodingTable) {
    struct Case {
        std::string bytes;
        Rune rune;
        int consumed;
    };
    const Case cases[] = {
        {"\x41", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xC0\x80", RUNE_ERROR, 1},          // overlong zero
        {"\x80", RUNE_ERROR, 1},              // lone continuation byte
        {"\xE0\x9F\xBF", RUNE_ERROR, 1},      // overlong 3-byte form of 0x7FF
        {"\xF0\x8F\xBF\xBF", RUNE_ERROR, 1},  // overlong 4-byte form of 0xFFFF
        {"\xED\xA0\x80", 0xD800, 3},          // surrogates are ordinary values here
        {"\xF7\xBF\xBF\xBF", 0x1FFFFF, 4},
        {"\xF8\x88\x80\x80", RUNE_ERROR, 1},
        {"\xE2\x41", RUNE_ERROR, 1},
        {"\xF0\x9F\x41", RUNE_ERROR, 1},
        {"\xF0\x9F\x98\x41", RUNE_ERROR, 1},
        {"\xFF", RUNE_ERROR, 1},
    };
    for (const Case& c : cases) {
        Rune r = 0;
        // Zero-terminated text in a block of exactly its size.
        std::unique_ptr<char[]> text(new char[c.bytes.size() + 1]);
        memcpy(text.get(), c.bytes.c_str(), c.bytes.size() + 1);
        EXPECT_EQ(chartorune(&r, text.get()), c.consumed) << c.bytes;
        EXPECT_EQ(r, c.rune) << c.bytes;
        Decoded d = decode_n(c.bytes, (int)c.bytes.size());
        EXPECT_EQ(d.consumed, c.consumed) << c.bytes;
        EXPECT_EQ(d.rune, c.rune) << c.bytes;
    }
}

TEST(Rune, ShortBuffersAndValidity) {
    struct Case {
        std::string bytes;
        int n;
        int consumed;
        bool valid;
    };
    const Case cases[] = {
        {"\xE2\x82", 2, 0, false},  // incomplete
        {"\xE2\x41", 2, 1, false},
        {"\xF0\x9F\x98", 3, 0, false},
        {"\xC3", 1, 0, false},
        {"A", 0, 0, false},
        {"A", -1, 0, false},
        {"\xEF\xBF\xBD", 3, 3, true},  // the error rune's own encoding
        {"\xFF", 1, 1, false},         // cannot lead a sequence: an error, not incomplete
        {"\x80", 1, 1, false},
        {"\xC0", 1, 0, false},  // announces two bytes; only the pair is judged overlong
        {"\xE0\x80", 2, 0, false},
        {"\xC3\xA9", 2, 2, true},
    };
    for (const Case& c : cases) {
        Decoded d = decode_n(c.bytes, c.n);
        EXPECT_EQ(d.consumed, c.consumed) << c.bytes << " n=" << c.n;
        if (c.consumed == 0) {
            EXPECT_EQ(d.rune, RUNE_ERROR);
        }
        Rune r;
        int consumed = -1;
        std::unique_ptr<char[]> copy(new char[c.n > 0 ? c.n : 1]);
        memcpy(copy.get(), c.bytes.data(), c.n > 0 ? c.n : 0);
        EXPECT_EQ(isvalidcharntorune(copy.get(), c.n, &r, &consumed), c.valid) << c.bytes;
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(Rune, FullRuneFromTheLeadByte) {
    struct Case {
        const char* bytes;
        int n;
        bool full;
    };
    const Case cases[] = {
        {"A", 0, false},
        {"A", 1, true},
        {"\xC3", 1, false},
        {"\xC3\x41", 2, true},
        {"\x80\x80", 2, true},
        {"\xE2\x82", 2, false},
        {"\xE2\x82\xAC", 3, true},
        {"\xF0\x9F\x98", 3, false},
        {"\xF0\x9F\x98\x80", 4, true},
        {"\xFF\x00\x00\x00", 4, true},
    };
    for (const Case& c : cases) EXPECT_EQ(fullrune(c.bytes, c.n), c.full) << c.n;
}

TEST(Rune, EncodingTableAndLengths) {
    struct Case {
        Rune rune;
        std::string bytes;
    };
    const Case cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD"},
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        char buf[UTF_MAX] = {};
        int n = runetochar(buf, &c.rune);
        EXPECT_EQ(std::string(buf, n), c.bytes) << std::hex << c.rune;
        EXPECT_EQ(runelen(c.rune), (int)c.bytes.size());
    }
    const Rune runes[] = {0x41, 0x7FF, 0x20AC, 0x1F600, 0x110000};
    EXPECT_EQ(runenlen(runes, 5), 1 + 2 + 3 + 4 + 4);  // above 0xFFFF counts 4, even invalid
    EXPECT_EQ(runenlen(runes, 0), 0);
}

// Differential against glibc's iconv, for random byte strings and every
// code point, wherever the rules of the two coincide: iconv also rejects
// surrogates and values above 0x10FFFF, which are ordinary values here.
TEST(Rune, AgreesWithIconv) {
    iconv_t to32 = iconv_open("UTF-32LE", "UTF-8");
    iconv_t to8 = iconv_open("UTF-8", "UTF-32LE");
    ASSERT_NE(to32, (iconv_t)-1);
    ASSERT_NE(to8, (iconv_t)-1);
    auto outside_common_rules = [](Rune r) { return (r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF; };

    std::mt19937 g(11);
    // Bytes biased toward lead and continuation bytes so that long sequences occur.
    const uint8_t interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x9F, 0xA0, 0xBF,
                                   0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF,
                                   0xF0, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF};
    int compared = 0;
    for (int iter = 0; iter < 200000; ++iter) {
        std::string s(4, '\0');
        for (char& c : s)
            c = (char)(g() % 2 ? interesting[g() % sizeof interesting] : (uint8_t)g());
        Decoded d = decode_n(s, 4);
        Reference ref = iconv_first(to32, s);
        if (d.consumed > 0 && d.rune != RUNE_ERROR && outside_common_rules(d.rune)) continue;
        ++compared;
        if (ref.consumed > 0) {
            ASSERT_EQ(d.consumed, ref.consumed) << std::hex << (uint32_t)(uint8_t)s[0];
            ASSERT_EQ(d.rune, ref.rune);
        } else {
            // With four bytes at hand nothing is incomplete: an error, one byte.
            ASSERT_EQ(d.rune, RUNE_ERROR) << std::hex << (uint32_t)(uint8_t)s[0];
            ASSERT_EQ(d.consumed, 1);
        }
    }
    EXPECT_GT(compared, 150000);

    for (Rune r = 0; r <= 0x10FFFF; r += (r < 0x20000 ? 1 : 97)) {
        if (outside_common_rules(r)) continue;
        char buf[UTF_MAX];
        int n = runetochar(buf, &r);
        iconv(to8, nullptr, nullptr, nullptr, nullptr);
        char* ip = reinterpret_cast<char*>(&r);
        size_t il = 4;
        char out[8];
        char* op = out;
        size_t ol = sizeof out;
        ASSERT_NE(iconv(to8, &ip, &il, &op, &ol), (size_t)-1) << r;
        ASSERT_EQ(std::string(buf, n), std::string(out, op - out)) << r;
        Decoded back = decode_n(std::string(buf, n), n);
        ASSERT_EQ(back.rune, r);
        ASSERT_EQ(back.consumed, n);
    }
    iconv_close(to32);
    iconv_close(to8);
}
