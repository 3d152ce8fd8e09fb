// Script module: strict UTF-8 functions added to the string table.
#include "tamsa/utf8.h"

#include <cstring>

#include "korvo/rune.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"

namespace {

// The code point of a character utf8_char_len accepted; U+FEFF (a byte order
// mark) reads as 0.
uint32_t decode(const uint8_t* p, uint32_t len) {
    Rune r;
    charntorune_strict(&r, (const char*)p, len);
    return r == 0xFEFF ? 0 : r;
}

// utf8char(code) encodes one code point as 1 to 4 bytes. Code 0 gives the three-byte U+FEFF
// sequence, which decode reads back as 0.
int s_string_utf8char(lua_State* l) {
    lua_Integer code = luaL_checkinteger(l, 1);
    uint64_t c = (uint64_t)code;
    // A negative integer becomes a value above 0x10FFFF through the unsigned cast, so it is
    // refused along with the surrogate range.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return luaL_error(l, "invalid utf-8 code");
    char out[4];
    size_t n;
    if (c == 0) {
        out[0] = (char)0xEF, out[1] = (char)0xBB, out[2] = (char)0xBF;
        n = 3;
    } else if (c < 0x80) {
        out[0] = (char)c;
        n = 1;
    } else if (c < 0x800) {
        // Example: 0xE9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
        out[0] = (char)(0xC0 | (c >> 6));
        out[1] = (char)(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        out[0] = (char)(0xE0 | (c >> 12));
        out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (char)(0x80 | (c & 0x3F));
        n = 3;
    } else {
        out[0] = (char)(0xF0 | (c >> 18));
        out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        out[3] = (char)(0x80 | (c & 0x3F));
        n = 4;
    }
    lua_pushlstring(l, out, n);
    return 1;
}

// utf8code(s): s must be exactly one whole character. An empty string, a bad sequence or any
// trailing byte is an error.
int s_string_utf8code(lua_State* l) {
    size_t len;
    const uint8_t* s = (const uint8_t*)luaL_checklstring(l, 1, &len);
    uint32_t n = len > 0 ? utf8_char_len(s, len) : 0;
    if (n == 0 || n != len) return luaL_error(l, "invalid utf-8 string");
    lua_pushinteger(l, decode(s, n));
    return 1;
}

int s_string_utf8len(lua_State* l) {
    const uint8_t* s = (const uint8_t*)luaL_checkstring(l, 1);
    // The length comes from strlen, so counting ends at the first zero byte. An invalid sequence
    // before it makes the whole call an error.
    size_t len = strlen((const char*)s);
    lua_Integer count = 0;
    for (size_t i = 0; i < len; count++) {
        uint32_t n = utf8_char_len(s + i, len - i);
        if (n == 0) return luaL_error(l, "invalid utf-8 string");
        i += n;
    }
    lua_pushinteger(l, count);
    return 1;
}

// nextutf8(s, i): i is a 1-based byte index. Returns the index just past the character there and
// the character itself, or nil past the end. Example: "aé" with i = 2 gives 4 and "é".
int s_string_nextutf8(lua_State* l) {
    const uint8_t* s = (const uint8_t*)luaL_checkstring(l, 1);
    lua_Integer i = luaL_checkinteger(l, 2);
    size_t len = strlen((const char*)s);
    if (i == 0) return luaL_error(l, "bad index value : 0");
    if ((uint64_t)i > len) {
        lua_pushnil(l);
        return 1;
    }
    size_t pos = (size_t)i - 1;
    uint32_t n = utf8_char_len(s + pos, len - pos);
    if (n == 0) return luaL_error(l, "invalid utf-8 string");
    lua_pushinteger(l, i + n);
    lua_pushlstring(l, (const char*)s + pos, n);
    return 2;
}

// Length of the character that ends just before pos, or 0 when the bytes
// there form none.
uint32_t char_before(const uint8_t* s, size_t pos) {
    // An ASCII byte stands alone. Otherwise spans of 2 to 4 bytes ending at pos are tried, and the
    // first that is exactly one strict character wins.
    if (s[pos - 1] < 0x80) return 1;
    for (uint32_t k = 2; k <= 4 && k <= pos; k++) {
        if (utf8_char_len(s + pos - k, k) == k) return k;
    }
    return 0;
}

// seekutf8(s, i, n) walks n characters forward (n > 0) or back (n < 0) from byte index i. It
// returns nil on leaving the string or meeting an invalid sequence.
int s_string_seekutf8(lua_State* l) {
    const uint8_t* s = (const uint8_t*)luaL_checkstring(l, 1);
    lua_Integer i = luaL_checkinteger(l, 2);
    lua_Integer n = luaL_checkinteger(l, 3);
    if (n == 0) {
        lua_pushinteger(l, i);
        return 1;
    }
    lua_Integer len = (lua_Integer)strlen((const char*)s);
    if (i < 1 || i > len) return luaL_error(l, "invalid index (arg #2)");
    // Each character is at least one byte, so a move of more than len characters cannot stay
    // inside the string.
    if (n > len || -n > len) {
        lua_pushnil(l);
        return 1;
    }
    lua_Integer pos = i - 1;
    if (n > 0) {
        for (lua_Integer step = 0; step < n; step++) {
            if (pos >= len) {
                lua_pushnil(l);
                return 1;
            }
            uint32_t c = utf8_char_len(s + pos, (size_t)(len - pos));
            if (c == 0) {
                lua_pushnil(l);
                return 1;
            }
            pos += c;
        }
    } else {
        for (lua_Integer step = 0; step < -n; step++) {
            // Example: "éa" (C3 A9 61), i = 3, n = -1 starts at pos 2. The byte before is 0xA9,
            // but bytes 0..1 form one character, so pos becomes 0 and 1 is returned.
            uint32_t c = pos > 0 ? char_before(s, (size_t)pos) : 0;
            if (c == 0) {
                lua_pushnil(l);
                return 1;
            }
            pos -= c;
        }
    }
    // Converts back to 1-based numbering. After a forward walk the result may be len + 1, one past
    // the last byte.
    lua_pushinteger(l, pos + 1);
    return 1;
}

const luaL_Reg functions[] = {
    {"utf8char", s_string_utf8char}, {"utf8code", s_string_utf8code}, {"utf8len", s_string_utf8len},
    {"nextutf8", s_string_nextutf8}, {"seekutf8", s_string_seekutf8}, {nullptr, nullptr},
};

}  // namespace

uint32_t utf8_char_len(const uint8_t* p, size_t avail) {
    Rune r;
    return (uint32_t)charntorune_strict(&r, (const char*)p, avail);
}

int tamsa_open_utf8(lua_State* l) {
    tamsa_register_table(l, "string", functions);
    return 0;
}
