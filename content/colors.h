// The colour services of the main window that need no window: the built-in
// palette and change history, folder colours (chosen ones kept in the
// settings section "DirColors", the rest generated from the path), the text
// colours of extensions, typed-character translations and the existence test
// for paths. C_Kestrel's operations of the same names answer through these
// with the window's own fields.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "content/theme.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

// One extension and the text colour of the files that carry it.
struct St_color_set__C_Kestrel : Structure_any {
    int64_t Color = 0;  // 0xAABBGGRR
    Str Extension;      // without its dot, as written in the groups
};
using Color_sets_array = DynARec<St_color_set__C_Kestrel>;

namespace kx_colors {

constexpr int64_t kPalette_size = 119;
constexpr int64_t kMax_dir_colors = 1000;

// Two empty lines, the palette lines ("Name<TAB>#RRGGBB<TAB>r, g, b"), the
// separator line of "=", then the change history as the about box reads it.
std::span<const std::string_view> Builtin_lines();
// The palette's colour values in palette order (names repeat; every line
// counts), appended to `out`.
void Append_palette(DynAInt& out);
// 0 (no colour) outside the palette.
int64_t Palette_color(int64_t index);
// Every palette name followed by CR LF, in palette order.
Str Color_names_text();
// Appends the lines from the separator on whose trimmed text is not empty.
void History_lines(DynAStr& list);

// The folder colour hash: per byte index one left rotation and an XOR with
// the first byte of the character at that index (0 past the last character,
// so multi-byte characters add rounds of 0).
uint32_t Path_hash(std::string_view text);
// The palette entry a path gets when no colour was chosen for it: a generator
// seeded from the last name's first byte and the path hash picks it.
int64_t Generated_color(std::string_view path);
// The colour shown for a folder whose stored palette index is `stored` (-1:
// none): the theme's background rule, then, in the light theme, half-way to
// white. A stored index outside the palette is colour 0 through the theme.
int64_t Dir_color(std::string_view path, int64_t stored, const kx_theme::Switches& s);

// ---- The "DirColors" section
// The stored palette index for the path, or -1: the first entry, in index
// order, whose folder equals the path byte for byte or, with "Subdir" set,
// begins it. Entries are read once into a cache, dropped when this process
// writes the store and when another instance's write changes its version.
int64_t Find_dir_color(std::string_view path);
enum class Store_result { kStored, kRemoved, kUnchanged, kFull };
// Stores (index >= 0) or removes (index -1) the colour of a folder; entries
// stay numbered without gaps (a removal moves the last entry into the hole).
// kFull: there are 1000 entries already and the folder has none.
Store_result Store_dir_color(const Str& path, bool subdirs, int64_t index);
void Drop_dir_color_cache();

// ---- Extension colours
// Appends the built-in groups, one record per extension (the video group
// also holds the empty extension).
void Append_default_color_groups(Color_sets_array& sets);
// The text colour of an extension (exact comparison; black when it has none),
// with the theme's inverted lightness and grey switch.
int64_t Extension_color(const Color_sets_array& sets, std::string_view extension, const kx_theme::Switches& s);

// Extension_color by a hash map, for painting (it asks once per cell). The map
// is made again when the groups are another array or changed their count,
// and after Forget (for a change in place).
class Extension_color_map {
public:
    Extension_color_map();
    ~Extension_color_map();
    Extension_color_map(const Extension_color_map&) = delete;
    Extension_color_map& operator=(const Extension_color_map&) = delete;
    int64_t Color(const Color_sets_array& sets, std::string_view extension, const kx_theme::Switches& s);
    void Forget();

private:
    struct Map;
    std::unique_ptr<Map> map_;
};

// ---- Typed characters
// The entries of the value "Translations" of the section "Find", split at blanks.
DynAStr Load_find_translations();
// The replacement of a typed character: the first character of the first
// entry whose other characters hold the character's upper-case form, lower
// case when the character was not upper case; the character itself otherwise.
Str Translate_char(const DynAStr& translations, std::string_view c);

// A path ending with "/" exists when it is a folder; any other when it names
// an entry (a file, a folder, a link). "" never exists. Answered with lstat
// alone: no link is followed, so a path through one, or "/" after a link's
// name, answers false (not known here).
bool Path_exists(std::string_view path);
// A listed entry ("name", or "name/" for a folder or a link the listing
// showed as one) is still there: the entry itself, never where a link of it
// leads (that may be a mount that hangs).
bool Listed_entry_exists(std::string_view path);

}  // namespace kx_colors
