/*
 * Works out free names for copies, tests names against wildcard masks, keeps the ignore list's
 * file and computes progress and duration figures. Free names come from splitting a path into
 * stem, trailing number and extension, then counting up until the caller's callback reports a name
 * as not taken. A name to be ignored is lower-cased and run against a per-thread prepared form of
 * the masks, by plain comparison where a mask allows it and otherwise by the recursive matcher.
 * That prepared form is the only state that changes between calls. The default masks are written
 * to disk only when the list has no file yet.
 */
#include "fileops/copy_move_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/files/replace_file.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"
#include "runtime/str.h"

namespace kx_copy {

namespace {

// Gives the index just after the last "/", or 0 without one, so the result is where the last name
// starts.
size_t Last_slash(std::string_view p) {
    const size_t i = p.rfind('/');
    return i == std::string_view::npos ? 0 : i + 1;
}

// The extension of the last name, dot included; a dot that leads the name
// (a hidden file) starts no extension.
size_t Extension_at(std::string_view p) {
    const size_t name = Last_slash(p);
    const size_t dot = p.rfind('.');
    // A dot before the last name belongs to a folder: "/t/a.b/c" has no extension. Returning the
    // full length makes the extension an empty string for the caller's substr.
    if (dot == std::string_view::npos || dot < name || dot == name) return p.size();
    return dot;
}

bool Is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number one up, of any length.
std::string Decimal_next(std::string n) {
    // Trailing nines turn to zeros and the digit before them goes up: "129" gives "130". When
    // every digit was a nine a 1 is put in front, so "99" gives "100".
    size_t i = n.size();
    while (i > 0 && n[i - 1] == '9') n[--i] = '0';
    if (i == 0) return "1" + n;
    ++n[i - 1];
    return n;
}

// Candidates tried before giving up: far more than any folder holds.
constexpr int64_t kFree_name_tries = 1000000;

// Scans backwards from the extension for a number, cuts it off, and puts counted-up numbers in its
// place. The path itself is never tried, even if it is free. With `zero_counts` a number made of
// zeros is continued; without it such a number usually stays part of the name.
std::string Free_name(const std::string& p, size_t ext_at, bool zero_counts, const Exists_fn& exists) {
    const std::string ext = p.substr(ext_at);
    std::string base = p.substr(0, ext_at);
    std::string open, close;
    // Only a ")" directly after a digit opens the bracketed form. The ")" is removed so that the
    // scan starts on the digits, and `close` puts it back in each candidate.
    if (base.size() >= 2 && base.back() == ')' && Is_digit(base[base.size() - 2])) {
        open = "(";
        close = ")";
        base.pop_back();
    }
    const std::string unnumbered = p.substr(0, ext_at);
    // The trailing number as its digits, so no length is too long for it.
    std::string digits;
    bool took = false;
    size_t i = base.size();
    size_t cut = base.size();  // base is cut here when the scan ends on another character
    bool reset = false;
    auto nonzero = [&digits] { return digits.find_first_not_of('0') != std::string::npos; };
    while (i > 0) {
        const char c = base[i - 1];
        if (Is_digit(c)) {
            digits.insert(digits.begin(), c);
            took = true;
            --i;
            cut = i;
            continue;
        }
        // The cut takes the bracket away too, since `open` adds it again: "report (3" is cut to
        // "report " and the candidate becomes "report (4)".
        if (c == '(' && open == "(") {
            cut = i - 1;
            break;
        }
        if (c == '(') {  // passed over: dropped when the scan ends on a character before it
            --i;
            continue;
        }
        // The scan stops at the folder's edge with `cut` still at the first digit, so "/t/12.txt"
        // leads to "/t/13.txt".
        if (c == '/') {
            break;
        }
        // Two cases keep the whole stem and append a new number: no usable number was found, or a
        // bracket closes a decimal such as "v1.5)", which becomes "v1.5)1" and not a changed
        // fraction.
        if ((!nonzero() && !(zero_counts && took)) || (c == '.' && open == "(" && nonzero())) {
            reset = true;
        } else {
            cut = i;
        }
        break;
    }
    // The loop ran out of characters without meeting a stopping one, so the same test is made
    // here: a file "0.txt" becomes "01.txt".
    if (i == 0 && !nonzero() && !(zero_counts && took)) reset = true;
    if (reset) {
        base = unnumbered;
        digits.clear();
        open.clear();
        close.clear();
    } else {
        base.resize(cut);
    }
    // Leading zeros are dropped before counting, so "img007.jpg" leads to "img8.jpg". With no
    // digits the count starts from "0" and the first candidate carries 1.
    const size_t first = digits.find_first_not_of('0');
    std::string k = Decimal_next(first == std::string::npos ? std::string("0") : digits.substr(first));
    for (int64_t tries = 0; tries < kFree_name_tries; ++tries, k = Decimal_next(k)) {
        const std::string candidate = base + open + k + close + ext;
        if (!exists(candidate)) return candidate;
    }
    return std::string();
}

// Code points of a UTF-8 text, so "?" stands for one character.
std::vector<std::string_view> Chars(std::string_view s) {
    // The pieces are views into `s`, so its text must outlive them. The length comes from the lead
    // byte alone and is clipped at the end of the text; a stray continuation byte becomes a piece
    // of its own.
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        n = std::min(n, s.size() - i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

using Cps = std::vector<std::string_view>;

bool Has(const Cps& m, size_t from, std::string_view what) {
    return std::find(m.begin() + static_cast<std::ptrdiff_t>(from), m.end(), what) != m.end();
}

// Compares t from `ti` with m from `mi`, where each element is one character. The vectors are
// never copied for a recursive step; only the positions move on.
bool Match(const Cps& t, size_t ti, const Cps& m, size_t mi, int depth) {
    if (depth > 200) return false;  // a pathological mask: no match rather than a deep recursion
    const size_t tn = t.size() - ti, mn = m.size() - mi;
    if (mn > 0 && m[mi] == "?") {
        if (tn == 1 && mn == 1) return true;
        if (tn == 0) return false;
        return Match(t, ti + 1, m, mi + 1, depth + 1);
    }
    if (mn > 0 && m[mi] == "*") {
        if (mn == 1) return true;
        const size_t ri = mi + 1, rn = mn - 1;
        const bool r_star = Has(m, ri, "*"), r_q = Has(m, ri, "?");
        // With no further wildcard the rest of the mask must be the text's ending. The length test
        // comes first, so the comparison can't reach back before `ti`.
        if (!r_star && !r_q) {
            if (tn < rn) return false;
            return std::equal(m.begin() + static_cast<std::ptrdiff_t>(ri), m.end(),
                              t.end() - static_cast<std::ptrdiff_t>(rn));
        }
        // For the form "*abc*" one search for the middle part replaces trying every start
        // position.
        if (!r_q && m.back() == "*" && std::count(m.begin() + static_cast<std::ptrdiff_t>(ri), m.end(), "*") == 1) {
            const Cps x(m.begin() + static_cast<std::ptrdiff_t>(ri), m.end() - 1);
            if (x.size() > tn) return false;
            return std::search(t.begin() + static_cast<std::ptrdiff_t>(ti), t.end(), x.begin(), x.end()) != t.end();
        }
        if (tn == 0) return false;
        // Otherwise the star swallows 0, 1, 2 and more characters, and the rest of the mask is
        // tried at each position. This can branch at every further star, which is why the simpler
        // forms are settled above.
        for (size_t k = ti; k < t.size(); ++k)
            if (Match(t, k, m, ri, depth + 1)) return true;
        return false;
    }
    const size_t longer = std::max(tn, mn);
    for (size_t i = 0; i < longer; ++i) {
        // The wildcard is looked for before the text's end is tested, so "abc*" still matches
        // "abc": the star is handed on with no text left.
        if (i < mn && (m[mi + i] == "?" || m[mi + i] == "*")) return Match(t, ti + i, m, mi + i, depth + 1);
        if (i >= tn || i >= mn || t[ti + i] != m[mi + i]) return false;
    }
    return tn == mn;
}

std::string Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) < 33) ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) < 33) --b;
    return std::string(s.substr(a, b - a));
}

}  // namespace

// The file form: only the part before the extension is numbered.
std::string Free_file_name(const std::string& path, const Exists_fn& exists) {
    return Free_name(path, Extension_at(path), false, exists);
}

std::string Free_folder_name(const std::string& path, const Exists_fn& exists) {
    std::string p = path;
    const bool slash = p.size() > 1 && p.back() == '/';
    // The slash is taken off so that the number lands inside the name, and `exists` is asked
    // without it. It is put back only on success, because "" must stay the sign of failure.
    if (slash) p.pop_back();
    std::string r = Free_name(p, p.size(), true, exists);
    if (slash && !r.empty()) r += "/";
    return r;
}

// Case counts here and nothing is trimmed; Is_ignored does both before matching.
bool Mask_match(std::string_view text, std::string_view mask) {
    const Cps t = Chars(text), m = Chars(mask);
    return Match(t, 0, m, 0, 0);
}

bool Match_any_mask(std::string_view text, const std::vector<std::string>& masks) {
    for (const std::string& m : masks)
        if (Mask_match(text, m)) return true;
    return false;
}

namespace {

// A list's masks trimmed, lowered and split into characters, made again only
// when the list differs from the last one this thread was given: a task asks
// for each of its records, and preparing every mask each time was most of
// the window's work on a tree of small files.
struct Prepared_masks {
    std::vector<std::string> given;
    std::vector<std::string> lowered;
    std::vector<Cps> chars;  // views into `lowered`
    // On an ASCII name, a mask without "?" and with "*" only at its ends is
    // a plain comparison: the whole name, its ending ("*.tmp") or a part of
    // it ("*.vshost.*").
    enum class Plain : uint8_t { No, Whole, Tail, Inside };
    std::vector<std::pair<Plain, std::string_view>> plain;
};

// The returned reference is good until the same thread calls this with a different list, which
// refills the one record in place.
const Prepared_masks& Prepared(const std::vector<std::string>& masks) {
    thread_local Prepared_masks p;
    if (p.given == masks && p.chars.size() == p.lowered.size()) return p;
    p.given = masks;
    p.chars.clear();
    p.plain.clear();
    p.lowered.clear();
    for (const std::string& m : masks) {
        const std::string t = Trim(m);
        if (!t.empty()) p.lowered.push_back(Str_lower(t).Text());
    }
    // A separate loop, because the views need `lowered` complete: another push_back could move its
    // strings and leave the views dangling.
    for (const std::string& l : p.lowered) {
        p.chars.push_back(Chars(l));
        using Plain = Prepared_masks::Plain;
        const std::string_view v(l);
        // "*.vshost.*" has both stars and gives Inside with ".vshost."; "*.tmp" gives Tail with
        // ".tmp". A lone "*" is a Tail with an empty core, which every name ends with. "~$*.doc"
        // keeps a star in its core and goes to the full matcher.
        const bool lead = v.starts_with('*');
        const bool trail = lead && v.size() > 1 && v.ends_with('*');
        const std::string_view core = v.substr(lead ? 1 : 0, v.size() - (lead ? 1 : 0) - (trail ? 1 : 0));
        const Plain kind = core.find_first_of("*?") != std::string_view::npos ? Plain::No
                           : trail                                            ? Plain::Inside
                           : lead                                             ? Plain::Tail
                                                                              : Plain::Whole;
        p.plain.emplace_back(kind, core);
    }
    return p;
}

}  // namespace

bool Is_ignored(std::string_view name, const std::vector<std::string>& masks) {
    if (name.empty() || masks.empty()) return false;
    const Prepared_masks& p = Prepared(masks);
    if (p.chars.empty()) return false;
    const std::string lower = Str_lower(name).Text();
    // In an ASCII name one byte is one character, so the byte comparisons of the plain kinds agree
    // with the matcher.
    const bool ascii = std::all_of(lower.begin(), lower.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    Cps t;
    if (!ascii) t = Chars(lower);
    for (size_t i = 0; i < p.chars.size(); ++i) {
        const auto& [kind, core] = p.plain[i];
        if (ascii && kind != Prepared_masks::Plain::No) {
            const std::string_view n(lower);
            const bool hit = kind == Prepared_masks::Plain::Whole  ? n == core
                             : kind == Prepared_masks::Plain::Tail ? n.ends_with(core)
                                                                   : n.find(core) != std::string_view::npos;
            if (hit) return true;
            continue;
        }
        // An ASCII name is split only when the first mask that needs the matcher comes up, and
        // then reused for the later ones.
        if (t.empty()) t = Chars(lower);
        if (Match(t, 0, p.chars[i], 0, 0)) return true;
    }
    return false;
}

// The folder's slash is put back before matching, so "__old__/" fits folders only, and "*.tmp"
// fits no folder, whose name ends with "/". For "/a/__old__/x.txt" the file's name is tried first,
// then "__old__/"; folders further up are not looked at.
bool Is_temporary_source(std::string_view source, const std::vector<std::string>& masks) {
    const bool folder = source.size() > 1 && source.back() == '/';
    if (folder) source.remove_suffix(1);
    size_t at = source.rfind('/');
    const std::string_view name = at == std::string_view::npos ? source : source.substr(at + 1);
    if (folder) return Is_ignored(std::string(name) + "/", masks);
    if (Is_ignored(name, masks)) return true;
    // A file without a folder part, or directly under the root, has no folder name to try.
    if (at == std::string_view::npos || at == 0) return false;
    source = source.substr(0, at);
    at = source.rfind('/');
    return Is_ignored(std::string(at == std::string_view::npos ? source : source.substr(at + 1)) + "/", masks);
}

const std::vector<std::string>& Default_ignore_masks() {
    static const std::vector<std::string> masks = {
        "*.pch",   "*.ipch",  "*.sdf",   "*.pdb",  "*.obj",      "*.ilk",   "*.dcu",    "*.ddp",
        "*.dti",   "*.cache", "*.lastbuildstate",  "*.jar",      "*.class", "*.bak",    "*.tmp",
        "~$*.doc", "*.$$$",   "*.~*",    "*.suo",  "*Log.html",  "*.vshost.exe",        "thumbs.db",
        "*.Trash-*", "*.rsp", "*.ppu",   "*.obj",  "*.o",        "*.!qb",   "*.part",   "*.lock",
        "*.vshost.*", "__old__/"};
    return masks;
}

std::vector<std::string> Masks_from_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (std::string line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = Trim(line);
        // The trimmed copy only decides; the change is made in the untrimmed line, where the last
        // backslash is the same character. A line holding nothing but "\" stays as it is, and
        // blank lines are kept for Is_ignored to skip.
        if (t.size() > 1 && t.back() == '\\') line[line.rfind('\\')] = '/';
        out.push_back(std::move(line));
    }
    return out;
}

std::string Ignore_list_path() {
    return Data_file_for_window("Ignored_to_copy.txt", "The list of names not to copy",
                                "Names it would leave out are copied too")
        .Text();
}

bool Ensure_ignore_list() {
    const std::string path = Ignore_list_path();
    if (path.empty()) return false;  // no folder the window may touch
    // An existing list is left as it is, whatever it holds, so edits to it are kept.
    if (Entry_exists(path)) return true;
    if (!Make_parent_folders(path).Ok()) return false;
    std::string text;
    for (const std::string& m : Default_ignore_masks()) text += m + "\r\n";
    return Replace_file(path, text).Ok();
}

// Hours are not turned into days: 90000 seconds reads "25:00:00". Only the parts after the first
// are padded to two digits.
std::string Duration_text(int64_t s, std::string_view sec) {
    if (s < 60) return std::to_string(s) + " " + std::string(sec);
    auto two = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    const int64_t m = s / 60, r = s % 60;
    if (m < 60) return std::to_string(m) + ":" + two(r);
    return std::to_string(m / 60) + ":" + two(m % 60) + ":" + two(r);
}

double Scan_weight(int64_t queued, int64_t list_count, int64_t index) {
    const double rest = std::max(static_cast<double>(list_count - index), 1.0);  // an index past the end counts as the last
    const double c = static_cast<double>(std::max<int64_t>(queued, 0));
    // `rest` is at least 1, so the division is always defined and the result stays below 1. With
    // 10 queued and index 2 of 5, it is 10 / (10 + 3), about 0.77.
    return c / (c + rest);
}

// Skipped records count as dealt with. With weight 30 of 100 but 6 of 10 objects done, the shares
// 30 and 60 differ by more than 20, so 60 is shown. An object share of 0 or above 100 does not
// replace a weight strictly between 0 and 100.
int64_t Progress_percent(double done_weight, double total_weight, int64_t done_count, int64_t skipped,
                         int64_t op_count, int64_t removed_count) {
    if (total_weight <= 0) return 0;
    double percent = std::trunc(100.0 * done_weight / total_weight);
    const int64_t all = op_count + removed_count;
    const double objects = all > 0 ? static_cast<double>(done_count + skipped) * 100.0 / static_cast<double>(all) : 0;
    if (percent <= 0 || percent >= 100)
        percent = std::trunc(objects);
    else if (std::fabs(percent - objects) > 20 && objects > 0 && objects <= 100)
        percent = std::trunc(objects);
    return static_cast<int64_t>(std::clamp(percent, 0.0, 100.0));
}

std::vector<std::string> Split_targets(std::string_view text) {
    std::vector<std::string> out;
    size_t a = 0;
    // Reaching a == size after a closing CR LF is allowed and yields one empty piece, which is
    // dropped like those between doubled separators. Empty text gives an empty list.
    while (a <= text.size()) {
        const size_t b = text.find("\r\n", a);
        const std::string_view piece = text.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a);
        if (!piece.empty()) out.emplace_back(piece);
        if (b == std::string_view::npos) break;
        a = b + 2;
    }
    return out;
}

}  // namespace kx_copy
