// Tweakables: named tuning values bound to plain program variables, kept in an
// MML tweak file, with alternative "overload" sets and an on-screen panel.
//
// A module registers each variable with a name, a range and the current group
// (tweaks_group). When the tweak file held a value for that name, the variable
// takes it (and the file's range stays); otherwise the variable keeps its
// built-in value. Closing writes every value back to the file, so values
// adjusted at run time persist; the file is left untouched when nothing
// differs from what it held.
//
// Tweak file:
//   (tweakables _
//     (group GROUP
//       (float NAME (= 1.500000) (min 0.000000) (max 4.000000))
//       (int NAME (= 3) (min 0) (max 10) (overload fast))
//       (bool NAME (= true))))
// The root is "tweakables", every root child "group"; an entry is named by its
// type ("float", "int" or "bool") and its value is the entry name. "=" is
// required; "min" and "max" are required for float and int; "overload" names
// the overload set (absent for "default"). Floats are written with "%f", ints
// with "%d", bools as "true"/"false" (read as true exactly when "true").
//
// Fatal texts:
//   "Unable to parse tweakable vars from %s"  (tweaks_init, malformed file)
//   "Unexpected TwVar type"                   (saving or showing an entry)
// Warnings:
//   "Unable to save tweakable vars to %s"     (closing; the folder or file
//                                              cannot be written)
//   "Tweakable %s/%s changed type; keeping the built-in value"
//                                             (a registration whose type differs
//                                              from the file's entry)
//
// Variables registered with a record must outlive it: closing reads them.
#pragma once

#include <cstdint>

#include "korvo/darray.h"
#include "korvo/font.h"
#include "korvo/geometry.h"

constexpr uint32_t TWVAR_FLOAT = 0;
constexpr uint32_t TWVAR_INT = 1;
constexpr uint32_t TWVAR_BOOL = 2;

constexpr Color TWEAKS_TEXT_COLOR = 0xFFFFFFFF;
constexpr Color TWEAKS_HIGHLIGHT_COLOR = 0xFF9CB09C;
constexpr float TWEAKS_ROW_HEIGHT = 22.0f;

union TwValue {
    float f;
    int32_t i;
    bool b;
};

// One tweakable value: the items of Tweaks::vars. Entries of one group lie next
// to each other. All strings are owned copies.
struct TwVar {
    uint32_t type;  // TWVAR_FLOAT, TWVAR_INT or TWVAR_BOOL
    char* group;
    char* name;
    char* overload;    // "default" for the plain value
    TwValue value;     // used while no variable is bound; the saved copy of an
                       // inactive overload
    void* target;      // the bound variable (float*, int32_t* or bool*) or null
    TwValue min, max;  // not used for bool
};

struct Tweaks {
    char* path;  // tweak file (owned copy)
    RectF dest;  // panel rectangle, virtual coordinates
    uint32_t layer;
    FontHandle font;
    Color text_color;        // TWEAKS_TEXT_COLOR
    Color highlight_color;   // TWEAKS_HIGHLIGHT_COLOR
    uint32_t rows_per_page;  // floor((dest.bottom - dest.top) / 22) - 1; may be changed
    float row_height;        // 22; may be changed
    float label_width;       // widest registered name in `font`
    const char* group;       // group of later registrations: "ungrouped" at start
    char* overload;          // active overload set: "default" at start (owned copy)
    // Panel state.
    int32_t page;  // -1 until the first page is chosen
    const char* page_title;
    uint32_t page_first;
    DArray vars;  // TwVar
    // What the tweak file held when loaded, in saved form (tracked text), or
    // null when there was no file; closing writes only when this differs.
    char* loaded_text;
};

// Creates a record and loads `path` when the file exists (a missing file
// gives an empty set). A malformed file is fatal:
// "Unable to parse tweakable vars from %s". The path is copied.
Tweaks* tweaks_init(const char* path, RectF dest, uint32_t layer, FontHandle font);
// Switches back to "default", writes the file when its content would change
// (through a temporary file and a rename; a folder that cannot be written
// gives a warning, not an error), and frees the record.
void tweaks_close(Tweaks* tweaks);

// Group of later registrations. The name is copied into each entry, so a
// temporary string may be passed; the record keeps the pointer only until the
// next tweaks_group call, so it must stay valid until then.
void tweaks_group(Tweaks* tweaks, const char* name);

// Registers or binds a variable under (current group, name, active overload).
// A fresh entry takes the call's range and the variable keeps its value; an
// existing one (from the file, or registered before) gives the variable its
// value and keeps its own range. Either way the variable becomes the entry's
// target.
void tweaks_float(Tweaks* tweaks, const char* name, float* variable, float min, float max);
void tweaks_int(Tweaks* tweaks, const char* name, int32_t* variable, int32_t min, int32_t max);
void tweaks_bool(Tweaks* tweaks, const char* name, bool* variable);

// Switches the active overload set; null means "default". Switching between
// two sets other than "default" passes through "default". The set's entries
// write their values into their variables (an entry without a variable takes
// that of its "default" entry).
void tweaks_overload(Tweaks* tweaks, const char* name);

// Finds an entry by group, name and overload set; null when there is none.
TwVar* tweaks_find(Tweaks* tweaks, const char* group, const char* name, const char* overload);

// The panel: draws and operates one page of values for this frame with the
// immediate-mode GUI (gui_init must have run). Clicking a name while a set
// other than "default" is active gives the value its own entry in that set or
// removes it again.
void tweaks_render(Tweaks* tweaks);

// Panel helpers, exposed for tests: the number of pages, and the slider
// position (0..1) of an entry's current value and the value of a position.
uint32_t tweaks_page_count(const Tweaks* tweaks);
float tweaks_slider_position(const TwVar* var);
void tweaks_set_from_slider(TwVar* var, float position);
