#include "korvo/wav.h"

#include <cstring>
#include <memory>

#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/utils.h"

namespace {

constexpr uint32_t kRiffId = 0x46464952;  // "RIFF"
constexpr uint32_t kWaveId = 0x45564157;  // "WAVE"
constexpr uint32_t kFmtId = 0x20746D66;   // "fmt "
constexpr uint32_t kDataId = 0x61746164;  // "data"

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The sub-format of an extensible PCM file: {00000001-0000-0010-8000-00AA00389B71}.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads the body of a format chunk of `size` bytes into `wav`.
void read_format(FileHandle f, uint32_t size, WavFile* wav) {
    if (size < 16) LOG_ERROR("Bad sound format");
    uint16_t format = file_read_uint16(f);
    wav->channels = file_read_uint16(f);
    wav->sample_rate = file_read_uint32(f);
    file_read_uint32(f);  // byte rate
    file_read_uint16(f);  // block align
    wav->bits_per_sample = file_read_uint16(f);
    if (format == kFormatExtensible) {
        if (size < 40) LOG_ERROR("Bad sound format");
        uint8_t ext[24];  // extension size, valid bits, channel mask, sub-format
        file_read(f, ext, sizeof ext);
        if (memcmp(ext + 8, kPcmSubFormat, sizeof kPcmSubFormat) != 0)
            LOG_ERROR("Bad sound format");
    } else if (format != kFormatPcm) {
        LOG_ERROR("Bad sound format");
    }
    if (wav->channels < 1 || wav->channels > 2 ||
        (wav->bits_per_sample != 8 && wav->bits_per_sample != 16) || wav->sample_rate == 0)
        LOG_ERROR("Bad sound format");
}

}  // namespace

WavFile* wav_load(const char* path) {
    FileOwner file{file_open(path)};
    FileHandle f = file.get();
    const uint64_t file_len = (uint64_t)file_size(f);

    if (file_read_uint32(f) != kRiffId) LOG_ERROR("Bad file type");
    file_read_uint32(f);  // RIFF size: the file's own length is what bounds the chunks
    if (file_read_uint32(f) != kWaveId) LOG_ERROR("Bad wave id");

    // Walk the chunks by their sizes. The format chunk must come before the
    // data; other chunks (lists, cue points, padding) are skipped.
    WavFile header{};
    bool have_format = false;
    uint64_t pos = 12;
    while (pos + 8 <= file_len) {
        file_seek(f, (long)pos);
        uint32_t id = file_read_uint32(f);
        uint32_t size = file_read_uint32(f);
        uint64_t body = pos + 8;
        if (id == kFmtId && !have_format) {
            read_format(f, size, &header);
            have_format = true;
        } else if (id == kDataId) {
            if (!have_format) LOG_ERROR("Not format chunk");
            if (size == 0) LOG_ERROR("Data id is not 'data'");
            if (size > file_len - body) LOG_ERROR("File reading error. Unexpected EOF?");
            BlockOwner<uint8_t> data((uint8_t*)MEM_ALLOC(size));
            file_read(f, data.get(), size);
            if (header.bits_per_sample == 16 && endian_swap2(17) != 17) {
                auto* p = data.get();
                for (uint32_t i = 0; i + 1 < size; i += 2) {
                    uint16_t v;
                    memcpy(&v, p + i, 2);
                    v = endian_swap2(v);
                    memcpy(p + i, &v, 2);
                }
            }
            auto* wav = (WavFile*)MEM_ALLOC(sizeof(WavFile));
            *wav = header;
            wav->data_size = size;
            wav->data = data.release();
            return wav;
        }
        pos = body + size + (size & 1);  // chunks are padded to an even length
    }
    if (!have_format) LOG_ERROR("Not format chunk");
    LOG_ERROR("Data id is not 'data'");
}

void wav_free(WavFile* wav) {
    if (!wav) return;
    MEM_FREE(wav->data);
    MEM_FREE(wav);
}
