/*
 * Sorts lists of texts and integers through array objects and checks the result against a plain
 * sort of the same data. An array works on the list it was made from, so a test sorts through the
 * array and then reads its own list. The fixture registers the classes and holds the helpers;
 * Quick_sort is the path by which the tests set a thread budget. Whether a sort split onto workers
 * is read from a running counter, by its change across the call. One flag, g_release, holds the
 * idle workers that fill the process's running count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/sorting/array_int.h"
#include "base/sorting/array_str.h"
#include "base/sorting/sorting.h"

namespace {

// Polled by every idle worker and written by the test's thread, hence atomic. It must be false
// before the workers start and true before anyone waits for them.
std::atomic<bool> g_release{false};

}  // namespace

KX_DECLARE(C_Idle_worker)

// A worker that runs until released: fills the process's running count.
class C_Idle_worker : public C_Thread {
    KX_CLASS(C_Idle_worker)
public:
    // Polls the flag with a sleep of 1 ms, so that thirty waiting workers leave the processor to
    // the sort under test. The base's Execute runs only after the release.
    void Execute() override {
        KX_NULL_RETURN();
        while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        C_Thread::Execute();
    }
};
KX_DEFINE(C_Idle_worker)

namespace {

class Arrays : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the fixture, so the tests themselves
    // can make arrays and workers straight away.
    static void SetUpTestSuite() {
        C_Thread::Class_init();
        C_Array::Class_init();
        C_Array_str::Class_init();
        C_Array_int::Class_init();
        C_Idle_worker::Class_init();
    }

    static DynAStr Texts(std::initializer_list<const char*> list) {
        DynAStr a;
        for (const char* s : list) a.Append(Str(s));
        return a;
    }
    static std::vector<std::string> Plain(const DynAStr& a) {
        std::vector<std::string> out;
        for (const Str& s : a) out.push_back(s.Text());
        return out;
    }
    // The generator is made anew with a fixed seed, so a failure can be repeated with the same
    // texts. Lengths run from 0 to 12 over six letters, which gives empty texts and, at the sizes
    // used here, many duplicates.
    static DynAStr Random_texts(int64_t n) {
        std::mt19937 gen(12345);
        std::uniform_int_distribution<int> len(0, 12), ch('a', 'f');
        DynAStr a;
        for (int64_t i = 0; i < n; ++i) {
            std::string s(static_cast<size_t>(len(gen)), ' ');
            for (char& c : s) c = static_cast<char>(ch(gen));
            a.Append(Str(std::move(s)));
        }
        return a;
    }
    // The threaded quicksort over the array, with the given budget.
    static void Quick_sort(DynAStr& items, int64_t budget) {
        Ref<C_Array_str> a = C_Array_str::From_str_array(items);
        // Has to be set before Execute, which is what starts the sort.
        a->Thread_budget = budget;
        a->Execute();
        EXPECT_EQ(a->Count(), items.Count()) << "the count comes back when the children go";
        EXPECT_EQ(a->Children.Count(), 0);
    }
};

// Covers the empty list, a single element, all six orders of three, and lists with repeated
// values. The expected order comes from std::sort over the plain bytes.
TEST_F(Arrays, Small_arrays_and_every_permutation_of_three) {
    const std::vector<std::vector<const char*>> cases = {
        {}, {"a"}, {"b", "a"}, {"a", "b", "c"}, {"a", "c", "b"}, {"b", "a", "c"},
        {"b", "c", "a"}, {"c", "a", "b"}, {"c", "b", "a"}, {"b", "b", "b", "b"}, {"c", "a", "c", "a", "b"}};
    for (const auto& c : cases) {
        DynAStr items;
        for (const char* s : c) items.Append(Str(s));
        std::vector<std::string> expect = Plain(items);
        std::sort(expect.begin(), expect.end());
        Quick_sort(items, 0);
        EXPECT_EQ(Plain(items), expect) << c.size() << " elements";
    }
}

// Only 11 distinct values among 5000 items, so each occurs about 450 times and the partitioning
// meets long runs of equal keys.
TEST_F(Arrays, Integers_with_many_equal_keys_match_a_plain_sort) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int64_t> v(-5, 5);
    DynAInt items;
    std::vector<int64_t> expect;
    for (int i = 0; i < 5000; ++i) {
        items.Append(v(gen));
        // Reads the stored value back, since a second v(gen) would draw a different number.
        expect.push_back(items[i]);
    }
    std::sort(expect.begin(), expect.end());
    Ref<C_Array_int> a = C_Array_int::From_int_array(items);
    a->Execute();
    std::vector<int64_t> got;
    for (int64_t v : items) got.push_back(v);
    EXPECT_EQ(got, expect);
}

TEST_F(Arrays, Texts_sorted_on_workers_equal_the_single_threaded_result) {
    DynAStr expect = Random_texts(100000);
    // Both copies are taken before expect is sorted, so that the two runs start from the same
    // unsorted texts.
    DynAStr threaded = expect.Clone();
    DynAStr one_thread = expect.Clone();
    Sort_strings(expect);

    // The counter keeps growing over the life of the process, so only the difference from this
    // reading says anything. The second run must leave it at splits + 1, the value reached by the
    // first.
    const int64_t splits = C_Array::Thread_splits();
    Quick_sort(threaded, 2);
    EXPECT_EQ(C_Array::Thread_splits(), splits + 1) << "budget 2 splits once, into two workers";
    EXPECT_EQ(Plain(threaded), Plain(expect));

    Quick_sort(one_thread, 1);
    EXPECT_EQ(C_Array::Thread_splits(), splits + 1) << "budget 1 stays on this thread";
    EXPECT_EQ(Plain(one_thread), Plain(expect));
}

// Here the budget of 3 would allow a split, but the running count is already at thirty, so the
// split counter must not move.
TEST_F(Arrays, Thirty_running_workers_keep_the_sort_on_this_thread) {
    // A previous run of this test in the same process leaves the flag true, and the workers would
    // then end at once.
    g_release = false;
    std::vector<Ref<C_Idle_worker>> workers;
    DynAObj<C_Thread> handles;
    for (int i = 0; i < 30; ++i) {
        workers.push_back(Make<C_Idle_worker>());
        handles.Append(workers.back()->Start());
    }
    while (C_Thread::Running_count() < 30) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Made only after the running count has reached thirty; Start alone doesn't show that a worker
    // is already counted.
    DynAStr items = Random_texts(30000);
    DynAStr expect = items.Clone();
    Sort_strings(expect);
    const int64_t splits = C_Array::Thread_splits();
    Quick_sort(items, 3);
    EXPECT_EQ(C_Array::Thread_splits(), splits);
    EXPECT_EQ(Plain(items), Plain(expect));
    // Must come before Wait_all, which would otherwise wait for workers that never end. The checks
    // above are EXPECT and not ASSERT, so a failure still gets here.
    g_release = true;
    EXPECT_TRUE(C_Thread::Wait_all(handles));
}

// "A" and "a" share the upper-case form "A", and the bytes then put "A" first. "ab" follows as
// "AB", ahead of "B" and "b". "Éa" comes last because its first byte is above all ASCII letters.
TEST_F(Arrays, Case_insensitive_sort_orders_by_upper_case_then_bytes) {
    DynAStr items = Texts({"b", "A", "a", "Éa", "ab", "B"});
    C_Array_str::From_str_array(items)->Sort_case_insensitive();
    EXPECT_EQ(Plain(items), (std::vector<std::string>{"A", "a", "ab", "B", "b", "Éa"}));
}

// The order is that of the joined keys upper + spaces up to the longest
// length + text, built here in full; the texts come back whole, also one
// ending in a cut UTF-8 sequence (cutting the joined keys back by characters
// used to merge such a text's last byte with the spaces).
TEST_F(Arrays, Case_insensitive_sort_follows_the_padded_keys) {
    // The index below is drawn with % 15, so that number must follow the length of this list.
    const char* const pieces[] = {"a", "A", "b", " ", "\t", "~", "\xC3\xA9", "\xC3\x89", "\xD0\xB6", "\xE2\x82\xAC",
                                  "\xC4\xB1", "i", "I", "\xE2", "\x80"};
    std::mt19937 gen(5);
    // Each round has 0 to 39 texts of 0 to 5 pieces, so empty lists, empty texts and duplicates
    // turn up as well.
    for (int round = 0; round < 200; ++round) {
        DynAStr items;
        for (int k = static_cast<int>(gen() % 40); k > 0; --k) {
            std::string t;
            for (int n = static_cast<int>(gen() % 6); n > 0; --n) t += pieces[gen() % 15];
            items.Append(Str(t));
        }
        int64_t longest = 0;
        for (const Str& t : items) longest = std::max<int64_t>(longest, t.Length());
        // Pairs the key with its text, so the text needn't be cut back out of the key. With "a"
        // and "ab" the longest length is 2 and the keys are "A a" and "ABab"; the space sorts
        // before "B", so "a" comes first.
        std::vector<std::pair<std::string, std::string>> keyed;
        for (const Str& t : items)
            keyed.push_back({Str_upper_text(t).Text() + std::string(static_cast<size_t>(longest - t.Length()), ' ') + t.Text(),
                             t.Text()});
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::string> expect;
        for (const auto& k : keyed) expect.push_back(k.second);
        C_Array_str::From_str_array(items)->Sort_case_insensitive();
        ASSERT_EQ(Plain(items), expect) << "round " << round;
    }
    // A fixed case next to the random ones: the shorter text gets padding and must still come back
    // with its last byte.
    DynAStr cut = Texts({"bbbb", "a\xE2"});
    C_Array_str::From_str_array(cut)->Sort_case_insensitive();
    EXPECT_EQ(Plain(cut), (std::vector<std::string>{"a\xE2", "bbbb"}));
}

// Index 2 is the last element; one past the end and a negative index both give an empty text.
TEST_F(Arrays, Direct_sort_and_get) {
    DynAStr items = Texts({"pear", "apple", "fig"});
    Ref<C_Array_str> a = C_Array_str::From_str_array(items);
    a->Sort();
    EXPECT_EQ(Plain(items), (std::vector<std::string>{"apple", "fig", "pear"}));
    EXPECT_EQ(a->Get(2), "pear");
    EXPECT_EQ(a->Get(3), "");
    EXPECT_EQ(a->Get(-1), "");
}

TEST_F(Arrays, Native_delete_keeps_the_rest_in_order) {
    // The list passed in is a temporary, so the result can only be read through the array's own
    // Str_items.
    Ref<C_Array_str> a = C_Array_str::From_str_array(Texts({"a", "b", "c", "d", "e"}));
    // Removes two elements from index 1 on, "b" and "c".
    a->Delete(1, 2);
    EXPECT_EQ(Plain(a->Str_items), (std::vector<std::string>{"a", "d", "e"}));
    EXPECT_EQ(a->Count(), 3);
    a->Clear();
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(a->Str_items.Count(), 0);
}

TEST_F(Arrays, Sub_array_views_a_range_and_gives_the_count_back) {
    DynAInt items;
    for (int64_t v : {5, 4, 3, 2, 1}) items.Append(v);
    Ref<C_Array_int> a = C_Array_int::From_int_array(items);
    {
        // The negative start is taken as 0 and the count stays 3, so the child covers 5, 4, 3.
        // While it lives, the parent's own count is 0.
        Ref<C_Array> child = a->Sub_array(-2, 3);
        EXPECT_EQ(child->Count(), 3);
        EXPECT_EQ(a->Count(), 0);
        child->Sort();
        Ref<C_Array> tail = a->Sub_array(3, 10);
        EXPECT_EQ(tail->Count(), 0) << "cut to the parent's count, which the first child set to 0";
        EXPECT_EQ(a->Children.Count(), 2);
    }
    // Both children went with the block above, and the parent has its 5 elements back. The child
    // sorted the parent's storage in place, so 5, 4, 3 now reads 3, 4, 5 and the 2, 1 behind it is
    // untouched.
    EXPECT_EQ(a->Children.Count(), 0);
    EXPECT_EQ(a->Count(), 5);
    std::vector<int64_t> got;
    for (int64_t v : items) got.push_back(v);
    EXPECT_EQ(got, (std::vector<int64_t>{3, 4, 5, 2, 1}));
}

}  // namespace
