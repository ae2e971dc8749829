/*
 * Tests the index-based sort, which knows its items only through Compare and Swap, then the
 * ready-made sorts for integers and texts and the small minimum, maximum and clamp functions.
 * C_Counting_sorter supplies both calls over a vector, counts them and notes any index out of
 * range. A test either runs Sort as a whole or drives Sort_step by hand through Steps_to_sort, to
 * put limits on the number of steps.
 */
#include "base/sorting/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "runtime/exceptions.h"

// Sorts a vector and records every call, checking that indexes stay in range.
KX_DECLARE(C_Counting_sorter)
class C_Counting_sorter : public C_Sorting {
    KX_CLASS(C_Counting_sorter)
public:
    std::vector<int64_t> items;
    int64_t compares = 0, swaps = 0;
    bool out_of_range = false;
    // The count of compares starts at 1, so -1 is never reached and nothing is thrown unless a
    // test sets this.
    int64_t throw_at_compare = -1;

    int64_t Compare(int64_t i, int64_t j) override {
        Check(i), Check(j);
        // Counts before it tests, so a value of 3 makes the third compare throw.
        if (++compares == throw_at_compare) throw std::runtime_error("compare failed");
        return items[i] < items[j] ? -1 : items[i] > items[j] ? 1 : 0;
    }
    void Swap(int64_t i, int64_t j) override {
        Check(i), Check(j);
        ++swaps;
        std::swap(items[i], items[j]);
    }
    // Runs the sort step by step, as Sort does, and answers the number of steps.
    int64_t Steps_to_sort() {
        // Seeds the stack with one pair, 0 and the item count, which stands for the whole vector.
        // Sort_step works from this stack, and the sort is finished when it is empty. An empty
        // vector still pushes its pair and so takes one step.
        Range_stack.Clear();
        Range_stack.Append(0);
        Range_stack.Append(static_cast<int64_t>(items.size()));
        int64_t steps = 0;
        while (Range_stack.Count() > 0) {
            Sort_step();
            ++steps;
        }
        return steps;
    }

private:
    // Once raised, the flag stays set, so one look at it after the sort covers every call.
    void Check(int64_t i) {
        if (i < 0 || i >= static_cast<int64_t>(items.size())) out_of_range = true;
    }
};
KX_DEFINE(C_Counting_sorter)

namespace {

Ref<C_Counting_sorter> Sorter_of(std::vector<int64_t> items) {
    auto s = Make<C_Counting_sorter>();
    s->items = std::move(items);
    return s;
}

}  // namespace

TEST(Sorting, Up_to_two_items_take_at_most_one_compare) {
    // The first element names the vector type, which lets the others be written as bare lists.
    for (auto items : {std::vector<int64_t>{}, {5}, {2, 1}, {1, 2}}) {
        auto s = Sorter_of(items);
        s->Sort(static_cast<int64_t>(items.size()));
        EXPECT_LE(s->compares, 1);
        EXPECT_TRUE(std::is_sorted(s->items.begin(), s->items.end()));
        EXPECT_EQ(s->Range_stack.Count(), 0);
    }
}

TEST(Sorting, Three_items_take_one_step_with_two_or_three_compares) {
    // Has to start in ascending order: next_permutation then visits all six orders before it
    // returns false.
    std::vector<int64_t> p{1, 2, 3};
    do {
        auto s = Sorter_of(p);
        EXPECT_EQ(s->Steps_to_sort(), 1);
        EXPECT_GE(s->compares, 2);
        EXPECT_LE(s->compares, 3);
        // The lower limit holds for the sorted order too, so input already in order isn't free of
        // swaps.
        EXPECT_GE(s->swaps, 1);
        EXPECT_LE(s->swaps, 3);
        EXPECT_EQ(s->items, (std::vector<int64_t>{1, 2, 3}));
    } while (std::next_permutation(p.begin(), p.end()));
}

// The number of steps doesn't grow with the count: 1000 equal items take as many as 4.
TEST(Sorting, Four_or_more_equal_items_take_three_steps) {
    for (size_t n : {4u, 5u, 17u, 1000u}) {
        auto s = Sorter_of(std::vector<int64_t>(n, 7));
        EXPECT_EQ(s->Steps_to_sort(), 3) << n;
    }
}

TEST(Sorting, Any_input_ends_sorted_within_count_plus_one_steps) {
    std::mt19937_64 rng(42);
    // Takes each size from 0 to 40, then goes on by 37: 77, 114 and so on up to 299.
    for (int64_t n = 0; n <= 300; n += (n < 40 ? 1 : 37)) {
        std::vector<std::vector<int64_t>> inputs(5, std::vector<int64_t>(static_cast<size_t>(n)));
        for (int64_t i = 0; i < n; ++i) {
            inputs[0][i] = i;                                  // sorted
            inputs[1][i] = n - i;                              // reversed
            inputs[2][i] = i % 7;                              // sawtooth
            inputs[3][i] = static_cast<int64_t>(rng() % 1000);  // random
            inputs[4][i] = static_cast<int64_t>(rng() % 3);     // many equal
        }
        for (auto& in : inputs) {
            // Sorter_of takes its vector by value, so in stays unsorted for the second sorter
            // below.
            auto s = Sorter_of(in);
            EXPECT_LE(s->Steps_to_sort(), n + 1) << n;
            EXPECT_TRUE(std::is_sorted(s->items.begin(), s->items.end())) << n;
            EXPECT_FALSE(s->out_of_range);
            // Sorts the same input through Sort itself, which ties the step-by-step loop to the
            // real entry point.
            auto whole = Sorter_of(in);
            whole->Sort(n);
            EXPECT_EQ(whole->items, s->items);
        }
    }
}

TEST(Sorting, Exception_from_compare_is_logged_and_passed_on) {
    // The log is shared by the process, so it is emptied before the sort to make the count exact,
    // and again at the end to leave nothing for later tests.
    Error_log_clear();
    auto s = Sorter_of({5, 4, 3, 2, 1, 0});
    s->throw_at_compare = 3;
    EXPECT_THROW(s->Sort(6), std::runtime_error);
    // An ASSERT, because the next line reads entry 0 and needs it to exist.
    ASSERT_EQ(Error_log_count(), 1);
    EXPECT_NE(Error_log_line(0).Text().find("compare failed"), std::string::npos);
    Error_log_clear();
}

TEST(Sorting, Null_sorter_does_nothing) {
    // A Ref that holds no object: calls through it are still allowed, Sort returns without work
    // and Compare answers 0.
    Ref<C_Sorting> s;
    s->Sort(10);
    EXPECT_EQ(s->Compare(0, 1), 0);
}

TEST(Sorting, Sort_ints_and_strings) {
    DynAInt ints;
    // The value 1 << 40 doesn't fit in 32 bits; cut to its low 32 bits it would be 0 and land in
    // the middle instead of at the end.
    for (int64_t v : {int64_t{5}, int64_t{-3}, int64_t{9}, int64_t{0}, int64_t{-3}, int64_t{1} << 40, int64_t{2}})
        ints.Append(v);
    Sort_ints(ints);
    std::vector<int64_t> got;
    for (int64_t v : ints) got.push_back(v);
    EXPECT_EQ(got, (std::vector<int64_t>{-3, -3, 0, 2, 5, 9, int64_t{1} << 40}));

    DynAStr strs;
    for (const char* t : {"b", "ab", "a", "B", "\xC3\xA9", "z", "", "a"}) strs.Append(t);
    Sort_strings(strs);
    std::vector<std::string> names;
    for (const Str& s : strs) names.push_back(s.Text());
    // Plain byte order: the empty text first, capital "B" before the small letters, and the
    // two-byte character after "z".
    EXPECT_EQ(names, (std::vector<std::string>{"", "B", "a", "a", "ab", "b", "z", "\xC3\xA9"}));
}

TEST(Sorting, Sort_on_a_view_sorts_only_its_range) {
    DynAInt ints;
    for (int64_t v : {9, 8, 7, 6, 5}) ints.Append(v);
    // The view covers 8, 7, 6 and shares storage with ints, so they become 6, 7, 8 in place while
    // 9 and 5 keep their positions.
    DynAInt view = ints.Slice(nullptr, 1, 3);
    Sort_ints(view);
    std::vector<int64_t> got;
    for (int64_t v : ints) got.push_back(v);
    EXPECT_EQ(got, (std::vector<int64_t>{9, 6, 7, 8, 5}));
}

// No comparison with NaN is true, so the argument order decides: Real_max then gives its first
// argument and Real_min its second.
TEST(Bounds, Nan_and_clamp_rules) {
    const double nan = std::nan("");
    EXPECT_TRUE(std::isnan(Real_max(nan, 1)));
    EXPECT_EQ(Real_max(1, nan), 1);
    EXPECT_EQ(Real_min(nan, 1), 1);
    EXPECT_TRUE(std::isnan(Real_min(1, nan)));
    // The two bounds may come in either order: 12 gives 10 with bounds 10, 0 as well as with 0,
    // 10.
    struct Case {
        double x, b1, b2, want;
    } cases[] = {{5, 10, 0, 5}, {5, 0, 10, 5}, {-3, 0, 10, 0}, {12, 10, 0, 10}, {12, 0, 10, 10}};
    for (const auto& c : cases) EXPECT_EQ(Real_clamp(c.x, c.b1, c.b2), c.want);
    EXPECT_EQ(Int_max(-2, 3), 3);
    EXPECT_EQ(Int_min(-2, 3), -2);
}
