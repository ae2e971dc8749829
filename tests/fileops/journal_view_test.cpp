/*
 * Checks the journal view by its data alone, with no window. A writer that the view does not know
 * of appends records to a log and its index in a temporary folder, the view's ticks start scans of
 * these files, and the tests then compare rows, states, cells and the cache with what was written.
 * The view must be ticked until its scan ends before its rows mean anything. Several tests go
 * round the writer and change the files' bytes, names or rights, to show what a reader makes of
 * them. The last ones use no files and put tables of cases through the free functions for cells,
 * menus, open targets, keys, column widths and the wheel.
 */
#include "fileops/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files/data_file_problems.h"
#include "base/system/os_calls.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/common/wait.h"
#include "tests/fileops/journal_items.h"

namespace {

using kx_journal::Nav_state;
using kx_journal::Open_entry;

// A view without a window, reading the journal in `dir`.
struct View_on {
    Ref<C_Journal> view = Make<C_Journal>();
    // Stands for another process: the view is never handed this writer, so it can learn of new
    // records only from the files.
    std::shared_ptr<Test_journal_writer> writer = std::make_shared<Test_journal_writer>();
    std::string log;
    explicit View_on(const Temp_dir& dir) : log(dir / "Operations.log") {
        writer->Log_path = Str(log);
        // The log's path reaches the view only through this writer of its own, so it has to be set
        // before the first tick.
        view->Own_writer = Make<C_Journal_writer>();
        view->Own_writer->Log_path = Str(log);
    }
    // Puts all the sources in with one flush, as copies to "/dst/" plus the name. The ASSERT
    // leaves only this helper, not the test that called it, so a failed flush is recorded and the
    // test runs on.
    void Write(const std::vector<std::string>& sources) {
        for (const std::string& s : sources) writer->Items.Append(Journal_item(Journal_kind::COPY, s, "/dst/" + s));
        ASSERT_TRUE(writer->Flush());
    }
    // Record_item gives an item even when the read fails, so an empty source here can mean a
    // failed read as well as an empty line.
    Str Source_of(int64_t n) { return view->Record_item(n).Source; }
    // Ticks as the window does until the scan of the records has settled.
    void Settle() {
        // The tick comes before the question, so a change of the files made just before is noticed
        // and not taken for a settled state. After a wait the loop ticks again, which lets the
        // view take up what the scan found. The wait limits one scan that hangs, the count limits
        // scans that keep starting anew.
        for (int i = 0; i < 1000; ++i) {
            view->Refresh_tick();
            if (!view->Scanning()) return;
            ASSERT_TRUE(view->Wait_scan(kx_test::kHang_guard_ms));
        }
        FAIL() << "the scan never settled";
    }
};

// The old pair's records come first and the current pair's go on from there: o0 and o1 are 0 and
// 1, so c0 is 2 and the last is 4. Numbers 5 and -1 lie just outside on either side.
TEST(JournalView, RecordsAreNumberedAcrossTheOldAndTheCurrentPair) {
    Temp_dir dir;
    View_on v(dir);
    v.Write({"o0", "o1"});
    ASSERT_EQ(std::rename(v.log.c_str(), (dir / "Operations.old.log").c_str()), 0);
    // The index moves together with its log, since its records hold offsets into that log. The
    // next Write then starts a fresh pair at the old names.
    ASSERT_EQ(std::rename((dir / "Operations.index").c_str(), (dir / "Operations.old.index").c_str()), 0);
    v.Write({"c0", "c1", "c2"});
    v.Settle();
    EXPECT_EQ(v.view->Record_count, 5);
    const char* want[] = {"o0", "o1", "c0", "c1", "c2"};
    for (int n = 0; n < 5; ++n) EXPECT_EQ(v.Source_of(n), want[n]) << n;
    EXPECT_FALSE(v.view->Read_record(5));
    EXPECT_FALSE(v.view->Read_record(-1));
}

TEST(JournalView, IndexWithATornTailShowsItsWholeRecords) {
    Temp_dir dir;
    View_on v(dir);
    v.Write({"a", "b"});
    FILE* f = std::fopen((dir / "Operations.index").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    // An index record is 16 bytes, so two records and these 7 bytes make 39, which holds two whole
    // records. The rest must not count as a third.
    std::fwrite("1234567", 1, 7, f);
    std::fclose(f);
    v.Settle();
    EXPECT_EQ(v.view->Record_count, 2);
    EXPECT_EQ(v.Source_of(1), "b");
    EXPECT_FALSE(v.view->Read_record(2));
}

TEST(JournalView, DamagedLinesAndUnknownKindsReadAsCopies) {
    Temp_dir dir;
    View_on v(dir);
    v.Write({"a"});
    // A line naming a kind of a later version, written after a good one.
    const std::string line = "'SHRED'\"/x/y\r\n";
    std::string index = Read_file(dir / "Operations.index");
    const std::string log = Read_file(v.log);
    // Builds an index record by hand: the line's offset from byte 0, its length from byte 4, its
    // check value from byte 8, low byte first. Only the lowest byte of offset and length is filled
    // in, so the log must stay under 256 bytes; the added line is 14 bytes long.
    std::string rec(16, '\0');
    rec[0] = static_cast<char>(log.size());
    rec[4] = static_cast<char>(line.size());
    // The check value has to fit the line, or the record would count as damaged and the unknown
    // kind would not be what is tested.
    const auto check = static_cast<uint32_t>(C_Journal_writer::Check_value(line, 32));
    for (int i = 0; i < 4; ++i) rec[size_t(8 + i)] = static_cast<char>((check >> (8 * i)) & 0xFF);
    dir.Write("Operations.log", log + line);
    // And a record whose line lies beyond the log's end.
    std::string past = rec;
    // Claims the 14 bytes from offset 127 on. This lies past the end only while the log with the
    // added line is no longer than 127 bytes, so keep the first record's names short.
    past[0] = static_cast<char>(0x7F);
    dir.Write("Operations.index", index + rec + past);
    // Drops what was reported before, so that the count below covers only this view's scan and
    // reads.
    Data_file_problems_take();
    v.Settle();
    ASSERT_EQ(v.view->Record_count, 3);
    const St_journal_item shred = v.view->Record_item(1);
    EXPECT_EQ(shred.Kind, Journal_kind::COPY);
    EXPECT_EQ(shred.Source, "/x/y");
    EXPECT_EQ(kx_journal::Row_cells(1, shred).Get(1), "Copy");
    ASSERT_TRUE(v.view->Read_record(2)) << "the record exists; its line does not";
    // The record just read is at the front of the cache. A record without its line is kept as an
    // empty item, whereas a read that fails with an error is not kept at all.
    EXPECT_EQ(v.view->Cache.Get(0).Item.Source, "");
    // The user is told once that the index is damaged; both files stay.
    const std::vector<Data_file_problem> told = Data_file_problems_take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, dir / "Operations.index");
    EXPECT_NE(told[0].what.find("damaged"), std::string::npos) << told[0].what;
    EXPECT_EQ(Read_file(dir / "Operations.index"), index + rec + past);
}

// A log the user may not read (left by a run as root): its records show
// nothing, the user is told once naming the file, and the file stays.
TEST(JournalView, AnUnreadableLogIsToldAndKept) {
    Temp_dir dir;
    View_on v(dir);
    v.Write({"a", "b"});
    const std::string bytes = Read_file(v.log);
    Hand_over_tree(dir.Path());
    // Mode 0 does not stop root from reading, which is why the checks below run without
    // privileges.
    ASSERT_EQ(chmod(v.log.c_str(), 0), 0);
    Data_file_problems_take();
    // The body tells its result by the string it returns: empty when all held, otherwise what went
    // wrong.
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        v.Settle();
        if (v.view->Read_record(0) || v.view->Read_record(1)) return "a record was read";
        const std::vector<Data_file_problem> told = Data_file_problems_take();
        if (told.size() != 1 || told[0].file != v.log) return "not told once of " + v.log;
        if (told[0].what.find("can't be read") == std::string::npos) return "told: " + told[0].what;
        return std::string();
    });
    // The mode is put back first, as Read_file could not open the log otherwise when the tests run
    // as a plain user.
    chmod(v.log.c_str(), 0644);
    EXPECT_EQ(Read_file(v.log), bytes);
}

TEST(JournalView, ReadErrorsGiveEmptyRows) {
    Temp_dir dir;
    View_on v(dir);
    v.Write({"a", "b"});
    // The scan settles before the fault is set, so the errors strike the reads of single records
    // and not the scan.
    v.Settle();
    {
        // The fault repeats, so both reads below fail with EIO. It ends with this block, and the
        // read after it must find "b" again, which it could not if the failure had left an empty
        // item in the cache.
        Fault_plan_scope plan({{kx_os::Call::Read, 1, EIO, kx_os::Fault::Fail, true}});
        EXPECT_FALSE(v.view->Read_record(0));
        EXPECT_EQ(v.view->Record_item(1).Source, "");
        v.view->Prepare_row();  // no table: nothing to fill, and no crash
    }
    EXPECT_EQ(v.view->Cache.Count(), 0) << "a failed read is not cached";
    EXPECT_EQ(v.Source_of(1), "b");
}

TEST(JournalView, CacheIsMostRecentFirstBoundedAndDroppedWithAReplacedIndex) {
    Temp_dir dir;
    View_on v(dir);
    std::vector<std::string> names;
    for (int i = 0; i < 150; ++i) names.push_back("n" + std::to_string(i));
    v.Write(names);
    v.Settle();
    // Reading 0 to 149 in order leaves the latest hundred, 50 to 149, with 149 in front. Record
    // 120 is therefore still cached when it is asked for again, and the count stays at 100.
    for (int n = 0; n < 150; ++n) ASSERT_TRUE(v.view->Read_record(n));
    EXPECT_EQ(v.view->Cache.Count(), 100);
    EXPECT_EQ(v.view->Cache.Get(0).Number, 149);
    ASSERT_TRUE(v.view->Read_record(120));
    EXPECT_EQ(v.view->Cache.Get(0).Number, 120) << "a hit moves to the front";
    EXPECT_EQ(v.view->Cache.Count(), 100);
    // A switch leaves a new index file at the same path.
    const std::string index = Read_file(dir / "Operations.index");
    // The first 32 bytes are two whole records, whose lines are still in the untouched log.
    // Renaming a new file over the index makes it another file at the same path, which writing
    // into the old one might not.
    dir.Write("Operations.index.new", index.substr(0, 32));
    ASSERT_EQ(std::rename((dir / "Operations.index.new").c_str(), (dir / "Operations.index").c_str()), 0);
    v.Settle();
    // Settling reads no record into the cache, so zero shows that the old items were dropped. Kept
    // ones could show records of the index that is gone.
    EXPECT_EQ(v.view->Cache.Count(), 0);
    EXPECT_EQ(v.view->Record_count, 2);
}

// One row for each act, in the state it ended in: a line closed by a later
// "NOT_..." line shows as not done and its closing line shows no row of its
// own; a folder's "in part" line settled by a whole move shows as the move.
// Before, every line was a row: a skipped move showed as "Move" twice.
TEST(JournalView, EachActIsOneRowInTheStateItEndedIn) {
    Temp_dir dir;
    View_on v(dir);
    // Only queues the line; the flush comes later. The items carry the same fixed time, so a
    // closing line can be matched to its act only by kind, paths and order.
    const auto add = [&](Journal_kind kind, const std::string& src, const std::string& dst, const char* note) {
        St_journal_item it = Journal_item(kind, src, dst);
        it.Note = Str(note);
        v.writer->Items.Append(it);
    };
    // The ten lines are records 0 to 9. Record 2 closes 0, 5 settles 3 and 8 closes 7, so 2, 5 and
    // 8 are hidden and seven rows remain. Record 4 stays in part, and 6 finds no line to close and
    // so shows as a row itself.
    add(Journal_kind::MOVE, "/s/f1", "/t/f1", "");
    add(Journal_kind::COPY, "/s/f2", "/t/f2", "");
    add(Journal_kind::MOVE, "/s/f1", "/t/f1", "NOT_MOVED");
    add(Journal_kind::MOVE, "/s/D/", "/t/D/", "IN_PART");
    add(Journal_kind::MOVE, "/s/E/", "/t/E/", "IN_PART");
    add(Journal_kind::MOVE, "/s/D/", "/t/D/", "");
    add(Journal_kind::COPY, "/s/g", "/t/g", "NOT_COPIED");  // its own line is in a pair no longer kept
    add(Journal_kind::DELETE, "/t/h", "", "");
    add(Journal_kind::DELETE, "/t/h", "", "NOT_DELETED");
    add(Journal_kind::COPY, "/s/f2", "/t/f2", "");  // the same copy again: an act of its own
    ASSERT_TRUE(v.writer->Flush());
    v.Settle();
    const struct {
        int64_t record;
        const char* caption;
        const char* source;
    } rows[] = {
        {0, "Move (not done)", "/s/f1"}, {1, "Copy", "/s/f2"},           {3, "Move", "/s/D/"},
        {4, "Move (in part)", "/s/E/"},  {6, "Copy (not done)", "/s/g"}, {7, "Delete (not done)", "/t/h"},
        {9, "Copy", "/s/f2"},
    };
    // Record_count counts the rows shown, not the records in the index: 7 here, from 10 records.
    ASSERT_EQ(v.view->Record_count, int64_t(std::size(rows)));
    for (size_t r = 0; r < std::size(rows); ++r) {
        const St_journal_item it = v.view->Record_item(int64_t(r));
        // A row's place and its record's number part once a record is hidden: row 2 is record 3.
        // The first cell shows the record's number, so it has to come from Row_record.
        const DynAStr cells = kx_journal::Row_cells(v.view->Row_record(int64_t(r)), it, v.view->Row_state(int64_t(r)));
        EXPECT_EQ(it.Source, rows[r].source) << r;
        EXPECT_EQ(cells.Get(1), rows[r].caption) << r;
        EXPECT_TRUE(cells.Get(0).View().starts_with(std::to_string(rows[r].record) + " ")) << cells.Get(0).View();
    }
    // An act that never came put nothing at its destination: the menu does not offer it.
    EXPECT_NE(kx_journal::Record_menu_text(v.view->Record_item(0), v.view->Row_state(0)).View().find("OPEN_DST,disabled"),
              std::string_view::npos);
    // A closing line written later settles a row already shown.
    add(Journal_kind::COPY, "/s/f2", "/t/f2", "NOT_COPIED");
    ASSERT_TRUE(v.writer->Flush());
    v.Settle();
    // The new line is record 10. It closes the latest open copy of f2, record 9 in row 6, and
    // leaves record 1 in row 1 as done. Being a closing line it adds no row.
    EXPECT_EQ(v.view->Record_count, int64_t(std::size(rows)));
    EXPECT_EQ(v.view->Row_state(6), kx_journal::Act_state::Not_done);
    EXPECT_EQ(v.view->Row_state(1), kx_journal::Act_state::Done) << "the later copy is the one closed";
}

// A reader takes no lock: a record whose line does not match it yet (a
// writer mid-append) shows no row until it does, and is not cached empty.
TEST(JournalView, ARecordWhoseLineIsNotWholeYetShowsWhenItIs) {
    Temp_dir dir;
    View_on v(dir);
    v.Write({"a", "b"});
    const std::string log = Read_file(v.log);
    const size_t at = log.rfind("/dst/b");
    std::string half = log;
    // The destination's last letter, five bytes after the start of "/dst/b", becomes a zero byte.
    // The line keeps its length, so offset and length still fit and only the check value tells
    // that it is not whole.
    half[at + 5] = '\0';
    dir.Write("Operations.log", half);
    // Settle is not used here, because it would tick on past the state in between, with one record
    // shown, that is to be checked. The second tick takes up the result of the scan that the first
    // one began.
    v.view->Refresh_tick();
    ASSERT_TRUE(v.view->Wait_scan(kx_test::kHang_guard_ms));
    v.view->Refresh_tick();
    EXPECT_EQ(v.view->Record_count, 1);
    EXPECT_EQ(v.Source_of(0), "a");
    // The scan looks again at the next ticks; the line is whole before a third.
    if (v.view->Scanning()) {
        // A scan still under way is waited out before the log is written again, so that it does
        // not read the file in the middle of the change.
        ASSERT_TRUE(v.view->Wait_scan(kx_test::kHang_guard_ms));
    }
    dir.Write("Operations.log", log);
    v.Settle();
    ASSERT_EQ(v.view->Record_count, 2);
    EXPECT_EQ(v.Source_of(1), "b");
    EXPECT_EQ(v.view->Row_state(1), kx_journal::Act_state::Done);
}

// The cells are number, caption, name, the source's folder and the destination. A folder's path
// ends in a slash, which has to be passed over to find its name: "/a/b/new/" gives "new" in
// "/a/b/".
TEST(JournalView, RowCells) {
    const DynAStr folder = kx_journal::Row_cells(7, Journal_item(Journal_kind::MAKE_DIR, "/a/b/new/", ""));
    EXPECT_TRUE(folder.Get(0).View().starts_with("7 ")) << folder.Get(0).View();
    EXPECT_EQ(folder.Get(1), "Make directory");
    EXPECT_EQ(folder.Get(2), "new");
    EXPECT_EQ(folder.Get(3), "/a/b/");
    EXPECT_EQ(folder.Get(4), "");
    const DynAStr file = kx_journal::Row_cells(0, Journal_item(Journal_kind::RENAME, "/a/x.txt", "/a/y.txt"));
    EXPECT_EQ(file.Get(1), "Rename");
    EXPECT_EQ(file.Get(2), "x.txt");
    EXPECT_EQ(file.Get(3), "/a/");
    EXPECT_EQ(file.Get(4), "/a/y.txt");
}

// An empty destination disables the command, and so does a delete whose destination field holds
// the word PERMANENT, which is no path. The command stays in the menu in either case.
TEST(JournalView, RecordMenuDisablesTheDestinationWhereThereIsNone) {
    const struct {
        const char* name;
        St_journal_item item;
        bool disabled;
    } cases[] = {
        {"copy", Journal_item(Journal_kind::COPY, "/a/x", "/b/x"), false},
        {"rename", Journal_item(Journal_kind::RENAME, "/a/x", "/a/y"), false},
        {"no destination", Journal_item(Journal_kind::NEW_FILE, "/a/x", ""), true},
        {"delete to the bin", Journal_item(Journal_kind::DELETE, "/a/x", ""), true},
        {"permanent delete", Journal_item(Journal_kind::DELETE, "/a/x", "PERMANENT"), true},
    };
    for (const auto& c : cases) {
        const Str menu = kx_journal::Record_menu_text(c.item);
        EXPECT_TRUE(menu.View().starts_with("OPEN_SRC:Open source directory\t[1]\r\n")) << c.name;
        // The enabled form is looked for with the line break before it, so it must stand at the
        // start of a menu line of its own.
        EXPECT_NE(menu.View().find(c.disabled ? "OPEN_DST,disabled:Open destination directory\t[2]\r\n"
                                              : "\r\nOPEN_DST:Open destination directory\t[2]\r\n"),
                  std::string_view::npos)
            << c.name;
    }
}

// Each target is a folder to open and the name to select in it. Unlike in the row's cells, a
// folder's name keeps its slash here: "/a/sub/" gives "/a/" and "sub/". Command and key differ for
// the renamed file only, and an empty record gives two empty strings.
TEST(JournalView, OpenTargets) {
    const St_journal_item rename = Journal_item(Journal_kind::RENAME, "/d/old.txt", "/d/new.txt");
    const St_journal_item copy = Journal_item(Journal_kind::COPY, "/a/x.txt", "/b/x.txt");
    const St_journal_item folder = Journal_item(Journal_kind::MOVE, "/a/sub/", "/b/sub/");
    const struct {
        const char* name;
        Open_entry entry;
        St_journal_item item;
        const char* folder;
        const char* select;
    } cases[] = {
        {"source", Open_entry::Source_command, rename, "/d/", "old.txt"},
        {"key 1", Open_entry::Source_key, copy, "/a/", "x.txt"},
        // The command joins the new name and the old one, which names nothing.
        {"rename command", Open_entry::Destination_command, rename, "/d/", "new.txtold.txt"},
        {"rename key 2", Open_entry::Destination_key, rename, "/d/", "new.txt"},
        {"copy command", Open_entry::Destination_command, copy, "/b/", "x.txt"},
        {"folder source", Open_entry::Source_command, folder, "/a/", "sub/"},
        {"folder command", Open_entry::Destination_command, folder, "/b/", "sub/"},
        {"folder key 2", Open_entry::Destination_key, folder, "/b/", "sub/"},
        {"empty record", Open_entry::Source_key, St_journal_item(), "", ""},
    };
    for (const auto& c : cases) {
        const kx_journal::Open_target t = kx_journal::Target_of(c.entry, c.item);
        EXPECT_EQ(t.folder, c.folder) << c.name;
        EXPECT_EQ(t.name, c.select) << c.name;
    }
}

TEST(JournalView, NavigationTable) {
    // These are the virtual-key codes of Windows.
    constexpr int64_t kUp = 0x26, kDown = 0x28, kPage_up = 0x21, kPage_down = 0x22, kHome = 0x24, kEnd = 0x23;
    const struct {
        const char* name;
        int64_t key;
        Nav_state before;
        int64_t count;
        Nav_state after;
    } cases[] = {
        {"first Down only makes row 0 current", kDown, {-1, 0}, 50, {0, 0}},
        {"first Page Down only makes row 0 current", kPage_down, {-1, 0}, 50, {0, 0}},
        {"first End only makes row 0 current", kEnd, {-1, 0}, 50, {0, 0}},
        {"first Up at the top makes row 0 current", kUp, {-1, 0}, 50, {0, 0}},
        {"Down moves", kDown, {3, 3}, 50, {4, 4}},
        {"Down from the table's line", kDown, {-1, 5}, 50, {6, 6}},
        {"Down at the end stays", kDown, {49, 49}, 50, {49, 49}},
        {"Down at the end with no current row takes the line", kDown, {-1, 60}, 50, {49, 60}},
        {"Up moves", kUp, {3, 3}, 50, {2, 2}},
        {"Up at the top stays", kUp, {0, 0}, 50, {0, 0}},
        {"Page Down by the visible lines", kPage_down, {3, 3}, 50, {13, 13}},
        {"Page Down stops at the last", kPage_down, {45, 45}, 50, {49, 49}},
        {"Page Up stops at the first", kPage_up, {4, 4}, 50, {0, 0}},
        {"Home", kHome, {30, 30}, 50, {0, 0}},
        {"End", kEnd, {3, 3}, 50, {49, 49}},
        {"current is kept apart from the scrolled line", kDown, {10, 40}, 50, {11, 11}},
        {"an empty journal moves nothing", kDown, {-1, 0}, 0, {-1, 0}},
        {"an empty journal, Home", kHome, {-1, -1}, 0, {-1, -1}},
        {"another key", 0x41, {3, 3}, 50, {3, 3}},
    };
    for (const auto& c : cases) {
        // The last argument is the number of visible lines, the step of a page: 3 becomes 13,
        // while 45 + 10 is held at 49 and 4 - 10 at 0.
        const Nav_state got = kx_journal::Navigate(c.key, c.before, c.count, 10);
        EXPECT_EQ(got.current, c.after.current) << c.name;
        EXPECT_EQ(got.table_line, c.after.table_line) << c.name;
    }
}

TEST(JournalView, ColumnDragAndWheelLimits) {
    const struct {
        // The width is x less the column's left edge, held between 10 and the table's width: 150 -
        // 100 gives 50, 105 - 100 is raised to 10, and 900 - 100 is cut to 600.
        double x, left, table_width, want;
    } drags[] = {
        {150, 100, 600, 50},   // as dragged
        {105, 100, 600, 10},   // never below 10 points
        {50, 100, 600, 10},    // left of its own border
        {900, 100, 600, 600},  // never beyond the table's width
    };
    for (const auto& d : drags) EXPECT_EQ(kx_journal::Dragged_width(d.x, d.left, d.table_width), d.want) << d.x;
    const struct {
        // The sign turns round and each whole step is three rows, with the fraction dropped: -2.7
        // gives 2 steps, so 6 rows. A movement of less than one step still counts as one, so 0.4
        // gives -3, and only zero scrolls nothing.
        double delta;
        int64_t rows;
    } wheels[] = {{-0.2, 3}, {0.4, -3}, {-1, 3}, {-2.7, 6}, {2, -6}, {0, 0}};
    for (const auto& w : wheels) EXPECT_EQ(kx_journal::Wheel_rows(w.delta), w.rows) << w.delta;
}

}  // namespace
