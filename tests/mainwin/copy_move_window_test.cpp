// The copy and move windows reached from the main window: a folder view's
// "Copy to" and "Move to" items hand the selection to them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/files/fs_helpers.h"
#include "draw/colors.h"
#include "draw/paint_table.h"
#include "base/files/files.h"
#include "fileops/change_attributes.h"
#include "fileops/copy_move.h"
#include "fileops/delete.h"
#include "fileops/target.h"
#include "gui/native/keys.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

namespace {

class Copy_from_main_window : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();

    void Select_in(const std::string& folder, const char* name) {
        k.Open_folder(Str(folder), false, 0);
        Settle_listings(k);
        const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
        view->Selected.Clear();
        view->Select_item(view->Position_of(Str(name)));
    }
    void Command(const std::string& id) {
        k.Pending_command = Str(id);
        k.Run_pending_command();
    }
};

TEST_F(Copy_from_main_window, Copy_to_and_move_to_run_the_selection_through_their_windows) {
    const std::string src = s.home.Path() + "/src/";
    s.home.Write("src/a.txt", "alpha");
    s.home.Write("src/b.txt", "beta");
    mkdir((s.home.Path() + "/dst").c_str(), 0755);
    const int64_t target = k.Add_menu_path(Str(s.home.Path() + "/dst/"));

    Select_in(src, "a.txt");
    Command("COPY " + std::to_string(target));
    ASSERT_FALSE(k.Copy_window.Is_null());
    EXPECT_TRUE(k.Copy_or_move_visible());
    ASSERT_TRUE(k.Copy_window->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(s.home.Path() + "/dst/a.txt"), "alpha");
    EXPECT_TRUE(Entry_exists(src + "a.txt"));

    Select_in(src, "b.txt");
    Command("MOVE " + std::to_string(target));
    ASSERT_FALSE(k.Move_window.Is_null());
    ASSERT_TRUE(k.Move_window->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(s.home.Path() + "/dst/b.txt"), "beta");
    EXPECT_FALSE(Entry_exists(src + "b.txt"));
    EXPECT_FALSE(k.Copy_or_move_visible());
    EXPECT_NE(k.Status_text.View().find("Moving finished"), std::string_view::npos) << k.Status_text.Text();
    // One journal line each: COPY for the copy, MOVE (once the source is gone) for the move.
    const std::string log = Read_file(k.Journal_log_path().Text());
    auto lines_with = [&](const std::string& a, const std::string& b) {
        int n = 0;
        for (size_t at = 0, end; at < log.size(); at = end + 1) {
            end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(at, end - at);
            if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) ++n;
        }
        return n;
    };
    // The log is the process's: other tests' lines are told apart by this test's own folder.
    EXPECT_EQ(lines_with(src + "a.txt", "COPY"), 1) << log;
    EXPECT_EQ(lines_with(src + "b.txt", "MOVE"), 1) << log;
    EXPECT_EQ(lines_with(src + "b.txt", "COPY"), 0) << log;
}

// F6 moves what was selected when the key came. While its dialog is open the
// folder's refreshes go on: a selected file that goes away and comes back
// meanwhile returns as an unselected row, and the move still takes it.
TEST_F(Copy_from_main_window, F6_moves_the_selection_of_the_key_whatever_the_refreshes_do_meanwhile) {
    const std::string src = s.home.Path() + "/src/", dst = s.home.Path() + "/dst/";
    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i) s.home.Write("src/f" + std::to_string(i) + ".txt", "content");
    mkdir(dst.c_str(), 0755);
    k.Open_folder(Str(src), false, 0);
    Settle_listings(k);
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    ASSERT_EQ(view->Visible.Count(), kFiles);
    view->Selected.Clear();
    view->Select_all_shown();
    ASSERT_EQ(view->Selection_text().Count(), kFiles);
    // A row on screen: the window looks at those first.
    const Str away = view->Names.Get(view->Visible.Get(0));
    const std::string at = src + away.Text(), aside = s.home.Path() + "/" + away.Text();

    bool dropped = false, back_unselected = false;
    Testing_timer in_dialog(30, [&] {
        const Ref<C_Target> d = k.Target_window;
        dropped = rename(at.c_str(), aside.c_str()) == 0 &&
                  kx_test::Wait_until([&] { return view->Position_of(away) < 0; }, [&] { k.Refresh_tick_step(); });
        if (dropped) {
            EXPECT_EQ(rename(aside.c_str(), at.c_str()), 0);
        }
        (void)kx_test::Wait_until([&] { return view->Position_of(away) >= 0; }, [&] { k.Refresh_tick_step(); });
        const DynAStr now = view->Selection_text();
        back_unselected = view->Position_of(away) >= 0 && now.Index_of(away) < 0;
        d->Target_box_1->Set_edit_text(Str(dst));
        d->Close_with(Str("OK"));
    });
    k.Focus_control(k.Table);
    Input_type(k.native_handle, k.Table->native_handle, kVk_f1 + 5, Str());
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(back_unselected) << "the refresh kept the row's selection: nothing to show";
    ASSERT_FALSE(k.Move_window.Is_null());
    ASSERT_TRUE(k.Move_window->Run_until_idle(kx_test::kHang_guard_ms));
    int moved = 0, left = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        moved += Entry_exists(dst + name);
        left += Entry_exists(src + name);
    }
    EXPECT_EQ(moved, kFiles);
    EXPECT_EQ(left, 0);
}

// The copy, move, details and delete windows take the session's colours over
// their own base; the copy and move windows come back where they were left.
TEST(File_windows, Take_the_session_colours_and_keep_their_place) {
    Started s;
    C_Kestrel& k = s.k();
    k.Session_name = Str("Work");
    k.Session_id = Str("Fileui_session");
    const auto colour_over = [&](int64_t base) {
        const Ref<C_Form> probe = Make<C_Form>(k.registry);
        k.Set_window_colors(probe, base);
        const int64_t c = probe->background_color;
        Ref_dispose_now(probe);
        return c;
    };
    mkdir((s.home.Path() + "/t").c_str(), 0755);
    s.home.Write("r/a", "a");
    DynAStr sources, targets;
    sources.Append(Str(s.home.Path() + "/r/a"));
    targets.Append(Str(s.home.Path() + "/t/"));
    const int64_t pale_blue = Color_average(Color_value(0xFFFF0000), Color_value(0xFFFFFFFF));
    ASSERT_NE(colour_over(-1), colour_over(pale_blue));
    for (const char* mode : {"COPY", "MOVE"}) {
        const bool copy = std::string(mode) == "COPY";
        Ref<C_Copy_move>& w = copy ? k.Copy_window : k.Move_window;
        Copy_start(w, Ref_of(&k), Copy_mode_from_name(mode), sources, targets, false, true);
        // Shown and stays shown (changing the window's kind at its showing hid it).
        EXPECT_TRUE(w->Is_visible()) << mode;
        EXPECT_EQ(w->background_color, colour_over(copy ? -1 : pale_blue)) << mode;
        if (copy) {
            w->Show_details();
            EXPECT_EQ(w->Details_window->background_color, colour_over(-1));
        }
        const double left = copy ? 111 : 150;
        w->Set_position(0, left, 66);
        // A later window of the session opens there.
        Ref_dispose_now(w);
        w = Ref<C_Copy_move>();
        Copy_start(w, Ref_of(&k), Copy_mode_from_name(mode), sources, targets, false, true);
        EXPECT_NEAR(w->Left(), left, 1) << mode;
        EXPECT_NEAR(w->Top(), 66, 1) << mode;
        w->Cancel();
        w->Run_task();
    }
    const Ref<C_Delete> del = k.Feeder_delete_window(true);
    del->Show();
    EXPECT_EQ(del->background_color, colour_over(Color_value(0xff0000ff)));
    del->Hide();
}

// Each button shows its whole caption: none is cut at both ends (the
// end-action button read ")n the end of operation.").
TEST(File_windows, Buttons_show_their_whole_captions) {
    Started s;
    C_Kestrel& k = s.k();
    mkdir((s.home.Path() + "/t").c_str(), 0755);
    s.home.Write("r/a", "a");
    DynAStr sources, targets;
    sources.Append(Str(s.home.Path() + "/r/"));
    targets.Append(Str(s.home.Path() + "/t/"));
    Copy_start(k.Copy_window, Ref_of(&k), Copy_mode::Copy, sources, targets, true, true);
    const Ref<C_Copy_move> w = k.Copy_window;
    for (int i = 0; i < 5; ++i) w->Process_messages();
    for (const Ref<C_Button>& b : {w->Continue_button, w->Options_button, w->On_end_button, w->Cancel_button}) {
        ASSERT_TRUE(b->Is_shown()) << b->Text().View();
        EXPECT_LE(C_QX9_form::Control_text_width(b->native_handle) + 8, b->Width()) << b->Text().View();
    }
    EXPECT_EQ(w->On_end_button->Text().View(), "On the end of operation...");
    w->Cancel();
    w->Run_task();
}

// Opened from the main window, in its colours, the change-attributes
// dialog shows what can't act on Linux as disabled.
TEST(File_windows, Change_attributes_opens_with_what_cannot_act_disabled) {
    Started s;
    C_Kestrel& k = s.k();
    DynAStr paths;
    paths.Append(Str(s.home.Write("a.txt", "a")));
    bool ran = false;
    Testing_timer later(50, [&] {
        const Ref<C_Change_attributes> d = Ref_cast<C_Change_attributes>(k.modal_child);
        if (d.Is_null()) return;
        ran = true;
        // The first look at the items is a job's: its answer is taken as the dialog's timer would.
        for (int i = 0; i < 1000 && d->Changing(); ++i) {
            EXPECT_TRUE(d->Wait_change(kx_test::kHang_guard_ms));
            d->Take_change();
        }
        for (const Ref<C_Button>& b : {d->SET_SYSTEM, d->RESET_SYSTEM, d->SET_CREATED}) {
            EXPECT_TRUE(b->Is_disabled()) << b->Text().View();
        }
        EXPECT_EQ(d->BECOME_OWNER->Is_disabled(), !Owner_change_refusal().Empty());
        // And it looks so: in the window's own colours a disabled caption is
        // drawn fainter than an enabled one.
        const auto darkest = [](const Ref<C_Button>& b) {
            const Testing_pixels px = Testing_grab_control(b->native_handle);
            int least = 255 * 3;
            for (const uint32_t c : px.rgb) least = std::min<int>(least, (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF));
            return least;
        };
        EXPECT_GT(darkest(d->SET_SYSTEM), darkest(d->SET_HIDDEN) + 3 * 40);
        std::filesystem::create_directories(KX_RENDER_DIR);
        EXPECT_TRUE(C_QX9_form::Grab_to_png(d->native_handle, Str(KX_RENDER_DIR "/change_attributes_in_window.png")));
        d->Close_with(Str("CANCEL"));
    });
    Testing_timer safety(3000, [] { Testing_close_modal(); });
    k.Open_change_attributes(paths);
    EXPECT_TRUE(ran);
}

TEST(Render_tool, Copy_and_move_windows) {
    Started s;
    C_Kestrel& k = s.k();
    k.Session_name = Str("Work");  // the windows show the session's colours
    s.home.Write("r/x.tmp", "t");
    for (int i = 0; i < 30; ++i) s.home.Write("r/f" + std::to_string(i), std::string(1000, 'r'));
    mkdir((s.home.Path() + "/t").c_str(), 0755);
    DynAStr sources, targets;
    sources.Append(Str(s.home.Path() + "/r/"));
    targets.Append(Str(s.home.Path() + "/t/"));
    for (const char* mode : {"COPY", "MOVE"}) {
        Ref<C_Copy_move>& w = std::string(mode) == "COPY" ? k.Copy_window : k.Move_window;
        Copy_start(w, Ref_of(&k), Copy_mode_from_name(mode), sources, targets, true, true);
        // A look at the window part way: both bars, a skipped share, a comparison.
        w->Skipped = 3;
        w->Files_found = 31;
        w->Count_percent = 40;
        w->Count_text = Str("Copied 12 , skept 3 , left 16 objects / from 31 (30 KBytes) 40%");
        w->File_text = Str("Current file: " + s.home.Path() + "/r/f12 [1000 Bytes]");
        w->File_text_2 = Str("Destination path: " + s.home.Path() + "/t/r/");
        w->File_percent = 65;
        w->Comparing = std::string(mode) == "MOVE";
        w->Time_text = Str("Elapsed time: 3 sec.  Time left (approximately): 4 sec.");
        w->Progress_box->Invalidate();
        w->Count_box->Invalidate();
        w->Elapsed_box->Invalidate();
        for (int i = 0; i < 5; ++i) w->Process_messages();
        EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle,
                                            Str(std::string(KX_RENDER_DIR "/copy_move_") + mode + ".png")));
        if (std::string(mode) == "COPY") {
            w->Show_details();
            for (int i = 0; i < 5; ++i) w->Process_messages();
            EXPECT_TRUE(C_QX9_form::Grab_to_png(w->Details_window->native_handle,
                                                Str(std::string(KX_RENDER_DIR "/copy_details_in_session.png"))));
            w->Details_window->Hide();
        }
        w->Cancel();
        w->Run_task();
    }
}

}  // namespace
