// An animation description of arbitrary text, read through the file layer: a
// damaged description is a normal, fatal outcome; a crash, an over-read or a
// leak is not. Whatever loads is instanced and timed through every sequence.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "korvo/anim.h"
#include "korvo/memory.h"
#include "korvo/mml.h"

namespace {

// Instances every animation the text names and plays each of its sequences.
void exercise(const char* text) {
    MMLObject doc;
    if (!mml_deserialize(&doc, text)) return;
    const NodeIdx root = mml_root(&doc);
    for (NodeIdx a = mml_get_first_child(&doc, root); a; a = mml_get_next(&doc, a)) {
        const char* name = mml_getval_str(&doc, a);
        if (!anim_exists(name)) continue;
        Anim* inst = anim_new_ex(name, 1.0f);
        for (float t : {-5.0f, 0.9f, 1.0f, 1.3f, 7.0f, 1e6f}) anim_frame_ex(inst, t);
        for (NodeIdx s = mml_get_first_child(&doc, a); s; s = mml_get_next(&doc, s)) {
            if (strcmp(mml_get_name(&doc, s), "seq") != 0) continue;
            const char* seq = mml_getval_str(&doc, s);
            if (!anim_seq_exists(name, seq)) continue;
            anim_play_ex(inst, seq, 2.0f);
            for (float t : {1.0f, 2.0f, 2.4f, 3.7f, 50.0f}) anim_frame_ex(inst, t);
        }
        anim_del(inst);
    }
    mml_free(&doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    if (size > 1 << 14) return 0;
    const char* path = fuzz_scratch_file("anim.mml", data, size);
    if (!path) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const uint32_t before = mem_count();
    try {
        anim_init(path);
        exercise(text.c_str());
    } catch (const FuzzFatal&) {
    }
    anim_close();
    mml_cleanup();
    if (mem_count() != before) __builtin_trap();
    return 0;
}
