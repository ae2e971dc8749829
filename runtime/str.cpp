#include "runtime/str.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <ostream>
#include <vector>

// ---------------------------------------------------------------------------
// UTF-8 helpers

uint32_t Utf8_decode_at(std::string_view s, int32_t at, int32_t* len) {
    const int32_t size = static_cast<int32_t>(s.size());
    if (at < 0 || at >= size) {
        if (len) *len = 0;
        return 0;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(s.data()) + at;
    const int32_t n = Utf8_char_len(b[0], size - at);
    if (len) *len = n;
    if (n == 1) return b[0];
    uint32_t cp = b[0] & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
    for (int32_t i = 1; i < n; ++i) {
        if ((b[i] & 0xC0u) != 0x80u) return b[0];  // malformed: keep the lead byte
        cp = (cp << 6) | (b[i] & 0x3Fu);
    }
    return cp;
}

void Utf8_append(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// Characters in eight bytes that start at a character and hold only ASCII and
// whole two-byte sequences (the Latin, Greek and Cyrillic letters), where the
// lead-byte walk and a count of the bytes that are not continuations agree;
// -1 for any other bytes.
inline int Chars_in_word(const unsigned char* p) {
    if constexpr (std::endian::native != std::endian::little) return -1;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t b7 = w & kHigh, b6 = (w << 1) & kHigh, b5 = (w << 2) & kHigh;
    const uint64_t cont = b7 & ~b6, lead2 = b7 & b6 & ~b5, longer = b7 & b6 & b5;
    // Little-endian: the byte after a lead is the next higher byte of the word.
    if (longer != 0 || (lead2 >> 56) != 0 || cont != (lead2 << 8)) return -1;
    return 8 - static_cast<int>(((cont >> 7) * 0x0101010101010101ull) >> 56);  // one bit per byte at most
}

int32_t Count_chars(std::string_view s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const int32_t size = static_cast<int32_t>(s.size());
    int32_t count = 0;
    int32_t at = 0;
    while (at < size) {
        if (at + 8 <= size) {
            const int n = Chars_in_word(b + at);
            if (n >= 0) {
                at += 8;
                count += n;
                continue;
            }
        }
        at += Utf8_char_len(b[at], size - at);
        ++count;
    }
    return count;
}

// Byte offset of character `index`, or -1 when the text has fewer characters.
int32_t Offset_of(std::string_view s, int64_t index) {
    if (index < 0) return -1;
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const int32_t size = static_cast<int32_t>(s.size());
    int32_t at = 0;
    for (int64_t i = 0; i < index; ++i) {
        if (at >= size) return -1;
        at += Utf8_char_len(b[at], size - at);
    }
    return at <= size ? at : -1;
}

bool All_single_bytes(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Str

int32_t Str::Length() const {
    if (count_ == 0 && !s_.empty()) count_ = Count_chars(s_);
    return count_;
}

// True when the lead-byte walk's character starts are exactly the bytes that
// are not continuation bytes (well-formed UTF-8, or a sequence cut at the very
// end): a walk may then step back by skipping continuation bytes. Malformed
// text is walked forwards only, from the start or a known position.
bool Str::Steps_back() const {
    if (walk_ == 0) {
        const auto* b = reinterpret_cast<const unsigned char*>(s_.data());
        const int32_t size = static_cast<int32_t>(s_.size());
        bool simple = true;
        for (int32_t at = 0; at < size && simple;) {
            if (at + 8 <= size && Chars_in_word(b + at) >= 0) {
                at += 8;
                continue;
            }
            const int32_t n = Utf8_char_len(b[at], size - at);
            simple = (b[at] & 0xC0) != 0x80;
            for (int32_t k = 1; k < n && simple; ++k) simple = (b[at + k] & 0xC0) == 0x80;
            at += n;
        }
        walk_ = simple ? 1 : 2;
    }
    return walk_ == 1;
}

// From the nearest known place: the cached character, the start, or (where
// the walk may step back) the end.
Str Str::Char_at(int32_t i) const {
    const int32_t count = Length();
    if (i < 0 || i >= count) return Str();
    const int32_t size = static_cast<int32_t>(s_.size());
    if (count == size) return Str(s_.data() + i, 1);
    const auto* b = reinterpret_cast<const unsigned char*>(s_.data());

    const int32_t from_cache = i >= idx_ ? i - idx_ : idx_ - i;
    if (i < idx_ || count - i < from_cache) {
        if (!Steps_back()) {
            if (i < idx_) idx_ = off_ = 0;
        } else {
            if (count - i < from_cache) {
                idx_ = count;
                off_ = size;
            }
            if (i < idx_ - i) {
                idx_ = off_ = 0;
            } else {
                while (idx_ > i) {
                    do --off_;
                    while ((b[off_] & 0xC0) == 0x80);
                    --idx_;
                }
            }
        }
    }
    if (i > idx_) {
        int32_t at = off_;
        for (int32_t k = idx_; k < i; ++k) at += Utf8_char_len(b[at], size - at);
        idx_ = i;
        off_ = at;
    }
    return Str(s_.data() + off_, static_cast<size_t>(Utf8_char_len(b[off_], size - off_)));
}

std::ostream& operator<<(std::ostream& os, const Str& s) { return os << s.Text(); }

void Str_new(Str& var, std::string_view text) { var = Str(text); }
void Str_assign_text(Str& s, std::string_view text) { s.Assign(text); }
void Str_assign_pchar(Str& s, const char* bytes) { s.Assign(bytes ? std::string_view(bytes) : std::string_view()); }
void Str_assign_str(Str& s, const Str& source) { s = source; }
Str Str_get_text(const Str* s) { return s ? *s : Str(); }
Str Str_to_text(const Str* s) { return s ? *s : Str(); }
int32_t Str_length(const Str& s) { return s.Length(); }
Str Str_char_at(const Str& s, int32_t index) { return s.Char_at(index); }

int Str_compare(const Str& a, const Str& b) {
    // UTF-8 byte order is code-point order; a proper prefix is smaller.
    const int c = std::memcmp(a.Data(), b.Data(), static_cast<size_t>(std::min(a.Bytes(), b.Bytes())));
    if (c != 0) return c;
    return a.Bytes() < b.Bytes() ? -1 : a.Bytes() > b.Bytes() ? 1 : 0;
}
int Str_compare_text(const Str& a, std::string_view b) { return Text_compare(a.View(), b); }
int Text_compare_str(std::string_view a, const Str& b) { return Text_compare(a, b.View()); }
Str Str_concat_str_str(const Str& a, const Str& b) { return a + b; }
Str Str_concat_str_text(const Str& a, std::string_view b) { return a + b; }
Str Str_concat_text_str(std::string_view a, const Str& b) { return a + b; }

// ---------------------------------------------------------------------------
// Case mapping: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic, which
// covers the scripts of the shipped language files.

uint32_t Char_upper(uint32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x131) return 'I';
        if (c == 0x17F) return 'S';
        const bool odd_lower = (c < 0x138) || (c >= 0x14A && c < 0x178);
        if (odd_lower) return (c & 1) ? c - 1 : c;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
        return c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
    if (c == 0x3C2) return 0x3A3;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0x460 && c <= 0x4FF && c != 0x482 && !(c >= 0x483 && c <= 0x489)) {
        if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c : c - 1;
        if (c == 0x4CF) return 0x4C0;
        return (c & 1) ? c - 1 : c;
    }
    return c;
}

uint32_t Char_lower(uint32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130) return 'i';
        const bool even_upper = (c < 0x138) || (c >= 0x14A && c < 0x178);
        if (even_upper) return (c & 1) ? c : c + 1;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
        return c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x460 && c <= 0x4FF && c != 0x482 && !(c >= 0x483 && c <= 0x489)) {
        if (c == 0x4C0) return 0x4CF;
        if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
        return (c & 1) ? c : c + 1;
    }
    return c;
}

namespace {

template <class F>
Str Map_case(std::string_view s, F map, bool ascii_only_upper) {
    std::string out;
    out.reserve(s.size());
    if (All_single_bytes(s)) {
        for (char ch : s) {
            unsigned char c = static_cast<unsigned char>(ch);
            if (ascii_only_upper)
                out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : ch);
            else
                out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : ch);
        }
        return Str(std::move(out));
    }
    const int32_t size = static_cast<int32_t>(s.size());
    for (int32_t at = 0; at < size;) {
        int32_t len = 0;
        const uint32_t cp = Utf8_decode_at(s, at, &len);
        bool well_formed = len == 1 ? static_cast<unsigned char>(s[at]) < 0x80 : cp >= 0x80;
        if (well_formed)
            Utf8_append(out, map(cp));
        else
            out.append(s.data() + at, static_cast<size_t>(len));  // keep malformed bytes as they are
        at += len;
    }
    return Str(std::move(out));
}

}  // namespace

Str Str_upper(std::string_view text) { return Map_case(text, Char_upper, true); }
Str Str_lower(std::string_view text) { return Map_case(text, Char_lower, false); }
Str Str_upper_text(const Str& s) { return Str_upper(s.View()); }
Str Str_lower_text(const Str& s) { return Str_lower(s.View()); }

// ---------------------------------------------------------------------------
// Plain-text routines

int Text_compare(std::string_view a, std::string_view b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int64_t Text_char_count(std::string_view text) { return Count_chars(text); }

Str Text_char_at(std::string_view text, int64_t index) {
    const int32_t at = Offset_of(text, index);
    if (at < 0 || at >= static_cast<int32_t>(text.size())) return Str();
    const int32_t len = Utf8_char_len(static_cast<unsigned char>(text[at]), static_cast<int32_t>(text.size()) - at);
    return Str(text.substr(static_cast<size_t>(at), static_cast<size_t>(len)));
}

Str Text_set_char(std::string_view text, int64_t index, std::string_view replacement) {
    const int32_t at = Offset_of(text, index);
    if (at < 0 || at >= static_cast<int32_t>(text.size())) return Str(text);
    const int32_t len = Utf8_char_len(static_cast<unsigned char>(text[at]), static_cast<int32_t>(text.size()) - at);
    std::string r;
    r.reserve(text.size() + replacement.size());
    r.append(text.substr(0, static_cast<size_t>(at))).append(replacement).append(text.substr(static_cast<size_t>(at + len)));
    return Str(std::move(r));
}

Str Text_sub(std::string_view text, int64_t from, int64_t to) {
    if (from < 0) from = 0;
    if (to < from) return Str();
    const int32_t start = Offset_of(text, from);
    if (start < 0 || start >= static_cast<int32_t>(text.size())) return Str();
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const int32_t size = static_cast<int32_t>(text.size());
    int32_t end = start;
    for (int64_t i = from; i <= to && end < size; ++i) end += Utf8_char_len(b[end], size - end);
    return Str(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

int64_t Text_pos(std::string_view text, std::string_view sought) {
    const size_t at = text.find(sought);
    if (at == std::string_view::npos) return -1;
    return Count_chars(text.substr(0, at));
}

namespace {

// Character walker over a range of a text.
struct Char_range {
    std::string_view s;
    int32_t at;   // byte offset of the next character
    int64_t left; // characters left in the range
    bool Next(std::string_view& ch) {
        if (left <= 0 || at >= static_cast<int32_t>(s.size())) return false;
        const int32_t len = Utf8_char_len(static_cast<unsigned char>(s[at]), static_cast<int32_t>(s.size()) - at);
        ch = s.substr(static_cast<size_t>(at), static_cast<size_t>(len));
        at += len;
        --left;
        return true;
    }
};

Char_range Make_range(std::string_view s, int64_t from, int64_t to) {
    if (from < 0) from = 0;
    const int64_t count = Count_chars(s);
    if (to > count - 1) to = count - 1;
    const int32_t at = Offset_of(s, from);
    Char_range r{s, at < 0 ? static_cast<int32_t>(s.size()) : at, to - from + 1};
    return r;
}

}  // namespace

int Text_compare_range(std::string_view a, std::string_view b, int64_t from_a, int64_t to_a, int64_t from_b,
                       int64_t to_b) {
    Char_range ra = Make_range(a, from_a, to_a);
    Char_range rb = Make_range(b, from_b, to_b);
    const bool a_has = ra.left > 0 && ra.at < static_cast<int32_t>(a.size());
    const bool b_has = rb.left > 0 && rb.at < static_cast<int32_t>(b.size());
    if (!a_has) return b_has ? -1 : 0;
    if (!b_has) return 1;
    std::string_view ca, cb;
    while (ra.Next(ca)) {
        if (!rb.Next(cb)) return 1;
        if (ca.size() != cb.size()) return ca.size() > cb.size() ? 1 : -1;
        const int c = std::memcmp(ca.data(), cb.data(), ca.size());
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return rb.Next(cb) ? -1 : 0;
}

int Text_compare_at(std::string_view text, int64_t from, int64_t to, std::string_view second) {
    return Text_compare_range(text, second, from, to, 0, Count_chars(second) - 1);
}

namespace {
int Like_in_place(std::string_view text, std::string_view pattern, bool equal_first);
}

bool Text_like(std::string_view text, std::string_view pattern) {
    const int fast = Like_in_place(text, pattern, true);
    if (fast >= 0) return fast == 1;
    const Str t = Str_upper(text);
    const Str p = Str_upper(pattern);
    if (t == p) return true;
    if (pattern.find_first_of("%?") == std::string_view::npos) return false;
    return Str_like_wildcards(text, pattern);
}

bool Int_in_list(std::initializer_list<int64_t> list, int64_t value) {
    for (int64_t v : list)
        if (v == value) return true;
    return false;
}
bool Byte_in_list(std::initializer_list<uint8_t> list, uint8_t value) {
    for (uint8_t v : list)
        if (v == value) return true;
    return false;
}
bool Text_in_list(std::initializer_list<std::string_view> list, std::string_view value) {
    for (std::string_view v : list)
        if (v == value) return true;
    return false;
}
Str Enum_name(std::initializer_list<const char*> table, int64_t index) {
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return Str();
    return Str(table.begin()[index]);
}

Str Int_to_text(int64_t value) { return Str(std::to_string(value)); }
Str Native_int_to_text(int64_t value) { return Str(std::to_string(value)); }

Str Real_to_text(double value) {
    if (value != value) return Str("NAN");
    if (value == __builtin_inf()) return Str("INF");
    if (value == -__builtin_inf()) return Str("-INF");
    // to_chars never consults the locale, so the separator is always ".".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    const size_t e = s.find('e');
    if (e != std::string::npos) {
        // "1.5e+20" -> "1.5E20", "1e-05" -> "1E-5"
        std::string mant = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        bool neg = !exp.empty() && exp[0] == '-';
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
        while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
        s = mant + "E" + (neg ? "-" : "") + exp;
    }
    return Str(std::move(s));
}

Str Bool_to_text(bool value) { return Str(value ? "TRUE" : "FALSE"); }

int32_t Text_to_int(std::string_view text) {
    size_t i = 0;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        neg = text[i] == '-';
        ++i;
    }
    uint32_t v = 0;  // unsigned, so the 32-bit wrap is defined
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') continue;
        if (c < '0' || c > '9') break;
        v = v * 10u + static_cast<uint32_t>(c - '0');
    }
    if (neg) v = 0u - v;
    return static_cast<int32_t>(v);
}

uint32_t Int_rotl_bits(uint32_t value, uint32_t n) {
    if (n == 0) return value;
    if (n >= 32) return (value << 1) | (value >> 31);
    const uint32_t mask = n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
    const uint32_t low = value & mask;
    const uint32_t rotated = ((low << 1) | (low >> (n - 1))) & mask;
    return (value & ~mask) | rotated;
}

// ---------------------------------------------------------------------------
// Wildcards.
//
// The matcher's rules: a literal equality is tried before a wildcard, so a "%"
// or "?" in the text is consumed by the same character of the pattern; a "%"
// followed by more wildcards tries every split; a "%" followed only by
// literals anchors them at the end of the text. The recursive form of these
// rules is exponential in the number of "%"; the table below evaluates the
// same rules once per (text index, pattern index), pattern rows from the end.

namespace {

std::vector<uint32_t> Code_points(std::string_view s) {
    std::vector<uint32_t> out;
    out.reserve(s.size());
    const int32_t size = static_cast<int32_t>(s.size());
    for (int32_t at = 0; at < size;) {
        int32_t len = 0;
        uint32_t cp = Utf8_decode_at(s, at, &len);
        // Malformed bytes stay distinct from every well-formed character.
        if (len > 1 && cp < 0x80) cp = 0x80000000u | cp;
        out.push_back(cp);
        at += len;
    }
    return out;
}

}  // namespace

bool Str_wildcard_match_at(std::string_view text_s, std::string_view pat_s, int64_t t0, int64_t p0) {
    const std::vector<uint32_t> text = Code_points(text_s);
    const std::vector<uint32_t> pat = Code_points(pat_s);
    const int64_t n = static_cast<int64_t>(text.size());
    const int64_t m = static_cast<int64_t>(pat.size());
    if (t0 < 0) t0 = 0;
    if (p0 < 0) p0 = 0;
    if (p0 > m) p0 = m;
    if (t0 > n) t0 = n;

    // has_wild_after[p]: some "%" or "?" stands at p or later.
    std::vector<uint8_t> wild_from(static_cast<size_t>(m + 1), 0);
    std::vector<uint8_t> only_pct_from(static_cast<size_t>(m + 1), 1);
    for (int64_t p = m - 1; p >= 0; --p) {
        const bool w = pat[p] == '%' || pat[p] == '?';
        wild_from[p] = w || wild_from[p + 1];
        only_pct_from[p] = pat[p] == '%' && only_pct_from[p + 1];
    }
    // Rows M(., p+1) and S(., p+1) where S(t, q) = OR over k in t..n-1 of M(k, q).
    std::vector<uint8_t> next_m(static_cast<size_t>(n + 1)), next_s(static_cast<size_t>(n + 2));
    std::vector<uint8_t> cur_m(static_cast<size_t>(n + 1)), cur_s(static_cast<size_t>(n + 2));
    for (int64_t p = m; p >= p0; --p) {
        cur_s[n] = 0;
        cur_s[n + 1] = 0;
        for (int64_t t = n; t >= 0; --t) {
            bool r;
            if (t == n) {
                r = p == m || only_pct_from[p];
            } else if (p == m) {
                r = false;
            } else if (text[t] == pat[p] || pat[p] == '?') {
                r = next_m[t + 1];
            } else if (pat[p] == '%') {
                if (p == m - 1) {
                    r = true;
                } else if (wild_from[p + 1]) {
                    r = next_s[t];
                } else {
                    const int64_t rest = m - (p + 1);
                    int64_t from = t < n - rest ? n - rest : t;
                    r = n - from == rest;
                    for (int64_t k = 0; r && k < rest; ++k) r = text[from + k] == pat[p + 1 + k];
                }
            } else {
                r = false;
            }
            cur_m[t] = r;
            cur_s[t] = (t < n) ? (r || cur_s[t + 1]) : 0;
        }
        std::swap(cur_m, next_m);
        std::swap(cur_s, next_s);
    }
    return next_m[t0];
}

namespace {

// One character of a text as the case-mapped comparisons see it. Str_upper and
// Str_lower re-encode every character they can decode (a malformed sequence as
// its lead byte) and copy two kinds of bytes unmapped ("raw": a byte of its
// own at 0x80 or above, and an over-long form of an ASCII character). Read
// back, each re-encoded or copied piece is one character again, so comparing
// the pieces compares the mapped texts.
struct Char_step {
    uint32_t cp;
    int32_t len;
    bool raw;
};

inline Char_step Step_at(std::string_view s, int32_t at) {
    const auto c = static_cast<unsigned char>(s[static_cast<size_t>(at)]);
    if (c < 0x80) return {c, 1, false};
    int32_t len = 0;
    const uint32_t cp = Utf8_decode_at(s, at, &len);
    return {cp, len, len == 1 || cp < 0x80};
}

// The code point the table matcher reads for a character of Str_lower's text:
// raw bytes keep theirs, an over-long form is told apart from the character.
inline uint32_t Lower_key(const Char_step& c) {
    if (c.cp < 0x80 && !c.raw) return (c.cp >= 'A' && c.cp <= 'Z') ? c.cp + 32 : c.cp;
    if (c.raw) return c.len > 1 ? 0x80000000u | c.cp : c.cp;
    return Char_lower(c.cp);
}

inline uint32_t Upper_fast(uint32_t c) { return c < 0x80 ? ((c >= 'a' && c <= 'z') ? c - 32 : c) : Char_upper(c); }

// Do the upper-case forms of the two texts hold the same bytes?
bool Upper_equal(std::string_view a, std::string_view b) {
    const int32_t na = static_cast<int32_t>(a.size()), nb = static_cast<int32_t>(b.size());
    int32_t i = 0, j = 0;
    while (i < na && j < nb) {
        const Char_step x = Step_at(a, i), y = Step_at(b, j);
        if (x.raw || y.raw) {
            // Copied bytes never equal a re-encoded character.
            if (!(x.raw && y.raw && x.len == y.len && a.substr(i, x.len) == b.substr(j, y.len))) return false;
        } else if (x.cp != y.cp && Upper_fast(x.cp) != Upper_fast(y.cp)) {
            return false;
        }
        i += x.len;
        j += y.len;
    }
    return i == na && j == nb;
}

// "%" any run and "?" one character, compared by Lower_key: the glob matcher
// that remembers only the last "%" (a later "%" makes going back to an
// earlier one useless). It gives the table's answers as long as the text
// holds no "%" (the table takes a text's "%" literally against the pattern's);
// -1 when it meets one.
int Glob_lower(std::string_view text, std::string_view pat) {
    const int32_t n = static_cast<int32_t>(text.size()), m = static_cast<int32_t>(pat.size());
    int32_t t = 0, p = 0, star_p = -1, star_t = 0;
    while (t < n) {
        const Char_step tc = Step_at(text, t);
        // Every answer below comes after reading the text's characters up to
        // it, and none of them so far was a "%".
        if (tc.cp == '%' && !tc.raw) return -1;
        if (p < m) {
            const Char_step pc = Step_at(pat, p);
            if (pc.cp == '%' && !pc.raw) {
                p += 1;
                star_p = p;
                star_t = t;
                continue;
            }
            if ((pc.cp == '?' && !pc.raw) || Lower_key(pc) == Lower_key(tc)) {
                t += tc.len;
                p += pc.len;
                continue;
            }
        }
        if (star_p < 0) return 0;
        // The last "%" takes one more character.
        star_t += Step_at(text, star_t).len;
        t = star_t;
        p = star_p;
    }
    for (; p < m; ++p)
        if (pat[static_cast<size_t>(p)] != '%') return 0;
    return 1;
}

// Text_like (equal_first) or Str_like_wildcards without a copy: 1 or 0, or -1
// when only the table can answer.
int Like_in_place(std::string_view text, std::string_view pattern, bool equal_first) {
    if (equal_first) {
        if (Upper_equal(text, pattern)) return 1;
        bool wild = false;
        for (const char c : pattern) wild = wild || c == '%' || c == '?';
        if (!wild) return 0;
    }
    return Glob_lower(text, pattern);
}

}  // namespace

bool Str_like_wildcards(std::string_view text, std::string_view pattern) {
    const int fast = Like_in_place(text, pattern, false);
    if (fast >= 0) return fast == 1;
    const Str t = Str_lower(text);
    const Str p = Str_lower(pattern);
    return Str_wildcard_match_at(t.View(), p.View(), 0, 0);
}
