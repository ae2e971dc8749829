// The main window with real folder panels on fixture folders: start-up,
// tabs, typing in the address, the split view kept in step, scrolling and
// the panels' keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <chrono>

#include "draw/colors.h"
#include "gui/edit.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

// Drives a real main window over fixture folders and compares its tabs, panels and address edits
// with what each step should give. Events arrive in two ways: a test names a control in the
// window's event_sender and calls On_change, On_select or On_key_down, or it sends a double click
// through Input_mouse. That sender is shared state, so it has to name the right control before the
// handler runs. Rows are looked up by name through Row_of or the double-click helper, so no test
// depends on the order of a listing. The counting content serves where the number of calls matters
// and not their result.
KX_DECLARE(Counting_content)

// A content that counts what the window asks of it.
class Counting_content : public C_Prototype {
    KX_CLASS(Counting_content)
public:
    // Both counters only grow, so a test takes their values first and compares later ones with
    // them.
    int ticks = 0;
    int setups = 0;
    Str Tab_title() override { return Str("Counting"); }  // null-safe
    bool Refresh_tick() override {  // null-safe
        ++ticks;
        return false;
    }
    void Setup_columns() override { ++setups; }  // null-safe
};
KX_DEFINE(Counting_content)

namespace {

// The path must not be empty, since back() on an empty string is undefined. A path that already
// ends in "/" comes back unchanged.
std::string Slash(const std::string& path) { return path.back() == '/' ? path : path + "/"; }

// Visible holds, for each table row, an index into Names, so the result is a row and not a
// position in Names. Folder names carry their "/", as in "alpha/"; without it a folder is not
// found and the result is -1.
int64_t Row_of(const Ref<C_Directory>& view, const char* name) {
    for (int64_t row = 0; row < view->Visible.Count(); ++row)
        if (view->Names.Get(view->Visible.Get(row)) == name) return row;
    return -1;
}

DynAStr Selected_names(const Ref<C_Directory>& view) { return view->Selection_text(); }

TEST(Kestrel_start, opens_one_panel_until_the_split_view_is_asked_for) {
    Kestrel_fixture plain(true);  // as a user starts
    EXPECT_FALSE(plain.window->Split_view_on());
    EXPECT_TRUE(plain.window->Is_column_hidden("PANEL_2"));
}

TEST(Kestrel_start, opens_the_home_and_the_root_with_both_panels_listing) {
    Started s;
    C_Kestrel& k = s.k();
    ASSERT_EQ(k.Tabs->Item_count(), 2);
    EXPECT_EQ(k.Tabs->Active, 0);
    EXPECT_EQ(k.Current_content()->Get_path().Text(), Slash(s.home.Path()));
    EXPECT_EQ(k.Address_edit->Text().Text(), Slash(s.home.Path()));
    EXPECT_TRUE(k.Split_view_on());
    // The root comes from tab 1 while tab 0 is active, so the second panel needs no tab selection
    // of its own.
    EXPECT_EQ(k.Second_content()->Get_path().Text(), "/");  // the next tab's folder
    EXPECT_FALSE(k.Is_column_hidden("PANEL_2"));
    EXPECT_GE(Row_of(Ref_cast<C_Directory>(k.Current_content()), "alpha/"), 0);
    EXPECT_GT(k.Second_content()->Shown_count(), 0);
    // The trailing space is part of the caption and of the comparison.
    EXPECT_EQ(k.Caption().Text(), "Kestrel [Tabs: 2] ");
    // The split view off and on again.
    k.Toggle_split_view();
    EXPECT_FALSE(k.Split_view_on());
    EXPECT_TRUE(k.Is_column_hidden("PANEL_2"));
    EXPECT_TRUE(k.Is_column_hidden("SPLIT_PANELS"));
    k.Toggle_split_view();
    EXPECT_TRUE(k.Split_view_on());
}

TEST(Kestrel_tabs, selecting_the_active_tab_again_refreshes_and_saves_nothing) {
    Started s;
    C_Kestrel& k = s.k();
    const Ref<Counting_content> c = Make<Counting_content>();
    c->Main_window = Ref_of(&k);
    // The window's list of contents gets the new one before a tab is made for it.
    k.Contents.Append(c);
    k.Add_tab(c);
    // The window starts with two tabs, so index 1 means that the new tab went in right after the
    // active tab 0 and became active itself.
    EXPECT_EQ(k.Tabs->Active, 1);
    EXPECT_EQ(k.Current_content().Get(), c.Get());
    EXPECT_EQ(k.Tabs->Captions.Get(1).Text(), "Counting");
    // Adding the tab has already cost one tick. What follows is measured from here, so that this
    // first showing is not taken for a refresh by Select_tab.
    const int ticks = c->ticks, setups = c->setups;
    EXPECT_EQ(ticks, 1);
    k.Select_tab(1);
    EXPECT_EQ(c->ticks, ticks);
    EXPECT_EQ(c->setups, setups);
    // Leaving the tab and coming back is a real switch and costs exactly one more tick, which
    // shows that the counter would have caught a refresh above.
    k.Select_tab(0);
    k.Select_tab(1);
    EXPECT_EQ(c->ticks, ticks + 1);
    // A click on a tab already shown (the strip's select event) does nothing either.
    k.Tab_switch();
    EXPECT_EQ(c->ticks, ticks + 1);
}

TEST(Kestrel_address, typing_opens_only_another_existing_folder) {
    Started s;
    C_Kestrel& k = s.k();
    const std::string home = Slash(s.home.Path());
    const Ref<C_Prototype> first = k.Current_content();
    // An order set by hand, so that finding it again on the new content below proves it was
    // carried over.
    first->Sort_order = BY_SIZE;
    first->Sort_descending = true;
    struct Case {
        std::string typed;
        bool opens;
    };
    const Case cases[] = {
        {home, false},                      // the folder shown
        {home.substr(0, home.size() - 1), false},  // the same without its "/"
        {home + "alp", false},              // partly typed
        {"alpha", false},                   // relative
        {home + "missing/", false},         // not there
        {"computer:", false},
        {"smb://not-an-address/", false},
    };
    for (const Case& c : cases) {
        k.Address_edit->Set_text(Str(c.typed));
        k.Address_typed(false);
        // The content object itself is compared, not its path: opening the same folder anew would
        // give an equal path but another object.
        EXPECT_EQ(k.Current_content().Get(), first.Get()) << c.typed;
    }
    // An existing folder opens in the tab, keeping the order, the caret and the selection in the edit.
    const std::string alpha = home + "alpha";
    // The flag is up only while the text is set, so that the folder opens in the explicit
    // Address_typed call below, after the selection has been placed.
    k.Updating_address = true;
    k.Address_edit->Set_text(Str(alpha));
    k.Updating_address = false;
    // Start 3 and length 4, both checked again after the folder has opened.
    k.Address_edit->Select(3, 4);
    k.Address_typed(false);
    const Ref<C_Prototype> now = k.Current_content();
    ASSERT_NE(now.Get(), first.Get());
    EXPECT_EQ(now->Get_path().Text(), alpha + "/");
    EXPECT_EQ(now->Sort_order, BY_SIZE);
    EXPECT_TRUE(now->Sort_descending);
    // The replaced content is marked as retired and also leaves the window's list; first still
    // holds a reference, so it can be asked here.
    EXPECT_TRUE(first->Retired);
    EXPECT_FALSE(k.Contents.Contains(first));
    EXPECT_EQ(k.Tabs->Captions.Get(0), now->Tab_title());
    EXPECT_EQ(k.Address_edit->Selection_start(), 3);
    EXPECT_EQ(k.Address_edit->Selection_length(), 4);
    // The split view stays with the tab.
    EXPECT_TRUE(k.Split_view_on());
}

TEST(Kestrel_address, typing_into_the_second_panel_opens_there) {
    Started s;
    C_Kestrel& k = s.k();
    const Ref<C_Prototype> first = k.Current_content();
    const std::string beta = Slash(s.home.Path()) + "beta/";
    k.Address_edit_split->Set_text(Str(beta));
    // On_change takes no argument: the sender tells it that the second panel's address was edited.
    k.event_sender = k.Address_edit_split;
    k.On_change();
    EXPECT_EQ(k.Current_content().Get(), first.Get());
    EXPECT_EQ(k.Second_content()->Get_path().Text(), beta);
    EXPECT_EQ(k.Second_content()->Table.Lock().Get(), k.Table_2.Get());
    EXPECT_EQ(k.Table.Get(), k.Table.Get());
    EXPECT_FALSE(k.Second_panel_active);
    EXPECT_EQ(k.Address_edit->Text().Text(), Slash(s.home.Path()));  // the first panel's address stays
}

TEST(Kestrel_split, a_selection_follows_into_the_other_panel_when_it_lists_the_name) {
    Started s;
    C_Kestrel& k = s.k();
    // Both panels on the home folder.
    k.Address_edit_split->Set_text(Str(Slash(s.home.Path())));
    k.event_sender = k.Address_edit_split;
    k.On_change();
    Settle_listings(k);
    const Ref<C_Directory> a = Ref_cast<C_Directory>(k.Current_content());
    const Ref<C_Directory> b = Ref_cast<C_Directory>(k.Second_content());
    ASSERT_FALSE(b.Is_null());
    // The handler is called by hand after the line is set, with the table as sender, so the
    // direction of the copy follows from the sender.
    k.Table->Set_current_line(Row_of(a, "beta/"));
    k.event_sender = k.Table;
    k.On_select();
    ASSERT_EQ(Selected_names(b).Count(), 1);
    EXPECT_EQ(Selected_names(b).Get(0).Text(), "beta/");
    // The flag must be down again after the handler, or the selection the other way round would
    // start with it still set.
    EXPECT_FALSE(k.Tab_event_busy);
    // The other way round.
    k.Table_2->Set_current_line(Row_of(b, "gamma.txt"));
    k.event_sender = k.Table_2;
    k.On_select();
    EXPECT_EQ(Selected_names(a).Get(0).Text(), "gamma.txt");
    // A name the other panel does not list selects nothing there.
    std::filesystem::create_directories(s.home.Path() + "/delta");
    // Only the first panel's listing is made stale. The second keeps its old one, which is how the
    // two come to differ over "delta/" although both show the same folder.
    a->Invalidate_listing();
    // The new listing does not arrive at once, so the view is ticked until the row appears; the
    // asserts below then confirm that only one panel has it.
    kx_test::Wait_until([&] { return Row_of(a, "delta/") >= 0; }, [&] { a->Refresh_tick(); });
    ASSERT_GE(Row_of(a, "delta/"), 0);
    ASSERT_LT(Row_of(b, "delta/"), 0);
    const DynAStr before = Selected_names(b);
    k.Table->Set_current_line(Row_of(a, "delta/"));
    k.event_sender = k.Table;
    k.On_select();
    EXPECT_EQ(Selected_names(b).Count(), before.Count());
}

TEST(Kestrel_split, columns_follow_the_first_panel_and_nothing_happens_with_the_split_view_off) {
    Started s;
    C_Kestrel& k = s.k();
    const Ref<C_Directory> a = Ref_cast<C_Directory>(k.Current_content());
    // With no widths of its own the view leaves the choice to the table, so the 123 set next is
    // what the second table must receive.
    a->Column_widths.Clear();
    // The width comes first, then the column: column 0 becomes 123 wide.
    k.Table->Set_column_width(123, 0);
    k.Sync_split_columns(false);
    EXPECT_EQ(k.Table_2->Columns.Count(), k.Table->Columns.Count());
    EXPECT_EQ(k.Table_2->Columns.Get(0).Width, 123);
    EXPECT_EQ(k.Table_2->Columns.Get(0).Caption, k.Table->Columns.Get(0).Caption);
    // The folder view's own widths win over the table's.
    a->Column_widths.Clear();
    a->Column_widths.Append(150);
    a->Column_widths.Append(40);
    k.Sync_split_columns(false);
    // The number of the view's widths also decides the number of columns: two widths, two columns.
    ASSERT_EQ(k.Table_2->Columns.Count(), 2);
    EXPECT_EQ(k.Table_2->Columns.Get(1).Width, 40);
    EXPECT_EQ(k.Table_2->Columns.Get(1).Caption, k.Table->Columns.Get(1).Caption);
    a->Column_widths.Clear();
    k.Sync_split_columns(false);
    k.Toggle_split_view();
    k.Table->Set_column_width(77, 0);
    k.Sync_split_columns(false);
    // Clearing the view's widths and syncing brought back 123. The 77 set after the split view
    // went off must not reach the second table.
    EXPECT_EQ(k.Table_2->Columns.Get(0).Width, 123);
}

TEST(Kestrel_window, the_table_stands_for_the_second_one_only_for_one_operation) {
    Started s;
    C_Kestrel& k = s.k();
    const Ref<C_Paint_table> first = k.Table;
    // The exception checks that the swap is undone on every way out. Left in place, it would make
    // later work on the first table change the second.
    EXPECT_THROW(k.With_second_table([&] {
        EXPECT_EQ(k.Table.Get(), k.Table_2.Get());
        throw std::runtime_error("inside");
    }),
                 std::runtime_error);
    EXPECT_EQ(k.Table.Get(), first.Get());
    // Running for the second panel changes more than the table, so the active-panel flag and the
    // address edit are checked as well.
    EXPECT_THROW(k.Run_for_panel(true, [&] { throw std::runtime_error("inside"); }), std::runtime_error);
    EXPECT_EQ(k.Table.Get(), first.Get());
    EXPECT_FALSE(k.Second_panel_active);
    EXPECT_EQ(k.Address_edit->name.Text(), "ADDRESS");
}

TEST(Kestrel_window, scroll_to_row_brings_a_row_just_below_the_last_full_line) {
    Started s;
    C_Kestrel& k = s.k();
    k.Toggle_split_view();  // the first table gets the window's height
    k.Table->Set_line_count(200);
    k.Table->Set_first_visible_line(0);
    const int64_t v = k.Table->Visible_line_count();
    // Row 3 has to lie within the first screen for the next step to expect no scrolling.
    ASSERT_GT(v, 4);
    k.Scroll_to_row(3);
    EXPECT_EQ(k.Table->First_visible_line(), 0);
    k.Scroll_to_row(v + 5);
    EXPECT_EQ(k.Table->First_visible_line(), 5);
    k.Scroll_to_row(2);
    // A row above the view becomes the first line itself.
    EXPECT_EQ(k.Table->First_visible_line(), 2);
    k.Scroll_table_by(1000);
    EXPECT_LE(k.Table->First_visible_line(), 200 - v + 1);  // at most one line past the end
    // With v = 20 the first line may be 179 to 181: the scroll stops near the end and does not run
    // 1000 lines on.
    EXPECT_GE(k.Table->First_visible_line(), 200 - v - 1);
    k.Scroll_table_by(-1000);
    EXPECT_EQ(k.Table->First_visible_line(), 0);
}

// A double click on a panel's row, through the window's input path.
void Double_click_row(C_Kestrel& k, const Ref<C_Directory>& view, const char* name) {
    const Ref<C_Paint_table> t = view->Table.Lock();
    // A null name aims past the last row. Otherwise Position_of gives the place among all names
    // and Index_of turns it into a table row, which differs once the view is sorted or filtered.
    const int64_t row = name == nullptr ? view->Visible.Count() + 1 : view->Visible.Index_of(view->Position_of(Str(name)));
    // A failed assert leaves only this helper; the calling test goes on.
    ASSERT_GE(row, 0) << name;
    const double lh = t->Line_height();
    const double y = (t->First_row_header ? lh : 0) + (row - t->First_visible_line()) * lh + lh / 2;
    Input_mouse(k.native_handle, t->native_handle, kInput_double, 20, y, 1);
}

TEST(Kestrel_input, a_double_click_on_a_folder_row_opens_it_and_below_the_rows_does_nothing) {
    Started s;
    C_Kestrel& k = s.k();
    const Ref<C_Directory> a = Ref_cast<C_Directory>(k.Current_content());
    Double_click_row(k, a, nullptr);
    EXPECT_EQ(k.Current_content().Get(), a.Get());
    Double_click_row(k, a, "beta/");
    EXPECT_EQ(k.Current_content()->Get_path().Text(), Slash(s.home.Path()) + "beta/");
    // In the second panel the second panel moves; the first stays.
    const Ref<C_Prototype> first = k.Current_content();
    const Ref<C_Directory> b = Ref_cast<C_Directory>(k.Second_content());
    // The second panel still lists the root here, so the row is the system's own "etc/".
    Double_click_row(k, b, "etc/");
    EXPECT_EQ(k.Current_content().Get(), first.Get());
    EXPECT_EQ(k.Second_content()->Get_path().Text(), "/etc/");
    EXPECT_EQ(k.Second_content()->Table.Lock().Get(), k.Table_2.Get());
}

TEST(Kestrel_window, windows_of_a_named_session_are_tinted_by_its_colour) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    const Ref<C_Form> w = Ref_of<C_Form>(f.window.Get());
    k.Set_window_colors(w, Color_value(0xFFC0C0C0));
    // Without a session name the colour passed in is not used: the form gets the system's button
    // colours.
    EXPECT_EQ(w->background_color, System_color(BUTTON));
    EXPECT_EQ(w->foreground_color, System_color(BUTTON_TEXT));
    k.Session_name = "Work";
    k.Set_window_colors(w, Color_value(0xFFFFFFFF));
    EXPECT_EQ(w->background_color, Color_mix(k.Dir_color("Work"), Color_value(0xFFFFFFFF), 70));
}

TEST(Kestrel_input, enter_opens_a_folder_backspace_goes_back_and_escape_up_to_the_computer_view) {
    Started s;
    C_Kestrel& k = s.k();
    const Ref<C_Directory> a = Ref_cast<C_Directory>(k.Current_content());
    k.Table->Set_current_line(Row_of(a, "alpha/"));
    DynAStr pick;
    pick.Append("alpha/");
    // Both the current line and the selection are put on the folder before Enter is sent.
    a->Set_selection_text(pick);
    k.Focus_control(k.Table);
    // Lets the focus change be handled before the key arrives.
    k.Process_messages();
    k.event_sender = k.Table;
    k.key_info.key_code = 13;
    EXPECT_TRUE(k.On_key_down());
    EXPECT_EQ(k.Current_content()->Get_path().Text(), Slash(s.home.Path()) + "alpha/");
    k.key_info.key_code = 8;  // back in history
    EXPECT_TRUE(k.On_key_down());
    EXPECT_EQ(k.Current_content()->Get_path().Text(), Slash(s.home.Path()));
    // Up from "/" is the Computer view.
    k.Address_edit->Set_text("/");
    k.Address_typed(false);
    EXPECT_EQ(k.Current_content()->Get_path().Text(), "/");
    k.Focus_control(k.Table);
    k.Process_messages();
    k.key_info.key_code = 27;
    EXPECT_TRUE(k.On_key_down());
    k.event_sender = Ref<C_Control>();
    EXPECT_EQ(k.Current_content()->Get_path().Text(), "computer:");
    EXPECT_EQ(k.Address_edit->Text().Text(), "computer:");
    EXPECT_EQ(k.Tabs->Captions.Get(0).Text(), "Computer");
}

}  // namespace
