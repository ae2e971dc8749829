#include "search/find_archive_members.h"

#include <cstddef>
#include <limits>
#include <utility>

#include "base/text/text_lines.h"

namespace {

bool Is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && Is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool Is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Saturates rather than wraps: a listed size past 2^64 is simply too big.
uint64_t Number(std::string_view s) {
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::numeric_limits<uint64_t>::max();
        v = v * 10 + d;
    }
    return v;
}

// The next blank-separated word of `s` from `at`; `at` moves past it.
std::string_view Word(std::string_view s, size_t& at) {
    while (at < s.size() && s[at] == ' ') ++at;
    const size_t from = at;
    while (at < s.size() && s[at] != ' ') ++at;
    return s.substr(from, at - from);
}

bool Starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A member line of zipinfo's short format: mode, version, system, size, two
// flags, method, date, time, then the name after one blank.
bool Read_zipinfo_line(std::string_view line, Archive_member& m) {
    size_t at = 0;
    std::string_view w[8];
    for (std::string_view& x : w) {
        x = Word(line, at);
        if (x.empty()) return false;
    }
    if (w[1].find('.') == std::string_view::npos || !Is_digits(w[3]) || w[7].find(':') == std::string_view::npos)
        return false;
    if (at >= line.size() || line[at] != ' ') return false;
    m.name = std::string(line.substr(at + 1));
    m.size = Number(w[3]);
    m.link = w[0].front() == 'l';
    m.folder = w[0].front() == 'd' || (!m.name.empty() && m.name.back() == '/');
    return true;
}

bool Read_zipinfo(const std::vector<std::string>& lines, std::vector<Archive_member>& members) {
    size_t i = 0;
    while (i < lines.size() && Trim(lines[i]).empty()) ++i;
    if (i >= lines.size() || !Starts(lines[i], "Archive:")) return false;
    for (++i; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (Starts(line, "Zip file size:") || Trim(line).empty()) continue;
        if (Starts(line, "Empty zipfile")) return true;
        // The totals line ends the listing.
        size_t at = 0;
        const std::string_view first = Word(line, at);
        if (Is_digits(first) && Starts(Word(line, at), "file")) return true;
        Archive_member m;
        if (!Read_zipinfo_line(line, m)) return false;
        members.push_back(std::move(m));
    }
    return false;  // no totals: cut short
}

// "Key = value" blocks after a line of ten dashes, one block a member.
bool Read_seven_zip(const std::vector<std::string>& lines, std::vector<Archive_member>& members) {
    size_t i = 0;
    while (i < lines.size() && lines[i] != "----------") ++i;
    if (i >= lines.size()) return false;
    Archive_member m;
    bool in_member = false;
    auto finish = [&] {
        if (in_member) members.push_back(std::move(m));
        m = Archive_member();
        in_member = false;
    };
    for (++i; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t eq = line.find(" = ");
        if (eq == std::string_view::npos) {
            if (Trim(line).empty()) finish();
            continue;
        }
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 3);
        if (key == "Path") {
            finish();
            in_member = true;
            m.name = std::string(value);
        } else if (!in_member) {
            continue;
        } else if (key == "Folder") {
            m.folder = m.folder || value == "+";
        } else if (key == "Size") {
            m.size = Number(value);
        } else if (key == "Attributes") {
            const std::string_view a = Trim(value);
            if (Starts(a, "D")) m.folder = true;
            // The Unix mode, where the archive keeps one, is the last word.
            const size_t blank = a.rfind(' ');
            const std::string_view mode = blank == std::string_view::npos ? a : a.substr(blank + 1);
            if (mode.size() >= 10 && mode[mode.size() - 10] == 'l') m.link = true;
        } else if (key == "Symbolic Link" || key == "Hard Link" || key == "Link") {
            if (!Trim(value).empty()) m.link = true;
        }
    }
    finish();
    return true;
}

// "Name: ..." blocks with a "Type:" each; a type other than a file or a
// folder (links of all kinds, references) counts as a link.
bool Read_unrar(const std::vector<std::string>& lines, std::vector<Archive_member>& members) {
    bool archive = false;
    Archive_member m;
    bool in_member = false, typed = false;
    auto finish = [&] {
        if (in_member) {
            if (!typed) m.link = true;
            members.push_back(std::move(m));
        }
        m = Archive_member();
        in_member = typed = false;
    };
    for (const std::string& l : lines) {
        const std::string_view line = Trim(l);
        if (Starts(line, "Archive: ")) {
            archive = true;
            continue;
        }
        const size_t colon = line.find(": ");
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        // The name keeps its own blanks; only the indent before the key goes.
        const std::string_view value = line.substr(colon + 2);
        if (key == "Name") {
            finish();
            in_member = true;
            const size_t at = l.find("Name: ");
            m.name = l.substr(at + 6);
            while (!m.name.empty() && (m.name.back() == '\r')) m.name.pop_back();
        } else if (!in_member) {
            continue;
        } else if (key == "Type") {
            typed = true;
            if (value == "Directory") m.folder = true;
            else if (value != "File") m.link = true;
        } else if (key == "Size") {
            m.size = Number(value);
        } else if (key == "Attributes") {
            if (Starts(value, "l")) m.link = true;
            if (Starts(value, "d") || Starts(value, "D")) m.folder = true;
        }
    }
    finish();
    return archive;
}

// A small JSON reader, enough for lsar's output: objects, arrays, strings,
// numbers and the three words; any fault ends the read as no listing.
class Json {
public:
    explicit Json(std::string_view s) : s_(s) {}
    bool Listing(std::vector<Archive_member>& members) {
        Blank();
        if (!Take('{')) return false;
        bool found = false;
        if (Take('}')) return false;
        for (;;) {
            std::string key;
            if (!String(key) || !Colon()) return false;
            if (key == "lsarContents") {
                if (!Members(members)) return false;
                found = true;
            } else if (!Skip(0)) {
                return false;
            }
            if (Take(',')) continue;
            return Take('}') && found;
        }
    }

private:
    static constexpr int kMax_depth = 64;

    void Blank() {
        while (at_ < s_.size() && Is_blank(s_[at_])) ++at_;
    }
    char Peek() {
        Blank();
        return at_ < s_.size() ? s_[at_] : '\0';
    }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++at_;
        return true;
    }
    bool Colon() { return Take(':'); }

    static void Utf8(uint32_t cp, std::string& out) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }
    bool Hex4(uint32_t& v) {
        if (at_ + 4 > s_.size()) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[at_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    bool String(std::string& out) {
        if (!Take('"')) return false;
        out.clear();
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size()) return false;
            const char e = s_[at_++];
            switch (e) {
                case '"': case '\\': case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!Hex4(cp)) return false;
                    if (cp >= 0xd800 && cp < 0xdc00 && s_.substr(at_, 2) == "\\u") {
                        const size_t back = at_;
                        at_ += 2;
                        uint32_t low = 0;
                        if (Hex4(low) && low >= 0xdc00 && low < 0xe000) cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                        else at_ = back;
                    }
                    Utf8(cp, out);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    // A number's or a word's text.
    std::string_view Scalar() {
        Blank();
        const size_t from = at_;
        while (at_ < s_.size() && s_[at_] != ',' && s_[at_] != '}' && s_[at_] != ']' && !Is_blank(s_[at_])) ++at_;
        return s_.substr(from, at_ - from);
    }
    bool Skip(int depth) {
        if (depth > kMax_depth) return false;
        const char c = Peek();
        std::string ignored;
        if (c == '"') return String(ignored);
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at_;
            if (Take(close)) return true;
            for (;;) {
                if (c == '{' && (!String(ignored) || !Colon())) return false;
                if (!Skip(depth + 1)) return false;
                if (Take(',')) continue;
                return Take(close);
            }
        }
        return !Scalar().empty();
    }
    bool Members(std::vector<Archive_member>& members) {
        if (!Take('[')) return false;
        if (Take(']')) return true;
        for (;;) {
            if (!Take('{')) return false;
            Archive_member m;
            bool named = false;
            if (!Take('}')) {
                for (;;) {
                    std::string key;
                    if (!String(key) || !Colon()) return false;
                    if (key == "XADFileName") {
                        if (!String(m.name)) return false;
                        named = true;
                    } else if (key == "XADFileSize" || key == "XADIsDirectory" || key == "XADIsLink" ||
                               key == "XADIsHardLink" || key == "XADPosixPermissions") {
                        const char c = Peek();
                        if (c == '"' || c == '{' || c == '[') {
                            if (!Skip(1)) return false;
                            Apply(key, "", m);
                        } else {
                            Apply(key, Scalar(), m);
                        }
                    } else if (!Skip(1)) {
                        return false;
                    }
                    if (Take(',')) continue;
                    if (!Take('}')) return false;
                    break;
                }
            }
            if (!named) m.link = true;  // a member without a name is nothing we may extract
            members.push_back(std::move(m));
            if (Take(',')) continue;
            return Take(']');
        }
    }
    static void Apply(const std::string& key, std::string_view v, Archive_member& m) {
        const bool yes = v == "true" || (Is_digits(v) && Number(v) != 0);
        if (key == "XADFileSize") m.size = Is_digits(v) ? Number(v) : 0;
        else if (key == "XADIsDirectory") m.folder = m.folder || yes;
        else if (key == "XADIsLink" || key == "XADIsHardLink") m.link = m.link || yes;
        else if (key == "XADPosixPermissions" && Is_digits(v) && (Number(v) & 0170000) == 0120000) m.link = true;
    }

    std::string_view s_;
    size_t at_ = 0;
};

}  // namespace

std::vector<std::string> Archive_listing_lines(std::string_view output) {
    std::vector<std::string> lines;
    size_t at = 0;
    std::string_view line;
    while (Next_line(output, at, line)) lines.emplace_back(line);
    return lines;
}

bool Archive_member_escapes(std::string_view name) {
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return true;
    size_t from = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
        if (name.substr(from, i - from) == "..") return true;
        from = i + 1;
    }
    return false;
}

bool Archive_members_read(const std::vector<std::string>& lines, Member_listing kind,
                          std::vector<Archive_member>& members) {
    members.clear();
    bool ok = false;
    switch (kind) {
        case Member_listing::zipinfo: ok = Read_zipinfo(lines, members); break;
        case Member_listing::seven_zip: ok = Read_seven_zip(lines, members); break;
        case Member_listing::unrar: ok = Read_unrar(lines, members); break;
        case Member_listing::lsar_json: {
            std::string all;
            for (const std::string& l : lines) all += l + "\n";
            ok = Json(all).Listing(members);
            break;
        }
    }
    if (!ok) members.clear();
    return ok;
}
