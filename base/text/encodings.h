// Text encoding conversions: one decoder (bytes -> UTF-8 text) and one encoder
// (text -> bytes) per text encoding of the stream layer, the Windows-1251 and
// console decoders, and byte-array length setting.
//
// Malformed input never stops a conversion: an ill-formed UTF-8 sequence or a
// lone UTF-16 surrogate becomes U+FFFD, and a UTF-32 value beyond U+10FFFF is
// left out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/arrays.h"
#include "runtime/str.h"

// The stream layer's encodings, with the values files and callers use.
enum class Text_encoding : int32_t {
    DEFAULT = 0,
    ASCII = 1,
    UTF8 = 2,
    UTF16 = 3,
    UTF16_BIG = 4,
    UTF7 = 5,
    UTF32 = 6,
    UTF32_BIG = 7,
};
// "DEFAULT", "ASCII", ... ; "" for a value outside the list.
Str Text_encoding_name(Text_encoding encoding);
// A value from a file or a caller; anything outside 0..7 is DEFAULT.
Text_encoding Text_encoding_from_int(int64_t value);

// Decoders: the byte array (or view) as UTF-8 text.
Str Bytes_to_text_raw(const DynAByte& bytes);
Str Bytes_utf8_to_text(const DynAByte& bytes);
Str Bytes_utf7_to_text(const DynAByte& bytes);
Str Bytes_utf16_to_text(const DynAByte& bytes);
Str Bytes_utf16_big_to_text(const DynAByte& bytes);
Str Bytes_utf32_to_text(const DynAByte& bytes);
Str Bytes_utf32_big_to_text(const DynAByte& bytes);
Str Bytes_cp1251_to_text(const DynAByte& bytes);
// Output of a console program: the locale's bytes (UTF-8 on Linux), unchanged.
Str Oem_to_text(std::string_view text);

// Encoders: the array is emptied first, then filled.
void Text_to_bytes_default(std::string_view text, DynAByte& bytes);
void Text_to_bytes_ascii(std::string_view text, DynAByte& bytes);
void Text_to_bytes_utf8(std::string_view text, DynAByte& bytes);
void Text_to_bytes_utf7(std::string_view text, DynAByte& bytes);
void Text_to_bytes_utf16(std::string_view text, DynAByte& bytes);
void Text_to_bytes_utf16_big(std::string_view text, DynAByte& bytes);
void Text_to_bytes_utf32(std::string_view text, DynAByte& bytes);
void Text_to_bytes_utf32_big(std::string_view text, DynAByte& bytes);

// The decoder and the encoder of an encoding.
Str Bytes_decode(Text_encoding encoding, const DynAByte& bytes);
void Text_encode(Text_encoding encoding, std::string_view text, DynAByte& bytes);

// Grows with zero bytes or shrinks from the end to n bytes; negative n empties.
void Bytes_set_length(DynAByte& bytes, int64_t n);
// The native layer's string kind; 1 here (neither UTF8 nor UTF16).
int64_t Native_text_kind();

// Building blocks shared with the stream layer.
// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or
// values beyond U+10FFFF).
bool Utf8_is_valid(std::string_view bytes);
// The text with every ill-formed sequence replaced by U+FFFD.
std::string Utf8_repair(std::string_view bytes);
std::u16string Utf8_to_utf16(std::string_view text);
// Lone surrogates become U+FFFD.
std::string Utf16_to_utf8(std::u16string_view units);
std::string Cp1251_to_utf8(std::string_view bytes);
