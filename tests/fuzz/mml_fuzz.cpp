// Parses arbitrary text as a document; whatever parses must come back
// unchanged through both writers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "korvo/memory.h"
#include "korvo/mml.h"

static std::string take(char* s) {
    std::string r(s);
    mem_free(s);
    return r;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    if (size > 1 << 13) return 0;  // the indented form grows with depth squared
    std::string text(reinterpret_cast<const char*>(data), size);  // stops at an inner zero
    MMLObject m;
    if (!mml_deserialize(&m, text.c_str())) {
        if (m.nodes.data || m.strings.data || mml_last_error(&m)[0] == 0) abort();
        return 0;
    }
    std::string compact = take(mml_serialize_compact(&m));
    std::string indented = take(mml_serialize(&m));
    for (const std::string* t : {&compact, &indented}) {
        MMLObject back;
        if (!mml_deserialize(&back, t->c_str())) abort();
        if (take(mml_serialize_compact(&back)) != compact) abort();
        mml_free(&back);
    }
    mml_free(&m);
    return 0;
}
