/*
 * Pins how guarded calls contain exceptions and runaway recursion, how the recent-error log is
 * filled, and what arithmetic answers for zero divisors, overflow and NaN. The recursive helpers
 * open one guarded call per level, each with a fallback such as -1, so results show where an
 * exception ended. The error log outlives a single test, so tests that read it clear it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/runtime.h"

namespace {

// The + 1 on each return tells the guards apart: if an inner guard swallowed the exception, its -1
// would grow on the way out, so a final -1 means the outermost one ended it.
int Recurse_forever(int depth) {
    return Guarded_call(-1, [&] { return Recurse_forever(depth + 1) + 1; });
}

int Nested_deepest_reached = 0;
int Nested(int level, int limit) {
    return Guarded_call(-5, [&]() -> int {
        // Written inside the guarded body, so it stays at 129 when the 130th call raises before
        // running its body.
        Nested_deepest_reached = level;
        if (level < limit) return Nested(level + 1, limit);
        return level;
    });
}

template <class E>
int Three_levels(int level) {
    return Guarded_call(-1, [&]() -> int {
        if (level == 3) throw E();
        return Three_levels<E>(level + 1);
    });
}

struct Stop_boom : Stop_exception {
    Stop_boom() : Stop_exception("boom") {}
};

}  // namespace

TEST(Guards, The_130th_nested_guarded_call_raises_and_the_counter_returns_to_zero) {
    Error_log_clear();
    EXPECT_EQ(Nested(1, 129), 129);
    EXPECT_EQ(Call_depth(), 0);
    // 130 levels: the 130th raises, the exception climbs to the outermost call.
    EXPECT_EQ(Nested(1, 130), -5);
    EXPECT_EQ(Nested_deepest_reached, 129);
    EXPECT_EQ(Call_depth(), 0);
    EXPECT_EQ(Recurse_forever(0), -1);
    EXPECT_EQ(Call_depth(), 0);
    Error_log_clear();
}

TEST(Guards, Recursion_error_is_recorded_per_level_and_dropped_at_the_outermost) {
    Error_log_clear();
    EXPECT_EQ(Three_levels<TooDeepRecursionException>(1), -1);
    EXPECT_EQ(Error_log_count(), 3);
    EXPECT_EQ(Error_log_line(0), "TooDeepRecursionException: ");
    Error_log_clear();
    // A Stop_exception passes through all three guards unrecorded, yet each guard must still give
    // its depth back.
    EXPECT_THROW(Three_levels<Stop_boom>(1), Stop_exception);
    EXPECT_EQ(Error_log_count(), 0);
    EXPECT_EQ(Call_depth(), 0);
}

TEST(Recent_errors, Eleven_errors_keep_the_first_five_a_blank_and_the_latest_four) {
    Error_log_clear();
    for (int i = 1; i <= 11; ++i) Error_log_add(Stop_exception(Int_to_text(i)));
    ASSERT_EQ(Error_log_count(), 10);
    // Messages 6 and 7 have fallen out; nullptr marks the blank line in their place.
    const char* expected[] = {"1", "2", "3", "4", "5", nullptr, "8", "9", "10", "11"};
    for (int i = 0; i < 10; ++i) {
        if (expected[i])
            EXPECT_EQ(Error_log_line(i), Str("Stop_exception: ") + expected[i]) << i;
        else
            EXPECT_EQ(Error_log_line(i), "") << i;
    }
    Error_log_clear();
    EXPECT_EQ(Error_log_count(), 0);
}

TEST(Arithmetic, Integer_division_and_modulo) {
    struct Case {
        // Dividing by zero gives 2147483647 for a positive dividend and -1 otherwise, and the
        // remainder is the dividend. The smallest integer divided by -1 overflows and yields
        // itself.
        int32_t a, b, div, mod;
    } cases[] = {
        {0, 0, -1, 0}, {5, 0, 2147483647, 5}, {-5, 0, -1, -5}, {9, 0, 2147483647, 9},
        {-7, 2, -3, -1}, {7, -2, -3, 1},      {7, 2, 3, 1},    {-2147483647 - 1, -1, -2147483647 - 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Int_div(c.a, c.b), c.div) << c.a << "/" << c.b;
        EXPECT_EQ(Int_mod(c.a, c.b), c.mod) << c.a << "%" << c.b;
    }
}

TEST(Arithmetic, Real_division_and_conversion) {
    const double inf = Real_infinity();
    EXPECT_EQ(Real_div(0, 0), -inf);
    // The sign of the zero is ignored, where IEEE division would give minus infinity.
    EXPECT_EQ(Real_div(1, -0.0), inf);
    EXPECT_EQ(Real_div(-1, 0), -inf);
    EXPECT_EQ(Real_div(1, 4), 0.25);
    EXPECT_TRUE(Real_is_nan(Real_div(Real_nan(), 1)));
    EXPECT_TRUE(Real_is_nan(Real_div(1, Real_nan())));
    EXPECT_FALSE(Real_is_nan(inf));

    struct Case {
        double v;
        // Fractions are cut toward zero, infinities saturate and NaN gives 0, while 3000000000
        // wraps: 3000000000 - 4294967296 = -1294967296.
        int32_t r;
    } cases[] = {{2.9, 2},          {-2.9, -2},       {Real_nan(), 0}, {inf, 2147483647}, {-inf, -2147483647 - 1},
                 {3000000000.0, -1294967296}, {0.0, 0}, {-0.5, 0}};
    for (const auto& c : cases) EXPECT_EQ(Real_to_int(c.v), c.r) << c.v;
}

TEST(Exceptions, Stop_raise_carries_its_message) {
    try {
        Stop_raise("problem sorting in threads");
        FAIL();
    } catch (const QX9_Exception& e) {
        EXPECT_STREQ(e.Class_name(), "Stop_exception");
        EXPECT_EQ(e.Message(), "problem sorting in threads");
    }
}
