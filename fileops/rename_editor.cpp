/*
 * Turns the item names of a folder into two text columns, applies each edit at one shared
 * character position to all editable rows, and derives and tests the names that result. Prepare
 * has to run first: it sorts the names and fills the columns, and from then on one row index
 * addresses names, columns and results alike. Typed text, pastes, stamps and the delete keys all
 * end in Edit, which stores the Snapshot that Undo later restores. Numbering is worked out on
 * request by Final_row and not written back to the columns, so the tests and Build_result see
 * numbered names while the placeholders stay editable. With a single name the memo text takes the
 * place of the columns.
 */
#include "fileops/rename_editor.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "base/text/field_escape.h"
#include "base/text/numbers.h"
#include "runtime/exceptions.h"

namespace kx_rename {

namespace {

// Bytes in the character that starts at s[i]: a whole UTF-8 sequence, or 1
// for a byte that starts none (it stays a character of its own).
size_t Char_len(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The top bits of the first byte give the length: 110 (6) starts two bytes, 1110 (14) three,
    // 11110 (30) four. Byte 0xC3 shifted right by 5 is 6, so 2. A continuation byte matches none
    // and gives 0.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text counts as one byte. The result is at least 1 and
    // stays within s, so the loops that step by it end and don't overshoot.
    if (n == 0 || i + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// Byte offset of character `index` (the size past the end).
size_t Offset_of(std::string_view s, int64_t index) {
    size_t i = 0;
    // Characters vary in length, so the walk starts at the front on each call. A negative index
    // runs no step and gives 0.
    for (int64_t c = 0; c < index && i < s.size(); ++c) i += Char_len(s, i);
    return i;
}

std::string Char_at(std::string_view s, int64_t index) {
    const size_t at = Offset_of(s, index);
    // Past the end the answer is an empty string, which equals no character. Final_row relies on
    // this when the edited name is longer than the old one.
    return at < s.size() ? std::string(s.substr(at, Char_len(s, at))) : std::string();
}

// A negative count cast to size_t would ask for a huge string, so it is raised to 0 first.
std::string Blanks(int64_t n) { return std::string(static_cast<size_t>(std::max<int64_t>(0, n)), ' '); }

// Built by appending: replacing in place made GCC warn of overlapping copies
// inside std::string that cannot happen.
std::string Replace_all(const std::string& s, std::string_view from, std::string_view to) {
    // An empty pattern would be found at the same place again and again, and the loop below would
    // not end.
    if (from.empty()) return s;
    std::string out;
    size_t start = 0;
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, start)) {
        out.append(s, start, at - start);
        out.append(to);
        // The search goes on behind the match in the source text, so replaced text is not searched
        // again.
        start = at + from.size();
    }
    out.append(s, start, std::string::npos);
    return out;
}

bool Is_folder_name(std::string_view s) { return !s.empty() && s.back() == '/'; }

std::string Without_marker(std::string_view s) {
    if (Is_folder_name(s)) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

int64_t Char_count(std::string_view s) {
    int64_t n = 0;
    for (size_t i = 0; i < s.size(); i += Char_len(s, i)) ++n;
    return n;
}

std::string Char_sub(std::string_view s, int64_t from, int64_t count) {
    if (count <= 0) return std::string();
    const size_t a = Offset_of(s, std::max<int64_t>(0, from));
    // The count is measured in the rest of the text and stops at its end, so callers may pass a
    // count that is too large to mean "up to the end". A start past the end gives an empty string.
    const size_t b = a + Offset_of(s.substr(a), count);
    return std::string(s.substr(a, b - a));
}

// The casts matter: where char is signed, the bytes of a multi-byte character are negative, so
// below 33, and accented letters at either end would be cut off.
std::string Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) < 33) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) < 33) s.remove_suffix(1);
    return std::string(s);
}

Volume_rules Rules_for_file_system(std::string_view fs) {
    Volume_rules r;
    r.ignore_case = fs == "vfat" || fs == "exfat" || fs == "msdos";
    // Each type that ignores case also refuses the Windows characters. The NTFS types only get the
    // character rule, so "A" and "a" stay two names there. An unknown or empty type gets neither
    // rule.
    r.windows_chars = r.ignore_case || fs == "ntfs" || fs == "ntfs3" || fs == "fuseblk" || fs == "fuse.ntfs-3g";
    return r;
}

// ---- Rows

void Rename_editor::Prepare() {
    // Sort the names with their times: plain byte order, so B.txt comes before a.txt.
    std::vector<size_t> order(static_cast<size_t>(Old_names.Count()));
    // Positions are sorted in place of the names, so the times can be put in the same order
    // afterwards.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return Old_names.Get(int64_t(a)).View() < Old_names.Get(int64_t(b)).View();
    });
    DynAStr sorted;
    std::vector<Date_time> times;
    for (size_t i : order) {
        sorted.Append(Old_names.Get(int64_t(i)));
        if (i < Modified_times.size()) times.push_back(Modified_times[i]);
    }
    Old_names = sorted;
    // The times are replaced only when there was one for each name. An empty list stays empty, and
    // Modified_of then asks Read_modified.
    if (times.size() == order.size()) Modified_times = times;
    Name_column.Clear();
    Ext_column.Clear();
    for (const Str& name : Old_names) {
        const std::string_view n = name.View();
        // A folder name is not split at a dot: "v1.2/" becomes "v1.2" and "/".
        if (Is_folder_name(n)) {
            Name_column.Append(Str(n.substr(0, n.size() - 1)));
            Ext_column.Append(Str("/"));
            continue;
        }
        // The last dot splits: "a.tar.gz" becomes "a.tar" and "gz", and ".profile" becomes an
        // empty name and "profile", which Final_name joins to ".profile" again.
        const size_t dot = n.rfind('.');
        Name_column.Append(Str(dot == std::string_view::npos ? n : n.substr(0, dot)));
        Ext_column.Append(Str(dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1)));
    }
    New_names.Clear();
    Undo_stack.Clear();
    Column = 0;
    Caret = 0;
    Sel_start = 0;
    Sel_end = Column_width(0);
    Dragging = false;
    if (Is_single()) Memo_text = Str(Without_marker(Old_names.Get(0).View()));
}

bool Rename_editor::Is_folder_row(int64_t r) const { return Ext_column.Get(r) == "/"; }

bool Rename_editor::Has_files() const {
    for (int64_t r = 0; r < Ext_column.Count(); ++r)
        if (!Is_folder_row(r)) return true;
    return false;
}

// Counts the characters of the longest cell as it stands, padding included and before numbering; 0
// without rows. Key uses it as the right limit for the caret.
int64_t Rename_editor::Column_width(int col) const {
    const DynAStr& c = col == 0 ? Name_column : Ext_column;
    int64_t w = 0;
    for (const Str& s : c) w = std::max(w, Char_count(s.View()));
    return w;
}

bool Rename_editor::Has_trailing_blank(int col) const {
    const DynAStr& c = col == 0 ? Name_column : Ext_column;
    for (const Str& s : c)
        if (s.View().ends_with(' ')) return true;
    return false;
}

std::pair<Str, Str> Rename_editor::Final_row(int64_t r) const {
    std::string t(Name_column.Get(r).View());
    if (Numbering && Old_names.Count() >= 2 && t.find('#') != std::string::npos) {
        std::string o(Old_names.Get(r).View());
        if (!Is_folder_name(o)) {
            const size_t dot = o.rfind('.');
            // The name column holds no extension, so the old name loses its own before the two are
            // compared place by place.
            if (dot != std::string::npos) o.resize(dot);
        }
        const int64_t tl = Char_count(t), ol = Char_count(o);
        // Align may have padded the edited name. The old name gets the same padding so that the
        // places match: "  a#" against "a#" compares with "  a#", and the "#" at place 3 is
        // recognised as old text. Unpadded, it would be taken for a placeholder.
        if (tl > ol) {
            if (t.ends_with(' '))
                o += Blanks(tl - ol);
            else if (t.starts_with(' '))
                o = Blanks(tl - ol) + o;
        }
        // A "#" where the old name has one at the same place stays text.
        std::vector<int64_t> places;
        for (int64_t p = 0; p < tl; ++p)
            if (Char_at(t, p) == "#" && Char_at(o, p) != "#") places.push_back(p);
        if (!places.empty()) {
            const auto k = static_cast<int64_t>(places.size());
            // The row index is added to the start number, so a row without placeholders still uses
            // up its number.
            const int64_t n = int64_t(Text_to_int(Start_text.View())) + r;
            std::string d(Int_to_str_padded(n, k).View());
            // Only the last k digits fit the placeholders: "##" starting from 98 gives 98, 99, 00.
            // Names that become equal this way are found by the duplicate test.
            if (int64_t(d.size()) > k) d = d.substr(d.size() - size_t(k));
            std::string out;
            size_t next = 0;
            for (int64_t p = 0; p < tl; ++p) {
                if (next < places.size() && places[next] == p)
                    out += d[next++];
                else
                    out += Char_at(t, p);
            }
            t = out;
        }
    }
    return {Str(t), Ext_column.Get(r)};
}

Str Rename_editor::Final_name(int64_t r) const {
    const auto [t, e] = Final_row(r);
    // A folder's final name carries no marker, unlike its old name; comparisons therefore go
    // through Compare_key, which drops it on both sides.
    if (e == "/") return Str(Trim(t.View()));
    // Trimming both parts removes the padding that Align leaves: "  a" and "txt " give "a.txt". An
    // empty extension adds no dot.
    const std::string ext = Trim(e.View());
    return Str(Trim(t.View()) + (ext.empty() ? std::string() : "." + ext));
}

bool Rename_editor::Has_changes() const {
    if (Is_single()) return Trim(Memo_text.View()) != Without_marker(Old_names.Get(0).View());
    for (int64_t r = 0; r < Old_names.Count(); ++r) {
        // Blanks that Align put around the name don't count as a change. The text is compared
        // before numbering.
        std::string name = Trim(Name_column.Get(r).View());
        if (Is_folder_row(r))
            name += "/";
        else if (!Ext_column.Get(r).Empty())
            name += "." + std::string(Ext_column.Get(r).View());
        if (name != Old_names.Get(r).View()) return true;
    }
    return false;
}

Str Rename_editor::Compare_key(const Str& name) const {
    // Without the marker a file and a folder of the same name collide, as they would on disk. On a
    // volume that ignores case, "Photo/" and "photo" both give "photo".
    const std::string n = Without_marker(name.View());
    return Rules.ignore_case ? Str_lower(n) : Str(n);
}

namespace {

// A name no folder can hold: empty, "." or "..", or holding "/" or NUL, or
// one of the Windows characters on a volume that refuses them.
bool Unusable(std::string_view s, bool windows_chars) {
    if (s.empty() || s == "." || s == "..") return true;
    if (s.find('/') != std::string_view::npos || s.find('\0') != std::string_view::npos) return true;
    return windows_chars && s.find_first_of(":<>*?|\\") != std::string_view::npos;
}

// The single-mode text as it is handed back.
std::string Cleaned_memo(std::string_view memo) {
    // The pair CR LF is replaced first so that it becomes one blank: "a\r\nb" gives "a b". In the
    // other order it would give two.
    std::string s = Replace_all(Replace_all(Replace_all(Trim(memo), "\r\n", " "), "\r", " "), "\n", " ");
    s.erase(std::remove(s.begin(), s.end(), '/'), s.end());
    return s;
}

}  // namespace

bool Rename_editor::Is_bad_name(const Str& candidate, int64_t r) const {
    std::string_view s = candidate.View();
    if (Is_folder_name(Old_names.Get(r).View()) && Is_folder_name(s)) s.remove_suffix(1);
    const std::string final_name = Is_single() ? Cleaned_memo(candidate.View()) : std::string(candidate.View());
    // In single mode both forms are needed. A "/" inside the memo text is refused although
    // Cleaned_memo would drop it, and a memo of blanks only turns out empty once it is cleaned.
    if (Unusable(s, Rules.windows_chars) || Unusable(final_name, Rules.windows_chars)) return true;
    const Str key = Compare_key(Str(final_name));
    // The row's own old name is not exempt: if it is among the present names, keeping it counts as
    // bad too.
    for (const Str& present : Present_names)
        if (Compare_key(present) == key) return true;
    // Single mode skips this, because the memo's text is not in the columns that Final_name reads.
    for (int64_t j = 0; j < Old_names.Count() && !Is_single(); ++j)
        if (j != r && Compare_key(Final_name(j)) == key) return true;
    return false;
}

bool Rename_editor::Has_errors() const {
    if (Is_single()) return Is_bad_name(Memo_text, 0);
    const std::vector<bool> bad = Bad_rows();
    return std::find(bad.begin(), bad.end(), true) != bad.end();
}

std::vector<bool> Rename_editor::Bad_rows() const {
    // One pass with counts in place of comparing every row with every other:
    // a key held by two rows makes both bad.
    const int64_t n = Old_names.Count();
    std::vector<std::string> finals, keys;
    std::unordered_map<std::string, int> uses;
    for (int64_t r = 0; r < n; ++r) {
        finals.emplace_back(Final_name(r).View());
        keys.emplace_back(Compare_key(Str(finals.back())).View());
        ++uses[keys.back()];
    }
    std::unordered_set<std::string> present;
    for (const Str& p : Present_names) present.emplace(Compare_key(p).View());
    std::vector<bool> bad(size_t(n), false);
    // This needs a second loop: whether the first row's key is shared is known only after the last
    // row has been counted.
    for (size_t r = 0; r < size_t(n); ++r)
        bad[r] = Unusable(finals[r], Rules.windows_chars) || present.count(keys[r]) > 0 || uses[keys[r]] > 1;
    return bad;
}

void Rename_editor::Build_result() {
    New_names.Clear();
    try {
        if (Is_single()) {
            New_names.Append(Str(Cleaned_memo(Memo_text.View())));
            return;
        }
        // The names go out in the sorted order of Old_names, so equal indexes belong together.
        for (int64_t r = 0; r < Old_names.Count(); ++r) New_names.Append(Final_name(r));
    } catch (const std::exception& e) {
        // New_names holds the names built so far.
        Error_log_add(e);
    }
}

// ---- Editing

Str Rename_editor::Snapshot() const {
    // A name may hold CR or LF itself: such a field is escaped, so the
    // lines of a snapshot stay one per cell.
    Str s;
    for (const Str& n : Name_column) s = s + Str(Field_encode(n.View(), "")) + "\r\n";
    for (const Str& e : Ext_column) s = s + Str(Field_encode(e.View(), "")) + "\r\n";
    // The state follows the cells, and the last line has no line end. Two rows thus split into
    // exactly eight parts: two names, two extensions and four state values, which Undo reads from
    // the back in this order.
    return s + (Column == 1 ? "TRUE" : "FALSE") + "\r\n" + Int_to_text(Sel_end) + "\r\n" + Int_to_text(Sel_start) +
           "\r\n" + Int_to_text(Caret);
}

void Rename_editor::Undo() {
    if (Undo_stack.Count() == 0) return;
    const std::string s(Undo_stack.Get(Undo_stack.Count() - 1).View());
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t end = s.find("\r\n", at);
        // An empty cell gives an empty part, which is kept; dropping it would shift the cells
        // behind it.
        parts.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 2;
    }
    if (parts.size() >= 4) {
        const size_t k = parts.size();
        Caret = Text_to_int(parts[k - 1]);
        Sel_start = Text_to_int(parts[k - 2]);
        Sel_end = Text_to_int(parts[k - 3]);
        Column = parts[k - 4] == "TRUE" ? 1 : 0;
        // What remains before the four state values is half names, half extensions: eight parts
        // give h = 2, with names at 0 and 1 and extensions at 2 and 3.
        const size_t h = (k - 4) / 2;
        for (size_t i = 0; i < h; ++i) {
            Name_column.Set(int64_t(i), Str(Field_decode(parts[i])));
            Ext_column.Set(int64_t(i), Str(Field_decode(parts[h + i])));
        }
    }
    Undo_stack.Delete_range(Undo_stack.Count() - 1, 1);
}

Date_time Rename_editor::Modified_of(int64_t r) const {
    if (size_t(r) < Modified_times.size()) return Modified_times[size_t(r)];
    std::string folder(Folder.View());
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return Read_modified ? Read_modified(Str(folder + std::string(Old_names.Get(r).View()))) : Date_time();
}

// Changes one row at Caret and leaves the new caret and selection in the next_ fields. Caret
// itself must not move here, since the following rows are edited at the same place; Edit takes the
// next_ values over after its loop.
Str Rename_editor::Edit_row(const Str& text, const Str& code, int64_t r) {
    const std::string_view t = text.View();
    const int64_t c = Caret;
    const int64_t len = Char_count(t);
    std::string x(code.View());
    // The stamp is expanded here because each row has its own time. A ":" is refused on Windows
    // volumes and a "/" in a name on all, so both become "-".
    if (x == kModified_code)
        x = " " + Replace_all(Replace_all(std::string(Date_time_to_text(Modified_of(r)).View()), ":", "-"), "/", "-");
    std::string out;
    if (x.size() == 1 && x[0] == kBackspace) {
        // A caret beyond a shorter row has no character of that row before it.
        out = c > 0 && c <= len ? Char_sub(t, 0, c - 1) + Char_sub(t, c, len) : std::string(t);
    } else if (x.size() == 1 && x[0] == kDelete) {
        // With the caret at 1, "abc" becomes "ac". A row that ends at or before the caret stays as
        // it is.
        out = c < len ? Char_sub(t, 0, c) + Char_sub(t, c + 1, len) : std::string(t);
    } else {
        // A row shorter than the caret gets the text at its own end: with the caret at 5, "ab" and
        // "x" give "abx", while the shared caret moves to 6.
        out = Char_sub(t, 0, c) + x + Char_sub(t, c, len);
        next_caret_ = c + Char_count(x);
    }
    next_sel_start_ = next_caret_;
    next_sel_end_ = next_caret_;
    return Str(out);
}

void Rename_editor::Edit(const Str& code) {
    // Set beforehand because the loop may skip rows; if it skips them all, the caret and selection
    // stay where they were.
    next_caret_ = Caret;
    next_sel_start_ = Sel_start;
    next_sel_end_ = Sel_end;
    const Str before = Snapshot();
    const bool command = code.View().size() == 1 && (code.View()[0] == kBackspace || code.View()[0] == kDelete);
    bool cut = false;
    DynAStr& col = Column == 0 ? Name_column : Ext_column;
    const int64_t sel_start = Sel_start, sel_end = Sel_end;
    for (int64_t r = 0; r < col.Count(); ++r) {
        // The marker must remain exactly "/", since Is_folder_row recognises folders by it.
        if (Column == 1 && Is_folder_row(r)) continue;
        std::string entry(col.Get(r).View());
        bool row_cut = false;
        // The selection is cut from the row first and the text then inserted at its start. With 0
        // to 4 selected, typing "x" turns "IMG_01" and "IMG_02" into "x01" and "x02", with the
        // caret at 1.
        if (sel_start < sel_end) {
            row_cut = cut = true;
            entry = Char_sub(entry, 0, sel_start) + Char_sub(entry, sel_end, Char_count(entry));
            next_sel_end_ = sel_start;
            Caret = sel_start;
            next_caret_ = sel_start;
        }
        // For Backspace and Delete, removing the selection is the whole edit; going on would take
        // one more character.
        if (!(row_cut && command)) entry = std::string(Edit_row(Str(entry), code, r).View());
        col.Set(r, Str(entry));
    }
    // The caret steps back once for all rows, and only after the loop. After a cut it already
    // stands at the start of the selection.
    if (code.View().size() == 1 && code.View()[0] == kBackspace && !cut && Caret > 0) next_caret_ = Caret - 1;
    const Str after = Snapshot();
    // An edit without effect, such as Backspace at position 0 with nothing selected, leaves equal
    // snapshots and adds no undo step.
    if (after != before) Undo_stack.Append(before);
    Caret = next_caret_;
    Sel_start = next_sel_start_;
    Sel_end = next_sel_end_;
}

// Pads the cells of the current column with blanks to a common width, so that their starts or ends
// share one character position. It stores no undo step of its own.
void Rename_editor::Align(bool right) {
    DynAStr& col = Column == 0 ? Name_column : Ext_column;
    const int64_t w = Column_width(Column);
    // Aligning left a second time removes the padding: "a" and "abc" first become "a  " and "abc",
    // and since a trailing blank is then found, the next call only trims.
    const bool trim_only = !right && Has_trailing_blank(Column);
    for (int64_t r = 0; r < col.Count(); ++r) {
        if (Column == 1 && Is_folder_row(r)) continue;
        const std::string t = Trim(col.Get(r).View());
        const int64_t pad = trim_only ? 0 : w - Char_count(t);
        col.Set(r, Str(right ? Blanks(pad) + t : t + Blanks(pad)));
    }
}

bool Rename_editor::Key(int64_t key, bool shift, bool ctrl, const Str& paste, Str* copy) {
    constexpr int64_t kEnd = 35, kHome = 36, kLeft = 37, kRight = 39, kDel = 46;
    if (ctrl) {
        switch (key) {
            case 'C':
                if (copy) *copy = Selected_text();
                return true;
            case 'D': Insert_stamp("DATE"); return true;
            case 'M': Insert_stamp("MODIFIED"); return true;
            case 'T': Insert_stamp(shift ? "12H_TIME" : "TIME"); return true;
            case 'V': {
                // Line ends become blanks, so a pasted text of several lines stays within one
                // cell.
                const std::string p = Replace_all(Replace_all(std::string(paste.View()), "\r", " "), "\n", " ");
                Edit(Str(p));
                return true;
            }
            case 'Z': Undo(); return true;
            // Other keys held with Ctrl fall through to the navigation below, so Ctrl+Home acts
            // like Home.
            default: break;
        }
    }
    switch (key) {
        case kEnd: {
            if (!shift) Clear_selection();
            const int64_t w = Column_width(Column);
            // Right alignment makes the ends of all rows meet at w, so the next text is appended
            // to each: "a" and "abc" become "  a" and "abc", and typing "x" gives "  ax" and
            // "abcx".
            Align(true);
            if (shift) {
                if (!Has_selection()) Sel_start = Caret;
                Sel_end = w;
            }
            Caret = w;
            return true;
        }
        case kHome:
            if (!shift) Clear_selection();
            // Left alignment brings the first characters of all rows to position 0, where the next
            // text is put in front of each name.
            Align(false);
            if (shift) {
                // With a selection, its old start (where it was anchored) becomes its end.
                Sel_end = Has_selection() ? Sel_start : Caret;
                Sel_start = 0;
            }
            Caret = 0;
            return true;
        case kLeft: {
            const bool had = Has_selection();
            if (!shift) Clear_selection();
            if (Caret > 0) {
                if (shift) {
                    if (had) {
                        // With 2 to 5 selected and the caret at 5, Shift+Left shrinks the
                        // selection to 2 to 4. With the caret at 2, it extends the start to 1.
                        if (Caret - 1 >= Sel_start)
                            Sel_end -= 1;
                        else
                            Sel_start = Caret - 1;
                    } else {
                        Sel_start = Caret - 1;
                        Sel_end = Caret;
                    }
                }
                Caret -= 1;
            } else if (Column == 1 && !shift) {
                // From the start of the extensions the caret moves on to the end of the longest
                // name.
                Column = 0;
                Caret = Column_width(0);
            } else {
                return false;
            }
            return true;
        }
        case kRight: {
            const bool had = Has_selection();
            if (!shift) Clear_selection();
            const int64_t w = Column_width(Column);
            // With folders only, the extension column holds nothing but markers, so the caret does
            // not enter it.
            if (Caret == w && Column == 0 && Has_files()) {
                Column = 1;
                Caret = 0;
                return true;
            }
            if (Caret >= w) return false;
            Caret += 1;
            if (shift) {
                if (had) {
                    Sel_end = Caret;
                } else {
                    Sel_start = Caret - 1;
                    Sel_end = Caret;
                }
            }
            return true;
        }
        case kDel: Edit(Str(std::string(1, kDelete))); return true;
        default: return false;
    }
}

bool Rename_editor::Typed(const Str& text, bool ctrl) {
    // Characters typed with Ctrl held count as taken but insert nothing; Key carries out the
    // shortcuts.
    if (ctrl) return true;
    const std::string_view t = text.View();
    // Escape, Enter and Tab are swallowed so that they don't end up in the names. Backspace is not
    // among them: it passes on to Edit as its own command code.
    if (t.size() == 1 && (t[0] == 27 || t[0] == 13 || t[0] == 9)) return true;
    // Key handles Delete by its key code, so the character form does not reach Edit.
    if (t.size() == 1 && t[0] == kDelete) return false;
    if (t.empty()) return false;
    Edit(text);
    return true;
}

void Rename_editor::Insert_stamp(std::string_view command) {
    const Date_time now = Date_time_now();
    if (command == "DATE") {
        const std::string t(Date_time_to_text(Date_time_date_part(now)).View());
        // A "/" between the parts (day/month/year) can't stand in a name.
        Edit(Str(" " + Replace_all(Trim(t.substr(0, t.find(' '))), "/", "-")));
    } else if (command == "TIME") {
        Edit(Str(Replace_all(std::string(Date_time_format(now, " [HH:mm:ss]").View()), ":", "-")));
    } else if (command == "12H_TIME") {
        Edit(Str(Replace_all(std::string(Date_time_format(now, " [hh aaaa:mm:ss]").View()), ":", "-")));
    } else if (command == "MODIFIED") {
        // The code word itself is passed on, since one text for all rows could not hold a
        // different time for each; Edit_row expands it.
        Edit(Str(kModified_code));
    }
}

Str Rename_editor::Selected_text() const {
    if (!Has_selection()) return Str();
    const DynAStr& col = Column == 0 ? Name_column : Ext_column;
    // If the first row ends inside the selection, the text is shorter than the selection, and
    // empty if the row ends before it.
    return Str(Char_sub(col.Get(0).View(), Sel_start, Sel_end - Sel_start));
}

// ---- Mouse

void Rename_editor::Press_at(double x) {
    Dragging = true;
    const double cw = Char_width > 0 ? Char_width : 1;
    if (x >= Name_left && x < Name_left + Name_width) {
        Column = 0;
        // The fraction is cut off, so the caret goes before the character under the pointer: 20
        // units into the column at a width of 8 gives 2.
        Caret = static_cast<int64_t>((x - Name_left) / cw);
    } else if (x >= Ext_left && x < Ext_left + Ext_width) {
        Column = 1;
        Caret = static_cast<int64_t>((x - Ext_left) / cw);
    } else {
        return;
    }
    Sel_start = Sel_end = Caret;
    Drag_anchor = Caret;
}

void Rename_editor::Drag_to(double x) {
    if (!Dragging) return;
    const double left = Column == 0 ? Name_left : Ext_left;
    const double width = Column == 0 ? Name_width : Ext_width;
    const double cw = Char_width > 0 ? Char_width : 1;
    // The drag stays in the column where it began, even when the pointer leaves it. The width must
    // not be negative, as std::clamp needs ordered limits.
    x = std::clamp(x, left, left + width);
    Caret = static_cast<int64_t>((x - left) / cw);
    // The anchor stays fixed and the ends are ordered, as Has_selection expects: dragging from 5
    // back to 2 selects 2 to 5.
    Sel_start = std::min(Caret, Drag_anchor);
    Sel_end = std::max(Caret, Drag_anchor);
}

}  // namespace kx_rename
