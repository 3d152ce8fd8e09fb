// Tweakables: entries, the tweak file, overload sets and the tuning panel.
#include "korvo/tweakables.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "korvo/files.h"
#include "korvo/gui.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/mml.h"
#include "korvo/sys_misc_sdl.h"

namespace {

constexpr const char* kDefault = "default";
constexpr const char* kUngrouped = "ungrouped";
constexpr uint32_t kTitleSize = 128;
constexpr uint32_t kValueSize = 64;

// Panel state shared by every record.
struct State {
    // Global, so the page slider is reset to 0 only on the first render of any panel in the
    // program.
    bool first_time = true;
    char page_title[kTitleSize] = {};
    char value_text[kValueSize] = {};
};
// Every Tweaks points its page_title into S.page_title, so each render overwrites the title for
// all of them.
State S;

TwVar* var_at(Tweaks* t, uint32_t i) { return static_cast<TwVar*>(darray_get(&t->vars, i)); }
const TwVar* var_at(const Tweaks* t, uint32_t i) {
    return static_cast<const TwVar*>(darray_get(&t->vars, i));
}

bool is_default(const char* overload) { return strcmp(overload, kDefault) == 0; }

// Frees only the entry's strings. The bound variable is never owned.
void free_var(TwVar* v) {
    MEM_FREE(v->group);
    MEM_FREE(v->name);
    MEM_FREE(v->overload);
}

void free_vars(DArray* vars) {
    for (uint32_t i = 0; i < vars->size; ++i) free_var(static_cast<TwVar*>(darray_get(vars, i)));
    darray_free(vars);
}

[[noreturn]] void bad_type() { LOG_ERROR("Unexpected TwVar type"); }

// The entry's current value: its variable's when bound, else the stored one.
TwValue current_value(const TwVar* v) {
    TwValue out{};
    if (!v->target) return v->value;
    switch (v->type) {
        case TWVAR_FLOAT: out.f = *static_cast<const float*>(v->target); break;
        case TWVAR_INT: out.i = *static_cast<const int32_t*>(v->target); break;
        case TWVAR_BOOL: out.b = *static_cast<const bool*>(v->target); break;
        default: bad_type();
    }
    return out;
}

void write_target(const TwVar* v, TwValue value) {
    // Unbound entries are left unchanged, so callers needing the value kept must store it in
    // `value` themselves.
    if (!v->target) return;
    switch (v->type) {
        case TWVAR_FLOAT: *static_cast<float*>(v->target) = value.f; break;
        case TWVAR_INT: *static_cast<int32_t*>(v->target) = value.i; break;
        case TWVAR_BOOL: *static_cast<bool*>(v->target) = value.b; break;
        default: bad_type();
    }
}

// A freshly made entry (or one whose value and range all read as zero).
bool looks_fresh(const TwVar* v) {
    switch (v->type) {
        case TWVAR_FLOAT: return v->value.f == 0.0f && v->min.f == 0.0f && v->max.f == 0.0f;
        case TWVAR_INT: return v->value.i == 0 && v->min.i == 0 && v->max.i == 0;
        case TWVAR_BOOL: return !v->value.b && v->min.i == 0 && v->max.i == 0;
        default: return false;
    }
}

// These names are exactly the ones read_entries accepts, so a saved file reads back.
const char* type_name(uint32_t type) {
    switch (type) {
        case TWVAR_FLOAT: return "float";
        case TWVAR_INT: return "int";
        case TWVAR_BOOL: return "bool";
        default: bad_type();
    }
}

// Floats use %f, so 0.5 is written as 0.500000.
void format_value(char* out, size_t size, uint32_t type, TwValue v) {
    switch (type) {
        case TWVAR_FLOAT: snprintf(out, size, "%f", (double)v.f); break;
        case TWVAR_INT: snprintf(out, size, "%d", v.i); break;
        case TWVAR_BOOL: snprintf(out, size, "%s", v.b ? "true" : "false"); break;
        default: bad_type();
    }
}

// ---- The tweak file ---------------------------------------------------------

bool read_number(MMLObject* doc, NodeIdx node, const char* name, uint32_t type, TwValue* out) {
    // Returns false only when the child is missing. Parsing the text is left to the mml readers.
    NodeIdx n = mml_get_child(doc, node, name);
    if (!n) return false;
    if (type == TWVAR_FLOAT)
        out->f = mml_getval_float(doc, n);
    else
        out->i = mml_getval_int(doc, n);
    return true;
}

// Reads every entry of the document into `vars` (no targets). False on any
// deviation from the file layout.
bool read_entries(MMLObject* doc, DArray* vars) {
    NodeIdx root = mml_root(doc);
    // Expected layout: a "tweakables" root holding "group" nodes, each holding typed entries.
    // Every entry needs an "=" child, and numeric entries also need "min" and "max".
    if (strcmp(mml_get_name(doc, root), "tweakables") != 0) return false;
    for (NodeIdx g = mml_get_first_child(doc, root); g; g = mml_get_next(doc, g)) {
        if (strcmp(mml_get_name(doc, g), "group") != 0) return false;
        for (NodeIdx e = mml_get_first_child(doc, g); e; e = mml_get_next(doc, e)) {
            TwVar v{};
            const char* type = mml_get_name(doc, e);
            if (strcmp(type, "float") == 0)
                v.type = TWVAR_FLOAT;
            else if (strcmp(type, "int") == 0)
                v.type = TWVAR_INT;
            else if (strcmp(type, "bool") == 0)
                v.type = TWVAR_BOOL;
            else
                return false;
            NodeIdx val = mml_get_child(doc, e, "=");
            if (!val) return false;
            if (v.type == TWVAR_BOOL) {
                // Any text other than "true" reads as false.
                v.value.b = strcmp(mml_getval_str(doc, val), "true") == 0;
            } else {
                // The result is ignored because the "=" child was found just above.
                read_number(doc, e, "=", v.type, &v.value);
                if (!read_number(doc, e, "min", v.type, &v.min)) return false;
                if (!read_number(doc, e, "max", v.type, &v.max)) return false;
            }
            NodeIdx ov = mml_get_child(doc, e, "overload");
            // Group and entry names are the node values, not the node names.
            v.group = STRCLONE(mml_getval_str(doc, g));
            v.name = STRCLONE(mml_getval_str(doc, e));
            v.overload = STRCLONE(ov ? mml_getval_str(doc, ov) : kDefault);
            // The array takes the copied entry and owns its cloned strings. On a later failure,
            // the caller frees what was already appended.
            darray_append(vars, &v);
        }
    }
    return true;
}

NodeIdx add_child(MMLObject* doc, NodeIdx parent, const char* name, const char* value) {
    NodeIdx n = mml_node(doc, name, value);
    mml_append(doc, parent, n);
    return n;
}

// The saved form of the entries: the serialised tweak file (tracked text).
char* serialize_vars(const DArray* vars) {
    MMLObject doc;
    mml_empty(&doc);
    NodeIdx root = mml_root(&doc);
    mml_set_name(&doc, root, "tweakables");
    NodeIdx group = 0;
    const char* group_name = nullptr;
    char text[64];
    for (uint32_t i = 0; i < vars->size; ++i) {
        const TwVar* v = static_cast<const TwVar*>(darray_get(vars, i));
        // A new group node starts whenever the group differs from the previous entry's. This
        // relies on each group's entries being contiguous, which find_or_add keeps by inserting at
        // the end of the group's run.
        if (!group_name || strcmp(group_name, v->group) != 0) {
            group = add_child(&doc, root, "group", v->group);
            group_name = v->group;
        }
        NodeIdx e = add_child(&doc, group, type_name(v->type), v->name);
        const bool dflt = is_default(v->overload);
        // Default entries save their bound variable's live value. Overload entries save their
        // stored value, which set_overload fills when their set is left.
        format_value(text, sizeof text, v->type, dflt ? current_value(v) : v->value);
        add_child(&doc, e, "=", text);
        if (v->type != TWVAR_BOOL) {
            format_value(text, sizeof text, v->type, v->min);
            add_child(&doc, e, "min", text);
            format_value(text, sizeof text, v->type, v->max);
            add_child(&doc, e, "max", text);
        }
        if (!dflt) add_child(&doc, e, "overload", v->overload);
    }
    // The caller owns the returned text and frees it with MEM_FREE, as tweaks_close does.
    char* out = mml_serialize(&doc);
    mml_free(&doc);
    return out;
}

// A file error while the tweak file is written.
struct SaveFailed {};
// Throwing lets a file error leave file_write_replacing and reach the catch in save_text.
[[noreturn]] void raise_save_failed(void*, const char*) { throw SaveFailed{}; }

// Replaces the file whole through the one crash-safe write of the file layer
// (a synced temporary file renamed over it), so a crash while saving leaves
// the old file or the new one, never a part. Failures are warnings: an
// installed game may keep its tweak file in a read-only folder.
void save_text(const char* path, const char* text) {
    try {
        // While the scope exists, file errors go to raise_save_failed.
        FileErrorScope scope(raise_save_failed, nullptr);
        file_write_replacing(path, text, strlen(text));
    } catch (const SaveFailed&) {
        LOG_WARNING("Unable to save tweakable vars to %s", path);
    }
}

// ---- Entries ----------------------------------------------------------------

// Index of the entry for (group, name, overload), following the lookup rule:
// the overload's own entry, else the group run's "default" entry, else a new
// zeroed entry at the end of the group's run (or of the array).
uint32_t find_or_add(Tweaks* t, const char* group, const char* name, const char* overload) {
    uint32_t first = 0;
    while (first < t->vars.size && strcmp(var_at(t, first)->group, group) != 0) ++first;
    uint32_t end = first;
    while (end < t->vars.size && strcmp(var_at(t, end)->group, group) == 0) ++end;
    for (uint32_t i = first; i < end; ++i) {
        const TwVar* v = var_at(t, i);
        if (strcmp(v->name, name) == 0 && strcmp(v->overload, overload) == 0) return i;
    }
    if (!is_default(overload)) {
        for (uint32_t i = first; i < end; ++i) {
            const TwVar* v = var_at(t, i);
            if (strcmp(v->name, name) == 0 && is_default(v->overload)) return i;
        }
    }
    TwVar v{};
    v.group = STRCLONE(group);
    v.name = STRCLONE(name);
    v.overload = STRCLONE(overload);
    darray_insert(&t->vars, end, &v);
    return end;
}

void widen_label(Tweaks* t, const char* name) {
    // label_width tracks the widest registered name, which positions the sliders.
    const float w = font_width(t->font, name);
    if (w > t->label_width) t->label_width = w;
}

// Registration: binds `variable` to the entry, exchanging values by the
// fresh-entry rule.
void bind(Tweaks* t, const char* name, void* variable, uint32_t type, TwValue min, TwValue max) {
    TwVar* v = var_at(t, find_or_add(t, t->group, name, t->overload));
    if (!looks_fresh(v) && v->type != type) {
        // A file entry of another type than the program's variable: the
        // variable keeps its value and the entry takes the program's type.
        LOG_WARNING("Tweakable %s/%s changed type; keeping the built-in value", v->group, v->name);
        // Clearing leaves the entry all zero, so the fresh-entry branch below takes it over.
        v->value = TwValue{};
        v->min = v->max = TwValue{};
        v->target = nullptr;
    }
    if (looks_fresh(v)) {
        v->type = type;
        v->target = variable;
        if (type != TWVAR_BOOL) {
            v->min = min;
            v->max = max;
        }
        widen_label(t, name);
        return;
    }
    // The copy points at the new variable while current_value still reads the entry's old binding
    // or stored value. Registering a second variable under the same name therefore copies the
    // first variable's live value.
    TwVar bound = *v;
    bound.target = variable;
    write_target(&bound, current_value(v));
    v->target = variable;
}

void set_overload(Tweaks* t, const char* name) {
    if (!name) name = kDefault;
    if (strcmp(name, t->overload) == 0) return;
    // Switching between two non-default sets goes through default first, so variables the new set
    // does not cover get their default values back.
    if (!is_default(name) && !is_default(t->overload)) set_overload(t, kDefault);
    for (uint32_t i = 0; i < t->vars.size; ++i) {
        TwVar* v = var_at(t, i);
        // Bound entries of the set being left save their variables' live values before anything is
        // overwritten.
        if (v->target && strcmp(v->overload, t->overload) == 0) v->value = current_value(v);
    }
    for (uint32_t i = 0; i < t->vars.size; ++i) {
        TwVar* v = var_at(t, i);
        if (strcmp(v->overload, name) != 0) continue;
        if (!v->target) {
            // An entry of the new set that is not yet bound borrows the default entry's variable
            // when the types match.
            const TwVar* d = tweaks_find(t, v->group, v->name, kDefault);
            if (d && d->type == v->type) v->target = d->target;
        }
        write_target(v, v->value);
    }
    // The new name is cloned before the old string is freed.
    char* copy = STRCLONE(name);
    MEM_FREE(t->overload);
    t->overload = copy;
}

}  // namespace

// A missing file starts the panel with no entries, and an unparsable one is fatal. loaded_text
// keeps the re-serialised form of what was read, so tweaks_close compares like with like and
// writes only on a real change.
Tweaks* tweaks_init(const char* path, RectF dest, uint32_t layer, FontHandle font) {
    DArray vars = darray_create(sizeof(TwVar), 0);
    char* loaded = nullptr;
    if (file_exists(path)) {
        MMLObject doc;
        bool ok = mml_deserialize(&doc, BlockOwner<char>{txtfile_read(path)}.get());
        if (ok) {
            ok = read_entries(&doc, &vars);
            mml_free(&doc);
        }
        if (!ok) {
            free_vars(&vars);
            LOG_ERROR("Unable to parse tweakable vars from %s", path);
        }
        loaded = serialize_vars(&vars);
    }
    Tweaks* t = static_cast<Tweaks*>(MEM_CALLOC(1, sizeof(Tweaks)));
    t->path = STRCLONE(path);
    t->dest = dest;
    t->layer = layer;
    t->font = font;
    t->text_color = TWEAKS_TEXT_COLOR;
    t->highlight_color = TWEAKS_HIGHLIGHT_COLOR;
    t->row_height = TWEAKS_ROW_HEIGHT;
    // The row after the title row is subtracted. For example, a height of 300 with rows of 20
    // gives 14 rows. The count is at least 1 and capped at a million.
    const float rows = floorf((dest.bottom - dest.top) / TWEAKS_ROW_HEIGHT) - 1.0f;
    t->rows_per_page = rows >= 1.0f ? (uint32_t)fminf(rows, 1e6f) : 1;
    // Group names are held by pointer only. find_or_add clones them when it creates an entry.
    t->group = kUngrouped;
    t->overload = STRCLONE(kDefault);
    // -1 until the first tweaks_render picks a page.
    t->page = -1;
    t->page_title = S.page_title;
    t->vars = vars;
    t->loaded_text = loaded;
    for (uint32_t i = 0; i < t->vars.size; ++i) widen_label(t, var_at(t, i)->name);
    return t;
}

void tweaks_close(Tweaks* t) {
    // Returning to default first stores the live values of any active overload set and restores
    // the default ones, which serialize_vars then reads.
    set_overload(t, kDefault);
    char* text = serialize_vars(&t->vars);
    if (!t->loaded_text || strcmp(text, t->loaded_text) != 0) save_text(t->path, text);
    MEM_FREE(text);
    if (t->loaded_text) MEM_FREE(t->loaded_text);
    free_vars(&t->vars);
    MEM_FREE(t->overload);
    MEM_FREE(t->path);
    MEM_FREE(t);
}

// The string is not copied, so it must stay valid until the registrations that use it.
void tweaks_group(Tweaks* t, const char* name) { t->group = name; }

void tweaks_float(Tweaks* t, const char* name, float* variable, float min, float max) {
    // The range only takes effect when bind finds a fresh entry.
    TwValue lo{}, hi{};
    lo.f = min;
    hi.f = max;
    bind(t, name, variable, TWVAR_FLOAT, lo, hi);
}

void tweaks_int(Tweaks* t, const char* name, int32_t* variable, int32_t min, int32_t max) {
    TwValue lo{}, hi{};
    lo.i = min;
    hi.i = max;
    bind(t, name, variable, TWVAR_INT, lo, hi);
}

void tweaks_bool(Tweaks* t, const char* name, bool* variable) {
    bind(t, name, variable, TWVAR_BOOL, TwValue{}, TwValue{});
}

void tweaks_overload(Tweaks* t, const char* name) { set_overload(t, name); }

TwVar* tweaks_find(Tweaks* t, const char* group, const char* name, const char* overload) {
    // Exact match on all three keys, with no fallback to the default entry, unlike find_or_add.
    for (uint32_t i = 0; i < t->vars.size; ++i) {
        TwVar* v = var_at(t, i);
        if (strcmp(v->group, group) == 0 && strcmp(v->name, name) == 0 &&
            strcmp(v->overload, overload) == 0)
            return v;
    }
    return nullptr;
}

// ---- The panel --------------------------------------------------------------

namespace {

// Pixel offsets: the overload line sits above the panel, and the sliders sit right of the widest
// label.
constexpr float kOverloadLineOffset = 35.0f;
constexpr float kPageSliderGap = 8.0f;
constexpr float kValueSliderGap = 28.0f;

// End of the row (entries of one group and name) starting at i.
uint32_t row_end(const Tweaks* t, uint32_t i) {
    const TwVar* first = var_at(t, i);
    uint32_t j = i + 1;
    while (j < t->vars.size && strcmp(var_at(t, j)->group, first->group) == 0 &&
           strcmp(var_at(t, j)->name, first->name) == 0)
        ++j;
    return j;
}

struct PageInfo {
    uint32_t first;     // first entry of the page
    const char* group;  // its group
    uint32_t in_group;  // page number within the group, from 1
};

// Walks the pages; returns their number and fills `info` for page `wanted`.
uint32_t walk_pages(const Tweaks* t, uint32_t wanted, PageInfo* info) {
    uint32_t pages = 0, rows = 0, in_group = 0;
    const char* group = nullptr;
    for (uint32_t i = 0; i < t->vars.size; i = row_end(t, i)) {
        const TwVar* v = var_at(t, i);
        const bool new_group = !group || strcmp(group, v->group) != 0;
        // A page ends at a group change or after rows_per_page rows. For example, with 3 rows a
        // page, 5 rows in group a and 1 in b give pages a 1, a 2 and b 1, 3 in all. When `wanted`
        // is UINT32_MAX, `info` is never filled.
        if (new_group || rows == t->rows_per_page) {
            in_group = new_group ? 1 : in_group + 1;
            group = v->group;
            rows = 0;
            if (pages == wanted && info) *info = PageInfo{i, group, in_group};
            ++pages;
        }
        ++rows;
    }
    return pages;
}

// The entry a row shows: the active set's, else the row's first "default"
// entry (else its first entry).
uint32_t shown_entry(const Tweaks* t, uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i)
        if (strcmp(var_at(t, i)->overload, t->overload) == 0) return i;
    for (uint32_t i = begin; i < end; ++i)
        if (is_default(var_at(t, i)->overload)) return i;
    return begin;
}

// Clicking a name with an overload set active: gives the value its own entry
// in the set, or removes it again. Returns the shown entry; `end` follows the
// row's changes.
uint32_t toggle_overload(Tweaks* t, uint32_t begin, uint32_t* end, uint32_t shown) {
    TwVar* v = var_at(t, shown);
    // The live value is stored first, so that the copy, or the entry being removed, carries it.
    if (v->target) v->value = current_value(v);
    if (is_default(v->overload)) {
        // The copy shares the variable binding and is inserted at `shown`, ahead of the default
        // entry it came from.
        TwVar copy = *v;
        copy.group = STRCLONE(v->group);
        copy.name = STRCLONE(v->name);
        copy.overload = STRCLONE(t->overload);
        darray_insert(&t->vars, shown, &copy);
        ++*end;
    } else {
        uint32_t dflt = *end;
        for (uint32_t i = begin; i < *end; ++i)
            if (is_default(var_at(t, i)->overload)) dflt = i;
        if (dflt == *end) return shown;  // nothing to fall back to: keep it
        free_var(v);
        darray_remove(&t->vars, shown);
        --*end;
        // Removing `shown` shifts later entries down one place. For example, shown 4 and default 6
        // make the default 5.
        shown = dflt > shown ? dflt - 1 : dflt;
    }
    // Fetched again because inserting or removing moves entries within the array. Writing back
    // puts the row's new shown value into the variable.
    v = var_at(t, shown);
    write_target(v, v->value);
    return shown;
}

}  // namespace

// Gives the value's fraction of its range, without clamping. For example, min 0, max 10 and value
// 2.5 give 0.25. An empty range gives 0.
float tweaks_slider_position(const TwVar* v) {
    const TwValue value = current_value(v);
    switch (v->type) {
        case TWVAR_FLOAT: {
            const float range = v->max.f - v->min.f;
            return range != 0.0f ? (value.f - v->min.f) / range : 0.0f;
        }
        case TWVAR_INT: {
            const float range = (float)v->max.i - (float)v->min.i;
            return range != 0.0f ? ((float)value.i - (float)v->min.i) / range : 0.0f;
        }
        case TWVAR_BOOL: return value.b ? 1.0f : 0.0f;
        default: bad_type();
    }
}

// Integers truncate toward zero. For example, min 0, max 10 and position 0.37 give 3.7, stored as
// 3. Bools switch on above 0.5.
void tweaks_set_from_slider(TwVar* v, float position) {
    TwValue value{};
    switch (v->type) {
        case TWVAR_FLOAT: value.f = lerp(v->min.f, v->max.f, position); break;
        case TWVAR_INT:
            value.i = (int32_t)truncf(lerp((float)v->min.i, (float)v->max.i, position));
            break;
        case TWVAR_BOOL: value.b = position > 0.5f; break;
        default: bad_type();
    }
    if (v->target)
        write_target(v, value);
    else
        v->value = value;
}

// With no page wanted, the walk only counts pages.
uint32_t tweaks_page_count(const Tweaks* t) { return walk_pages(t, UINT32_MAX, nullptr); }

// Draws the overload line above the panel, the page slider and title, then one labelled slider per
// row of the chosen page. The value slider is reset to the live value every frame, so changes made
// elsewhere show up.
void tweaks_render(Tweaks* t) {
    const float x1 = t->dest.left, y1 = t->dest.top, x2 = t->dest.right;
    char line[kTitleSize];
    snprintf(line, sizeof line, "overload: %s", t->overload);
    const Vector2 overload_at{x1, y1 - kOverloadLineOffset};
    font_draw(t->font, line, t->layer, &overload_at, t->highlight_color);

    // The page: chosen by the page slider, looked up again every frame so
    // that registrations made meanwhile cannot leave it pointing elsewhere.
    const Vector2 page_slider{x1 + t->label_width + kPageSliderGap, y1};
    if (S.first_time) {
        gui_setstate_slider(&page_slider, 0.0f);
        S.first_time = false;
    }
    const float v = gui_slider(&page_slider);
    const uint32_t pages = tweaks_page_count(t);
    if (pages == 0) return;
    // For example, with 3 pages, a slider at 0.5 picks page 1. A slider at 1.0 gives 3, which is
    // clamped to the last page, 2.
    const float chosen = floorf(v * (float)pages);
    const uint32_t page =
        chosen < 0.0f ? 0 : (chosen >= (float)pages ? pages - 1 : (uint32_t)chosen);
    PageInfo info{};
    walk_pages(t, page, &info);
    snprintf(S.page_title, sizeof S.page_title, "page: %s %u", info.group, info.in_group);
    t->page = (int32_t)page;
    t->page_title = S.page_title;
    t->page_first = info.first;

    float y = y1;
    const Vector2 title_at{x1, y};
    font_draw(t->font, t->page_title, t->layer, &title_at, t->text_color);
    y += t->row_height;

    const bool overloaded = !is_default(t->overload);
    const Vector2 mouse = mouse_vec();
    uint32_t rows = 0;
    for (uint32_t i = t->page_first; i < t->vars.size && rows < t->rows_per_page; ++rows) {
        // A page never runs past its group, matching the breaks walk_pages makes.
        if (rows > 0 && strcmp(var_at(t, i)->group, var_at(t, t->page_first)->group) != 0) break;
        uint32_t end = row_end(t, i);
        uint32_t shown = shown_entry(t, i, end);
        {
            const TwVar* s = var_at(t, shown);
            const bool own = overloaded && strcmp(s->overload, t->overload) == 0;
            const Vector2 at{x1, y};
            font_draw(t->font, s->name, t->layer, &at, own ? t->highlight_color : t->text_color);
            const RectF name_rect{x1, y, x1 + font_width(t->font, s->name),
                                  y + font_height(t->font)};
            if (overloaded && mouse_down(MBTN_LEFT) && rectf_contains_point(&name_rect, &mouse))
                shown = toggle_overload(t, i, &end, shown);
        }
        TwVar* s = var_at(t, shown);
        const Vector2 slider{x1 + t->label_width + kValueSliderGap, y};
        const float mapped = tweaks_slider_position(s);
        gui_setstate_slider(&slider, mapped);
        const float moved = gui_slider(&slider);
        // The value is written only when the returned position differs from the one just set.
        if (moved != mapped) tweaks_set_from_slider(s, moved);

        const TwValue value = current_value(s);
        if (s->type == TWVAR_FLOAT)
            snprintf(S.value_text, sizeof S.value_text, "%f", (double)value.f);
        else if (s->type == TWVAR_INT)
            snprintf(S.value_text, sizeof S.value_text, "%i", value.i);
        else
            snprintf(S.value_text, sizeof S.value_text, "%s", value.b ? "true" : "false");
        const Vector2 value_at{x2 - font_width(t->font, S.value_text), y};
        font_draw(t->font, S.value_text, t->layer, &value_at, t->text_color);
        y += t->row_height;
        // Moves to the next row. `end` has already absorbed any insertion or removal made by
        // toggle_overload.
        i = end;
    }
}
