// UTF-8 runes: decoding and encoding single code points. Stateless; nothing
// here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

using Rune = uint32_t;

constexpr Rune RUNE_ERROR = 0xFFFD;
constexpr int UTF_MAX = 4;  // bytes in the longest encoding

// Decodes the sequence at the start of a zero-terminated text into *rune and
// returns the bytes consumed (1 to 4). A byte that does not start a valid
// sequence gives RUNE_ERROR and 1. Never reads past the terminating zero.
int chartorune(Rune* rune, const char* text);
// The same for a buffer of n bytes; never reads beyond n. Returns 0 (with
// RUNE_ERROR) when n <= 0 or the sequence is valid so far but incomplete.
int charntorune(Rune* rune, const char* bytes, int n);
// Strict decoding, as a conforming UTF-8 reader sees the first of n bytes:
// the length (1 to 4) of a well-formed sequence (shortest form, no
// surrogates, at most U+10FFFF) with its code point in *rune; 0 with
// RUNE_ERROR for anything else, a sequence cut off by n included.
int charntorune_strict(Rune* rune, const char* bytes, size_t n);
// charntorune, true when it gave a rune other than RUNE_ERROR or RUNE_ERROR
// from its own encoding EF BF BD.
bool isvalidcharntorune(const char* bytes, int n, Rune* rune, int* consumed);
// Whether the first n bytes hold a whole sequence, judged from the lead byte.
bool fullrune(const char* bytes, int n);
// Encodes *rune into buffer (room for UTF_MAX bytes); returns the bytes written.
// Values above 0x10FFFF write the encoding of RUNE_ERROR.
int runetochar(char* buffer, const Rune* rune);
// The bytes runetochar writes for rune.
int runelen(Rune rune);
// Total bytes of count runes: 1 below 0x80, 2 below 0x800, 3 up to 0xFFFF, 4 above.
int runenlen(const Rune* runes, int count);
