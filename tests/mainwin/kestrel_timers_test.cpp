// The main window's timers on a test clock: the status message's expiry, tab
// circling while the pointer is outside, the refresh tick's pauses and its
// restart after a failure, the hint timer and the stored placement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "base/files/data_file_problems.h"
#include "base/settings/config.h"
#include "base/system/os_calls.h"
#include "content/color_scheme.h"
#include "draw/paint_tabs.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "gui/timer.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_timers.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

KX_DECLARE(Tick_counter)

// A content that counts its refresh ticks, and throws from them when told to.
class Tick_counter : public C_Prototype {
    KX_CLASS(Tick_counter)
public:
    int ticks = 0;
    bool fail = false;
    bool Refresh_tick() override {  // null-safe
        if (Is_null_object()) return false;
        ++ticks;
        if (fail) throw std::runtime_error("refresh failed");
        return false;
    }
};
KX_DEFINE(Tick_counter)

namespace {

Date_time g_now;
Date_time Test_now() { return g_now; }
void At_ms(double ms) { g_now = Date_time_from_ms(Date_time_to_ms(Date_time_from_ymd(2026, 3, 1)) + ms); }

void Tick(C_Kestrel& k, const Ref<C_Timer>& timer) {
    k.event_sender = timer;
    k.On_timer();
    k.event_sender = Ref<C_Control>();
}

class Kestrel_timers : public ::testing::Test {
protected:
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    Date_time_clock previous = nullptr;
    void SetUp() override {
        At_ms(0);
        previous = Date_time_clock_set(&Test_now);
    }
    void TearDown() override { Date_time_clock_set(previous); }
    // Tabs on the folders only (the start's tabs go), the first selected.
    void Tabs_on(const std::vector<std::string>& folders) {
        k.Select_tab(k.Tabs->Item_count() - 1);  // new tabs go right of the selected one
        for (const std::string& folder : folders) k.Open_folder_tab(Str(folder));
        k.Select_tab(2);
        k.Close_left_tabs();
        k.Select_tab(0);
        ASSERT_EQ(k.Tabs->Item_count(), static_cast<int64_t>(folders.size()));
    }
    std::string Active_path() { return k.Current_content()->Get_path().Text(); }
};

TEST_F(Kestrel_timers, A_status_message_goes_at_the_first_tick_its_seconds_after_the_last_message) {
    k.Status_message("first", 5, 0);
    At_ms(3000);
    k.Status_message("second", 5, 0);  // replaces it and restarts the time
    At_ms(7999);
    Tick(k, k.Timer_hint);
    EXPECT_EQ(k.Status_text, "second");
    At_ms(8000);
    Tick(k, k.Timer_hint);  // any timer's tick
    EXPECT_EQ(k.Status_text, "");
}

TEST_F(Kestrel_timers, Tabs_circle_every_30_seconds_only_while_the_pointer_is_outside) {
    Temp_dir a, b;
    Tabs_on({a.Path() + "/", b.Path() + "/"});
    k.Circle_tabs = true;
    k.Circle_time = g_now;
    Input_crossing(k.native_handle, false);
    At_ms(29999);
    Tick(k, k.Timer_hint);
    EXPECT_EQ(k.Tabs->Active, 0);
    At_ms(30000);
    // The circling's file is made and deleted by a job, never by the window's thread.
    kx_os::Fault_plan_set({kx_os::Fault{.call = kx_os::Call::Symlink, .nth = 1000000}});
    Tick(k, k.Timer_hint);
    EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Unlink), 0);
    kx_os::Fault_plan_clear();
    EXPECT_EQ(k.Tabs->Active, 1);
    At_ms(59999);
    Tick(k, k.Timer_hint);
    EXPECT_EQ(k.Tabs->Active, 1) << "the step renewed the time";
    Input_crossing(k.native_handle, true);
    At_ms(90000);
    Tick(k, k.Timer_hint);
    EXPECT_EQ(k.Tabs->Active, 1) << "the pointer rests over the window";
    Input_crossing(k.native_handle, false);
    Tick(k, k.Timer_hint);
    EXPECT_EQ(k.Tabs->Active, 0) << "from the last tab to the first";
    // The touched folders keep nothing behind (the file work is a job's).
    ASSERT_TRUE(k.Circle_job.Wait_ended(kx_test::kHang_guard_ms));
    EXPECT_TRUE(std::filesystem::is_empty(a.Path()));
    EXPECT_TRUE(std::filesystem::is_empty(b.Path()));
    EXPECT_EQ(k.Temp_files.Count(), 0);
}

TEST_F(Kestrel_timers, A_missing_folder_ends_the_tick_and_the_next_tick_steps_on) {
    Temp_dir a, b, c;
    Tabs_on({a.Path() + "/", b.Path() + "/", c.Path() + "/"});
    std::filesystem::remove_all(b.Path());
    k.Circle_tabs = true;
    k.Circle_time = g_now;
    Input_crossing(k.native_handle, false);
    k.Pending_command = "ZOOM_IN";
    k.Timer_menu->Set_enabled(true);
    At_ms(30000);
    Tick(k, k.Timer_menu);
    EXPECT_EQ(k.Tabs->Active, 1);
    EXPECT_DOUBLE_EQ(k.Scale, 1.0) << "the timer's own work waits " << Active_path() << " " << b.Path();
    Tick(k, k.Timer_menu);
    EXPECT_EQ(k.Tabs->Active, 2);
    EXPECT_NEAR(k.Scale, 1.1, 1e-9);
    EXPECT_EQ(Date_time_to_ms(k.Circle_time), Date_time_to_ms(g_now));
}

TEST_F(Kestrel_timers, A_user_file_holding_the_chosen_name_keeps_its_content) {
    Temp_dir a, b;
    Tabs_on({a.Path() + "/", b.Path() + "/"});
    k.Circle_tabs = true;
    Input_crossing(k.native_handle, false);
    At_ms(30000);
    // The generator is seeded by the test clock: the name the step picks is known.
    const std::string taken = Circle_temp_name(Str(b.Path() + "/"), g_now).Text();
    ASSERT_EQ(taken.rfind(b.Path() + "/t", 0), 0u);
    b.Write(std::filesystem::path(taken).filename().string(), "the user's own data");
    for (int i = 0; i < 3; ++i) {
        Tick(k, k.Timer_hint);  // the step to b, then two walks of Temp_files
        ASSERT_TRUE(k.Circle_job.Wait_ended(kx_test::kHang_guard_ms));
        k.Circle_time = Date_time();
    }
    std::ifstream in(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own data");
    EXPECT_EQ(k.Temp_files.Count(), 0) << "a file it did not make is never recorded";
}

TEST_F(Kestrel_timers, Refresh_work_waits_after_a_release_and_while_minimised_and_always_restarts) {
    const Ref<Tick_counter> counter = Make<Tick_counter>();
    counter->Main_window = Ref_of(&k);
    k.Contents.Append(counter);
    k.Add_tab(counter);
    counter->ticks = 0;
    k.Last_action_time = g_now;
    At_ms(499);
    Tick(k, k.Timer_refresh);
    EXPECT_EQ(counter->ticks, 0);
    // Menu commands and the hint go on meanwhile.
    k.Pending_command = "CIRCLE";
    Tick(k, k.Timer_menu);
    EXPECT_TRUE(k.Circle_tabs);
    k.Circle_tabs = false;
    At_ms(500);
    Tick(k, k.Timer_refresh);
    EXPECT_EQ(counter->ticks, 1);
    // A failing refresh ends the tick, not the refreshing.
    counter->fail = true;
    Tick(k, k.Timer_refresh);
    EXPECT_EQ(counter->ticks, 2);
    EXPECT_TRUE(k.Timer_refresh->Enabled());
    counter->fail = false;
    Testing_minimise(k.native_handle);
    k.Process_messages();
    ASSERT_EQ(k.Window_state(), 1);
    Tick(k, k.Timer_refresh);
    EXPECT_EQ(counter->ticks, 2);
    k.Hint_text = "Level up";
    k.Hint_scrolls = true;
    k.Hint_ticks = 0;
    Tick(k, k.Timer_hint);
    EXPECT_EQ(k.Hint_ticks, 1);
}

TEST_F(Kestrel_timers, The_hint_goes_once_the_pointer_has_left_and_only_a_scrolling_hint_moves) {
    k.Hint_text = "Favorites list";
    k.Hint_scrolls = false;
    k.Hint_ticks = -6;
    Tick(k, k.Timer_hint);
    EXPECT_EQ(k.Hint_ticks, -6);
    k.Hint_scrolls = true;
    Tick(k, k.Timer_hint);
    EXPECT_EQ(k.Hint_ticks, -5);
    Input_crossing(k.native_handle, false);
    Tick(k, k.Timer_hint);
    EXPECT_EQ(k.Hint_text, "");
}

TEST_F(Kestrel_timers, The_stored_placement_is_applied_once_when_the_session_has_one) {
    k.Session_id = "s7";
    const Ref<C_Config> form = C_Config::Open_write("Kestrel", false, Str("s7\\FORM"));
    form->Write_real("Width", 520);
    form->Write_real("Height", 330);
    form->Write_real("Left", 40);
    form->Write_real("Top", 30);
    k.Geometry_pending = true;
    Tick(k, k.Timer_refresh);
    k.Process_messages();
    EXPECT_FALSE(k.Geometry_pending);
    EXPECT_NEAR(k.Width(), 520, 1);
    EXPECT_NEAR(k.Height(), 330, 1);
    k.Set_size(2, 600, 400);
    k.Process_messages();
    Tick(k, k.Timer_refresh);
    k.Process_messages();
    EXPECT_NEAR(k.Width(), 600, 1) << "applied once";
}

TEST_F(Kestrel_timers, The_preview_check_stops_when_no_image_previewer_is_cached) {
    for (const bool images : {true, false}) {
        k.Preview_images = images;
        k.Timer_check_preview->Set_enabled(true);
        Tick(k, k.Timer_check_preview);
        EXPECT_FALSE(k.Timer_check_preview->Enabled()) << "image previews " << images;
    }
}

}  // namespace

namespace {

// A damaged data file: the window goes on with the built-in colours, the
// next refresh tick tells the user once, naming the file, and the file stays
// as it was.
TEST(Kestrel_data_files, A_damaged_colour_scheme_is_told_once_and_kept) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    // Without the file there is nothing to tell.
    k.Color_sets = DynARec<St_color_set__C_Kestrel>();
    k.Extension_color(Str("txt"));
    Tick(k, k.Timer_refresh);
    for (const Str& t : k.registry->quiet_texts) EXPECT_EQ(t.View().find("one of its files"), std::string_view::npos) << t.View();
    const std::string path = kx_scheme::Default_path().Text();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string damaged = "[Not the colours]\r\nbits\r\n";
    std::ofstream(path, std::ios::binary) << damaged;
    k.Color_sets = DynARec<St_color_set__C_Kestrel>();
    k.registry->quiet_texts.Clear();
    // Read when a colour is first wanted; the built-in groups stand in.
    k.Extension_color(Str("txt"));
    EXPECT_GT(k.Color_sets.Count(), 0);
    Tick(k, k.Timer_refresh);
    k.Color_sets = DynARec<St_color_set__C_Kestrel>();
    k.Extension_color(Str("txt"));
    Tick(k, k.Timer_refresh);
    const DynAStr& said = k.registry->quiet_texts;
    ASSERT_EQ(said.Count(), 1);
    EXPECT_NE(said.Get(0).View().find(path), std::string_view::npos) << said.Get(0).View();
    EXPECT_NE(said.Get(0).View().find("damaged"), std::string_view::npos) << said.Get(0).View();
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
    std::filesystem::remove(path);
}

}  // namespace
