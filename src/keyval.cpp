#include "korvo/keyval.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "korvo/critsec.h"
#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/utils.h"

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

struct State {
    const char* file = nullptr;  // the caller's path, kept (not copied)
    Dict dict = {};              // keys and data point into strs
    DArray strs = {};            // the string pool (item size 1)
    uint32_t n_writes = 0;       // writes since the last flush
    bool committed = false;      // the pending writes must be flushed before the next frame
    bool initialized = false;
    int lock_fd = -1;  // the lock file, held while the store is open
    // Depth of the store's own operations: a fatal error raised there must not
    // try to write the store again.
    int busy = 0;
};
State S;
// One critical section serves every store this process opens; made once.
int keyval_cs = -1;

struct Busy {
    Busy() { ++S.busy; }
    ~Busy() { --S.busy; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

// A failure of the store: on standard error as well as in the log, since the
// player has to act on it.
[[noreturn]] __attribute__((format(printf, 1, 2))) void store_failed(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (log_has_file()) fprintf(stderr, "%s\n", text);
    LOG_ERROR("%s", text);
}

class CsLock : public CritSecLock {
public:
    CsLock() : CritSecLock(keyval_cs) {}
};

uint32_t n_buckets() { return S.dict.mask + 1; }
char* pool_data() { return static_cast<char*>(S.strs.data); }

// Moves every table pointer that pointed into [old, old + size) by the same
// distance as the pool moved.
void rebase(uintptr_t old, uint32_t size, uintptr_t now) {
    for (uint32_t i = 0; i < n_buckets(); ++i) {
        Bucket& b = S.dict.buckets[i];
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
    uint32_t nb = n_buckets(), s = S.strs.size;
    if ((uint64_t)kFileBase + s > UINT32_MAX) LOG_ERROR("keyval pool too large to save");
    size_t total = kHeaderSize + (size_t)nb * kBucketSize + s;
    auto* img = static_cast<unsigned char*>(MEM_ALLOC(total));
    unsigned char* p = img;
    for (uint32_t v : {kMagic, kDictRecord, kPoolRecord, kBucketSize, S.dict.count, S.dict.mask, 0u,
                       kFileBase, 1u, s, S.strs.reserved}) {
        put32(p, v);
        p += 4;
    }
    auto base = reinterpret_cast<uintptr_t>(pool_data());
    for (uint32_t i = 0; i < nb; ++i, p += kBucketSize) {
        const Bucket& b = S.dict.buckets[i];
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

// A file image that passed every check: what install needs, pointing into it.
struct Checked {
    uint32_t count, mask, base, s, r;
    uint64_t nb;
    const unsigned char* buckets;
    const char* pool;
};

constexpr const char* kDamaged = "Unable to load keyval file";
constexpr const char* kSaveFailed =
    "Unable to save progress file %s (%s): the last saved one is kept";

// Checks the whole image of `size` bytes (at least the header); null when it
// can be installed, otherwise the fatal text. Nothing is changed.
const char* validate(const unsigned char* img, size_t size, Checked* out) {
    if (get32(img) != kMagic) return kDamaged;
    if (get32(img + 4) != kDictRecord || get32(img + 8) != kPoolRecord ||
        get32(img + 12) != kBucketSize)
        return "keyval struct size mismatch";
    uint32_t count = get32(img + 16), mask = get32(img + 20);
    uint32_t base = get32(img + 28), item = get32(img + 32), s = get32(img + 36),
             r = get32(img + 40);
    uint64_t nb = (uint64_t)mask + 1;
    if (nb < 64 || nb > kMaxBuckets || (nb & mask) != 0) return kDamaged;
    if ((uint64_t)count * 8 > nb * 7) return kDamaged;
    if (item != 1 || base == 0 || (uint64_t)base + s > UINT32_MAX || s > r) return kDamaged;
    if ((uint64_t)kHeaderSize + nb * kBucketSize + s != (uint64_t)size) return kDamaged;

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
            if (get32(e) == 0 || (get32(e + 8) & mask) != i) return kDamaged;
        }
        uint32_t k = get32(b);
        if (k == 0) continue;
        const char* key = string_at(k);
        if (!key || !string_at(get32(b + 4))) return kDamaged;
        uint32_t hash = get32(b + 8);
        if (hash != hash_murmur(key, strlen(key), 7)) return kDamaged;
        // And every entry lies within reach of its home, which records it.
        uint32_t home = hash & mask, dist = (i - home) & mask;
        if (dist >= kHopRange ||
            !(get32(file_buckets + (size_t)home * kBucketSize + 12) & (1u << dist)))
            return kDamaged;
    }
    // Equal keys share a home, so no two entries of one home may have the
    // same key.
    for (uint32_t i = 0; i < nb; ++i) {
        uint32_t hop = get32(file_buckets + (size_t)i * kBucketSize + 12);
        for (uint32_t d = 0; d < kHopRange; ++d) {
            if (!(hop & (1u << d))) continue;
            uint32_t kd = get32(file_buckets + (size_t)((i + d) & mask) * kBucketSize);
            for (uint32_t e = d + 1; e < kHopRange; ++e) {
                if (!(hop & (1u << e))) continue;
                uint32_t ke = get32(file_buckets + (size_t)((i + e) & mask) * kBucketSize);
                if (kd == ke || strcmp(string_at(kd), string_at(ke)) == 0) return kDamaged;
            }
        }
    }
    *out = {count, mask, base, s, r, nb, file_buckets, file_pool};
    return nullptr;
}

// Installs a checked image: the pool with its recorded capacity (within
// reason), then the buckets with their pointers moved onto it.
void install(const Checked& c) {
    uint64_t cap = c.r;
    if (cap > (uint64_t)c.s * 2 + (1u << 20)) cap = (uint64_t)c.s * 2 + (1u << 20);
    if (cap < kPoolReserve) cap = kPoolReserve;
    S.strs = darray_create(1, (uint32_t)cap);
    if (c.s) memcpy(S.strs.data, c.pool, c.s);
    S.strs.size = c.s;
    dict_init(&S.dict);
    MEM_FREE(S.dict.buckets);
    S.dict.buckets = static_cast<Bucket*>(MEM_CALLOC(c.nb, sizeof(Bucket)));
    S.dict.mask = c.mask;
    S.dict.count = c.count;
    for (uint32_t i = 0; i < c.nb; ++i) {
        const unsigned char* b = c.buckets + (size_t)i * kBucketSize;
        Bucket& out = S.dict.buckets[i];
        out.hop = get32(b + 12);
        if (get32(b) == 0) continue;
        out.key = pool_data() + (get32(b) - c.base);
        out.data = pool_data() + (get32(b + 4) - c.base);
        out.hash = get32(b + 8);
    }
}

// Reads and checks the whole file before anything is installed: a damaged
// file is refused without touching the store or the file.
void load(FileOwner f) {
    BlockOwner<unsigned char> img;
    size_t size;
    {
        int n = file_size(f.get());
        if (n < (int)kHeaderSize) {
            f.reset();
            LOG_ERROR("%s", kDamaged);
        }
        size = (size_t)n;
        img.reset(static_cast<unsigned char*>(MEM_ALLOC(size)));
        file_read(f.get(), img.get(), size);
    }
    Checked checked;
    if (const char* error = validate(img.get(), size, &checked)) {
        img.reset();
        LOG_ERROR("%s", error);
    }
    install(checked);
}

// Sum of the live keys and values with their terminators.
uint64_t live_bytes() {
    uint64_t live = 0;
    for (uint32_t i = 0; i < n_buckets(); ++i) {
        const Bucket& b = S.dict.buckets[i];
        if (b.key) live += strlen(b.key) + 1 + strlen(static_cast<const char*>(b.data)) + 1;
    }
    return live;
}

// Written when the process ends on a fatal error raised outside the store.
void flush_on_fatal() {
    if (!S.initialized || S.busy > 0) return;
    keyval_flush();
}

// Takes the exclusive lock of the store at path, kept while the store is
// open. The store file itself is replaced on every flush, so the lock lives
// in a file of its own beside it.
int take_lock(const char* path) {
    size_t n = strlen(path);
    BlockOwner<char> lock_path(static_cast<char*>(MEM_ALLOC(n + 6)));
    memcpy(lock_path.get(), path, n);
    memcpy(lock_path.get() + n, ".lock", 6);
    int fd = open(lock_path.get(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    int err = errno;
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        err = errno;
        close(fd);
        fd = -1;
        if (err == EWOULDBLOCK)
            store_failed("The game is already running with this progress file (%s)", path);
    }
    // A folder where the lock cannot be made (missing, read-only) is no
    // reason to refuse the store: writing it fails there in its own way.
    if (fd < 0) LOG_WARNING("Unable to lock progress file %s: %s", lock_path.get(), strerror(err));
    return fd;
}

void gc_locked() {
    // Room for every live string up front, so the new pool never moves while
    // pointers into it are handed out. A loaded file may let entries share or
    // overlap strings, so the live total can exceed the old pool's size.
    uint64_t live = live_bytes();
    if (live > UINT32_MAX) LOG_ERROR("keyval pool overflow");
    DArray fresh = darray_create(1, live > 0 ? (uint32_t)live : 1);
    auto copy = [&](const char* s) {
        uint32_t len = (uint32_t)strlen(s) + 1;
        darray_append_multi(&fresh, s, len);
        return static_cast<char*>(fresh.data) + (fresh.size - len);
    };
    for (uint32_t i = 0; i < n_buckets(); ++i)
        if (S.dict.buckets[i].key) S.dict.buckets[i].key = copy(S.dict.buckets[i].key);
    for (uint32_t i = 0; i < n_buckets(); ++i)
        if (S.dict.buckets[i].key)
            S.dict.buckets[i].data = copy(static_cast<const char*>(S.dict.buckets[i].data));
    darray_free(&S.strs);
    S.strs = fresh;
}

}  // namespace

void keyval_init(const char* path) {
    S = {};
    Busy busy;
    S.file = path;
    // Released again if the file is refused (a fatal handler may carry on).
    struct LockOwner {
        int fd;
        ~LockOwner() {
            if (fd >= 0) close(fd);
        }
    } lock{take_lock(path)};
    // Only a file that is not there starts an empty store: any other failure
    // to open it would start one that the first flush writes over the
    // player's file.
    if (FileOwner f{fopen(path, "rb")}) {
        load(std::move(f));
    } else if (errno == ENOENT) {
        dict_init(&S.dict);
        S.strs = darray_create(1, kPoolReserve);
    } else {
        store_failed("Unable to open keyval file %s: %s", path, strerror(errno));
    }
    S.lock_fd = lock.fd;
    lock.fd = -1;
    S.initialized = true;
    log_add_fatal_hook(flush_on_fatal);
    if (keyval_cs < 0) keyval_cs = critsec_make();
    if (keyval_cs < 0) LOG_ERROR("Out of critical sections");
}

void keyval_close(void) {
    if (!S.initialized) return;
    if (S.n_writes > 0) {
        keyval_gc();
        keyval_flush();
    }
    log_remove_fatal_hook(flush_on_fatal);
    {
        CsLock lock;
        dict_free(&S.dict);
        darray_free(&S.strs);
        if (S.lock_fd >= 0) close(S.lock_fd);
        S = {};
    }
}

const char* keyval_get(const char* key, const char* def) {
    CsLock lock;
    const void* v = dict_get(&S.dict, key);
    return v ? static_cast<const char*>(v) : def;
}

int keyval_get_int(const char* key, int def) {
    const void* v = dict_get(&S.dict, key);
    int out;
    if (!v || sscanf(static_cast<const char*>(v), "%d", &out) != 1) return def;
    return out;
}

float keyval_get_float(const char* key, float def) {
    const void* v = dict_get(&S.dict, key);
    float out;
    if (!v || sscanf(static_cast<const char*>(v), "%f", &out) != 1) return def;
    return out;
}

bool keyval_get_bool(const char* key, bool def) {
    const void* v = dict_get(&S.dict, key);
    if (!v) return def;
    return static_cast<const char*>(v)[0] != 0;
}

void keyval_set(const char* key, const char* value) {
    Busy busy;
    bool flush = false;
    {
        CsLock lock;
        size_t klen = strlen(key) + 1, vlen = strlen(value) + 1;
        if ((uint64_t)S.strs.size + klen + vlen > UINT32_MAX - kFileBase)
            LOG_ERROR("keyval pool overflow");
        // Either argument may point into the pool, which may move below.
        auto old = reinterpret_cast<uintptr_t>(S.strs.data);
        uint32_t old_size = S.strs.size;
        auto kp = reinterpret_cast<uintptr_t>(key), vp = reinterpret_cast<uintptr_t>(value);
        uint32_t need = old_size + (uint32_t)(klen + vlen), cap = S.strs.reserved;
        while (cap < need) cap = cap > UINT32_MAX / 2 ? UINT32_MAX : cap * 2;
        darray_reserve(&S.strs, cap);
        auto now = reinterpret_cast<uintptr_t>(S.strs.data);
        if (now != old) {
            rebase(old, old_size, now);
            if (kp - old < old_size) key = reinterpret_cast<const char*>(kp - old + now);
            if (vp - old < old_size) value = reinterpret_cast<const char*>(vp - old + now);
        }
        char* k = pool_data() + old_size;
        memcpy(k, key, klen);
        memcpy(k + klen, value, vlen);
        S.strs.size = need;
        dict_set(&S.dict, k, k + klen);
        flush = ++S.n_writes >= kFlushEvery;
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

namespace {

// A file error while the store is written (a full disk, a folder gone).
struct WriteFailed {
    char text[512];
};

[[noreturn]] void raise_write_failed(void*, const char* text) {
    WriteFailed e;
    snprintf(e.text, sizeof e.text, "%s", text);
    throw e;
}

}  // namespace

void keyval_flush(void) {
    Busy busy;
    uint32_t start = SDL_GetTicks();
    {
        CsLock lock;
        if (S.n_writes == 0) {
            S.committed = false;
            return;
        }
        // The file only grows between collections: collect once the dead
        // strings outweigh the live ones.
        if (S.strs.size > 2 * live_bytes()) gc_locked();
        size_t length;
        BlockOwner<unsigned char> img{build_image(&length)};
        try {
            FileErrorScope scope(raise_write_failed, nullptr);
            file_write_replacing(S.file, img.get(), length);
        } catch (const WriteFailed& e) {
            // The file on disk is the last one saved; the changes stay pending
            // and the next flush tries again.
            LOG_WARNING(kSaveFailed, S.file, e.text);
            return;
        }
        S.n_writes = 0;
        S.committed = false;
    }
    LOG_INFO("keyval db flushed in %ums", SDL_GetTicks() - start);
}

void keyval_gc(void) {
    Busy busy;
    CsLock lock;
    gc_locked();
}

void keyval_wipe(void) {
    CsLock lock;
    dict_free(&S.dict);
    dict_init(&S.dict);
    S.strs.size = 0;
    // Counts as a change, so the next flush (or closing) saves the empty store.
    ++S.n_writes;
}

void keyval_app_suspend(void) {
    if (!S.initialized) return;
    keyval_gc();
    keyval_flush();
}

void keyval_commit(void) {
    if (S.initialized) S.committed = true;
}

void keyval_flush_committed(void) {
    if (S.committed) keyval_flush();
}

uint32_t keyval_pending_writes(void) { return S.n_writes; }

bool keyval_commit_pending(void) { return S.committed; }

bool keyval_is_open(void) { return S.initialized; }

const Dict* keyval_table(void) { return &S.dict; }

const DArray* keyval_pool(void) { return &S.strs; }

const char* keyval_check_file(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    const char* error = kDamaged;
    if (fseek(f, 0, SEEK_END) == 0) {
        const long n = ftell(f);
        if (n >= (long)kHeaderSize && fseek(f, 0, SEEK_SET) == 0) {
            const size_t size = (size_t)n;
            BlockOwner<unsigned char> img{static_cast<unsigned char*>(MEM_ALLOC(size))};
            if (fread(img.get(), 1, size, f) == size) {
                Checked checked;
                error = validate(img.get(), size, &checked);
            }
        }
    }
    fclose(f);
    return error;
}
