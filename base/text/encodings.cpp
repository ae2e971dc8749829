/*
 * Converts between bytes in a chosen encoding and UTF-8 text. Bytes_decode and Text_encode pick
 * the routine. UTF-7 and UTF-16 go through UTF-16 units both ways. UTF-32 is decoded through units
 * as well, so that surrogate pairs join, but is encoded straight from code points. Utf8_next is
 * the one place that judges whether UTF-8 is well formed, and validation, repair and these
 * encoders all rest on it. No state is kept between calls, so a character split over two calls is
 * not joined.
 */
#include "base/text/encodings.h"

#include <cstring>

#include "base/system/native_os.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kIll_formed = 0xFFFFFFFF;

// The view borrows the array's storage: it holds only while the array lives and is not resized.
std::string_view Bytes_view(const DynAByte& bytes) {
    const int64_t n = bytes.Count();
    if (n <= 0) return {};
    return {reinterpret_cast<const char*>(bytes.Raw_data()), static_cast<size_t>(n)};
}

// The array is emptied before `data` is read, so `data` must not point into the same array. The
// count is tested again before copying, because a length that was not taken would let memcpy write
// past the end.
void Fill_bytes(DynAByte& bytes, std::string_view data) {
    bytes.Clear();
    if (data.empty()) return;
    bytes.Set_length(static_cast<int64_t>(data.size()));
    if (bytes.Count() == static_cast<int64_t>(data.size())) std::memcpy(bytes.Raw_data(), data.data(), data.size());
}

// One character of UTF-8 at p (n bytes available). Answers the bytes used and
// the code point, or kIll_formed for the longest ill-formed prefix (the Unicode
// "maximal subpart" rule, so one bad byte never swallows a good character).
size_t Utf8_next(const unsigned char* p, size_t n, uint32_t* cp) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    // 0x80 to 0xBF can only continue a character, 0xC0 and 0xC1 could only begin overlong forms,
    // and bytes above 0xF4 would lead past U+10FFFF.
    if (b0 < 0xC2 || b0 > 0xF4) {
        *cp = kIll_formed;
        return 1;
    }
    // The count of continuation bytes still to come.
    const size_t need = b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
    // The second byte's range excludes overlongs, surrogates and values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // With these bounds E0 starts at U+0800, ED ends at U+D7FF, F0 starts at U+10000 and F4 ends
    // at U+10FFFF. Later bytes have the full 0x80 to 0xBF range.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
    // Keeps the lead byte's payload bits; each continuation byte then adds six. E2 82 AC goes 0x2,
    // 0x82, 0x20AC.
    uint32_t c = b0 & (need == 1 ? 0x1Fu : need == 2 ? 0x0Fu : 0x07u);
    for (size_t i = 1; i <= need; ++i) {
        const unsigned char lo_i = i == 1 ? lo : 0x80, hi_i = i == 1 ? hi : 0xBF;
        // Answers only the bytes accepted so far, so the offending byte is read again as a
        // possible start. E2 82 41 uses two bytes as one ill-formed sequence, and 41 then comes
        // out as "A". A sequence cut off by the end of the text takes the same way.
        if (i >= n || p[i] < lo_i || p[i] > hi_i) {
            *cp = kIll_formed;
            return i;
        }
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    *cp = c;
    return need + 1;
}

template <class F>
void For_each_code_point(std::string_view text, F&& f) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t at = 0;
    while (at < text.size()) {
        uint32_t cp = 0;
        at += Utf8_next(p + at, text.size() - at, &cp);
        f(cp == kIll_formed ? kReplacement : cp);
    }
}

// U+1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200 give
// DE00. The value must not exceed 0x10FFFF, or the first unit would leave the high surrogate
// range.
void Push_utf16(std::u16string& out, uint32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Byte pairs or quads of either order as UTF-16 units (UTF-32 values above
// U+FFFF become their surrogate pair; values past U+10FFFF are left out).
std::u16string Units_from_utf16(std::string_view b, bool big) {
    std::u16string u;
    u.reserve(b.size() / 2);
    // An odd last byte is left out, as it makes no whole unit.
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(b[i + (big ? 1 : 0)]);
        const auto hi = static_cast<unsigned char>(b[i + (big ? 0 : 1)]);
        u.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return u;
}

std::u16string Units_from_utf32(std::string_view b, bool big) {
    std::u16string u;
    u.reserve(b.size() / 4);
    // One to three bytes left at the end are ignored.
    for (size_t i = 0; i + 3 < b.size(); i += 4) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Bytes are taken from the most significant down, whichever end of the group that is,
            // so the shift below serves both orders.
            const auto byte = static_cast<unsigned char>(b[i + (big ? k : 3 - k)]);
            v = (v << 8) | byte;
        }
        // Surrogate values pass as units, so pairs written one per group join up.
        if (v <= 0x10FFFF) Push_utf16(u, v);
    }
    return u;
}

void Put_unit16(std::string& out, uint32_t v, bool big) {
    const char lo = static_cast<char>(v & 0xFF), hi = static_cast<char>((v >> 8) & 0xFF);
    out.push_back(big ? hi : lo);
    out.push_back(big ? lo : hi);
}

void Put_unit32(std::string& out, uint32_t v, bool big) {
    for (int k = 0; k < 4; ++k) {
        const int shift = big ? (3 - k) * 8 : k * 8;
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

// ---- UTF-7 (RFC 2152).
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kBase64. The -1 for any other byte, "-" and "=" included, is what ends a shifted
// run.
int Base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Set D and white space go through as they are; everything else is shifted,
// the optional direct characters too (mail gateways mangle some of them).
bool Utf7_direct(char16_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr would match the string's own terminator for 0, and it narrows its argument to a char,
    // so without the 0x80 bound U+0127 would pass as an apostrophe (0x27).
    return c != 0 && c < 0x80 && std::strchr("'(),-./:? \t\r\n", static_cast<int>(c)) != nullptr;
}

// Packs 16-bit units into 6-bit digits, high bits first. A run of U+00E9 gives the values 0, 14
// and 36, the last padded with two zero bits, and is written "+AOk-".
void Utf7_flush_run(std::string& out, std::u16string_view run) {
    out.push_back('+');
    uint32_t bits = 0;
    int nbits = 0;
    for (char16_t u : run) {
        bits = (bits << 16) | u;
        nbits += 16;
        while (nbits >= 6) {
            nbits -= 6;
            out.push_back(kBase64[(bits >> nbits) & 0x3F]);
        }
        // Drops the bits already written. At most four stay, so the next shift by 16 cannot
        // overflow the 32-bit store.
        bits &= (1u << nbits) - 1;
    }
    if (nbits > 0) out.push_back(kBase64[(bits << (6 - nbits)) & 0x3F]);
    // Always closed, so the next character can never be read as base64.
    out.push_back('-');
}

// The shifted run starting after a '+' at `at`; answers the index after it.
size_t Utf7_decode_run(std::string_view b, size_t at, std::u16string& out) {
    uint32_t bits = 0;
    int nbits = 0;
    while (at < b.size()) {
        const int v = Base64_value(static_cast<unsigned char>(b[at]));
        // A character that is neither a digit nor "-" ends the run too, but is not consumed: the
        // caller reads it as direct text.
        if (v < 0) break;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        nbits += 6;
        if (nbits >= 16) {
            nbits -= 16;
            out.push_back(static_cast<char16_t>((bits >> nbits) & 0xFFFF));
        }
        bits &= (1u << nbits) - 1;
        ++at;
    }
    if (at < b.size() && b[at] == '-') ++at;  // the run's terminator is absorbed
    return at;
}

}  // namespace

// ---- Building blocks.

bool Utf8_is_valid(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t at = 0;
    while (at < bytes.size()) {
        // ASCII is stepped over here without the full decoding.
        if (p[at] < 0x80) {
            ++at;
            continue;
        }
        uint32_t cp = 0;
        at += Utf8_next(p + at, bytes.size() - at, &cp);
        if (cp == kIll_formed) return false;
    }
    return true;
}

std::string Utf8_repair(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    For_each_code_point(bytes, [&](uint32_t cp) { Utf8_append(out, cp); });
    return out;
}

std::u16string Utf8_to_utf16(std::string_view text) {
    std::u16string u;
    // Enough without growing: a character of up to three bytes, or an ill-formed sequence, makes
    // one unit, and four bytes make two.
    u.reserve(text.size());
    For_each_code_point(text, [&](uint32_t cp) { Push_utf16(u, cp); });
    return u;
}

std::string Utf16_to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        // Only a high surrogate directly followed by a low one is joined: D83D DE00 gives 0x10000
        // + 0xF400 + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            Utf8_append(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            Utf8_append(out, kReplacement);
        } else {
            Utf8_append(out, u);
        }
    }
    return out;
}

std::string Cp1251_to_utf8(std::string_view bytes) {
    DynAByte b;
    Fill_bytes(b, bytes);
    return Bytes_cp1251_to_text_native(b).Text();
}

// ---- Names.

Str Text_encoding_name(Text_encoding encoding) {
    // The order must follow the values of Text_encoding, which index this table; a new encoding
    // also needs the bound below raised.
    static const char* const names[] = {"DEFAULT", "ASCII", "UTF8",  "UTF16",
                                        "UTF16_BIG", "UTF7", "UTF32", "UTF32_BIG"};
    const auto i = static_cast<int32_t>(encoding);
    return i >= 0 && i < 8 ? Str(names[i]) : Str();
}

Text_encoding Text_encoding_from_int(int64_t value) {
    // The range is tested on the full 64 bits, before the cast could cut a large value down to a
    // valid one.
    return value >= 0 && value <= 7 ? static_cast<Text_encoding>(value) : Text_encoding::DEFAULT;
}

// ---- Decoders.

Str Bytes_to_text_raw(const DynAByte& bytes) { return Str(Bytes_view(bytes)); }
Str Bytes_utf8_to_text(const DynAByte& bytes) { return Str(Bytes_view(bytes)); }

Str Bytes_utf7_to_text(const DynAByte& bytes) {
    const std::string_view b = Bytes_view(bytes);
    std::u16string units;
    size_t at = 0;
    while (at < b.size()) {
        const auto c = static_cast<unsigned char>(b[at]);
        // Must come before the general "+" case: taken as a run, "+-" would decode to nothing and
        // the plus sign would be lost.
        if (c == '+' && at + 1 < b.size() && b[at + 1] == '-') {
            units.push_back(u'+');
            at += 2;
        } else if (c == '+') {
            at = Utf7_decode_run(b, at + 1, units);
        } else {
            // UTF-7 is a 7-bit form, so each byte from 0x80 up becomes U+FFFD.
            units.push_back(c < 0x80 ? c : static_cast<char16_t>(kReplacement));
            ++at;
        }
    }
    // Converted only once all units are gathered, so a surrogate pair split between two runs still
    // joins.
    return Str(Utf16_to_utf8(units));
}

Str Bytes_utf16_to_text(const DynAByte& bytes) { return Str(Utf16_to_utf8(Units_from_utf16(Bytes_view(bytes), false))); }
Str Bytes_utf16_big_to_text(const DynAByte& bytes) { return Str(Utf16_to_utf8(Units_from_utf16(Bytes_view(bytes), true))); }
Str Bytes_utf32_to_text(const DynAByte& bytes) { return Str(Utf16_to_utf8(Units_from_utf32(Bytes_view(bytes), false))); }
Str Bytes_utf32_big_to_text(const DynAByte& bytes) { return Str(Utf16_to_utf8(Units_from_utf32(Bytes_view(bytes), true))); }
Str Bytes_cp1251_to_text(const DynAByte& bytes) { return Bytes_cp1251_to_text_native(bytes); }

// File names in an archiver's listing must keep their bytes, so nothing is
// repaired here.
Str Oem_to_text(std::string_view text) {
    if (text.empty()) return Str();
    return Oem_to_text_native(text);
}

// ---- Encoders.

void Text_to_bytes_default(std::string_view text, DynAByte& bytes) { Fill_bytes(bytes, text); }
void Text_to_bytes_ascii(std::string_view text, DynAByte& bytes) { Fill_bytes(bytes, text); }
void Text_to_bytes_utf8(std::string_view text, DynAByte& bytes) { Fill_bytes(bytes, Utf8_repair(text)); }

// Text "a+é" is written "a+-+AOk-": a direct character, the escaped plus, then a shifted run.
void Text_to_bytes_utf7(std::string_view text, DynAByte& bytes) {
    const std::u16string u = Utf8_to_utf16(text);
    std::string out;
    size_t i = 0;
    while (i < u.size()) {
        if (u[i] == u'+') {
            out += "+-";
            ++i;
        } else if (Utf7_direct(u[i])) {
            out.push_back(static_cast<char>(u[i++]));
        } else {
            // The run takes at least the unit just tested, so the loop advances. It stops at "+",
            // which has its own form, and keeps surrogate pairs whole, since neither half is
            // direct.
            const size_t start = i;
            while (i < u.size() && !Utf7_direct(u[i]) && u[i] != u'+') ++i;
            Utf7_flush_run(out, std::u16string_view(u).substr(start, i - start));
        }
    }
    Fill_bytes(bytes, out);
}

// No byte order mark is written; a caller that wants one adds it.
static void Encode_utf16(std::string_view text, DynAByte& bytes, bool big) {
    std::string out;
    for (char16_t unit : Utf8_to_utf16(text)) Put_unit16(out, unit, big);
    Fill_bytes(bytes, out);
}

// One group per code point: a character above U+FFFF is one value, as every
// other UTF-32 reader expects (the decoder still joins surrogate pairs).
static void Encode_utf32(std::string_view text, DynAByte& bytes, bool big) {
    std::string out;
    For_each_code_point(text, [&](uint32_t cp) { Put_unit32(out, cp, big); });
    Fill_bytes(bytes, out);
}

void Text_to_bytes_utf16(std::string_view text, DynAByte& bytes) { Encode_utf16(text, bytes, false); }
void Text_to_bytes_utf16_big(std::string_view text, DynAByte& bytes) { Encode_utf16(text, bytes, true); }
void Text_to_bytes_utf32(std::string_view text, DynAByte& bytes) { Encode_utf32(text, bytes, false); }
void Text_to_bytes_utf32_big(std::string_view text, DynAByte& bytes) { Encode_utf32(text, bytes, true); }

// ---- Dispatch.

Str Bytes_decode(Text_encoding encoding, const DynAByte& bytes) {
    switch (encoding) {
        case Text_encoding::UTF8: return Bytes_utf8_to_text(bytes);
        case Text_encoding::UTF16: return Bytes_utf16_to_text(bytes);
        case Text_encoding::UTF16_BIG: return Bytes_utf16_big_to_text(bytes);
        case Text_encoding::UTF7: return Bytes_utf7_to_text(bytes);
        case Text_encoding::UTF32: return Bytes_utf32_to_text(bytes);
        case Text_encoding::UTF32_BIG: return Bytes_utf32_big_to_text(bytes);
        // DEFAULT, ASCII and values outside the list all take the bytes as they are.
        default: return Bytes_to_text_raw(bytes);
    }
}

// The cases must stay paired with those of Bytes_decode, so that text is read back by the decoder
// of its own encoding.
void Text_encode(Text_encoding encoding, std::string_view text, DynAByte& bytes) {
    switch (encoding) {
        case Text_encoding::ASCII: Text_to_bytes_ascii(text, bytes); return;
        case Text_encoding::UTF8: Text_to_bytes_utf8(text, bytes); return;
        case Text_encoding::UTF16: Text_to_bytes_utf16(text, bytes); return;
        case Text_encoding::UTF16_BIG: Text_to_bytes_utf16_big(text, bytes); return;
        case Text_encoding::UTF7: Text_to_bytes_utf7(text, bytes); return;
        case Text_encoding::UTF32: Text_to_bytes_utf32(text, bytes); return;
        case Text_encoding::UTF32_BIG: Text_to_bytes_utf32_big(text, bytes); return;
        default: Text_to_bytes_default(text, bytes); return;
    }
}

// ---- Other routines.

void Bytes_set_length(DynAByte& bytes, int64_t n) {
    if (n < 0) n = 0;
    // Growth appends zeros and shrinking drops the tail: both are a resize.
    bytes.Set_length(n);
}

int64_t Native_text_kind() { return 1; }
