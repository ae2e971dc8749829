// The main window's menu commands: the deferral to TIMER_MENU, the order in
// which identifiers are recognised, what goes on to which content, the menu
// path table, and the state put back after a command that throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/settings/config.h"
#include "base/system/sysinfo.h"
#include "draw/paint_tabs.h"
#include "fileops/journal.h"
#include "gui/screen.h"
#include "gui/timer.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_language.h"
#include "panel/directory.h"
#include "tests/common/string_arrays.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

KX_DECLARE(Recording_view)

// A folder view that records the commands it is handed, and throws on "THROW".
class Recording_view : public C_Directory {
    KX_CLASS(Recording_view)
public:
    std::vector<std::string> commands;
    void Do_command(const Str& name) override {
        KX_NULL_RETURN();
        // The name is recorded before the throw, so the test with "THROW" can still prove that the
        // command arrived here.
        commands.push_back(name.Text());
        if (name == "THROW") throw std::runtime_error("command failed");
    }
};
KX_DEFINE(Recording_view)

namespace {

// The tick of TIMER_MENU, with the focus on the first table unless the test moved it.
void Run_command(C_Kestrel& k, const Str& name) {
    // On_timer is called directly with the sender it would see on a real tick, so the command has
    // run by the time this helper returns, without the timer's 10 ms wait. The sender is cleared
    // afterwards so that no later event takes Timer_menu for its source.
    k.Pending_command = name;
    k.event_sender = k.Timer_menu;
    k.On_timer();
    k.event_sender = Ref<C_Control>();
}

// Builds a folder view by hand and adds it to the window's contents without giving it a tab. It
// starts on the first table. A test makes it the lower panel's content by setting it as the
// current content's Other_panel, and changes its Table where that matters.
Ref<Recording_view> Recording_view_for(C_Kestrel& k, const Str& path) {
    const Ref<Recording_view> view = Make<Recording_view>();
    view->Content_mode = 1;
    view->Main_window = Ref_of(&k);
    view->Path = path;
    view->Table = k.Table;
    k.Contents.Append(view);
    return view;
}

// The index must name an existing tab, as nothing here checks it.
std::string Path_of_tab(C_Kestrel& k, int64_t tab) {
    return Ref_cast<C_Prototype>(k.Tabs->Objects.Get(tab)).Lock()->Get_path().Text();
}

class Kestrel_commands : public ::testing::Test {
protected:
    // Declared before k, which binds to its window: members are initialised in the order they are
    // declared. Each test gets a window of its own.
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    // Identifiers that the window hands on go to the content whose table has the focus, so the
    // first table makes them reach the current content. The two tests for the lower panel move the
    // focus to Table_2 themselves.
    void SetUp() override { k.Focus_control(k.Table); }
};

TEST_F(Kestrel_commands, Two_choices_before_the_tick_run_only_the_second_once) {
    // CIRCLE would set Circle_tabs and ZOOM_IN takes the scale from 1.0 to 1.1, so the two values
    // after the tick tell which of the choices ran.
    k.menu_item_name = "CIRCLE";
    k.On_menu();
    k.menu_item_name = "ZOOM_IN";
    k.On_menu();
    EXPECT_TRUE(k.Timer_menu->Enabled());
    EXPECT_DOUBLE_EQ(k.Scale, 1.0) << "nothing runs inside the menu event";
    // The real timer: its 10 ms tick runs the stored identifier.
    kx_test::Wait_until([&] { return !k.Timer_menu->Enabled(); }, [&] { k.Process_messages(); });
    EXPECT_FALSE(k.Timer_menu->Enabled());
    EXPECT_FALSE(k.Circle_tabs);
    EXPECT_NEAR(k.Scale, 1.1, 1e-9);
    // Another round of messages gives a timer left running the chance to fire; a second run would
    // zoom beyond 1.1.
    k.Process_messages();
    EXPECT_NEAR(k.Scale, 1.1, 1e-9) << "ran once";
}

TEST_F(Kestrel_commands, Tab_numbers_select_and_out_of_range_leaves_the_selection) {
    while (k.Tabs->Item_count() < 8) k.Open_folder_tab("/");
    // The eight tabs are numbered 0 to 7. Starting from 5, which no case asks for, shows that
    // TAB12 left the selection alone.
    k.Select_tab(5);
    // The cases run in this order on one window. TAB12 is past the end and keeps 5, TAB3 selects
    // 3, TABx has no number and counts as 0, and TAB7 is the last valid one.
    struct Case {
        const char* name;
        int64_t active;
    } cases[] = {{"TAB12", 5}, {"TAB3", 3}, {"TABx", 0}, {"TAB7", 7}};
    for (const Case& c : cases) {
        Run_command(k, c.name);
        EXPECT_EQ(k.Tabs->Active, c.active) << c.name;
    }
}

TEST_F(Kestrel_commands, Restore_and_opendisk_open_tabs_for_the_indexed_path) {
    const Str data = Str(std::getenv("HOME")) + "/";
    const int64_t at = k.Add_menu_path(data);
    // Without an index that names a path, the two commands differ: RESTORE falls back to
    // "computer:", while OPENDISK opens its tab on the empty path.
    struct Case {
        std::string name;
        std::string path;  // of the new tab, right of the selected one
    } cases[] = {
        {"RESTORE", "computer:"},
        {"RESTORE " + std::to_string(at), data.Text()},
        {"RESTORE 99", "computer:"},  // an index that names nothing: no path
        {"OPENDISK " + std::to_string(at), data.Text()},
        {"OPENDISK", ""},
        {"OPENDISK 7x", ""},
    };
    for (const Case& c : cases) {
        // Count and selection are read afresh for each case, because every case leaves one more
        // tab behind.
        const int64_t tabs = k.Tabs->Item_count();
        const int64_t active = k.Tabs->Active;
        Run_command(k, Str(c.name));
        ASSERT_EQ(k.Tabs->Item_count(), tabs + 1) << c.name;
        EXPECT_EQ(k.Tabs->Active, active + 1) << c.name;
        EXPECT_EQ(Path_of_tab(k, k.Tabs->Active), c.path) << c.name;
    }
}

TEST_F(Kestrel_commands, The_menu_path_table_keeps_one_index_per_path_for_both_panels) {
    const Str lower = k.Second_content()->Get_path();
    // The lower panel builds its menu; the item is hovered and chosen on the upper one.
    const int64_t at = k.Add_menu_path(lower);
    EXPECT_EQ(k.Add_menu_path(Str("/other/")), at + 1);
    EXPECT_EQ(k.Add_menu_path(lower), at) << "the same path keeps its index";
    // Only the number picks the path: COPY and MOVE look in the same table, which is why a menu
    // built by one panel can be used on the other.
    EXPECT_EQ(k.Menu_path_of("COPY " + std::to_string(at)), lower);
    EXPECT_EQ(k.Menu_path_of("MOVE " + std::to_string(at + 1)), "/other/");
    // No number, a negative one, trailing letters and an index past the end all give the empty
    // path. The last one has twenty digits, more than a 64-bit integer holds, and must not turn
    // into some valid index.
    for (const char* bad : {"COPY", "COPY ", "COPY -1", "COPY 2x", "COPY 99", "COPY 99999999999999999999"})
        EXPECT_EQ(k.Menu_path_of(bad), "") << bad;
}

TEST_F(Kestrel_commands, Journal_opens_once_then_is_selected_without_being_handed_on) {
    Run_command(k, "JOURNAL");
    // The cast gives null when the current content is not a journal, so the check that follows
    // also proves which kind of tab was opened.
    const Ref<C_Journal> journal = Ref_cast<C_Journal>(k.Current_content());
    ASSERT_FALSE(journal.Is_null());
    const int64_t journal_tab = k.Tabs->Active;
    const int64_t tabs = k.Tabs->Item_count();
    // Leaving the journal first means that the second JOURNAL has to find its tab again: the
    // selection returns to it and the number of tabs stays the same.
    k.Select_tab(0);
    Run_command(k, "JOURNAL");
    EXPECT_EQ(k.Tabs->Active, journal_tab);
    EXPECT_EQ(k.Tabs->Item_count(), tabs);
    // An identifier nobody in the window knows goes on to the content: the
    // journal answers "OPEN_SRC" without a current record by saying so.
    k.Status_text = Str();
    Run_command(k, "OPEN_SRC");
    EXPECT_TRUE(k.Status_text.View().starts_with("Could not find directory")) << k.Status_text.View();
    // Tab rows: a journal is not duplicated, and a close closes it.
    Run_command(k, "DUP");
    EXPECT_EQ(k.Tabs->Item_count(), tabs);
    Run_command(k, "CLOSE");
    EXPECT_EQ(k.Tabs->Item_count(), tabs - 1);
}

TEST_F(Kestrel_commands, Favourites_select_an_open_tab_or_open_one) {
    k.Favorites = Array_of({"/a/", "/b/", "/"});
    // The number is a position counted from 0, so FAV_2 is "/", the third entry.
    Run_command(k, "FAV_2");
    EXPECT_EQ(k.Tabs->Active, 1) << "the start's tab of /";
    const int64_t tabs = k.Tabs->Item_count();
    Run_command(k, "FAV_7");  // out of range: the empty path, and no tab has it
    EXPECT_EQ(k.Tabs->Item_count(), tabs + 1);
    EXPECT_EQ(Path_of_tab(k, k.Tabs->Active), "");
    // ADD_TO_FAV and DEL_FAV work on the path of the current content, so the home tab is selected
    // for both.
    k.Select_tab(0);
    Run_command(k, "ADD_TO_FAV");
    Run_command(k, "ADD_TO_FAV");
    std::vector<std::string> favs;
    for (const Str& s : k.Favorites) favs.push_back(s.Text());
    const std::string home = k.Current_content()->Get_path().Text();
    std::vector<std::string> expected = {"/", "/a/", "/b/", home};
    // Where the home path falls among the others depends on the machine, so the expected list is
    // sorted instead of written in order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(favs, expected) << "once, sorted";
    Run_command(k, "DEL_FAV");
    EXPECT_FALSE(k.Favorites.Contains(Str(home)));
    EXPECT_EQ(k.Favorites.Count(), 3);
}

TEST_F(Kestrel_commands, Zoom_stays_within_its_bounds_and_tabs_move_with_their_selection) {
    // One step in from 1.0 gives 1.1. A tenth more than 3.8 would be 4.18, so the scale stops at
    // the upper bound of 4.0, and a step out from 0.21 stops at the lower bound of 0.2.
    struct Case {
        const char* name;
        double from, to;
    } cases[] = {{"ZOOM_IN", 3.8, 4.0}, {"ZOOM_OUT", 0.21, 0.2}, {"ZOOM_IN", 1.0, 1.1}};
    for (const Case& c : cases) {
        k.Set_scale(c.from);
        // Set before each command to show that a zoom clears it, also when a bound cuts the step
        // short.
        k.Zoom_ready = true;
        Run_command(k, c.name);
        EXPECT_NEAR(k.Scale, c.to, 1e-9) << c.name << " at " << c.from;
        EXPECT_FALSE(k.Zoom_ready);
    }
    k.Open_folder_tab("/tmp/");
    k.Select_tab(1);
    // The test follows this path, not a fixed folder. With three tabs it goes from 1 to 0, stays
    // there on the second MOVE_L, reaches 2 after two MOVE_R and stays there on the third.
    const std::string moved = Path_of_tab(k, 1);
    Run_command(k, "MOVE_L");
    EXPECT_EQ(k.Tabs->Active, 0);
    EXPECT_EQ(Path_of_tab(k, 0), moved);
    Run_command(k, "MOVE_L");
    EXPECT_EQ(Path_of_tab(k, 0), moved) << "nothing left of the first tab";
    Run_command(k, "MOVE_R");
    Run_command(k, "MOVE_R");
    EXPECT_EQ(k.Tabs->Active, 2);
    Run_command(k, "MOVE_R");
    EXPECT_EQ(Path_of_tab(k, 2), moved) << "nothing right of the last tab";
}

TEST_F(Kestrel_commands, Splitview_on_the_last_tab_opens_the_second_panel_on_the_empty_path) {
    ASSERT_TRUE(k.Split_view_on());  // the fixture opens it
    Run_command(k, "SPLITVIEW");
    EXPECT_FALSE(k.Split_view_on());
    k.Select_tab(k.Tabs->Item_count() - 1);
    Run_command(k, "SPLITVIEW");
    ASSERT_TRUE(k.Split_view_on());
    EXPECT_EQ(k.Second_content()->Get_path(), "");
    // The command only asks for the new layout; it has not been carried out when the command
    // returns.
    EXPECT_TRUE(k.Relayout_pending);
}

TEST_F(Kestrel_commands, A_command_for_the_focused_second_table_goes_to_the_linked_content) {
    const Ref<C_Directory> first = Ref_cast<C_Directory>(k.Current_content());
    const Ref<Recording_view> lower = Recording_view_for(k, "/");
    // The helper put the view on the first table. It needs the second one here, so that the
    // focused table and the linked content belong together.
    lower->Table = k.Table_2;
    first->Other_panel = lower;
    k.Focus_control(k.Table_2);
    // If the focus had not moved, the command would go to the upper content and the empty record
    // would say nothing about the cause, so the test stops here.
    ASSERT_EQ(k.Focused_control().Get(), k.Table_2.Get());
    Run_command(k, "DETAILED");
    EXPECT_EQ(lower->commands, std::vector<std::string>{"DETAILED"});
}

TEST_F(Kestrel_commands, A_throwing_command_puts_the_window_back_and_restarts_the_refresh) {
    const Ref<C_Directory> first = Ref_cast<C_Directory>(k.Current_content());
    const Ref<Recording_view> lower = Recording_view_for(k, "/");
    first->Other_panel = lower;
    k.Focus_control(k.Table_2);
    const Ref<C_Paint_table> main_table = k.Table;
    // A marker value: the run has to leave the same name behind even though the command throws.
    k.menu_item_name = "BEFORE";
    k.Timer_refresh->Set_enabled(false);  // as an open menu leaves it
    // Emptied first, so that the count of 1 below stands for this throw alone.
    Error_log_clear();
    // The exception does not come out of On_timer. It is logged once, and the table, the item name
    // and the running flag are as before when the call returns.
    Run_command(k, "THROW");
    EXPECT_EQ(lower->commands, std::vector<std::string>{"THROW"});
    EXPECT_EQ(k.Table.Get(), main_table.Get());
    EXPECT_EQ(k.menu_item_name, "BEFORE");
    EXPECT_FALSE(k.Command_running);
    EXPECT_TRUE(k.Command_main_table.Is_null());
    EXPECT_TRUE(k.Timer_refresh->Enabled());
    EXPECT_EQ(Error_log_count(), 1);
    // The guard is free again: the next command runs.
    Run_command(k, "CIRCLE");
    EXPECT_TRUE(k.Circle_tabs);
}

TEST_F(Kestrel_commands, A_command_started_while_one_runs_is_dropped) {
    // Set by hand to stand for a command that is still running; the tick then leaves CIRCLE
    // undone.
    k.Command_running = true;
    Run_command(k, "CIRCLE");
    EXPECT_FALSE(k.Circle_tabs);
    k.Command_running = false;
}

// The starter is a plain function without access to the test's locals, so the arguments are passed
// on through this variable. Each start replaces those of the one before.
std::vector<std::string> g_started;
void Record_start(const DynAStr& arguments) {
    g_started.clear();
    for (const Str& a : arguments) g_started.push_back(a.Text());
}

TEST_F(Kestrel_commands, A_session_item_starts_this_program_on_that_session_as_an_argument_vector) {
    // The recorder takes the place of the real start, so no second program is launched by the
    // test.
    Restart_starter_set(&Record_start);
    // Everything after "session " stays one argument. The semicolon and the spaces arrive
    // unchanged, because no shell gets to split the text.
    Run_command(k, "session 12; rm -rf x");
    Restart_starter_set(nullptr);
    EXPECT_EQ(g_started, (std::vector<std::string>{Param_str(0).Text(), "/session:12; rm -rf x"}));
    EXPECT_EQ(k.Tabs->Item_count(), 2) << "this window stays as it is";
}

}  // namespace
