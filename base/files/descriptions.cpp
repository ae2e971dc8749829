#include "base/files/descriptions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/files/replace_file.h"
#include "base/system/os_calls.h"
#include "base/text/text.h"

namespace {

constexpr size_t kDescriptions_limit = 16u << 20;  // a descriptions file is text a person wrote
constexpr size_t kText_limit = 1u << 20;

// The whole file, or why it could not be read (a file above `limit` too: a
// cut copy written back would lose its end).
Os_result<std::string> Read_whole(const std::string& path, size_t limit) {
    Os_result<int> fd = Open_regular_for_reading(path);
    if (!fd.Ok()) return fd.Error();
    std::string out;
    char buf[65536];
    Os_error error;
    for (;;) {
        const ssize_t n = kx_os::Read(fd.Value(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = Os_error_now("read", path);
            break;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > limit) {
            error = Os_error{EFBIG, "read", path, "the file is too large"};
            break;
        }
    }
    kx_os::Close(fd.Value());
    if (error.Failed()) return error;
    return out;
}

std::vector<std::string> Split_lines(std::string_view bytes) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        at = end + 1;
    }
    return lines;
}

std::string_view Line_key(std::string_view line) {
    if (line.front() == '"') {
        const size_t close = line.find('"', 1);
        return close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1);
    }
    const size_t blank = line.find(' ');
    return blank == std::string_view::npos ? line : line.substr(0, blank);
}

std::string First_ten_trimmed(std::string_view name) { return Str_trim(Text_sub(name, 0, 9).View()).Text(); }

std::string Lower_ext(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : Str_lower(name.substr(dot)).Text();
}

std::string_view Without_ext(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string Descriptions_file(const std::string& folder, const std::string& language) {
    const std::string plain = folder + "descript.ion";
    if (Entry_exists(plain) || language.empty() || language == "EN") return plain;
    const std::string own = folder + "description." + language;
    return Entry_exists(own) ? own : plain;
}

std::vector<std::string> File_names_in(const std::string& folder) {
    DynAStr names;
    Dir_list(names, Str(folder));
    std::vector<std::string> files;
    for (const Str& n : names)
        if (!n.View().ends_with('/')) files.push_back(n.Text());
    // The listing's order is the file system's; sorted, a second run finds the same material.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

namespace {

// Whether the lines, written, read back as the name's own and as whole
// lines: a name holding a line end, or a quote where the key's quotes would
// be, has no line that finds it again (each run would append it anew).
bool Reads_back(std::string_view name, const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (l.find_first_of("\r\n") != std::string::npos) return false;
    DynAStr key;
    if (lines.size() > 1) key.Append(Str(lines[1]));
    return Descriptions_have_key(name, key);
}

}  // namespace

bool Descriptions_have_key(std::string_view name, const DynAStr& lines) {
    for (const Str& l : lines) {
        std::string_view line = l.View();
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || static_cast<unsigned char>(line.front()) <= ' ') continue;
        if (Line_key(line) == name) return true;
    }
    return false;
}

std::vector<std::string> Description_lines_for(std::string_view name, const std::vector<std::string>& text_lines,
                                               std::string_view image) {
    // A blank ends an unquoted key, and a line starting with a blank, a tab
    // or a control character continues the one before: such names go quoted.
    const bool quote = name.find(' ') != std::string_view::npos ||
                       (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ');
    const std::string key = quote ? "\"" + std::string(name) + "\"" : std::string(name);
    std::vector<std::string> out{std::string(), key + " = " + (text_lines.empty() ? std::string() : text_lines[0])};
    for (size_t i = 1; i < text_lines.size(); ++i) {
        const Str trimmed = Str_trim(text_lines[i]);
        if (!trimmed.Empty()) out.push_back(" " + trimmed.Text());
    }
    if (!image.empty()) out.push_back("\t\t" + std::string(name) + "/" + std::string(image));
    return out;
}

Description_material Description_material_in(std::string_view folder_name, const std::vector<std::string>& names) {
    Description_material m;
    const std::string pattern = First_ten_trimmed(folder_name);
    auto thumb = [](std::string_view n) { return Str_lower(n).View().find("thumb") != std::string_view::npos; };
    for (const std::string& n : names) {
        if (!m.text.empty() && !m.image.empty() && !thumb(m.image)) break;
        if (!Text_like(First_ten_trimmed(Without_ext(n)), pattern)) continue;
        const std::string ext = Lower_ext(n);
        if (ext == ".txt" && m.text.empty()) m.text = n;
        // A thumbnail gives way to any later picture; another picture is kept.
        if (ext == ".jpg" && (m.image.empty() || thumb(m.image))) m.image = n;
    }
    return m;
}

std::string Description_file_of_folder(const std::string& folder, const std::string& language) {
    const std::string own = folder + "description." + language;
    if (!language.empty() && Entry_exists(own)) return own;
    return folder + "descript.ion";
}

std::string Description_text_of_folder(const std::string& folder, const std::string& language, size_t limit) {
    return Read_small_file(Description_file_of_folder(folder, language), limit);
}

Descriptions_outcome Collect_descriptions_in(const std::string& folder, const std::vector<std::string>& names,
                                             const std::string& language, const std::function<bool()>& go_on) {
    Descriptions_outcome out;
    out.file = Descriptions_file(folder, language);
    std::string old;
    if (Entry_exists(out.file)) {
        // Rewriting a file that could not be read whole would drop what it holds.
        Os_result<std::string> read = Read_whole(out.file, kDescriptions_limit);
        if (!read.Ok()) {
            out.error = read.Error();
            return out;
        }
        old = std::move(read.Value());
    }
    DynAStr lines;
    for (const std::string& l : Split_lines(old)) lines.Append(Str(l));
    std::string added;
    const char* line_end = old.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    for (const std::string& name : names) {
        if (go_on && !go_on()) break;
        if (Descriptions_have_key(name, lines)) continue;
        const Description_material m = Description_material_in(name, File_names_in(folder + name + "/"));
        if (m.text.empty() && m.image.empty()) continue;
        std::vector<std::string> text;
        if (!m.text.empty()) {
            // An unreadable text file describes nothing; its picture still counts.
            Os_result<std::string> t = Read_whole(folder + name + "/" + m.text, kText_limit);
            if (t.Ok()) text = Split_lines(t.Value());
        }
        const std::vector<std::string> described = Description_lines_for(name, text, m.image);
        if (!Reads_back(name, described)) continue;
        for (const std::string& l : described) {
            added += l + line_end;
            lines.Append(Str(l));
        }
        ++out.described;
    }
    if (out.described == 0) return out;
    if (!old.empty() && old.back() != '\n') old += line_end;
    const Os_status saved = Replace_file(out.file, old + added);
    if (!saved.Ok()) out.error = saved.Error();
    return out;
}
