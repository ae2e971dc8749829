/*
 * Checks the real-number helpers where they differ from the C library or are easy to get wrong:
 * undefined results, powers, tolerant comparison, rounding and signs. Undefined results must share
 * one NaN bit pattern, while overflow still gives infinity. Roman numerals, the one conversion to
 * text, come last.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "base/text/real_math.h"

namespace {
const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(Real_math, Undefined_results_are_the_system_nan) {
    // An infinite exponent counts as undefined here, even 2 to minus infinity, which std::pow
    // would give as 0.
    const double results[] = {Real_sqrt(-4), Real_power(0, -1), Real_power(-8, 1.0 / 3), Real_power(2, kInf),
                              Real_power(2, -kInf), Real_sqrt(kNan)};
    for (double r : results) {
        EXPECT_TRUE(Real_check_nan(r));
        // NaN compares unequal even to itself, so the exact pattern, sign bit included, can only
        // be checked through the bits.
        EXPECT_EQ(std::bit_cast<uint64_t>(r), 0xFFF8000000000000ull);
    }
    EXPECT_FALSE(Real_check_nan(kInf));
    EXPECT_TRUE(Real_check_infinite(-kInf));
    EXPECT_FALSE(Real_check_infinite(kNan));
    EXPECT_FALSE(Real_check_infinite(1e308));
}

TEST(Real_math, Power) {
    EXPECT_EQ(Real_power(2, 10), 1024);
    EXPECT_EQ(Real_power(0, 0), 1);
    // The zero exponent is decided first: even a NaN base gives 1.
    EXPECT_EQ(Real_power(kNan, 0), 1);
    EXPECT_EQ(Real_power(0, 3), 0);
    EXPECT_EQ(Real_power(2, -2), 0.25);
    EXPECT_EQ(Real_power(-2, 3), -8);
    EXPECT_DOUBLE_EQ(Real_power(9, 0.5), 3);
    EXPECT_EQ(Real_sqr(-3), 9);
    EXPECT_EQ(Real_sqrt(16), 4);
}

// Large integral exponents go by squaring: about 31 multiplications, not two
// billion, and the sign of a negative base survives.
TEST(Real_math, Power_with_large_integer_exponents) {
    EXPECT_EQ(Real_power(-1, 2147483647), -1);
    EXPECT_EQ(Real_power(-1, 2147483646), 1);
    EXPECT_EQ(Real_power(-1, -2147483647), -1);
    EXPECT_EQ(Real_power(2, 1023), std::ldexp(1.0, 1023));
    // This cannot be worked out as 1 / 2^1074: that power is beyond the largest double, and the
    // quotient would be 0.
    EXPECT_EQ(Real_power(2, -1074), std::ldexp(1.0, -1074));  // the smallest subnormal
    EXPECT_EQ(Real_power(2, 2000000000), kInf);
    EXPECT_EQ(Real_power(10, -2147483647), 0);
    EXPECT_EQ(Real_power(1.5, 3000000000.0), kInf);  // past 32 bits: exp and ln
    const double x = Real_power(1.0000001, 1000000000);
    // The value is near e^100, about 2.7e43, so the ratio is compared; an absolute tolerance would
    // mean nothing at that size.
    EXPECT_NEAR(x / std::pow(1.0000001, 1e9), 1.0, 1e-6);
}

TEST(Real_math, Approx_equal) {
    struct Case {
        double a, b;
        bool expected;
    };
    // The tolerance grows with the operands: near 1e6 a difference of 0.0005 passes, while near
    // zero 1e-10 is already too much. Equal infinities do not count as equal.
    const Case cases[] = {
        {0, 0, true},          {1e-12, 0, true},           {1e-10, 0, false},
        {1e6, 1e6 + 0.0005, true}, {1e6, 1e6 + 0.002, false}, {kNan, kNan, false},
        {kInf, kInf, false},   {-3, -3, true},             {1, -1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Real_approx_equal(c.a, c.b), c.expected) << c.a << " ~ " << c.b;
}

TEST(Real_math, Round_half_to_even_and_signs) {
    struct Case {
        double x, expected;
    };
    // Ties go to the even neighbour: 2.5 falls to 2 and 3.5 rises to 4.
    const Case cases[] = {{2.5, 2},   {3.5, 4},   {-2.5, -2}, {0.5, 0}, {1.5, 2},
                          {2.4, 2},   {-2.6, -3}, {1e300, 1e300}, {-kInf, -kInf}};
    for (const Case& c : cases) EXPECT_EQ(Real_round(c.x), c.expected) << c.x;
    EXPECT_TRUE(Real_check_nan(Real_round(kNan)));

    // Negative zero and NaN both have sign 0.
    EXPECT_EQ(Real_sign(-0.0), 0);
    EXPECT_EQ(Real_sign(kNan), 0);
    EXPECT_EQ(Real_sign(-1e-300), -1);
    EXPECT_EQ(Real_sign(kInf), 1);
    EXPECT_EQ(Int_sign(INT64_MIN), -1);
    EXPECT_EQ(Int_sign(0), 0);
    EXPECT_EQ(Real_abs(-3.5), 3.5);
    EXPECT_TRUE(Real_check_nan(Real_abs(kNan)));
}

TEST(Real_math, Pi_and_angles) {
    EXPECT_EQ(Pi(), M_PI);
    EXPECT_NEAR(Real_sin(Pi() / 2), 1, 1e-15);
    EXPECT_NEAR(Real_cos(Pi()), -1, 1e-15);
}

TEST(Real_math, Roman_numerals) {
    struct Case {
        int64_t n;
        const char* expected;
    };
    // T stands for 5000, so 4000 is "MT" and 4999 is MT + CM + XC + IX. Zero and numbers beyond
    // 100000 either way give an empty text, including INT64_MIN, whose negation does not fit in 64
    // bits.
    const Case cases[] = {
        {0, ""},          {4, "IV"},        {9, "IX"},       {14, "XIV"},     {1965, "MCMLXV"},
        {1999, "MCMXCIX"}, {4000, "MT"},    {4999, "MTCMXCIX"}, {5000, "T"}, {12245, "TTMMCCXLV"},
        {-7, "-VII"},     {100001, ""},     {-100001, ""},   {INT64_MIN, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Int_to_roman(c.n), c.expected) << c.n;
    // The limit itself is still converted: 100000 / 5000 = 20 letters.
    EXPECT_EQ(Int_to_roman(100000).Text(), std::string(20, 'T'));
    EXPECT_EQ(Int_to_roman(-100000).Text(), "-" + std::string(20, 'T'));
}
