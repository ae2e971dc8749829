// Byte-level text helpers that the base library's string routines forward to.
// They work on UTF-8 bytes without decoding them.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/arrays.h"
#include "runtime/str.h"

// Without leading and trailing bytes below 33 (control characters, blank).
Str Trim_native(std::string_view text);
Str Trim_left_native(std::string_view text);
Str Trim_right_native(std::string_view text);

// Appends the pieces between separators to the array; empty pieces stay, an
// empty separator appends the whole text.
void Split_append_native(DynAStr& a, std::string_view text, std::string_view separator);

// Empties the array, then stores the text's UTF-8 bytes in it, one per element.
void Text_to_bytes_native(DynAByte& a, std::string_view text);

// The platform's default text encoding as a value of the text-encoding
// enumeration (DEFAULT 0, ASCII 1, UTF8 2, ...). Linux speaks UTF-8.
constexpr int64_t kText_encoding_utf8_value = 2;
int64_t Default_text_encoding_native();
