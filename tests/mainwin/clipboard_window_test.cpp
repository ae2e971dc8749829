// The clipboard keys end to end in a real main window: the files move on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/files/fs_helpers.h"
#include "draw/paint_table.h"
#include "fileops/ask_merge_error.h"
#include "fileops/copy_move.h"
#include "gui/native/clipboard.h"
#include "gui/native/keys.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

namespace {

// Drives the clipboard keys through a started main window and judges them by the files on disk. A
// test writes files under the session's home, picks a folder and its entries with Select_in, and
// sends a shortcut with Key. The paste or move then belongs to the window's copy or move task,
// which has to run until idle before the disk is read.
class Clipboard_keys : public ::testing::Test {
protected:
    Started s;
    // Bound from `s`, so it must stay declared after it: members initialize in declaration order.
    C_Kestrel& k = s.k();

    // Names are looked up by position, so the listing settles first. Folders are named with a
    // trailing slash, and an empty list leaves nothing selected.
    void Select_in(const std::string& folder, std::initializer_list<const char*> names) {
        k.Open_folder(Str(folder), false, 0);
        Settle_listings(k);
        const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
        view->Selected.Clear();
        for (const char* n : names) view->Select_item(view->Position_of(Str(n)));
        k.Focus_control(k.Table);
    }
    void Key(int vk, const char* text, int modifiers) {
        Input_type(k.native_handle, k.Table->native_handle, vk, Str(text), modifiers);
        k.Process_messages();
    }
    // The clipboard is not part of the fixture, so a list left by one test is replaced here.
    void TearDown() override { Clipboard_set_text(Str()); }
};

TEST_F(Clipboard_keys, Copy_then_paste_elsewhere_and_cut_then_move_into_a_folder) {
    const std::string src = s.home.Path() + "/src/", dst = s.home.Path() + "/dst/";
    s.home.Write("src/a.txt", "alpha");
    s.home.Write("src/b.txt", "beta");
    s.home.Write("dst/into/keep", "k");

    Select_in(src, {"a.txt", "b.txt"});
    Key('C', "c", kInput_ctrl);
    EXPECT_EQ(k.Status_text.Text(), "Files copied: 2");
    // With nothing selected, the paste lands in dst itself.
    Select_in(dst, {});
    Key('V', "v", kInput_ctrl);
    ASSERT_FALSE(k.Copy_window.Is_null());
    ASSERT_TRUE(k.Copy_window->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(dst + "a.txt"), "alpha");
    EXPECT_EQ(Read_file(dst + "b.txt"), "beta");
    EXPECT_TRUE(Entry_exists(src + "a.txt"));

    Select_in(src, {"a.txt", "b.txt"});
    Key('X', "x", kInput_ctrl);
    Select_in(dst, {"into/"});
    Key(kVk_f1 + 3, "", 0);  // F4
    ASSERT_FALSE(k.Move_window.Is_null());
    ASSERT_TRUE(k.Move_window->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(dst + "into/a.txt"), "alpha");
    EXPECT_EQ(Read_file(dst + "into/b.txt"), "beta");
    EXPECT_FALSE(Entry_exists(src + "a.txt"));
    // The finished move also takes the cut files off the clipboard.
    EXPECT_FALSE(Clipboard_has_files());
}

TEST_F(Clipboard_keys, A_cut_folder_pasted_into_itself_moves_nothing) {
    const std::string src = s.home.Path() + "/src/";
    s.home.Write("src/box/inner/f.txt", "f");
    Select_in(src, {"box/"});
    Key('X', "x", kInput_ctrl);
    // The target now lies inside the cut folder; a move would have to create box/inner/box.
    Select_in(src + "box/", {"inner/"});
    Key(kVk_f1 + 3, "", 0);  // F4: box into box/inner
    ASSERT_FALSE(k.Move_window.Is_null());
    // The refusal shows in the error prompt; Skip ends the task.
    bool idle = false;
    // Slices of 100 ms, at most 300 (about 30 s), let the loop click Skip between runs.
    for (int i = 0; i < 300 && !idle; ++i) {
        idle = k.Move_window->Run_until_idle(100);
        if (!idle && !k.Ask_error_window.Is_null() && k.Ask_error_window->Is_visible())
            Input_click(k.Ask_error_window->native_handle, k.Ask_error_window->Skip_button->native_handle, 4, 4, 1);
    }
    ASSERT_TRUE(idle);
    EXPECT_EQ(Read_file(src + "box/inner/f.txt"), "f");
    EXPECT_FALSE(Entry_exists(src + "box/inner/box"));
}

}  // namespace
