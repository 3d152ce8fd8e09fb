// The UTF-8 string functions against Python's strict decoder on random byte
// strings: utf8len must count exactly what Python decodes and fail exactly
// where Python fails; utf8code must agree on single characters.
#include "tamsa/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tamsa/tamsa.h"
#include "test_util.h"

using namespace testutil;

namespace {

const char* const python = "/usr/bin/python3";

// Prints one "length code" pair per hex line: -1 -1 when strict decoding fails, and a code of -1
// unless the text is exactly one character. U+FEFF is printed as 0, so that it matches utf8code's
// result for that character.
const char* const reference = R"py(
import sys
for line in open(sys.argv[1]):
    data = bytes.fromhex(line.strip())
    try:
        text = data.decode('utf-8', 'strict')
    except UnicodeDecodeError:
        print(-1, -1)
        continue
    code = -1
    if len(text) == 1:
        code = 0 if ord(text) == 0xFEFF else ord(text)
    print(len(text), code)
)py";

// Byte strings without zero bytes, built from a mix of ASCII, lead and
// continuation bytes and well-formed characters, so every rule is reached.
std::vector<std::string> random_strings(size_t count) {
    // A fixed seed gives the same 8000 strings on every run, so a failing line number is
    // reproducible.
    std::mt19937 rng(20261216);
    const uint8_t interesting[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                   0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF,
                                   0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF, 0xBB};
    std::vector<std::string> out;
    for (size_t i = 0; i < count; i++) {
        std::string s;
        // Zero to eight pieces per string; an empty string is expected to give length 0 and code
        // -1.
        size_t len = rng() % 9;
        for (size_t j = 0; j < len; j++) {
            switch (rng() % 3) {
                // 1 + rng() % 255 covers 1 through 255, so no zero byte is ever added.
                case 0: s += (char)(1 + rng() % 255); break;
                case 1: s += (char)interesting[rng() % sizeof interesting]; break;
                default: {
                    uint32_t c = 1 + rng() % 0x10FFFF;
                    // Surrogates are rejected by the strict decoder when encoded this way, so they
                    // are replaced with U+FEFF, which also brings up the case of code 0.
                    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFEFF;
                    if (c < 0x80) {
                        s += (char)c;
                    } else if (c < 0x800) {
                        // Two-byte form: for c = 0xE9, c >> 6 is 3, which gives 0xC3, and c & 0x3F
                        // is 0x29, which gives 0xA9.
                        s += (char)(0xC0 | (c >> 6)), s += (char)(0x80 | (c & 0x3F));
                    } else if (c < 0x10000) {
                        s += (char)(0xE0 | (c >> 12)), s += (char)(0x80 | ((c >> 6) & 0x3F));
                        s += (char)(0x80 | (c & 0x3F));
                    } else {
                        s += (char)(0xF0 | (c >> 18)), s += (char)(0x80 | ((c >> 12) & 0x3F));
                        s += (char)(0x80 | ((c >> 6) & 0x3F)), s += (char)(0x80 | (c & 0x3F));
                    }
                }
            }
        }
        out.push_back(s);
    }
    return out;
}

// Calls string.NAME(s) protected; the number it returns, or -1 on an error.
long long call(lua_State* l, const char* name, const std::string& s) {
    lua_getglobal(l, "string");
    lua_getfield(l, -1, name);
    lua_pushlstring(l, s.data(), s.size());
    // A raised error becomes -1; a result that is not a number reads as 0 through lua_tointeger.
    long long result = lua_pcall(l, 1, 1, 0) == 0 ? (long long)lua_tointeger(l, -1) : -1;
    // Pops the result or error message together with the string table.
    lua_pop(l, 2);
    return result;
}

TEST(Utf8, AgreesWithPythonsStrictDecoder) {
    if (!file_exists(python)) GTEST_SKIP() << "no " << python;
    TempDir dir;
    std::vector<std::string> strings = random_strings(8000);
    std::ostringstream hex;
    for (const std::string& s : strings) {
        // Two lowercase hex digits per byte, one line per string, in the form bytes.fromhex reads;
        // an empty string gives an empty line.
        for (unsigned char c : s) hex << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        hex << '\n';
    }
    write_file(dir.file("in.txt"), hex.str());
    write_file(dir.file("ref.py"), reference);
    ProcessResult r = run_process(python, {dir.file("ref.py"), dir.file("in.txt")}, dir.path());
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> lines = split_lines(r.out);
    // The script prints exactly one line per input line, so line i answers string i.
    ASSERT_EQ(lines.size(), strings.size());

    tamsa_init();
    lua_State* l = tamsa_lua_state();
    int valid = 0, singles = 0;
    for (size_t i = 0; i < strings.size(); i++) {
        long long want_len = 0, want_code = 0;
        std::istringstream(lines[i]) >> want_len >> want_code;
        // ASSERT stops at the first disagreement and reports the 1-based line of in.txt.
        ASSERT_EQ(call(l, "utf8len", strings[i]), want_len) << "line " << i + 1;
        ASSERT_EQ(call(l, "utf8code", strings[i]), want_code) << "line " << i + 1;
        valid += want_len >= 0;
        singles += want_code >= 0;
    }
    tamsa_close();
    // The mix reaches both outcomes often.
    EXPECT_GT(valid, 800);
    EXPECT_GT(singles, 200);
    EXPECT_LT(valid, 7200);
}

}  // namespace
