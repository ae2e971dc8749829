// The folder view's command dispatcher, its selection and marker commands,
// the commands that reach the window, the view modes, the status texts and
// the filters as a list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/system/volumes.h"
#include "draw/colors.h"
#include "draw/paint_tabs.h"
#include "gui/native/clipboard.h"
#include "gui/screen.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/panel/panel_form.h"
#include "tests/panel/recording_host.h"

namespace panel_commands_tests {

// A folder view on a recording window: its items are set by hand (no folder is read).
struct Hosted_view {
    // Members are built in the order they are declared, so the screen has to stand before the host
    // that is made from it.
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Recording_host> host = Make<Recording_host>(screen);
    Ref<C_Directory> view = Make<C_Directory>();
    // The size goes to the files only: Add gives names ending in a slash 0. With size 1000, "d1/"
    // and "a.txt" together hold 1000 bytes.
    explicit Hosted_view(const std::vector<std::string>& names, double size = 0) {
        view->Path = Str("/data/");
        for (const std::string& name : names) Add(name, size);
        view->Main_window = host;
    }
    ~Hosted_view() {
        // Disposed in the reverse order of creation: the view refers to the host, and the host was
        // made on the screen.
        Ref_dispose_now(view);
        Ref_dispose_now(host);
        Ref_dispose_now(screen);
    }
    void Add(const std::string& name, double size, Date_time modified = Date_time_now()) {
        // Visible holds positions in Names, so the count is taken before the name is appended: the
        // third item gets position 2. Names, Items and Visible are filled together because one
        // position serves both Names and Items. The name must not be empty, as its last character
        // is read below.
        view->Visible.Append(view->Names.Count());
        view->Names.Append(Str(name));
        File_info_rec item;
        item.size = name.back() == '/' ? 0 : size;
        item.modified = modified;
        view->Items.Append(item);
    }
    // Replaces the selection and keeps the order of the given names. Tests rely on that order,
    // because commands that take a single item use the first one selected, not the topmost row.
    void Select(const std::vector<std::string>& names) {
        view->Selected.Clear();
        for (const std::string& n : names) view->Select_item(view->Position_of(Str(n)));
    }
    // Only these are shown, in this order.
    void Show_only(const std::vector<std::string>& names) {
        // Only Visible changes. Names left out stay in Names and Items, which is how the tests
        // make an item hidden by a filter.
        view->Visible.Clear();
        for (const std::string& n : names) view->Visible.Append(view->Position_of(Str(n)));
    }
    std::vector<std::string> Selected_names() {
        std::vector<std::string> out;
        for (const Str& n : view->Selection_text()) out.push_back(n.Text());
        return out;
    }
    std::vector<std::string> Calls_after(const char* id) {
        // Emptied first, so the result holds this command's calls alone. What a job reports later
        // still lands in host->calls and has to be read from there.
        host->calls.clear();
        view->Run_command(Str(id));
        return host->calls;
    }
};

using Names = std::vector<std::string>;

// Command_routine only names the routine and runs nothing, so no view is needed. "COPY" and "COPY
// 3" show why the blank counts: the exact name leads to the clipboard, the prefix with a blank to
// a folder copy.
TEST(Directory_commands, Identifiers_reach_their_routines_by_prefix_then_exact_name) {
    struct Row {
        const char* id;
        const char* routine;
    } const rows[] = {
        {"COPY", "Clipboard_copy_or_cut"},
        {"COPY 3", "Copy_to_folder"},
        {"COPY_TO_SEL", "Copy_to_selected_target"},
        {"MOVE 0", "Move_to_folder"},
        {"PERMANENT_COPY 1", "Copy_to_target"},
        {"PERMANENT_MOVE 1", "Move_to_target"},
        {"OPEN 7", "Open_not_implemented"},
        {"OPEN ", "Open_not_implemented"},
        {"OPEN_NEW", "Open_item_at"},
        {"SEL2MARKERED", "Select_marked"},
        {"DEC_COL", "Change_compact_columns"},
        // Nothing: no blank, a trailing blank, lower case, the empty text, a submenu header.
        {"MOVE", ""},
        {"SELALL ", ""},
        {"selall", ""},
        {"", ""},
        {"COPYTO", ""},
        {"OPEN", ""},
    };
    // The quotes around the identifier keep a trailing blank, as in "SELALL ", visible in a
    // failure message.
    for (const Row& r : rows) EXPECT_EQ(C_Directory::Command_routine(r.id), r.routine) << '"' << r.id << '"';
}

TEST(Directory_commands, Unknown_identifiers_only_clear_the_tab_highlights_and_the_menu_hold) {
    Hosted_view h({"a.txt", "b.txt"});
    h.host->tabs = C_Paint_tabs::Create_in_form(h.host, "TABS");
    h.Select({"b.txt"});
    for (const char* id : {"MOVE", "", "SELALL ", "selall", "COPYTO"}) {
        // The marks and the menu hold are set again for each identifier. Otherwise the first one
        // would clear them and the later ones would pass without doing anything.
        h.host->tabs->Marks.Clear();
        for (int k = 0; k < 3; ++k) h.host->tabs->Marks.Append(1);
        h.view->Menu_pending = true;
        EXPECT_TRUE(h.Calls_after(id).empty()) << '"' << id << '"';
        for (uint8_t mark : h.host->tabs->Marks) EXPECT_EQ(mark, 0) << '"' << id << '"';
        EXPECT_FALSE(h.view->Menu_pending) << '"' << id << '"';
        EXPECT_EQ(h.Selected_names(), Names{"b.txt"}) << '"' << id << '"';
    }
}

TEST(Directory_commands, Messages_of_the_open_prefix_and_of_mark) {
    Hosted_view h({"a.txt"});
    EXPECT_EQ(h.Calls_after("OPEN 12"), Names{"Show_message Not yet implemented!"});
    // Whatever follows "OPEN " is ignored: a number and a word give the same message.
    EXPECT_EQ(h.Calls_after("OPEN whatever"), Names{"Show_message Not yet implemented!"});
    EXPECT_EQ(h.Calls_after("MARK"), Names{"Show_message Use keys [+]/[-] (up to 3 times)"});
}

TEST(Directory_commands, Selection_commands_work_on_the_shown_rows_in_row_order) {
    Hosted_view h({"a.txt", "b.txt", "c/", "d.txt"});
    // Visible becomes 3, 0, 2, so row order and item order differ. A command that walked Names
    // instead of the rows would put a.txt first and bring in b.txt.
    h.Show_only({"d.txt", "a.txt", "c/"});  // b.txt hidden by a filter
    struct Row {
        const char* id;
        Names before, after;
    } const rows[] = {
        {"SELALL", {"b.txt"}, {"d.txt", "a.txt", "c/"}},
        {"SEL_NO", {"a.txt", "b.txt"}, {}},
        {"SELINV", {}, {"d.txt", "a.txt", "c/"}},
        {"SELINV", {"d.txt", "a.txt", "c/"}, {}},
        // A selected hidden item is deselected by the inversion.
        {"SELINV", {"a.txt", "b.txt"}, {"d.txt", "c/"}},
    };
    for (const Row& r : rows) {
        h.Select(r.before);
        h.view->Run_command(Str(r.id));
        EXPECT_EQ(h.Selected_names(), r.after) << r.id;
    }
}

TEST(Directory_commands, Marker_selections_take_the_level_and_drop_stale_markers) {
    Hosted_view h({"one", "two", "three", "plain"});
    // Names and levels are parallel lists, so they are cleared and filled in step. They are
    // refilled for each row because the command under test removes "gone", leaving 3 of the 4
    // markers.
    const auto mark = [&] {
        h.view->Marker_names.Clear();
        h.view->Marker_levels.Clear();
        for (auto [name, level] : {std::pair{"one", 1}, {"two", 2}, {"three", 3}, {"gone", 2}}) {
            h.view->Marker_names.Append(Str(name));
            h.view->Marker_levels.Append(level);
        }
    };
    struct Row {
        const char* id;
        Names selected;
    } const rows[] = {
        {"SEL1MARKERED", {"one"}},
        {"SEL2MARKERED", {"two"}},
        {"SEL3MARKERED", {"three"}},
        {"SELALLMARKERED", {"one", "two", "three"}},
    };
    for (const Row& r : rows) {
        mark();
        // An unmarked item is selected first to show that a marker command replaces the selection
        // instead of adding to it.
        h.Select({"plain"});
        h.view->Run_command(Str(r.id));
        EXPECT_EQ(h.Selected_names(), r.selected) << r.id;
        EXPECT_EQ(h.view->Marker_names.Count(), 3) << r.id << ": the marker of a name gone from the folder stays";
        EXPECT_EQ(h.view->Marker_names.Index_of(Str("gone")), -1) << r.id;
        // The level is looked up through the position of its name, so this fails if dropping a
        // stale marker shifts one list against the other.
        EXPECT_EQ(h.view->Marker_levels.Get(h.view->Marker_names.Index_of(Str("two"))), 2) << r.id;
    }
    h.view->Run_command(Str("RESETMARKED"));
    EXPECT_EQ(h.view->Marker_names.Count(), 0);
    EXPECT_EQ(h.view->Marker_levels.Count(), 0);
}

TEST(Directory_commands, Clear_all_hands_shown_and_hidden_items_to_the_delete_window) {
    Hosted_view h({"a.txt", "semi;colon", "sub/", "hidden.tmp"});
    h.Show_only({"a.txt"});
    // The items are taken from Names, not from the shown rows, so the three hidden ones go along
    // in item order. The delete comes before the previews are dropped, and an empty folder skips
    // the delete but still drops its previews.
    EXPECT_EQ(h.Calls_after("CLEARALL"),
              (Names{"Delete_items  /data/|a.txt|semi;colon|sub/|hidden.tmp", "Drop_folder_previews_under /data/"}));
    Hosted_view empty({});
    EXPECT_EQ(empty.Calls_after("CLEARALL"), Names{"Drop_folder_previews_under /data/"}) << "nothing to delete";
}

TEST(Directory_commands, Commands_that_reach_the_window_take_the_folder_and_the_selection) {
    Hosted_view h({"sub/", "a b.TXT", "c.txt", "d.Jpg", "noext", "x;y.txt"});
    h.screen->quiet = 1;  // the permanent delete's question is answered yes
    h.screen->preset_answer = 1;
    // EXPLORE passes on only the first selected name, or an empty one without a selection. LISTCAT
    // and the deletes pass the whole selection, LISTCAT's in the order it was made. "x;y.txt"
    // shows that a semicolon in a name does not split it.
    struct Row {
        Names selection;
        const char* id;
        // SETCOLOR lists extensions in lower case, once each, in selection order, and leaves out
        // folders and names without one: "a b.TXT", "d.Jpg" and "c.txt" give "txt,jpg". SHOW_TREE
        // passes over "c.txt" to the selected folder; with nothing selected it takes item 0, here
        // "sub/". An empty list means the window must not be called, as for RECYCLE without a
        // selection.
        Names calls;
    } const rows[] = {
        {{}, "EXPLORE", {"Show_in_file_manager /data/ | "}},
        {{"a b.TXT", "c.txt"}, "EXPLORE", {"Show_in_file_manager /data/ | /data/a b.TXT"}},
        {{"x;y.txt", "sub/"}, "LISTCAT", {"Open_catalog_to_text /data/|x;y.txt|sub/"}},
        {{"sub/", "a b.TXT", "noext", "d.Jpg", "c.txt"}, "SETCOLOR", {"Open_color_groups txt,jpg"}},
        {{"sub/"}, "SETCOLOR", {"Open_color_groups "}},
        {{"c.txt", "sub/"}, "SHOW_TREE", {"Open_tree_view /data/sub/"}},
        {{}, "SHOW_TREE", {"Open_tree_view /data/sub/"}},
        {{"c.txt"}, "RECYCLE", {"Delete_items  /data/|c.txt"}},
        {{"c.txt"}, "PERMANENT_DEL", {"Delete_items * /data/|c.txt"}},
        {{}, "RECYCLE", {}},
        {{}, "IGNORE_ION", {"Toggle_ignore_descriptions"}},
        {{}, "SKIPTEMP", {"Toggle_skip_temp_files"}},
        {{}, "SHOW_LOG_MESSAGES", {"Show_new_last_messages"}},
        {{}, "FIND", {"Open_find"}},
        {{}, "MYCOMP", {"Open_computer_tab"}},
        {{"c.txt"}, "COPY_TO_SEL", {"Ask_targets COPY"}},
        {{"c.txt"}, "COPY 2", {}},
    };
    for (const Row& r : rows) {
        h.Select(r.selection);
        EXPECT_EQ(h.Calls_after(r.id), r.calls) << r.id;
    }
}

TEST(Directory_commands, Eject_says_why_the_volume_stays_in_red) {
    Temp_dir dir;
    Hosted_view h({});
    h.view->Path = Str(dir.Path() + "/");
    h.view->Run_command(Str("EJECT"));
    // The eject runs as a job; the tick after its end reports.
    ASSERT_TRUE(h.view->Disk_work.Wait_ended(kx_test::kHang_guard_ms));
    // Takes the ended job's result directly instead of going through Refresh_tick, so nothing else
    // a tick does can add calls to the one expected below.
    h.view->Disk_work.Take(h.view->Host());
    // Not a device, or no udisksctl here: either way a reason, in red.
    ASSERT_EQ(h.host->calls.size(), 1u);
    // An empty reason would be recorded as exactly "Status_message  8", 17 characters. A longer
    // text therefore proves that some reason was given, without fixing its words, which depend on
    // the machine.
    EXPECT_GT(h.host->calls[0].size(), std::string("Status_message  8").size()) << h.host->calls[0];
    EXPECT_EQ(h.host->last_status_color, Color_value(0xFF0000FF));
    // A real device with a stand-in udisksctl that refuses: its own reason is shown.
    Str device_root;
    // The loop runs to the end, so the last volume whose source starts with /dev/ is the one used.
    for (const Volume_info& v : Volume_list())
        if (v.source.View().starts_with("/dev/")) device_root = v.mount_point;
    // The skip ends the test here, before PATH is changed, so there is nothing to restore. The
    // checks above have already run by then.
    if (device_root.Empty()) GTEST_SKIP() << "no mounted block device to name in the eject";
    // The reason is written to the error stream and not to the output, so this also shows that the
    // job picks up that stream.
    dir.Write("bin/udisksctl", "#!/bin/sh\necho \"Error unmounting: target is busy\" >&2\nexit 1\n");
    std::filesystem::permissions(dir.Path() + "/bin/udisksctl", std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH");
    setenv("PATH", (dir.Path() + "/bin:" + old_path).c_str(), 1);
    h.view->Path = device_root;
    h.host->calls.clear();
    h.view->Run_command(Str("EJECT"));
    ASSERT_TRUE(h.view->Disk_work.Wait_ended(kx_test::kHang_guard_ms));
    h.view->Disk_work.Take(h.view->Host());
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_EQ(h.host->calls.size(), 1u);
    EXPECT_NE(h.host->calls[0].find("target is busy"), std::string::npos) << h.host->calls[0];
    EXPECT_EQ(h.host->last_status_color, Color_value(0xFF0000FF));
}

TEST(Directory_commands, Copy_path_puts_the_first_selected_items_full_path_on_the_clipboard) {
    // The quotes in the name must reach the clipboard as they are, with no escaping. In the first
    // row the file was selected before "sub/", so the selection order decides and not the item
    // order.
    Hosted_view h({"sub/", "a \"q\".txt"});
    struct Row {
        Names selection;
        const char* text;
    } const rows[] = {
        {{"a \"q\".txt", "sub/"}, "/data/a \"q\".txt"},
        {{"sub/"}, "/data/sub/"},
        {{}, "/data/sub/"},  // an empty selection reads as item 0
    };
    for (const Row& r : rows) {
        h.Select(r.selection);
        h.view->Run_command(Str("COPYPATH"));
        EXPECT_EQ(Clipboard_get_text().Text(), r.text);
    }
}

TEST(Directory_commands, First_selected_name_falls_back_to_item_zero_then_to_nothing) {
    Hosted_view h({"b/", "a.txt"});
    EXPECT_EQ(h.view->First_selected_name().Text(), "b/");
    // Selected in the reverse of the item order, so "a.txt" can only come from the order of
    // selection.
    h.Select({"a.txt", "b/"});
    EXPECT_EQ(h.view->First_selected_name().Text(), "a.txt");
    Hosted_view empty({});
    EXPECT_EQ(empty.view->First_selected_name().Text(), "");
}

// ---- View modes

struct View_on_table {
    Temp_dir dir;
    Ref<Panel_form> form = Make_panel_form(600, 400);
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Recording_host> host = Make<Recording_host>(screen);
    Ref<C_Directory> d;
    // The files are written before the view is put on the folder, and the recording host is in
    // place before the ticks that read the listing. Columns are set up once the listing is
    // complete.
    View_on_table() {
        for (int i = 0; i < 4; ++i) dir.Write("f" + std::to_string(i) + ".txt", "x");
        d = Panel_on(form, dir.Path());
        d->Main_window = host;
        Tick_until_complete(d);
        d->Setup_columns();
    }
    ~View_on_table() {
        // The view belongs to the form and is not disposed here, so it has to let go of the host
        // before the host is disposed.
        d->Main_window = Ref<C_Form>();
        Ref_dispose_now(host);
        Ref_dispose_now(screen);
    }
    // Comparing two of these lists checks the number of columns as well as their widths.
    std::vector<double> Widths() {
        std::vector<double> w;
        for (int64_t k = 0; k < form->table->Columns.Count(); ++k) w.push_back(form->table->Columns.Get(k).Width);
        return w;
    }
    // A running total over the life of the fixture: its tests do not clear the host's calls
    // between commands.
    int Saves() {
        int n = 0;
        for (const std::string& c : host->calls) n += c == "Save_settings";
        return n;
    }
};

TEST(Directory_view_modes, Column_counts_change_by_one_and_never_go_below_one) {
    View_on_table v;
    struct Row {
        int64_t from;
        const char* id;
        int times;
        // Counts at or below 1 end at 1, even from -4, while 5 goes down to 3 in two steps. Twenty
        // steps up from 3 reach 23, so no upper limit is met on the way.
        int64_t to;
    } const rows[] = {
        {1, "DEC_COL", 1, 1}, {0, "DEC_COL", 1, 1}, {-4, "DEC_COL", 1, 1}, {5, "DEC_COL", 2, 3}, {3, "INC_COL", 20, 23},
    };
    for (const Row& r : rows) {
        v.d->Compact_column_count = r.from;
        for (int k = 0; k < r.times; ++k) v.d->Run_command(Str(r.id));
        EXPECT_EQ(v.d->Compact_column_count, r.to) << r.id << " from " << r.from;
        EXPECT_FALSE(v.d->Compact) << "the view mode stays";
    }
    EXPECT_EQ(v.Saves(), 0) << "INC_COL and DEC_COL leave the saving to later";
    // The stored count is 23 after the last row, yet the getter answers 0 as long as Compact is
    // off. The stored count is still used: COMPACT followed by INC_COL gives 24 below.
    EXPECT_EQ(v.d->Compact_columns(), 0) << "the detailed view has no compact columns";
    v.d->Run_command(Str("COMPACT"));
    v.d->Run_command(Str("INC_COL"));
    EXPECT_EQ(v.d->Compact_columns(), 24);
    EXPECT_EQ(v.form->table->Columns.Count(), 24) << "the compact view is laid out for the new count";
}

TEST(Directory_view_modes, Compact_twice_keeps_the_detailed_widths_and_detailed_puts_them_back) {
    View_on_table v;
    // A width set by hand tells kept widths from freshly laid out ones when DETAILED is compared
    // with them.
    v.form->table->Set_column_width(222, 0);
    const std::vector<double> detailed = v.Widths();
    v.d->Run_command(Str("COMPACT"));
    EXPECT_TRUE(v.d->Compact);
    EXPECT_EQ(v.Saves(), 1) << "COMPACT saves at once";
    v.d->Run_command(Str("COMPACT"));
    // The second COMPACT must not store the columns again. It would then keep the compact ones in
    // place of the four detailed ones, and DETAILED would bring those back.
    EXPECT_EQ(v.d->Saved_column_captions.Count(), 4);
    v.d->Run_command(Str("DETAILED"));
    EXPECT_FALSE(v.d->Compact);
    EXPECT_EQ(v.Widths(), detailed);
    EXPECT_EQ(v.form->table->First_row_header, 1);
    // Two COMPACT commands and one DETAILED make three, so a COMPACT that is already in force
    // saves as well.
    EXPECT_EQ(v.Saves(), 3) << "DETAILED saves at once";
    v.d->Run_command(Str("DETAILED"));
    EXPECT_EQ(v.Widths(), detailed) << "again in the detailed view";
}

TEST(Directory_view_modes, Alt_keys_and_the_menu_commands_give_the_same_views) {
    View_on_table v;
    C_Directory::Key_input alt;
    alt.alt = true;
    alt.code = '2';
    EXPECT_TRUE(v.d->Key_down_with(alt));
    const std::vector<double> by_key = v.Widths();
    EXPECT_EQ(v.d->Compact_columns(), 2);
    alt.code = '0';
    EXPECT_TRUE(v.d->Key_down_with(alt));
    EXPECT_FALSE(v.d->Compact);
    // COMPACT carries no count of its own. It reuses the 2 that Alt+2 stored and that Alt+0 left
    // alone, which is why the widths match.
    v.d->Run_command(Str("COMPACT"));
    EXPECT_EQ(v.Widths(), by_key);
}

TEST(Directory_view_modes, Row_count_over_the_compact_columns) {
    Hosted_view h({});
    h.view->Compact = true;
    h.view->Compact_column_count = 3;
    // Rows are the items divided by the columns, rounded up: 3 items in 3 columns fill one row,
    // and a fourth starts the second. The pairs must grow, because items are only ever added to
    // the same view.
    for (auto [items, rows] : {std::pair{0, 0}, {1, 1}, {3, 1}, {4, 2}}) {
        while (h.view->Names.Count() < items) h.Add("n" + std::to_string(h.view->Names.Count()), 1);
        EXPECT_EQ(h.view->Row_count(), rows) << items;
    }
    h.view->Compact = false;
    EXPECT_EQ(h.view->Row_count(), 4);
}

// A global, because the clock is replaced by a plain function pointer, which cannot carry a
// captured value.
Date_time g_now;
Date_time Test_now() { return g_now; }

TEST(Directory_view_modes, The_animation_phase_wraps_at_100_and_starts_over_after_a_long_pause) {
    Hosted_view h({});
    // The call returns the clock that was in force. It is put back at the end so that later tests
    // in the same process read the real time again.
    const Date_time_clock before = Date_time_clock_set(&Test_now);
    const Date_time start = Date_time_from_ms(45000.0 * kMs_per_day);
    struct Row {
        double phase;
        int64_t after_ms;
        double result;
    } const rows[] = {{50, 3000, 50}, {50, 10000, 0}, {10, 300, 20}, {95, 300, 5}};
    // 300 ms add 10, so 10 becomes 20 and 95 wraps from 105 to 5. In 3000 ms the phase goes round
    // once and 50 stays 50. After 10000 ms wrapping alone would give about 83, but such a pause
    // starts over at 0.
    for (const Row& r : rows) {
        // Phase and its time are set anew for each row, so no row builds on the result of the one
        // before.
        h.view->Phase = r.phase;
        h.view->Phase_time = start;
        g_now = Date_time_add_ms(start, r.after_ms);
        EXPECT_NEAR(h.view->Animation_phase(), r.result, 1e-6) << r.phase << " after " << r.after_ms;
    }
    Date_time_clock_set(before);
}

// ---- Status texts

// Ten files of 1000 bytes and two folders.
Names Ten_files_two_folders() {
    Names n{"d1/", "d2/"};
    for (int i = 0; i < 10; ++i) n.push_back("f" + std::to_string(i) + ".txt");
    return n;
}

// Expected texts use the class's own formatter, so the tests fix the sums and the wording but not
// how a size is written. The split summary is checked against the free function of the same name
// instead.
std::string Size(double bytes) { return C_Directory::Size_text(bytes).Text(); }

TEST(Directory_status, Status_texts_by_selection_and_filter) {
    Hosted_view h(Ten_files_two_folders(), 1000);
    const Names all = Ten_files_two_folders();
    struct Row {
        const char* what;
        Names shown, selected;
        // The two texts join into one line: "Selected: 3   " is followed by "from 12 total ...".
        // Without a selection the short text is empty and the long one starts with "Total:" or
        // "Shown:". Sizes count files only, so three files give 3000 and a lone selected folder
        // shows no size.
        std::string short_text, long_text;
    } const rows[] = {
        {"nothing selected, no filter", all, {}, "",
         "Total: 12    [files: 10 dirs: 2]        " + Size(10000) + " from total " + Size(10000)},
        {"all selected", all, all, "Selected: 12   ", "from 12 total    [files: 10 dirs: 2]        " + Size(10000)},
        {"files only, others shown", all, {"f1.txt", "f2.txt", "f3.txt"}, "Selected: 3   ",
         "from 12 total    [files: 3 dirs: 0]        " + Size(3000) + " from total " + Size(10000)},
        {"only files, all shown selected", {"f1.txt", "f2.txt"}, {"f1.txt", "f2.txt"}, "Selected: 2   ",
         "from 12 total       " + Size(2000)},
        {"folders selected", all, {"d1/"}, "Selected: 1   ", "from 12 total    [files: 0 dirs: 1]    "},
        {"some hidden by a filter", {"d1/", "f1.txt", "f2.txt"}, {}, "",
         "Shown: 3   from 12 total    [files: 2 dirs: 1]        " + Size(2000)},
        {"everything hidden", {}, {}, "", "Shown: 0   from 12 total   "},
    };
    for (const Row& r : rows) {
        h.Show_only(r.shown);
        h.Select(r.selected);
        EXPECT_EQ(h.view->Status_text(true).Text(), r.short_text) << r.what;
        EXPECT_EQ(h.view->Status_text(false).Text(), r.long_text) << r.what;
    }
    Hosted_view empty({});
    EXPECT_EQ(empty.view->Status_text(false).Text(), "Total: 0   ");
}

// The totals are kept from call to call: a listing that grows, rows that
// go and come back, and names dropped all read as a fresh view would.
TEST(Directory_status, Status_texts_follow_a_growing_listing_and_dropped_rows) {
    Hosted_view h({"d1/", "a.txt"}, 1000);
    EXPECT_EQ(h.view->Status_text(false).Text(),
              "Total: 2    [files: 1 dirs: 1]        " + Size(1000) + " from total " + Size(1000));
    // Appended after a status text was already made, so the kept totals have to take in the new
    // item: 1000 + 500 = 1500.
    h.Add("b.txt", 500);
    h.Add("d2/", 0);
    EXPECT_EQ(h.view->Status_text(false).Text(),
              "Total: 4    [files: 2 dirs: 2]        " + Size(1500) + " from total " + Size(1500));
    h.Show_only({"d1/", "b.txt"});
    EXPECT_EQ(h.view->Status_text(false).Text(), "Shown: 2   from 4 total    [files: 1 dirs: 1]        " + Size(500));
    h.Add("c.txt", 250);  // appended and shown while another row is hidden
    EXPECT_EQ(h.view->Status_text(false).Text(), "Shown: 3   from 5 total    [files: 2 dirs: 1]        " + Size(750));
    // Everything is shown again in a different row order, and the sum must come back whole: 1000 +
    // 500 + 250 = 1750.
    h.Show_only({"a.txt", "b.txt", "c.txt", "d1/", "d2/"});
    EXPECT_EQ(h.view->Status_text(false).Text(),
              "Total: 5    [files: 3 dirs: 2]        " + Size(1750) + " from total " + Size(1750));
    DynAInt gone;
    gone.Append(h.view->Position_of(Str("a.txt")));
    h.view->Remove_positions(gone);
    // One item went and one came, so the count is 5 as before. Totals renewed only when the count
    // changes would still say 1750; the right sum is 1750 - 1000 + 4000 = 4750.
    h.Add("e.txt", 4000);
    EXPECT_EQ(h.view->Status_text(false).Text(),
              "Total: 5    [files: 3 dirs: 2]        " + Size(4750) + " from total " + Size(4750));
}

TEST(Directory_status, Split_summaries_of_the_shown_items) {
    // At 768 bytes a file, two shown files make 1536 and three make 2304. A kind with no shown
    // item is left out, the size goes with the files, and "from total" appears only while
    // something is hidden.
    Hosted_view h({"a.txt", "b.txt", "sub/", "c.txt", "other/"}, 768);
    struct Row {
        Names shown;
        std::string text;
    } const rows[] = {
        {{"a.txt", "b.txt", "sub/"}, "2 files, 1 dirs, " + ::Size_text(1536).Text() + " from total 5 items"},
        {{"sub/"}, "1 dirs from total 5 items"},
        {{}, " from total 5 items"},
        {{"a.txt", "b.txt", "sub/", "c.txt", "other/"}, "3 files, 2 dirs, " + ::Size_text(2304).Text()},
    };
    for (const Row& r : rows) {
        h.Show_only(r.shown);
        EXPECT_EQ(h.view->Split_summary().Text(), r.text);
    }
}

TEST(Directory_status, Selected_names_with_quotes_and_line_ends_come_back_whole) {
    Hosted_view h({"say \"hi\".txt", "two\nlines", "plain"});
    h.Select({"two\nlines", "say \"hi\".txt"});
    // One list entry per name, so a line end or a quote inside a name cannot be taken for a
    // separator.
    const DynAStr text = h.view->Selection_text();
    h.Select({});
    EXPECT_TRUE(h.view->Set_selection_text(text));
    // The names were selected the other way round. Setting the selection from text brings them
    // back in item order.
    EXPECT_EQ(h.Selected_names(), (Names{"say \"hi\".txt", "two\nlines"}));
    EXPECT_EQ(h.view->Selected_names_joined(";").Text(), "say \"hi\".txt;two\nlines");
}

// ---- Filters as a list

// Items of two ages, two letters, two extensions and a folder: the bar offers
// every kind of filter.
struct Filtered_view : Hosted_view {
    Filtered_view() : Hosted_view({}) {
        const Date_time old = Date_time_add_days(Date_time_now(), -400);
        Add("apple.txt", 10);
        Add("berry.jpg", 10, Date_time_add_days(Date_time_now(), -3));
        Add("cherry.txt", 5000000, old);
        Add("dates/", 0);
        // Built after the items are in, because the bar offers only what the folder holds, and
        // Apply_filters_text ignores entries the bar does not offer.
        view->Rebuild_filter_bar(true);
    }
    St_filter_drawn__C_Directory Entry(uint8_t kind, const char* text) {
        St_filter_drawn__C_Directory f;
        f.Kind = kind;
        f.Text = Str(text);
        return f;
    }
    // Keeps the order of the entries, which matters: a later entry can undo the negation set by an
    // earlier one.
    Filter_list List(std::initializer_list<St_filter_drawn__C_Directory> entries) {
        Filter_list l;
        for (const auto& e : entries) l.Append(e);
        return l;
    }
    // Gives each filter as its kind's number, a colon and its text, then the state of the
    // negation: "2:txt inverted". Without a filter only "plain" or "inverted" is left.
    std::string Active() {
        std::string out;
        for (const auto& f : view->Active_filters) out += std::to_string(f.Kind) + ":" + f.Text.Text() + " ";
        return out + (view->Filters_inverted ? "inverted" : "plain");
    }
};

TEST(Directory_filters_text, Filters_round_trip_with_their_negation) {
    Filtered_view v;
    // The "<->" at the end is not part of the extension. It is cut off and turns the negation on,
    // so the filter reads "txt" and the two .txt files are hidden. Filters_text adds the mark
    // again, which makes the list complete on its own.
    v.view->Apply_filters_text(v.List({v.Entry(FILTER_EXT, "txt<->")}));
    EXPECT_EQ(v.Active(), "2:txt inverted");
    EXPECT_EQ(Row_names(Ref<C_Directory>(v.view)), Names{"berry.jpg"});
    const Filter_list text = v.view->Filters_text();
    ASSERT_EQ(text.Count(), 1);
    EXPECT_EQ(text.Get(0).Text.Text(), "txt<->");
    v.view->Apply_filters_text(Filter_list());
    EXPECT_EQ(Row_names(Ref<C_Directory>(v.view)).size(), 4u) << "no filter shows everything again";
    // Reset by hand, so that the negation seen afterwards can only come from the text.
    v.view->Filters_inverted = false;
    v.view->Apply_filters_text(text);
    EXPECT_EQ(v.Active(), "2:txt inverted");
}

TEST(Directory_filters_text, Each_entry_applies_only_when_the_bar_offers_it) {
    Filtered_view v;
    struct Row {
        // Each list replaces the filters of the row before. The last applied entry decides the
        // negation: "-" followed by an empty text ends plain, "-" alone ends inverted. The mark is
        // "-" for a kind without text and "<->" after an extension.
        const char* what;
        Filter_list list;
        std::string active;
    } const rows[] = {
        {"<t-> then <t>", v.List({v.Entry(FILTER_TODAY, "-"), v.Entry(FILTER_TODAY, "")}), "7: 7: plain"},
        {"<t-> alone", v.List({v.Entry(FILTER_TODAY, "-")}), "7: inverted"},
        {"a letter no item starts with", v.List({v.Entry(FILTER_LETTER, "Z")}), "plain"},
        {"a letter that is there", v.List({v.Entry(FILTER_LETTER, "B")}), "1:B plain"},
        {"an extension the folder lacks", v.List({v.Entry(FILTER_EXT, "png")}), "plain"},
        {"folders clear the negation", v.List({v.Entry(FILTER_EXT, "jpg<->"), v.Entry(FILTER_DIRECTORY, "<>")}),
         "2:jpg 0:<> plain"},
        {"a size class of the bar", v.List({v.Entry(FILTER_SMALL, "")}), "3: plain"},
        {"a size class the bar lacks", v.List({v.Entry(FILTER_HUGE, "")}), "plain"},
        {"two characters are no letter", v.List({v.Entry(FILTER_LETTER, "ab")}), "plain"},
    };
    for (const Row& r : rows) {
        // The row before may have left the negation on, and a list whose entry is not offered is
        // expected to read just "plain".
        v.view->Filters_inverted = false;
        v.view->Apply_filters_text(r.list);
        EXPECT_EQ(v.Active(), r.active) << r.what;
    }
}

}  // namespace panel_commands_tests
