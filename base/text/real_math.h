// Real-number helpers that never raise (undefined results are NaN), signs,
// rounding and Roman numerals.
#pragma once

#include <cstdint>

#include "runtime/str.h"

double Real_sqr(double x);
double Real_sqrt(double x);  // NaN below 0
// Integral exponents up to 2147483647 in magnitude are computed by squaring;
// 0^negative, infinite exponents and arithmetic errors give NaN.
double Real_power(double base, double exponent);
bool Real_check_nan(double x);
bool Real_check_infinite(double x);
double Real_abs(double x);
int64_t Real_sign(double x);  // 0 for 0 and for NaN
int64_t Int_sign(int64_t n);
// To the nearest whole number, halves to even. NaN and magnitudes of 2^63 or
// more, which no 64-bit integer holds, come back unchanged.
double Real_round(double x);
// Equal within a relative 1e-9 of the smaller magnitude (an absolute 1e-11
// near 0); NaN and infinite operands are never equal.
bool Real_approx_equal(double a, double b);
constexpr double Pi() { return 3.141592653589793; }
double Real_sin(double x);
double Real_cos(double x);

// Roman numerals with "T" for 5,000 (at most twenty); "" for 0 and for
// magnitudes above 100,000; a "-" in front of negative numbers.
Str Int_to_roman(int64_t n);
