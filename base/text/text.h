// Classless text routines of the base library. Pure functions: indexes and
// lengths count characters (0-based), -1 means absent, and nothing raises.
// Case mapping (Str_upper, Str_lower) and the wildcard matcher
// (Str_like_wildcards, Str_wildcard_match_at) live with the run time's Str.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/arrays.h"
#include "runtime/str.h"

// Beginnings and endings.
bool Str_starts_with(std::string_view text, std::string_view prefix);
bool Str_ends_with(std::string_view text, std::string_view suffix);
Str Str_remove_prefix(std::string_view text, std::string_view prefix);
Str Str_remove_suffix(std::string_view text, std::string_view suffix);
Str Str_cut_suffix(std::string_view text, std::string_view suffix);  // same as Str_remove_suffix
Str Str_ensure_suffix(std::string_view text, std::string_view suffix);
Str Path_add_backslash(std::string_view text);  // "" stays ""
Str Path_delimiter();                           // "/"

// Search.
int64_t Str_last_pos(std::string_view text, std::string_view sub);  // empty sub: the length
Str Str_after(std::string_view text, std::string_view sub);         // after the first occurrence
int64_t Str_count_char(std::string_view text, std::string_view ch);  // ch must be one character

// Replacement.
Str Str_replace_first(std::string_view text, std::string_view old_text, std::string_view new_text);
Str Str_replace_last(std::string_view text, std::string_view old_text, std::string_view new_text);
// Replaces the last occurrence again and again until nothing changes, at most
// (characters of the text) times, so occurrences that a replacement creates
// are replaced too: ("ab", "b", "bb") gives "abbb".
Str Str_replace_all(std::string_view text, std::string_view old_text, std::string_view new_text);

// Trimming works on bytes: those below 33 go, a non-breaking space stays.
Str Str_trim(std::string_view text);
Str Str_trim_left(std::string_view text);
Str Str_trim_right(std::string_view text);
Str Str_trim_end(std::string_view text);  // same as Str_trim_right

// Empties the array, then fills it with the pieces between separators (empty
// pieces stay). An empty text leaves the array empty.
void Str_split(DynAStr& a, std::string_view text, std::string_view separator);
Str Str_join(const DynAStr& a, std::string_view separator);
Str Str_repeat(std::string_view text, int64_t n);
Str Str_if(bool flag, std::string_view text);
Str Str_iif(bool flag, std::string_view a, std::string_view b);
// A name as a person is shown it: each control character becomes one
// visible mark, never nothing: a line break "\u21B5", any other "\uFFFD".
// One character stays one character, so positions in the name still hold.
Str Visible_name(std::string_view name);

// The character of the UTF-16 code unit in the code's low 16 bits.
Str Chr(int64_t code);
// The first byte of the text (not its code point); 0 for "".
int64_t Ord(std::string_view text);
