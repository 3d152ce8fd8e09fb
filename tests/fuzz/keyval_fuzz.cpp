// Loads arbitrary bytes as a store file. A file that loads must give every
// entry back through lookups, and what the store writes of it must load again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "korvo/keyval.h"

// A plain buffer, so it is still there when the file is removed at exit.
static char store_path_buf[64];
static char lock_path_buf[80];

static const char* store_path() {
    if (!store_path_buf[0]) {
        snprintf(store_path_buf, sizeof store_path_buf, "/tmp/keyval_fuzz_%d.db", (int)getpid());
        snprintf(lock_path_buf, sizeof lock_path_buf, "%s.lock", store_path_buf);
        atexit([] {
            remove(store_path_buf);
            remove(lock_path_buf);
        });
    }
    return store_path_buf;
}

static bool load(const uint8_t* data, size_t size) {
    FILE* f = fopen(store_path(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    try {
        keyval_init(store_path());
    } catch (const FuzzFatal&) {
        return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    if (!load(data, size)) return 0;
    for (uint32_t i = 0; i <= keyval_table()->mask; ++i) {
        const DictEntry& e = keyval_table()->buckets[i];
        if (e.key && strcmp(keyval_get(e.key, nullptr), static_cast<const char*>(e.data)) != 0)
            abort();
    }
    keyval_set("fuzz", "x");  // closing then collects and writes the store
    keyval_close();
    FILE* f = fopen(store_path(), "rb");
    std::string again;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) again.append(buf, n);
    fclose(f);
    if (!load(reinterpret_cast<const uint8_t*>(again.data()), again.size())) abort();
    if (strcmp(keyval_get("fuzz", ""), "x") != 0) abort();
    keyval_close();
    return 0;
}
