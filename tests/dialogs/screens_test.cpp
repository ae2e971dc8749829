// The dialog tests run on two screens side by side at 96 dpi without frame margins.
#include <gtest/gtest.h>

#include "gui/screen.h"

TEST(Dialog_screens, Two_monitors_at_96_dpi) {
    C_Screen::Enum_monitors();
    ASSERT_EQ(C_Screen::Monitor_count(), 2);
    const St_rect right = C_Screen::Monitor_rect(1);
    EXPECT_DOUBLE_EQ(right.x, 1440);  // 1920 pixels at 96 dpi
    EXPECT_DOUBLE_EQ(right.width, 960);
    EXPECT_DOUBLE_EQ(right.height, 768);
}
