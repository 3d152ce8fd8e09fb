// Files and paths: buffered binary file streams whose every failure is fatal.
#pragma once

#include <cstdint>
#include <cstdio>

using FileHandle = FILE*;

FileHandle file_open(const char* path);
void file_close(FileHandle f);
int file_size(FileHandle f);
void file_seek(FileHandle f, int offset);
uint8_t file_read_byte(FileHandle f);
uint16_t file_read_uint16(FileHandle f);
uint32_t file_read_uint32(FileHandle f);
void file_read(FileHandle f, void* buffer, uint32_t length);

// A tracked copy of the path; resources are found relative to the working folder.
char* path_to_resource(const char* path);
