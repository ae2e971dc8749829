// Special folders and tabs by path on a started window (tabs: home, "/"),
// and the refresh timer around the window's popup menus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "draw/paint_tabs.h"
#include "gui/native/testing/native_testing.h"
#include "gui/screen.h"
#include "gui/timer.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

uint8_t Sort_of_tab(C_Kestrel& k, int64_t i) { return Ref_cast<C_Prototype>(k.Tabs->Objects.Get(i)).Lock()->Sort_order; }

class Kestrel_folders : public ::testing::Test {
protected:
    // Comes first because k and home are initialised from it.
    Started s;
    C_Kestrel& k = s.k();
    std::string home = s.home.Path() + "/";
};

TEST_F(Kestrel_folders, Special_folders_select_their_tab_or_open_one) {
    // No desktop folder: the work folder is home, already in tab 0.
    k.Select_tab(1);
    k.Open_desktop_folder();
    EXPECT_EQ(k.Tabs->Active, 0);
    EXPECT_EQ(k.Tabs->Item_count(), 2);

    // Once the folder exists, the same call no longer settles for the home tab and opens a third
    // one.
    std::filesystem::create_directories(home + "Desktop");
    k.Open_desktop_folder();
    EXPECT_EQ(k.Tabs->Item_count(), 3);
    EXPECT_EQ(Tab_paths(k)[k.Tabs->Active], home + "Desktop/");

    // XDG_CONFIG_HOME has to be set for this test, since a std::string cannot be made from a null
    // pointer.
    const std::string autostart = std::string(getenv("XDG_CONFIG_HOME")) + "/autostart/";
    k.Open_autostart();
    EXPECT_EQ(Tab_paths(k)[k.Tabs->Active], autostart);
    k.Open_documents_folder();
    EXPECT_EQ(Tab_paths(k)[k.Tabs->Active], home + "Documents/");

    k.Open_recycle_bin();
    const int64_t trash_tab = k.Tabs->Active;
    EXPECT_EQ(Tab_paths(k)[trash_tab], Trash_files_folder().Text());
    // The folder has to be on disk once its tab is open, not just named by the tab.
    EXPECT_TRUE(Dir_exists(Trash_files_folder()));
    k.Select_tab(0);
    k.Open_recycle_bin();  // the trash's tab again, not a second one
    EXPECT_EQ(k.Tabs->Active, trash_tab);
    // The two tabs of the start plus Desktop, autostart, Documents and the trash make six.
    EXPECT_EQ(k.Tabs->Item_count(), 6);
}

TEST_F(Kestrel_folders, A_path_shown_exactly_selects_its_tab_and_a_folder_without_its_slash_matches) {
    k.Open_path_in_tab("/", false);
    EXPECT_EQ(k.Tabs->Active, 1);
    // No tab shows this folder yet, so one is opened after the active "/", and the path gets its
    // closing slash.
    k.Open_path_in_tab(Str(home + "alpha"), false);
    EXPECT_EQ(Tab_paths(k), (std::vector<std::string>{home, "/", home + "alpha/"}));
    k.Select_tab(0);
    // Tab 0 shows the parent folder and could be reused for a near path, but the tab that already
    // shows alpha/ wins, and home stays where it is.
    k.Open_path_in_tab(Str(home + "alpha"), true);
    EXPECT_EQ(k.Tabs->Active, 2);
    EXPECT_EQ(k.Tabs->Item_count(), 3);
}

TEST_F(Kestrel_folders, Near_a_tab_on_the_parent_shows_the_path_there_after_sorting_every_tab_examined) {
    k.Select_tab(1);
    k.Open_path_in_tab(Str(home + "alpha/"), false);  // [home, /, alpha]: after the active "/"
    ASSERT_EQ(Tab_paths(k)[2], home + "alpha/");
    // Changed after the tabs were made, so a tab sorted by size must have been given that order
    // during the search below.
    k.Default_sort = BY_SIZE;
    k.Select_tab(0);
    // Neither home nor "/" is the direct parent of alpha/inner/. The search passes them and
    // reaches tab 2 on alpha/, which then shows the new path instead of a fourth tab being opened.
    k.Open_path_in_tab(Str(home + "alpha/inner/"), true);
    EXPECT_EQ(Tab_paths(k), (std::vector<std::string>{home, "/", home + "alpha/inner/"}));
    EXPECT_EQ(k.Tabs->Active, 2);
    // The tabs that were passed over keep their paths but have taken the default sort order.
    EXPECT_EQ(Sort_of_tab(k, 0), BY_SIZE);
    EXPECT_EQ(Sort_of_tab(k, 1), BY_SIZE);
}

TEST_F(Kestrel_folders, Near_a_tab_on_a_subfolder_goes_up_to_the_path_and_far_opens_a_sorted_tab) {
    std::filesystem::create_directories(home + "alpha/inner/deep");
    k.Select_tab(1);
    // With "/" active the new tab lands at index 2, behind the two tabs that the search has to
    // pass first.
    k.Open_path_in_tab(Str(home + "alpha/inner/deep/"), false);  // [home, /, deep]
    k.Select_tab(0);
    k.Open_path_in_tab(Str(home + "alpha/inner/"), true);  // no tab on alpha/: deep's tab goes up
    EXPECT_EQ(Tab_paths(k), (std::vector<std::string>{home, "/", home + "alpha/inner/"}));
    EXPECT_EQ(k.Tabs->Active, 2);

    k.Default_sort = BY_DATE;
    k.Default_descending = true;
    // With false, the tab on the parent folder, home, is not reused: the count goes from three to
    // four.
    k.Open_path_in_tab(Str(home + "beta/"), false);  // near or not: no tab on home/beta's neighbours
    const Ref<C_Prototype> fresh = k.Current_content();
    EXPECT_EQ(fresh->Get_path(), Str(home + "beta/"));
    // A new tab takes both defaults, the sort column and the direction.
    EXPECT_EQ(fresh->Sort_order, BY_DATE);
    EXPECT_TRUE(fresh->Sort_descending);
    EXPECT_EQ(k.Tabs->Item_count(), 4);
}

TEST_F(Kestrel_folders, A_popup_closed_without_a_choice_starts_the_refresh_again) {
    {
        // The popup holds up Popup_menu until it is closed, so the timer has to close it from
        // inside the call.
        const Testing_timer close(0, [] { Testing_popup_close(); });
        k.Popup_menu("ONE:One\r\nTWO:Two");
    }
    EXPECT_TRUE(k.Timer_refresh->Enabled());
    EXPECT_FALSE(k.Timer_menu->Enabled());
    // A choice leaves the refresh to the command's run.
    s.f->screen->preset_popup_answer = "TWO";
    k.Popup_menu("ONE:One\r\nTWO:Two");
    s.f->screen->preset_popup_answer = Str();
    EXPECT_FALSE(k.Timer_refresh->Enabled());
    EXPECT_TRUE(k.Timer_menu->Enabled());
    // The choice is only stored. No messages are processed after the popup, so the menu timer has
    // not yet run it.
    EXPECT_EQ(k.Pending_command, "TWO");
}

}  // namespace
