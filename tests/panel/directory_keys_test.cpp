// The folder view's keyboard: row order of the selection, markers, opening
// an item, the movement and command keys and the quick filter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/system/sysinfo.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/panel/panel_form.h"
#include "tests/panel/recording_host.h"
#include "gui/screen.h"
#include "tests/common/wait.h"

// Drives folder views through their key handlers, commands and row-based opens, and compares the
// selection, filters, markers, table state and process queue with expected values. Views come in
// two forms: View_of fills the lists by hand and reads no folder, while Ten_items lists a real
// temporary folder on a table. Selected holds positions in Names, whereas the movement keys work
// on rows, and Visible maps a row to its position, so helpers translate between the two. Opening
// an item only hands it to the view's queue; the tests must then call Finish_check repeatedly, as
// the refresh tick would, before the program runs or an error is reported. Command keys are
// observed through the static Command_recorder.
KX_DECLARE(Keys_view)

// A folder view without a main window whose programs go to its own queue.
class Keys_view : public C_Directory {
    KX_CLASS(Keys_view)
public:
    Ref<C_Process_queue> queue;
    // The queue is made on the first call with `make` true and then kept. Until then `queue` stays
    // null, which is how tests tell that nothing tried to start a program.
    Ref<C_Process_queue> Window_process_queue(bool make) override {
        KX_NULL_RETURN(Ref<C_Process_queue>());
        if (make && queue.Is_null()) queue = Make<C_Process_queue>();
        return queue;
    }
};
KX_DEFINE(Keys_view)

namespace {

// A view of `names` in that row order (all visible).
Ref<Keys_view> View_of(const std::vector<std::string>& names, const std::string& path = "/folder/") {
    Ref<Keys_view> v = Make<Keys_view>();
    v->Path = Str(path);
    for (const std::string& n : names) {
        // The count is read before the name goes in, so it is the position that name is about to
        // get: 0 for the first one.
        v->Visible.Append(v->Names.Count());
        v->Names.Append(Str(n));
        v->Items.Append(File_info_rec());
    }
    return v;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Read_file(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Existence is tested again after the wait, so a wait that ended without the file gives "(none)"
// and not the empty string of an empty file.
std::string Wait_for_file(const std::string& path) {
    kx_test::Wait_until([&] { return std::filesystem::exists(path); });
    return std::filesystem::exists(path) ? Read_file(path) : std::string("(none)");
}

}  // namespace

TEST(Directory_keys_selection, First_and_last_selected_rows_follow_row_order_not_selection_order) {
    Ref<Keys_view> v = View_of({"a", "b", "c", "d", "e"});
    // Rows show the names in another order than Names holds them.
    v->Visible.Clear();
    // The rows now read e, c, a, b: position 4 is row 0, 2 is row 1, 0 is row 2 and 1 is row 3.
    for (int64_t p : {4, 2, 0, 1}) v->Visible.Append(p);  // "d" (3) is filtered out
    struct Case {
        const char* name;
        std::vector<int64_t> selected;  // positions in Names, in selection order
        // Rows, not positions. Selecting positions 1, 4, 0 means rows 3, 0, 2, hence first 0 and
        // last 3. An empty selection gives 0 for both, while one made up of hidden items gives -1.
        int64_t first, last;
    } const cases[] = {
        {"nothing selected", {}, 0, 0},
        {"one item", {2}, 1, 1},
        {"selected against row order", {1, 4, 0}, 0, 3},
        {"a hidden item does not count", {3, 2}, 1, 1},
        {"only hidden items", {3}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v->Selected.Clear();
        // This goes round Select_item, so the two lookups must find the rows from Selected itself.
        for (int64_t p : c.selected) v->Selected.Append(p);  // directly, as older code does
        EXPECT_EQ(v->First_selected_position(), c.first);
        EXPECT_EQ(v->Last_selected_position(), c.last);
    }
}

// The row of an item is looked up, not walked to: the lookup must follow
// the rows as they grow, are rewritten and reordered, for few selected items
// and for many (which walk the rows).
TEST(Directory_keys_selection, Rows_of_items_follow_every_change_of_the_rows) {
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) names.push_back("f" + std::to_string(i));
    Ref<Keys_view> v = View_of(names);
    // Works out the right answers by plain walks over Visible and compares the view's lookups with
    // them. It is called after each change to the rows and replaces the selection itself, so the
    // steps need not set one.
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        // Runs from one before the first position to one past the last; no row holds those two, so
        // -1 is expected for them.
        for (int64_t p = -1; p <= v->Names.Count(); ++p) {
            int64_t expected = -1;
            for (int64_t row = 0; row < v->Visible.Count(); ++row)
                if (v->Visible.Get(row) == p) expected = row;
            ASSERT_EQ(v->Shown_row_of(p), expected) << p;
        }
        for (int64_t many : {3, 100}) {
            v->Selected.Clear();
            // Takes every second position from 7: three items are 7, 9, 11, and a hundred reach
            // 205. With the first 200 names, 201, 203 and 205 are past the end and match no row,
            // so the last row is then 199.
            for (int64_t p = 7; p < 7 + 2 * many; p += 2) v->Selected.Append(p);
            int64_t first = -1, last = -1;
            for (int64_t row = 0; row < v->Visible.Count(); ++row) {
                if (!v->Selected.Contains(v->Visible.Get(row))) continue;
                if (first < 0) first = row;
                last = row;
            }
            EXPECT_EQ(v->First_selected_position(), first) << many;
            EXPECT_EQ(v->Last_selected_position(), last) << many;
        }
    };
    check("all shown");
    for (int64_t p = 0; p < 20; ++p) {  // a listing coming in: names and their rows appended
        // The first pass adds position 200 as row 200; row and name must be added together to keep
        // the mapping valid.
        v->Visible.Append(v->Names.Count());
        v->Names.Append(Str("new" + std::to_string(p)));
        v->Items.Append(File_info_rec());
    }
    check("rows appended");
    v->Visible.Clear();  // reordered in place, same count and ends
    v->Visible.Append(0);
    // With 220 names, position p now sits on row 219 - p, so 7 moves to row 212. A lookup that
    // compared only the count and the end rows would miss this change.
    for (int64_t p = v->Names.Count() - 2; p >= 1; --p) v->Visible.Append(p);
    v->Visible.Append(v->Names.Count() - 1);
    check("middle reversed");
    v->Visible.Clear();  // a filter: every third item
    // Row r now shows position 3 * r. Of the small selection 7, 9, 11 only 9 is still shown, so
    // first and last are both row 3.
    for (int64_t p = 0; p < v->Names.Count(); p += 3) v->Visible.Append(p);
    check("filtered");
}

// A cleared selection leaves no flag behind, whether many were set (all
// cleared) or few (only those), and names that came meanwhile start clear.
TEST(Directory_keys_selection, A_new_selection_keeps_no_flag_of_the_one_before) {
    std::vector<std::string> names;
    for (int i = 0; i < 6000; ++i) names.push_back("f" + std::to_string(i));
    Ref<Keys_view> v = View_of(names);
    // Unlike the tests above, this selects through Select_item, so whatever the view notes per
    // item is really set and has to be cleared again by the next call.
    const auto select = [&](int64_t from, int64_t count) {
        v->Selected.Clear();
        for (int64_t p = from; p < from + count; ++p) v->Select_item(p);
    };
    select(0, 5000);
    EXPECT_EQ(v->Last_selected_position(), 4999);
    select(1000, 100);
    // A flag left over from the first selection would give row 0 here and 4999 as the last row.
    EXPECT_EQ(v->First_selected_position(), 1000);
    EXPECT_EQ(v->Last_selected_position(), 1099);
    select(3000, 100);
    EXPECT_EQ(v->First_selected_position(), 3000);
    // The new name gets position 6000 while items are selected, so the per-item state has to grow
    // with the names.
    v->Visible.Append(v->Names.Count());
    v->Names.Append(Str("late"));
    v->Items.Append(File_info_rec());
    select(5500, 100);
    EXPECT_EQ(v->First_selected_position(), 5500);
    EXPECT_EQ(v->Last_selected_position(), 5599);
    select(200, 1);
    // Mixes one item selected through Select_item with one that was not; both have to count.
    v->Selected.Append(6000);  // directly, as older code does
    EXPECT_EQ(v->First_selected_position(), 200);
    EXPECT_EQ(v->Last_selected_position(), 6000);
}

TEST(Directory_keys_markers, Count_by_level_and_prune_names_gone) {
    Ref<Keys_view> v = View_of({"a.txt", "sub/", "c"});
    for (const char* n : {"a.txt", "gone.txt", "sub/", "sub", "c"}) v->Marker_names.Append(Str(n));
    // Levels run parallel to Marker_names: a.txt 1, gone.txt 3, sub/ 1, sub 2, c 3. Marker_count
    // counts exact matches, so level 3 has two and not "3 or higher".
    for (int64_t l : {1, 3, 1, 2, 3}) v->Marker_levels.Append(l);
    EXPECT_EQ(v->Marker_count(1), 2);
    EXPECT_EQ(v->Marker_count(3), 2);
    EXPECT_EQ(v->Marker_count(4), 0);
    v->Prune_markers();
    // "sub" without its "/" is another name than the folder "sub/".
    ASSERT_EQ(v->Marker_names.Count(), 3);
    EXPECT_EQ(v->Marker_names.Get(0), "a.txt");
    EXPECT_EQ(v->Marker_names.Get(1), "sub/");
    EXPECT_EQ(v->Marker_names.Get(2), "c");
    // Shows that the levels were removed together with their names. Had only the names gone, index
    // 1 would still hold the 3 of gone.txt.
    EXPECT_EQ(v->Marker_levels.Get(1), 1);
    EXPECT_EQ(v->Marker_levels.Get(2), 3);
    // Level 3 drops from two to one because gone.txt no longer counts; c is left.
    EXPECT_EQ(v->Marker_count(3), 1);
}

// Opening a file starts it as a document in the panel's folder and waits for it.
class Directory_open_item : public ::testing::Test {
protected:
    void SetUp() override {
        // The blank in the folder name, like the one in the script's, makes a path that is split
        // at blanks fail.
        folder = dir / "my folder";
        std::filesystem::create_directories(folder);
        // An executable file starts as itself: it writes its working folder,
        // then stays while a test holds it (it could end within the tick that
        // starts it, before the test has looked).
        script = dir.Write("my folder/run me.sh", "#!/bin/sh\npwd > \"" + dir / "out.tmp" + "\"\nmv \"" +
                                                      dir / "out.tmp" + "\" \"" + dir / "out" +
                                                      "\"\nwhile [ -e \"" + dir / "hold" + "\" ]; do sleep 0.01; done\n");
        // Without the execute bit the file could not be started as a program of its own.
        chmod(script.c_str(), 0755);
        // Row 0 is a folder and row 1 the script; the tests below rely on these numbers.
        v = View_of({"sub/", "run me.sh"}, folder);
        v->Table = form->table;  // the open-with bar is laid out on it
    }
    void TearDown() override {
        // The script may still be looping on `hold`, so the waited program is terminated before
        // the fixture's members are destroyed. A null queue means nothing was handed over.
        if (!v->queue.Is_null()) v->queue->Waited_handle->Terminate();
    }
    // The refresh tick's checks (the program starts on one, once a job has
    // looked at what it is) until the script has written its file.
    std::string Ticks_for_out() {
        // The script writes out.tmp and then renames it, so once `out` exists its line is complete
        // and can be read at once.
        kx_test::Wait_until([&] { return std::filesystem::exists(dir / "out"); }, [&] {
            if (!v->queue.Is_null()) v->queue->Finish_check(Str(folder));
        });
        return Wait_for_file(dir / "out");
    }
    class Temp_dir dir;  // "class": sysinfo.h has a Temp_dir function too
    std::string folder, script;
    Ref<Panel_form> form = Make_panel_form(500, 300);
    // Declared after the form, so it is destroyed before the form whose table it uses.
    Ref<Keys_view> v;
};

TEST_F(Directory_open_item, A_file_starts_in_the_panels_folder_and_is_waited_for) {
    // Kept to show that the started program gets the panel's folder while the test process stays
    // in its own.
    const std::string own = std::filesystem::current_path();
    // Must exist before the open: it keeps the script running, so the queue still has it as the
    // waited process when the checks below look.
    dir.Write("hold", "");
    v->Options.Store_time_used = true;
    v->Select_item(1);
    EXPECT_TRUE(v->Open_item_at(1, false));
    // Its time of last use is now, where the file system keeps such stamps.
    if (File_set_used_time(Str(dir.Write("probe", "x")), Date_time_now())) {
        // Reached only where a probe file accepted the stamp. View_of gave this item a default
        // record, so a value here comes from the open.
        EXPECT_NE(v->Items.Get(1).created.value, 0);
        EXPECT_NE(File_used_time(Str(script)).value, 0);
    }
    EXPECT_EQ(Ticks_for_out(), folder + "\n");
    EXPECT_EQ(std::string(std::filesystem::current_path()), own);
    EXPECT_EQ(v->queue->Waited_process.Program, script);
    EXPECT_EQ(v->queue->Waited_process.State, kLaunch_waited);
    // Lets the script leave its loop and end.
    std::filesystem::remove(dir / "hold");
}

TEST_F(Directory_open_item, A_file_already_queued_is_not_started_again) {
    // Makes the queue and fills in the queued program by hand, so the same path is already pending
    // although nothing was started.
    v->Window_process_queue(true)->Queued_process.Program = Str(script);
    EXPECT_FALSE(v->Open_item_at(1, false));
    EXPECT_TRUE(v->queue->Waited_process.Program.Empty());
    // There is no event to wait for when nothing should happen, so a fixed pause gives a script
    // started by mistake time to write `out`.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST_F(Directory_open_item, Rows_outside_the_list_and_folders_start_nothing) {
    // -1 is before the first row, 2 is past the last of two, and 0 is the folder "sub/".
    for (int64_t row : {-1, 2, 0}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(v->Open_item_at(row, false));
        EXPECT_TRUE(v->queue.Is_null());
    }
}

// ---- Keys on a 10-item panel

namespace {

// Ten files "f0" .. "f9" listed on a real table, detailed or compact (3
// columns: 4 rows each, the last column holding two).
struct Ten_items {
    class Temp_dir dir;  // "class": sysinfo.h has a Temp_dir function too
    Ref<Panel_form> form = Make_panel_form(600, 400);
    Ref<C_Directory> d;
    explicit Ten_items(bool compact) {
        for (int i = 0; i < 10; ++i) dir.Write("f" + std::to_string(i), "x");
        d = Panel_on(form, dir.Path());
        // The listing comes in over several ticks; columns, rows and selections are only
        // meaningful once it is complete.
        Tick_until_complete(d);
        d->Setup_columns();
        if (compact) {
            // Set before the switch, so the table is laid out with three columns from the start.
            d->Compact_column_count = 3;
            d->Switch_to_compact();
        }
    }
    // Rows of the selection, in selection order.
    std::vector<int64_t> Selected_rows() {
        std::vector<int64_t> rows;
        // Index_of turns a position back into its row, the reverse of what Select_rows does, so
        // the expected lists do not depend on the order in which the files were listed.
        for (int64_t p : d->Selected) rows.push_back(d->Visible.Index_of(p));
        return rows;
    }
    void Select_rows(const std::vector<int64_t>& rows) {
        d->Selected.Clear();
        for (int64_t r : rows) d->Select_item(d->Visible.Get(r));
    }
};

// `mods` is a set of marks: S for Shift, C for Ctrl, A for Alt and @ for the focus in the address
// edit. "C@" is thus Ctrl with the address focused. The @ does not clear `list_focused`, which has
// its own argument.
C_Directory::Key_input Key(int64_t code, const char* mods = "", bool list_focused = true) {
    C_Directory::Key_input k;
    k.code = code;
    const std::string m(mods);
    k.shift = m.find('S') != std::string::npos;
    k.ctrl = m.find('C') != std::string::npos;
    k.alt = m.find('A') != std::string::npos;
    k.list_focused = list_focused;
    k.address_focused = m.find('@') != std::string::npos;
    return k;
}

// Shared by Record and the tests; making a Recording empties it.
std::vector<std::string> Recorded;
void Record(C_Directory&, const Str& id) { Recorded.emplace_back(id.View()); }

// Commands go to the recorder while a test runs.
struct Recording {
    Recording() {
        Recorded.clear();
        C_Directory::Command_recorder = Record;
    }
    // The recorder is static, so it would catch the commands of later tests if it stayed set.
    // Resetting it here also covers a test that returns early on a failed ASSERT.
    ~Recording() { C_Directory::Command_recorder = nullptr; }
};

}  // namespace

TEST(Directory_keys_movement, Key_table_on_ten_items) {
    // Windows virtual-key codes.
    constexpr int64_t kDown = 40, kUp = 38, kHome = 36, kEnd = 35, kPgDn = 34, kPgUp = 33, kLeft = 37, kRight = 39;
    struct Case {
        const char* name;
        bool compact;
        std::vector<int64_t> selected;  // rows, in selection order
        int64_t line;                   // the table's current line before the key
        int64_t code;
        const char* mods;
        // False leaves the key to the window, and in those cases the selection stays as it was.
        // True does not imply a change: Down on the last row is taken and moves nothing.
        bool consumed;
        // Order matters. Shift+Home from row 5 gives 5, 0, 1, 2, 3, 4: the starting row stays
        // first and the added range follows upwards. Shift+Right from row 7 would reach row 11, so
        // it stops at 9, the last item.
        std::vector<int64_t> after;     // rows selected after, in selection order
        int64_t line_after;             // -1: not checked
    } const cases[] = {
        {"Down with nothing selected selects the first", false, {}, 0, kDown, "", true, {0}, -1},
        {"End with nothing selected selects the first", false, {}, 0, kEnd, "", true, {0}, -1},
        {"PageDown with nothing selected selects the first", false, {}, 0, kPgDn, "", true, {0}, -1},
        {"Down moves one row", false, {3}, 3, kDown, "", true, {4}, 4},
        {"Down at the last row stays", false, {9}, 9, kDown, "", true, {9}, -1},
        {"Shift+Down adds the next row last", false, {3}, 3, kDown, "S", true, {3, 4}, 4},
        {"Shift+Up adds the row above last", false, {3, 4}, 4, kUp, "S", true, {3, 4, 2}, 2},
        {"Up at the first row with Shift", false, {0}, 0, kUp, "S", false, {0}, -1},
        {"Up at the first row without Shift keeps the first", false, {0}, 0, kUp, "", true, {0}, -1},
        {"PageUp at the first row", false, {0}, 0, kPgUp, "", false, {0}, -1},
        {"Home at the first row", false, {0}, 0, kHome, "", false, {0}, -1},
        {"Home from the middle", false, {5}, 5, kHome, "", true, {0}, 0},
        {"Shift+Home selects up to the row", false, {5}, 5, kHome, "S", true, {5, 0, 1, 2, 3, 4}, 0},
        {"End from the middle", false, {2}, 2, kEnd, "", true, {9}, 9},
        {"Shift+End selects to the end", false, {7}, 7, kEnd, "S", true, {7, 8, 9}, 9},
        {"End at the last row", false, {9}, 9, kEnd, "", false, {9}, -1},
        {"Left and Right belong to the window in the detailed view", false, {5}, 5, kRight, "", false, {5}, -1},
        {"Right moves a column", true, {5}, 1, kRight, "", true, {9}, 1},
        {"Right in the last column", true, {9}, 1, kRight, "", false, {9}, -1},
        {"Shift+Right past the end selects what is there", true, {7}, 3, kRight, "S", true, {7, 8, 9}, -1},
        {"Left moves a column", true, {5}, 1, kLeft, "", true, {1}, 1},
        {"Left in the first column", true, {2}, 2, kLeft, "", false, {2}, -1},
        {"PageDown to the column's last row", true, {5}, 1, kPgDn, "", true, {7}, 3},
        {"PageUp to the column's first row", true, {6}, 2, kPgUp, "", true, {4}, 0},
        {"Down in the compact view wraps into the next column", true, {3}, 3, kDown, "", true, {4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh panel per case, because the selection, the current line and the last key code
        // would carry over to the next one.
        Ten_items t(c.compact);
        ASSERT_EQ(t.d->Visible.Count(), 10);
        // The expected rows are worked out for 4 and 10 rows per column. With any other layout
        // they would mean nothing, so the test stops here.
        ASSERT_EQ(t.d->Rows_per_column(), c.compact ? 4 : 10);
        t.Select_rows(c.selected);
        t.form->table->Set_current_line(c.line);
        EXPECT_EQ(t.d->Key_down_with(Key(c.code, c.mods)), c.consumed);
        EXPECT_EQ(t.Selected_rows(), c.after);
        if (c.line_after >= 0) {
            EXPECT_EQ(t.form->table->Current_line(), c.line_after);
        }
    }
}

TEST(Directory_keys_movement, Moving_by_a_column_clears_the_last_key_code) {
    Ten_items t(true);
    t.Select_rows({1});
    // Goes from row 1 to row 5. The column move leaves 0 in Last_key_code instead of 39.
    EXPECT_TRUE(t.d->Key_down_with(Key(39)));
    EXPECT_TRUE(t.d->Moved_by_column);
    EXPECT_EQ(t.d->Last_key_code, 0);
    // A move by one row is not a column move, so it resets Moved_by_column and its own code is
    // kept.
    EXPECT_TRUE(t.d->Key_down_with(Key(40)));
    EXPECT_FALSE(t.d->Moved_by_column);
    EXPECT_EQ(t.d->Last_key_code, 40);
}

TEST(Directory_keys_movement, Ctrl_A_selects_every_visible_row_in_row_order) {
    Ten_items t(false);
    // Row 7 is selected beforehand to show that it does not stay first, as the starting row does
    // with Shift+Home.
    t.Select_rows({7});
    EXPECT_TRUE(t.d->Key_down_with(Key('A', "C")));
    EXPECT_EQ(t.Selected_rows(), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(t.d->Key_down_with(Key('A', "C", false)));  // the list is not focused
}

TEST(Directory_keys_view, Alt_keys_switch_between_detailed_and_compact) {
    Ten_items t(false);
    // Stands for a width set by the user. Switching to compact replaces the table's four columns,
    // so the view has to remember this value to restore it.
    t.form->table->Set_column_width(222, 0);
    t.d->Setup_columns();
    struct Step {
        int64_t code;
        bool compact;
        // Compact_column_count, which goes back to 1 in the detailed view although the table
        // itself then has four columns.
        int64_t columns;
    } const steps[] = {
        {'2', true, 2}, {187, true, 3}, {189, true, 2}, {189, true, 1},
        {189, true, 1},  // one column stays one, and the key is still taken
        {'0', false, 1},
    };
    // The steps share one panel and build on each other: 187 takes two columns to three, then 189
    // goes down to two and one.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        EXPECT_TRUE(t.d->Key_down_with(Key(s.code, "A")));
        EXPECT_EQ(t.d->Compact, s.compact);
        EXPECT_EQ(t.d->Compact_column_count, s.columns);
        EXPECT_EQ(t.form->table->Columns.Count(), s.compact ? s.columns : 4);
    }
    // Back in the detailed view the name column has the width the user gave it.
    EXPECT_EQ(t.form->table->Columns.Get(0).Width, 222);
    // An Alt key without a meaning for the view is left to the window.
    EXPECT_FALSE(t.d->Key_down_with(Key('Q', "A")));
}

TEST(Directory_keys_commands, Keys_send_the_panel_commands) {
    struct Case {
        int64_t code;
        const char* mods;
        // Independent of whether a command was sent: 46 sends RECYCLE and still leaves the key to
        // the window.
        bool consumed;
        std::vector<std::string> commands;
    } const cases[] = {
        {46, "", false, {"RECYCLE"}},
        {46, "S", false, {"PERMANENT_DEL"}},
        {46, "C", false, {"WIPE"}},
        {46, "@", false, {}},  // the address edit deletes its own text
        {112, "", false, {"COPY"}},
        {113, "", false, {"RENAME"}},
        {115, "", false, {"MOVE_CLIPBOARD_INTO"}},
        {116, "", true, {"COPY_TO_SEL"}},
        {117, "", true, {"MOVE_TO_SEL"}},
        {118, "", true, {"MKDIR"}},
        {118, "S", true, {"MKFILE"}},
        {120, "", true, {"SETCOLOR"}},
        {'C', "C", true, {"COPY"}},
        {'C', "C@", false, {}},
        {'V', "C", true, {"PASTE"}},
        {'X', "C", true, {"CUT"}},
        {'W', "C", true, {"MOVE_CLIPBOARD_INTO"}},
        {'I', "C", true, {"SELINV"}},
        {'M', "C", true, {"MYCOMP"}},
        {'O', "C", true, {"IGNORE_ION"}},
        {'R', "C", true, {"RUN"}},
        {'R', "CA", false, {}},
        {'T', "C", true, {"CONSOLE"}},
        {'Z', "C", false, {}},
    };
    Ten_items t(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + c.mods);
        // Made anew in each pass, which empties Recorded, so the comparison sees the commands of
        // this key alone.
        Recording rec;
        // One panel serves all the cases, so the selection is put back before each key.
        t.Select_rows({2});
        EXPECT_EQ(t.d->Key_down_with(Key(c.code, c.mods)), c.consumed);
        EXPECT_EQ(Recorded, c.commands);
    }
    // Without the focus on the list only Delete and the function keys act.
    Recording rec;
    EXPECT_FALSE(t.d->Key_down_with(Key('C', "C", false)));
    EXPECT_FALSE(t.d->Key_down_with(Key(46, "", false)));
    EXPECT_EQ(Recorded, (std::vector<std::string>{"RECYCLE"}));
}

TEST(Directory_keys_commands, Ctrl_N_empties_the_selection) {
    Ten_items t(false);
    t.Select_rows({2, 5});
    EXPECT_TRUE(t.d->Key_down_with(Key('N', "C")));
    EXPECT_EQ(t.d->Selected.Count(), 0);
}

// ---- Quick filter and markers

namespace {

// Buttons on offer and active filters use the same type, so a picked filter can be compared by
// kind and text.
St_filter_drawn__C_Directory Button(uint8_t kind, const char* text) {
    St_filter_drawn__C_Directory f;
    f.Kind = kind;
    f.Text = Str(text);
    return f;
}

// Describes a key by the text it types, for Key_press_with, where Key describes one by its code
// for Key_down_with.
C_Directory::Key_input Typed(const char* text, bool shift = false) {
    C_Directory::Key_input k;
    k.text = Str(text);
    k.shift = shift;
    return k;
}

// The active filters as "kind:text" words.
std::string Active(const Ref<Keys_view>& v) {
    // Keeps the order of Active_filters, so a filter added with Shift is expected after the ones
    // already there.
    std::string out;
    for (const St_filter_drawn__C_Directory& f : v->Active_filters)
        out += (out.empty() ? "" : " ") + std::to_string(f.Kind) + ":" + std::string(f.Text.View());
    if (v->Filters_inverted) out += " inverted";
    return out;
}

}  // namespace

TEST(Directory_quick_filter, Typed_keys_pick_filters) {
    // Built from the constants, so the expected words stay right if the numbers of the filter
    // kinds change.
    const std::string A = std::to_string(FILTER_LETTER) + ":A", B = std::to_string(FILTER_LETTER) + ":B",
                      M = std::to_string(FILTER_LETTER) + ":M", mp3 = std::to_string(FILTER_EXT) + ":mp3",
                      dirs = std::to_string(FILTER_DIRECTORY) + ":<>",
                      Q = std::to_string(FILTER_LETTER) + ":Q", qq = std::to_string(FILTER_EXT) + ":qq";
    struct Step {
        const char* text;
        bool shift;
        bool consumed;
        std::string active;  // after the key
    };
    struct Case {
        const char* name;
        // Steps run on one view, so typed letters add up. "m" picks the letter M; "p" has no
        // button and "mp" is no whole extension, so M stays; "3" completes "mp3", which replaces
        // M. "." and then ">" and "," act as one key that cycles through folders, inverted and
        // none.
        std::vector<Step> steps;
    } const cases[] = {
        {"a letter, again switches it off, another replaces it",
         {{"a", false, true, A}, {"a", false, true, ""}, {"a", false, true, A}, {"b", false, true, B}}},
        {"the extension once typed whole; Shift keeps the other filters",
         {{"m", false, true, M}, {"p", false, false, M}, {"3", false, true, mp3}, {"a", true, true, mp3 + " " + A}}},
        {"an active extension typed again keeps it, the letter is no candidate",
         {{"q", false, true, Q}, {"q", false, true, qq}, {"q", false, false, qq}}},
        {"a key without a button changes nothing", {{"a", false, true, A}, {"z", false, false, A}}},
        {"\"/\" clears", {{"a", false, true, A}, {"/", false, true, ""}}},
        {"\".\" shows folders, inverts, then clears",
         {{"a", false, true, A}, {".", false, true, dirs}, {">", false, true, dirs + " inverted"}, {",", false, true, ""}}},
        {"other characters are not the filter's", {{"!", false, false, ""}, {" ", false, false, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Keys_view> v = View_of({"a.mp3", "b.txt", "m.mp3"});
        // The buttons are set by hand and need not fit the names: no file here matches Q or qq.
        // There is none for Z or for folders, yet "." still picks the folder filter.
        for (const auto& b : {Button(FILTER_LETTER, "A"), Button(FILTER_LETTER, "B"), Button(FILTER_LETTER, "M"),
                              Button(FILTER_LETTER, "Q"), Button(FILTER_EXT, "mp3"), Button(FILTER_EXT, "qq")})
            v->Filter_buttons.Append(b);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.text);
            EXPECT_EQ(v->Key_press_with(Typed(s.text, s.shift)), s.consumed);
            EXPECT_EQ(Active(v), s.active);
        }
    }
}

TEST(Directory_quick_filter, Typed_text_keeps_twenty_characters_and_ignores_modifiers) {
    Ref<Keys_view> v = View_of({"a"});
    // Of the keys 0 to 24 the last twenty remain, 5 to 24. Key 5 is odd, so the text starts with
    // É, and key 24 ends it with K. The limit counts characters: É takes two bytes in UTF-8.
    for (int i = 0; i < 25; ++i) v->Key_press_with(Typed(i % 2 ? "é" : "k"));
    EXPECT_EQ(v->Typed_letters, Str("ÉKÉKÉKÉKÉKÉKÉKÉKÉKÉK"));
    C_Directory::Key_input k = Typed("/");
    for (auto set : {+[](C_Directory::Key_input& x) { x.alt = true; }, +[](C_Directory::Key_input& x) { x.ctrl = true; },
                     +[](C_Directory::Key_input& x) { x.address_focused = true; }}) {
        // Each pass sets one flag on a copy. A plain "/" clears the typed text, so text that is
        // still there shows the key was ignored.
        C_Directory::Key_input m = k;
        set(m);
        EXPECT_FALSE(v->Key_press_with(m));
        EXPECT_FALSE(v->Typed_letters.Empty());
    }
    EXPECT_TRUE(v->Key_press_with(k));
    EXPECT_TRUE(v->Typed_letters.Empty());
}

TEST(Directory_markers, Plus_raises_to_three_minus_removes_at_one) {
    Ref<Keys_view> v = View_of({"a.txt", "sub/", "c"});
    // Selected in reverse row order, because new markers are expected in selection order: sub/
    // before a.txt.
    v->Select_item(1);
    v->Select_item(0);
    v->Marker_names.Append(Str("gone"));  // pruned by the first marker key
    v->Marker_levels.Append(2);
    auto levels = [&] {
        std::string out;
        for (int64_t i = 0; i < v->Marker_names.Count(); ++i)
            out += std::string(v->Marker_names.Get(i).View()) + "=" + std::to_string(v->Marker_levels.Get(i)) + " ";
        return out;
    };
    const struct {
        // "=" raises like "+" and "_" lowers like "-", so the keys work with or without Shift. "+"
        // at level 3 and "-" at level 1 are still taken; the latter removes the marker altogether.
        const char* key;
        std::string after;
    } steps[] = {
        {"+", "sub/=1 a.txt=1 "}, {"=", "sub/=2 a.txt=2 "}, {"+", "sub/=3 a.txt=3 "}, {"+", "sub/=3 a.txt=3 "},
        {"-", "sub/=2 a.txt=2 "}, {"_", "sub/=1 a.txt=1 "}, {"-", ""},
    };
    for (const auto& s : steps) {
        EXPECT_TRUE(v->Key_press_with(Typed(s.key)));
        EXPECT_EQ(levels(), s.after) << s.key;
    }
}

// ---- Enter, the open-with bar's digits and its default application

namespace {

// Each call gives the file another size, so the bar reads it again.
void Write_associations(const std::string& text) {
    static int calls = 0;
    const std::string dir(Program_user_data_dir().View());
    std::filesystem::create_directories(dir);
    // The file name is added without a separator, so the folder name has to end in one.
    std::ofstream(dir + "Associations.ini", std::ios::binary) << text << std::string(static_cast<size_t>(++calls), '\n');
}

}  // namespace

TEST_F(Directory_open_item, Enter_opens_only_from_the_focused_list_and_leaves_the_key_to_the_window) {
    v->Select_item(1);
    C_Directory::Key_input enter;
    enter.code = 13;
    // The same key is sent twice and only the focus differs, so a null queue after the first press
    // is due to the focus.
    enter.list_focused = false;
    EXPECT_FALSE(v->Key_down_with(enter));
    EXPECT_TRUE(v->queue.Is_null());
    enter.list_focused = true;
    // False although the item opens: the key is passed on, so the result has to be read from `out`
    // and not from the return value.
    EXPECT_FALSE(v->Key_down_with(enter));
    EXPECT_EQ(Ticks_for_out(), folder + "\n");
}

TEST_F(Directory_open_item, The_default_application_and_an_unfinished_download_go_to_the_bar) {
    // Each command creates a file of its own name, which shows which one ran. Only the [mkv] entry
    // can create "played", so film.mkv.part must be matched by the extension before ".part".
    Write_associations("[sh]\n*(Mark)=\"/bin/sh\" -c \"touch by-default\"\n[mkv]\n(Play)=\"/bin/sh\" -c \"touch played\"\n");
    dir.Write("my folder/film.mkv.part", "x");
    v = View_of({"run me.sh", "film.mkv.part"}, folder);
    v->Table = form->table;
    for (int64_t p : {0, 1}) {
        v->Selected.Clear();
        v->Select_item(p);
        EXPECT_TRUE(v->Open_item_at(p, false));
        // Ticks until Finish_check reports true, so the first program is dealt with before the
        // next item is opened.
        kx_test::Wait_until([&] { return v->queue->Finish_check(Str(folder)); });
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "/by-default"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/played"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));  // the script itself never ran
}

TEST_F(Directory_open_item, Ctrl_and_a_digit_runs_that_bar_button_when_there_is_one) {
    Write_associations("[sh]\n(A)=\"/bin/true\" a\n(B)=\"/bin/true\" b\n(C)=\"/bin/true\" c\n(D)=\"/bin/true\" d\n");
    v->Select_item(1);
    // The bar has to be built before a digit can mean a button; a null canvas is enough, as only
    // the buttons are needed.
    v->Build_open_with_bar(Ref<C_Canvas>(), Point(), false, false);
    ASSERT_EQ(v->Open_with_button_count(), 4);
    C_Directory::Key_input k;
    k.ctrl = true;
    // Digits count from 1 and the buttons from 0: '5' would be index 4 of four buttons and is
    // refused, while '2' below gives index 1.
    k.code = '5';
    EXPECT_FALSE(v->Key_down_with(k));
    EXPECT_EQ(v->Pressed_open_with, -1);
    k.code = '2';
    EXPECT_TRUE(v->Key_down_with(k));
    EXPECT_EQ(v->Pressed_open_with, 1);
}

TEST_F(Directory_open_item, Open_new_goes_by_the_menu_row_and_several_items_go_to_their_program) {
    // touch gets a relative name, so the file lands in the program's working folder, which must be
    // the panel's.
    Write_associations("[*]\n*(Mark)=\"/bin/sh\" -c \"touch by-default\"\n");
    std::filesystem::create_directory(folder + "/sub");
    v->Select_item(0);  // the folder and the script
    v->Select_item(1);
    // One row before and one past the two rows. Two items are selected all along, so it is the
    // menu row that stops the command.
    for (const int64_t row : {int64_t(-1), int64_t(2)}) {
        v->Menu_row = row;
        v->Run_command(Str("OPEN_NEW"));
        EXPECT_TRUE(v->queue.Is_null()) << row;
    }
    // The folder's row: with two items selected no tab opens, their default program starts.
    v->Menu_row = 0;
    v->Run_command(Str("OPEN_NEW"));
    ASSERT_FALSE(v->queue.Is_null());
    kx_test::Wait_until([&] { return std::filesystem::exists(folder + "/by-default"); }, [&] {
        v->queue->Finish_check(Str(folder));
    });
    EXPECT_TRUE(std::filesystem::exists(folder + "/by-default"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out")) << "the script itself never ran";
}

TEST_F(Directory_open_item, A_file_removed_before_it_opens_is_reported_never_split_at_its_blank) {
    const Ref<C_Screen> screen = Make<C_Screen>();
    const Ref<Recording_host> host = Make<Recording_host>(screen);
    dir.Write("my folder/a b", "x");
    v = View_of({"a b"}, folder);
    v->Table = form->table;
    v->Main_window = host;
    // Removed after the view was filled, so the row is still there while the file is not.
    std::filesystem::remove(folder + "/a b");
    v->Select_item(0);
    v->Menu_row = 0;
    v->Run_command(Str("OPEN_NEW"));
    // The look follows links, so the start's job answers it; the ticks report it.
    ASSERT_FALSE(v->queue.Is_null());
    Str status;
    // Setting the handler after the command is early enough, because the error is only reported by
    // the ticks below.
    v->queue->On_status = [&](const Str& s) { status = s; };
    kx_test::Wait_until([&] { return !status.Empty(); }, [&] { v->queue->Finish_check(Str(folder)); });
    // The message has to name the whole path; a path split at the blank would end in "/a".
    EXPECT_EQ(status.Text(), "Can't open " + folder + "/a b: No such file or directory");
    // The status may arrive before the queue lets go of the program, so the ticks go on until the
    // waited entry is empty.
    kx_test::Wait_until([&] { return v->queue->Waited_process.Program.Empty(); },
                        [&] { v->queue->Finish_check(Str(folder)); });
    EXPECT_TRUE(v->queue->Waited_process.Program.Empty());
    Ref_dispose_now(host);
}
