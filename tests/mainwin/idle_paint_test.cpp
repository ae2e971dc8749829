// At rest the window paints nothing: a folder listed whole and watched, its
// ticks going on, leaves every painted control of the window as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/time/date_time.h"
#include "draw/paint_tabs.h"
#include "draw/paint_table.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

double g_idle_clock_ms = 0;
Date_time Idle_clock() { return Date_time_from_ms(g_idle_clock_ms); }

}  // namespace

TEST(Idle_paint, A_window_at_rest_over_a_listed_folder_paints_nothing) {
    Started s;
    C_Kestrel& k = s.k();
    const std::string folder = s.home.Path() + "/many/";
    for (int i = 0; i < 300; ++i) s.home.Write("many/f" + std::to_string(i) + ".txt", "x");
    k.Open_in_place(Str(folder));
    const Ref<C_Directory> d = Ref_cast<C_Directory>(k.Current_content());
    // The refresh timer's tick, as its event brings it.
    const auto tick = [&] {
        k.event_sender = k.Timer_refresh;
        k.Timer_tick();
        k.event_sender = Ref<C_Control>();
    };
    ASSERT_FALSE(d.Is_null());
    ASSERT_TRUE(kx_test::Wait_until([&] { return d->Listing_complete && d->Cached->Scan->Resting(); }, [&] {
        tick();
        k.Process_messages();
    }));
    g_idle_clock_ms = Date_time_to_ms(Date_time_now());
    const Date_time_clock old = Date_time_clock_set(&Idle_clock);
    for (int i = 0; i < 10; ++i) {
        g_idle_clock_ms += 300;
        tick();
        k.Process_messages();
    }
    struct Box {
        const char* name;
        Ref<C_Paintbox> box;
    };
    const std::vector<Box> boxes = {{"table", k.Table},         {"table 2", k.Table_2},     {"status", k.Status_box},
                                    {"filters", k.Filters_box}, {"tabs", k.Tabs},           {"sizer", k.Sizer_box}};
    for (int i = 0; i < 20; ++i) {
        g_idle_clock_ms += 300;
        tick();
        for (const Box& b : boxes) EXPECT_EQ(b.box->Repaint_requested, 0) << b.name << " at tick " << i;
        k.Process_messages();
    }
    Date_time_clock_set(old);
}
