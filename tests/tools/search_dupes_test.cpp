// The duplicate finder: the search over fixture trees in its three modes
// (what is paired, what is never looked at), the rows' group arithmetic, and
// the window driven through its events: the closing message, cancel, the
// controls' states, and deletes handed to the recording delete window whose
// rows go once the files are gone.
#include "tools/search_dupes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/system/os_calls.h"
#include "fileops/delete.h"
#include "fileops/journal_writer.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/journal_items.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

using Groups = std::vector<std::vector<std::string>>;

// The groups' paths relative to the folder.
Groups Names_of(const kx_dupes::Search_outcome& out, const std::string& base) {
    Groups g;
    for (const auto& group : out.groups) {
        g.emplace_back();
        // Cuts the folder and the slash after it, so base must come without a trailing slash: with
        // base "/t", "/t/x/a.txt" becomes "x/a.txt". The order of groups and of files within them
        // is kept, and the tests compare both.
        for (const kx_dupes::File& f : group) g.back().push_back(f.path.substr(base.size() + 1));
    }
    return g;
}

class Dupes_search : public ::testing::Test {
protected:
    Groups Find(int mode, std::vector<std::string> folders = {}) {
        // No folders given means the fixture's own one. The names come back relative to that
        // folder in either case, so folders passed in must lie inside it.
        if (folders.empty()) folders.push_back(dir.Path());
        return Names_of(kx_dupes::Search(folders, mode), dir.Path());
    }
    Temp_dir dir;
};

TEST_F(Dupes_search, Three_files_of_one_size_in_each_mode) {
    dir.Write("a.txt", "0123456789");
    dir.Write("b.txt", "0123456789");
    dir.Write("c.txt", "abcdefghij");
    dir.Write("empty1", "");
    dir.Write("empty2", "");
    // empty1 and empty2 also agree in size and content, yet the expected groups leave them out:
    // empty files are not reported as duplicates.
    EXPECT_EQ(Find(kx_dupes::kSame_content), (Groups{{"a.txt", "b.txt"}}));
    // a's group takes c but not its twin b; b, never grouped as a member, starts its own with c.
    EXPECT_EQ(Find(kx_dupes::kSame_size_differ), (Groups{{"a.txt", "c.txt"}, {"b.txt", "c.txt"}}));
    EXPECT_EQ(Find(kx_dupes::kSame_name_differ), Groups{}) << "no two files share a name";
}

TEST_F(Dupes_search, Same_names_pair_only_when_their_content_differs) {
    dir.Write("x/a.txt", "one");
    dir.Write("y/A.TXT", "three");
    dir.Write("x/same.bin", "equal");
    dir.Write("y/same.bin", "equal");
    // a.txt and A.TXT pair although their letter case and their sizes (3 and 5 bytes) differ, so
    // this mode asks for neither to match. The two same.bin files are equal and therefore show up
    // in the content mode instead.
    EXPECT_EQ(Find(kx_dupes::kSame_name_differ), (Groups{{"x/a.txt", "y/A.TXT"}}));
    EXPECT_EQ(Find(kx_dupes::kSame_content), (Groups{{"x/same.bin", "y/same.bin"}}));
}

TEST_F(Dupes_search, Content_beyond_the_quick_value_and_across_chunks_decides) {
    struct Case {
        const char* name;
        size_t size;
        size_t differ_at;  // size: no difference
        bool paired;
    };
    // Offsets count from 0: with chunks of 1048576 bytes, 1048575 is the last byte of the first
    // chunk and 1048580 the fifth byte of the second. The last case is an exact multiple of the
    // chunk size, so no partial chunk is left at its end.
    const Case cases[] = {
        {"after_the_first_4096_bytes", 5000, 4500, false},
        {"in_the_last_byte_of_the_first_chunk", 1048576 + 10, 1048575, false},
        {"in_the_second_chunk", 1048576 + 10, 1048580, false},
        {"whole_chunks_equal", 2 * 1048576, 2 * 1048576, true},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, because the second and third cases have the same size and
        // their files could otherwise pair with each other.
        Temp_dir d;
        std::string data(c.size, 'q');
        d.Write("one", data);
        if (c.differ_at < c.size) data[c.differ_at] = 'r';
        d.Write("two", data);
        const auto out = kx_dupes::Search({d.Path()}, kx_dupes::kSame_content);
        EXPECT_EQ(out.groups.size(), c.paired ? 1u : 0u) << c.name;
    }
}

TEST_F(Dupes_search, Many_files_of_one_size_and_start_group_by_content) {
    // Past the first few pairs, whole-file hashes sort out the candidates: the groups stay the same.
    const std::string start(5000, 's');
    // The last byte cycles through a, b, c and d, so f00, f04 and f08 are equal, while all twelve
    // files share their size and first 5000 bytes. Two-digit numbers make the order by name the
    // same as the order by number.
    for (int i = 0; i < 12; ++i) dir.Write("f" + std::to_string(i / 10) + std::to_string(i % 10), start + char('a' + i % 4));
    EXPECT_EQ(Find(kx_dupes::kSame_content), (Groups{{"f00", "f04", "f08"}, {"f01", "f05", "f09"},
                                                     {"f02", "f06", "f10"}, {"f03", "f07", "f11"}}));
    // Only the records never taken as members start groups: f00, then its twins f04 and f08.
    EXPECT_EQ(Find(kx_dupes::kSame_size_differ),
              (Groups{{"f00", "f01", "f02", "f03", "f05", "f06", "f07", "f09", "f10", "f11"},
                      {"f04", "f05", "f06", "f07", "f09", "f10", "f11"},
                      {"f08", "f09", "f10", "f11"}}));
}

TEST_F(Dupes_search, Sizes_above_four_gib_are_compared_whole) {
    dir.Write("small", "0123456789");
    const std::string big = dir.Write("big", "");
    ASSERT_EQ(truncate(big.c_str(), (int64_t{1} << 32) + 10), 0);  // sparse: same low 32 bits as small
    // This mode is the one that would expose a shortened size: cut to 32 bits both files would be
    // 10 bytes long with unlike content, and so be grouped. The content mode would leave them
    // apart either way.
    EXPECT_EQ(Find(kx_dupes::kSame_size_differ), Groups{});
}

TEST_F(Dupes_search, A_file_is_never_paired_with_itself) {
    dir.Write("f/a", "same");
    dir.Write("f/b", "other");
    const std::string f = dir.Path() + "/f";
    // A hard link and a symbolic link to "a" have its content by nature, so neither may count as a
    // duplicate of it. The file b differs from them all, which leaves no valid pair in the folder.
    ASSERT_EQ(link((f + "/a").c_str(), (f + "/hard").c_str()), 0);
    ASSERT_EQ(symlink("a", (f + "/soft").c_str()), 0);
    ASSERT_EQ(symlink(f.c_str(), (dir.Path() + "/f_link").c_str()), 0);
    // The same folder twice (one writing), in another writing, and through a link: each file once.
    EXPECT_EQ(Find(kx_dupes::kSame_content, {f, f, f + "/", dir.Path()}), Groups{});
}

TEST_F(Dupes_search, Trash_folders_are_never_entered) {
    dir.Write("keep", "data");
    dir.Write(".Trash-0/files/keep", "data");
    dir.Write(".Trash/1000/files/keep", "data");
    dir.Write("home_trash/files/keep", "data");
    kx_dupes::Search_outcome out;
    kx_dupes::Hooks hooks;
    // home_trash has a name of no special meaning and is skipped because it is listed here. The
    // .Trash and .Trash-0 folders are skipped without being listed, the latter even when it is
    // handed to the search as a starting folder.
    hooks.skip_folders = {dir.Path() + "/home_trash"};
    hooks.group = [&](std::vector<kx_dupes::File>&& g) { out.groups.push_back(std::move(g)); };
    // True means the search ran to its end, so the missing groups come from the skipped folders
    // and not from a stop.
    EXPECT_TRUE(kx_dupes::Run_search({dir.Path(), dir.Path() + "/.Trash-0"}, kx_dupes::kSame_content, hooks));
    EXPECT_EQ(out.groups.size(), 0u);
    std::vector<std::string> folders;
    ASSERT_TRUE(kx_dupes::Collect_folders(folders, dir.Path(), hooks));
    EXPECT_EQ(folders, (std::vector<std::string>{dir.Path()}));
}

TEST_F(Dupes_search, Sorting_by_size_folder_and_name_or_by_name_alone) {
    std::vector<kx_dupes::File> files = {{"/b/Z.txt", 5}, {"/a/y.txt", 5}, {"/a/x.TXT", 5}, {"/c/q", 1}};
    // Size comes first, so the one-byte q leads; the three files of 5 bytes then go by folder, /a
    // before /b, and by name within /a.
    kx_dupes::Sort_files(files, false);
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/c/q", "/a/x.TXT", "/a/y.txt", "/b/Z.txt"}));
    // By name alone, letter case does not count: in plain byte order the capital Z would put
    // /b/Z.txt before q.
    kx_dupes::Sort_files(files, true);
    paths.clear();
    for (const auto& f : files) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/c/q", "/a/x.TXT", "/a/y.txt", "/b/Z.txt"}));
}

TEST_F(Dupes_search, Quick_values_and_unreadable_files) {
    const std::string a = dir.Write("a", std::string(5000, 'x'));
    const std::string b = dir.Write("b", std::string(4096, 'x') + "different tail");
    // The files are 5000 and 4110 bytes long and share only their first 4096 bytes, so equal quick
    // values show that neither the length nor the tail enters into them. An equal quick value is
    // thus no proof of equal content.
    EXPECT_EQ(kx_dupes::File_quick_value(a), kx_dupes::File_quick_value(b));
    EXPECT_NE(kx_dupes::File_quick_value(a), 0);
    // A file that cannot be read gives -1, and below it is not the same as any readable one, so a
    // read failure cannot turn into a duplicate.
    EXPECT_EQ(kx_dupes::File_quick_value(dir.Path() + "/missing"), -1);
    EXPECT_FALSE(kx_dupes::Same_content(a, dir.Path() + "/missing"));
    EXPECT_TRUE(kx_dupes::Same_content(a, a));
}

TEST_F(Dupes_search, A_stop_ends_the_search_without_further_groups) {
    for (int i = 0; i < 6; ++i) dir.Write("g" + std::to_string(i) + "/same", "payload");
    int groups = 0, calls = 0;
    kx_dupes::Hooks hooks;
    hooks.group = [&](std::vector<kx_dupes::File>&&) { ++groups; };
    // Calls 1 to 11 answer true and the twelfth answers false. The six equal files would otherwise
    // form a group, so a count of zero shows that the stop came before it was handed out.
    hooks.go_on = [&] { return ++calls < 12; };
    EXPECT_FALSE(kx_dupes::Run_search({dir.Path()}, kx_dupes::kSame_content, hooks));
    EXPECT_EQ(groups, 0);
}

// ---- Rows.

Dupes_rows Rows(const std::vector<std::pair<const char*, int64_t>>& rows) {
    Dupes_rows out = DynAObj_new_records<St_file__C_Sorted_files>();
    for (const auto& [path, group] : rows) {
        St_file__C_Sorted_files f;
        f.Path = Str(path);
        // An empty path makes a separator row, which heads a group and has size 0; each file row
        // gets the same size of 3.
        f.Size = *path ? 3 : 0;
        f.Group_id = group;
        out.Append(f);
    }
    return out;
}

std::vector<std::string> Paths(const Dupes_rows& rows) {
    std::vector<std::string> out;
    for (const St_file__C_Sorted_files& f : rows) out.push_back(f.Path.Empty() ? "|" : f.Path.Text());
    return out;
}

TEST(Dupes_rows, Removing_a_row_takes_its_group_when_fewer_than_two_files_stay) {
    struct Case {
        const char* name;
        int64_t row;
        std::vector<std::string> left;
    };
    // Group 1: two files; group 2: three files.
    const Case cases[] = {
        {"one_of_two", 1, {"|", "/c", "/d", "/e"}},
        {"the_other_of_two", 2, {"|", "/c", "/d", "/e"}},
        {"one_of_three", 5, {"|", "/a", "/b", "|", "/c", "/e"}},
        {"beyond_the_rows", 9, {"|", "/a", "/b", "|", "/c", "/d", "/e"}},
    };
    for (const Case& c : cases) {
        // Built anew for each case, since the removal changes the rows in place. Row 0 and row 3
        // are the separators: taking row 1 leaves /b alone, so its separator and /b go too, while
        // taking row 5 leaves /c and /e and removes just /d. Row 9 does not exist and changes
        // nothing.
        Dupes_rows rows = Rows({{"", 1}, {"/a", 1}, {"/b", 1}, {"", 2}, {"/c", 2}, {"/d", 2}, {"/e", 2}});
        Dupes_remove_row(rows, c.row);
        EXPECT_EQ(Paths(rows), c.left) << c.name;
    }
    const Dupes_rows rows = Rows({{"", 1}, {"/a", 1}, {"/b", 1}, {"", 2}, {"/c", 2}});
    // The start of a group is its separator and the end is its last file, inclusive: rows 0 to 2
    // for the first group, and row 3 as the start for row 4.
    EXPECT_EQ(Dupes_group_start(rows, 2), 0);
    EXPECT_EQ(Dupes_group_end(rows, 0), 2);
    EXPECT_EQ(Dupes_group_start(rows, 4), 3);
    EXPECT_EQ(Dupes_row_texts(rows, 1).Get(0).Text(), "2");
    EXPECT_EQ(Dupes_row_texts(rows, 1).Get(1).Text(), "a");
    EXPECT_EQ(Dupes_row_texts(rows, 1).Get(3).Text(), "/");
    EXPECT_EQ(Dupes_row_texts(rows, 0).Get(2).Text(), "") << "a separator shows no size";
}

TEST(Dupes_rows, The_delete_menu_checks_exactly_the_current_mode) {
    const std::string menu = Dupes_delete_menu_text(Str("RECYCLE")).Text();
    EXPECT_EQ(menu,
              "TO_RECYCLE,checked:Delete to Recycle Bin\r\n\r\nDEL_PERMAN:Delete permanently\r\n\r\n"
              "DEL_WIPE:Wipe then delete permanently\r\n\r\nDEL_NULL:Wipe then shrink size to 0\r\n");
    const std::string wipe = Dupes_delete_menu_text(Str("WIPE")).Text();
    EXPECT_NE(wipe.find("DEL_WIPE,checked:"), std::string::npos);
    // The second search begins one character after the first match, so finding nothing means that
    // a single item is checked.
    EXPECT_EQ(wipe.find(",checked", wipe.find(",checked") + 1), std::string::npos);
}

// ---- The window.

class Dupes_window : public Shared_kestrel_test {
protected:
    void SetUp() override {
        // The screen and the delete window are shared between tests, so the recorded texts and the
        // delete list are emptied here. Otherwise a test could count what an earlier one left.
        Screen()->quiet = 1;
        Screen()->quiet_texts.Clear();
        w = Make<C_Search_dupes>(Screen());
        w->Main_window = Ref_of(&W());
        w->Apply_texts();
        deleter = W().Feeder_delete_window(true);
        deleter->Delete_list.Clear();
    }
    void TearDown() override {
        // The window goes while the screen is still quiet, and the messages left over are worked
        // off last.
        Ref_dispose_now(w);
        Screen()->quiet = 0;
        C_QX9_form::Process_messages();
    }
    void Click(const Ref<C_Control>& c) {
        // The handlers take the control they act for from event_sender, so it has to be set before
        // each call. Calling them directly keeps the tests independent of native events.
        w->event_sender = c;
        w->On_click();
    }
    void Tick(const Ref<C_Timer>& t) {
        w->event_sender = t;
        w->On_timer();
    }
    // Start with the mode, then the first tick and the whole search.
    void Search(int64_t mode) {
        // By the results the tests expect, index 0 searches for equal content, 1 for equal names
        // and 2 for equal sizes with differing content. The click alone does not start the search;
        // the timer's tick does, and Finish_search then carries it to its end.
        w->Search_options->Set_item_index(mode);
        Click(w->Start_button);
        Tick(w->Timer_running);
        w->Finish_search();
    }
    // The files written, their folder listed, then the search.
    void Search_files(int64_t mode, const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [name, bytes] : files) dir.Write(name, bytes);
        w->Add_folder(Str(dir.Path()));
        Search(mode);
    }
    void Select(int64_t row) {
        // Cleared first so that exactly one row is selected and Delete_selected hands over no row
        // from an earlier step. The row number counts from 0 and includes separators.
        w->Table_found->Clear_selection();
        w->Table_found->Set_row_selected(true, row);
    }
    std::vector<std::string> Rows_shown() {
        std::vector<std::string> out;
        for (const St_file__C_Sorted_files& f : w->Results)
            out.push_back(f.Path.Empty() ? "|" : f.Path.Text().substr(dir.Path().size() + 1));
        return out;
    }
    bool Disabled(const Ref<C_Control>& c) {
        // The question is answered for whatever event_sender holds, so asking replaces the sender
        // set by an earlier Click or Tick.
        w->event_sender = c;
        return w->Is_control_disabled();
    }
    bool Hidden(const Ref<C_Control>& c) {
        w->event_sender = c;
        return w->Is_control_hidden();
    }

    Temp_dir dir;
    Ref<C_Search_dupes> w;
    Ref<C_Delete> deleter;
};

TEST_F(Dupes_window, Start_needs_a_folder_and_a_search_ends_with_its_message) {
    EXPECT_TRUE(Disabled(w->Start_button));
    EXPECT_TRUE(w->Is_column_hidden(Str("COL_RESULTS")));
    dir.Write("a.txt", "0123456789");
    dir.Write("b.txt", "0123456789");
    dir.Write("c.txt", "abcdefghij");
    w->Add_folder(Str(dir.Path()));
    EXPECT_FALSE(Disabled(w->Start_button));
    Search(0);
    EXPECT_TRUE(w->Finished);
    EXPECT_TRUE(w->Is_column_hidden(Str("COL_DIRS")));
    EXPECT_EQ(Rows_shown(), (std::vector<std::string>{"|", "a.txt", "b.txt"}));
    EXPECT_EQ(w->Last_message.Text(), "There were 2 duplicated files found");
    EXPECT_EQ(w->Table_found->Lines_count, 4) << "the header line and three rows";
    EXPECT_TRUE(Disabled(w->Start_button)) << "a new search needs the folder view";
    EXPECT_FALSE(Hidden(w->Start_button));
    EXPECT_TRUE(Hidden(w->Cancel_button));

    // Group numbers keep growing from search to search.
    const int64_t first = w->Results.Get(0).Group_id;
    // The finished search left the results on view, where Start is disabled. Going back to the
    // folder view is what allows the next search.
    w->Results_view = false;
    Search(0);
    EXPECT_GT(w->Results.Get(0).Group_id, first);

    w->Results_view = false;
    Search(1);
    // The three files have different names, so this mode finds nothing, and the rows of the search
    // before are gone as well.
    EXPECT_EQ(Rows_shown(), std::vector<std::string>{});
    EXPECT_EQ(w->Last_message.Text(), "There were no duplicated files found");
}

TEST_F(Dupes_window, Pause_run_and_cancel) {
    dir.Write("a", "xx");
    dir.Write("b", "xx");
    w->Add_folder(Str(dir.Path()));
    Click(w->Start_button);
    // Paused before the search starts: it starts held.
    Click(w->Pause_button);
    EXPECT_TRUE(w->Paused);
    Tick(w->Timer_running);
    // A held search still counts as running. It cannot end by itself here, so the states of the
    // controls can be checked without racing against it.
    EXPECT_TRUE(w->Searching());
    EXPECT_TRUE(Disabled(w->Pause_button));
    EXPECT_FALSE(Disabled(w->Run_button));
    EXPECT_TRUE(Hidden(w->Start_button));
    EXPECT_TRUE(Disabled(w->Search_options));
    Click(w->Run_button);
    EXPECT_FALSE(w->Paused);
    EXPECT_TRUE(Disabled(w->Run_button));
    w->Finish_search();
    // One separator and the two files.
    EXPECT_EQ(w->Results.Count(), 3);

    // Cancelled: no closing message, the rows found stay.
    w->Results_view = false;
    // The first search left its closing message in both places, so both are emptied; otherwise the
    // checks at the end would find that old text.
    w->Last_message = Str();
    Screen()->quiet_texts.Clear();
    Click(w->Start_button);
    // Pausing before the tick holds the search, so Cancel is sure to meet one that has not ended.
    // Two files of two bytes could be finished before the click.
    Click(w->Pause_button);
    Tick(w->Timer_running);
    Click(w->Cancel_button);
    w->Finish_search();
    EXPECT_TRUE(w->Finished);
    EXPECT_EQ(w->Last_message.Text(), "");
    EXPECT_EQ(Screen()->quiet_texts.Count(), 0);
}

TEST_F(Dupes_window, Deleted_files_leave_the_table_once_they_are_gone) {
    // n[1] is the digit after the g, so the g1 files hold "one" and the g2 files "two". Both texts
    // are three bytes long, which leaves the content alone to split them into two groups.
    for (const char* n : {"g1/a", "g1/b", "g2/a", "g2/b", "g2/c"}) dir.Write(n, n[1] == '1' ? "one" : "two");
    dir.Write("g1/zz", "three");  // one size with g1's pair, other content
    w->Add_folder(Str(dir.Path()));
    Search(0);
    ASSERT_EQ(Rows_shown(), (std::vector<std::string>{"|", "g1/a", "g1/b", "|", "g2/a", "g2/b", "g2/c"}));

    // Recycle (the default) in a group of three: only that row goes, once the file is gone.
    Select(5);
    w->Delete_selected();
    ASSERT_EQ(deleter->Delete_list.Count(), 1);
    // An entry is one character for the mode followed by the full path: a blank for recycling, and
    // further down "-" for emptying, "*" for permanent deletion and "#" for wiping.
    EXPECT_EQ(deleter->Delete_list.Get(0).Text(), " " + dir.Path() + "/g2/b");
    deleter->Delete_list.Clear();  // the test removes the file itself
    // Check_pending begins the look at the files handed over and Finish_checks waits for its
    // result, so the rows may be read only after both.
    w->Check_pending();
    w->Finish_checks();
    EXPECT_EQ(w->Results.Count(), 7) << "still there: the row stays";
    std::filesystem::remove(dir.Path() + "/g2/b");
    w->Check_pending();
    w->Finish_checks();
    EXPECT_EQ(Rows_shown(), (std::vector<std::string>{"|", "g1/a", "g1/b", "|", "g2/a", "g2/c"}));

    // Emptied in "NULL" mode: the file stays, the row and then its pair's group go; the last row is selected.
    w->menu_item_name = "DEL_NULL";
    w->On_menu();
    // With g2/b gone, row 5 is now g2/c.
    Select(5);
    w->Delete_selected();
    EXPECT_EQ(deleter->Delete_list.Get(deleter->Delete_list.Count() - 1).Text().substr(0, 1), "-");
    deleter->Delete_list.Clear();
    // Stands in for the delete window's work. In this mode a size of 0 counts as done though the
    // file still exists; g2/a is then alone in its group, so its row and the separator go too,
    // which leaves row 2 as the last one.
    ASSERT_EQ(truncate((dir.Path() + "/g2/c").c_str(), 0), 0);
    w->Check_pending();
    w->Finish_checks();
    EXPECT_EQ(Rows_shown(), (std::vector<std::string>{"|", "g1/a", "g1/b"}));
    EXPECT_EQ(w->Table_found->Selected_rows.Get(0), 2);

    // Row 2, g1/b, is still selected, so each pass hands over the same file under another mode.
    for (const char* mode : {"DEL_PERMAN", "DEL_WIPE"}) {
        w->menu_item_name = mode;
        w->On_menu();
        w->Delete_selected();
    }
    const int64_t n = deleter->Delete_list.Count();
    // Both entries must be there, or the index n - 2 below would be negative.
    ASSERT_GE(n, 2);
    EXPECT_EQ(deleter->Delete_list.Get(n - 2).Text().substr(0, 1), "*");
    EXPECT_EQ(deleter->Delete_list.Get(n - 1).Text().substr(0, 1), "#");
    Select(0);
    w->Delete_selected();
    EXPECT_EQ(deleter->Delete_list.Count(), n) << "a separator row hands nothing over";
    deleter->Delete_list.Clear();
}

TEST_F(Dupes_window, A_file_in_two_groups_keeps_its_other_row) {
    Search_files(2, {{"a", "0123456789"}, {"b", "0123456789"}, {"c", "abcdefghij"}});
    ASSERT_EQ(Rows_shown(), (std::vector<std::string>{"|", "a", "c", "|", "b", "c"}));
    // Row 2 is c in the first group; c is also row 5, in the second.
    Select(2);
    w->Delete_selected();
    std::filesystem::remove(dir.Path() + "/c");
    w->Check_pending();
    w->Finish_checks();
    // Only the row that was handed over is taken out. That leaves a alone, so its group goes,
    // while c's row beside b stays although the file itself is gone.
    EXPECT_EQ(Rows_shown(), (std::vector<std::string>{"|", "b", "c"}));
}

TEST_F(Dupes_window, Renaming_never_replaces_another_file) {
    Search_files(0, {{"a", "same"}, {"b", "same"}, {"taken", "keep me"}});
    ASSERT_EQ(Rows_shown(), (std::vector<std::string>{"|", "a", "b"}));
    w->Rename_row_to(1, Str("taken"));
    w->Finish_checks();
    EXPECT_EQ(Rows_shown(), (std::vector<std::string>{"|", "a", "b"}));
    EXPECT_EQ(Read_file(dir.Path() + "/taken"), "keep me");
    w->Rename_row_to(1, Str("new name"));
    w->Finish_checks();
    EXPECT_EQ(Rows_shown(), (std::vector<std::string>{"|", "new name", "b"}));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/new name"));
    // A name that leads out of the folder is not accepted either, and the row keeps the name it
    // had.
    w->Rename_row_to(1, Str("../escape"));
    w->Finish_checks();
    EXPECT_EQ(Rows_shown()[1], "new name");
}

TEST_F(Dupes_window, A_rename_onto_another_link_or_a_late_file_changes_nothing) {
    Search_files(0, {{"a", "same"}, {"b", "same"}});
    ASSERT_EQ(Rows_shown(), (std::vector<std::string>{"|", "a", "b"}));
    const std::string a = dir.Path() + "/a";
    auto said = [&](const char* what) {
        for (const Str& t : Screen()->quiet_texts)
            if (t.Text().find(what) != std::string::npos) return true;
        return false;
    };
    // Another hard link of the same file: rename(2) would answer success and leave both names.
    for (const char* alias : {"alias", "A"}) {  // "A": only the letter case differs, on a file system that keeps it
        ASSERT_EQ(link(a.c_str(), (dir.Path() + "/" + alias).c_str()), 0);
        Screen()->quiet_texts.Clear();
        w->Rename_row_to(1, Str(alias));
        w->Finish_checks();
        EXPECT_EQ(Rows_shown(), (std::vector<std::string>{"|", "a", "b"})) << alias;
        EXPECT_TRUE(said("nothing changed")) << alias;
        // Removed so that the next pass, and the part after the loop, begin with just a and b in
        // the folder.
        unlink((dir.Path() + "/" + alias).c_str());
    }
    // A file made at the new name after any look is never replaced.
    const std::string late = dir.Path() + "/late";
    Screen()->quiet_texts.Clear();
    {
        // The callback creates the file at the moment the rename call is reached, so no earlier
        // check for an existing name can see it. Only the rename step itself can refuse to replace
        // it. The plan ends with the block, before the files are read.
        Fault_plan_scope faults({kx_os::Fault{kx_os::Call::Rename, 1, 0, kx_os::Fault::Before, false, 0,
                                              [&] { std::ofstream(late) << "theirs"; }}});
        w->Rename_row_to(1, Str("late"));
        w->Finish_checks();
    }
    EXPECT_EQ(Read_file(late), "theirs");
    EXPECT_EQ(Read_file(a), "same");
    EXPECT_EQ(Rows_shown(), (std::vector<std::string>{"|", "a", "b"}));
    EXPECT_TRUE(said("exists"));
}

// Record, then act: each rename's line is in the journal before it, and
// closed when the rename did not happen; a journal that takes no line (a
// named pipe as its log) leaves the name as it is, and the window says why.
TEST_F(Dupes_window, A_rename_writes_its_journal_line_first_and_a_refusing_journal_stops_it) {
    Search_files(0, {{"a", "same"}, {"b", "same"}, {"taken", "keep me"}});
    ASSERT_EQ(Rows_shown(), (std::vector<std::string>{"|", "a", "b"}));
    std::string error;
    const std::string log = Journal_log_path(error);
    ASSERT_FALSE(log.empty()) << error;
    const std::string base = dir.Path() + "/";
    const auto lines_here = [&] {
        std::vector<std::string> out;
        // The journal may hold records of other renames, so only those whose source lies in this
        // test's folder are kept.
        for (const St_journal_item& it : Journal_records_as_viewed(log))
            if (it.Source.View().starts_with(base)) out.push_back(Journal_record_line(it));
        return out;
    };
    w->Rename_row_to(1, Str("new name"));
    w->Finish_checks();
    w->Rename_row_to(2, Str("taken"));
    w->Finish_checks();
    EXPECT_EQ(Rows_shown(), (std::vector<std::string>{"|", "new name", "b"}));
    // The rename that worked leaves one line. The refused one leaves two: the intention written
    // beforehand, and the same line closed with NOT_RENAMED.
    EXPECT_EQ(lines_here(), (std::vector<std::string>{"RENAME " + base + "a > " + base + "new name",
                                                      "RENAME " + base + "b > " + base + "taken",
                                                      "RENAME " + base + "b > " + base + "taken NOT_RENAMED"}));
    // The journal refuses: the rename never comes.
    ASSERT_EQ(rename(log.c_str(), (log + ".kept").c_str()), 0);
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    Screen()->quiet_texts.Clear();
    w->Rename_row_to(2, Str("later"));
    w->Finish_checks();
    // The texts are copied and the log is put back before anything is judged, so a failed check
    // below does not leave the pipe in the journal's place. The final count also reads the
    // restored log.
    std::vector<std::string> said;
    for (const Str& t : Screen()->quiet_texts) said.push_back(t.Text());
    ASSERT_EQ(unlink(log.c_str()), 0);
    ASSERT_EQ(rename((log + ".kept").c_str(), log.c_str()), 0);
    EXPECT_EQ(Rows_shown(), (std::vector<std::string>{"|", "new name", "b"}));
    EXPECT_EQ(Read_file(base + "b"), "same");
    EXPECT_FALSE(std::filesystem::exists(base + "later"));
    // An assertion and not an expectation, because said[0] is read next and must exist.
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_NE(said[0].find("The journal could not be written, so nothing more is renamed"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(log), std::string::npos) << "names the journal: " << said[0];
    EXPECT_EQ(lines_here().size(), 3u) << "no line for the rename that never came";
}

TEST_F(Dupes_window, Excluding_a_folder_and_closing_keeps_the_window) {
    w->Add_folder(Str("/one/"));
    w->Add_folder(Str("/two/"));
    // The menu command works on the entries selected in the native list, so the first folder is
    // selected there before EXCLUDE_DIR is sent.
    C_QX9_form::Set_list_selected(w->Directories->native_handle, 0, true);
    w->menu_item_name = "EXCLUDE_DIR";
    w->On_menu();
    EXPECT_EQ(w->Folders().Count(), 1);
    EXPECT_EQ(w->Folders().Get(0).Text(), "/two/");
    w->Show();
    EXPECT_TRUE(w->On_close_query()) << "the close is handled: the window is kept";
    EXPECT_FALSE(w->Is_visible());
    // Shown again to try the second way of closing. The messages are worked off after Close, so a
    // destruction that was merely queued would have happened before the last Show.
    w->Show();
    w->Close();  // the close box's way
    C_QX9_form::Process_messages();
    EXPECT_FALSE(w->Is_visible());
    w->Show();
    EXPECT_TRUE(w->Is_visible()) << "the native window is still there";
    EXPECT_EQ(w->Folders().Count(), 1);
}

TEST_F(Dupes_window, Render_tool_results) {
    // The jpg files hold "jpeg" and the txt files "text!", which gives the picture one group of
    // two and one of three.
    for (const char* n : {"photos/a.jpg", "backup/a.jpg", "docs/report.txt", "old/report.txt", "old/copy.txt"})
        dir.Write(n, std::string(n).find("jpg") != std::string::npos ? "jpeg" : "text!");
    w->Add_folder(Str(dir.Path()));
    w->Show();
    Search(0);
    Select(2);
    C_QX9_form::Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(std::string(KX_RENDER_DIR "/") + "search_dupes.png")));
    // Returns the window to its folder view for the second picture; Update_controls then applies
    // the changed flags to the controls.
    w->Results_view = false;
    w->Finished = false;
    w->Update_controls();
    C_QX9_form::Process_messages();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(std::string(KX_RENDER_DIR "/") + "search_dupes_folders.png")));
}

}  // namespace
