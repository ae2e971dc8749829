/*
 * Tests the process-wide store of named integers. Nothing here removes a name, so each test uses
 * names of its own and checks the number of entries only by comparison.
 */
#include "base/threads/global_var.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(Global_var, Unset_name_reads_zero) { EXPECT_EQ(C_Global_var::Get_int("gv_never_set"), 0); }

TEST(Global_var, Names_ignore_case_and_values_keep_low_32_bits) {
    // Values are cut to signed 32 bits: 4294967295 is all ones and reads as -1, 0x100000005 loses
    // its top bit and gives 5.
    struct Case {
        const char* set_name;
        int64_t value;
        const char* get_name;
        int64_t expect;
    } cases[] = {
        {"gv_x", 4294967295LL, "GV_X", -1},
        {"gv_big", 0x100000005LL, "gv_big", 5},
        {"gv_neg", -7, "Gv_Neg", -7},
        {"gv_max", 2147483647, "gv_max", 2147483647},
        {"gv_wrap", 2147483648LL, "gv_wrap", -2147483648LL},
    };
    for (const Case& c : cases) {
        C_Global_var::Set_int(c.set_name, c.value);
        EXPECT_EQ(C_Global_var::Get_int(c.get_name), c.expect) << c.set_name;
    }
}

TEST(Global_var, Setting_an_existing_name_in_another_case_keeps_one_entry) {
    C_Global_var::Set_int("gv_once", 1);
    const int64_t n = C_Global_var::Count();
    C_Global_var::Set_int("GV_ONCE", 2);
    EXPECT_EQ(C_Global_var::Count(), n);
    EXPECT_EQ(C_Global_var::Get_int("gv_once"), 2);
}

// Writers add and set names while readers read; under ThreadSanitizer this
// shows that gets and sets do not disturb each other.
TEST(Global_var, Concurrent_gets_and_sets) {
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([w] {
            const std::string name = "gv_thread_" + std::to_string(w);
            // Each name has one writer, so after the joins its value is the last one set, 2000.
            // The neighbour's name may not exist yet when it is read.
            for (int i = 1; i <= 2000; ++i) {
                C_Global_var::Set_int(name, i);
                (void)C_Global_var::Get_int("gv_thread_" + std::to_string((w + 1) % 4));
            }
        });
    for (auto& t : threads) t.join();
    for (int w = 0; w < 4; ++w) EXPECT_EQ(C_Global_var::Get_int("gv_thread_" + std::to_string(w)), 2000);
}
