// The folder view's file commands end to end in a started main window:
// Copy-to entries and named targets reach the copy and move windows, F5
// through the target dialog, the hover highlight of the target submenu, the
// delete hand-over and its cursor, links, and the rename report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/settings/config.h"
#include "content/settings_root.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "fileops/copy_move.h"
#include "fileops/delete.h"
#include "fileops/target.h"
#include "gui/native/keys.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/slow_mount.h"
#include "tests/common/wait.h"

namespace file_commands_window_tests {

using Names = std::vector<std::string>;

std::string Content(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class File_commands_window : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    std::string folder = s.home.Path() + "/src/";
    Ref<C_Directory> view;

    void SetUp() override {
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) s.home.Write(std::string("src/") + name, name);
        k.registry->quiet_texts.Clear();
    }
    void TearDown() override {
        view = Ref<C_Directory>();
        for (const char* name : {"COPY_TARGETS", "MOVE_TARGETS"})
            C_Config::Open_write(Str(kSettings_root), false, Str())->Delete_key(Str(name));
    }
    // Opens the source folder in a new tab, listed, with `names` selected.
    void Open_source(const Names& names) {
        k.Open_folder(Str(folder), true, 0);
        Settle_listings(k);
        view = Ref_cast<C_Directory>(k.Current_content());
        ASSERT_FALSE(view.Is_null());
        Select(names);
        k.Focus_control(k.Table);
    }
    void Select(const Names& names) {
        view->Selected.Clear();
        for (const std::string& n : names) view->Select_item(view->Position_of(Str(n)));
    }
    void Menu(const std::string& id) {
        k.Pending_command = Str(id);
        k.Run_pending_command();
    }
    void Answer(bool yes) { k.registry->preset_answer = yes ? 1 : 0; }
    Names Questions() {
        Names out;
        for (const Str& q : k.registry->quiet_texts) out.push_back(q.Text());
        k.registry->quiet_texts.Clear();
        return out;
    }
    // The identifiers of the Copy-to submenu's folder items, by caption.
    std::string Copy_entry(const std::string& caption) {
        const std::string text = view->Copy_to_menu_text().Text();
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t colon = line.find(':');
            if (line.starts_with("COPY ") && colon != std::string::npos &&
                k.Menu_path_of(Str(line.substr(0, colon))).Text() == caption)
                return line.substr(0, colon);
        }
        return "";
    }
    std::string Rows() {
        std::string rows;
        for (int64_t p : view->Visible) rows += (rows.empty() ? "" : " ") + view->Names.Get(p).Text();
        return rows;
    }
    // Refresh ticks until `done` holds (the folder's watch and listing take a moment).
    template <class F>
    void Tick_until(F done) {
        kx_test::Wait_until([&] { return done(); }, [&] { k.Refresh_tick_step(); });
        for (int i = 0; i < 3; ++i) k.Refresh_tick_step();  // and a few more, where a wrong move would show
    }
    std::string Cursor_name() {
        const int64_t line = k.Table->Current_line();
        if (line < 0 || line >= view->Visible.Count()) return "(line " + std::to_string(line) + ")";
        return view->Names.Get(view->Visible.Get(line)).Text();
    }
    std::string Marks() {
        std::string m;
        for (int64_t i = 0; i < k.Tabs->Item_count(); ++i) m += char('0' + k.Tabs->Marks.Get(i));
        return m;
    }
};

TEST_F(File_commands_window, Folders_with_any_name_are_reached_through_their_copy_entries) {
    const std::vector<std::string> odd = {s.home.Path() + "/a>b?c,d/", s.home.Path() + "/cr\r\nlf/"};
    for (const std::string& d : odd) {
        s.home.Write(d.substr(s.home.Path().size() + 1) + ".keep", "");
        k.Open_folder(Str(d), true, 0);
    }
    Open_source({"a.txt"});
    for (const std::string& d : odd) {
        const std::string id = Copy_entry(d);
        ASSERT_FALSE(id.empty()) << d;
        Menu(id);
    }
    ASSERT_FALSE(k.Copy_window.Is_null());
    EXPECT_TRUE(k.Copy_window->Run_until_idle(kx_test::kHang_guard_ms));
    for (const std::string& d : odd) EXPECT_EQ(Content(d + "a.txt"), "a.txt") << d;
    EXPECT_EQ(Questions(), Names{});
}

TEST_F(File_commands_window, Named_targets_and_the_own_folder) {
    const std::string quoted = s.home.Path() + "/say \"hi\"/";
    s.home.Write("say \"hi\"/.keep", "");
    const Ref<C_Config> moves = C_Config::Open_write(Str(kSettings_root), false, Str("MOVE_TARGETS"));
    moves->Write_str(Str("first"), Named_target_value(Str("/nowhere/"), Str(), Str()));
    moves->Write_str(Str("second"), Named_target_value(Str(quoted), Str("/other/"), Str()));
    Open_source({"b.txt"});
    Menu("PERMANENT_MOVE 1");
    ASSERT_FALSE(k.Move_window.Is_null());
    EXPECT_TRUE(k.Move_window->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Content(quoted + "b.txt"), "b.txt");
    EXPECT_FALSE(Entry_exists(folder + "b.txt"));
    // A copy into its own folder takes a new name there; a move presets nothing.
    Select({"a.txt"});
    Menu(Copy_entry(folder));
    ASSERT_FALSE(k.Copy_window.Is_null());
    EXPECT_TRUE(k.Copy_window->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Content(folder + "a1.txt"), "a.txt");
    EXPECT_EQ(Content(folder + "a.txt"), "a.txt");
    EXPECT_EQ(Questions(), Names{});
}

TEST_F(File_commands_window, A_copy_into_two_folders_asks_about_the_missing_one_and_queues_one_task) {
    const std::string there = s.home.Path() + "/there/", gone = s.home.Path() + "/gone/";
    s.home.Write("there/.keep", "");
    Open_source({"c.txt"});
    Answer(true);
    DynAStr targets;
    targets.Append(Str(there));
    targets.Append(Str(gone));
    view->Copy_selected_to(targets, true);  // what F5 does once the target dialog answered
    EXPECT_EQ(Questions(), Names{"Directory/disk not present. Try again ?\r\n[" + gone + "]"});
    ASSERT_FALSE(k.Copy_window.Is_null());
    EXPECT_TRUE(k.Copy_window->Paused);
    ASSERT_EQ(k.Copy_window->Tasks.Count(), 1);
    const St_copy_move_op__C_Copy_move op = k.Copy_window->Tasks.Get(0).Ops.Get(0);
    EXPECT_EQ(op.Source.Text(), folder + "c.txt");
    EXPECT_EQ(op.Targets().Count(), 2);
    EXPECT_EQ(op.Answer, Copy_answer::None);
    // No targets at all (only "start paused"): an empty task, paused, copies nothing.
    k.Copy_window->Tasks.Clear();
    view->Copy_selected_to(DynAStr(), true);
    ASSERT_EQ(k.Copy_window->Tasks.Count(), 1);
    EXPECT_EQ(k.Copy_window->Tasks.Get(0).Ops.Count(), 0);
}

TEST_F(File_commands_window, The_lower_panels_copy_entries_light_their_tabs_while_hovered) {
    const std::string home = s.home.Path() + "/";
    ASSERT_TRUE(k.Split_view_on());
    k.Focus_control(k.Table_2);
    const Ref<C_Directory> lower = Ref_cast<C_Directory>(k.Second_content());
    ASSERT_FALSE(lower.Is_null());
    lower->Selected.Clear();
    lower->Select_item(0);
    std::string while_on_home, while_on_select;
    const std::string before = Marks();  // the active tab's own mark
    bool hovered = false;
    {
        Testing_timer t(150, [&] {
            if (Testing_popup_describe().empty() || hovered) return;
            hovered = Testing_popup_hover(s.home.Path());
            k.Process_messages();
            while_on_home = Marks();
            Testing_popup_hover("Select target");
            while_on_select = Marks();
            Testing_popup_close();
        });
        lower->Show_item_menu(false);
        k.Process_messages();
    }
    ASSERT_TRUE(hovered);
    const std::vector<std::string> tabs = Tab_paths(k);
    std::string expected;
    for (const std::string& p : tabs) expected += (p == home || p + "/" == home) ? '1' : '0';
    EXPECT_EQ(while_on_home, expected);
    EXPECT_NE(expected.find('1'), std::string::npos);
    EXPECT_EQ(while_on_select, before);
}

TEST_F(File_commands_window, Deletes_ask_mark_and_move_the_cursor_past_the_selection) {
    Open_source({"b.txt", "c.txt"});
    const int64_t line = k.Table->Current_line();
    Answer(false);
    Menu("PERMANENT_DEL");
    EXPECT_EQ(Questions(), Names{"Total 2 objects will be deleted PERMANENTLY! Are you sure?"});
    EXPECT_TRUE(k.Feeder_delete_window(false).Is_null() || k.Feeder_delete_window(false)->Delete_list.Count() == 0);
    EXPECT_EQ(k.Table->Current_line(), line);
    EXPECT_EQ(view->Items.Get(view->Position_of(Str("b.txt"))).attributes & C_Directory::kAttr_deleted_here, 0);
    Answer(true);
    Menu("PERMANENT_DEL");
    EXPECT_EQ(Questions().size(), 1u);
    const Ref<C_Delete> w = k.Feeder_delete_window(false);
    ASSERT_FALSE(w.Is_null());
    EXPECT_NE(view->Items.Get(view->Position_of(Str("c.txt"))).attributes & C_Directory::kAttr_deleted_here, 0);
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_FALSE(Entry_exists(folder + "b.txt"));
    EXPECT_FALSE(Entry_exists(folder + "c.txt"));
    Select({"d.txt"});
    Menu("RECYCLE");
    EXPECT_EQ(Questions(), Names{});
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_FALSE(Entry_exists(folder + "d.txt"));  // in the trash: asked nothing, deleted
}

// The keys as a user presses them: F5 and F6 open the target dialog, a
// folder is typed into its first field, OK is clicked, and the copy or move
// runs to its end on disk.
TEST_F(File_commands_window, F5_and_F6_copy_and_move_through_the_target_dialog) {
    const std::string copies = s.home.Path() + "/copies/", moves = s.home.Path() + "/moves/";
    s.home.Write("copies/.keep", "");
    s.home.Write("moves/.keep", "");
    Open_source({"a.txt", "b.txt"});
    k.Skip_temp_files = true;  // the default
    std::string modes, skip_shown;
    // Each dialog is filled once it shows (timers fire once; a slow start may
    // come after the first ones); a dialog still open at the end is closed.
    const auto fill_when_shown = [&](const std::string& target) {
        auto done = std::make_shared<bool>(false);
        std::vector<std::unique_ptr<Testing_timer>> timers;
        for (int i = 1; i <= 60; ++i)
            timers.push_back(std::make_unique<Testing_timer>(i * 200, [this, &modes, &skip_shown, target, done, i] {
                const Ref<C_Target> d = k.Target_window;
                if (d.Is_null() || !d->Is_visible()) return;
                if (*done || i == 60) {
                    if (i == 60) d->Close_with(Str("stuck"));  // a failure below, never a hang
                    return;
                }
                *done = true;
                modes += d->Mode.Text() + " ";
                // "Skip temporary files" is shown, and can be switched off here.
                skip_shown += d->Skip_temp_box->Checked() ? "on " : "off ";
                d->Target_box_1->Set_edit_text(Str(target));
                if (d->Mode.View() == "COPY") {
                    std::filesystem::create_directories(KX_RENDER_DIR);
                    EXPECT_TRUE(C_QX9_form::Grab_to_png(d->native_handle, std::string(KX_RENDER_DIR) + "/target_dialog_copy.png"));
                    d->Skip_temp_box->Set_checked(false);
                }
                Input_click(d->native_handle, d->Ok_button->native_handle, 4, 4, 1);
            }));
        return timers;
    };
    {
        const auto typist = fill_when_shown(copies);
        Input_type(k.native_handle, k.Table->native_handle, kVk_f1 + 4, Str(), 0);
        k.Process_messages();
    }
    ASSERT_FALSE(k.Copy_window.Is_null());
    EXPECT_FALSE(k.Skip_temp_files) << "the box is the option itself";
    EXPECT_FALSE(k.Copy_window->Skip_temp);
    EXPECT_TRUE(k.Copy_window->Run_until_idle(kx_test::kHang_guard_ms));
    for (const char* n : {"a.txt", "b.txt"}) {
        EXPECT_EQ(Content(copies + n), n);
        EXPECT_EQ(Content(folder + n), n);
    }
    Select({"c.txt"});
    {
        const auto typist = fill_when_shown(moves);
        Input_type(k.native_handle, k.Table->native_handle, kVk_f1 + 5, Str(), 0);
        k.Process_messages();
    }
    ASSERT_FALSE(k.Move_window.Is_null());
    EXPECT_TRUE(k.Move_window->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Content(moves + "c.txt"), "c.txt");
    EXPECT_FALSE(Entry_exists(folder + "c.txt"));
    EXPECT_EQ(modes, "COPY MOVE ");
    EXPECT_EQ(skip_shown, "on off ");
    EXPECT_EQ(Questions(), Names{});
}

// F5 with a target typed through a local link onto the tests' mount, which
// hangs: OK can't know the folder yet, so the dialog says that it waits and
// stays. Cancel then closes it and nothing is queued; a second OK that waits
// acts once the mount answers, and the copy is queued to that folder.
TEST_F(File_commands_window, F5_to_a_link_onto_a_hung_mount_waits_for_its_look_and_says_so) {
    class Temp_dir backing;
    backing.Write("in/.keep", "");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const std::string target = s.home.Path() + "/nas/in";
    ASSERT_EQ(symlink(m.Path().c_str(), (s.home.Path() + "/nas").c_str()), 0);
    Open_source({"a.txt"});
    m.Set_wait(120000);
    struct Run {
        bool cancel = false;
        int state = 0;  // 0: to fill, 1: OK given, 2: its wait seen and answered
        std::string said;
        bool shown = false;
    };
    // Steps the dialog while it runs modal; gives up (a failure below, never a hang) after the guard.
    const auto drive = [&](Run& run) {
        std::vector<std::unique_ptr<Testing_timer>> timers;
        for (int i = 1; i <= 1800; ++i)
            timers.push_back(std::make_unique<Testing_timer>(i * 100, [this, &run, &m, &target, i] {
                const Ref<C_Target> d = k.Target_window;
                if (d.Is_null() || !d->Is_visible()) return;
                if (i == 1800) {
                    d->Close_with(Str("stuck"));
                } else if (run.state == 0) {
                    d->Target_box_1->Set_edit_text(Str(target));
                    d->Start_paused_box->Set_checked(true);  // nothing is written onto the read-only mount
                    Input_click(d->native_handle, d->Ok_button->native_handle, 4, 4, 1);
                    run.state = 1;
                } else if (run.state == 1 && !d->Wait_label->Text().Empty()) {
                    run.said = d->Wait_label->Text().Text();
                    run.shown = d->Wait_label->Is_shown();
                    run.state = 2;
                    if (run.cancel) Input_click(d->native_handle, d->Cancel_button->native_handle, 4, 4, 1);
                    else m.Set_wait(0);
                }
            }));
        return timers;
    };
    Run cancelled{true};
    {
        const auto steps = drive(cancelled);
        Input_type(k.native_handle, k.Table->native_handle, kVk_f1 + 4, Str(), 0);
        k.Process_messages();
    }
    EXPECT_EQ(cancelled.said, "Waiting for " + target + " to answer...");
    EXPECT_TRUE(cancelled.shown);
    EXPECT_TRUE(k.Copy_window.Is_null() || k.Copy_window->Tasks.Count() == 0) << "Cancel copies nothing";
    EXPECT_FALSE(k.Target_window->Is_visible());

    Run answered;
    {
        const auto steps = drive(answered);
        Input_type(k.native_handle, k.Table->native_handle, kVk_f1 + 4, Str(), 0);
        k.Process_messages();
    }
    EXPECT_EQ(answered.said, "Waiting for " + target + " to answer...");
    ASSERT_FALSE(k.Copy_window.Is_null());
    ASSERT_EQ(k.Copy_window->Tasks.Count(), 1) << "the OK acted once the look answered";
    const St_copy_move_op__C_Copy_move op = k.Copy_window->Tasks.Get(0).Ops.Get(0);
    EXPECT_EQ(op.Source.Text(), folder + "a.txt");
    ASSERT_EQ(op.Targets().Count(), 1);
    EXPECT_EQ(op.Targets().Get(0).Text().rfind(target, 0), 0u) << op.Targets().Get(0).Text();
    k.Copy_window->Tasks.Clear();
    m.Set_wait(0);
    EXPECT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), 20000));
}

// Where the cursor stands: after a delete on the row past the selection (or
// before it at the end of the list), and still on that item once the
// deleted rows vanish.
TEST_F(File_commands_window, The_cursor_keeps_its_item_as_deleted_rows_go) {
    for (const char* name : {"e.txt", "f.txt"}) s.home.Write(std::string("src/") + name, name);
    Open_source({"b.txt", "c.txt"});
    ASSERT_EQ(Rows(), "a.txt b.txt c.txt d.txt e.txt f.txt");
    Answer(true);
    Menu("PERMANENT_DEL");
    EXPECT_EQ(Cursor_name(), "d.txt");
    EXPECT_TRUE(view->Delete_window_shown);
    const Ref<C_Delete> w = k.Feeder_delete_window(false);
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    Tick_until([&] { return Rows() == "a.txt d.txt e.txt f.txt"; });
    EXPECT_EQ(Rows(), "a.txt d.txt e.txt f.txt");
    EXPECT_EQ(Cursor_name(), "d.txt");
    EXPECT_FALSE(view->Delete_window_shown) << "the delete window is done";
    // The last rows deleted: the cursor goes to the row before them.
    Select({"e.txt", "f.txt"});
    Menu("PERMANENT_DEL");
    EXPECT_EQ(Cursor_name(), "d.txt");
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    Tick_until([&] { return Rows() == "a.txt d.txt"; });
    EXPECT_EQ(Rows(), "a.txt d.txt");
    EXPECT_EQ(Cursor_name(), "d.txt");
}

// A first listing starts with the cursor on the top row, whatever order the
// names came in; later, copies made in the folder sort in above the cursor
// and it stays on its item.
TEST_F(File_commands_window, The_cursor_keeps_its_item_as_copies_sort_in_above_it) {
    // The names come in the file system's order and are sorted as they come:
    // each first listing still shows its top row under the cursor.
    for (int f = 0; f < 5; ++f) {
        const std::string dir = "first" + std::to_string(f) + "/";
        for (int i = 0; i < 40; ++i) s.home.Write(dir + "n" + std::to_string(100 + i), "");
        k.Open_folder(Str(s.home.Path() + "/" + dir), true, 0);
        Settle_listings(k);
        view = Ref_cast<C_Directory>(k.Current_content());
        ASSERT_EQ(view->Visible.Count(), 40);
        EXPECT_EQ(k.Table->Current_line(), 0) << dir;
        EXPECT_EQ(Cursor_name(), "n100") << dir;
    }
    Open_source({"c.txt"});
    ASSERT_EQ(view->Visible.Count(), 4);
    EXPECT_EQ(Cursor_name(), "a.txt");
    k.Table->Set_current_line(view->Visible.Index_of(view->Position_of(Str("d.txt"))));
    ASSERT_EQ(Cursor_name(), "d.txt");
    Menu("COPY " + std::to_string(k.Add_menu_path(Str(folder))));
    ASSERT_FALSE(k.Copy_window.Is_null());
    ASSERT_TRUE(k.Copy_window->Run_until_idle(kx_test::kHang_guard_ms));
    Tick_until([&] { return view->Visible.Count() == 5; });
    ASSERT_EQ(view->Visible.Count(), 5) << Rows();
    // The copy of c.txt sorted in above d.txt.
    EXPECT_EQ(view->Visible.Index_of(view->Position_of(Str("d.txt"))), 4) << Rows();
    EXPECT_EQ(Cursor_name(), "d.txt") << Rows();
    EXPECT_EQ(view->Names.Get(view->Selected.Get(0)).Text(), "c.txt");
}

TEST_F(File_commands_window, Links_are_made_beside_the_item_and_lead_to_its_folder) {
    s.home.Write("src/build.sh", "#!/bin/sh\n");
    chmod((folder + "build.sh").c_str(), 0755);
    s.home.Write("src/x.txt", "x");
    s.home.Write("src/x (link).txt", "mine");
    s.home.Write("tools/tool.sh", "t");
    ASSERT_EQ(symlink((s.home.Path() + "/tools/tool.sh").c_str(), (folder + "tool").c_str()), 0);
    Open_source({"build.sh"});
    EXPECT_NE(view->Item_menu_text(false).View().find("MAKE_LINK,hidden:"), std::string_view::npos);
    ASSERT_TRUE(view->Menu_program_probe.Wait_ended(kx_test::kHang_guard_ms));
    EXPECT_EQ(view->Menu_poll().View(), "MAKE_LINK\r\n");  // Run is offered for a ".sh" at once
    // Links are made and read by jobs; the ticks take their answers.
    Menu("MAKE_LINK");
    Tick_until([&] { return view->Link_make_job.Is_null(); });
    char target[256] = {};
    ASSERT_GT(readlink((folder + "build (link).sh").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), folder + "build.sh");
    Select({"x.txt"});
    k.Status_text = Str();
    Menu("MAKE_LINK");
    Tick_until([&] { return view->Link_make_job.Is_null(); });
    EXPECT_EQ(Content(folder + "x (link).txt"), "mine") << "an existing file is never replaced";
    EXPECT_NE(k.Status_text.View().find("the name is taken"), std::string_view::npos) << k.Status_text.Text();
    Select({"tool"});
    Menu("GOTO_LINK");
    // The target's folder opens in a tab with the target selected.
    const auto selected = [&] {
        const Ref<C_Directory> shown = Ref_cast<C_Directory>(k.Current_content());
        return shown->Get_path().Text() == s.home.Path() + "/tools/" && shown->Selected.Count() == 1 &&
               shown->Names.Get(shown->Selected.Get(0)).Text() == "tool.sh";
    };
    Tick_until(selected);
    EXPECT_EQ(k.Current_content()->Get_path().Text(), s.home.Path() + "/tools/");
    EXPECT_TRUE(selected());
}

TEST_F(File_commands_window, A_rename_batch_selects_the_new_names_and_reports_the_rest) {
    Open_source({"a.txt"});
    k.Table->Set_current_line(0);
    DynAStr from, to;
    for (const char* n : {"a.txt", "b.txt"}) from.Append(Str(n));
    for (const char* n : {"z.txt", "c.txt"}) to.Append(Str(n));
    k.Start_renames(Str(folder), from, to);
    ASSERT_TRUE(k.Rename_job.Wait_ended(kx_test::kHang_guard_ms));
    k.Take_renames();
    EXPECT_EQ(Content(folder + "z.txt"), "a.txt");
    EXPECT_EQ(Content(folder + "c.txt"), "c.txt");
    EXPECT_EQ(Content(folder + "b.txt"), "b.txt");
    // The row has its new name at once, sorted anew, still selected and
    // under the cursor; the listing needn't have seen the rename yet.
    EXPECT_EQ(Rows(), "b.txt c.txt d.txt z.txt");
    EXPECT_EQ(Cursor_name(), "z.txt");
    EXPECT_EQ(view->Selection_text().Count(), 1);
    EXPECT_EQ(view->Selection_text().Get(0).Text(), "z.txt");
    Tick_until([&] { return view->Listing_complete && view->Pending_selection.Count() == 0; });
    EXPECT_EQ(Rows(), "b.txt c.txt d.txt z.txt");
    ASSERT_EQ(view->Selection_text().Count(), 1);
    EXPECT_EQ(view->Selection_text().Get(0).Text(), "z.txt");
    const Names q = Questions();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_TRUE(q[0].starts_with("Renamed: 1\r\nNot renamed: 1\r\n\r\nb.txt: rename ")) << q[0];
    EXPECT_NE(q[0].find("File exists"), std::string::npos) << q[0];
}

}  // namespace file_commands_window_tests
