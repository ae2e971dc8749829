// The colour scheme as data and its ".kcf" text file: a header line, the
// folder line, optional "All font=" and "All bold=" lines, then one line per
// colour group ("colour ext,ext,..."). Colours are written as the upper-case
// hex digits of their 32 bits (alpha, blue, green, red) without leading
// zeros. Nothing here needs a window: the colour dialog and the main window
// hand their state in and out through Scheme.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "content/colors.h"
#include "runtime/arrays.h"
#include "runtime/str.h"

namespace kx_scheme {

inline constexpr std::string_view kHeader = "[Kestrel colors]";
inline constexpr std::string_view kFile_name = "Colors.kcf";

// One group as the colour dialog keeps it: rows may share a colour, may be
// empty, and may list an extension that another row lists too.
struct Group_row {
    int64_t color = 0;
    DynAStr extensions;
};

struct Scheme {
    int64_t dir_color = static_cast<int64_t>(0xFFFFFFFFFF5050A0ull);
    bool dir_bold = true;
    Str dir_text = "<>";
    Str font;
    bool all_bold = false;
    Color_sets_array sets;  // what a reader found, entry by entry
};

// "FF0000FF"; the colour 0 is "0".
Str Color_text(int64_t color);
// The hex digits at the start of the text, low 32 bits kept (sign-extended
// like every colour value); no leading digit gives 0.
int64_t Color_from_text(std::string_view text);

// The file's lines for the folder settings of `s` (its sets unused) and the rows.
DynAStr Format(const Scheme& s, const std::vector<Group_row>& rows);
// Reads the lines into `s`; false, `s` untouched, when the first line is not
// the header. Font and all-bold start from their defaults, so a scheme saved
// without those lines loads as saved.
bool Parse(const DynAStr& lines, Scheme& s);

// The lines through the text-file service (CR LF, replaced atomically);
// false when the file could not be written (the old one stays whole).
bool Write_file(const Str& path, const Scheme& s, const std::vector<Group_row>& rows);
// False when the file is missing, unreadable or no scheme; `s` then untouched.
bool Read_file(const Str& path, Scheme& s);

// "Colors.kcf" in the user's data folder.
Str Default_path();

// ---- The colour dialog's rows, without the dialog.
inline constexpr std::string_view kEmpty_row_text = "-------------------";  // 19 hyphens
inline constexpr int64_t kSilver = static_cast<int64_t>(static_cast<int32_t>(0xFFC0C0C0u));

// One row per colour, in the order of each colour's first entry, holding the
// non-empty extensions of every entry of that colour; colours without such
// an extension give no row.
std::vector<Group_row> Rows_from_sets(const Color_sets_array& sets);
// Adds a row for the extensions (joined by ","), unless the last row is
// empty already. Each extension moves out of the row that holds it (the new
// row takes that row's colour, silver when it took from none), except from a
// row where it is the only one: there it stays and is not added. Answers
// false when no row was added; `changed` gets the rows that lost an extension.
bool Add_row(std::vector<Group_row>& rows, std::string_view extensions, std::vector<size_t>& changed);
// The extensions typed into the memo: split at blanks and line breaks, one
// leading "." removed from each, empty pieces dropped.
DynAStr Memo_extensions(std::string_view text);
// Every repetition of an extension met earlier in the rows, in order.
DynAStr Duplicates(const std::vector<Group_row>& rows);
// The groups the rows give: one entry per extension, the first row holding it wins.
Color_sets_array Sets_from_rows(const std::vector<Group_row>& rows);
// What a row's label shows: its extensions joined by ", ", or the hyphens of
// the empty row when it has none.
Str Row_text(const Group_row& row);

}  // namespace kx_scheme
