#include "korvo/files.h"

#include <cstring>

#include "korvo/log.h"
#include "korvo/memory.h"

FileHandle file_open(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) LOG_ERROR("Unable to open file %s", path);
    return f;
}

void file_close(FileHandle f) { fclose(f); }

int file_size(FileHandle f) {
    long pos = ftell(f);
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, pos, SEEK_SET);
    return (int)size;
}

void file_seek(FileHandle f, int offset) { fseek(f, offset, SEEK_SET); }

void file_read(FileHandle f, void* buffer, uint32_t length) {
    if (fread(buffer, 1, length, f) != length) LOG_ERROR("File reading error. Unexpected EOF?");
}

uint8_t file_read_byte(FileHandle f) {
    uint8_t v;
    file_read(f, &v, 1);
    return v;
}

uint16_t file_read_uint16(FileHandle f) {
    uint16_t v;
    file_read(f, &v, 2);
    return v;
}

uint32_t file_read_uint32(FileHandle f) {
    uint32_t v;
    file_read(f, &v, 4);
    return v;
}

char* path_to_resource(const char* path) {
    size_t n = strlen(path) + 1;
    char* copy = (char*)MEM_ALLOC(n);
    memcpy(copy, path, n);
    return copy;
}
