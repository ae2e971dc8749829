// Str: the run time's UTF-8 text, with a cached character count and a cached
// (character index, byte offset) pair so that character-indexed loops run in
// constant time per step, forwards and backwards.
#pragma once

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

class Str {
public:
    Str() = default;
    Str(const char* s) : s_(s ? s : "") {}
    Str(const char* s, size_t n) : s_(s, n) {}
    Str(std::string s) : s_(std::move(s)) {}
    Str(std::string_view s) : s_(s) {}
    // Copies keep the caches (they describe the same bytes).
    Str(const Str&) = default;
    Str(Str&&) noexcept = default;
    Str& operator=(const Str&) = default;
    Str& operator=(Str&&) noexcept = default;

    const std::string& Text() const { return s_; }
    const char* C_str() const { return s_.c_str(); }
    const char* Data() const { return s_.data(); }
    int32_t Bytes() const { return static_cast<int32_t>(s_.size()); }
    bool Empty() const { return s_.empty(); }
    std::string_view View() const { return s_; }
    operator std::string_view() const { return s_; }

    // Replaces the bytes; the caches start over.
    void Assign(std::string_view s) {
        s_.assign(s.data(), s.size());
        Reset_caches();
    }
    void Append(std::string_view s) {
        s_.append(s.data(), s.size());
        Reset_caches();
    }

    int32_t Length() const;               // characters, counted once
    Str Char_at(int32_t index) const;     // one character, or "" out of range

    // Cache state, for tests and for the copy that keeps it.
    int32_t Cached_index() const { return idx_; }
    int32_t Cached_offset() const { return off_; }

    Str& operator+=(std::string_view s) {
        Append(s);
        return *this;
    }

    // Operators are hidden friends: they take part only where one operand is
    // a Str, so comparisons of two plain texts stay unambiguous.
    friend bool operator==(const Str& a, const Str& b) { return a.s_ == b.s_; }
    friend bool operator==(const Str& a, const char* b) { return a.s_ == b; }
    friend bool operator==(const Str& a, std::string_view b) { return std::string_view(a.s_) == b; }
    friend bool operator==(const Str& a, const std::string& b) { return a.s_ == b; }
    // Byte order (Text_compare), so Str can key ordered containers.
    friend bool operator<(const Str& a, const Str& b) { return a.s_ < b.s_; }
    friend Str operator+(const Str& a, std::string_view b) {
        std::string r;
        r.reserve(a.s_.size() + b.size());
        r.append(a.s_).append(b);
        return Str(std::move(r));
    }
    friend Str operator+(std::string_view a, const Str& b) {
        std::string r;
        r.reserve(a.size() + b.s_.size());
        r.append(a).append(b.s_);
        return Str(std::move(r));
    }
    friend Str operator+(const Str& a, const Str& b) { return a + std::string_view(b.s_); }
    friend Str operator+(const Str& a, const char* b) { return a + std::string_view(b); }
    friend Str operator+(const char* a, const Str& b) { return std::string_view(a) + b; }
    friend Str operator+(const Str& a, const std::string& b) { return a + std::string_view(b); }
    friend Str operator+(const std::string& a, const Str& b) { return std::string_view(a) + b; }

private:
    void Reset_caches() {
        off_ = idx_ = count_ = 0;
        walk_ = 0;
    }
    bool Steps_back() const;
    friend void Str_assign_text(Str&, std::string_view);

    std::string s_;
    mutable int32_t off_ = 0;    // byte offset of the character at idx_
    mutable int32_t idx_ = 0;    // a character index whose offset is known
    mutable int32_t count_ = 0;  // characters; 0 = not counted yet
    mutable int8_t walk_ = 0;    // 0 not known yet, 1 the walk may step back, 2 it may not
};

std::ostream& operator<<(std::ostream& os, const Str& s);

// UTF-8 lead-byte rule shared by every character walk: a byte below 0xC0 (also
// a stray continuation byte) or above 0xF7 is one character of one byte; other
// leads announce 2..4 bytes, cut at the end of the text so no walk reads past it.
inline int32_t Utf8_char_len(unsigned char lead, int32_t remaining) {
    int32_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    return n < remaining ? n : (remaining > 0 ? remaining : 0);
}
// Decodes the character at byte offset `at` (its length by the rule above);
// returns its code point (the lead byte itself where the bytes are malformed).
uint32_t Utf8_decode_at(std::string_view s, int32_t at, int32_t* len);
void Utf8_append(std::string& out, uint32_t code_point);

// Str operations.
void Str_new(Str& var, std::string_view text);
void Str_assign_text(Str& s, std::string_view text);
void Str_assign_pchar(Str& s, const char* bytes);
void Str_assign_str(Str& s, const Str& source);
Str Str_get_text(const Str* s);
Str Str_to_text(const Str* s);
int32_t Str_length(const Str& s);
Str Str_char_at(const Str& s, int32_t index);
int Str_compare(const Str& a, const Str& b);
int Str_compare_text(const Str& a, std::string_view b);
int Text_compare_str(std::string_view a, const Str& b);
Str Str_concat_str_str(const Str& a, const Str& b);
Str Str_concat_str_text(const Str& a, std::string_view b);
Str Str_concat_text_str(std::string_view a, const Str& b);
Str Str_upper_text(const Str& s);
Str Str_lower_text(const Str& s);
uint32_t Char_upper(uint32_t code_point);
uint32_t Char_lower(uint32_t code_point);

// Plain-text routines; indices are 0-based character indices.
int Text_compare(std::string_view a, std::string_view b);
Str Text_char_at(std::string_view text, int64_t index);
// A Str keeps its walk position, so an index loop over one steps from the
// character asked before instead of walking from the start each time.
template <class S>
    requires std::is_same_v<S, Str>
Str Text_char_at(const S& text, int64_t index) {
    return index < 0 || index > INT32_MAX ? Str() : text.Char_at(static_cast<int32_t>(index));
}
Str Text_set_char(std::string_view text, int64_t index, std::string_view replacement);
Str Text_sub(std::string_view text, int64_t from, int64_t to);
int64_t Text_pos(std::string_view text, std::string_view sought);
int Text_compare_range(std::string_view a, std::string_view b, int64_t from_a, int64_t to_a,
                       int64_t from_b, int64_t to_b);
int Text_compare_at(std::string_view text, int64_t from, int64_t to, std::string_view second);
bool Text_like(std::string_view text, std::string_view pattern);
int64_t Text_char_count(std::string_view text);

bool Int_in_list(std::initializer_list<int64_t> list, int64_t value);
bool Byte_in_list(std::initializer_list<uint8_t> list, uint8_t value);
bool Text_in_list(std::initializer_list<std::string_view> list, std::string_view value);
Str Enum_name(std::initializer_list<const char*> table, int64_t index);

Str Int_to_text(int64_t value);
Str Native_int_to_text(int64_t value);
Str Real_to_text(double value);
Str Bool_to_text(bool value);
int32_t Text_to_int(std::string_view text);
inline int64_t Int64_min(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t Int64_max(int64_t a, int64_t b) { return a > b ? a : b; }
template <class E>
int64_t Int_from_ordinal(E value) {
    return static_cast<int64_t>(value);
}
inline uint32_t Int_shl(uint32_t v, uint32_t n) { return v << (n & 31u); }
inline uint32_t Int_shr(uint32_t v, uint32_t n) { return v >> (n & 31u); }
uint32_t Int_rotl_bits(uint32_t value, uint32_t n);

// Case-insensitive wildcard match: "%" any run, "?" one character.
Str Str_lower(std::string_view text);
Str Str_upper(std::string_view text);
bool Str_like_wildcards(std::string_view text, std::string_view pattern);
bool Str_wildcard_match_at(std::string_view text, std::string_view pattern, int64_t t, int64_t p);
