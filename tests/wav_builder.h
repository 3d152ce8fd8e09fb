// Builds RIFF WAVE files byte by byte for the sound tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace wavbuild {

inline std::string u16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string u32(uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }

struct Chunk {
    std::string id;
    std::string body;
    uint32_t size_field = 0xFFFFFFFF;  // the size written; all ones means the body's size
};

// RIFF form of chunks; each body is padded to an even length as the format wants.
inline std::string riff(const std::vector<Chunk>& chunks, const std::string& form = "WAVE") {
    std::string body = form;
    for (const auto& c : chunks) {
        body += c.id + u32(c.size_field == 0xFFFFFFFF ? (uint32_t)c.body.size() : c.size_field);
        body += c.body;
        if (c.body.size() & 1) body += '\0';
    }
    return "RIFF" + u32((uint32_t)body.size()) + body;
}

constexpr uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

// A format chunk body: 16 bytes, 18 (with an empty extension) or 40 (extensible,
// whose sub-format tag is `sub_format`).
inline Chunk fmt(uint16_t channels, uint32_t rate, uint16_t bits, int size = 16,
                 uint16_t format = kPcm, uint16_t sub_format = kPcm) {
    if (size == 40) format = kExtensible;
    uint16_t align = (uint16_t)(channels * bits / 8);
    std::string b =
        u16(format) + u16(channels) + u32(rate) + u32(rate * align) + u16(align) + u16(bits);
    if (size >= 18) b += u16((uint16_t)(size - 18));
    if (size == 40) {
        b += u16(bits) + u32(channels == 2 ? 3 : 4) + u16(sub_format);
        b += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    return {"fmt ", b};
}

// 16-bit samples of a sine at half amplitude in every channel.
inline std::string sine16(uint32_t rate, double hz, uint32_t frames, int channels = 1) {
    std::string s;
    for (uint32_t i = 0; i < frames; ++i) {
        auto v = (int16_t)std::lround(16383.0 * std::sin(2.0 * M_PI * hz * i / rate));
        for (int c = 0; c < channels; ++c) s += u16((uint16_t)v);
    }
    return s;
}

inline Chunk data_chunk(const std::string& body) { return {"data", body}; }

}  // namespace wavbuild
