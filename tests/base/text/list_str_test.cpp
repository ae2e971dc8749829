#include "base/text/list_str.h"

#include <gtest/gtest.h>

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
