// Number formatting and parsing of the base library. Nothing here raises:
// bad input ends a parse and the value read so far is the result.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/str.h"

// Upper-case hex digits of the value's low 32 bits, left-padded with "0" to
// the width; 0 has no digits of its own, so (0, 0) gives "".
Str Int_to_hex(int64_t value, int64_t width);
// Hex digits from the first character on, wrapping at 64 bits; stops at the
// first other character; no digits give 0.
int64_t Hex_to_int(std::string_view text);
// Decimal digits left-padded with "0"; a "-" comes first and counts in the width.
Str Int_to_str_padded(int64_t value, int64_t width);
// The library's lenient number syntax: optional sign, "_" ignored, "." as the
// decimal separator whatever the locale, optional exponent; reading stops at
// the first character that does not fit.
double Str_to_real(std::string_view text);
