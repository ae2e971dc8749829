/*
 * Checks conversions between numbers and text: hex, padded decimal and real numbers. The parsers
 * are lenient, taking the longest usable start of a text and giving 0 when there is none. The last
 * test repeats the real conversions under a locale with a decimal comma, which must not change
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "base/text/numbers.h"
#include "tests/common/locale_guard.h"

TEST(Numbers, Int_to_hex) {
    struct Case {
        int64_t value, width;
        const char* expected;
    };
    // The width is a minimum and never cuts digits. Only the low 32 bits are printed, so
    // 4294967297 gives "1" and -1 gives "FFFFFFFF". Zero has no digits of its own: with width 0
    // the text is empty.
    const Case cases[] = {
        {255, 1, "FF"},         {255, 4, "00FF"},        {0, 1, "0"},
        {0, 0, ""},             {0, 6, "000000"},        {4294967296, 2, "00"},
        {4294967297, 1, "1"},   {-1, 0, "FFFFFFFF"},     {0xABCDEF, 0, "ABCDEF"},
        {0x12345678, 10, "0012345678"}, {255, -3, "FF"}, {255, INT64_MIN, "FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(Int_to_hex(c.value, c.width), c.expected) << c.value << "/" << c.width;
}

TEST(Numbers, Hex_to_int) {
    struct Case {
        const char* text;
        int64_t expected;
    };
    // Reading stops at the first character that is no hex digit: "12 34" gives 0x12 = 18, and
    // "0x1F" gives the 0 before the x.
    const Case cases[] = {
        {"ff", 255}, {"1A2b", 6699}, {"12 34", 18}, {"0x1F", 0}, {"", 0}, {"g1", 0},
        {"FFFFFFFFFFFFFFFF", -1},          // wraps at 64 bits
        {"10000000000000001", 1},          // the 17th digit pushes the top one out
    };
    for (const Case& c : cases) EXPECT_EQ(Hex_to_int(c.text), c.expected) << c.text;
    EXPECT_EQ(Hex_to_int(Int_to_hex(0xC0FFEE, 6)), 0xC0FFEE);
}

TEST(Numbers, Int_to_str_padded) {
    struct Case {
        int64_t value, width;
        const char* expected;
    };
    // The sign counts towards the width, so -5 at width 3 gets one zero: "-05".
    const Case cases[] = {
        {5, 2, "05"},  {-5, 3, "-05"}, {123, 2, "123"}, {-5, 0, "-5"},
        {7, 3, "007"}, {-7, 1, "-7"},  {0, 0, "0"},     {INT64_MIN, 0, "-9223372036854775808"},
        {5, INT64_MIN, "5"}, {-5, INT64_MIN, "-5"},  // no room to pad, and no overflow working that out
    };
    for (const Case& c : cases) EXPECT_EQ(Int_to_str_padded(c.value, c.width), c.expected) << c.value;
}

TEST(Numbers, Str_to_real_lenient_syntax) {
    struct Case {
        const char* text;
        double expected;
    };
    // Underscores are skipped, while a second point, a comma or a stray sign ends the number. An
    // exponent without digits is ignored, so "1e" is 1.
    const Case cases[] = {
        {"1_000.25", 1000.25}, {"12.5e3", 12500}, {"-1.5E-2", -0.015}, {"+7", 7},  {"1e", 1},
        {".5", 0.5},           {"1.2.3", 1.2},    {"12abc", 12},       {"-5-3", -5}, {"5+", 5},
        {"1,5", 1},            {"abc", 0},        {"", 0},             {"2e+3", 2000}, {"1.5x", 1.5},
        {"1.5e2x", 150},       {"é5", 0},         {"0.3", 0.3},        {"1e-400", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Str_to_real(c.text), c.expected) << c.text;
    EXPECT_TRUE(std::isinf(Str_to_real("1e400")));
    EXPECT_TRUE(std::isinf(Str_to_real(std::string(400, '9'))));
}

TEST(Numbers, Decimal_point_whatever_the_locale) {
    Comma_locale_guard comma;
    if (!comma.Ok()) GTEST_SKIP() << "no comma-decimal locale installed and localedef could not make one";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    // Without this check the cases below could pass under a point locale and prove nothing.
    ASSERT_STREQ(buf, "1,5");  // the locale is in force for the C library

    EXPECT_EQ(Real_to_text(1.5), "1.5");
    EXPECT_EQ(Real_to_text(-1234.25), "-1234.25");
    EXPECT_EQ(Str_to_real("1.5"), 1.5);
    EXPECT_EQ(Str_to_real("-2.25e1"), -22.5);
    EXPECT_EQ(Str_to_real("1,5"), 1);
    // 0.1 has no exact binary form, so equality here needs enough digits written and correct
    // rounding when read.
    EXPECT_EQ(Str_to_real(Real_to_text(0.1)), 0.1);
}
