// Parses arbitrary bytes as a replay file; whatever parses must serialise
// back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "korvo/memory.h"
#include "zeppa2/simreplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    uint32_t before = mem_count();
    SimReplay r{};
    char err[160];
    if (simreplay_parse(data, size, &r, err, sizeof err)) {
        size_t n = 0;
        uint8_t* back = simreplay_serialize(&r, &n);
        // The level name is re-padded with zeros; everything else is kept.
        if (n != size || std::memcmp(back, data, 12) != 0 ||
            std::memcmp(back + 16, data + 16, n - 16) != 0)
            abort();
        MEM_FREE(back);
        simreplay_free(&r);
    } else if (err[0] == 0) {
        abort();
    }
    if (mem_count() != before) abort();
    return 0;
}
