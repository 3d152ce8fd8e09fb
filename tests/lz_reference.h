// The LZ compressor written as the plain search over every window position:
// the reference the fast compressor must match byte for byte (tests) and the
// baseline it is measured against (benchmarks).
#pragma once

#include <cstdint>
#include <vector>

namespace lzref {

inline std::vector<uint8_t> compress(const uint8_t* src, uint32_t n) {
    std::vector<uint8_t> out = {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16),
                                (uint8_t)(n >> 24)};
    size_t flag_pos = 0;
    int item = 8;
    uint32_t p = 0;
    while (p < n) {
        if (item == 8) {
            flag_pos = out.size();
            out.push_back(0);
            item = 0;
        }
        uint32_t start = p <= 2048 ? 0 : p - 2048;
        uint32_t best_len = 0, best_w = 0;
        for (uint32_t w = start; w < p; ++w) {
            if (src[w] != src[p]) continue;
            uint32_t len = 0;
            while (len < 34 && p + len < n && src[w + len] == src[p + len]) ++len;
            if (len > best_len) best_len = len, best_w = w;
        }
        if (best_len >= 3) {
            uint32_t offset = best_w - start;
            out[flag_pos] |= (uint8_t)(1 << item);
            out.push_back((uint8_t)offset);
            out.push_back((uint8_t)(((best_len - 3) << 3) | (offset >> 8)));
            p += best_len;
        } else {
            out.push_back(src[p++]);
        }
        ++item;
    }
    return out;
}

// Tile-like data: a map of 16-bit tile numbers made of a few large areas
// (runs of one tile), repeated rows with small changes and some noise.
inline std::vector<uint8_t> tile_data(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out;
    out.reserve(bytes);
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    const size_t width = 256;  // tiles per row
    std::vector<uint16_t> row(width, 0);
    while (out.size() < bytes) {
        // Each row starts from the one above and changes a few spans.
        int changes = (int)(next() % 4);
        for (int c = 0; c < changes; ++c) {
            size_t at = next() % width, len = 1 + next() % 24;
            uint16_t tile = (uint16_t)(next() % 8 == 0 ? next() % 512 : next() % 6);
            for (size_t i = at; i < at + len && i < width; ++i) row[i] = tile;
        }
        for (uint16_t t : row) {
            out.push_back((uint8_t)t);
            out.push_back((uint8_t)(t >> 8));
        }
    }
    out.resize(bytes);
    return out;
}

}  // namespace lzref
