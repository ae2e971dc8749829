// The name -> position index over a list of names: finds across growth,
// answers -1 for names it never took, and reads the names from the list.
#include "base/text/position_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Position_index, Finds_every_name_across_growth_and_misses_the_rest) {
    std::vector<std::string> names;
    const auto at = [&](int64_t p) { return std::string_view(names[static_cast<size_t>(p)]); };
    Position_index index;
    EXPECT_EQ(index.Find("a", at), -1);  // empty
    for (int i = 0; i < 5000; ++i) {
        names.push_back("name " + std::to_string(i));
        index.Insert(names.back(), i);
    }
    EXPECT_EQ(index.Size(), 5000);
    for (int i = 0; i < 5000; i += 7) EXPECT_EQ(index.Find("name " + std::to_string(i), at), i);
    for (const char* miss : {"", "name", "name 5000", "name 12 ", "Name 12"}) EXPECT_EQ(index.Find(miss, at), -1) << miss;
    // A position whose name changed in the list no longer answers for the old name.
    names[12] = "renamed";
    EXPECT_EQ(index.Find("name 12", at), -1);
    index.Clear();
    EXPECT_EQ(index.Find("name 13", at), -1);
    index.Reserve(3);
    index.Insert(names[13], 13);
    EXPECT_EQ(index.Find("name 13", at), 13);
}

// A large index grows into tables made ready aside and moves its entries a
// few per insert: every name stays findable at every point of that, also
// when room is reserved midway and when the reserved room runs out.
TEST(Position_index, Finds_every_name_while_a_large_index_grows_and_moves_over) {
    std::vector<std::string> names;
    const auto at = [&](int64_t p) { return std::string_view(names[static_cast<size_t>(p)]); };
    Position_index index;
    constexpr int kNames = 400000;
    names.reserve(kNames);
    for (int i = 0; i < kNames; ++i) {
        names.push_back("file " + std::to_string(i) + ".txt");
        index.Insert(names.back(), i);
        if (i == 60000) index.Reserve(200000);
        if (i % 9973 == 0) {
            // Early, late and just-inserted names, and one that never was.
            for (const int j : {0, i / 3, i / 2, i - 1 > 0 ? i - 1 : 0, i})
                ASSERT_EQ(index.Find(names[static_cast<size_t>(j)], at), j) << "after " << i << " names";
            ASSERT_EQ(index.Find("file " + std::to_string(i + 1) + ".txt", at), -1);
        }
    }
    EXPECT_EQ(index.Size(), kNames);
    for (int i = 0; i < kNames; i += 97) ASSERT_EQ(index.Find(names[static_cast<size_t>(i)], at), i);
    index.Clear();
    EXPECT_EQ(index.Find(names[5], at), -1);
    index.Insert(names[5], 5);
    EXPECT_EQ(index.Find(names[5], at), 5);
}
