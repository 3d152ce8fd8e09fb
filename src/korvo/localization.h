// Translation of the texts shown to the player. Every display string goes
// through loc_str, which gives its translation in the selected language, or
// the string itself while no language is selected.
//
// Language files are MML documents whose root children are pairs: the name is
// the source string, the value its translation. While collecting is on, every
// distinct string asked for is recorded and, at loc_close, merged into the base
// file "base.loc" (each string mapped to itself) as a start for translators.
#pragma once

// Collecting is on unless no_base is true. The path is not used.
void loc_init(const char* path, bool no_base);
// Selects the language file at path; "base" selects no language.
void loc_select(const char* path);
// The translation of text, or text itself (with a warning when a language is
// selected and has no translation for it).
const char* loc_str(const char* text);
// Writes the base file when collecting, releases everything and returns to
// pass-through with collecting off.
void loc_close(void);
