// The refresh tick on real folders: the listing fills the panel, outside
// changes show, vanished rows go exactly, pending names wait for their items,
// and a retired or busy panel leaves its rows alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "listing/scan_cat.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/panel/panel_form.h"
#include "tests/panel/recording_host.h"

namespace {

using Names_list = std::vector<std::string>;

// A clock the test steps by hand.
double g_clock_ms = 0;
Date_time Test_clock() { return Date_time_from_ms(g_clock_ms); }

class Stepped_clock {
public:
    Stepped_clock() {
        g_clock_ms = Date_time_to_ms(Date_time_now());
        old_ = Date_time_clock_set(&Test_clock);
    }
    ~Stepped_clock() { Date_time_clock_set(old_); }
    void Advance(double ms) { g_clock_ms += ms; }

private:
    Date_time_clock old_;
};

Names_list Sorted_copy(Names_list v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Ticks until the visible rows are the expected ones; the folder is read by a
// worker between ticks.
bool Tick_until_rows(const Ref<C_Directory>& d, const Names_list& want) {
    return kx_test::Wait_until([&] { return Sorted_copy(Row_names(d)) == Sorted_copy(want); },
                               [&] { d->Refresh_tick(); });
}

}  // namespace

TEST(Directory_refresh, Ticks_until_the_listing_is_complete_give_the_folder) {
    Temp_dir dir;
    dir.Write("b.txt", "12");
    dir.Write("a.doc", "1");
    dir.Write("sub/inner.txt", "x");
    dir.Write(".hidden", "x");
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    EXPECT_EQ(d->Names.Count(), 0);  // empty until the cache delivers
    Tick_until_complete(d);
    ASSERT_TRUE(d->Listing_complete);
    EXPECT_EQ(Row_names(d), (Names_list{"sub/", "a.doc", "b.txt"}));
    EXPECT_EQ(d->Names.Count(), 4);  // the hidden file is listed, not shown
    EXPECT_EQ(d->Items.Count(), 4);
    EXPECT_EQ(d->Items.Get(d->Position_of(Str("b.txt"))).size, 2);
    EXPECT_EQ(f->table->Line_count(), 4);  // the header and three rows
}

TEST(Directory_refresh, Outside_create_delete_and_rename_appear) {
    Temp_dir dir;
    dir.Write("keep.txt", "k");
    dir.Write("old_name.txt", "o");
    dir.Write("doomed.txt", "d");
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    Tick_until_complete(d);
    ASSERT_EQ(rename((dir / "old_name.txt").c_str(), (dir / "new_name.txt").c_str()), 0);
    ASSERT_EQ(unlink((dir / "doomed.txt").c_str()), 0);
    dir.Write("created.txt", "c");
    EXPECT_TRUE(Tick_until_rows(d, {"keep.txt", "new_name.txt", "created.txt"}));
    EXPECT_EQ(d->Names.Count(), 3);
}

TEST(Directory_refresh, Two_files_deleted_outside_while_sorted_by_size_go_exactly) {
    Temp_dir dir;
    // Names run a..f while the rows run by size, so positions and rows differ.
    const char* const names[] = {"a", "b", "c", "d", "e", "f"};
    const int sizes[] = {50, 10, 40, 20, 60, 30};
    for (int i = 0; i < 6; ++i) dir.Write(names[i], std::string(static_cast<size_t>(sizes[i]), 'x'));
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    d->Sort_order = BY_SIZE;
    Tick_until_complete(d);
    ASSERT_EQ(Row_names(d), (Names_list{"b", "d", "f", "c", "a", "e"}));
    d->Select_item(d->Position_of(Str("e")));
    d->Select_item(d->Position_of(Str("d")));
    ASSERT_EQ(unlink((dir / "d").c_str()), 0);
    ASSERT_EQ(unlink((dir / "a").c_str()), 0);
    ASSERT_TRUE(Tick_until_rows(d, {"b", "f", "c", "e"}));
    EXPECT_EQ(Row_names(d), (Names_list{"b", "f", "c", "e"}));
    EXPECT_EQ(d->Names.Count(), 4);
    EXPECT_EQ(d->Items.Count(), 4);
    EXPECT_EQ(d->Items.Get(d->Position_of(Str("c"))).size, 40);
    DynAStr selected = d->Selection_text();
    ASSERT_EQ(selected.Count(), 1);
    EXPECT_EQ(selected.Get(0), "e");
}

// A row the on-screen look found gone comes back when its file is made again,
// whether or not the folder cache noticed it go in between.
TEST(Directory_refresh, A_file_deleted_and_made_again_outside_comes_back) {
    Temp_dir dir;
    for (const char* n : {"a.txt", "b.txt"}) dir.Write(n, "x");
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    Tick_until_complete(d);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(unlink((dir / "b.txt").c_str()), 0);
        ASSERT_TRUE(Tick_until_rows(d, {"a.txt"}));
        dir.Write("b.txt", "again");
        EXPECT_TRUE(Tick_until_rows(d, {"a.txt", "b.txt"}));
    }
}

TEST(Directory_refresh, A_file_rewritten_outside_moves_to_its_place_in_a_size_order) {
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending);
        Temp_dir dir;
        dir.Write("a", std::string(10, 'x'));
        dir.Write("b", std::string(20, 'x'));
        dir.Write("c", std::string(30, 'x'));
        Ref<Panel_form> f = Make_panel_form(400, 300);
        Ref<C_Directory> d = Panel_on(f, dir.Path());
        d->Sort_order = BY_SIZE;
        d->Sort_descending = descending;
        Tick_until_complete(d);
        const auto in_order = [descending](Names_list v) {
            if (descending) std::reverse(v.begin(), v.end());
            return v;
        };
        ASSERT_EQ(Row_names(d), in_order({"a", "b", "c"}));
        dir.Write("a", std::string(40, 'x'));  // the row stays shown: only its place changes
        ASSERT_TRUE(kx_test::Wait_until([&] { return d->Items.Get(d->Position_of(Str("a"))).size == 40; },
                                        [&] { d->Refresh_tick(); }));
        EXPECT_EQ(Row_names(d), in_order({"b", "c", "a"}));
    }
}

TEST(Directory_refresh, Pending_names_wait_for_their_items_until_the_listing_is_complete) {
    Temp_dir dir;
    dir.Write("here.txt", "h");
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    Tick_until_complete(d);
    Stepped_clock clock;
    DynAStr names;
    names.Append(Str("late.txt"));
    names.Append(Str("never.txt"));
    d->Select_after_refresh(names);
    d->Refresh_tick();
    EXPECT_EQ(d->Selected.Count(), 0);
    EXPECT_EQ(d->Pending_selection.Count(), 2);

    dir.Write("late.txt", "l");
    double waited_ms = 0;
    kx_test::Wait_until([&] { return d->Selected.Count() != 0; }, [&] {
        if (waited_ms < 2000) {  // well within the 3 s a pending name waits
            clock.Advance(1);
            waited_ms += 1;
        }
        d->Refresh_tick();
    });
    ASSERT_EQ(d->Selection_text().Count(), 1);
    EXPECT_EQ(d->Selection_text().Get(0), "late.txt");
    EXPECT_EQ(d->Pending_selection.Count(), 2);  // within 3 s both names stay pending

    clock.Advance(3100);
    d->Refresh_tick();
    EXPECT_EQ(d->Pending_selection.Count(), 0);  // the listing is complete: never.txt is dropped
    ASSERT_EQ(d->Selection_text().Count(), 1);
    EXPECT_EQ(d->Selection_text().Get(0), "late.txt");
}

TEST(Directory_refresh, A_name_with_a_quote_and_a_newline_is_selected_whole) {
    Temp_dir dir;
    const std::string odd = "say \"hi\"\nthere.txt";
    dir.Write(odd, "x");
    dir.Write("say ", "x");
    dir.Write("there.txt", "x");
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    Tick_until_complete(d);
    DynAStr names;
    names.Append(Str(odd));
    EXPECT_TRUE(d->Set_selection_text(names));
    DynAStr selected = d->Selection_text();
    ASSERT_EQ(selected.Count(), 1);
    EXPECT_EQ(selected.Get(0), odd);
}

TEST(Directory_refresh, A_retired_panel_changes_nothing) {
    Temp_dir dir;
    dir.Write("a.txt", "a");
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    Tick_until_complete(d);
    d->Retired = true;
    dir.Write("b.txt", "b");
    ASSERT_EQ(unlink((dir / "a.txt").c_str()), 0);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(d->Refresh_tick());
    EXPECT_EQ(Row_names(d), (Names_list{"a.txt"}));
}

TEST(Directory_refresh, Mouse_movement_holds_the_refresh_for_half_a_second) {
    Temp_dir dir;
    dir.Write("a.txt", "a");
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    Tick_until_complete(d);
    Stepped_clock clock;
    clock.Advance(1000);  // the panel's own change lies in the past
    // The cache lists the new file before the ticks, so only the throttle can hold it back.
    auto cache_lists = [&](const char* name) {
        return kx_test::Wait_until([&] { return d->Cached->Position_of(name) >= 0; },
                                   [&] { d->Cached->Poll_listing(); });
    };
    dir.Write("b.txt", "b");
    ASSERT_TRUE(cache_lists("b.txt"));
    for (int i = 0; i < 10; ++i) {
        d->Last_mouse_move_time = Date_time_now();  // the mouse keeps moving
        clock.Advance(100);
        d->Refresh_tick();
    }
    EXPECT_EQ(Row_names(d), (Names_list{"a.txt"}));
    clock.Advance(500);
    d->Refresh_tick();
    EXPECT_EQ(Row_names(d), (Names_list{"a.txt", "b.txt"}));
    // Right after an own change the tick goes on even while the mouse moves.
    dir.Write("c.txt", "c");
    ASSERT_TRUE(cache_lists("c.txt"));
    d->Last_mouse_move_time = Date_time_now();
    d->Last_own_change_time = Date_time_now();
    d->Refresh_tick();
    EXPECT_EQ(Row_names(d), (Names_list{"a.txt", "b.txt", "c.txt"}));
}

// On a network or CD file system the window's thread asks the folder nothing:
// no on-screen check of rows, no look-up of an item this panel deleted, no
// description file (the rows go by name). A row that went leaves with the
// cache's next pass, read by its worker. On a local folder a look of the
// test's own shows the count catches calls of this thread.
TEST(Directory_refresh, On_a_network_mount_the_window_thread_asks_the_folder_nothing) {
    for (const bool network : {true, false}) {
        SCOPED_TRACE(network ? "network" : "local");
        Temp_dir dir;
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) dir.Write(n, "x");
        dir.Write("descript.ion", "b.txt 0 first\n");
        if (network)
            C_Cached_dir::Set_mountinfo_for_test("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 22 0:40 / " + dir.Path() +
                                                 " rw - nfs4 srv:/x rw\n");
        Ref<Panel_form> f = Make_panel_form(400, 300);
        Ref<C_Directory> d = Panel_on(f, dir.Path());
        Tick_until_complete(d);
        // A plan that fails nothing, so that calls are counted.
        kx_os::Fault_plan_set({kx_os::Fault{.call = kx_os::Call::Symlink, .nth = 1000000}});
        const int64_t c = d->Position_of(Str("c.txt"));
        File_info_rec item = d->Items.Get(c);
        item.attributes |= C_Directory::kAttr_deleted_here;
        d->Items.Set(c, item);
        ASSERT_EQ(unlink((dir / "c.txt").c_str()), 0);
        d->Set_sort_order(BY_DESCR);
        EXPECT_TRUE(Tick_until_rows(d, {"a.txt", "b.txt", "descript.ion"}));
        const Names_list want =
            network ? Names_list{"a.txt", "b.txt", "descript.ion"} : Names_list{"b.txt", "a.txt", "descript.ion"};
        // A local folder's description file is read by a job: its answer sorts again.
        if (!network) {
            EXPECT_TRUE(kx_test::Wait_until([&] { return Row_names(d) == want; }, [&] { d->Refresh_tick(); }));
        }
        EXPECT_EQ(Row_names(d), want);
        // On a local folder the ticks may or may not have asked by now (its
        // looks may come from jobs): one look of our own shows the count counts.
        if (!network) {
            struct stat st {};
            (void)kx_os::Fstatat(AT_FDCWD, dir.Path(), &st, AT_SYMLINK_NOFOLLOW);
        }
        const long calls = kx_os::Calls_counted_here(kx_os::Call::Stat) +
                           kx_os::Calls_counted_here(kx_os::Call::Open) +
                           kx_os::Calls_counted_here(kx_os::Call::Readdir);
        if (network)
            EXPECT_EQ(calls, 0);
        else
            EXPECT_GT(calls, 0);
        kx_os::Fault_plan_clear();
        C_Cached_dir::Set_mountinfo_for_test("");
    }
}

// A watched folder at rest costs an idle tick no file-system call (no look-up
// of the rows on screen, nor of the folder), and a file deleted outside leaves
// the rows with the ticks after it, whose look-ups are a job's.
TEST(Directory_refresh, A_resting_watched_folder_is_asked_nothing_until_it_changes) {
    Temp_dir dir;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) dir.Write(n, "x");
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    Tick_until_complete(d);
    ASSERT_TRUE(kx_test::Wait_until([&] { return d->Cached->Scan->Resting(); }, [&] { d->Refresh_tick(); })) << "the folder's file system reports no changes";
    // The window's own calls on the folder and its items. Others it may make
    // (the volume table read again when a mount elsewhere changes) never
    // wait on this folder's file system.
    std::atomic<int> window_calls{0};
    std::vector<kx_os::Fault> plan;
    for (const kx_os::Call call : {kx_os::Call::Stat, kx_os::Call::Open, kx_os::Call::Readdir}) {
        kx_os::Fault count{.call = call, .action = kx_os::Fault::Before, .repeat = true, .in_path = dir.Path()};
        count.before = [&window_calls, window = std::this_thread::get_id()] {
            if (std::this_thread::get_id() == window) ++window_calls;
        };
        plan.push_back(count);
    }
    kx_os::Fault_plan_set(plan);
    const auto calls = [&] { return window_calls.load(); };
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(d->Refresh_tick());
    EXPECT_FALSE(d->Folder_gone());
    EXPECT_EQ(calls(), 0);
    ASSERT_EQ(unlink((dir / "b.txt").c_str()), 0);
    EXPECT_TRUE(Tick_until_rows(d, {"a.txt", "c.txt"}));
    EXPECT_EQ(Row_names(d), (Names_list{"a.txt", "c.txt"}));
    EXPECT_EQ(calls(), 0);
    // One look of our own shows the count counts.
    struct stat st {};
    (void)kx_os::Fstatat(AT_FDCWD, dir.Path() + "/a.txt", &st, AT_SYMLINK_NOFOLLOW);
    EXPECT_EQ(calls(), 1);
    kx_os::Fault_plan_clear();
}

// While a copy or move of the window changes the folder shown, the folder is
// re-listed once a second: in between the ticks start no pass and the rows
// stay; at that pace they follow; and once the job has ended they follow at
// the usual pace again.
TEST(Directory_refresh, A_folder_a_job_of_the_window_changes_is_relisted_once_a_second) {
    Stepped_clock clock;
    Temp_dir dir;
    dir.Write("a.txt", "x");
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    Tick_until_complete(d);
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Recording_host> host = Make<Recording_host>(screen);
    d->Main_window = host;
    host->job_folders = {d->Path.Text()};
    d->Refresh_tick();  // the last full tick before the job's changes
    const int64_t passes = d->Cached->Scan->Passes_started();
    dir.Write("b.txt", "x");
    for (int i = 0; i < 50; ++i) d->Refresh_tick();
    clock.Advance(999);
    d->Refresh_tick();
    EXPECT_EQ(Row_names(d), (Names_list{"a.txt"}));
    EXPECT_EQ(d->Cached->Scan->Passes_started(), passes);
    EXPECT_TRUE(kx_test::Wait_until([&] { return Row_names(d) == Names_list{"a.txt", "b.txt"}; }, [&] {
        clock.Advance(1000);
        d->Refresh_tick();
    }));
    host->job_folders.clear();
    dir.Write("c.txt", "x");
    EXPECT_TRUE(Tick_until_rows(d, {"a.txt", "b.txt", "c.txt"}));
    d->Main_window = Weak<C_Form>();
    Ref_dispose_now(host);
    Ref_dispose_now(screen);
}

// Whether the folder shown is gone is a job's look: the window's thread asks
// the file system nothing, and the answer comes with the look after the fact.
TEST(Directory_refresh, A_gone_folder_is_told_by_a_job) {
    Temp_dir dir;
    const std::string folder = dir / "shown";
    std::filesystem::create_directories(folder);
    Ref<C_Directory> d = Make<C_Directory>();
    d->Path = Str(folder + "/");
    // A fixed mount table: its own reading (of /proc) counts no call here.
    Volume_fixture_set("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    (void)May_block("/");  // the table is read now, before the count
    kx_os::Fault_plan_set({kx_os::Fault{.call = kx_os::Call::Symlink, .nth = 1000000}});
    EXPECT_FALSE(d->Folder_gone());
    ASSERT_TRUE(d->Gone_probe.Wait_ended(kx_test::kHang_guard_ms));
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(d->Folder_gone()) << "the last look found it";
    ASSERT_TRUE(d->Gone_probe.Wait_ended(kx_test::kHang_guard_ms));
    EXPECT_TRUE(d->Folder_gone());
    EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Stat), 0);
    kx_os::Fault_plan_clear();
    Volume_fixture_set("");
    // Another folder is not answered for by the look at the last one.
    d->Path = Str(dir.Path() + "/");
    EXPECT_FALSE(d->Folder_gone());
}

// Ticks whose work grows with the step's budget (the names it reads, then
// merges and sorts), on a lightly and a heavily loaded machine: after a few
// ticks the steering leaves a turn room for a paint, so a key pressed during
// a tick is answered within 50 ms. A tick that cheap at the top budget keeps it.
TEST(Directory_refresh, The_step_budget_leaves_a_turn_room_for_the_paint) {
    constexpr double kPaint_ms = 20;
    struct Machine {
        double fixed_ms;  // the tick's cost however many names came
        double per_budget_ms;  // its cost per ms the step read
    };
    for (const Machine m : {Machine{1, 1.2}, Machine{3, 2.5}, Machine{0, 3}}) {
        SCOPED_TRACE(m.per_budget_ms);
        double budget = 10;
        double tick_ms = 0;
        for (int i = 0; i < 12; ++i) {
            tick_ms = m.fixed_ms + m.per_budget_ms * budget;
            budget = C_Directory::Next_step_budget(budget, tick_ms);
        }
        EXPECT_LE(tick_ms + kPaint_ms, 50.0);
        EXPECT_GT(tick_ms, C_Directory::kTick_goal_ms / 2);  // not starved either
    }
    // Far quicker ticks grow the budget to its top and stay there.
    double budget = 10;
    for (int i = 0; i < 12; ++i) budget = C_Directory::Next_step_budget(budget, 0.2 * budget);
    EXPECT_EQ(budget, C_Cached_dir::kStep_budget_ms);
    // One tick that waited long for a core drops the budget to its floor, not to nothing.
    EXPECT_GT(C_Directory::Next_step_budget(budget, 5000), 0);
    EXPECT_LT(C_Directory::Next_step_budget(budget, 5000), 10);
}

// A listing taken in a few names a tick: after every tick the status line
// counts the rows as they stand (the totals add the rows each tick brought
// rather than counting them all again).
TEST(Directory_refresh, The_status_line_follows_a_listing_that_comes_in_over_many_ticks) {
    Temp_dir dir;
    for (int i = 0; i < 400; ++i) dir.Write("f" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".jpg"), std::string(i % 7, 'x'));
    for (int i = 0; i < 6; ++i) dir.Write("d" + std::to_string(i) + "/inner", "x");
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    d->Cached = Make<C_Cached_dir>();
    d->Cached->Path = d->Path;
    d->Cached->Start_listing();
    int ticks_with_rows = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; !d->Listing_complete && !kx_test::Past_guard(started); ++i) {
        d->Cached->Set_step_cap(25);  // the tick's steering moves it
        d->Refresh_tick();
        int64_t files = 0, folders = 0;
        double size = 0;
        for (int64_t r = 0; r < d->Visible.Count(); ++r) {
            const int64_t p = d->Visible.Get(r);
            if (Is_folder_name(d->Names.Get(p).View())) {
                ++folders;
            } else {
                ++files;
                size += d->Items.Get(p).size;
            }
        }
        if (files + folders > 0) ++ticks_with_rows;
        if (files + folders == 0) continue;
        const std::string size_text = C_Directory::Size_text(size).Text();
        ASSERT_EQ(d->Status_text(false).Text(), "Total: " + std::to_string(files + folders) + "    [files: " +
                                                    std::to_string(files) + " dirs: " + std::to_string(folders) +
                                                    "]        " + size_text + " from total " + size_text)
            << "tick " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the folder is read by a worker
    }
    ASSERT_TRUE(d->Listing_complete);
    EXPECT_EQ(d->Visible.Count(), 406);
    EXPECT_GT(ticks_with_rows, 5);  // the rows came over many ticks
}
