// Language files: reading, writing and applying "*.lng" files, and bringing
// them in line with the table of translatable texts after the table changed.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/basic_types.h"
#include "base/files/data_file_problems.h"
#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/sorting/sorting.h"
#include "base/streams/text_file.h"
#include "base/system/os_calls.h"
#include "base/system/sysinfo.h"
#include "base/text/ui_texts.h"
#include "base/time/date_time.h"

namespace {

// A language file that is itself a link is neither read nor written: the
// window reads these files, and the link's target may lie on a disk that hangs.
bool Lng_is_link(const Str& path) {
    struct stat st {};
    return kx_os::Fstatat(AT_FDCWD, path.Text(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Tells why a language file was not read, without following a link in its place.
void Lng_unreadable_note(const Str& path, std::string_view instead) {
    if (Lng_is_link(path))
        Data_file_problem_note(path.View(), "The language file can't be read (it is a link, which Kestrel does not "
                                            "follow from its window). " +
                                                std::string(instead) + "; the link is left as it is.");
    else if (!Data_file_oversized_note(path.Text(), "The language file", instead))
        Data_file_unreadable_note(path.Text(), "The language file", instead);
}

using Basic = C_Basic_types;

bool Is_header(std::string_view line) { return line.starts_with("["); }

// What identifies a section: its header up to and including the first "]".
std::string_view Section_key(std::string_view header) {
    const size_t close = header.find(']');
    return close == std::string_view::npos ? header : header.substr(0, close + 1);
}

// The line without its trailing characters below 33 (blanks, tabs, line ends).
std::string_view Cut_trailing_controls(std::string_view line) {
    while (!line.empty() && static_cast<unsigned char>(line.back()) < 33) line.remove_suffix(1);
    return line;
}

// The key with its "=" ("Address="), or "" for a line that carries no text.
std::string_view Key_with_equals(std::string_view line) {
    const size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq + 1);
}

// The folder the language routines use: the one set, else the program's.
Str Language_folder() {
    const Str folder = Ui_language_dir();
    return folder.Empty() ? Program_dir() : folder;
}

// Every line of the array without its trailing characters below 33.
void Cut_trailing_controls_all(DynAStr& lines) {
    for (int64_t i = 0; i < lines.Count(); ++i) {
        const std::string_view cut = Cut_trailing_controls(lines.Get(i).View());
        if (cut.size() != lines.Get(i).View().size()) lines.Set(i, Str(cut));
    }
}

// Whether every non-empty line of `from`'s section [from_h, from_end] lies in
// `in`'s section [in_h, in_end].
bool Section_lines_inside(const DynAStr& from, int64_t from_h, int64_t from_end, const DynAStr& in, int64_t in_h,
                          int64_t in_end) {
    for (int64_t i = from_h + 1; i <= from_end; ++i) {
        const Str& line = from.Get(i);
        if (line.Empty()) continue;
        const int64_t at = Basic::Lng_find_line(in, line.View(), in_h);
        if (at <= in_h || at > in_end) return false;
    }
    return true;
}

// Whether the lines read from the default file (`old_lines`) still match the
// table's (`table_lines`); both cut of trailing controls.
bool Table_changed(const DynAStr& old_lines, const DynAStr& table_lines) {
    if (old_lines.Count() != table_lines.Count()) return true;
    for (const Str& line : old_lines)
        if (Is_header(line.View()) && !Basic::Lng_same_section(line.View(), old_lines, table_lines)) return true;
    return false;
}

// Brings every language file of the folder in line with the table; a file
// that can't be rewritten keeps its old lines.
void Update_language_files(const Str& folder, const DynAStr& table_lines) {
    for (const Str& name : Basic::Lng_file_names(folder)) {
        const Str path = folder + name;
        DynAStr lines;
        if (!Basic::Lng_read_file(path, lines)) {
            Lng_unreadable_note(path, "It is not brought up to date");
            continue;
        }
        const bool removed = Basic::Lng_mark_unused(lines, table_lines);
        const bool added = Basic::Lng_add_missing(lines, table_lines);
        // A failed write is in the recent errors; the old file is whole.
        if (removed || added) (void)Basic::Lng_write_file(path, lines);
    }
}

// Reads the file at `path` into `old_lines` and writes the table there.
bool Rewrite_default_file(const Str& path, DynAStr& old_lines, const DynAStr& table_lines) {
    // A missing file leaves it empty; something that is no file in its place
    // is told (and the write below refuses it).
    if (!Basic::Lng_read_file(path, old_lines))
        Lng_unreadable_note(path, "It is not brought up to date");
    return Basic::Lng_write_file(path, table_lines);
}

}  // namespace

void C_Basic_types::Lng_set_folder(std::string_view folder) {
    if (folder.empty() || folder.ends_with("/"))
        Ui_language_set_dir(folder);
    else
        Ui_language_set_dir(std::string(folder) + "/");
}

Str C_Basic_types::Lng_trim_crlf(std::string_view text) {
    const size_t from = text.find_first_not_of("\r\n");
    if (from == std::string_view::npos) return Str();
    const size_t to = text.find_last_not_of("\r\n");
    return Str(text.substr(from, to - from + 1));
}

Str C_Basic_types::Lng_find_file(const Str& code, const Str& folder) {
    std::string dir(folder.Empty() ? Ui_texts_user_dir().View() : folder.View());
    if (dir.empty()) return Str();  // no folder the window may look into
    if (!dir.ends_with("/")) dir += "/";
    if (!Dir_exists(Str(dir))) return Str();
    const std::string ending = "_" + Str_lower(code.View()).Text();
    for (const Str& name : Basic::Lng_file_names(Str(dir))) {
        const Str base = Path_change_ext(name, Str());
        if (Str_lower(base.View()).View().ends_with(ending)) return Str(dir) + name;
    }
    return Str();
}

DynAStr C_Basic_types::Lng_file_names(const Str& folder) {
    DynAStr names, files;
    Dir_list_into(folder, names);
    for (const Str& n : names)
        if (!n.View().ends_with("/") && Str_lower(Path_ext(n).View()) == ".lng") files.Append(n);
    Sort_strings(files);
    return files;
}

bool C_Basic_types::Lng_read_file(const Str& path, DynAStr& lines) {
    lines.Clear();
    if (path.Empty() || !Entry_exists(std::string(path.View())) || Lng_is_link(path)) return false;
    if (Data_file_oversized(path.Text())) return false;  // read whole, on the window's thread
    auto file = C_Text_file::Create();
    file->file_name = path;
    if (!file->Load(lines)) return false;
    // Without a mark the file is UTF-8, bytes that are not taken as they are.
    if (file->found_encoding == Text_encoding::DEFAULT || file->found_encoding == Text_encoding::ASCII) {
        file->encoding = Text_encoding::UTF8;
        if (!file->Load(lines)) return false;
    }
    // The line end after the last line is no line of its own.
    if (lines.Count() > 0 && lines.Get(lines.Count() - 1).Empty()) lines.Delete_range(lines.Count() - 1, 1);
    for (int64_t i = 0; i < lines.Count(); ++i) {
        const std::string_view line = lines.Get(i).View();
        if (!line.empty() && (line.front() == '\r' || line.front() == '\n' || line.back() == '\r' || line.back() == '\n'))
            lines.Set(i, Lng_trim_crlf(line));
    }
    return true;
}

bool C_Basic_types::Lng_write_file(const Str& path, const DynAStr& lines) {
    if (Lng_is_link(path)) return false;  // left as it is
    auto file = C_Text_file::Create();
    file->file_name = path;
    file->encoding = Text_encoding::UTF8;
    // As if loaded from a marked UTF-8 file: Save then writes the mark.
    file->found_encoding = Text_encoding::UTF8;
    file->found_mark = 1;
    file->line_separator = "\r\n";
    // Save puts the separator between lines; an empty last line ends the
    // last real one with CR LF too.
    DynAStr all = lines.Clone();
    all.Append(Str());
    return file->Save(all);
}

int64_t C_Basic_types::Lng_find_section(const DynAStr& lines, std::string_view header) {
    const std::string_view key = Section_key(header);
    for (int64_t i = 0; i < lines.Count(); ++i) {
        const std::string_view line = lines.Get(i).View();
        if (Is_header(line) && Section_key(line) == key) return i;
    }
    return -1;
}

int64_t C_Basic_types::Lng_find_line(const DynAStr& lines, std::string_view line, int64_t start) {
    const std::string_view wanted = Cut_trailing_controls(line);
    for (int64_t i = start < 0 ? 0 : start; i < lines.Count(); ++i)
        if (lines.Get(i).View() == wanted) return i;
    return -1;
}

int64_t C_Basic_types::Lng_section_end(const DynAStr& lines, int64_t header_index) {
    for (int64_t i = header_index + 1; i < lines.Count(); ++i)
        if (Is_header(lines.Get(i).View())) return i - 1;
    return lines.Count() - 1;
}

bool C_Basic_types::Lng_same_section(std::string_view header, const DynAStr& old_lines, const DynAStr& table_lines) {
    const int64_t old_h = Lng_find_line(old_lines, header, 0);
    const int64_t table_h = Lng_find_line(table_lines, header, 0);
    if (old_h < 0 || table_h < 0) return false;
    const int64_t old_end = Lng_section_end(old_lines, old_h);
    const int64_t table_end = Lng_section_end(table_lines, table_h);
    return Section_lines_inside(old_lines, old_h, old_end, table_lines, table_h, table_end) &&
           Section_lines_inside(table_lines, table_h, table_end, old_lines, old_h, old_end);
}

bool C_Basic_types::Lng_mark_unused(DynAStr& file_lines, const DynAStr& table_lines) {
    std::vector<bool> remove(static_cast<size_t>(file_lines.Count()), false);
    bool seen_header = false;
    bool unknown_section = false;
    int64_t table_from = 0;  // the table line after the current section's header
    for (int64_t i = 0; i < file_lines.Count(); ++i) {
        const std::string_view line = file_lines.Get(i).View();
        if (Is_header(line)) {
            seen_header = true;
            const int64_t found = Lng_find_section(table_lines, line);
            unknown_section = found < 0;
            if (unknown_section)
                file_lines.Set(i, Str(Section_key(line)) + " // did not used ? " + Date_time_to_text(Date_time_now()));
            else
                table_from = found + 1;
            continue;
        }
        const std::string_view key = Key_with_equals(line);
        if (key.empty() || unknown_section) continue;  // carries nothing, or kept with its marked section
        if (!seen_header) {
            remove[static_cast<size_t>(i)] = true;
            continue;
        }
        bool known = false;
        for (int64_t t = table_from; t < table_lines.Count() && !known; ++t) {
            const std::string_view table_line = table_lines.Get(t).View();
            if (Is_header(table_line)) break;
            known = table_line.starts_with(key);
        }
        if (!known) remove[static_cast<size_t>(i)] = true;
    }
    bool removed = false;
    for (int64_t i = file_lines.Count() - 1; i >= 0; --i) {
        if (!remove[static_cast<size_t>(i)]) continue;
        file_lines.Delete_range(i, 1);
        removed = true;
    }
    return removed;
}

bool C_Basic_types::Lng_add_missing(DynAStr& file_lines, const DynAStr& table_lines) {
    bool added = false;
    int64_t file_h = -1;  // the current table section's header in the file; -1: nothing to add to
    for (int64_t t = 0; t < table_lines.Count(); ++t) {
        const Str& table_line = table_lines.Get(t);
        if (Is_header(table_line.View())) {
            file_h = Lng_find_section(file_lines, table_line.View());
            if (file_h >= 0) continue;
            // A whole section the file lacks goes at its end, in table order.
            const int64_t end = Lng_section_end(table_lines, t);
            for (; t <= end; ++t) file_lines.Append(table_lines.Get(t));
            t = end;
            added = true;
            continue;
        }
        const std::string_view key = Key_with_equals(table_line.View());
        if (file_h < 0 || key.empty()) continue;
        const int64_t end = Lng_section_end(file_lines, file_h);
        bool present = false;
        for (int64_t i = file_h + 1; i <= end && !present; ++i) present = Key_with_equals(file_lines.Get(i).View()) == key;
        if (present) continue;
        file_lines.Insert(file_h + 1, table_line);
        added = true;
    }
    return added;
}

namespace {

// The table as key=text lines. Unlike the dump, an entry whose text a
// language emptied stays "key=": the dump's "[key]" would read as a section
// header and the rebuilt table would take "[key]" as the key.
DynAStr Table_as_key_lines() {
    DynAStr lines;
    for (int64_t i = 0; i < kUi_text_count; ++i) {
        const Str& key = Ui_key(i);
        lines.Append(Is_header(key.View()) ? key : key + "=" + Ui_text(i));
    }
    return lines;
}

}  // namespace

void C_Basic_types::Lng_apply(const DynAStr& file_lines, const Str& prefix) {
    DynAStr table = Table_as_key_lines();
    int64_t section = 0;  // lines before the first header count for the table's first section
    bool changed = false;
    for (const Str& line : file_lines) {
        const std::string_view l = line.View();
        if (Is_header(l)) {
            section = Lng_find_section(table, l);
            continue;
        }
        const std::string_view key = Key_with_equals(l);
        if (section < 0 || key.empty() || !l.starts_with(prefix.View())) continue;
        for (int64_t t = section + 1; t < table.Count(); ++t) {
            const std::string_view table_line = table.Get(t).View();
            if (Is_header(table_line) || table_line == l) break;
            if (Key_with_equals(table_line) == key) {
                table.Set(t, line);
                changed = true;
                break;
            }
        }
    }
    if (!changed) return;
    DynAStr keys, texts;
    for (const Str& l : table) {
        const size_t eq = l.View().find('=');
        if (Is_header(l.View()) || eq == std::string_view::npos) {
            keys.Append(l);
            texts.Append(Str());
        } else {
            keys.Append(Str(l.View().substr(0, eq)));
            texts.Append(Str(l.View().substr(eq + 1)));
        }
    }
    Ui_texts_load(keys, texts);
}

void C_Basic_types::Lng_write_default(const Str& code, const Str& name) {
    if (Ui_texts_flag()) return;
    Ui_texts_set_flag(true);
    DynAStr table, old_lines;
    Ui_texts_dump(table);
    const Str file_name = name + "_" + code + ".lng";
    const Str folder = Language_folder();
    Str path = folder + file_name;
    if (!Rewrite_default_file(path, old_lines, table) && folder != Program_dir()) {
        // The per-user folder is usually the language folder itself, where
        // the same write would only fail again.
        const Str user = Ui_texts_user_dir();
        const Str fallback = user + file_name;
        if (user.Empty() || fallback == path || !Rewrite_default_file(fallback, old_lines, table)) return;
        path = fallback;
    }
    Cut_trailing_controls_all(old_lines);
    Cut_trailing_controls_all(table);
    if (Table_changed(old_lines, table)) Update_language_files(Path_dir(path), table);
}

void C_Basic_types::Lng_load(const Str& code, const Str& prefix, bool run_default) {
    if (run_default) Lng_write_default(Str(), "Default");
    Str path = Lng_find_file(code, Language_folder());
    if (path.Empty() || !Entry_exists(std::string(path.View()))) path = Lng_find_file(code, Str());
    DynAStr lines;
    if (Lng_read_file(path, lines)) {
        Lng_apply(lines, prefix);
    } else if (!path.Empty()) {
        Lng_unreadable_note(path, "The built-in English texts are shown");
    }
}
