/*
 * Pins the generator's number sequence for a known seed, the zero answer for limits it can't serve
 * and the range of a new generator's seed.
 */
#include "base/time/random_soft.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Random_soft, Sequence_from_seed_zero) {
    auto r = Make<C_Random_soft>();
    r->Set_seed(Long_int_from_int(0));
    EXPECT_EQ(r->Next(1000000), 0);  // the first state is 12,345
    EXPECT_EQ(r->Seed.lo, 12345);
    // Later states are negative as signed values: the quotient is cut toward zero.
    const int64_t limits[] = {100000, 1000000, 100000, 1000000, 1000000, 100000, 1000000};
    std::vector<int64_t> got;
    for (int64_t n : limits) got.push_back(r->Next(n));
    EXPECT_EQ(got, (std::vector<int64_t>{68892, 117125, 79205, 707819, 380896, 3213, 544094}));
}

TEST(Random_soft, Non_positive_limits_answer_zero_and_still_advance) {
    auto a = Make<C_Random_soft>();
    auto b = Make<C_Random_soft>();
    a->Set_seed(Long_int_from_int(0));
    b->Set_seed(Long_int_from_int(0));
    EXPECT_EQ(a->Next(0), 0);
    EXPECT_EQ(a->Next(-5), 0);
    EXPECT_EQ(a->Next(int64_t{1} << 32), 0);  // would divide by zero
    // Both generators start at seed zero and make three calls each, so the equal seeds show that a
    // step depends neither on the limit given nor on an answer forced to zero.
    b->Next(7), b->Next(7), b->Next(7);
    EXPECT_EQ(a->Seed.lo, b->Seed.lo);
    EXPECT_EQ(a->Next(1000), b->Next(1000));
}

TEST(Random_soft, New_generator_seeds_from_the_time_of_day) {
    auto r = Make<C_Random_soft>();
    EXPECT_GE(r->Seed.lo, 0);
    EXPECT_LT(r->Seed.lo, 86400000);
    EXPECT_EQ(r->Seed.hi, 0);
}
