/*
 * Builds the command lines that list or extract an archive and turns a listing's text into its
 * top-level entries. The extension gives the archive type, and the type with the user's choice
 * gives the program, its switches and the style its output is read in. That style travels with the
 * command, because the parser can't tell the formats apart by itself. Output goes through
 * Listing_lines first, then Archive_listing_parse. Archive names that a program would read as
 * patterns are escaped, covered by a switch or handed to another program.
 */
#include "preview/archivers.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/system/process.h"

Str Archive_host::Archiver_program(const Str& type, bool) {
    if (type == "zip") return Str("unzip");
    if (type == "7z") return Str("7z");
    if (type == "rar") return Str("unrar");
    return Str();
}
Str Archive_host::Archiver_open_choice(const Str&) { return Str(); }
void Archive_host::Open_archiver_setup() {}
void Archive_host::Load_archiver_settings() {}
void Archive_host::Set_archiver(const Str&, const Str&, const Str&) {}
void Archive_host::Save_archiver_settings() {}

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A dot before the last slash belongs to a folder: "/a.b/c" has no extension. Only the last one
// counts, so "x.tar.gz" gives ".gz".
std::string Ext_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string();
    return Lower(path.substr(dot));
}

DynAStr Args(std::initializer_list<std::string_view> words) {
    DynAStr a;
    for (std::string_view w : words) a.Append(Str(w));
    return a;
}

Archiver_command Command(const Str& program, DynAStr args, Listing_style style = Listing_style::table) {
    Archiver_command c;
    c.program = program;
    c.args = args;
    c.style = style;
    return c;
}

// Without a slash rfind answers npos, and npos + 1 wraps to 0, so a bare name is taken whole.
std::string Program_name(const Str& program) { return Lower(program.View().substr(program.View().rfind('/') + 1)); }

// unzip reads the last name of an archive's path as a pattern ("*", "?",
// "[...]", a backslash escape): each such character goes in a class of its
// own, which matches only itself.
std::string Unzip_literal(std::string_view path) {
    // Folders before the last slash are copied unchanged; only the last name is escaped, so
    // "d[1]/a[1].zip" becomes "d[1]/a[[]1].zip".
    const size_t slash = path.rfind('/');
    const size_t from = slash == std::string_view::npos ? 0 : slash + 1;
    std::string out(path.substr(0, from));
    for (const char c : path.substr(from)) {
        if (c == '[') out += "[[]";
        else if (c == '*' || c == '?') out += std::string("[") + c + "]";
        else if (c == '\\') out += "[\\\\]";
        else out += c;
    }
    return out;
}

// The archive as the program takes it, never as a pattern.
std::string Archive_arg(const Str& program, const Str& archive) {
    // The test is on the program's base name, so a configured path ending in "/unzip" gets the
    // escaped form too. Any other program would look for the brackets literally.
    return Program_name(program) == "unzip" ? Unzip_literal(archive.View()) : archive.Text();
}

// 7-Zip: "-spd" turns wildcards off, "--" ends the switches.
Archiver_command Seven_zip_list(const Str& program, const Str& a) {
    // "-y" and the empty "-p" answer questions and the password prompt in advance, so the run
    // doesn't wait for input.
    return Command(program, Args({"l", "-y", "-p", "-spd", "--", a.View()}), Listing_style::seven_zip);
}

// unrar reads "*" and "?" in an archive's own name as a pattern and has no
// switch that turns it off: such a name goes to lsar, which takes it as it is.
bool Unrar_would_expand(const Str& program, const Str& archive) {
    // The whole path is searched, so a folder with "*" in its name counts as well. Without lsar
    // the answer is false and unrar gets the name after all.
    return Program_name(program) == "unrar" && archive.View().find_first_of("*?") != std::string_view::npos &&
           !Program_find("lsar").Empty();
}

// `unrar` where it is installed, else Debian's `lsar`.
Archiver_command Rar_list(const Str& program, const Str& a) {
    // This first test compares the whole program text, so only the bare name "unrar" is replaced
    // when missing; a configured path to it is kept.
    if ((Lower(program.View()) == "unrar" && Program_find("unrar").Empty() && !Program_find("lsar").Empty()) ||
        Unrar_would_expand(program, a))
        return Command(Str("lsar"), Args({a.View()}), Listing_style::lsar);
    // "-p-" keeps unrar from asking for a password.
    return Command(program, Args({"l", "-p-", a.View()}));
}

// Control characters count as blanks. The unsigned parameter keeps UTF-8 bytes from 128 up from
// looking negative and being trimmed.
bool Is_space(unsigned char c) { return c < 33; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && Is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && Is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Below the top level a member collapses to its top folder ("a/b/c" and "a/b" give "a/").
std::string Top_level(std::string name) {
    // A name whose first slash is its last character, such as "a/", is already a top folder and
    // stays as it is.
    const size_t first = name.find('/');
    if (first != std::string::npos && first + 1 < name.size()) name.resize(first + 1);
    return name;
}

// Many members collapse to the same top folder, so "a/b" and "a/c" must leave a single "a/".
void Add_once(DynAStr& listing, const std::string& name) {
    const Str s(name);
    if (listing.Index_of(s) < 0) listing.Append(s);
}

// Folders first: a folder sorts as "!" + itself; the name then shows from after
// its first ">", which a member name holding ">" shares.
void Folders_first(DynAStr& listing) {
    std::vector<std::string> v;
    for (const Str& e : listing) {
        const std::string t = e.Text();
        // "docs/" becomes the key "!docs/>docs/": the "!" sorts ahead of letters and digits, and
        // the part after ">" restores the name.
        v.push_back(!t.empty() && t.back() == '/' ? "!" + t + ">" + t : t);
    }
    // Plain byte order, so "B" comes before "a".
    std::sort(v.begin(), v.end());
    listing.Clear();
    for (std::string& t : v) {
        const size_t gt = t.find('>');
        listing.Append(Str(gt == std::string::npos ? t : t.substr(gt + 1)));
    }
}

}  // namespace

Str Archive_type_of(std::string_view path) {
    const std::string e = Ext_of(path);
    if (e == ".zip") return Str("zip");
    if (e == ".7z") return Str("7z");
    if (e == ".rar") return Str("rar");
    if (e == ".tar" || e == ".gz" || e == ".bz2") return Str("tar");
    return Str();
}

// "path" takes the program configured for the archive's own type, "7z" and "rar" the ones
// configured for those types; any other choice falls to the built-in program name. An unknown type
// gives a command with an empty program.
Archiver_command Archiver_list_command(const Str& archive, const Str& choice, Program_of program_of, void* context) {
    const Str type = Archive_type_of(archive.View());
    auto P = [&](const char* t) { return program_of(context, Str(t)); };
    const Str& a = archive;
    if (type == "zip") {
        if (choice == "path") return Command(P("zip"), Args({"-l", Archive_arg(P("zip"), a)}));
        if (choice == "7z") return Seven_zip_list(P("7z"), a);
        if (choice == "rar") return Rar_list(P("rar"), a);
        return Command(Str("unzip"), Args({"-l", Unzip_literal(a.View())}));
    }
    if (type == "7z") {
        if (choice == "path") return Seven_zip_list(P("7z"), a);
        if (choice == "rar") return Rar_list(P("rar"), a);
        return Seven_zip_list(Str("7z"), a);
    }
    if (type == "rar") {
        if (choice == "path") return Rar_list(P("rar"), a);
        if (choice == "7z") return Seven_zip_list(P("7z"), a);
        return Rar_list(Str("unrar"), a);
    }
    if (type == "tar") {
        if (choice == "7z") return Command(P("7z"), Args({"l", "-spd", "--", a.View()}), Listing_style::seven_zip);
        if (choice == "rar") return Rar_list(P("rar"), a);
        const std::string e = Ext_of(a.View());
        // The "f" must come last in the group, because tar takes the next argument as the
        // archive's name. "x.tar.gz" gives "-tzf".
        const char* flags = e == ".gz" ? "-tzf" : e == ".bz2" ? "-tjf" : "-tf";
        return Command(Str("tar"), Args({flags, a.View()}), Listing_style::tar);
    }
    return Archiver_command();
}

// The program's base name selects the switches, since each archiver spells them differently. Every
// form overwrites existing files without asking, and 7-Zip needs the folder joined directly to
// "-o".
Archiver_command Archiver_extract_command(const Str& program, const Str& archive, const Str& folder) {
    const std::string name = Program_name(program);
    const Str& a = archive;
    const Str& d = folder;
    if (name == "unzip") return Command(program, Args({"-qq", "-o", Unzip_literal(a.View()), "-d", d.View()}));
    if (name == "unar") return Command(program, Args({"-q", "-f", "-D", "-o", d.View(), a.View()}));
    // Lsar only lists, so extraction moves to its companion unar; if that isn't found, the unrar
    // form below is used.
    if (Unrar_would_expand(program, a)) {
        const Str unar = Program_find("unar");
        if (!unar.Empty()) return Command(unar, Args({"-q", "-f", "-D", "-o", d.View(), a.View()}));
    }
    // The folder goes last, and its closing "/" is what makes unrar take it as the destination and
    // not as a member to extract.
    if (name == "unrar" || name == "rar")
        return Command(program, Args({"x", "-o+", "-y", "-p-", a.View(), d.View()}));
    // 7-Zip and anything configured in its place.
    return Command(program, Args({"x", "-y", "-p", Str("-o" + d.Text()).View(), "-spd", "--", a.View()}),
                   Listing_style::seven_zip);
}

DynAStr Listing_lines(std::string_view output) {
    DynAStr lines;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        // A last line without a line end is still kept, while a closing line end adds no empty
        // line: "a\r\nb" and "a\r\nb\r\n" both give "a" and "b".
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.Append(Str(line));
        at = end + 1;
    }
    return lines;
}

bool Archive_listing_parse(const DynAStr& lines, Listing_style style, bool rar, DynAStr& listing) {
    listing.Clear();
    // Member lists: tar's every line, lsar's every line after the archive's name.
    if (style == Listing_style::tar || style == Listing_style::lsar) {
        for (int64_t i = style == Listing_style::lsar ? 1 : 0; i < lines.Count(); ++i) {
            const std::string name = Top_level(std::string(Trim(lines.Get(i).View())));
            if (!name.empty()) Add_once(listing, name);
        }
        if (listing.Count() == 0) return false;  // nothing listed: the archiver failed
        Folders_first(listing);
        return true;
    }
    const bool attributes = rar || style == Listing_style::seven_zip;
    bool header = false;
    size_t column = 0;
    for (const Str& l : lines) {
        const std::string_view line = l.View();
        if (!header) {
            // Trailing blanks are cut for this test only; the column is measured on the untrimmed
            // line.
            std::string_view t = line;
            while (!t.empty() && Is_space(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
            if (line.size() >= 5 && t.size() >= 4 && t.substr(t.size() - 4) == "----") {
                // The last run of dashes stands under the name heading, so names start after the
                // blank before it: "----- ----" gives column 6.
                const size_t blank = line.rfind(' ');
                column = blank == std::string_view::npos ? 0 : blank + 1;
                header = true;
            }
            continue;
        }
        // The closing dashes end the members; the totals after them must not be read as names.
        if (Trim(line).substr(0, 3) == "---") break;
        // The name column moves left to just after the nearest blank before it.
        for (size_t i = std::min(column, line.size()); i > 0; --i) {
            if (line[i - 1] == ' ') {
                column = i;
                break;
            }
        }
        const std::string_view before = line.substr(0, std::min(column, line.size()));
        // A row shorter than the column yields an empty name; substr would throw if the column lay
        // past its end.
        std::string name(Trim(column < line.size() ? line.substr(column) : std::string_view()));
        name = Top_level(std::move(name));
        const bool folder = (!name.empty() && name.back() == '/') ||
                            (attributes && before.find("D..") != std::string_view::npos);
        // 7-Zip lists a folder as "docs"; the added slash makes it equal to the "docs/" that
        // "docs/x" collapses to, so Add_once merges them.
        if (folder && (name.empty() || name.back() != '/')) name += '/';
        Add_once(listing, name);
    }
    if (!header) {
        listing.Clear();
        return false;
    }
    // A header without members is an empty archive, not a failure: one empty entry tells it from
    // the cleared list returned with false.
    if (listing.Count() == 0)
        listing.Append(Str());
    else
        Folders_first(listing);
    return true;
}
