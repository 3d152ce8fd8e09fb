#include "korvo/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "korvo/log.h"
#include "korvo/memory.h"

namespace {

// Needles up to this length keep the search's failure table on the stack.
constexpr size_t kStackTableEntries = 256;

struct State {
    bool devmode = false;
    const char* devmode_prefix = "../../bin/";
};
State S;

// In a browser the files live in memory; the page copies the persistent
// folder to IndexedDB (web/pre.js) after each durable write.
void persist_written_files() {
#ifdef __EMSCRIPTEN__
    EM_ASM({
        if (Module.zeppaPersist) Module.zeppaPersist();
    });
#endif
}

// The temporary strings and streams below are owned (BlockOwner, FileOwner):
// under a fatal handler that throws (fuzzing) they are still released.
using TrackedStr = BlockOwner<char>;

// The raiser of the innermost FileErrorScope on this thread, if any.
struct ErrorRoute {
    FileErrorRaiser raise = nullptr;
    void* context = nullptr;
};
// Per thread, so another thread's file errors stay fatal; apart from the
// module state for that reason.
thread_local ErrorRoute route;

// A file error: fatal, or raised to the scope that asked for it.
[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (route.raise) {
        route.raise(route.context, text);
        abort();  // a raiser that returns breaks the contract
    }
    LOG_ERROR("%s", text);
}

bool devmode_on() { return S.devmode || params_find("-fsdev") >= 0; }

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Index of the last separator at a position above 0, or 0 when there is none.
size_t last_separator(const char* path, size_t len) {
    for (size_t i = len; i-- > 1;)
        if (is_separator(path[i])) return i;
    return 0;
}

char* concat(const char* a, const char* b) {
    size_t la = strlen(a), lb = strlen(b);
    char* s = static_cast<char*>(MEM_ALLOC(la + lb + 1));
    memcpy(s, a, la);
    memcpy(s + la, b, lb + 1);
    return s;
}

// The plain open, then the development-mode one. The fallback path has no
// length limit.
FILE* open_for_reading(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f && devmode_on()) {
        TrackedStr alt(concat(S.devmode_prefix, path));
        f = fopen(alt.get(), "rb");
    }
    return f;
}

void read_exact(FileHandle f, void* buffer, size_t length) {
    if (fread(buffer, 1, length, f) != length) fail("File reading error. Unexpected EOF?");
}

void write_exact(FileHandle f, const void* data, size_t length) {
    if (fwrite(data, 1, length, f) != length) fail("File writing error");
}

}  // namespace

FileErrorScope::FileErrorScope(FileErrorRaiser raise, void* context)
    : prev_raise_(route.raise), prev_context_(route.context) {
    route = {raise, context};
}

FileErrorScope::~FileErrorScope() { route = {prev_raise_, prev_context_}; }
void fs_set_devmode(bool on) { S.devmode = on; }

bool fs_get_devmode(void) { return S.devmode; }

void fs_set_devmode_prefix(const char* prefix) { S.devmode_prefix = prefix; }

const char* fs_get_devmode_prefix(void) { return S.devmode_prefix; }

FileHandle file_open(const char* path) {
    FILE* f = open_for_reading(path);
    if (!f) fail("Unable to open file %s", path);
    return f;
}

bool file_exists(const char* path) {
    FileOwner f(open_for_reading(path));
    return f != nullptr;
}

FileHandle file_create(const char* path) {
    FILE* f = fopen(path, "wb");
    if (!f) fail("Unable to open file %s for writing", path);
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

void file_seek(FileHandle f, long offset) { fseek(f, offset, SEEK_SET); }

uint8_t file_read_byte(FileHandle f) {
    uint8_t b;
    read_exact(f, &b, 1);
    return b;
}

uint16_t file_read_uint16(FileHandle f) {
    uint8_t b[2];
    read_exact(f, b, 2);
    return (uint16_t)(b[0] | (b[1] << 8));
}

uint32_t file_read_uint32(FileHandle f) {
    uint8_t b[4];
    read_exact(f, b, 4);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

float file_read_float(FileHandle f) {
    uint32_t bits = file_read_uint32(f);
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

void file_read(FileHandle f, void* buffer, size_t length) { read_exact(f, buffer, length); }

void file_write_byte(FileHandle f, uint8_t value) { write_exact(f, &value, 1); }

void file_write_uint16(FileHandle f, uint16_t value) {
    uint8_t b[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
    write_exact(f, b, 2);
}

void file_write_uint32(FileHandle f, uint32_t value) {
    uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16),
                    (uint8_t)(value >> 24)};
    write_exact(f, b, 4);
}

void file_write_float(FileHandle f, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    file_write_uint32(f, bits);
}

void file_write(FileHandle f, const void* data, size_t length) { write_exact(f, data, length); }

char* txtfile_read(const char* path) {
    FileOwner f(file_open(path));
    int size = file_size(f.get());
    if (size < 0) fail("File reading error. Unexpected EOF?");
    TrackedStr text(static_cast<char*>(MEM_ALLOC((size_t)size + 1)));
    read_exact(f.get(), text.get(), (size_t)size);
    text.get()[size] = '\0';
    return text.release();
}

void txtfile_write(const char* path, const char* text) {
    {
        FileOwner f(fopen(path, "w"));
        if (!f) fail("Unable to open file %s for writing", path);
        write_exact(f.get(), text, strlen(text));
    }
    persist_written_files();
}

void file_write_replacing(const char* path, const void* data, size_t length) {
    TrackedStr tmp(concat(path, ".tmp"));
    FILE* f = fopen(tmp.get(), "wb");
    if (!f) fail("Unable to open file %s for writing", tmp.get());
    bool written = fwrite(data, 1, length, f) == length;
    written = fflush(f) == 0 && written;
    written = fsync(fileno(f)) == 0 && written;
    written = fclose(f) == 0 && written;
    if (!written) {
        // The old file is untouched; what was written of the new one goes.
        remove(tmp.get());
        fail("File writing error");
    }
    if (rename(tmp.get(), path) != 0) {
        remove(tmp.get());
        fail("Unable to replace file %s", path);
    }
    // The rename itself is made durable by syncing the folder.
    if (TrackedStr folder{path_get_folder(path)}) {
        int fd = open(folder.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }
    persist_written_files();
}

void file_remove(const char* path) {
    TrackedStr p(path_to_resource(path));
    remove(p.get());
}

void file_move(const char* path, const char* new_name) {
    TrackedStr folder(path_get_folder(path));
    if (!folder) return;  // no file name to replace
    TrackedStr from(path_to_resource(path));
    TrackedStr to(concat(folder.get(), new_name));
    rename(from.get(), to.get());
}

const char* path_get_file(const char* path) {
    size_t len = strlen(path);
    if (len == 0 || len == 1) return path;
    if (is_separator(path[len - 1])) return nullptr;
    size_t sep = last_separator(path, len);
    return sep == 0 ? path : path + sep + 1;
}

char* path_get_folder(const char* path) {
    size_t len = strlen(path);
    if (len == 0 || is_separator(path[len - 1]) || strcmp(path, ".") == 0) return nullptr;
    size_t sep = last_separator(path, len);
    if (sep == 0) return strclone_tracked("./", __FILE__, __LINE__);
    char* folder = static_cast<char*>(MEM_ALLOC(sep + 2));
    memcpy(folder, path, sep + 1);
    folder[sep + 1] = '\0';
    return folder;
}

char* path_change_ext(const char* path, const char* ext) {
    for (const char* c = ext; *c; ++c)
        if (!isalnum((unsigned char)*c)) return nullptr;
    size_t len = strlen(path);
    if (len == 0 || is_separator(path[len - 1]) || strcmp(path, ".") == 0) return nullptr;

    size_t stem = len;
    for (size_t i = len; i-- > 0;) {
        char c = path[i];
        if (is_separator(c)) break;
        if (c == '.') {
            if (i > 0 && !is_separator(path[i - 1])) stem = i;
            break;
        }
    }
    size_t ext_len = strlen(ext);
    size_t out_len = stem + (ext_len ? ext_len + 1 : 0);
    char* out = static_cast<char*>(MEM_ALLOC(out_len + 1));
    memcpy(out, path, stem);
    if (ext_len) {
        out[stem] = '.';
        memcpy(out + stem + 1, ext, ext_len);
    }
    out[out_len] = '\0';
    return out;
}

char* path_to_resource(const char* path) { return strclone_tracked(path, __FILE__, __LINE__); }

char* strclone_tracked(const char* text, const char* file, uint32_t line) {
    size_t len = strlen(text);
    char* copy = static_cast<char*>(mem_alloc(len + 1, file, line));
    memcpy(copy, text, len + 1);
    return copy;
}

char* strclone_untracked(const char* text) { return strclone_tracked(text, __FILE__, __LINE__); }

int strfind(const char* needle, const char* haystack) {
    size_t n = strlen(needle), h = strlen(haystack);
    if (n == 0) return 0;
    if (n == 1) {
        const char* hit = strchr(haystack, needle[0]);
        return hit ? (int)(hit - haystack) : -1;
    }
    if (n > h) return -1;
    if (n == h) return memcmp(needle, haystack, n) == 0 ? 0 : -1;

    // Failure table: t[0] = -1, t[1] = 0, t[i] = length of the longest proper
    // prefix of the needle ending at position i - 1. Short needles keep it on
    // the stack; long ones take a tracked block instead of a stack of any size.
    int stack_table[kStackTableEntries];
    BlockOwner<int> heap_table;
    int* t = stack_table;
    if (n > kStackTableEntries) {
        heap_table.reset(static_cast<int*>(MEM_ALLOC(n * sizeof(int))));
        t = heap_table.get();
    }
    t[0] = -1;
    t[1] = 0;
    size_t pos = 2;
    int cnd = 0;
    while (pos < n) {
        if (needle[pos - 1] == needle[cnd]) {
            t[pos++] = ++cnd;
        } else if (cnd > 0) {
            cnd = t[cnd];
        } else {
            t[pos++] = 0;
        }
    }

    size_t m = 0, i = 0;
    while (m + i < h) {
        if (needle[i] == haystack[m + i]) {
            if (i == n - 1) return (int)m;
            ++i;
        } else if (t[i] >= 0) {
            m += i - (size_t)t[i];
            i = (size_t)t[i];
        } else {
            ++m;
            i = 0;
        }
    }
    return -1;
}
