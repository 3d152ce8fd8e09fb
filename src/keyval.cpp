#include "korvo/keyval.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "korvo/async.h"
#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/utils.h"

const char* keyval_file = nullptr;
Dict keyval_dict;
DArray keyval_strs;
uint32_t n_writes = 0;
bool keyval_initialized = false;
int keyval_cs = -1;

namespace {

using Bucket = std::remove_pointer_t<decltype(Dict::buckets)>;

constexpr uint32_t kMagic = 0x3053564B;  // "KVS0"
constexpr uint32_t kDictRecord = 12, kPoolRecord = 16, kBucketSize = 16;
constexpr uint32_t kHeaderSize = 16 + kDictRecord + kPoolRecord;  // 44
constexpr uint32_t kFlushEvery = 32;
constexpr uint32_t kPoolReserve = 256;
// Pointers in the file are offsets from this base (any non-zero value will do
// for a writer whose pool does not live at a 32-bit address).
constexpr uint32_t kFileBase = 0x10000;
// Loading refuses tables beyond this many buckets (256 MiB of buckets).
constexpr uint32_t kMaxBuckets = 1u << 24;
constexpr uint32_t kHopRange = 32;

class CsLock {
public:
    CsLock() { async_enter_cs(keyval_cs); }
    ~CsLock() { async_leave_cs(keyval_cs); }
    CsLock(const CsLock&) = delete;
    CsLock& operator=(const CsLock&) = delete;
};

uint32_t n_buckets() { return keyval_dict.mask + 1; }
char* pool_data() { return static_cast<char*>(keyval_strs.data); }

// Moves every table pointer that pointed into [old, old + size) by the same
// distance as the pool moved.
void rebase(uintptr_t old, uint32_t size, uintptr_t now) {
    for (uint32_t i = 0; i < n_buckets(); ++i) {
        Bucket& b = keyval_dict.buckets[i];
        if (!b.key) continue;
        auto k = reinterpret_cast<uintptr_t>(b.key);
        auto d = reinterpret_cast<uintptr_t>(b.data);
        if (k - old < size) b.key = reinterpret_cast<const char*>(k - old + now);
        if (d - old < size) b.data = reinterpret_cast<void*>(d - old + now);
    }
}

void put32(unsigned char* p, uint32_t v) { memcpy(p, &v, 4); }
uint32_t get32(const unsigned char* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// The whole file image, as a tracked block.
unsigned char* build_image(size_t* length) {
    uint32_t nb = n_buckets(), s = keyval_strs.size;
    if ((uint64_t)kFileBase + s > UINT32_MAX) LOG_ERROR("keyval pool too large to save");
    size_t total = kHeaderSize + (size_t)nb * kBucketSize + s;
    auto* img = static_cast<unsigned char*>(MEM_ALLOC(total));
    unsigned char* p = img;
    for (uint32_t v : {kMagic, kDictRecord, kPoolRecord, kBucketSize, keyval_dict.count,
                       keyval_dict.mask, 0u, kFileBase, 1u, s, keyval_strs.reserved}) {
        put32(p, v);
        p += 4;
    }
    auto base = reinterpret_cast<uintptr_t>(pool_data());
    for (uint32_t i = 0; i < nb; ++i, p += kBucketSize) {
        const Bucket& b = keyval_dict.buckets[i];
        uint32_t k = 0, d = 0;
        if (b.key) {
            k = kFileBase + (uint32_t)(reinterpret_cast<uintptr_t>(b.key) - base);
            d = kFileBase + (uint32_t)(reinterpret_cast<uintptr_t>(b.data) - base);
        }
        put32(p, k);
        put32(p + 4, d);
        put32(p + 8, b.key ? b.hash : 0);
        put32(p + 12, b.hop);
    }
    if (s) memcpy(p, pool_data(), s);
    *length = total;
    return img;
}

// Replaces the file at path with data so that a crash at any moment leaves
// either the old file or the new one: the data goes to a temporary file in the
// same folder, which is synced and then renamed over the old file.
void write_replacing(const char* path, const void* data, size_t length) {
    size_t n = strlen(path);
    auto* tmp = static_cast<char*>(MEM_ALLOC(n + 5));
    memcpy(tmp, path, n);
    memcpy(tmp + n, ".tmp", 5);
    FileHandle f = file_create(tmp);
    file_write(f, data, length);
    if (fflush(f) != 0 || fsync(fileno(f)) != 0) LOG_ERROR("File writing error");
    file_close(f);
    if (rename(tmp, path) != 0) LOG_ERROR("Unable to open file %s for writing", path);
    MEM_FREE(tmp);
    if (char* folder = path_get_folder(path)) {
        int fd = open(folder, O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
        MEM_FREE(folder);
    }
}

[[noreturn]] void load_failed(unsigned char* img, Bucket* buckets) {
    if (buckets) MEM_FREE(buckets);
    MEM_FREE(img);
    LOG_ERROR("Unable to load keyval file");
}

// Reads and checks the whole file before anything is installed: a damaged
// file is refused without touching the store or the file.
void load(const char* path) {
    FileHandle f = file_open(path);
    int size = file_size(f);
    if (size < (int)kHeaderSize) {
        file_close(f);
        LOG_ERROR("Unable to load keyval file");
    }
    auto* img = static_cast<unsigned char*>(MEM_ALLOC((size_t)size));
    file_read(f, img, (size_t)size);
    file_close(f);

    if (get32(img) != kMagic) load_failed(img, nullptr);
    if (get32(img + 4) != kDictRecord || get32(img + 8) != kPoolRecord ||
        get32(img + 12) != kBucketSize) {
        MEM_FREE(img);
        LOG_ERROR("keyval struct size mismatch");
    }
    uint32_t count = get32(img + 16), mask = get32(img + 20);
    uint32_t base = get32(img + 28), item = get32(img + 32), s = get32(img + 36),
             r = get32(img + 40);
    uint64_t nb = (uint64_t)mask + 1;
    if (nb < 64 || nb > kMaxBuckets || (nb & mask) != 0) load_failed(img, nullptr);
    if ((uint64_t)count * 8 > nb * 7) load_failed(img, nullptr);
    if (item != 1 || base == 0 || (uint64_t)base + s > UINT32_MAX || s > r)
        load_failed(img, nullptr);
    if ((uint64_t)kHeaderSize + nb * kBucketSize + s != (uint64_t)size) load_failed(img, nullptr);

    const unsigned char* file_buckets = img + kHeaderSize;
    const char* file_pool = reinterpret_cast<const char*>(file_buckets + nb * kBucketSize);
    // A string at pointer v must start in the pool and end inside it.
    auto string_at = [&](uint32_t v) -> const char* {
        if (v < base || v - base >= s) return nullptr;
        uint32_t off = v - base;
        if (!memchr(file_pool + off, 0, s - off)) return nullptr;
        return file_pool + off;
    };
    for (uint32_t i = 0; i < nb; ++i) {
        const unsigned char* b = file_buckets + (size_t)i * kBucketSize;
        uint32_t hop = get32(b + 12);
        // Every hop bit names an entry whose home is this bucket.
        for (uint32_t d = 0; d < kHopRange; ++d) {
            if (!(hop & (1u << d))) continue;
            const unsigned char* e = file_buckets + (size_t)((i + d) & mask) * kBucketSize;
            if (get32(e) == 0 || (get32(e + 8) & mask) != i) load_failed(img, nullptr);
        }
        uint32_t k = get32(b);
        if (k == 0) continue;
        const char* key = string_at(k);
        if (!key || !string_at(get32(b + 4))) load_failed(img, nullptr);
        uint32_t hash = get32(b + 8);
        if (hash != hash_murmur(key, strlen(key), 7)) load_failed(img, nullptr);
        // And every entry lies within reach of its home, which records it.
        uint32_t home = hash & mask, dist = (i - home) & mask;
        if (dist >= kHopRange ||
            !(get32(file_buckets + (size_t)home * kBucketSize + 12) & (1u << dist)))
            load_failed(img, nullptr);
    }

    // Install: the pool with its recorded capacity (within reason), then the
    // buckets with their pointers moved onto it.
    uint64_t cap = r;
    if (cap > (uint64_t)s * 2 + (1u << 20)) cap = (uint64_t)s * 2 + (1u << 20);
    if (cap < kPoolReserve) cap = kPoolReserve;
    keyval_strs = darray_create(1, (uint32_t)cap);
    if (s) memcpy(keyval_strs.data, file_pool, s);
    keyval_strs.size = s;
    dict_init(&keyval_dict);
    MEM_FREE(keyval_dict.buckets);
    keyval_dict.buckets = static_cast<Bucket*>(MEM_CALLOC(nb, sizeof(Bucket)));
    keyval_dict.mask = mask;
    keyval_dict.count = count;
    for (uint32_t i = 0; i < nb; ++i) {
        const unsigned char* b = file_buckets + (size_t)i * kBucketSize;
        Bucket& out = keyval_dict.buckets[i];
        out.hop = get32(b + 12);
        if (get32(b) == 0) continue;
        out.key = pool_data() + (get32(b) - base);
        out.data = pool_data() + (get32(b + 4) - base);
        out.hash = get32(b + 8);
    }
    MEM_FREE(img);
}

void gc_locked() {
    // Room for every live string up front, so the new pool never moves while
    // pointers into it are handed out. A loaded file may let entries share or
    // overlap strings, so the live total can exceed the old pool's size.
    uint64_t live = 0;
    for (uint32_t i = 0; i < n_buckets(); ++i) {
        const Bucket& b = keyval_dict.buckets[i];
        if (b.key) live += strlen(b.key) + 1 + strlen(static_cast<const char*>(b.data)) + 1;
    }
    if (live > UINT32_MAX) LOG_ERROR("keyval pool overflow");
    DArray fresh = darray_create(1, live > 0 ? (uint32_t)live : 1);
    auto copy = [&](const char* s) {
        uint32_t len = (uint32_t)strlen(s) + 1;
        darray_append_multi(&fresh, s, len);
        return static_cast<char*>(fresh.data) + (fresh.size - len);
    };
    for (uint32_t i = 0; i < n_buckets(); ++i)
        if (keyval_dict.buckets[i].key)
            keyval_dict.buckets[i].key = copy(keyval_dict.buckets[i].key);
    for (uint32_t i = 0; i < n_buckets(); ++i)
        if (keyval_dict.buckets[i].key)
            keyval_dict.buckets[i].data =
                copy(static_cast<const char*>(keyval_dict.buckets[i].data));
    darray_free(&keyval_strs);
    keyval_strs = fresh;
}

}  // namespace

void keyval_init(const char* path) {
    keyval_file = path;
    n_writes = 0;
    if (file_exists(path)) {
        load(path);
    } else {
        dict_init(&keyval_dict);
        keyval_strs = darray_create(1, kPoolReserve);
    }
    keyval_initialized = true;
    // One critical section serves every store this process opens.
    if (keyval_cs < 0) keyval_cs = async_make_cs();
}

void keyval_close(void) {
    if (!keyval_initialized) return;
    if (n_writes > 0) {
        keyval_gc();
        keyval_flush();
    }
    {
        CsLock lock;
        dict_free(&keyval_dict);
        darray_free(&keyval_strs);
        keyval_initialized = false;
    }
}

const char* keyval_get(const char* key, const char* def) {
    CsLock lock;
    const void* v = dict_get(&keyval_dict, key);
    return v ? static_cast<const char*>(v) : def;
}

int keyval_get_int(const char* key, int def) {
    const void* v = dict_get(&keyval_dict, key);
    int out;
    if (!v || sscanf(static_cast<const char*>(v), "%d", &out) != 1) return def;
    return out;
}

float keyval_get_float(const char* key, float def) {
    const void* v = dict_get(&keyval_dict, key);
    float out;
    if (!v || sscanf(static_cast<const char*>(v), "%f", &out) != 1) return def;
    return out;
}

bool keyval_get_bool(const char* key, bool def) {
    const void* v = dict_get(&keyval_dict, key);
    if (!v) return def;
    return static_cast<const char*>(v)[0] != 0;
}

void keyval_set(const char* key, const char* value) {
    bool flush = false;
    {
        CsLock lock;
        size_t klen = strlen(key) + 1, vlen = strlen(value) + 1;
        if ((uint64_t)keyval_strs.size + klen + vlen > UINT32_MAX - kFileBase)
            LOG_ERROR("keyval pool overflow");
        // Either argument may point into the pool, which may move below.
        auto old = reinterpret_cast<uintptr_t>(keyval_strs.data);
        uint32_t old_size = keyval_strs.size;
        auto kp = reinterpret_cast<uintptr_t>(key), vp = reinterpret_cast<uintptr_t>(value);
        uint32_t need = old_size + (uint32_t)(klen + vlen), cap = keyval_strs.reserved;
        while (cap < need) cap = cap > UINT32_MAX / 2 ? UINT32_MAX : cap * 2;
        darray_reserve(&keyval_strs, cap);
        auto now = reinterpret_cast<uintptr_t>(keyval_strs.data);
        if (now != old) {
            rebase(old, old_size, now);
            if (kp - old < old_size) key = reinterpret_cast<const char*>(kp - old + now);
            if (vp - old < old_size) value = reinterpret_cast<const char*>(vp - old + now);
        }
        char* k = pool_data() + old_size;
        memcpy(k, key, klen);
        memcpy(k + klen, value, vlen);
        keyval_strs.size = need;
        dict_set(&keyval_dict, k, k + klen);
        flush = ++n_writes >= kFlushEvery;
    }
    if (flush) keyval_flush();
}

void keyval_set_int(const char* key, int value) {
    char buf[16];
    snprintf(buf, sizeof buf, "%d", value);
    keyval_set(key, buf);
}

void keyval_set_float(const char* key, float value) {
    char buf[64];
    snprintf(buf, sizeof buf, "%f", value);
    keyval_set(key, buf);
}

void keyval_set_bool(const char* key, bool value) { keyval_set(key, value ? "1" : ""); }

void keyval_flush(void) {
    uint32_t start = SDL_GetTicks();
    {
        CsLock lock;
        if (n_writes == 0) return;
        size_t length;
        unsigned char* img = build_image(&length);
        write_replacing(keyval_file, img, length);
        MEM_FREE(img);
        n_writes = 0;
    }
    LOG_INFO("keyval db flushed in %ums", SDL_GetTicks() - start);
}

void keyval_gc(void) {
    CsLock lock;
    gc_locked();
}

void keyval_wipe(void) {
    CsLock lock;
    dict_free(&keyval_dict);
    dict_init(&keyval_dict);
    keyval_strs.size = 0;
    // Counts as a change, so the next flush (or closing) saves the empty store.
    ++n_writes;
}

void keyval_app_suspend(void) {
    if (!keyval_initialized) return;
    keyval_gc();
    keyval_flush();
}
