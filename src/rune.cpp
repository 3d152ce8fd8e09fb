/*
 * Converts between UTF-8 bytes and Runes. A single bounded decoder serves every decoding call and
 * returns the bytes consumed: 0 when input ends mid-sequence, and 1 for an invalid lead,
 * continuation or overlong form, which leaves RUNE_ERROR. charntorune_strict and
 * isvalidcharntorune reinterpret that result, runetochar encodes one rune, and the length helpers
 * size encodings.
 */
#include "korvo/rune.h"

namespace {

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The one decoder behind chartorune and charntorune. `n` bounds the bytes
// read; a zero-terminated text passes a bound it never reaches, relying on the
// zero not being a continuation byte.
int decode(Rune* rune, const unsigned char* s, long n) {
    *rune = RUNE_ERROR;
    // Running out of input returns 0, not 1, so a caller can tell a sequence that is cut short
    // from a broken one.
    if (n <= 0) return 0;
    unsigned b0 = s[0];
    if (b0 <= 0x7F) {
        *rune = b0;
        return 1;
    }
    // A continuation byte or 0xF8 and above cannot lead a sequence, so they
    // are errors even when nothing follows them.
    if (b0 < 0xC0 || b0 > 0xF7) return 1;
    if (n < 2) return 0;
    unsigned b1 = s[1];
    if (!is_continuation((unsigned char)b1)) return 1;
    if (b0 <= 0xDF) {
        Rune r = ((b0 & 0x1F) << 6) | (b1 & 0x3F);
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9 in two bytes; C0 80 gives 0, which is
        // below 0x80, so it is rejected as overlong.
        if (r < 0x80) return 1;
        *rune = r;
        return 2;
    }
    if (n < 3) return 0;
    unsigned b2 = s[2];
    if (!is_continuation((unsigned char)b2)) return 1;
    if (b0 <= 0xEF) {
        Rune r = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
        if (r < 0x800) return 1;
        *rune = r;
        return 3;
    }
    if (n < 4) return 0;
    unsigned b3 = s[3];
    if (!is_continuation((unsigned char)b3)) return 1;
    Rune r = ((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F);
    if (r <= 0xFFFF) return 1;
    *rune = r;
    return 4;
}

}  // namespace

int chartorune(Rune* rune, const char* text) {
    return decode(rune, reinterpret_cast<const unsigned char*>(text), 4);
}

int charntorune(Rune* rune, const char* bytes, int n) {
    return decode(rune, reinterpret_cast<const unsigned char*>(bytes), n);
}

int charntorune_strict(Rune* rune, const char* bytes, size_t n) {
    // Clamping the size_t count to UTF_MAX keeps its conversion to int from overflowing.
    const int len = charntorune(rune, bytes, n < (size_t)UTF_MAX ? (int)n : UTF_MAX);
    const Rune r = *rune;
    // A decoding error consumes 0 or 1 byte; U+FFFD itself takes 3.
    const bool error = len == 0 || (r == RUNE_ERROR && len == 1);
    // Surrogates decode as ordinary three-byte forms (for example ED A0 80 gives 0xD800), so they
    // are rejected here along with values past 0x10FFFF.
    if (error || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
        *rune = RUNE_ERROR;
        return 0;
    }
    return len;
}

bool isvalidcharntorune(const char* bytes, int n, Rune* rune, int* consumed) {
    *consumed = charntorune(rune, bytes, n);
    if (*rune != RUNE_ERROR) return true;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    // Only the exact bytes EF BF BD make a RUNE_ERROR result count as valid.
    return *consumed == 3 && s[0] == 0xEF && s[1] == 0xBF && s[2] == 0xBD;
}

bool fullrune(const char* bytes, int n) {
    if (n <= 0) return false;
    unsigned b0 = static_cast<unsigned char>(bytes[0]);
    // Only the lead byte's length class is checked against n; the continuation bytes are not
    // inspected.
    if (b0 < 0x80) return true;
    if (n == 1) return false;
    if (b0 < 0xE0) return true;
    if (n == 2) return false;
    if (b0 < 0xF0) return true;
    return n > 3;
}

int runetochar(char* buffer, const Rune* rune) {
    Rune r = *rune;
    auto* s = reinterpret_cast<unsigned char*>(buffer);
    if (r < 0x80) {
        s[0] = (unsigned char)r;
        return 1;
    }
    if (r < 0x800) {
        s[0] = (unsigned char)(0xC0 | (r >> 6));
        s[1] = (unsigned char)(0x80 | (r & 0x3F));
        return 2;
    }
    // Out-of-range runes are written as RUNE_ERROR, in three bytes.
    if (r > 0x10FFFF) r = RUNE_ERROR;
    if (r <= 0xFFFF) {
        s[0] = (unsigned char)(0xE0 | (r >> 12));
        s[1] = (unsigned char)(0x80 | ((r >> 6) & 0x3F));
        s[2] = (unsigned char)(0x80 | (r & 0x3F));
        return 3;
    }
    s[0] = (unsigned char)(0xF0 | (r >> 18));
    s[1] = (unsigned char)(0x80 | ((r >> 12) & 0x3F));
    s[2] = (unsigned char)(0x80 | ((r >> 6) & 0x3F));
    s[3] = (unsigned char)(0x80 | (r & 0x3F));
    return 4;
}

int runelen(Rune rune) {
    char buffer[UTF_MAX];
    return runetochar(buffer, &rune);
}

int runenlen(const Rune* runes, int count) {
    int total = 0;
    for (int i = 0; i < count; ++i) {
        Rune r = runes[i];
        total += r < 0x80 ? 1 : r < 0x800 ? 2 : r <= 0xFFFF ? 3 : 4;
    }
    return total;
}
