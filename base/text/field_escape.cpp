/*
 * Escapes bytes as %XX and undoes it, for whole strings or for single fields of a stored line. A
 * leading "%" marks an escaped field, so Field_decode needs no separator list.
 */
#include "base/text/field_escape.h"

namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int Hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte must be unsigned: a negative char would index outside kDigits.
void Append_escaped(std::string& out, unsigned char c) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += '%';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
}

}  // namespace

std::string Percent_encode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (Unreserved(c))
            out += static_cast<char>(c);
        else
            Append_escaped(out, c);
    }
    return out;
}

std::string Percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so "%4" at the end stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && Hex_value(text[i + 1]) >= 0 && Hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(Hex_value(text[i + 1]) * 16 + Hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Field_encode(std::string_view field, std::string_view separators) {
    // A field that merely begins with "%" is escaped too, or Field_decode would take it for an
    // escaped one.
    const bool breaks = (!field.empty() && field[0] == '%') ||
                        field.find_first_of("\r\n") != std::string_view::npos ||
                        (!separators.empty() && field.find_first_of(separators) != std::string_view::npos);
    if (!breaks) return std::string(field);
    // With "/" as separator, "a/b" becomes "%a%2Fb"; Field_decode drops the first "%" and restores
    // "a/b".
    std::string out = "%";
    for (unsigned char c : field) {
        if (Unreserved(c) && separators.find(static_cast<char>(c)) == std::string_view::npos)
            out += static_cast<char>(c);
        else
            Append_escaped(out, c);
    }
    return out;
}

std::string Field_decode(std::string_view field) {
    if (field.empty() || field[0] != '%') return std::string(field);
    return Percent_decode(field.substr(1));
}
