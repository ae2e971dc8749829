/*
 * Checks 64-bit integers held in two fields, lo and hi, through the free functions and through an
 * operation that works on an array of words. The helpers L and N convert from and to int64_t, so
 * the cases can be written as plain numbers. Results at the limits are fixed as well: overflow
 * wraps, and division by zero returns a set value.
 */
#include <gtest/gtest.h>

#include "base/text/long_int.h"

namespace {

Long_int L(int64_t n) { return Long_int_from_int(n); }
int64_t N(const Long_int& x) { return Long_int_to_int(x); }

}  // namespace

TEST(Long_int, Two_fields_round_trip) {
    struct Case {
        int64_t n, hi;
    };
    // lo holds the whole number and not just its low half; hi is the number shifted right by 32
    // with its sign. So 5000000000 has hi 1, and -4294967297, one below -2^32, has hi -2.
    const Case cases[] = {{0, 0},          {-5, -1},          {5000000000, 1},     {4294967295, 0},
                          {-4294967296, -1}, {-4294967297, -2}, {INT64_MAX, 0x7FFFFFFF}, {INT64_MIN, -2147483648}};
    for (const Case& c : cases) {
        const Long_int x = L(c.n);
        EXPECT_EQ(x.lo, c.n);
        EXPECT_EQ(x.hi, c.hi) << c.n;
        EXPECT_EQ(N(x), c.n);
        EXPECT_EQ(Long_int_to_real(x), static_cast<double>(c.n)) << c.n;
    }
}

TEST(Long_int, Arithmetic_wraps) {
    EXPECT_EQ(N(Long_int_add(L(3000000000), L(1000000000))), 4000000000);
    EXPECT_EQ(N(Long_int_add_int(L(-1), 1)), 0);
    EXPECT_EQ(N(Long_int_sub(L(5), L(7))), -2);
    EXPECT_EQ(N(Long_int_sub_int(L(0), 5000000000)), -5000000000);
    EXPECT_EQ(N(Long_int_neg(L(4294967296))), -4294967296);
    EXPECT_EQ(N(Long_int_add(L(INT64_MAX), L(1))), INT64_MIN);
    EXPECT_EQ(N(Long_int_neg(L(INT64_MIN))), INT64_MIN);
    EXPECT_EQ(N(Long_int_div(L(-7), L(2))), -3);  // toward zero
    EXPECT_EQ(N(Long_int_div_int(L(10000000000), 3)), 3333333333);
}

// The sign of the dividend picks the result: INT64_MAX for zero and above, -1 below zero.
TEST(Long_int, Division_by_zero) {
    EXPECT_EQ(N(Long_int_div(L(7), L(0))), INT64_MAX);
    EXPECT_EQ(N(Long_int_div(L(0), L(0))), INT64_MAX);
    EXPECT_EQ(N(Long_int_div(L(-7), L(0))), -1);
    EXPECT_EQ(N(Long_int_div_int(L(-7), 0)), -1);
    EXPECT_EQ(N(Long_int_div(L(INT64_MIN), L(-1))), INT64_MIN);  // wraps instead of trapping
}

TEST(Long_int, Compare) {
    EXPECT_EQ(Long_int_compare(L(5), L(7)), -1);
    EXPECT_EQ(Long_int_compare(L(7), L(5)), 1);
    EXPECT_EQ(Long_int_compare(L(5000000000), L(5000000000)), 0);
    EXPECT_EQ(Long_int_compare(L(4294967296), L(4294967295)), 1);
    // A wrapped difference would order these the wrong way round.
    EXPECT_EQ(Long_int_compare(L(INT64_MIN), L(1)), -1);
    EXPECT_EQ(Long_int_compare(L(INT64_MAX), L(-1)), 1);
    EXPECT_TRUE(Long_int_equal(L(-1), L(-1)));
    // These two agree in their low 32 bits, so a comparison of those alone would call them equal.
    EXPECT_FALSE(Long_int_equal(L(-1), L(4294967295)));
}

TEST(Long_int, Native_operation_on_words) {
    const Long_int x = L(6000000000), y = L(-2);
    struct Case {
        int64_t op, expected;
    };
    // kNeg uses only the first operand. The unknown operation 9 yields 0.
    const Case cases[] = {{C_NATIVE_Long_int::kAdd, 5999999998},
                          {C_NATIVE_Long_int::kNeg, -6000000000},
                          {C_NATIVE_Long_int::kMul, -12000000000},
                          {C_NATIVE_Long_int::kDiv, -3000000000},
                          {9, 0}};
    for (const Case& c : cases) {
        // Built anew for each operation because Long_op lengthens the array: operands sit in words
        // 0 to 3, and the result follows in words 4 and 5.
        DynAInt words;
        words.Set_length(4);
        words.Set(0, x.lo);
        words.Set(1, x.hi);
        words.Set(2, y.lo);
        words.Set(3, y.hi);
        C_NATIVE_Long_int::Long_op(words, c.op);
        ASSERT_EQ(words.Count(), 8);
        EXPECT_EQ(words.Get(4), c.expected) << c.op;
        EXPECT_EQ(words.Get(5), c.expected >> 32) << c.op;
    }
    C_NATIVE_Long_int::Class_init();
    EXPECT_TRUE(Ref<C_NATIVE_Long_int>().Is_null());
}
