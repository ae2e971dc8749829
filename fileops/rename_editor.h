// The rename dialog's model without a window: the old names, the two edited
// columns of the group editor (name and extension), numbering through "#"
// placeholders, the name tests, the result, and the column editor itself
// (one caret and one selection at the same character position in every row,
// every edit applied to all rows at once, undo snapshots, stamps). C_Rename
// (fileops/rename.h) shows it; everything here is tested without a window.
//
// Characters are code points. A byte that is not part of valid UTF-8 counts
// as one character and stays as it is unless that character is edited.
// Folders carry the marker "/" at the end of their old name; the extension
// column of a folder row holds the marker and is never edited.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time/date_time.h"
#include "runtime/arrays.h"
#include "runtime/str.h"

namespace kx_rename {

// Characters by position in a name's bytes.
int64_t Char_count(std::string_view s);
std::string Char_sub(std::string_view s, int64_t from, int64_t count);
// Leading and trailing bytes below 33 removed.
std::string Trim(std::string_view s);

// What the folder's volume adds to the name tests: characters that the
// Windows file systems refuse, and names that differ only in letter case
// naming one file there.
struct Volume_rules {
    bool windows_chars = false;  // : < > * ? | \ are refused (vfat, exfat, NTFS)
    bool ignore_case = false;    // vfat, exfat
};
Volume_rules Rules_for_file_system(std::string_view fs_type);

// Edit codes: two one-character commands; any other text is inserted.
inline constexpr char kBackspace = 8;
inline constexpr char kDelete = 12;
// The modified-time stamp, expanded per row.
inline constexpr std::string_view kModified_code = "MODIFIED";

class Rename_editor {
public:
    // ---- Filled by the caller.
    DynAStr Old_names;      // names in the folder; a folder's ends with "/"; sorted by Prepare
    DynAStr Present_names;  // names present in the folder, a folder's with "/"; may stay empty
    Str Folder;             // the folder holding the items, ending with "/"
    Volume_rules Rules;
    // Modified times of the old names (same order); read from the folder when
    // empty. Sorted along with the names.
    std::vector<Date_time> Modified_times;
    std::function<Date_time(const Str& path)> Read_modified;  // "" when unset: no time

    // ---- The form's controls, as the model reads them.
    Str Memo_text;               // single mode
    bool Numbering = true;       // "Use '###' as number placeholder"
    Str Start_text = "1";        // "Start enumerate from"

    // ---- Group editor state.
    DynAStr Name_column;
    DynAStr Ext_column;
    uint8_t Column = 0;  // 0 name column, 1 extension column
    int64_t Caret = 0;
    int64_t Sel_start = 0;
    int64_t Sel_end = 0;
    DynAStr Undo_stack;

    // ---- The result.
    DynAStr New_names;

    // Sorts the old names (with their times) and fills the columns; group mode
    // starts with the whole name column selected, single mode with the memo
    // holding the old name without its marker.
    void Prepare();
    bool Is_single() const { return Old_names.Count() == 1; }
    bool Is_folder_row(int64_t r) const;
    bool Has_files() const;
    int64_t Column_width(int col) const;
    bool Has_trailing_blank(int col) const;

    // The row's name and extension after numbering.
    std::pair<Str, Str> Final_row(int64_t r) const;
    // The name the result holds for the row.
    Str Final_name(int64_t r) const;
    bool Has_changes() const;
    // `candidate` for row r: in group mode a final name, in single mode the
    // memo text (tested as it would be handed back).
    bool Is_bad_name(const Str& candidate, int64_t r) const;
    bool Has_errors() const;
    // Every row's bad state at once, in one pass over the final names
    // (painting asks for each visible row).
    std::vector<bool> Bad_rows() const;
    void Build_result();

    // ---- Editing.
    void Edit(const Str& code);
    Str Edit_row(const Str& text, const Str& code, int64_t r);
    // A navigation or command key (Windows key codes); false when the key
    // ended early and nothing is to be repainted. Ctrl+C answers the text to
    // copy in `copy`; Ctrl+V pastes `paste`.
    bool Key(int64_t key_code, bool shift, bool ctrl, const Str& paste, Str* copy);
    // A typed character: false when it is not taken (the Delete character).
    bool Typed(const Str& text, bool ctrl);
    void Insert_stamp(std::string_view command);
    Str Selected_text() const;  // of the first row of the current column
    void Undo();
    Str Snapshot() const;

    // ---- Mouse, in the editor's content coordinates: cells as last painted.
    double Name_left = 0, Name_width = 0, Ext_left = 0, Ext_width = 0, Char_width = 8;
    int64_t Drag_anchor = 0;
    bool Dragging = false;
    void Press_at(double x);
    void Drag_to(double x);

private:
    int64_t next_caret_ = 0, next_sel_start_ = 0, next_sel_end_ = 0;
    bool Has_selection() const { return Sel_start < Sel_end; }
    void Clear_selection() { Sel_start = Sel_end = 0; }
    void Align(bool right);
    Str Compare_key(const Str& name) const;
    Date_time Modified_of(int64_t r) const;
};

}  // namespace kx_rename
