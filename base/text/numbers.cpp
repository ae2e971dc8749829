#include "base/text/numbers.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "base/text/text.h"

Str Int_to_hex(int64_t value, int64_t width) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    // The first test sees all 64 bits, so a value whose low 32 bits are 0
    // still writes one "0"; from then on only the low 32 bits count.
    uint64_t v = static_cast<uint64_t>(value);
    for (int i = 0; i < 20 && v != 0; ++i) {
        digits.insert(digits.begin(), kDigits[v & 15u]);
        v = static_cast<uint32_t>(v) >> 4;
    }
    if (width < 0) width = 0;  // pads nothing either way, and the subtraction cannot overflow
    return Str_repeat("0", width - static_cast<int64_t>(digits.size())) + std::string_view(digits);
}

int64_t Hex_to_int(std::string_view text) {
    uint64_t v = 0;
    for (char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else
            break;
        v = v * 16u + d;
    }
    return static_cast<int64_t>(v);
}

Str Int_to_str_padded(int64_t value, int64_t width) {
    // Magnitude in unsigned arithmetic, so the lowest 64-bit value has one too.
    const uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    const int64_t sign = value < 0 ? 1 : 0;
    if (width < 0) width = 0;  // pads nothing either way, and the subtraction cannot overflow
    const Str zeros = Str_repeat("0", width - sign - static_cast<int64_t>(digits.size()));
    return Str(sign ? "-" : "") + zeros + std::string_view(digits);
}

namespace {

// What the lenient syntax read: the digits before and after the point and the
// decimal exponent, ready for an exact conversion.
struct Real_parts {
    double sign = 1.0;
    std::string int_digits;
    std::string frac_digits;
    int64_t exponent = 0;
};

// Integer part; answers the index of the ".", "e" or "E" that ends it, or -1
// when the reading stopped.
int64_t Read_int_part(std::string_view t, Real_parts& r) {
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (i == 0 && (c == '-' || c == '+')) {
            if (c == '-') r.sign = -1.0;
        } else if (c >= '0' && c <= '9') {
            r.int_digits.push_back(c);
        } else if (c == '.' || c == 'e' || c == 'E') {
            return static_cast<int64_t>(i);
        } else if (c != '_') {
            return -1;
        }
    }
    return -1;
}

// Fraction after the "." at `mark`; answers the index of an "e" or "E" that
// ends it, or -1.
int64_t Read_fraction(std::string_view t, size_t mark, Real_parts& r) {
    for (size_t i = mark + 1; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9')
            r.frac_digits.push_back(c);
        else if (c == 'e' || c == 'E')
            return static_cast<int64_t>(i);
        else if (c != '_')
            return -1;
    }
    return -1;
}

// The run time's integer reading decides the exponent: a leading "-" negates
// the value of the rest, a "+" is skipped.
int64_t Read_exponent(std::string_view rest) {
    if (!rest.empty() && rest[0] == '-') return -static_cast<int64_t>(Text_to_int(rest.substr(1)));
    if (!rest.empty() && rest[0] == '+') return Text_to_int(rest.substr(1));
    return Text_to_int(rest);
}

locale_t C_numeric_locale() {
    static const locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Converts with correct rounding in the "C" locale, so the digits read give
// the nearest double ("0.3" is 0.3) and overflow gives infinity.
double Exact_value(const Real_parts& r) {
    if (r.int_digits.empty() && r.frac_digits.empty()) return r.sign * 0.0;
    std::string canon = r.int_digits.empty() ? "0" : r.int_digits;
    if (!r.frac_digits.empty()) canon += "." + r.frac_digits;
    canon += "e" + std::to_string(r.exponent);
    return r.sign * strtod_l(canon.c_str(), nullptr, C_numeric_locale());
}

}  // namespace

double Str_to_real(std::string_view text) {
    Real_parts r;
    int64_t mark = Read_int_part(text, r);
    if (mark >= 0 && text[static_cast<size_t>(mark)] == '.') mark = Read_fraction(text, static_cast<size_t>(mark), r);
    if (mark >= 0) r.exponent = Read_exponent(text.substr(static_cast<size_t>(mark) + 1));
    return Exact_value(r);
}
