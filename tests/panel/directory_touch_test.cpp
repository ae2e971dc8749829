// Last-use stamps: an opened item keeps its stripe across refresh ticks, a
// refused attribute write changes nothing, and a folder's stamp is written
// again until it reads back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/panel/panel_form.h"

namespace {

// A listed folder of three files with the last-use option on; a.txt was
// used long ago, which gives the stripes their span, b.txt never.
struct Used_folder {
    Temp_dir dir;
    Ref<Panel_form> form = Make_panel_form(400, 200);
    Ref<C_Directory> d;
    bool xattrs = true;

    Used_folder() {
        const std::string a = dir.Write("a.txt", "a");
        dir.Write("b.txt", "b");
        dir.Write("c.txt", "c");
        xattrs = File_set_used_time(Str(a), Date_time_add_days(Date_time_now(), -300));
        d = Panel_on(form, dir.Path());
        d->Options.Store_time_used = true;
        d->Store_time_used_changed();
        Tick_until_complete(d);
    }
    int64_t At(const char* name) { return d->Position_of(Str(name)); }
    bool Striped(int64_t position) {
        form->table->Paint_state.Painted_row = 0;
        d->Row_striped = false;
        d->Compute_last_use_highlight(position);
        return d->Row_striped;
    }
};

TEST(Directory_touch, Opened_item_stays_striped_over_the_next_ticks) {
    Used_folder f;
    if (!f.xattrs) GTEST_SKIP() << "this file system keeps no user attributes";
    const int64_t b = f.At("b.txt");
    ASSERT_GE(b, 0);
    EXPECT_FALSE(f.Striped(b));

    f.d->Touch_item(b);
    const Date_time stamp = File_used_time(Str(f.dir / "b.txt"));
    EXPECT_LT(std::abs(Date_time_diff_seconds(stamp, Date_time_now())), 5);
    EXPECT_EQ(f.d->Items.Get(b).created.value, stamp.value);
    // The records the next refresh copies from hold the stamp as well.
    const Ref<C_Cached_dir> cache = f.d->Cached;
    EXPECT_EQ(cache->Item(cache->Position_of("b.txt")).created.value, stamp.value);
    const Ref<C_Scan_cat> scan = cache->Scan;
    EXPECT_EQ(scan->Items.Get(scan->Slot_of("b.txt")).created.value, stamp.value);

    for (int i = 0; i < 200; ++i) {
        f.d->Refresh_tick();
        ASSERT_TRUE(f.Striped(f.At("b.txt"))) << "tick " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(f.Striped(f.At("a.txt")));
}

TEST(Directory_touch, Refused_attribute_write_changes_nothing) {
    Used_folder f;
    const int64_t b = f.At("b.txt");
    ASSERT_GE(b, 0);
    const File_info_rec before = f.d->Items.Get(b);
    const Ref<C_Cached_dir> cache = f.d->Cached;
    const Date_time cached_before = cache->Item(cache->Position_of("b.txt")).created;
    f.d->Oldest_use_time = Date_time_from_ms(12345);  // a reset would zero it

    kx_os::Fault_plan_set({kx_os::Fault{kx_os::Call::Xattr, 1, 95 /* EOPNOTSUPP */, kx_os::Fault::Fail, true}});
    f.d->Touch_item(b);
    kx_os::Fault_plan_clear();

    EXPECT_EQ(f.d->Items.Get(b).created.value, before.created.value);
    EXPECT_EQ(cache->Item(cache->Position_of("b.txt")).created.value, cached_before.value);
    EXPECT_EQ(Date_time_to_ms(f.d->Oldest_use_time), 12345);
}

TEST(Directory_touch, Nothing_is_written_with_the_option_off_or_out_of_range) {
    Used_folder f;
    const int64_t b = f.At("b.txt");
    kx_os::Fault_plan_set({kx_os::Fault{kx_os::Call::Xattr, 1 << 30}});  // counts, never fails
    f.d->Touch_item(-1);
    f.d->Touch_item(f.d->Names.Count());
    f.d->Options.Store_time_used = false;
    f.d->Touch_item(b);
    EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Xattr), 0);
    kx_os::Fault_plan_clear();
}

// Each try is one write and one read back: a read that fails (or finds
// nothing) makes another try, three at most.
TEST(Directory_touch, Folder_stamp_is_tried_until_it_reads_back) {
    Temp_dir dir;
    if (!File_set_used_time(Str(dir.Path()), Date_time_now())) GTEST_SKIP() << "no user attributes here";
    const auto fail = [](int nth) { return kx_os::Fault{kx_os::Call::Xattr, nth, 61 /* ENODATA */}; };
    const struct {
        const char* name;
        std::vector<kx_os::Fault> plan;
        long calls;
    } cases[] = {
        {"reads back at once", {}, 2},
        {"first read fails", {fail(2)}, 4},
        {"every read fails", {fail(2), fail(4), fail(6)}, 6},
        {"write refused", {fail(1)}, 1},
    };
    for (const auto& c : cases) {
        std::vector<kx_os::Fault> plan = c.plan;
        plan.push_back(kx_os::Fault{kx_os::Call::Xattr, 1 << 30});  // count the rest
        kx_os::Fault_plan_set(plan);
        C_Directory::Stamp_folder(dir.Path());
        EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Xattr), c.calls) << c.name;
        kx_os::Fault_plan_clear();
    }
    EXPECT_LT(std::abs(Date_time_diff_seconds(File_used_time(Str(dir.Path())), Date_time_now())), 5);
}

// The panel hands the stamp to a job: its own thread writes nothing.
TEST(Directory_touch, Folder_stamp_is_written_by_a_job) {
    Temp_dir dir;
    if (!File_set_used_time(Str(dir.Path()), Date_time_from_unix_ms(1000))) GTEST_SKIP() << "no user attributes here";
    Ref<Panel_form> form = Make_panel_form(400, 200);
    Ref<C_Directory> d = Panel_on(form, dir.Path());
    kx_os::Fault_plan_set({kx_os::Fault{kx_os::Call::Xattr, 1 << 30}});  // counts, fails nothing
    d->Touch_folder_created();
    EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Xattr), 0);
    kx_os::Fault_plan_clear();
    ASSERT_TRUE(d->Folder_stamp_job.Wait_ended(kx_test::kHang_guard_ms));
    EXPECT_LT(std::abs(Date_time_diff_seconds(File_used_time(Str(dir.Path())), Date_time_now())), 5);
}

// The window's thread writes a stamp only on the listed entry itself: one
// that has become a link since it was listed is not followed (the write is
// refused there), and an entry of a folder reached through a link is stamped
// by a job, where the link leads.
TEST(Directory_touch, The_window_follows_no_link_to_stamp_an_entry) {
    Used_folder f;
    if (!f.xattrs) GTEST_SKIP() << "this file system keeps no user attributes";
    const std::string target = f.dir.Write("elsewhere/target.txt", "t");
    const int64_t b = f.At("b.txt");
    ASSERT_GE(b, 0);
    std::filesystem::remove(f.dir / "b.txt");
    std::filesystem::create_symlink(target, f.dir / "b.txt");
    f.d->Touch_item(b);
    EXPECT_EQ(File_used_time(Str(target)).value, 0) << "the stamp followed a link the listing did not know";

    Temp_dir links;
    std::filesystem::create_directory_symlink(f.dir.Path(), links / "through");
    Ref<C_Directory> d = Panel_on(f.form, links / "through");
    d->Options.Store_time_used = true;
    Tick_until_complete(d);
    const int64_t c = d->Position_of(Str("c.txt"));
    ASSERT_GE(c, 0);
    kx_os::Fault_plan_set({kx_os::Fault{kx_os::Call::Xattr, 1 << 30}});  // counts, fails nothing
    d->Touch_item(c);
    EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Xattr), 0) << "written through the link from the window's thread";
    kx_os::Fault_plan_clear();
    kx_test::Wait_until([&] { return File_used_time(Str(f.dir / "c.txt")).value != 0; });
    EXPECT_LT(std::abs(Date_time_diff_seconds(File_used_time(Str(f.dir / "c.txt")), Date_time_now())), 5);
}

}  // namespace
