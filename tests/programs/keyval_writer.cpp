// Helper for the key-value store tests.
//   keyval_writer write PATH   rounds of writes and flushes until killed
//   keyval_writer check PATH   loads PATH and checks that it holds one
//                              consistent state; prints "round R" (exit 0),
//                              or what is wrong (exit 2). A refused file, or
//                              a store another process has open, ends the
//                              program with status 1.
//   keyval_writer dump PATH    prints every key and value, one per line
//
// Each run starts again at the round the file holds. In round r the writer sets "round" to r, then
// each key k0..k199 to "r:i:" followed by a filler whose length depends on r, flushing on the way
// (every 32 writes) and at the end of the round; every tenth round it also
// compacts the pool. So any file on disk holds round R and keys of round R or
// R - 1 (the first round: absent or round 1).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvo/async.h"
#include "korvo/keyval.h"
#include "korvo/log.h"

namespace {

constexpr int kKeys = 200;

std::string value_for(int round, int i) {
    return std::to_string(round) + ":" + std::to_string(i) + ":" +
           std::string((size_t)(round * 7 + i) % 20011, (char)('a' + i % 26));
}

int write(const char* path) {
    keyval_init(path);
    // An interrupted round is done again.
    int first = keyval_get_int("round", 1);
    for (int round = first;; ++round) {
        keyval_set_int("round", round);
        for (int i = 0; i < kKeys; ++i)
            keyval_set(("k" + std::to_string(i)).c_str(), value_for(round, i).c_str());
        if (round % 10 == 0) keyval_gc();
        keyval_flush();
    }
}

int check(const char* path) {
    keyval_init(path);
    int round = keyval_get_int("round", 0);
    for (int i = 0; i < kKeys; ++i) {
        std::string key = "k" + std::to_string(i);
        const char* v = keyval_get(key.c_str(), nullptr);
        if (!v) {
            if (round <= 1) continue;
            printf("missing %s in round %d\n", key.c_str(), round);
            return 2;
        }
        int r = atoi(v);
        if ((r != round && r != round - 1) || value_for(r, i) != v) {
            printf("bad %s=%s in round %d\n", key.c_str(), v, round);
            return 2;
        }
    }
    keyval_close();
    printf("round %d\n", round);
    return 0;
}

int dump(const char* path) {
    keyval_init(path);
    for (uint32_t i = 0; i <= keyval_table()->mask; ++i)
        if (keyval_table()->buckets[i].key)
            printf("%s=%s\n", keyval_table()->buckets[i].key,
                   static_cast<const char*>(keyval_table()->buckets[i].data));
    keyval_close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 3;
    _async_init();
    log_set_level(1);
    if (strcmp(argv[1], "write") == 0) return write(argv[2]);
    if (strcmp(argv[1], "check") == 0) return check(argv[2]);
    if (strcmp(argv[1], "dump") == 0) return dump(argv[2]);
    return 3;
}
