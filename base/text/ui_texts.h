// The process-wide table of translatable texts: 862 entries (45 section lines
// such as "[{Kestrel}]" with an empty text, and keyed English texts), which a
// language file can replace. Read and written on the GUI thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/arrays.h"
#include "runtime/str.h"

constexpr int64_t kUi_text_count = 862;

// The entry's current text and key ("" out of range).
const Str& Ui_text(int64_t index);
const Str& Ui_key(int64_t index);
// The entry of `key` in section `section` (its name, "Kestrel", or its line,
// "[{Kestrel}]") by the built-in keys, so it holds whatever a language file
// loaded; -1 when there is none. `Ui_id` (ui_text_ids.h) does this at build time.
int64_t Ui_text_index(std::string_view section, std::string_view key);
const Str& Ui_text(std::string_view section, std::string_view key);

// Empties `lines` and appends one line per entry, in table order: key=text;
// a section line alone; "[" + key + "]" for any other entry without text.
void Ui_texts_dump(DynAStr& lines);
// Sets key and text of every entry below the length of `texts` (and below
// kUi_text_count) from the two arrays; a missing element reads as the empty text.
void Ui_texts_load(const DynAStr& keys, const DynAStr& texts);

void Ui_language_set_dir(std::string_view folder);
Str Ui_language_dir();
bool Ui_texts_flag();
void Ui_texts_set_flag(bool flag);
// The per-user data folder ($XDG_DATA_HOME/Kestrel/), where language files live.
Str Ui_texts_user_dir();

// The names the language-file routines use for the same operations.
inline void Ui_texts_set(const DynAStr& keys, const DynAStr& texts) { Ui_texts_load(keys, texts); }
inline void Ui_set_language_folder(std::string_view folder) { Ui_language_set_dir(folder); }
inline Str Ui_language_folder() { return Ui_language_dir(); }
inline bool Ui_default_written() { return Ui_texts_flag(); }
inline void Ui_set_default_written(bool flag) { Ui_texts_set_flag(flag); }
