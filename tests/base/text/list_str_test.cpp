#include "base/text/list_str.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {
std::vector<std::string> Texts(const Ref<C_List_str>& l) {
    std::vector<std::string> out;
    for (const Str& s : l->strings) out.push_back(s.Text());
    return out;
}
}  // namespace

TEST(List_str, Add_keeps_sorted_unique_texts) {
    auto l = Make<C_List_str>();
    EXPECT_EQ(l->Add("b"), 0);
    EXPECT_EQ(l->Add("a"), 0);
    EXPECT_EQ(l->Add("c"), 2);
    EXPECT_EQ(l->Add("a"), 0);
    EXPECT_EQ(l->Count(), 3);
    EXPECT_EQ(l->Add("B"), 0);   // code-point order: upper case first
    EXPECT_EQ(l->Add("ab"), 2);  // after its prefix
    EXPECT_EQ(Texts(l), (std::vector<std::string>{"B", "a", "ab", "b", "c"}));
    EXPECT_EQ(l->values.Count(), 5);
    EXPECT_EQ(l->Index_of("x"), -1);
    EXPECT_EQ(l->Index_of("ab"), 2);
}

TEST(List_str, Values_follow_their_texts) {
    auto l = Make<C_List_str>();
    l->Set_value(l->Add("m"), 13);
    l->Add("a");
    l->Add("z");
    EXPECT_EQ(l->values.Get(l->Index_of("m")), 13);
    EXPECT_EQ(l->values.Get(l->Index_of("a")), 0);
    l->Delete(l->Index_of("a"));
    EXPECT_EQ(l->Index_of("m"), 0);
    EXPECT_EQ(l->values.Get(0), 13);
    l->Set_value(99, 1);  // out of range: nothing
    l->Clear();
    EXPECT_EQ(l->Count(), 0);
    EXPECT_EQ(l->values.Count(), 0);
}

TEST(List_str, Empty_text_and_positions) {
    auto l = Make<C_List_str>();
    EXPECT_EQ(l->Index_of(""), -1);
    EXPECT_EQ(l->Add(""), 0);
    EXPECT_EQ(l->Index_of(""), 0);

    auto five = Make<C_List_str>();
    for (const char* t : {"a", "b", "c", "d", "e"}) five->Add(t);
    EXPECT_EQ(C_List_str::Find_pos(five->strings, "bb"), 2);
    // Every position of a larger list, found and to insert.
    auto big = Make<C_List_str>();
    for (int i = 0; i < 200; i += 2) big->Add(std::to_string(1000 + i));
    for (int i = 0; i < 200; ++i) {
        const int64_t p = C_List_str::Find_pos(big->strings, std::to_string(1000 + i));
        EXPECT_EQ(p, (i + 1) / 2) << i;
    }
    EXPECT_EQ(C_List_str::Find_pos(big->strings, "2"), 100);
}

// Adds wait in a side list before they join the arrays; every answer and every
// read of the arrays must be as if each add had gone straight in.
TEST(List_str, Waiting_adds_answer_as_if_inserted_at_once) {
    auto l = Make<C_List_str>();
    std::set<std::string> want;
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        const std::string t = std::to_string(rng() % 3000);
        want.insert(t);
        const int64_t at = l->Add(t);
        ASSERT_EQ(at, std::distance(want.begin(), want.find(t))) << t;
        ASSERT_EQ(l->Count(), static_cast<int64_t>(want.size()));
        if (i % 997 == 0) {
            ASSERT_EQ(l->Index_of(t), at);
        }
    }
    EXPECT_EQ(Texts(l), std::vector<std::string>(want.begin(), want.end()));
    EXPECT_EQ(l->values.Count(), l->Count());
}

TEST(List_str, Reads_and_writes_after_an_add_see_the_new_text) {
    auto l = Make<C_List_str>();
    for (const char* t : {"m", "c", "x"}) l->Add(t);
    DynAStr view = l->strings.Slice(nullptr, 0, 10);  // made before the next adds
    l->Set_value(l->Add("a"), 5);  // the index answered while the text waits
    EXPECT_EQ(l->values.Get(0), 5);
    EXPECT_EQ(l->strings.Get(0), "a");
    l->Add("b");
    EXPECT_EQ(view.Get(1), "b") << "a view reads through to the merged list";
    l->Add("d");
    l->Delete(l->Index_of("d"));
    EXPECT_EQ(Texts(l), (std::vector<std::string>{"a", "b", "c", "m", "x"}));
    DynAStr shared = l->strings;
    l->Add("e");
    EXPECT_EQ(shared.Count(), 6);
    l = Ref<C_List_str>();  // the list empties its arrays as it goes, and stops watching them
    EXPECT_EQ(shared.Count(), 0);
    shared.Append("f");
    EXPECT_EQ(shared.Count(), 1);
}

TEST(List_str, Add_all_builds_in_one_merge) {
    auto l = Make<C_List_str>();
    l->Add("k");
    l->Set_value(0, 3);
    DynAStr entries;
    for (const char* t : {"z", "k", "b", "b", "", "q"}) entries.Append(t);
    l->Add_all(entries);
    EXPECT_EQ(Texts(l), (std::vector<std::string>{"", "b", "k", "q", "z"}));
    EXPECT_EQ(l->values.Get(l->Index_of("k")), 3) << "a text already held keeps its value";
    EXPECT_EQ(l->values.Count(), 5);
    l->Add_all(DynAStr());
    EXPECT_EQ(l->Count(), 5);
}
