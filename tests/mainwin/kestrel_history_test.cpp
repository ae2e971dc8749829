// History on a started window: level up selects the folder left, back and
// forward bring a folder back as it was shown, the second panel follows the
// first, and names with any characters survive the round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "gui/edit.h"
#include "gui/native/keys.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/computer.h"
#include "panel/directory.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

namespace {

// Drives a started window through opening folders, level up, back and forward, and checks what the
// content shown afterwards holds. The usual path is to open a folder, let its listing settle,
// change the selection or view state, leave, and come back. The helpers act on whatever content is
// shown at the moment of the call, so a Ref taken before a move still names the earlier view, and
// tests compare against it. The last test also swaps the clock, which the whole process shares,
// and a scope object resets it.
Ref<C_Directory> Current(C_Kestrel& k) { return Ref_cast<C_Directory>(k.Current_content()); }

// Sorted: the panel selects in row order.
std::vector<std::string> Selected(C_Kestrel& k) {
    std::vector<std::string> names;
    for (const Str& n : Current(k)->Selection_text()) names.push_back(n.Text());
    std::sort(names.begin(), names.end());
    return names;
}

// Names are given as the panel reports them, so a folder needs its ending slash ("x/"). A failed
// assertion in here marks the test failed but returns only from this helper, and the caller runs
// on.
void Select(C_Kestrel& k, const std::vector<std::string>& names) {
    DynAStr list;
    for (const std::string& n : names) list.Append(Str(n));
    ASSERT_TRUE(Current(k)->Set_selection_text(list));
}

TEST(Kestrel_history, level_up_opens_the_parent_with_the_folder_left_selected_and_from_the_root_the_computer_view) {
    Started s;
    C_Kestrel& k = s.k();
    Temp_dir root;
    std::filesystem::create_directories(root.Path() + "/usr/share/doc");
    std::filesystem::create_directories(root.Path() + "/usr/lib");
    const std::string usr = root.Path() + "/usr/";
    // Opening usr/share/ directly means usr/ was not visited before, so its selection after level
    // up can come only from the folder just left.
    k.Open_folder(Str(usr + "share/"), false, 0);
    Settle_listings(k);
    k.Level_up();
    Settle_listings(k);
    EXPECT_EQ(k.Current_content()->Get_path().Text(), usr);
    EXPECT_EQ(Selected(k), std::vector<std::string>{"share/"});
    EXPECT_EQ(k.Address_edit->Text().Text(), usr);
    // This refers into the content shown now, so it is read before the next move puts another
    // content in its place.
    const History_list& back = k.Current_content()->History_back;
    // Opening share/ stored the folder shown at the start and going up stored share/, which makes
    // two. New entries go to the end, so the last one is share/.
    ASSERT_GE(back.Count(), 2);
    EXPECT_EQ(back.Get(back.Count() - 1).Path.Text(), usr + "share/");
    // "/" goes up to the Computer view; back returns to the root folder.
    k.Open_folder(Str("/"), false, 0);
    k.Level_up();
    EXPECT_EQ(k.Current_content()->Get_path(), kComputer_path);
    EXPECT_EQ(k.Tabs->Captions.Get(k.Tabs->Active).Text(), "Computer");
    k.Level_up();  // nothing is above it
    EXPECT_EQ(k.Current_content()->Get_path(), kComputer_path);
    k.History_back();
    EXPECT_EQ(k.Current_content()->Get_path().Text(), "/");
    EXPECT_EQ(k.Current_content()->History_forward.Get(0).Path, kComputer_path);
}

// A volume's mount point is a drive root whatever its kind: Escape there, in
// the window, goes up to the Computer view with that volume chosen, for a
// local FUSE mount as for a network one.
TEST(Kestrel_history, escape_from_a_typed_mount_root_goes_to_the_computer_view_for_every_kind_of_mount) {
    Temp_dir backing;
    backing.Write("a.txt", "a");
    for (const std::string subtype : {"", "sshfs"}) {
        // An empty subtype is traced as "fuse.kx_slow_fs", the other one as "fuse.sshfs".
        SCOPED_TRACE("fuse." + (subtype.empty() ? std::string("kx_slow_fs") : subtype));
        Slow_mount m(backing.Path(), subtype);
        // Skipping returns from the whole test, so when one kind can't be mounted the kinds after
        // it are not tried either.
        if (!m.Available()) GTEST_SKIP() << m.Why_not();
        // Made after the mount, the window is destroyed before it at the end of each round, so no
        // window is left looking at a mount that is going away.
        Kestrel_fixture f(true);
        C_Kestrel& k = *f.window;
        k.Focus_control(k.Address_edit);
        k.Address_edit->Set_text(Str(m.Path()));
        Input_type(k.native_handle, k.Address_edit->native_handle, kVk_return, Str());
        // The typed folder is looked at by a job first.
        kx_test::Wait_until([&] { return k.Current_content()->Get_path().Text() == m.Path() + "/"; }, [&] {
            k.Process_messages();
        });
        // A folder's path ends in "/" while the mount's path does not, hence the slash added here.
        // The wait is followed by an assertion because Escape would prove nothing from another
        // folder.
        ASSERT_EQ(k.Current_content()->Get_path().Text(), m.Path() + "/");
        Settle_listings(k);
        // Return was typed in the address, so the focus has to move to the table for Escape to
        // arrive there.
        k.Focus_control(k.Table);
        Input_type(k.native_handle, k.Table->native_handle, kVk_escape, Str());
        k.Process_messages();
        ASSERT_EQ(k.Current_content()->Get_path(), kComputer_path);
        const Ref<C_Computer> view = Ref_cast<C_Computer>(k.Current_content());
        ASSERT_FALSE(view.Is_null());
        const int64_t line = k.Table->Current_line();
        // The current line indexes Drives below, so it must first be known to lie inside the list.
        ASSERT_TRUE(line >= 0 && line < view->Drives.Count());
        EXPECT_EQ(view->Drives.Get(line).Root.Text(), m.Path()) << "the volume left is chosen";
    }
}

TEST(Kestrel_history, back_then_forward_brings_back_selection_filters_first_row_and_the_lists) {
    Started s;
    C_Kestrel& k = s.k();
    Temp_dir root;
    // Gives f100.txt to f179.txt: 80 names of equal length, so sorting by text and by number
    // agree. The five .log files are what the filter has to keep out.
    for (int i = 0; i < 80; ++i) root.Write("a/f" + std::to_string(100 + i) + ".txt", "t");
    for (int i = 0; i < 5; ++i) root.Write("a/g" + std::to_string(i) + ".log", "l");
    std::filesystem::create_directories(root.Path() + "/b/x");
    const std::string a = root.Path() + "/a/", b = root.Path() + "/b/";
    k.Open_folder(Str(a), false, 0);
    Settle_listings(k);
    const Ref<C_Directory> shown_a = Current(k);
    shown_a->Sort_order = BY_SIZE;
    shown_a->Sort_descending = true;
    St_filter_drawn__C_Directory txt;
    txt.Kind = FILTER_EXT;
    txt.Text = "txt";
    shown_a->Active_filters.Append(txt);
    Select(k, {"f130.txt", "f110.txt"});
    // The current line and the first visible line differ on purpose, 35 and 30, so the check for
    // 30 later can't be met by merely going to the current line. Both rows exist among the 80 .txt
    // files.
    k.Table->Set_current_line(35);
    k.Table->Set_first_visible_line(30);
    // The count is taken as a number, since the next opening shows another content with its own
    // list.
    const int64_t back_count = k.Current_content()->History_back.Count();

    k.Open_folder(Str(b), false, 0);
    Settle_listings(k);
    EXPECT_EQ(k.Current_content()->History_back.Count(), back_count + 1);
    EXPECT_EQ(Current(k)->Sort_order, BY_SIZE);  // a folder opened keeps the order
    // The order in b is made different, so that finding BY_SIZE in a again shows it came from the
    // history entry and was not carried over from the view just left.
    Current(k)->Sort_order = BY_DATE;
    Select(k, {"x/"});

    k.History_back();
    Settle_listings(k);
    const Ref<C_Directory> back_a = Current(k);
    EXPECT_EQ(back_a->Get_path().Text(), a);
    // The names were selected as f130, f110, but Selected() sorts them, so the order here is by
    // name.
    EXPECT_EQ(Selected(k), (std::vector<std::string>{"f110.txt", "f130.txt"}));
    ASSERT_EQ(back_a->Active_filters.Count(), 1);
    EXPECT_TRUE(Same_filter(back_a->Active_filters.Get(0), txt));
    EXPECT_EQ(k.Table->First_visible_line(), 30);
    EXPECT_EQ(back_a->Sort_order, BY_SIZE);
    EXPECT_TRUE(back_a->Sort_descending);
    // Entries move between the lists and none is lost: opening b made the back list back_count +
    // 1, and going back took it to back_count with one entry forward.
    EXPECT_EQ(back_a->History_back.Count(), back_count);
    EXPECT_EQ(back_a->History_forward.Count(), 1);
    // The view first shown for a was retired when the window left it. The test's own Ref keeps the
    // object readable.
    EXPECT_TRUE(shown_a->Retired);

    k.History_forward();
    Settle_listings(k);
    EXPECT_EQ(k.Current_content()->Get_path().Text(), b);
    EXPECT_EQ(Selected(k), std::vector<std::string>{"x/"});
    // Forward keeps the order a new view is made with, not the stored one.
    EXPECT_EQ(Current(k)->Sort_order, BY_NAME);
    EXPECT_EQ(k.Current_content()->History_back.Count(), back_count + 1);
    EXPECT_EQ(k.Current_content()->History_forward.Count(), 0);
    k.History_forward();  // nothing left: nothing happens
    EXPECT_EQ(k.Current_content()->Get_path().Text(), b);
}

TEST(Kestrel_history, back_restores_the_compact_view_and_a_vanished_folder_stays_in_the_list) {
    Started s;
    C_Kestrel& k = s.k();
    Temp_dir root;
    std::filesystem::create_directories(root.Path() + "/c/d");
    // The last argument chooses the view: 4 opens the folder compact with four columns, 0 opens it
    // detailed.
    k.Open_folder(Str(root.Path() + "/c/"), false, 4);
    EXPECT_TRUE(Current(k)->Compact);
    k.Open_folder(Str(root.Path() + "/c/d/"), false, 0);
    EXPECT_FALSE(Current(k)->Compact);
    k.History_back();
    EXPECT_TRUE(Current(k)->Compact);
    EXPECT_EQ(Current(k)->Compact_column_count, 4);
    k.History_forward();
    // This removes c/d, the folder now shown, together with c, the one that back would open.
    std::filesystem::remove_all(root.Path() + "/c");
    // Holding a Ref keeps the old object alive, so equal pointers below can mean only that the
    // content was not replaced.
    const Ref<C_Prototype> before = k.Current_content();
    k.History_back();
    EXPECT_EQ(k.Current_content().Get(), before.Get());
    EXPECT_EQ(before->History_back.Count() > 0, true);
}

TEST(Kestrel_history, the_second_panel_follows_down_and_up_and_lets_go_elsewhere) {
    Started s;
    C_Kestrel& k = s.k();
    Temp_dir root;
    // "sub" exists under both data/x and other, so a step into it in the first panel has a
    // counterpart for the second.
    for (const char* d : {"/data/x/sub", "/other/sub", "/elsewhere"})
        std::filesystem::create_directories(root.Path() + d);
    const std::string x = root.Path() + "/data/x/", other = root.Path() + "/other/";
    k.Open_folder(Str(x), false, 0);
    if (!k.Split_view_on()) k.Toggle_split_view();
    // Runs the opening for the second panel, leaving the first one at x.
    k.Run_for_panel(true, [&] { k.Open_in_place(Str(other)); });
    ASSERT_EQ(k.Second_content()->Get_path().Text(), other);
    // Going from x to x/sub/ is a step down by "sub/", and the second panel repeats the same step
    // from its own folder: other/ becomes other/sub/.
    k.Open_folder(Str(x + "sub/"), false, 0);
    EXPECT_EQ(k.Second_content()->Get_path().Text(), other + "sub/");
    EXPECT_EQ(k.Address_edit_split->Text().Text(), other + "sub/");
    // The content that followed must be tied to the second table, or its rows would be shown in
    // the first panel's.
    EXPECT_EQ(k.Second_content()->Table.Lock().Get(), k.Table_2.Get());
    k.History_back();
    EXPECT_EQ(k.Second_content()->Get_path().Text(), other);
    // From x this folder is neither a step down nor a step up, so there is nothing for the second
    // panel to repeat and the split ends.
    k.Open_folder(Str(root.Path() + "/elsewhere/"), false, 0);
    EXPECT_FALSE(k.Split_view_on());
}

TEST(Kestrel_history, selected_names_with_a_newline_or_a_quote_survive_back) {
    Started s;
    C_Kestrel& k = s.k();
    Temp_dir root;
    const std::vector<std::string> names = {"line\nbreak.txt", "say \"hi\".txt"};  // sorted
    for (const std::string& n : names) root.Write("n/" + n, "x");
    // A file that is never selected: bringing back "everything selected" would add this name and
    // fail the check.
    root.Write("n/plain.txt", "x");
    std::filesystem::create_directories(root.Path() + "/n/sub");
    k.Open_folder(Str(root.Path() + "/n/"), false, 0);
    Settle_listings(k);
    Select(k, names);
    k.Open_folder(Str(root.Path() + "/n/sub/"), false, 0);
    k.History_back();
    Settle_listings(k);
    EXPECT_EQ(Selected(k), names);
}

TEST(Kestrel_history, opening_in_a_new_tab_leaves_the_old_tab_open_with_a_way_back_to_it) {
    Started s;
    C_Kestrel& k = s.k();
    Temp_dir root;
    std::filesystem::create_directories(root.Path() + "/m/n");
    // Kept to check later that this very object is still open, not a new view of the same folder.
    const Ref<C_Prototype> old = k.Current_content();
    const int64_t tabs = k.Tabs->Item_count();
    k.Open_folder(Str(root.Path() + "/m/n/"), true, 0);
    EXPECT_EQ(k.Tabs->Item_count(), tabs + 1);
    // The new tab is the second one and has become the active one.
    EXPECT_EQ(k.Tabs->Active, 1);
    EXPECT_FALSE(old->Retired);
    EXPECT_GE(k.Contents.Index_of(old), 0);
    const History_list& back = k.Current_content()->History_back;
    ASSERT_GT(back.Count(), 0);
    // The history stores paths with the ending delimiter, so the old path gets one before
    // comparing.
    EXPECT_EQ(back.Get(back.Count() - 1).Path, With_delimiter(old->Get_path()));
}

}  // namespace

namespace {

// A clock that a busy machine would show: every look at it finds time gone by.
std::atomic<int64_t> g_slow_clock_ms{0};
// fetch_add returns the value before adding, so successive looks give start, start + 150, start +
// 300 ms. A limit of one second is passed after seven steps, however little real time went by. The
// counter is atomic, so looks from several threads each get their own time.
Date_time Slow_clock() { return Date_time_from_ms(static_cast<double>(g_slow_clock_ms.fetch_add(150))); }

// Installs the slow clock for one scope. The start value is stored before the clock is installed,
// so the first look gives the real time and not whatever an earlier use left in the counter.
struct Slow_clock_set {
    explicit Slow_clock_set(Date_time start) {
        g_slow_clock_ms = static_cast<int64_t>(Date_time_to_ms(start));
        Date_time_clock_set(&Slow_clock);
    }
    // Runs also when a failed assertion leaves the test early, so later tests don't get the slow
    // clock.
    ~Slow_clock_set() { Date_time_clock_set(nullptr); }
};

// However slowly the window's ticks come, the first row left is the one
// shown on coming back, even when a selected name lies below it out of view.
TEST(Kestrel_history, back_shows_the_first_row_left_on_a_slow_machine_with_the_selection_out_of_view) {
    Started s;
    C_Kestrel& k = s.k();
    Temp_dir root;
    for (int i = 0; i < 80; ++i) root.Write("a/f" + std::to_string(100 + i) + ".txt", "t");
    std::filesystem::create_directories(root.Path() + "/b");
    k.Open_folder(Str(root.Path() + "/a/"), false, 0);
    Settle_listings(k);
    // With f100.txt as row 0, these names are rows 78 and 75.
    Select(k, {"f178.txt", "f175.txt"});
    k.Table->Set_current_line(35);
    k.Table->Set_first_visible_line(30);
    // The nearer selected row is 75. With 40 lines visible, for example, rows 30 to 69 are shown
    // and the sum is 70, so both names are out of view. A taller table would show them, and the
    // test would no longer check its case.
    ASSERT_LT(30 + k.Table->Visible_line_count(), 75) << "the selected rows lie below the lines shown";
    k.Open_folder(Str(root.Path() + "/b/"), false, 0);
    Settle_listings(k);

    // Only the way back runs on the slow clock: both folders were already listed at normal speed.
    // Being declared last, it is also undone before the window is destroyed.
    const Slow_clock_set slow(Date_time_now());
    k.History_back();
    Settle_listings(k);
    EXPECT_EQ(Selected(k), (std::vector<std::string>{"f175.txt", "f178.txt"}));
    EXPECT_EQ(k.Table->First_visible_line(), 30);
}

}  // namespace
