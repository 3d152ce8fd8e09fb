// Files and paths: buffered binary streams whose every open, read and write
// failure is fatal, little-endian numbers, whole text files, path splitting
// and string copies on the tracked heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// An open buffered stream in binary mode. It is the C stream itself, so a
// decoder that reads from a stream (images, sounds) can take it directly.
using FileHandle = FILE*;

// Development mode: a file that cannot be opened for reading under its own
// path is looked up again under the development prefix followed by the path.
// It is on when set here or when the command line holds "-fsdev". The prefix
// is "../../bin/" at start; the one given is kept, not copied.
void fs_set_devmode(bool on);
bool fs_get_devmode(void);
void fs_set_devmode_prefix(const char* prefix);
const char* fs_get_devmode_prefix(void);

// While a FileErrorScope lives, the file errors of this thread (the texts
// below) do not end the program: the raiser gets the same text and must not
// return (it throws, as a script error does). Script bindings use it so that a
// script can catch a file error; the engine's own callers stay fatal.
using FileErrorRaiser = void (*)(void* context, const char* text);
class FileErrorScope {
public:
    FileErrorScope(FileErrorRaiser raise, void* context);
    ~FileErrorScope();
    FileErrorScope(const FileErrorScope&) = delete;
    FileErrorScope& operator=(const FileErrorScope&) = delete;

private:
    FileErrorRaiser prev_raise_;
    void* prev_context_;
};

// Opens for binary reading, with the development-mode fallback. A file that
// cannot be opened ends the program with "Unable to open file %s".
FileHandle file_open(const char* path);
// The same two attempts as file_open, without the error.
bool file_exists(const char* path);
// Opens for binary writing, creating or truncating; no fallback. Failure ends
// the program with "Unable to open file %s for writing".
FileHandle file_create(const char* path);
void file_close(FileHandle f);

// Owns an open stream: file_close at the end of the scope, also when a fatal
// handler that throws unwinds it. `FileOwner out{file_create(path)};`, then
// out.get(); release() hands the stream on, reset() closes it early.
struct FileCloser {
    void operator()(FileHandle f) const { file_close(f); }
};
using FileOwner = std::unique_ptr<FILE, FileCloser>;
// Length in bytes; the read position is kept.
int file_size(FileHandle f);
// Sets the read position, counted from the start of the file.
void file_seek(FileHandle f, long offset);

// Readers: fewer bytes than asked end the program with
// "File reading error. Unexpected EOF?". Numbers are little-endian.
uint8_t file_read_byte(FileHandle f);
uint16_t file_read_uint16(FileHandle f);
uint32_t file_read_uint32(FileHandle f);
float file_read_float(FileHandle f);
void file_read(FileHandle f, void* buffer, size_t length);

// Writers: fewer bytes than given end the program with "File writing error".
void file_write_byte(FileHandle f, uint8_t value);
void file_write_uint16(FileHandle f, uint16_t value);
void file_write_uint32(FileHandle f, uint32_t value);
void file_write_float(FileHandle f, float value);
void file_write(FileHandle f, const void* data, size_t length);

// The whole file (opened as file_open does) with a zero byte appended, as a
// tracked block the caller releases. Bytes are kept as they are.
char* txtfile_read(const char* path);
// Writes the text without its terminating zero, in text mode.
void txtfile_write(const char* path, const char* text);

// Replaces the file at path whole, so that a failure or a crash at any moment
// leaves either the old file or the new one: the data goes to path + ".tmp",
// which is synced and renamed over path, and the folder is synced. A
// temporary file that cannot be created is "Unable to open file %s for
// writing" (naming it); a failed write, flush, sync or close is "File writing
// error"; a failed rename is "Unable to replace file %s". On each failure the
// temporary file is removed first and the old file stays as it was. In the
// browser build the page then copies the files to IndexedDB (also after
// txtfile_write).
void file_write_replacing(const char* path, const void* data, size_t length);

// Deletes the file; the system's result is ignored.
void file_remove(const char* path);
// Renames the file within its own folder: path_get_folder(path) + new_name.
void file_move(const char* path, const char* new_name);

// Paths: '/' and '\\' both separate; a separator at position 0 counts as none.
// The file-name part, pointing into path; null for a path ending in a separator
// (a one-character path is returned whole).
const char* path_get_file(const char* path);
// New string: the text up to and including the last separator, "./" when
// there is none; null for "", ".", or a path ending in a separator.
char* path_get_folder(const char* path);
// New string: the path with its extension replaced by ext (without the dot,
// alphanumeric or empty; empty removes the extension). Null for a bad ext, "",
// ".", or a path ending in a separator.
char* path_change_ext(const char* path, const char* ext);
// New string: where a resource of that path is found (relative to the working
// folder, so a copy of it).
char* path_to_resource(const char* path);

// Copies of text on the tracked heap.
char* strclone_tracked(const char* text, const char* file, uint32_t line);
char* strclone_untracked(const char* text);
#define STRCLONE(text) strclone_tracked((text), __FILE__, __LINE__)

// Position of the first occurrence of needle in haystack, or -1.
int strfind(const char* needle, const char* haystack);
