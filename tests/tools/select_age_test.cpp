// The delete-by-age dialog over a temporary tree with set file times and the
// recording delete window: what is handed over, in which batches and kinds,
// and what a cancel, the recursive box and symbolic links change.
#include "tools/select_age.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "fileops/delete.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// Sets the modification time of the entry itself (a link's own time).
void Set_time(const std::string& path, Date_time t) {
    const int64_t ms = Date_time_to_unix_ms(t);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class Select_age : public ::testing::Test {
protected:
    void SetUp() override {
        d = Make<C_Select_age>(f.screen);
        d->Main_window = f.window;
        f.window->Age_dialog = d;
        limit = Date_time_from_ymd(2020, 6, 1);
        old_time = Date_time_from_ymd(2019, 3, 4);
        new_time = Date_time_from_ymd(2021, 1, 1);
    }
    void TearDown() override {
        Ref_dispose_now(d);
        C_QX9_form::Process_messages();
    }
    std::string File(const std::string& name, Date_time t) {
        const std::string p = dir.Write(name, "x");
        Set_time(p, t);
        return p;
    }
    std::string Folder(const std::string& name) {
        std::filesystem::create_directories(dir / name);
        return dir / name + "/";
    }
    void Set_limit(Date_time t) {
        d->Date_picker->Set_value(t);
        d->event_sender = d->Date_picker;
        d->On_change();
    }
    void Click(const Ref<C_Control>& c) {
        d->event_sender = c;
        d->On_click();
    }
    // The paths given, then Start, then ticks until the walk ends.
    void Walk(const std::vector<std::string>& paths) {
        d->Cancelled = false;
        for (const std::string& p : paths) d->Items.Append(Str(p));
        Click(d->Start_button);
        Ticks(200);
    }
    // Ticks of the walk, each after the listing under way has ended.
    void Ticks(int most) {
        for (int i = 0; i < most && d->Walking(); ++i) {
            d->Finish_listing();
            d->Work_step();
            // The tests read the delete list: the window's own ticks must not take it.
            if (!Deleter().Is_null()) Deleter()->Timer->Set_enabled(false);
        }
    }
    Ref<C_Delete> Deleter() { return f.window->Delete_window; }
    // Every handed-over path below the temp folder, sorted.
    std::vector<std::string> Handed() {
        std::vector<std::string> out;
        for (const Str& s : Deleter()->Delete_list) out.push_back(std::string(s.View()).substr(dir.Path().size() + 2));
        std::sort(out.begin(), out.end());
        return out;
    }

    Kestrel_fixture f;
    Temp_dir dir;
    Ref<C_Select_age> d;
    Date_time limit, old_time, new_time;
};

TEST_F(Select_age, Starts_at_the_first_of_january_of_last_year_with_recursive_on) {
    const Date_time expected = Date_time_from_ymd(Date_time_year(Date_time_now()) - 1, 1, 1);
    EXPECT_EQ(d->Limit.value, expected.value);
    EXPECT_EQ(d->Date_picker->Value().value, expected.value);
    EXPECT_TRUE(d->Recursive_box->Checked());
    EXPECT_FALSE(d->Permanent_box->Checked());
    // Untouched, the default date decides: a file of last year's first day stays, one a day older goes.
    File("top/old", Date_time_add_days(expected, -1));
    File("top/kept", Date_time_add_days(expected, 1));
    Walk({Folder("top")});
    EXPECT_EQ(Handed(), (std::vector<std::string>{"top/old"}));
}

TEST_F(Select_age, Files_up_to_the_limit_go_newer_ones_and_every_folder_stay) {
    File("top/at_limit", limit);
    File("top/ms_later", Date_time_add_ms(limit, 1));
    File("top/deep/er/old", old_time);
    File("top/deep/new", new_time);
    Folder("top/empty");
    const std::string sel_old = File("sel_old", old_time);
    const std::string sel_new = File("sel_new", new_time);
    Set_limit(limit);
    EXPECT_EQ(d->Limit.value, limit.value);
    Walk({Folder("top"), sel_old, sel_new, dir / "gone"});
    // A selected item that vanished reads as modified at the empty date: handed over, the delete
    // window's job skips it.
    EXPECT_EQ(Handed(), (std::vector<std::string>{"gone", "sel_old", "top/at_limit", "top/deep/er/old"}));
    // The selected file is handed over in the first tick.
    EXPECT_EQ(Deleter()->Delete_list.Get(0).Text(), " " + sel_old);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "top/empty"));
    EXPECT_TRUE(d->Items.Count() == 0 && d->Queue.Count() == 0);
    EXPECT_FALSE(Deleter()->Feeder_busy);
    EXPECT_TRUE(Deleter()->Is_visible());
}

TEST_F(Select_age, Permanent_switched_during_the_walk_changes_only_later_batches) {
    File("top/one", old_time);
    File("top/sub/two", old_time);
    File("top/sub/more/three", old_time);
    Set_limit(limit);
    d->Items.Append(Str(Folder("top")));
    Click(d->Start_button);
    Ticks(1);  // the selection looked up, top's listing started
    Ticks(1);  // top listed: one handed over, sub's listing started
    EXPECT_TRUE(Deleter()->Feeder_busy);
    d->Permanent_box->Set_checked(true);
    Ticks(20);
    std::vector<std::string> kinds;
    for (const Str& e : Deleter()->Delete_list) kinds.push_back(e.Text().substr(0, 1));
    EXPECT_EQ(kinds, (std::vector<std::string>{" ", "*", "*"}));
    EXPECT_FALSE(Deleter()->Feeder_busy);
}

TEST_F(Select_age, Recursive_cleared_examines_the_selected_folders_own_files_only) {
    File("top/own", old_time);
    File("top/sub/below", old_time);
    Set_limit(limit);
    d->Recursive_box->Set_checked(false);
    Walk({Folder("top")});
    EXPECT_EQ(Handed(), (std::vector<std::string>{"top/own"}));
}

TEST_F(Select_age, Links_are_examined_as_files_and_never_followed) {
    Temp_dir outside;
    const std::string victim = outside.Write("precious", "x");
    Set_time(victim, old_time);
    File("top/plain", old_time);
    Folder("top");
    std::filesystem::create_directory_symlink(outside.Path(), dir / "top/out_link");
    std::filesystem::create_directory_symlink(dir / "top", dir / "top/loop");
    std::filesystem::create_directory_symlink(outside.Path(), dir / "selected_link");
    Set_time(dir / "top/out_link", old_time);  // an old link goes as the link itself
    Set_limit(limit);
    // A selected link comes with the folder mark, as the panel gives folders.
    Walk({Folder("top"), dir / "selected_link/"});
    EXPECT_EQ(Handed(), (std::vector<std::string>{"top/out_link", "top/plain"}));
    EXPECT_TRUE(std::filesystem::exists(victim));
}

TEST_F(Select_age, A_cancel_then_a_new_opening_examines_only_the_new_selection) {
    File("first/a", old_time);
    File("first/sub/b", old_time);
    File("second/c", old_time);
    Set_limit(limit);
    Str result;
    {
        // Start, then Cancel at once: the first tick finds the queue emptied.
        Testing_timer start(50, [&] { Input_click(d->native_handle, d->Start_button->native_handle, 3, 3, 1); });
        Testing_timer cancel(60, [&] { Input_click(d->native_handle, d->Cancel_button->native_handle, 3, 3, 1); });
        DynAStr items;
        items.Append(Str(Folder("first")));
        d->Items.Append(Str(dir / "stale"));  // replaced by the opening's items
        f.window->Open_age_dialog(items);
        result = d->modal_result;
    }
    EXPECT_EQ(result.View(), "CANCEL");
    EXPECT_TRUE(d->Cancelled);
    EXPECT_EQ(d->Queue.Count(), 0);
    EXPECT_TRUE(Handed().empty());
    {
        Testing_timer start(50, [&] {
            EXPECT_FALSE(d->Cancelled);  // showing the dialog cleared it
            std::filesystem::create_directories(KX_RENDER_DIR);
            EXPECT_TRUE(C_QX9_form::Grab_to_png(d->native_handle, Str(KX_RENDER_DIR "/select_age.png")));
            Input_click(d->native_handle, d->Start_button->native_handle, 3, 3, 1);
        });
        DynAStr items;
        items.Append(Str(Folder("second")));
        f.window->Open_age_dialog(items);  // ends when the walk is done
    }
    EXPECT_EQ(Handed(), (std::vector<std::string>{"second/c"}));
    EXPECT_FALSE(Deleter()->Feeder_busy);
}

}  // namespace

namespace {

TEST_F(Select_age, The_old_files_handed_over_go_to_the_trash) {
    File("top/old", old_time);
    File("top/new", new_time);
    Set_limit(limit);
    Walk({Folder("top")});
    ASSERT_TRUE(Deleter()->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_FALSE(std::filesystem::exists(dir / "top/old"));
    EXPECT_TRUE(std::filesystem::exists(Trash_files_folder().Text() + "old"));
    EXPECT_TRUE(std::filesystem::exists(dir / "top/new"));
    EXPECT_FALSE(Deleter()->Is_visible());
}

}  // namespace
