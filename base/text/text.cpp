#include "base/text/text.h"

#include <algorithm>
#include <climits>
#include <string>

#include "base/text/native_text.h"
#include "base/text/text_lines.h"

// Occurrences are found by byte search. For well-formed UTF-8 a byte match of
// a well-formed text always starts at a character, so the character indexes
// agree with a character-by-character comparison.

bool Str_starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool Str_ends_with(std::string_view text, std::string_view suffix) {
    return suffix.size() <= text.size() && text.substr(text.size() - suffix.size()) == suffix;
}

Str Str_remove_prefix(std::string_view text, std::string_view prefix) {
    return Str(Str_starts_with(text, prefix) ? text.substr(prefix.size()) : text);
}

Str Str_remove_suffix(std::string_view text, std::string_view suffix) {
    return Str(Str_ends_with(text, suffix) ? text.substr(0, text.size() - suffix.size()) : text);
}

Str Str_cut_suffix(std::string_view text, std::string_view suffix) { return Str_remove_suffix(text, suffix); }

Str Str_ensure_suffix(std::string_view text, std::string_view suffix) {
    if (Str_ends_with(text, suffix)) return Str(text);
    return Str(text) + suffix;
}

// "/" is the only separator on Linux, and it also marks a folder name.
Str Path_delimiter() { return Str("/"); }

Str Path_add_backslash(std::string_view text) {
    if (text.empty()) return Str();
    return Str_ensure_suffix(text, "/");
}

int64_t Str_last_pos(std::string_view text, std::string_view sub) {
    if (sub.empty()) return Text_char_count(text);
    const size_t at = text.rfind(sub);
    if (at == std::string_view::npos) return -1;
    return Text_char_count(text.substr(0, at));
}

Str Str_after(std::string_view text, std::string_view sub) {
    if (sub.empty()) return Str();
    const size_t at = text.find(sub);
    if (at == std::string_view::npos) return Str();
    return Str(text.substr(at + sub.size()));
}

int64_t Str_count_char(std::string_view text, std::string_view ch) {
    if (ch.empty() || Text_char_count(ch) != 1) return 0;
    int64_t n = 0;
    for (size_t at = text.find(ch); at != std::string_view::npos; at = text.find(ch, at + ch.size())) ++n;
    return n;
}

namespace {

Str Spliced(std::string_view text, size_t at, size_t old_size, std::string_view new_text) {
    std::string r;
    r.reserve(text.size() - old_size + new_text.size());
    r.append(text.substr(0, at)).append(new_text).append(text.substr(at + old_size));
    return Str(std::move(r));
}

}  // namespace

Str Str_replace_first(std::string_view text, std::string_view old_text, std::string_view new_text) {
    if (old_text.empty()) return Str(text);
    const size_t at = text.find(old_text);
    if (at == std::string_view::npos) return Str(text);
    return Spliced(text, at, old_text.size(), new_text);
}

Str Str_replace_last(std::string_view text, std::string_view old_text, std::string_view new_text) {
    // An empty old text stands at the end of the text.
    const size_t at = old_text.empty() ? text.size() : text.rfind(old_text);
    if (at == std::string_view::npos) return Str(text);
    return Spliced(text, at, old_text.size(), new_text);
}

namespace {

// A text being edited near one place: the bytes before the gap in `left_`, the
// bytes after it reversed in `right_rev_`, so that an edit at the gap and a
// short move of the gap cost only the bytes involved.
class Gap_text {
public:
    Gap_text(std::string_view text, size_t gap)
        : left_(text.substr(0, gap)), right_rev_(text.rbegin(), text.rbegin() + (text.size() - gap)) {}

    size_t Gap() const { return left_.size(); }
    std::string_view Left() const { return left_; }

    void Move_gap(size_t to) {
        while (left_.size() > to) {
            right_rev_.push_back(left_.back());
            left_.pop_back();
        }
        while (left_.size() < to && !right_rev_.empty()) {
            left_.push_back(right_rev_.back());
            right_rev_.pop_back();
        }
    }

    // Replaces the `old_size` bytes right after the gap; the gap stays before them.
    void Replace_after_gap(size_t old_size, std::string_view new_text) {
        right_rev_.resize(right_rev_.size() - std::min(old_size, right_rev_.size()));
        right_rev_.append(new_text.rbegin(), new_text.rend());
    }

    // The last `before` bytes before the gap and the first `after` bytes after it.
    std::string Around_gap(size_t before, size_t after) const {
        before = std::min(before, left_.size());
        after = std::min(after, right_rev_.size());
        std::string w(left_.end() - static_cast<ptrdiff_t>(before), left_.end());
        w.append(right_rev_.rbegin(), right_rev_.rbegin() + static_cast<ptrdiff_t>(after));
        return w;
    }

    std::string Text() const {
        std::string r = left_;
        r.append(right_rev_.rbegin(), right_rev_.rend());
        return r;
    }

private:
    std::string left_;
    std::string right_rev_;
};

// Moves the gap to the last occurrence of `old_text` after a replacement that
// put `new_size` bytes at the gap. Nothing after the inserted bytes can match
// (the replaced occurrence was the last one), so a new last occurrence either
// overlaps the inserted bytes (or, for an empty insertion, the joint) or lies
// wholly before the gap.
bool Move_to_last_occurrence(Gap_text& g, std::string_view old_text, size_t new_size) {
    const size_t gap = g.Gap();
    const size_t back = std::min(gap, old_text.size() - 1);
    const std::string around = g.Around_gap(back, new_size + old_text.size() - 1);
    size_t at = around.rfind(old_text);
    if (at != std::string::npos) {
        g.Move_gap(gap - back + at);
        return true;
    }
    at = g.Left().rfind(old_text);
    if (at == std::string_view::npos) return false;
    g.Move_gap(at);
    return true;
}

}  // namespace

// Same result as applying Str_replace_last pass after pass, but each pass
// costs only the bytes near the edit, not a copy of the whole text.
Str Str_replace_all(std::string_view text, std::string_view old_text, std::string_view new_text) {
    if (text.empty()) return Str();
    if (old_text == new_text) return Str(text);  // the first pass changes nothing
    const int64_t passes = Text_char_count(text);
    if (old_text.empty()) return Str(text) + Str_repeat(new_text, passes);  // each pass appends at the end
    const size_t first = text.rfind(old_text);
    if (first == std::string_view::npos) return Str(text);
    Gap_text g(text, first);
    for (int64_t pass = 1;; ++pass) {
        g.Replace_after_gap(old_text.size(), new_text);
        if (pass >= passes || !Move_to_last_occurrence(g, old_text, new_text.size())) break;
    }
    return Str(g.Text());
}

Str Str_trim(std::string_view text) { return Trim_native(text); }
Str Str_trim_left(std::string_view text) { return Trim_left_native(text); }
Str Str_trim_right(std::string_view text) { return Trim_right_native(text); }
Str Str_trim_end(std::string_view text) { return Trim_right_native(text); }

bool Next_line(std::string_view text, size_t& at, std::string_view& line) {
    if (at >= text.size()) return false;
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    return true;
}

void Str_split(DynAStr& a, std::string_view text, std::string_view separator) {
    a.Clear();
    if (!text.empty()) Split_append_native(a, text, separator);
}

// One allocation for the whole result, so a long list is not copied again
// for every element.
Str Str_join(const DynAStr& a, std::string_view separator) {
    const int64_t n = a.Count();
    if (n == 0) return Str();
    size_t size = separator.size() * static_cast<size_t>(n - 1);
    for (const Str& s : a) size += s.Text().size();
    std::string r;
    r.reserve(size);
    r.append(a.Get(0).Text());
    for (int64_t i = 1; i < n; ++i) r.append(separator).append(a.Get(i).Text());
    return Str(std::move(r));
}

Str Str_repeat(std::string_view text, int64_t n) {
    if (n <= 0 || text.empty()) return Str();
    // A text holds at most INT_MAX bytes; a longer result is refused, not cut.
    if (n > INT_MAX / static_cast<int64_t>(text.size())) return Str();
    std::string r;
    r.reserve(text.size() * static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) r.append(text);
    return Str(std::move(r));
}

Str Str_if(bool flag, std::string_view text) { return flag ? Str(text) : Str(); }

Str Str_iif(bool flag, std::string_view a, std::string_view b) { return Str(flag ? a : b); }

Str Visible_name(std::string_view name) {
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (std::none_of(name.begin(), name.end(), control)) return Str(name);
    std::string out;
    for (const char c : name) {
        if (!control(c))
            out += c;
        else
            out += c == '\n' || c == '\r' ? "\u21B5" : "\uFFFD";
    }
    return Str(std::move(out));
}

Str Chr(int64_t code) {
    uint32_t unit = static_cast<uint32_t>(code) & 0xFFFFu;
    // A lone surrogate half has no UTF-8 form; it becomes the replacement character.
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    std::string r;
    Utf8_append(r, unit);
    return Str(std::move(r));
}

int64_t Ord(std::string_view text) { return text.empty() ? 0 : static_cast<unsigned char>(text[0]); }
