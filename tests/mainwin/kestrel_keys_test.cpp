// The main window's keys through the real key path (virtual-key codes, the
// form's key record): the content sees a key first, then the window's own
// shortcuts for tabs, history, zoom and volumes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/system/volumes.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "gui/edit.h"
#include "gui/native/keys.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_drives.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"

KX_DECLARE(Key_taking_view)

// A folder view that takes every key it is shown, and counts them.
class Key_taking_view : public C_Directory {
    KX_CLASS(Key_taking_view)
public:
    int keys = 0;
    bool Key_down() override {
        KX_NULL_RETURN(false);
        ++keys;
        return true;
    }
};
KX_DEFINE(Key_taking_view)

namespace {

// Presses and releases a key on the control (the focused one gets it through the form).
void Press(C_Kestrel& k, const Ref<C_Control>& to, int vk, int modifiers = 0, const char* text = "") {
    k.Focus_control(to);
    Input_type(k.native_handle, to->native_handle, vk, Str(text), modifiers);
}

class Kestrel_keys : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    std::string home = s.home.Path() + "/";
    // Tabs home/, alpha/, beta/ after the start's home/ and "/": five, the first active.
    void Five_tabs() {
        k.Select_tab(1);
        k.Add_tab(k.New_folder_content(Str(home + "alpha/")));
        k.Add_tab(k.New_folder_content(Str(home + "beta/")));
        k.Add_tab(k.New_folder_content(Str(home + "alpha/inner/")));
        k.Select_tab(0);
    }
};

TEST_F(Kestrel_keys, Ctrl_tab_goes_to_the_content_worked_in_before) {
    Five_tabs();
    k.Select_tab(2);
    k.Last_content = k.Current_content();                                           // alpha, being worked in
    k.Previous_content = Ref_cast<C_Prototype>(k.Tabs->Objects.Get(3)).Lock();  // beta, before it
    Press(k, k.Table, kVk_tab, kInput_ctrl);
    EXPECT_EQ(k.Tabs->Active, 3);
}

TEST_F(Kestrel_keys, Left_and_right_switch_tabs_from_the_table_but_move_the_caret_in_the_address) {
    Five_tabs();
    Press(k, k.Table, kVk_left);  // the first tab: nothing to the left, the table keeps the focus
    EXPECT_EQ(k.Tabs->Active, 0);
    EXPECT_EQ(k.Focused_control().Get(), k.Table.Get());
    Press(k, k.Table, kVk_right);
    EXPECT_EQ(k.Tabs->Active, 1);
    Press(k, k.Address_edit, kVk_left);
    EXPECT_EQ(k.Tabs->Active, 1);
    EXPECT_EQ(k.Focused_control().Get(), k.Address_edit.Get());
    k.Select_tab(4);
    Press(k, k.Table, kVk_right);  // the last tab: nothing to the right
    EXPECT_EQ(k.Tabs->Active, 4);
}

TEST_F(Kestrel_keys, A_key_the_content_takes_never_reaches_the_window_and_backspace_otherwise_goes_back) {
    k.Open_folder(Str(home + "alpha/"), false, 0);
    Settle_listings(k);
    Press(k, k.Table, kVk_back);
    EXPECT_EQ(k.Current_content()->Get_path().Text(), home);  // back in history

    const Ref<Key_taking_view> taker = Make<Key_taking_view>();
    taker->Content_mode = 1;
    taker->Main_window = Ref_of(&k);
    taker->Path = Str(home + "beta/");
    taker->Table = k.Table;
    k.Contents.Append(taker);
    k.Add_tab(taker);
    taker->History_back.Append(St_history_entry__C_Prototype());
    Press(k, k.Table, kVk_back);
    EXPECT_EQ(taker->keys, 1);
    EXPECT_EQ(k.Current_content().Get(), taker.Get());
    Press(k, k.Table, kVk_escape);  // level up is the window's: the content took it
    EXPECT_EQ(k.Current_content().Get(), taker.Get());
}

// The Escape that closes a menu is the menu's: the folder stays. The next
// Escape, no menu open, moves a level up as ever.
TEST_F(Kestrel_keys, Escape_that_closes_a_menu_leaves_the_folder_and_the_next_one_moves_up) {
    k.Open_folder(Str(home + "alpha/"), false, 0);
    Settle_listings(k);
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    ASSERT_FALSE(view.Is_null());
    k.Focus_control(k.Table);
    const double lh = k.Table->Line_height();
    const double y = (k.Table->First_row_header ? lh : 0) + lh / 2;  // the first row
    const std::function<void()> openers[] = {
        [&] { Input_click(k.native_handle, k.Table->native_handle, 20, y, 2); },  // the item menu
        [&] { k.Popup_menu(k.Common_menu_text()); },
        [&] { k.Show_tab_menu(); },
    };
    for (const auto& open : openers) {
        bool closed = false;
        {
            const Testing_timer press(0, [&] {
                closed = Testing_popup_key(k.native_handle, kVk_escape) && Testing_popup_describe().empty();
                if (!closed) Testing_popup_close();
            });
            open();
            k.Process_messages();
        }
        EXPECT_TRUE(closed);
        k.Process_messages();
        EXPECT_EQ(k.Current_content()->Get_path().Text(), home + "alpha/");
    }
    Press(k, k.Table, kVk_escape, 0, "\x1b");
    EXPECT_EQ(k.Current_content()->Get_path().Text(), home);
}

TEST_F(Kestrel_keys, Ctrl_zoom_keys_step_once_per_repaint_and_the_keypad_zooms_too) {
    k.Zoom_ready = true;
    const double start = k.Scale;
    Press(k, k.Table, kVk_oem_plus, kInput_ctrl);
    Press(k, k.Table, kVk_oem_plus, kInput_ctrl);  // no repaint in between
    EXPECT_NEAR(k.Scale, start * 1.1, 1e-9);
    k.Zoom_ready = true;
    Press(k, k.Table, kVk_subtract, kInput_ctrl);
    EXPECT_NEAR(k.Scale, start, 1e-9);
    k.Zoom_ready = true;
    Press(k, k.Table, kVk_add, kInput_ctrl);
    EXPECT_NEAR(k.Scale, start * 1.1, 1e-9);
    k.Zoom_ready = true;
    Press(k, k.Table, kVk_oem_minus);  // without Ctrl: no zoom
    EXPECT_NEAR(k.Scale, start * 1.1, 1e-9);
}

TEST_F(Kestrel_keys, Ctrl_brackets_move_the_tab_but_not_past_either_end) {
    Five_tabs();
    const std::vector<std::string> before = Tab_paths(k);
    Press(k, k.Table, kVk_oem_4, kInput_ctrl, "[");
    EXPECT_EQ(Tab_paths(k), before);
    EXPECT_EQ(k.Tabs->Active, 0);
    Press(k, k.Table, kVk_oem_6, kInput_ctrl, "]");
    EXPECT_EQ(k.Tabs->Active, 1);
    EXPECT_EQ(Tab_paths(k)[1], before[0]);
    k.Select_tab(4);
    const std::vector<std::string> at_end = Tab_paths(k);
    Press(k, k.Table, kVk_oem_6, kInput_ctrl, "]");
    EXPECT_EQ(Tab_paths(k), at_end);
    EXPECT_EQ(k.Tabs->Active, 4);
}

TEST_F(Kestrel_keys, Up_and_down_from_the_second_table_are_left_to_it) {
    if (!k.Split_view_on()) k.Toggle_split_view();
    ASSERT_TRUE(k.Split_view_on());
    const Ref<Key_taking_view> taker = Make<Key_taking_view>();
    taker->Main_window = Ref_of(&k);
    taker->Path = Str(home);
    taker->Table = k.Table;
    k.Contents.Append(taker);
    k.Replace_content_in_place(taker);
    k.Focus_control(k.Table_2);
    k.key_info = St_key_info__C_Form();
    k.key_info.key_code = kVk_down;
    k.event_sender = k.Table_2;
    EXPECT_FALSE(k.On_key_down());
    EXPECT_EQ(taker->keys, 0);
    k.event_sender = Ref<C_Control>();
}

TEST_F(Kestrel_keys, Enter_on_an_address_that_names_no_folder_says_so) {
    k.Address_edit->Set_text(Str(home + "nowhere"));
    Press(k, k.Address_edit, kVk_return);
    EXPECT_NE(k.Status_text.View().find(home + "nowhere"), std::string_view::npos) << k.Status_text.Text();
    EXPECT_EQ(k.Current_content()->Get_path().Text(), home);
    k.Status_text = Str();
    k.Address_edit->Set_text(Str(home + "beta"));
    Press(k, k.Address_edit, kVk_return);
    EXPECT_EQ(k.Current_content()->Get_path().Text(), home + "beta/");
    EXPECT_TRUE(k.Status_text.Empty());
}

// Volumes stand where drive letters stood: Alt+letter opens the first whose label begins with it.
TEST_F(Kestrel_keys, Alt_letter_opens_the_first_volume_whose_label_begins_with_it) {
    const std::string fixture =
        "21 1 8:1 / / rw - ext4 /dev/fixture1 rw\n"
        "22 21 0:40 / /media/u/Camera rw - vfat /dev/fixture2 rw\n"
        "23 21 0:41 / /media/u/cards rw - vfat /dev/fixture3 rw\n"
        "24 21 0:42 / /mnt/Lib rw - nfs4 host:/lib rw\n"
        "25 21 0:43 / /mnt/Rec rw - ext4 /dev/fixture5 rw\n";
    Volume_fixture_set(fixture);
    const std::vector<Drive_item> drives = Drive_items(Volume_list());
    EXPECT_EQ(Drive_for_letter(drives, 'c'), 1);  // "Camera" before "cards", either case
    EXPECT_EQ(Drive_for_letter(drives, 'Q'), -1);
    const int64_t tabs = k.Tabs->Item_count();
    Press(k, k.Table, 'C', kInput_alt);
    EXPECT_EQ(Tab_paths(k)[k.Tabs->Active], "/media/u/Camera/");
    for (const int letter : {'L', 'R'}) Press(k, k.Table, letter, kInput_alt);  // taken: never a volume
    Press(k, k.Table, 'C', kInput_ctrl | kInput_alt);                          // Ctrl+Alt+C: nothing
    Press(k, k.Table, 'Q', kInput_alt);                                        // no such label
    Volume_fixture_set("");
    EXPECT_EQ(k.Tabs->Item_count(), tabs + 1);
}

}  // namespace

TEST_F(Kestrel_keys, Tab_in_the_table_reaches_the_address_shown) {
    Press(k, k.Table, kVk_tab);
    const Ref<C_Edit> shown = k.Address_edit_2->Is_shown() ? k.Address_edit_2 : k.Address_edit;
    EXPECT_EQ(k.Focused_control().Get(), shown.Get());
}
