/*
 * Turns a colour scheme into text lines and back, and edits its extension groups as plain data.
 * Groups come in two shapes: rows, which hold a colour with its list of extensions, and the flat
 * sets inside Scheme, which pair one colour with one extension per entry. Saving runs from rows
 * through Format to Write_file, while loading runs from Read_file through Parse and ends in sets,
 * so Rows_from_sets is the step between a load and the next edit or save. No state is kept between
 * calls.
 */
#include "content/color_scheme.h"

#include <exception>
#include <string>
#include <unordered_set>

#include "base/files/data_file_problems.h"
#include "base/streams/text_file.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"
#include "base/text/text.h"
#include "draw/colors.h"
#include "runtime/exceptions.h"

namespace kx_scheme {

namespace {

constexpr std::string_view kFont_key = "All font=";
constexpr std::string_view kBold_key = "All bold=";

int Hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The colour scan stops by itself at the blank, so the whole line can be handed to it: "FF0000FF
// exe,bat" appends two entries, exe and bat, both with the colour FF0000FF.
void Read_group_line(std::string_view line, Color_sets_array& sets) {
    const int64_t color = Color_from_text(line);
    const size_t blank = line.find(' ');
    // A line without a blank is a list in itself, its colour digits included.
    const std::string_view list = blank == std::string_view::npos ? line : line.substr(blank + 1);
    DynAStr pieces;
    Str_split(pieces, list, ",");
    for (const Str& p : pieces) {
        St_color_set__C_Kestrel r;
        r.Color = color;
        r.Extension = p;
        sets.Append(r);
    }
}

}  // namespace

// The cast drops the sign-extended upper half, so a negative colour value still gives at most
// eight digits. Digits come out lowest first and are put in front; the loop body runs before its
// test so that 0 gives "0" and not an empty text.
Str Color_text(int64_t color) {
    static const char kDigits[] = "0123456789ABCDEF";
    uint32_t v = static_cast<uint32_t>(color);
    std::string out;
    do {
        out.insert(out.begin(), kDigits[v & 15]);
        v >>= 4;
    } while (v != 0);
    return Str(out);
}

int64_t Color_from_text(std::string_view text) {
    uint32_t v = 0;
    for (const char c : text) {
        const int d = Hex_digit(c);
        // The first character that is no hex digit ends the number, and letters count as digits:
        // "bak" gives 0xBA.
        if (d < 0) break;
        v = (v << 4) | static_cast<uint32_t>(d);  // overlong: the low 32 bits stay
    }
    return Color_value(v);
}

DynAStr Format(const Scheme& s, const std::vector<Group_row>& rows) {
    DynAStr lines;
    lines.Append(Str(kHeader));
    // Parse splits this line at blanks and takes the pieces by position: colour, bold, text.
    lines.Append(Str(Color_text(s.dir_color).Text() + " " + (s.dir_bold ? "TRUE" : "FALSE") + " " +
                     s.dir_text.Text()));
    if (!s.font.Empty()) lines.Append(Str(std::string(kFont_key) + s.font.Text()));
    if (s.all_bold) lines.Append(Str(std::string(kBold_key) + "TRUE"));
    // An extension goes out once, in the first row that holds it.
    std::unordered_set<std::string> written;
    for (const Group_row& row : rows) {
        std::string line = Color_text(row.color).Text() + " ";
        bool first = true;
        for (const Str& e : row.extensions) {
            // The set spans all rows, so the first row wins here just as in Sets_from_rows. A row
            // with nothing left to write still gets its line, with the colour and the blank alone.
            if (!written.insert(e.Text()).second) continue;
            if (!first) line += ",";
            line += e.Text();
            // Cleared only after a real write, so a skipped extension leaves no stray comma:
            // "exe,bat" with exe already written gives "bat".
            first = false;
        }
        lines.Append(Str(line));
    }
    return lines;
}

bool Parse(const DynAStr& lines, Scheme& s) {
    if (lines.Count() == 0 || lines.Get(0).View() != kHeader) return false;
    DynAStr pieces;
    Str_split(pieces, lines.Get(1).View(), " ");
    s.dir_color = Color_from_text(pieces.Get(0).View());
    // Anything but FALSE, in whatever letter case, counts as bold.
    s.dir_bold = Str_upper(pieces.Get(1).View()).View() != "FALSE";
    s.dir_text = Str_trim(pieces.Get(2).View());
    // Absent lines mean the defaults: the writer leaves them out for those.
    s.font = Str();
    s.all_bold = false;
    // Group lines append, so the entries of an earlier load have to go first.
    s.sets = Color_sets_array();
    for (int64_t i = 2; i < lines.Count(); ++i) {
        const std::string_view line = lines.Get(i).View();
        if (line.starts_with(kFont_key)) {
            // The first "=" is the one ending the key, so a font name with its own "=" is kept
            // whole.
            s.font = Str(line.substr(line.find('=') + 1));
        } else if (line.starts_with(kBold_key)) {
            s.all_bold = Str_upper(Str_trim(line.substr(line.find('=') + 1)).View()).View() != "FALSE";
        } else {
            // Whatever starts with neither key is taken as a group, so the two option lines may
            // stand anywhere after the folder line.
            Read_group_line(line, s.sets);
        }
    }
    return true;
}

bool Write_file(const Str& path, const Scheme& s, const std::vector<Group_row>& rows) {
    try {
        Ref<C_Text_file> file = C_Text_file::Create();
        file->file_name = path;
        file->encoding = Text_encoding::UTF8;
        file->line_separator = "\r\n";
        return file->Save(Format(s, rows));  // a failure is in the recent errors already
    } catch (const std::exception& e) {
        Error_log_add(e);
        return false;
    }
}

bool Read_file(const Str& path, Scheme& s) {
    try {
        Ref<C_Text_file> file = C_Text_file::Create();
        file->file_name = path;
        DynAStr lines;
        if (!file->Load(lines)) {
            // No file is no problem: the built-in colours are the start.
            Data_file_unreadable_note(path.Text(), "The colour scheme", "The built-in colours are used");
            return false;
        }
        // A missing file loads as no lines: the built-in colours, nothing to tell.
        if (lines.Count() == 0) return false;
        if (Parse(lines, s)) return true;
        Data_file_problem_note(path.View(), "The colour scheme is damaged: it does not start with \"" +
                                                std::string(kHeader) +
                                                "\". The built-in colours are used; the file is left as it is.");
        return false;
    } catch (const std::exception& e) {
        Error_log_add(e);
        Data_file_problem_note(path.View(), "The colour scheme can't be read (" + std::string(e.what()) +
                                                "). The built-in colours are used; the file is left as it is.");
        return false;
    }
}

Str Default_path() { return Data_file_for_window(kFile_name, "The colour scheme", "The built-in colours are used"); }

std::vector<Group_row> Rows_from_sets(const Color_sets_array& sets) {
    std::vector<Group_row> rows;
    std::unordered_set<uint32_t> seen;
    for (int64_t i = 0; i < sets.Count(); ++i) {
        // Colours are compared by their low 32 bits, so a sign-extended value and its plain form
        // land in the same row.
        const uint32_t color = static_cast<uint32_t>(sets.Get(i).Color);
        if (!seen.insert(color).second) continue;
        Group_row row;
        row.color = sets.Get(i).Color;
        // Starting at i is enough: an earlier entry of this colour would have put it into `seen`.
        // Entries red exe, blue txt, red bat give the rows red "exe,bat" and blue "txt".
        for (int64_t k = i; k < sets.Count(); ++k) {
            const St_color_set__C_Kestrel& e = sets.Get(k);
            if (static_cast<uint32_t>(e.Color) == color && !e.Extension.Empty()) row.extensions.Append(e.Extension);
        }
        if (row.extensions.Count() > 0) rows.push_back(row);
    }
    return rows;
}

// With the rows red "exe,bat" and blue "txt", adding "bat,txt" takes bat out of red, leaves txt as
// the only one in blue, and appends a red row "bat"; `changed` gets 0. Rows are only appended,
// after the loop, so the indexes in `changed` stay valid.
bool Add_row(std::vector<Group_row>& rows, std::string_view extensions, std::vector<size_t>& changed) {
    if (!rows.empty() && rows.back().extensions.Count() == 0) return false;
    Group_row fresh;
    fresh.color = kSilver;
    DynAStr pieces;
    Str_split(pieces, extensions, ",");
    for (const Str& piece : pieces) {
        bool stays = false;
        for (size_t r = 0; r < rows.size(); ++r) {
            DynAStr& list = rows[r].extensions;
            const int64_t at = list.Index_of(piece);
            if (at < 0) continue;
            if (list.Count() == 1) {
                stays = true;
                // The search ends at this row, but rows before it that also held the extension
                // have already lost it.
                break;
            }
            list.Delete_range(at, 1);
            // Overwritten at every move, so the row that gave up an extension last decides the
            // colour.
            fresh.color = rows[r].color;
            // A row that loses two extensions is listed twice.
            changed.push_back(r);
        }
        if (!stays) fresh.extensions.Append(piece);
    }
    // Appended even when every extension stayed where it was; the new row is then empty, and the
    // check at the top refuses another one after it.
    rows.push_back(fresh);
    return true;
}

DynAStr Memo_extensions(std::string_view text) {
    std::string blanks(text);
    // Line breaks and tabs separate like blanks: a kept break would split the group's line in the file.
    for (char& c : blanks)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    DynAStr pieces;
    Str_split(pieces, blanks, " ");
    DynAStr out;
    for (const Str& p : pieces) {
        std::string_view v = p.View();
        // One dot only: ".txt" gives "txt" and "..gz" gives ".gz".
        if (v.starts_with('.')) v.remove_prefix(1);
        // Tested after the dot is gone, so a lone "." is dropped as well.
        if (!v.empty()) out.Append(Str(v));
    }
    return out;
}

// An extension standing in three places is reported twice, and a repetition inside a single row
// counts too. The comparison is exact, so "TXT" and "txt" differ.
DynAStr Duplicates(const std::vector<Group_row>& rows) {
    std::unordered_set<std::string> seen;
    DynAStr out;
    for (const Group_row& row : rows)
        for (const Str& e : row.extensions)
            if (!seen.insert(e.Text()).second) out.Append(e);
    return out;
}

// A row without extensions leaves no entry, so its colour is lost here, and rows sharing a colour
// come back as one from Rows_from_sets.
Color_sets_array Sets_from_rows(const std::vector<Group_row>& rows) {
    std::unordered_set<std::string> taken;
    Color_sets_array sets;
    for (const Group_row& row : rows) {
        for (const Str& e : row.extensions) {
            if (!taken.insert(e.Text()).second) continue;
            St_color_set__C_Kestrel r;
            r.Color = row.color;
            r.Extension = e;
            sets.Append(r);
        }
    }
    return sets;
}

Str Row_text(const Group_row& row) {
    return row.extensions.Count() == 0 ? Str(kEmpty_row_text) : Str_join(row.extensions, ", ");
}

}  // namespace kx_scheme
