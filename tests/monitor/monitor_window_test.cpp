// The monitor window: its areas, logs, counts, filter and table.
#include <gtest/gtest.h>

#include "base/settings/config.h"
#include "base/system/sysinfo.h"
#include "content/settings_root.h"
#include "gui/native/testing/synthetic_input.h"
#include "monitor/watch_files_change.h"
#include "tests/monitor/monitor_env.h"

namespace {

// Settings opens the Monitor_disk settings, for the tests that store values before a window is
// built or read back what it wrote. The log tests feed the monitor by hand: Queue_change only puts
// a change in the queue, and a step moves it into an area's log lines and counts, so they queue,
// step and then read. Tests of the table also set Shown_area to the area they filled. Time moves
// only as far as a test moves it, through Step_after or Test_clock, both in milliseconds.
Ref<C_Config> Settings(bool write) {
    return write ? C_Config::Open_write(Str(kSettings_root), false, Str("Monitor_disk"))
                 : C_Config::Open_read(Str(kSettings_root), false, Str("Monitor_disk"));
}

TEST(Monitor_areas, groups_then_volumes_nested_first_then_alerts) {
    Monitor_env env;
    // The order is part of the check. The nested volume stands before the one that contains it,
    // because a change goes to the first area that holds its folder.
    const std::vector<std::string> want = {"System", "Programs", "Documents", "Temp",
                                           env.inner + " [Inner]", env.c + " [Win]",
                                           env.e + " [Removable]", "Alerts"};
    EXPECT_EQ(env.Area_names(), want);
    // One watcher per watched volume, on its mount point with "/".
    ASSERT_EQ(env.m->Watchers.Count(), 3);
    // The watchers come in the order of the volume areas, so index 0 is the nested volume and
    // index 2 the removable one.
    EXPECT_EQ(env.m->Watchers.Get(0)->Path.Text(), env.inner + "/");
    EXPECT_EQ(env.m->Watchers.Get(2)->Path.Text(), env.e + "/");
    for (int64_t i = 0; i < env.m->Areas.Count(); ++i) {
        const DynAStr& paths = env.m->Areas.Get(i).paths;
        for (int64_t k = 0; k < paths.Count(); ++k) EXPECT_FALSE(paths.Get(k).Empty()) << env.Area_names()[i];
    }
    // System is an area with no paths at all, which is why the loop above tests the paths an area
    // has and not that it has some.
    EXPECT_EQ(env.Area("System").paths.Count(), 0);
    EXPECT_EQ(env.Area("Temp").paths.Get(0).Text(), Temp_dir().Text());
}

TEST(Monitor_areas, a_fixed_volume_without_a_label_is_a_hard_disk) {
    // With false the environment does not build the window yet, so the label probe can be replaced
    // before the areas get their names.
    Monitor_env env(false);
    C_Monitor_files_changing::Volume_label_probe = [](const Str&) { return Str(); };
    env.Build();
    EXPECT_GE(env.Area_index(env.c + " [Hard-disk]"), 0);
}

TEST(Monitor_log, a_change_lands_in_the_first_area_holding_its_folder) {
    Monitor_env env;
    const std::string docs = Special_folder(kCsidl_personal).Text();
    struct Case {
        std::string path;
        std::string area;  // "" : dropped
    } cases[] = {
        {docs + "/a.txt", "Documents"},
        {Temp_dir().Text() + "x/y.txt", "Temp"},
        {env.c + "/file.txt", env.c + " [Win]"},
        {env.inner + "/deep/f", env.inner + " [Inner]"},  // the nested volume, not its parent
        {env.e + "/", env.e + " [Removable]"},
        {"/nowhere/else.txt", ""},
        {env.d + "/on_the_cd", ""},
    };
    // The whole batch is queued before a single step, so one step has to sort changes for
    // different areas.
    for (const Case& k : cases) env.m->Queue_change(ADDED, Str(k.path));
    env.Step_after(0);
    // Summing over all areas also catches a change that was logged twice or in the wrong place:
    // seven cases less the two with no area leave 5.
    int64_t logged = 0;
    for (int64_t i = 0; i < env.m->Areas.Count(); ++i) logged += env.m->Areas.Get(i).log_lines.Count();
    EXPECT_EQ(logged, 5) << "the changes in no area are dropped";
    EXPECT_EQ(env.Area("System").log_lines.Count(), 0);
    for (const Case& k : cases) {
        if (k.area.empty()) continue;
        const DynAStr& lines = env.Area(k.area).log_lines;
        EXPECT_TRUE(lines.Contains(Str("ADDED " + k.path))) << k.path;
    }
    // Dropped changes leave the queue as well; they are not kept for a later step.
    EXPECT_EQ(env.m->Change_queue.Count(), 0);
}

TEST(Monitor_log, six_hundred_zero_counts_after_the_first_step_and_after_an_idle_hour) {
    Monitor_env env;
    env.Step_after(0);
    for (int64_t i = 0; i < env.m->Areas.Count(); ++i) {
        const DynAInt& counts = env.m->Areas.Get(i).counts;
        ASSERT_EQ(counts.Count(), 600);
        for (int64_t k = 0; k < counts.Count(); ++k) ASSERT_EQ(counts.Get(k), 0);
    }
    env.m->Queue_change(CHANGED, Str(env.c + "/a"));
    // The change is logged by this step, but its count is read only after another second has been
    // stepped.
    env.Step_after(300);
    env.Step_after(1000);
    // Index 599 is the newest end of the 600 counts.
    EXPECT_EQ(env.Area(env.c + " [Win]").counts.Get(599), 1);
    // An hour with no changes moves the single count out of the range, while the array keeps its
    // 600 entries.
    env.Step_after(3600 * 1000.0);
    const DynAInt& counts = env.Area(env.c + " [Win]").counts;
    ASSERT_EQ(counts.Count(), 600);
    for (int64_t k = 0; k < counts.Count(); ++k) ASSERT_EQ(counts.Get(k), 0);
}

TEST(Monitor_log, old_entries_go_only_while_the_pointer_is_outside) {
    for (const bool inside : {false, true}) {
        Monitor_env env;
        // The override fixes the answer to whether the pointer is inside, so the real pointer
        // cannot decide the outcome.
        env.m->Pointer_inside_override = inside ? 1 : 0;
        for (int i = 0; i < 150; ++i) env.m->Queue_change(ADDED, Str(env.c + "/old" + std::to_string(i)));
        env.Step_after(0);
        // Eleven minutes make the first 150 entries old. The entry queued next is the only recent
        // one when the following step runs.
        Test_clock::Advance(11 * 60 * 1000.0);
        env.m->Queue_change(ADDED, Str(env.c + "/new"));
        env.Step_after(0);
        const DynAStr& lines = env.Area(env.c + " [Win]").log_lines;
        // With the pointer outside, old entries go until 100 lines are left: 150 + 1 - 100 = 51
        // are removed, old0 to old50, so old51 becomes the first line. With the pointer inside all
        // 151 stay.
        EXPECT_EQ(lines.Count(), inside ? 151 : 100);
        EXPECT_EQ(lines.Get(lines.Count() - 1).Text(), "ADDED " + env.c + "/new");
        if (!inside) {
            EXPECT_EQ(lines.Get(0).Text(), "ADDED " + env.c + "/old51");
        }
    }
}

TEST(Monitor_log, the_filter_narrows_the_table_and_names_itself_on_the_button) {
    Monitor_env env;
    env.m->Queue_change(ADDED, Str(env.c + "/a.txt"));
    env.m->Queue_change(RENAMED, Str(env.c + "/b.txt"));
    env.m->Queue_change(DELETED, Str(env.c + "/sub/"));
    env.Step_after(0);
    env.m->Shown_area = env.Area_index(env.c + " [Win]");
    // Stands for a click on a menu item: On_menu takes the item from menu_item_name, so the name
    // has to be set first.
    const auto choose = [&](const char* item) {
        env.m->menu_item_name = Str(item);
        env.m->On_menu();
    };
    // Each choice switches one operation off. Starting with all of them shown, taking out R, C and
    // T leaves "AD".
    choose("REN");
    choose("CHG");
    choose("TOO");
    EXPECT_EQ(env.m->Operation_filter.Text(), "AD");
    EXPECT_EQ(env.m->Filter_button->Text().Text(), "AD");
    // Of the three logged lines the renamed one is hidden, so the added file is row 0 and the
    // deleted folder row 1.
    EXPECT_EQ(env.m->Log_table->Item_count(), 2);
    EXPECT_EQ(env.m->Listed_lines().Get(1).Text(), "DELETED " + env.c + "/sub/");
    EXPECT_EQ(env.m->Filter_text(env.m->Operation_filter).Text(), "Add,Delete");
    choose("NONE");
    EXPECT_EQ(env.m->Log_table->Item_count(), 0);
    EXPECT_EQ(env.m->Filter_button->Text().Text(), "No operations selected");
    // The filter is set without A, then ADD puts it back. The result is "ACDT" and not "CDTA": a
    // letter goes to its fixed place, not to the end.
    env.m->Operation_filter = Str("CDT");
    choose("ADD");
    EXPECT_EQ(env.m->Operation_filter.Text(), "ACDT");
    choose("ALL");
    EXPECT_EQ(env.m->Filter_button->Text().Text(), "All");
    EXPECT_EQ(env.m->Log_table->Item_count(), 3);
}

TEST(Monitor_log, row_cells_split_the_path_and_shorten_the_operation) {
    Monitor_env env;
    env.m->Queue_change(DELETED, Str(env.c + "/sub/"));
    env.m->Queue_change(CHANGED, Str(env.c + "/sub/n.txt"));
    env.Step_after(0);
    env.m->Shown_area = env.Area_index(env.c + " [Win]");
    // The rows are read from the listed lines, so the log is refreshed after the shown area
    // changes.
    env.m->Refresh_log();
    // The cells are time, short operation, file and folder. A path that ends in "/" goes wholly
    // into the folder cell.
    const DynAStr folder = env.m->Row_cells(0);
    EXPECT_EQ(folder.Get(0).Text(), "12:00:00.000");
    EXPECT_EQ(folder.Get(1).Text(), "DEL");
    EXPECT_EQ(folder.Get(2).Text(), "") << "a folder change has no file";
    EXPECT_EQ(folder.Get(3).Text(), env.c + "/sub/");
    const DynAStr file = env.m->Row_cells(1);
    EXPECT_EQ(file.Get(1).Text(), "CHG");
    EXPECT_EQ(file.Get(2).Text(), "n.txt");
    // The operation is the text before the first blank. TOO_MANY has no shorter form and comes
    // back whole, and a line with no blank gives an empty text.
    EXPECT_EQ(env.m->Op_short_name(Str("TOO_MANY /x/")).Text(), "TOO_MANY");
    EXPECT_EQ(env.m->Op_short_name(Str("noblank")).Text(), "");
}

TEST(Monitor_settings, the_bar_width_is_read_clamped) {
    struct Case {
        int stored;  // -1: missing
        int64_t width;
    } cases[] = {{0, 1}, {25, 10}, {-1, 2}, {4, 4}};
    for (const Case& k : cases) {
        {
            // The configuration is released at the end of this block, before the window is built
            // and reads the width.
            const Ref<C_Config> cfg = Settings(true);
            if (k.stored < 0)
                cfg->Delete_value(Str("Width_1_pulse"));
            else
                cfg->Write_int(Str("Width_1_pulse"), k.stored);
        }
        Monitor_env env;
        EXPECT_EQ(env.m->Bar_width, k.width) << k.stored;
    }
}

TEST(Monitor_settings, a_resize_writes_geometry_and_both_values_a_move_only_geometry) {
    Monitor_env env;
    env.m->Show();
    env.m->Process_messages();
    const Ref<C_Config> cfg = Settings(true);
    // Clears the values after the window is shown, so that a value found later can only come from
    // the handler called next.
    for (const char* v : {"Log_height", "Width_1_pulse", "Left", "Width"}) cfg->Delete_value(Str(v));
    env.m->On_move();
    EXPECT_TRUE(Settings(false)->Has_value("Left"));
    EXPECT_FALSE(Settings(false)->Has_value("Width_1_pulse"));
    EXPECT_FALSE(Settings(false)->Has_value("Log_height"));
    // 3 differs from the width used when nothing is stored, so reading it back shows that the
    // current width was written.
    env.m->Bar_width = 3;
    env.m->On_resize();
    EXPECT_TRUE(Settings(false)->Has_value("Width"));
    EXPECT_EQ(Settings(false)->Read_int(Str("Width_1_pulse")), 3);
    EXPECT_NEAR(Settings(false)->Read_real(Str("Log_height")), env.m->Column_height("COL_LOG"), 0.01);
}

TEST(Monitor_log, a_large_burst_is_logged_over_several_bounded_steps_none_lost) {
    Monitor_env env;
    // Each look at the budget clock moves it on: a step meets its bound after a few thousand changes.
    static int64_t ticks = 0;
    // The clock gains one unit per hundred looks, which makes the bound depend on the work done
    // and not on the machine's speed.
    Job_clock_set([] { return ++ticks / 100; });
    constexpr int kChanges = 200000;
    // Only 97 different paths are used, so the counts below also show that repeated changes to one
    // file are not merged.
    for (int i = 0; i < kChanges; ++i) env.m->Queue_change(CHANGED, Str(env.c + "/f" + std::to_string(i % 97)));
    int steps = 0;
    // The limit of 1000 steps ends the loop if the queue stops shrinking; the checks after it then
    // fail instead of the test hanging.
    while (env.m->Change_queue.Count() > 0 && steps < 1000) {
        env.Step_after(300);
        ++steps;
    }
    // The real clock is put back before the checks, as the replacement would otherwise stay in
    // force for later tests.
    Job_clock_set(nullptr);
    EXPECT_GT(steps, 3) << "one step took the whole burst";
    EXPECT_EQ(env.m->Change_queue.Count(), 0);
    const Area_monitor& a = env.Area(env.c + " [Win]");
    EXPECT_EQ(a.log_lines.Count(), kChanges);
    int64_t counted = 0;
    // One more second is stepped so that the changes of the last step are in the counts too.
    env.Step_after(1000);
    for (int64_t k = 0; k < a.counts.Count(); ++k) counted += a.counts.Get(k);
    EXPECT_EQ(counted, kChanges);
}

TEST(Monitor_window, closing_hides_it_and_stops_the_timer) {
    Monitor_env env;
    env.m->Show();
    EXPECT_TRUE(env.m->Update_timer->Enabled());
    // A false answer refuses the close: the window is hidden and its timer stopped, but the object
    // lives on.
    EXPECT_FALSE(env.m->On_close_query());
    EXPECT_FALSE(env.m->Update_timer->Enabled());
    EXPECT_FALSE(env.m->Is_visible());
}

// The keys page through a long log a page at a time, from wherever the list stands.
TEST(Monitor_log, page_keys_move_a_page_at_a_time_through_a_long_log) {
    Monitor_env env;
    // With the timer off, no step runs while messages are processed, so the log stays as it is
    // filled here.
    env.m->Update_timer->Set_enabled(false);
    const int64_t area = env.Area_index(env.c + " [Win]");
    // The lines go straight into the area's storage, without queue or steps. Times and lines are
    // parallel arrays, so each line needs its time at the same index.
    Area_monitor& a = env.m->Areas.Kx_storage()[static_cast<size_t>(area)];
    const double now = Date_time_now().value;
    for (int i = 0; i < 100000; ++i) {
        a.log_times.Append(now);
        a.log_lines.Append(Str("CHANGED " + env.c + "/f" + std::to_string(i)));
    }
    env.m->Shown_area = area;
    env.m->Show();
    env.m->Refresh_log();
    env.m->Process_messages();
    const Ref<C_Paint_table> t = env.m->Log_table;
    env.m->Focus_control(t);
    env.m->Process_messages();
    const int64_t page = t->Visible_line_count();
    ASSERT_GT(page, 3);
    // Sends one key to the table, lets it be handled and returns the first visible line
    // afterwards.
    const auto key = [&](int vk) {
        Input_type(env.m->native_handle, t->native_handle, vk, Str());
        env.m->Process_messages();
        return t->First_visible_line();
    };
    constexpr int kPage_up = 33, kPage_down = 34, kEnd = 35, kHome = 36;
    int64_t first = t->First_visible_line();
    for (int k = 0; k < 4; ++k) {
        const int64_t next = key(kPage_down);
        // A page may be off by one line either way, to allow for a partly visible row.
        EXPECT_GE(next, first + page - 1) << "Page Down " << k + 1;
        EXPECT_LE(next, first + page + 1) << "Page Down " << k + 1;
        first = next;
    }
    const int64_t back = key(kPage_up);
    EXPECT_GE(back, first - page - 1);
    EXPECT_LE(back, first - page + 1);
    EXPECT_GT(back, 0) << "Page Up went to the top";
    // From the end, Page Up leaves the last page.
    const int64_t end = key(kEnd);
    // The last page starts near 100000 less one page; two pages leave room for rounding.
    EXPECT_GT(end, 100000 - 2 * page);
    EXPECT_LT(key(kPage_up), end - page + 2);
    // The wheel moves the view alone; the keys then page on from where it stands, not from the current row.
    key(kHome);
    for (int k = 0; k < 3; ++k) Input_wheel(env.m->native_handle, t->native_handle, -120);
    env.m->Process_messages();
    const int64_t wheeled = t->First_visible_line();
    // The view has to be more than two pages down, well away from the current row that Home left
    // at the top, or the next key would prove nothing.
    ASSERT_GT(wheeled, 2 * page);
    const int64_t after = key(kPage_down);
    EXPECT_LE(after, wheeled + page + 1);
}

}  // namespace
