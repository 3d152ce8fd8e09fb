/*
 * Translates shown strings through a selected MML language file and can also collect every string
 * asked for into base.loc. loc_select parses the file and maps each root child's name (source
 * string) to its value (translation); loc_str looks text up there. When collecting, loc_str also
 * counts each string, and loc_close merges the collected strings into base.loc.
 */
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

constexpr const char* kBasePath = "base.loc";

// The selected language and the collection of shown strings.
struct State {
    // While true, loc_str returns its argument unchanged; only loc_select of a file other than
    // "base" clears it.
    bool passthrough = true;
    char* current_lang = nullptr;  // tracked copy of the selected file's path
    MMLObject loc_mml = {};
    Dict loc_dict = {};  // source string -> translation, both in loc_mml
    bool genbase = false;
    Dict base_dict = {};  // collected string (in base_strs) -> use count
    // Collected strings stored back to back with their terminators; base_dict keys point into this
    // buffer, so they must follow it when it is reallocated.
    DArray base_strs = {};
};
State S;

void drop_language() {
    if (!S.current_lang) return;
    S.passthrough = true;
    MEM_FREE(S.current_lang);
    S.current_lang = nullptr;
    mml_free(&S.loc_mml);
    dict_free(&S.loc_dict);
}

// Records one more use of text, copying it into the pool the first time.
void collect(const char* text) {
    if (auto* e = dict_entry(&S.base_dict, text)) {
        // The use count lives in the data pointer itself, starting at 1.
        e->data = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(e->data) + 1);
        return;
    }
    auto old = reinterpret_cast<uintptr_t>(S.base_strs.data);
    uint32_t old_size = S.base_strs.size, len = (uint32_t)strlen(text) + 1;
    darray_append_multi(&S.base_strs, text, len);
    auto now = reinterpret_cast<uintptr_t>(S.base_strs.data);
    if (now != old) {
        for (uint32_t i = 0; i <= S.base_dict.mask; ++i) {
            auto k = reinterpret_cast<uintptr_t>(S.base_dict.buckets[i].key);
            // Unsigned subtraction wraps keys below old to huge values, so only keys inside the
            // old buffer are rebased: a key at old + 12 becomes now + 12.
            if (k && k - old < old_size)
                S.base_dict.buckets[i].key = reinterpret_cast<const char*>(k - old + now);
        }
    }
    dict_set(&S.base_dict, static_cast<char*>(S.base_strs.data) + old_size,
             reinterpret_cast<void*>(uintptr_t{1}));
}

void write_base() {
    MMLObject doc;
    if (file_exists(kBasePath)) {
        char* text = txtfile_read(kBasePath);
        bool ok = mml_deserialize(&doc, text);
        MEM_FREE(text);
        if (!ok) LOG_ERROR("Can't parse %s", kBasePath);
    } else {
        mml_empty(&doc);
        mml_set_name(&doc, 0, "lang");
        mml_setval_str(&doc, 0, "base");
    }
    // Strings the file already lists leave base_dict so they are not added twice; last ends on the
    // final existing child, so new nodes chain after it or become the root's first child.
    NodeIdx last = 0;
    for (NodeIdx c = mml_get_first_child(&doc, 0); c; c = mml_get_next(&doc, c)) {
        dict_delete(&S.base_dict, mml_get_name(&doc, c));
        last = c;
    }
    for (uint32_t i = 0; i <= S.base_dict.mask; ++i) {
        const char* key = S.base_dict.buckets[i].key;
        if (!key) continue;
        // Name and value are both the source string, so the new entry translates a string to
        // itself.
        NodeIdx n = mml_node(&doc, key, key);
        if (last)
            mml_get_nodeptr(&doc, last)->next = n;
        else
            mml_get_nodeptr(&doc, 0)->first_child = n;
        last = n;
    }
    char* out = mml_serialize(&doc);
    txtfile_write(kBasePath, out);
    MEM_FREE(out);
    mml_free(&doc);
}

}  // namespace

void loc_init(const char*, bool no_base) {
    // A second call while collecting keeps the strings gathered so far.
    if (S.genbase) return;  // already collecting
    S.genbase = !no_base;
    if (S.genbase) {
        dict_init(&S.base_dict);
        S.base_strs = darray_create(1, 0);
    }
}

void loc_select(const char* path) {
    // Reselecting the current file does not parse it again.
    if (S.current_lang && strcmp(S.current_lang, path) == 0) return;
    drop_language();
    if (strcmp(path, "base") == 0) return;
    S.current_lang = STRCLONE(path);
    char* text = txtfile_read(path);
    bool ok = mml_deserialize(&S.loc_mml, text);
    MEM_FREE(text);
    if (!ok) LOG_ERROR("Unable to parse lang %s", path);
    dict_init(&S.loc_dict);
    for (NodeIdx c = mml_get_first_child(&S.loc_mml, 0); c; c = mml_get_next(&S.loc_mml, c))
        dict_insert(&S.loc_dict, mml_get_name(&S.loc_mml, c),
                    const_cast<char*>(mml_getval_str(&S.loc_mml, c)));
    S.passthrough = false;
}

const char* loc_str(const char* text) {
    if (S.genbase) collect(text);
    if (S.passthrough) return text;
    const void* t = dict_get(&S.loc_dict, text);
    if (t) return static_cast<const char*>(t);
    LOG_WARNING("Can't translate string \"%s\"", text);
    return text;
}

void loc_close(void) {
    if (S.genbase) {
        write_base();
        dict_free(&S.base_dict);
        darray_free(&S.base_strs);
    }
    drop_language();
    // Restores every default, passthrough included, so loc_init can start afresh.
    S = {};
}
