// A new user's first minutes with a folder, through the real key path of a
// shown main window: select with the keys and the mouse, narrow the list by typing, enter a
// subfolder with Enter and come back with Backspace. Renders go to
// KX_RENDER_DIR for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "draw/paint_table.h"
#include "gui/native/keys.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

namespace {

void Press(C_Kestrel& k, int vk, int modifiers = 0, const char* text = "") {
    k.Focus_control(k.Table);
    Input_type(k.native_handle, k.Table->native_handle, vk, Str(text), modifiers);
}

// Refresh ticks and paints until the first panel has listed its folder.
Ref<C_Directory> Settled(C_Kestrel& k) {
    Settle_listings(k);
    k.Table->Invalidate();
    k.Process_messages();
    return Ref_cast<C_Directory>(k.Current_content());
}

// A left click in the middle of the name cell of a row of the first list.
void Click_row(C_Kestrel& k, int64_t row, int modifiers = 0) {
    const Ref<C_Paint_table> t = k.Table;
    const double line = t->Line_height();
    const double header = t->First_row_header ? line : 0;
    const double y = header + (row - t->First_visible_line()) * line + line / 2;
    Input_mouse(k.native_handle, t->native_handle, kInput_down, 20, y, 1, false, modifiers);
    Input_mouse(k.native_handle, t->native_handle, kInput_up, 20, y, 1, false, modifiers);
    k.Process_messages();
}

std::vector<std::string> Names(const DynAStr& list) {
    std::vector<std::string> out;
    for (const Str& s : list) out.emplace_back(s.View());
    return out;
}

std::vector<std::string> Rows(const Ref<C_Directory>& d) {
    std::vector<std::string> out;
    for (int64_t p : d->Visible) out.emplace_back(d->Names.Get(p).View());
    return out;
}

void Save(C_Kestrel& k, const char* name) {
    k.Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, std::string(KX_RENDER_DIR) + "/" + name));
}

}  // namespace

TEST(Directory_keys_walk, Select_filter_enter_a_subfolder_and_come_back) {
    Started s;
    C_Kestrel& k = s.k();
    const std::string walk = s.home.Path() + "/Holiday 2026/";
    for (const char* f : {"beach.jpg", "notes.txt", "song.mp3", "tune.mp3", "tickets.pdf", "music/track 1.mp3"})
        s.home.Write(std::string("Holiday 2026/") + f, "some bytes");
    k.Open_folder(Str(walk), false, 0);
    Ref<C_Directory> d = Settled(k);
    ASSERT_EQ(d->Get_path(), Str(walk));
    ASSERT_EQ(Rows(d), (std::vector<std::string>{"music/", "beach.jpg", "notes.txt", "song.mp3", "tickets.pdf",
                                                 "tune.mp3"}));

    // Down from nothing selected takes the first row, then moves; Shift adds.
    Press(k, kVk_down);
    EXPECT_EQ(Names(d->Selection_text()), std::vector<std::string>{"music/"});
    Press(k, kVk_down);
    Press(k, kVk_down, kInput_shift);
    EXPECT_EQ(Names(d->Selection_text()), (std::vector<std::string>{"beach.jpg", "notes.txt"}));
    Save(k, "walk_1_selected_with_keys.png");

    // A click takes one row; Ctrl+click adds another.
    Click_row(k, 4);
    EXPECT_EQ(Names(d->Selection_text()), std::vector<std::string>{"tickets.pdf"});
    Click_row(k, 5, kInput_ctrl);
    EXPECT_EQ(Names(d->Selection_text()), (std::vector<std::string>{"tickets.pdf", "tune.mp3"}));
    Save(k, "walk_1b_selected_with_the_mouse.png");

    // Typing the letters of an extension shows only those files.
    Press(k, 'M', 0, "m");
    Press(k, 'P', 0, "p");
    Press(k, '3', 0, "3");
    Settled(k);
    EXPECT_EQ(Rows(d), (std::vector<std::string>{"song.mp3", "tune.mp3"}));
    Save(k, "walk_2_quick_filter_mp3.png");
    Press(k, kVk_oem_2, 0, "/");
    Settled(k);
    EXPECT_EQ(Rows(d).size(), 6u);
    // A letter filters both panels alike.
    Press(k, 'S', 0, "s");
    const Ref<C_Directory> lower = Ref_cast<C_Directory>(k.Second_content());
    ASSERT_EQ(lower->Active_filters.Count(), 1);
    EXPECT_EQ(lower->Active_filters.Get(0).Text, Str("S"));
    EXPECT_EQ(Rows(d), (std::vector<std::string>{"song.mp3"}));
    Press(k, kVk_oem_2, 0, "/");
    Settled(k);

    // Home and Enter open the subfolder in place; Backspace comes back.
    Press(k, kVk_home);
    EXPECT_EQ(Names(d->Selection_text()), std::vector<std::string>{"music/"});
    Press(k, kVk_return);
    Ref<C_Directory> inside = Settled(k);
    EXPECT_EQ(inside->Get_path(), Str(walk + "music/"));
    EXPECT_EQ(Rows(inside), std::vector<std::string>{"track 1.mp3"});
    Save(k, "walk_3_inside_music.png");
    Press(k, kVk_back);
    Ref<C_Directory> back = Settled(k);
    EXPECT_EQ(back->Get_path(), Str(walk));
    Save(k, "walk_4_back.png");
}

TEST(Directory_keys_walk, Opening_a_folder_stamps_it_as_used_when_use_times_are_kept) {
    Started s;
    C_Kestrel& k = s.k();
    s.home.Write("here/a.txt", "a");
    s.home.Write("tab/b.txt", "b");
    s.home.Write("off/c.txt", "c");
    const std::string here = s.home.Path() + "/here/", tab = s.home.Path() + "/tab/", off = s.home.Path() + "/off/";
    if (!File_set_used_time(Str(s.home.Path()), Date_time_now())) GTEST_SKIP() << "no user attributes here";
    k.Open_folder(Str(off), false, 0);
    EXPECT_EQ(File_used_time(Str(off)).value, 0) << "nothing is stamped with the option off";
    k.Store_time_used = true;
    k.Open_folder(Str(here), false, 0);
    k.Open_folder(Str(tab), true, 0);
    // The stamps are written by jobs: each comes shortly.
    const auto stamped = [](const std::string& folder) {
        kx_test::Wait_until([&] { return File_used_time(Str(folder)).value != 0; });
        return File_used_time(Str(folder)).value != 0;
    };
    EXPECT_TRUE(stamped(here));
    EXPECT_TRUE(stamped(tab));
}

TEST(Directory_keys_walk, A_right_click_on_a_header_twice_keeps_that_order_for_new_tabs) {
    Started s;
    C_Kestrel& k = s.k();
    s.home.Write("sizes/a.txt", "a");
    k.Open_folder(Str(s.home.Path() + "/sizes/"), false, 0);
    Ref<C_Directory> d = Settled(k);
    const Ref<C_Paint_table> t = k.Table;
    const double x = t->Columns_width(2) + 5, y = t->Line_height() / 2;  // the Size header
    for (int i = 0; i < 2; ++i) {
        Input_mouse(k.native_handle, t->native_handle, kInput_down, x, y, 2);
        Input_mouse(k.native_handle, t->native_handle, kInput_up, x, y, 2);
        k.Process_messages();
    }
    EXPECT_EQ(d->Get_sort_order(), BY_SIZE);
    EXPECT_TRUE(d->Get_sort_descending());
    EXPECT_EQ(k.Default_sort, BY_SIZE);
    EXPECT_TRUE(k.Default_descending);
}
