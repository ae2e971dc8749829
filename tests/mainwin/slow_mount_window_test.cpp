// The window over a slow mount (the tests' FUSE file system, every call there
// waiting seconds): a folder there open in a tab, the Computer view, the
// folder picker opening it, previews of its files, Enter on a document in
// it, and the end of the program. No tick of the window waits for the mount.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "gui/native/keys.h"
#include "gui/native/testing/synthetic_input.h"
#include "dialogs/select_dir.h"
#include "fileops/copy_move.h"
#include "listing/path_is_dir.h"
#include "gui/edit.h"
#include "panel/computer.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "panel/launch.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// Every call on the mount waits this long: a step of the window that made one
// would hold the window that long.
constexpr int kMount_wait_ms = 6000;

// Runs each piece of the window's work and notes the first that reached the
// mount from the window's thread: the mount counts its callers by thread, so
// the check holds however busy the machine is.
class Tick_watch {
public:
    explicit Tick_watch(const Slow_mount& m) : m_(m) {}
    void Run(const char* what, const std::function<void()>& work) {
        const int before = m_.Calls_from();
        work();
        if (m_.Calls_from() != before && waited_.empty()) waited_ = what;
    }
    // The first piece of work that waited for the mount ("" when none did).
    const std::string& Waited() const { return waited_; }

private:
    const Slow_mount& m_;
    std::string waited_;
};

// Once the mount answers again, the jobs left behind on it end. Every job is
// told to stop, but only those on the mount's lane are waited for: the
// Computer view also probes mounts of other programs (other test programs'
// slow mounts, some made to hang for minutes), and those probes end only
// when their mount answers.
bool Jobs_on_mount_end(const Slow_mount& m) {
    (void)Jobs_cancel_all(0);
    return Jobs_finish_lane(Job_lane_of_path(m.Path()), 20000);
}

}  // namespace

// Reached by its own path, and by a link on the local disk that leads there.
TEST(Slow_mount_window, No_tick_waits_for_a_mount_that_waits) {
    Temp_dir backing;
    backing.Write("doc.txt", "words\n");
    backing.Write("sub/inner/x.txt", "x");
    backing.Write("picture.png", "not really");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    ASSERT_TRUE(May_block(m.Path()));
    Temp_dir home;
    ASSERT_EQ(symlink(m.Path().c_str(), (home / "nas").c_str()), 0);
    for (const std::string& where : {m.Path(), home / "nas"}) {
        SCOPED_TRACE(where);
        m.Set_wait(kMount_wait_ms);
        Tick_watch watch(m);
        {
            Kestrel_fixture f;
            C_Kestrel& k = *f.window;
            auto ticks = [&](int n) {
                for (int i = 0; i < n; ++i) {
                    watch.Run("refresh tick", [&] { k.Refresh_tick_step(); });
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            };
            // A first tab on a local folder: what a window does once (fonts,
            // layout) is not timed with the mount's.
            k.Open_path_in_tab(Str(backing.Path() + "/"), false);
            for (int i = 0; i < 3; ++i) k.Refresh_tick_step();
            // A folder on the mount in a tab of its own, and entered in place.
            watch.Run("open a tab", [&] { k.Open_path_in_tab(Str(where + "/"), false); });
            ticks(5);
            watch.Run("enter it", [&] { k.Open_in_place(Str(where + "/sub/")); });
            ticks(5);
            // The folder check a typed address or the way back asks.
            watch.Run("the folder check", [&] { (void)C_Path_is_dir::Path_is_dir(Str(where + "/sub")); });
            // The Computer view, with the mount among its volumes.
            watch.Run("open the Computer view", [&] { k.Open_path_in_tab(Str(kComputer_path), false); });
            ticks(5);
            // Previews of the files there.
            DynAObj<C_Preview> previews;
            for (const char* name : {"/doc.txt", "/picture.png", "/sub/"})
                watch.Run("preview", [&] { k.Get_preview(Str(where + name), Rect_make(0, 0, 100, 100), previews); });
            // The folder picker opening a folder there.
            Ref<C_Select_dir> picker;
            watch.Run("the picker", [&] { picker = Make<C_Select_dir>(f.screen, Str(where + "/sub")); });
            for (int i = 0; i < 5; ++i) watch.Run("the picker's tick", [&] { picker->Take_listings(); });
            // Enter on a document there: its application is looked up by a job.
            const Ref<C_Process_queue> queue = Make<C_Process_queue>();
            St_launch_process__C_Directory record;
            record.Program = Str(where + "/doc.txt");
            watch.Run("Enter on a document", [&] { queue->Start_record(record, Str(where + "/")); });
            for (int i = 0; i < 5; ++i) watch.Run("the launch check", [&] { queue->Finish_check(Str(where + "/")); });
            // A copy from there into a local folder.
            Ref<C_Copy_move> copy = Make<C_Copy_move>(f.screen);
            copy->Mode = Copy_mode::Copy;
            watch.Run("a copy from there", [&] {
                DynAStr sources, targets;
                sources.Append(Str(where + "/doc.txt"));
                targets.Append(Str(home / "copies"));
                copy->Add_task(sources, targets);
            });
            for (int i = 0; i < 10; ++i) {
                watch.Run("the copy's tick", [&] { copy->Run_task(); });
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ticks(5);
            EXPECT_EQ(watch.Waited(), "");
            Ref_dispose_now(picker);
            Ref_dispose_now(queue);
            Ref_dispose_now(copy);
            // The program's end: every job is told to stop, the stuck ones are left behind.
            watch.Run("the end", [&] { (void)Jobs_cancel_all(300); });
            EXPECT_EQ(watch.Waited(), "");
        }
        // The mount answers again: the jobs left behind end, and nothing waits for them.
        m.Set_wait(0);
        EXPECT_TRUE(Jobs_on_mount_end(m));
    }
}

namespace {
double g_clock_ms = 0;
Date_time Test_clock() { return Date_time_from_ms(g_clock_ms); }
}  // namespace

// A folder just opened that has brought nothing yet is asked again sooner
// than the usual tick, so its first rows need not wait one: until its rows
// come, or for a second at most (a mount that stays silent is asked at the
// usual pace); then somewhat sooner until it is listed whole.
TEST(Slow_mount_window, Ticks_come_sooner_until_a_new_folder_is_listed) {
    Temp_dir backing;
    backing.Write("a.txt", "a");
    backing.Write("b.txt", "b");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        k.Open_in_place(Str(backing.Path() + "/"));
        for (int i = 0; i < 3; ++i) k.Refresh_tick_step();
        const int64_t usual = k.Timer_refresh->Interval;
        EXPECT_GE(usual, 100);
        // Each call on the mount now waits: the open's own tick brings nothing.
        m.Set_wait(400);
        k.Open_in_place(Str(m.Path() + "/"));
        const Ref<C_Directory> d = Ref_cast<C_Directory>(k.Current_content());
        ASSERT_FALSE(d.Is_null());
        ASSERT_EQ(d->Names.Count(), 0);
        EXPECT_LT(k.Timer_refresh->Interval, usual);
        // Past a second without rows: the usual pace.
        const double opened_ms = Date_time_to_ms(d->First_refresh_time);
        const Date_time_clock real = Date_time_clock_set(&Test_clock);
        g_clock_ms = opened_ms + 1100;
        k.Set_refresh_interval();
        EXPECT_GE(k.Timer_refresh->Interval, 100);
        g_clock_ms = opened_ms + 500;
        k.Set_refresh_interval();
        EXPECT_LT(k.Timer_refresh->Interval, usual);
        Date_time_clock_set(real);
        // The rows come: sooner still while names come in (their details
        // follow at the usual pace), the usual pace once it is whole.
        int64_t shown = 0;
        for (const auto start = std::chrono::steady_clock::now(); !d->Listing_complete && !kx_test::Past_guard(start);) {
            k.Refresh_tick_step();
            // A panel that finds the machine busy (its ticks waited for a
            // core) keeps the usual pace on purpose: only a listing under way
            // by its own account asks for the sooner tick.
            if (d->Names.Count() > shown && d->Listing_under_way()) {
                EXPECT_LT(k.Timer_refresh->Interval, usual);
            }
            shown = d->Names.Count();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(d->Listing_complete);
        EXPECT_EQ(d->Names.Count(), 2);
        EXPECT_GE(k.Timer_refresh->Interval, 100);
        m.Set_wait(0);
    }
    EXPECT_TRUE(Jobs_on_mount_end(m));
}

// A mount that answers each call in 1 or 3 seconds opens, by Enter on its
// folder or by its address typed: its items come, meanwhile the panel stays
// on it with a note that it is being read (never the parent shown empty),
// and Backspace leads back to the folder it was opened from.
TEST(Slow_mount_window, A_slow_mount_opens_with_a_note_meanwhile) {
    Temp_dir backing;
    backing.Write("a.txt", "a");
    backing.Write("b.txt", "b");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const Str parent = Str(m.Path().substr(0, m.Path().rfind('/') + 1));  // the folder holding the mount
    const Str inside = Str(m.Path() + "/");
    for (const int wait_ms : {1000, 3000}) {
        for (const bool typed : {false, true}) {
            SCOPED_TRACE(std::to_string(wait_ms) + (typed ? " ms, typed" : " ms, Enter"));
            Kestrel_fixture f;
            C_Kestrel& k = *f.window;
            // The folder holding the mount lists whole while the mount hangs:
            // its root is a folder known without asking it.
            m.Set_wait(120000);
            k.Open_in_place(parent);
            Ref<C_Directory> above = Ref_cast<C_Directory>(k.Current_content());
            kx_test::Wait_until([&] { return above->Listing_complete; }, [&] { k.Refresh_tick_step(); });
            ASSERT_TRUE(above->Listing_complete) << "the parent waited on the mount";
            EXPECT_GE(above->Position_of(Str(m.Path().substr(m.Path().rfind('/') + 1) + "/")), 0);
            // The mount's first answer is held until the note has been seen:
            // on a busy machine one tick may outlast a call of wait_ms.
            const size_t before = m.Paths_called().size();
            if (typed) {
                k.Focus_control(k.Address_edit);
                k.Address_edit->Set_text(inside);
                Input_type(k.native_handle, k.Address_edit->native_handle, kVk_return, Str());
            } else {
                k.Open_in_place(inside);
            }
            ASSERT_TRUE(kx_test::Wait_until([&] { return m.Paths_called().size() > before; },
                                            [&] { k.Refresh_tick_step(); }));
            k.Refresh_tick_step();
            Ref<C_Directory> d = Ref_cast<C_Directory>(k.Current_content());
            ASSERT_FALSE(d.Is_null());
            ASSERT_EQ(d->Get_path(), inside) << k.Status_text;
            EXPECT_NE(d->Status_text(false).View().find("Reading " + m.Path()), std::string_view::npos)
                << d->Status_text(false);
            // Let the held call go; the later ones wait wait_ms each.
            m.Set_wait(0);
            const size_t held = m.Paths_called().size();
            kx_test::Wait_until([&] { return m.Paths_called().size() > held || d->Listing_complete; },
                                [&] { k.Refresh_tick_step(); });
            m.Set_wait(wait_ms);
            const auto started = std::chrono::steady_clock::now();
            for (int i = 0; !kx_test::Past_guard(started); ++i) {  // the mount is read by a worker
                k.Refresh_tick_step();
                d = Ref_cast<C_Directory>(k.Current_content());
                ASSERT_FALSE(d.Is_null());
                ASSERT_EQ(d->Get_path(), inside) << "tick " << i << ": " << k.Status_text;
                if (d->Listing_complete) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_TRUE(d->Listing_complete);
            EXPECT_EQ(d->Names.Count(), 2);
            // Again, and back while it waits.
            k.Open_in_place(parent);
            k.Open_in_place(inside);
            k.Refresh_tick_step();
            k.History_back();
            EXPECT_EQ(k.Current_content()->Get_path(), parent);
            // And forward into it again, while it is still slow.
            k.History_forward();
            EXPECT_EQ(k.Current_content()->Get_path(), inside);
            m.Set_wait(0);
        }
    }
    EXPECT_TRUE(Jobs_on_mount_end(m));
}

// A hung mount unmounted lazily while the window's listing there is held, and
// another mount made at once at the same point: the new one lists.
TEST(Slow_mount_window, A_mount_made_where_a_hung_one_was_lazily_unmounted_lists) {
    Temp_dir old_backing;
    mkdir((old_backing / "sub").c_str(), 0755);
    Temp_dir new_backing;
    for (const char* name : {"n1.txt", "n2.txt", "n3.txt"}) new_backing.Write(name, "n");
    Slow_mount old(old_backing.Path());
    Slow_mount fresh(new_backing.Path());
    if (!old.Available()) GTEST_SKIP() << old.Why_not();
    if (!fresh.Available()) GTEST_SKIP() << fresh.Why_not();
    const std::string point = old.Path();
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        old.Set_wait(120000);
        k.Open_in_place(Str(point + "/sub/"));
        // The listing's worker is held on the old mount.
        ASSERT_TRUE(kx_test::Wait_until([&] { return !old.Paths_called().empty(); }, [&] { k.Refresh_tick_step(); }));
        ASSERT_EQ(umount2(point.c_str(), MNT_DETACH), 0);
        // The new mount at the same point (the fresh one's file system, bound there).
        ASSERT_EQ(mount(fresh.Path().c_str(), point.c_str(), nullptr, MS_BIND, nullptr), 0);
        k.Open_in_place(Str(point + "/"));
        Ref<C_Directory> d;
        const bool listed = kx_test::Wait_until(
            [&] {
                d = Ref_cast<C_Directory>(k.Current_content());
                return !d.Is_null() && d->Listing_complete;
            },
            [&] { k.Refresh_tick_step(); });
        EXPECT_TRUE(listed) << "the new mount waited behind the old one's held calls";
        if (listed) {
            EXPECT_EQ(d->Names.Count(), 3);
        }
        umount2(point.c_str(), MNT_DETACH);
        old.Set_wait(0);  // the held calls end
        (void)Jobs_cancel_all(0);
        EXPECT_TRUE(Jobs_finish_lane(Job_lane_of_path(fresh.Path()), 20000));
    }
}
