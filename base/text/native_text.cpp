/*
 * Trims, splits and copies text as raw bytes; the trims find the range to keep with First_kept and
 * End_kept and copy it out.
 */
#include "base/text/native_text.h"

#include <cstring>

namespace {

// The cast matters where char is signed: bytes of multi-byte UTF-8 characters are 128 or more and
// would otherwise be negative, so below 33.
bool Is_trimmed(char c) { return static_cast<unsigned char>(c) < 33; }

size_t First_kept(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && Is_trimmed(t[i])) ++i;
    return i;
}

// Stopping at `from` keeps the length from going below zero: three blanks give 3 for both ends,
// hence an empty text.
size_t End_kept(std::string_view t, size_t from) {
    size_t e = t.size();
    while (e > from && Is_trimmed(t[e - 1])) --e;
    return e;
}

}  // namespace

Str Trim_native(std::string_view text) {
    const size_t b = First_kept(text);
    return Str(text.substr(b, End_kept(text, b) - b));
}

Str Trim_left_native(std::string_view text) { return Str(text.substr(First_kept(text))); }

Str Trim_right_native(std::string_view text) { return Str(text.substr(0, End_kept(text, 0))); }

void Split_append_native(DynAStr& a, std::string_view text, std::string_view separator) {
    DynAStr_split_append(a, text, separator);
}

void Text_to_bytes_native(DynAByte& a, std::string_view text) {
    a.Clear();
    const int64_t n = static_cast<int64_t>(text.size());
    a.Set_length(n);
    // A view cannot grow; it then stays empty rather than taking part of the text.
    if (n > 0 && a.Count() == n) std::memcpy(a.Raw_data(), text.data(), text.size());
}

int64_t Default_text_encoding_native() { return kText_encoding_utf8_value; }
