// Random numbers, hashing, sorting, the LZ codec, Base64 and byte order.
#pragma once

#include <cstddef>
#include <cstdint>

// MurmurHash2-shaped 32-bit hash (the tail mixes its second byte shifted by 6).
// The dictionary hashes its keys with seed 7.
uint32_t hash_murmur(const void* data, size_t length, uint32_t seed);
