// Percent-encoding, and the one escape every stored file format of ours uses
// for a field that would break it.
#pragma once

#include <string>
#include <string_view>

// Every byte outside A-Z a-z 0-9 - . _ ~ / as %XX (upper-case hex), as file
// URIs and .trashinfo paths write them.
std::string Percent_encode(std::string_view bytes);
// %XX back to its byte; a "%" without two hex digits after it stays as it is.
std::string Percent_decode(std::string_view text);

// A field that holds a byte of `separators`, a line end, or begins with "%"
// is written as "%" + its percent-encoded bytes (a separator byte that the
// encoding would keep, such as "/" or ".", is encoded too, so the result
// never holds a separator); every other field stays byte for byte as it is.
std::string Field_encode(std::string_view field, std::string_view separators);
// The field as it was given to Field_encode: a field beginning with "%" is
// decoded, any other is answered unchanged.
std::string Field_decode(std::string_view field);
