// The associations file and the rules on its sections that need no window.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "base/files/data_file_problems.h"
#include "base/streams/text_file.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"
#include "base/text/field_escape.h"
#include "content/colors.h"
#include "panel/open_by.h"

namespace kx_assoc {

namespace {

using App = St_application_assoc__C_Open_by;

// A program path is quoted in the file: a '"' would end it early and a tab
// would turn into a blank before the line is read.
constexpr std::string_view kProgram_separators = "\"\t";

// Any byte below 33 goes, so blanks, tabs, a stray CR and other control characters are cut from
// both ends. The cast matters: where char is signed, the bytes of a UTF-8 letter would be negative
// and be cut as well.
std::string_view Trim_controls(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) < 33) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) < 33) s.remove_suffix(1);
    return s;
}

// Decimal with an optional sign; "_" is skipped, the first other character
// ends the number, no digits give 0.
int64_t Read_limit(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] == '_') continue;
        if (s[i] < '0' || s[i] > '9') break;
        // Tested before the multiplication, so value * 10 + 9 still fits. The digits read so far
        // stay: twenty nines give eighteen, as the value then exceeds 922337203685477579.
        if (value > (INT64_MAX - 9) / 10) break;  // a longer number than any limit stops growing
        value = value * 10 + (s[i] - '0');
    }
    return negative ? -value : value;
}

// "<N " or ">N ": the number up to the first blank, then everything through it goes.
int64_t Take_limit(std::string_view& rest) {
    // The caller has already seen the "<" or ">" dropped here. Only a blank ends a limit: "<2 >5
    // x" gives 2 and leaves ">5 x", while "<2>5 x" gives 2 and leaves "x", so no maximum is read.
    rest.remove_prefix(1);
    const size_t blank = rest.find(' ');
    const int64_t value = Read_limit(rest.substr(0, blank));
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return value;
}

}  // namespace

Str Associations_path() {
    return Data_file_for_window("Associations.ini", "The programs to open files with", "No program is offered by it");
}

// Peels the prefixes off the front of `rest`, each tested once and in the writer's order. One out
// of turn is taken for the start of the program: "*%ed" sets Is_default and gives the program
// "%ed".
App Parse_application_line(std::string_view line) {
    App app;
    std::string_view rest = line;
    if (rest.starts_with('%')) {
        app.Dont_wait = true;
        rest.remove_prefix(1);
    }
    if (rest.starts_with('*')) {
        app.Is_default = true;
        rest.remove_prefix(1);
    }
    if (rest.starts_with('<')) app.Min_files = Take_limit(rest);
    if (rest.starts_with('>')) app.Max_files = Take_limit(rest);
    if (rest.starts_with('(')) {
        rest.remove_prefix(1);
        const size_t close = rest.find(')');
        app.Name = Str(rest.substr(0, close));
        // With no ")" the name takes the whole rest and the program stays empty.
        rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
        if (rest.starts_with('=')) rest.remove_prefix(1);
    }
    std::string_view program, parameters;
    bool quoted = false;
    // Quotes let a path hold blanks; a bare one ends at the first: /opt/my ed -x gives the program
    // "/opt/my" and the parameters "ed -x". Without a closing quote the whole rest is the program
    // and there are no parameters.
    if (rest.starts_with('"')) {
        rest.remove_prefix(1);
        quoted = true;
        const size_t close = rest.find('"');
        program = rest.substr(0, close);
        if (close != std::string_view::npos) parameters = rest.substr(close + 1);
    } else if (const size_t blank = rest.find(' '); blank != std::string_view::npos) {
        program = rest.substr(0, blank);
        parameters = rest.substr(blank + 1);
    } else {
        program = rest;
    }
    // Only the quoted form is ours: a bare path was typed by hand and is taken as it is.
    app.Program = quoted ? Str(Field_decode(program)) : Str(program);
    // After a quoted path the separating blank is still in front of the parameters; the trimming
    // removes it.
    app.Parameters = Str(Trim_controls(parameters));
    return app;
}

// The prefixes must keep the order in which Parse_application_line tests them, or a stored line
// reads back differently.
Str Application_line(const App& app, bool multiselect) {
    std::string line;
    if (app.Dont_wait) line += '%';
    if (app.Is_default) line += '*';
    // A limit that is not written reads back as 0, no limit. The blank after the number is needed,
    // since Take_limit cuts there.
    if (multiselect && app.Min_files > 0) line += "<" + std::to_string(app.Min_files) + " ";
    if (multiselect && app.Max_files > 0) line += ">" + std::to_string(app.Max_files) + " ";
    if (!app.Name.Empty()) line += "(" + std::string(app.Name.View()) + ")=";
    // The encoded path holds no '"', so it is always the quoted form.
    line += '"' + Field_encode(app.Program.View(), kProgram_separators) + '"';
    line += ' ';
    line += app.Parameters.View();
    return Str(std::move(line));
}

// A section is gathered in `section` and joins the result only when the next header or the end of
// the lines completes it.
Association_sections Parse_lines(const DynAStr& lines) {
    Association_sections sections;
    bool in_section = false;
    St_extension_app__C_Open_by section;
    const auto flush = [&] {
        if (in_section && section.Applications.Count() > 0) sections.Append(section);
    };
    for (const Str& raw : lines) {
        std::string text(raw.View());
        // Tabs are replaced before the parsing because Take_limit and the bare-path case look for
        // ' ' alone.
        std::replace(text.begin(), text.end(), '\t', ' ');
        const std::string_view line = Trim_controls(text);
        if (line.empty()) continue;
        if (line.front() == '[') {
            flush();
            // A fresh record, or the key and applications of the previous section would carry
            // over.
            section = St_extension_app__C_Open_by();
            in_section = true;
            const size_t close = line.find(']');
            // A header without "]" gives the empty key.
            if (close != std::string_view::npos) section.Extension = Str(line.substr(1, close - 1));
            // The line is trimmed, so the flag must be its very end: "[txt]/multiselect x" is a
            // single-select section.
            section.Multiselect = line.ends_with("]/multiselect");
        } else if (!in_section) {
            continue;  // before the first header there is no section to hold it
        } else if (line.front() == '+') {
            // A finish line belongs to the application read last; of several in a row the last one
            // stays.
            const int64_t last = section.Applications.Count() - 1;
            if (last < 0) continue;  // no application yet: the finish line has no owner
            App app = section.Applications.Get(last);
            app.Run_on_finish = Str(line.substr(1));
            section.Applications.Set(last, app);
        } else {
            section.Applications.Append(Parse_application_line(line));
        }
    }
    // No header follows the last section, so without this call it would be lost.
    flush();
    return sections;
}

// The "+" line has to follow its application directly, because the reader attaches it to the one
// before. A section without applications still gets a header here, which Parse_lines drops at the
// next reading.
DynAStr Format_lines(const Association_sections& sections) {
    DynAStr lines;
    for (const St_extension_app__C_Open_by& section : sections) {
        lines.Append("[" + section.Extension + "]" + (section.Multiselect ? "/multiselect" : ""));
        for (const App& app : section.Applications) {
            lines.Append(Application_line(app, section.Multiselect));
            if (!app.Run_on_finish.Empty()) lines.Append("+" + app.Run_on_finish);
        }
    }
    return lines;
}

void Read_file(Association_sections& sections, const Str& path) {
    // Emptied before the load, so a failed one leaves nothing of an earlier file.
    sections.Clear();
    const Ref<C_Text_file> file = C_Text_file::Create();
    file->file_name = path;
    file->encoding = Text_encoding::UTF8;
    DynAStr lines;
    // Unreadable (a FIFO or a device in its place is refused unopened): no
    // sections, as for a missing file, and the user is told.
    if (!file->Load(lines)) {
        Data_file_unreadable_note(path.Text(), "The program associations", "No program is offered for opening files");
        return;
    }
    sections = Parse_lines(lines);
}

namespace {
std::atomic<int64_t> g_write_generation{0};
}  // namespace

int64_t Write_generation() { return g_write_generation.load(); }

bool Write_file(const Association_sections& sections, const Str& path) {
    // Counted before the save and whatever its result, so a failed write also makes a cache read
    // the file again.
    ++g_write_generation;
    const Ref<C_Text_file> file = C_Text_file::Create();
    file->file_name = path;
    file->encoding = Text_encoding::UTF8;
    file->line_separator = "\r\n";
    return file->Save(Format_lines(sections));
}

// The flag is part of the match, as one key may have a single-select and a multiselect section
// side by side.
int64_t Find_section(const Association_sections& sections, std::string_view key, bool multiselect) {
    for (int64_t i = 0; i < sections.Count(); ++i) {
        const St_extension_app__C_Open_by& s = sections.Get(i);
        if (s.Extension.View() == key && s.Multiselect == multiselect) return i;
    }
    return -1;
}

// A path without "/" is its own file name; one ending in "/" gives "".
Str Program_file_name(std::string_view program) {
    const size_t slash = program.rfind('/');
    return Str(slash == std::string_view::npos ? program : program.substr(slash + 1));
}

DynAStr Known_programs(const Association_sections& sections) {
    // Ordered as "name>path" texts would sort, but kept as pairs: a name may
    // itself hold ">".
    std::vector<std::pair<std::string, std::string>> known;
    for (const St_extension_app__C_Open_by& s : sections)
        for (const App& app : s.Applications) {
            // "/usr/bin/ed" becomes the pair "ed>" and "/usr/bin/ed".
            std::pair<std::string, std::string> entry(std::string(Program_file_name(app.Program.View()).View()) + ">",
                                                      std::string(app.Program.View()));
            // Both halves must match, so "/usr/bin/ed" and "/opt/ed" are both kept.
            if (std::find(known.begin(), known.end(), entry) == known.end()) known.push_back(std::move(entry));
        }
    // The joined texts compare byte by byte, ">" included: "ed-x>" comes before "ed>", since "-"
    // is the smaller byte.
    std::stable_sort(known.begin(), known.end(),
                     [](const auto& a, const auto& b) { return a.first + a.second < b.first + b.second; });
    DynAStr programs;
    for (const auto& entry : known) programs.Append(Str(entry.second));
    return programs;
}

// An unnamed "/opt/tool.exe" without parameters gives "tool  /opt/tool.exe". The program at the
// end separates entries that share a name and parameters.
Str Sort_key(const App& app) {
    Str name = app.Name;
    if (name.Empty()) {
        name = Program_file_name(app.Program.View());
        if (name.View().ends_with(".exe")) name = Str(name.View().substr(0, name.View().size() - 4));
    }
    return name + " " + app.Parameters + " " + app.Program;
}

bool Order_applications(Applications_array& apps, int64_t current) {
    if (current < 0 || current >= apps.Count() || !apps.Get(current).Is_default) return false;
    // The swap need not keep the order of the others, as they are sorted next: with C the default
    // in A, B, C it gives C, B, A, and the sort makes it C, A, B.
    if (current != 0) apps.Swap(0, current);
    std::vector<App> rest;
    for (int64_t i = 1; i < apps.Count(); ++i) {
        App app = apps.Get(i);
        app.Is_default = false;
        rest.push_back(std::move(app));
    }
    std::stable_sort(rest.begin(), rest.end(),
                     [](const App& a, const App& b) { return Sort_key(a).View() < Sort_key(b).View(); });
    // Row 0 holds the default, so rest[i] belongs in row i + 1.
    for (size_t i = 0; i < rest.size(); ++i) apps.Set(static_cast<int64_t>(i) + 1, rest[i]);
    return true;
}

// Either match is enough: entries named "Ed" and "Editor" with equal program and parameters are
// the same when neither has a finish command.
bool Same_application(const App& a, const App& b) {
    return a.Program == b.Program && a.Parameters == b.Parameters &&
           (a.Run_on_finish == b.Run_on_finish || a.Name == b.Name);
}

bool Apply_to_color_group(Association_sections& sections, int64_t current_section, const App& app,
                          std::string_view extension, const Color_sets_array& color_sets) {
    int64_t group = 0;
    bool found = false;
    for (const St_color_set__C_Kestrel& set : color_sets)
        if (set.Extension.View() == extension) {
            group = set.Color;
            found = true;
            break;
        }
    // An extension in no colour group shares with nothing (not with every
    // other extension that has no colour either).
    if (!found) return false;
    // `current_section` must be the index of an existing section.
    const Applications_array own = sections.Get(current_section).Applications;
    bool changed = false;
    for (const St_color_set__C_Kestrel& set : color_sets) {
        if (set.Color != group) continue;
        for (int64_t i = sections.Count() - 1; i >= 0; --i) {
            St_extension_app__C_Open_by s = sections.Get(i);
            // When the current section is the multiselect one, the single-select section of the
            // same extension is a target too.
            if (i == current_section || s.Multiselect || s.Extension != set.Extension) continue;
            bool holds = false;
            for (const App& held : s.Applications)
                for (const App& mine : own)
                    if (Same_application(held, mine)) holds = true;
            // One shared application is enough to leave the section alone, even if `app` itself is
            // not in it.
            if (holds) continue;
            // A default that is copied in takes over, so the flag goes from those already there
            // and the section keeps one default.
            if (app.Is_default)
                for (int64_t k = 0; k < s.Applications.Count(); ++k) {
                    App other = s.Applications.Get(k);
                    other.Is_default = false;
                    s.Applications.Set(k, other);
                }
            // `app` keeps its limits in memory, but Application_line does not write them for these
            // single-select sections.
            s.Applications.Append(app);
            // `s` is a local record, so the change has to be put back.
            sections.Set(i, s);
            changed = true;
        }
    }
    return changed;
}

}  // namespace kx_assoc
