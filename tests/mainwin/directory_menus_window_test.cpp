// The folder view's menus on a started window: the window's switches in the
// texts, the refresh held while a menu is open and until its command has run,
// and the menus as they pop up (rendered for a person to look at).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui/native/testing/native_testing.h"
#include "gui/screen.h"
#include "gui/timer.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

class Directory_menus_window : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());

    void Run_chosen_command() {
        k.event_sender = k.Timer_menu;
        k.On_timer();
        k.event_sender = Ref<C_Control>();
    }
};

bool Has_line(const Str& text, const std::string& line) {
    return ("\r\n" + text.Text() + "\r\n").find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST_F(Directory_menus_window, Texts_follow_the_windows_switches) {
    ASSERT_FALSE(view.Is_null());
    EXPECT_TRUE(Has_line(view->Panel_menu_text(), "SKIPTEMP,checked:Skip temp files while copy/move"));
    EXPECT_TRUE(Has_line(view->Preview_menu_text(), "IGNORE_ION:Ignore descript.ion files\tCtrl-O"));
    k.Skip_temp_files = false;
    k.Ignore_descriptions = true;
    k.Max_image_to_preview = 512;
    EXPECT_TRUE(Has_line(view->Panel_menu_text(), "SKIPTEMP:Skip temp files while copy/move"));
    const Str preview = view->Preview_menu_text();
    EXPECT_TRUE(Has_line(preview, "IGNORE_ION,checked:Ignore descript.ion files\tCtrl-O"));
    EXPECT_TRUE(Has_line(preview, "MAX_SIZE_IMG_TO_PREVIEW:Set maximal size image to preview [512 KBytes]"));
}

TEST_F(Directory_menus_window, The_refresh_holds_while_a_menu_is_open_and_until_its_command_ran) {
    ASSERT_FALSE(view.Is_null());
    Settle_listings(k);
    // Closed without a choice: held while open, free afterwards.
    bool held = false;
    Date_time refreshed_before, refreshed_during;
    {
        const Testing_timer look(0, [&] {
            held = view->Menu_pending;
            refreshed_before = view->Last_refresh_time;
            view->Last_own_change_time = Date_time_now();  // no throttling
            view->Refresh_tick();
            refreshed_during = view->Last_refresh_time;
            Testing_popup_close();
        });
        view->Show_menu(view->Panel_menu_text());
    }
    EXPECT_TRUE(held);
    EXPECT_EQ(refreshed_during.value, refreshed_before.value) << "a full refresh ran under an open menu";
    EXPECT_FALSE(view->Menu_pending);
    view->Last_own_change_time = Date_time_now();
    view->Refresh_tick();
    EXPECT_NE(view->Last_refresh_time.value, refreshed_before.value) << "the refresh did not come back";

    // A choice keeps the hold until the window's menu timer ran the command.
    static std::string got;
    got.clear();
    C_Directory::Command_recorder = [](C_Directory&, const Str& id) { got = id.Text(); };
    bool found = false;
    {
        const Testing_timer choose(0, [&] { found = Testing_popup_choose("Select none\tCtrl-N"); });
        view->Show_menu(view->Panel_menu_text());
    }
    ASSERT_TRUE(found);
    EXPECT_TRUE(view->Menu_pending);
    Run_chosen_command();
    EXPECT_FALSE(view->Menu_pending);
    // A command the window runs itself (never handed to the panel) ends the hold too.
    view->Menu_pending = true;
    k.Pending_command = Str("TAB0");
    Run_chosen_command();
    EXPECT_FALSE(view->Menu_pending);
    C_Directory::Command_recorder = nullptr;
    EXPECT_EQ(got, "SEL_NO");
}

// For a person to look at: the panel menu with its markers submenu open, and
// the waited program's menu for a name holding "&" and a line break.
TEST_F(Directory_menus_window, Menus_rendered) {
    ASSERT_FALSE(view.Is_null());
    view->Marker_names.Append(Str("gamma.txt"));
    view->Marker_levels.Append(2);
    std::filesystem::create_directories(KX_RENDER_DIR);
    const std::string panel_png = std::string(KX_RENDER_DIR) + "/panel_menu.png";
    const std::string process_png = std::string(KX_RENDER_DIR) + "/panel_process_menu.png";
    std::string described;
    bool saved = false;
    {
        const Testing_timer look(0, [&] {
            described = Testing_popup_describe();
            saved = Testing_popup_save_png(panel_png, "Markered...");
            Testing_popup_close();
        });
        view->Show_menu(view->Panel_menu_text());
    }
    EXPECT_TRUE(saved) << panel_png;
    EXPECT_NE(described.find("Markered...(Select all|Select [1]/d|Select [2]|Select [3]/d|Reset markers)"),
              std::string::npos)
        << described;

    k.Process_queue()->Waited_process.Program = Str("/opt/Tom & Jerry\nCLEARALL:x");
    saved = false;
    {
        const Testing_timer look(0, [&] {
            described = Testing_popup_describe();
            saved = Testing_popup_save_png(process_png, "");
            Testing_popup_close();
        });
        view->Show_menu(view->Waited_process_menu_text());
    }
    k.Process_queue()->Waited_process = St_launch_process__C_Directory();
    EXPECT_TRUE(saved) << process_png;
    EXPECT_EQ(described,
              "Stop waiting process (Tom & Jerry?CLEARALL:x)|Terminate process (Tom & Jerry?CLEARALL:x)");
}

}  // namespace
