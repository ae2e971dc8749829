#include <gtest/gtest.h>

#include "gui/screen.h"
#include "monitor/monitor_files_changing.h"

TEST(Monitor_window, builds) {
    Ref<C_Screen> screen = Make<C_Screen>();
    screen->quiet = 1;
    Ref<C_Monitor_files_changing> m = Make<C_Monitor_files_changing>(screen);
    EXPECT_GT(m->Areas.Count(), 4);
    Ref_dispose_now(m);
    screen->Release_fields();
}
