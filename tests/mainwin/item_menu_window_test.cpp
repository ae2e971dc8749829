// The item menu on a started window: the Copy-to and Move-to submenus list
// the folder tabs by their index in the window's menu paths, the keyboard
// form ends with the common menu, and the menu pops up for real, holding the
// panel's refresh until its command has run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/native/testing/native_testing.h"
#include "gui/timer.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

class Item_menu_window : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    std::string home = s.home.Path() + "/";
    Ref<C_Directory> panel = Ref_cast<C_Directory>(k.Current_content());

    void Select(const char* name) {
        panel->Selected.Clear();
        const int64_t at = panel->Position_of(Str(name));
        ASSERT_GE(at, 0) << name;
        panel->Selected.Append(at);
    }
    std::string Index_of(const std::string& path) { return std::to_string(k.Add_menu_path(Str(path))); }
};

// The lines between the submenu's "(" and ")".
std::string Submenu_of(const std::string& text, const std::string& header) {
    const size_t at = text.find(header);
    if (at == std::string::npos) return std::string();
    const size_t open = text.find("(\r\n", at) + 3;
    return text.substr(open, text.find("\r\n)\r\n", open) + 2 - open);
}

TEST_F(Item_menu_window, Submenus_list_the_folder_tabs_by_menu_path_index) {
    // A folder whose name holds the menu text's own characters, and a second tab on the panel's folder.
    const std::string odd = home + "a:b,c\r\nCLEARALL:x/";
    std::filesystem::create_directories(odd);
    k.Open_folder_tab(Str(odd));
    k.Open_folder_tab(Str(home));
    k.Select_tab_of_content(panel);
    ASSERT_EQ(Tab_paths(k), (std::vector<std::string>{home, odd, home, "/"}));
    Select("alpha/");
    const std::string text = panel->Item_menu_text(false).Text();
    const std::string shown = home.substr(0, home.size() - 1);
    EXPECT_EQ(Submenu_of(text, "COPYTO:Copy 1 directory to...\r\n"),
              "COPY " + Index_of(home) + ":" + shown + " (copy here)\r\n" +        //
                  "COPY " + Index_of(odd) + ":" + home + "a:b,c??CLEARALL:x\r\n" +  //
                  "COPY " + Index_of(home) + ":" + shown + "\r\n" +                //
                  "COPY " + Index_of("/") + ":/\r\n" +                             //
                  "-\r\nCOPY_TO_SEL:Select target\tF5\r\n");
    // Neither the panel's own tab nor another on the same folder: a move there does nothing.
    EXPECT_EQ(Submenu_of(text, "MOVETO:Move 1 directory to...\r\n"),
              "MOVE " + Index_of(odd) + ":" + home + "a:b,c??CLEARALL:x\r\n" + "MOVE " + Index_of("/") + ":/\r\n" +
                  "-\r\nMOVE_TO_SEL:Select target\tF6\r\n");
    EXPECT_EQ(text.find("\r\nCLEARALL"), std::string::npos);
    EXPECT_EQ(k.Menu_path_of(Str("COPY " + Index_of(odd))).Text(), odd);
}

TEST_F(Item_menu_window, Keyboard_form_ends_with_two_separators_and_the_common_menu) {
    Select("gamma.txt");
    const std::string text = panel->Item_menu_text(true).Text();
    const std::string common = k.Common_menu_text().Text();
    ASSERT_FALSE(common.empty());
    EXPECT_TRUE(text.ends_with("EXPLORE:Explore directory\tCtrl-E\r\n-\r\n-\r\n" + common));
}

// For a person to look at, and the path of a choice: the menu pops up with
// the refresh held; a choice reaches the panel's commands through the
// window's menu timer.
TEST_F(Item_menu_window, The_item_menu_pops_up_and_its_choice_reaches_the_panel) {
    static std::vector<std::string> recorded;
    recorded.clear();
    C_Directory::Command_recorder = [](C_Directory&, const Str& id) { recorded.push_back(id.Text()); };
    Select("alpha/");
    std::filesystem::create_directories(KX_RENDER_DIR);
    const std::string png = std::string(KX_RENDER_DIR) + "/item_menu.png";
    bool saved = false;
    bool pending_while_open = false;
    {
        const Testing_timer look(0, [&] {
            pending_while_open = panel->Menu_pending;
            saved = Testing_popup_save_png(png, "Copy 1 directory to...");
            Testing_popup_close();
        });
        panel->Show_item_menu(false);
    }
    EXPECT_TRUE(saved) << png;
    EXPECT_TRUE(pending_while_open);
    EXPECT_FALSE(panel->Menu_pending) << "closed without a choice: the refresh goes on";

    bool chosen = false;
    {
        const Testing_timer choose(0, [&] { chosen = Testing_popup_choose("Copy path\tCtrl-Shift-C"); });
        panel->Show_item_menu(false);
    }
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(panel->Menu_pending) << "held until the command has run";
    k.event_sender = k.Timer_menu;
    k.On_timer();
    k.event_sender = Ref<C_Control>();
    C_Directory::Command_recorder = nullptr;
    EXPECT_EQ(recorded, std::vector<std::string>{"COPYPATH"});
    EXPECT_FALSE(panel->Menu_pending);
}

}  // namespace
