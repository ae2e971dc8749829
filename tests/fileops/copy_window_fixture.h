// The fixture of tests that run a copy or move window over a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileops/copy_move.h"
#include "fileops/copy_move_rules.h"
#include "gui/screen.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

class Copy_window_fixture : public ::testing::Test {
protected:
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Copy_move> w;
    Temp_dir d;

    void SetUp() override { ASSERT_TRUE(kx_copy::Ensure_ignore_list()); }
    void TearDown() override {
        if (!w.Is_null()) Ref_dispose_now(w);
    }
    // Copies or moves the sources (paths below d) into the target folders in a
    // fresh window, until it is idle.
    void Run_task(const char* mode, const std::vector<std::string>& sources, const std::vector<std::string>& targets) {
        if (!w.Is_null()) Ref_dispose_now(w);
        w = Make<C_Copy_move>(screen);
        w->Mode = Copy_mode_from_name(mode);
        w->Skip_temp = false;
        w->Load_ignore_list();
        DynAStr s, t;
        for (const std::string& x : sources) s.Append(Str(d / x));
        for (const std::string& x : targets) t.Append(Str(d / x));
        w->Add_task(s, t, false);
        EXPECT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    }
};
