#include "korvo/localization.h"

#include <cstdint>
#include <cstring>

#include "korvo/darray.h"
#include "korvo/datastruct.h"
#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/mml.h"

namespace {

bool passthrough = true;
char* current_lang = nullptr;  // tracked copy of the selected file's path
MMLObject loc_mml;
Dict loc_dict;  // source string -> translation, both in loc_mml
bool genbase = false;
Dict base_dict;  // collected string (in base_strs) -> use count
DArray base_strs;
const char* const base_path = "base.loc";

void drop_language() {
    if (!current_lang) return;
    passthrough = true;
    MEM_FREE(current_lang);
    current_lang = nullptr;
    mml_free(&loc_mml);
    dict_free(&loc_dict);
}

// Records one more use of text, copying it into the pool the first time.
void collect(const char* text) {
    if (auto* e = dict_entry(&base_dict, text)) {
        e->data = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(e->data) + 1);
        return;
    }
    auto old = reinterpret_cast<uintptr_t>(base_strs.data);
    uint32_t old_size = base_strs.size, len = (uint32_t)strlen(text) + 1;
    darray_append_multi(&base_strs, text, len);
    auto now = reinterpret_cast<uintptr_t>(base_strs.data);
    if (now != old) {
        for (uint32_t i = 0; i <= base_dict.mask; ++i) {
            auto k = reinterpret_cast<uintptr_t>(base_dict.buckets[i].key);
            if (k && k - old < old_size)
                base_dict.buckets[i].key = reinterpret_cast<const char*>(k - old + now);
        }
    }
    dict_set(&base_dict, static_cast<char*>(base_strs.data) + old_size,
             reinterpret_cast<void*>(uintptr_t{1}));
}

void write_base() {
    MMLObject doc;
    if (file_exists(base_path)) {
        char* text = txtfile_read(base_path);
        bool ok = mml_deserialize(&doc, text);
        MEM_FREE(text);
        if (!ok) LOG_ERROR("Can't parse %s", base_path);
    } else {
        mml_empty(&doc);
        mml_set_name(&doc, 0, "lang");
        mml_setval_str(&doc, 0, "base");
    }
    NodeIdx last = 0;
    for (NodeIdx c = mml_get_first_child(&doc, 0); c; c = mml_get_next(&doc, c)) {
        dict_delete(&base_dict, mml_get_name(&doc, c));
        last = c;
    }
    for (uint32_t i = 0; i <= base_dict.mask; ++i) {
        const char* key = base_dict.buckets[i].key;
        if (!key) continue;
        NodeIdx n = mml_node(&doc, key, key);
        if (last)
            mml_get_nodeptr(&doc, last)->next = n;
        else
            mml_get_nodeptr(&doc, 0)->first_child = n;
        last = n;
    }
    char* out = mml_serialize(&doc);
    txtfile_write(base_path, out);
    MEM_FREE(out);
    mml_free(&doc);
}

}  // namespace

void loc_init(const char*, bool no_base) {
    if (genbase) return;  // already collecting
    genbase = !no_base;
    if (genbase) {
        dict_init(&base_dict);
        base_strs = darray_create(1, 0);
    }
}

void loc_select(const char* path) {
    if (current_lang && strcmp(current_lang, path) == 0) return;
    drop_language();
    if (strcmp(path, "base") == 0) return;
    current_lang = STRCLONE(path);
    char* text = txtfile_read(path);
    bool ok = mml_deserialize(&loc_mml, text);
    MEM_FREE(text);
    if (!ok) LOG_ERROR("Unable to parse lang %s", path);
    dict_init(&loc_dict);
    for (NodeIdx c = mml_get_first_child(&loc_mml, 0); c; c = mml_get_next(&loc_mml, c))
        dict_insert(&loc_dict, mml_get_name(&loc_mml, c),
                    const_cast<char*>(mml_getval_str(&loc_mml, c)));
    passthrough = false;
}

const char* loc_str(const char* text) {
    if (genbase) collect(text);
    if (passthrough) return text;
    const void* t = dict_get(&loc_dict, text);
    if (t) return static_cast<const char*>(t);
    LOG_WARNING("Can't translate string \"%s\"", text);
    return text;
}

void loc_close(void) {
    if (genbase) {
        write_base();
        dict_free(&base_dict);
        darray_free(&base_strs);
        genbase = false;
    }
    drop_language();
    passthrough = true;
}
