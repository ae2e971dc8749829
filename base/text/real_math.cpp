/*
 * Provides real-number helpers and Roman numerals. NaN and infinity are recognised by their bits,
 * and the power and root routines answer undefined cases with the one fixed NaN instead of
 * raising. Real_power settles its special cases first, then multiplies for whole exponents and
 * falls back to logarithms for the rest.
 */
#include "base/text/real_math.h"

#include <bit>
#include <cmath>
#include <string>

namespace {

// The system's NaN: quiet, sign bit set.
double Kx_nan() { return std::bit_cast<double>(0xFFF8000000000000ull); }

constexpr uint64_t kExponent_bits = 0x7FF0000000000000ull;
constexpr uint64_t kFraction_bits = 0x000FFFFFFFFFFFFFull;

// Each set bit of n multiplies in the matching square: for 2 to the 5th, bits 1 and 4 give 2 * 16
// = 32. The square after the last bit would go unused, so it is skipped.
double Power_by_squaring(double base, uint64_t n) {
    double result = 1.0;
    while (n != 0) {
        if (n & 1u) result *= base;
        n >>= 1;
        if (n != 0) base *= base;
    }
    return result;
}

}  // namespace

double Real_sqr(double x) { return x * x; }

double Real_sqrt(double x) {
    if (Real_check_nan(x) || x < 0) return Kx_nan();
    return std::sqrt(x);
}

// The order of the tests decides the corner cases: an exponent of 0 gives 1 even for a base of 0
// or NaN.
double Real_power(double base, double exponent) {
    if (Real_check_infinite(exponent) || (base == 0 && exponent < 0)) return Kx_nan();
    if (exponent == 0) return 1.0;
    if (base == 0 && exponent > 0) return 0.0;
    // The bound limits the squaring loop to 31 rounds; larger whole exponents take the logarithm
    // path.
    if (exponent == std::trunc(exponent) && std::fabs(exponent) <= 2147483647.0) {
        const uint64_t n = static_cast<uint64_t>(std::fabs(exponent));
        const double p = Power_by_squaring(base, n);
        // For 2 to the -1074 the positive power is infinite and its reciprocal would be 0, while
        // squaring 0.5 reaches the smallest subnormal.
        if (exponent > 0) return p;
        // Where the positive power overflows, the reciprocal's power can still
        // reach the smallest (subnormal) results.
        return Real_check_infinite(p) ? Power_by_squaring(1.0 / base, n) : 1.0 / p;
    }
    const double r = std::exp(exponent * std::log(base));  // NaN for a negative base
    return Real_check_nan(r) ? Kx_nan() : r;
}

bool Real_check_nan(double x) {
    const uint64_t b = std::bit_cast<uint64_t>(x);
    return (b & kExponent_bits) == kExponent_bits && (b & kFraction_bits) != 0;
}

bool Real_check_infinite(double x) {
    const uint64_t b = std::bit_cast<uint64_t>(x);
    return (b & kExponent_bits) == kExponent_bits && (b & kFraction_bits) == 0;
}

double Real_abs(double x) { return Real_check_nan(x) || !(x < 0) ? x : -x; }

int64_t Real_sign(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

int64_t Int_sign(int64_t n) { return n > 0 ? 1 : n < 0 ? -1 : 0; }

double Real_round(double x) {
    // From 2^63 on, llrint could not represent the result; such doubles are whole already, and
    // infinity also leaves here.
    if (Real_check_nan(x) || std::fabs(x) >= 9223372036854775808.0) return x;
    // The default rounding mode (to nearest, halves to even) decides.
    return static_cast<double>(std::llrint(x));
}

bool Real_approx_equal(double a, double b) {
    if (Real_check_nan(a) || Real_check_nan(b)) return false;
    double t = std::fmin(std::fabs(a), std::fabs(b)) * 1e-9;
    // Reached when the smaller magnitude is about 1e-6 or less, where a relative tolerance would
    // shrink to nothing: 0 and 1e-12 count as equal.
    if (t * 1000000.0 <= 1e-9) t = 1e-11;
    return std::fabs(a - b) < t;
}

double Real_sin(double x) { return std::sin(x); }
double Real_cos(double x) { return std::cos(x); }

namespace {

// One decimal digit with its letters for one, five and ten.
void Append_roman_digit(std::string& out, int d, char one, char five, char ten) {
    if (d == 9) {
        out += one;
        out += ten;
    } else if (d >= 5) {
        out += five;
        out.append(static_cast<size_t>(d - 5), one);
    } else if (d == 4) {
        out += one;
        out += five;
    } else {
        out.append(static_cast<size_t>(d), one);
    }
}

}  // namespace

Str Int_to_roman(int64_t n) {
    if (n == 0 || n > 100000 || n < -100000) return Str();
    std::string out;
    if (n < 0) {
        out += '-';
        // Cannot overflow, as the range was checked above.
        n = -n;
    }
    for (int k = 0; k < 20 && n >= 5000; ++k) {
        out += 'T';
        n -= 5000;
    }
    const int v = static_cast<int>(n);
    // At most 4999 is left after the loop, so this digit is 4 or less and the '?' is never
    // written; 9000 becomes T, then MT.
    Append_roman_digit(out, v / 1000, 'M', 'T', '?');
    Append_roman_digit(out, v / 100 % 10, 'C', 'D', 'M');
    Append_roman_digit(out, v / 10 % 10, 'X', 'L', 'C');
    Append_roman_digit(out, v % 10, 'I', 'V', 'X');
    return Str(std::move(out));
}
