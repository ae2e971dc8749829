// The "Open session..." order: newest first by the stored "Time", sessions
// without one last, the names moving with their times.
#include "tools/sort_sessions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/mainwin/kestrel_env.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;  // key, time

class Sort_sessions : public Shared_kestrel_test {
protected:
    void TearDown() override {
        W().Session_names.Clear();
        W().Session_times.Clear();
    }
    // Loads the window's lists, sorts them, answers the keys in their new order.
    std::vector<std::string> Sorted(const Pairs& entries) {
        W().Session_names.Clear();
        W().Session_times.Clear();
        for (const auto& [key, time] : entries) {
            W().Session_names.Append(Str(key));
            W().Session_times.Append(Str(time));
        }
        Ref<C_Sort_sessions> sorter = Make<C_Sort_sessions>();
        sorter->Main_window = env_->window;
        sorter->Sort(W().Session_names.Count());
        std::vector<std::string> keys;
        for (int64_t i = 0; i < W().Session_names.Count(); ++i) {
            keys.push_back(W().Session_names.Get(i).Text());
            // Each time still stands beside its own key.
            for (const auto& [key, time] : entries) {
                if (key != keys.back()) continue;
                EXPECT_EQ(W().Session_times.Get(i).Text(), time) << key;
            }
        }
        return keys;
    }
};

TEST_F(Sort_sessions, newest_first_and_sessions_without_a_time_last) {
    struct Case {
        const char* name;
        Pairs entries;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        // "10" sorts after "02" as text only because the day has two digits.
        {"the 10th before the 2nd", {{"s2", "2026-03-02 09:00:00"}, {"s10", "2026-03-10 08:00:00"}}, {"s10", "s2"}},
        {"the later hour of one day first",
         {{"morning", "2026-03-02 09:15:00"}, {"evening", "2026-03-02 21:05:00"}},
         {"evening", "morning"}},
        {"a missing time last",
         {{"none", ""}, {"old", "2019-01-01 00:00:00"}, {"new", "2026-12-14 10:00:00"}},
         {"new", "old", "none"}},
        {"a longer list",
         {{"c", "2025-11-30 23:59:59"},
          {"x", ""},
          {"a", "2026-01-01 00:00:00"},
          {"d", "2024-06-15 12:00:00"},
          {"b", "2025-12-01 00:00:00"},
          {"y", ""}},
         {"a", "b", "c", "d", "x|y", "x|y"}},
        {"one entry", {{"only", "2026-01-01 00:00:00"}}, {"only"}},
        {"no entries", {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = Sorted(c.entries);
        ASSERT_EQ(got.size(), c.order.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            if (c.order[i] == "x|y")  // equal times: either order
                EXPECT_TRUE(got[i] == "x" || got[i] == "y") << c.name << " at " << i;
            else
                EXPECT_EQ(got[i], c.order[i]) << c.name << " at " << i;
        }
    }
}

}  // namespace
