// UTF-8 string functions added to the standard string table: utf8char,
// utf8code, utf8len, nextutf8 and seekutf8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <lua.hpp>

// Length of the strict UTF-8 character at p, with avail bytes readable, or 0
// when the position is invalid (or the character is cut off).
uint32_t utf8_char_len(const uint8_t* p, size_t avail);
