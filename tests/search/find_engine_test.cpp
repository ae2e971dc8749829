/*
 * Runs the find engine over small trees built in temporary folders and checks which rows come back
 * and, where it matters, in what order. In builds the criteria, Search runs an engine on the
 * calling thread, and Collect is the sink that keeps what the engine reports; a few tests go
 * through Start_find_job instead and read the same events as Find_record values. Some tests also
 * swap in shared hooks (the clock, the mount table, the archive search) and must put them back, or
 * later tests would inherit them. File and folder times are set only after the tree is written,
 * because creating an entry changes its folder's modification time.
 */
#include "search/find_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <set>
#include <thread>

#include "base/system/volumes.h"
#include "base/time/date_time.h"
#include "search/cfile_path.h"
#include "tests/common/fault_plan.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

// Sink that stores the engine's reports in arrival order, so a test can compare sequences as well
// as sets. It can also end a search by itself through stop_after_rows.
class Collect : public Find_sink {
public:
    std::vector<Find_row> rows;
    std::vector<std::string> statuses;
    std::vector<std::string> failed;
    // A negative value means no limit; zero would stop the search before its first row.
    int64_t stop_after_rows = -1;
    void Row(Find_row row) override { rows.push_back(std::move(row)); }
    void Status(const std::string& folder) override { statuses.push_back(folder); }
    void Failed_archive(const std::string& path, const std::string&) override { failed.push_back(path); }
    // The limit counts rows already stored: with 5, this turns true once the fifth row is in, and
    // that row is kept.
    bool Stopped() override { return stop_after_rows >= 0 && static_cast<int64_t>(rows.size()) >= stop_after_rows; }
    void Progress(int32_t, int64_t) override {}
    // The folders of the rows, in order, relative to `base`.
    std::vector<std::string> Dirs(const std::string& base) const {
        // `base` must be a prefix of each row's directory; it is cut by length and not compared.
        // Passed without a trailing slash, it leaves the slash in the result, so a row in base/c/
        // gives "/c/".
        std::vector<std::string> out;
        for (const Find_row& r : rows) out.push_back(r.directory.substr(base.size()));
        return out;
    }
    // A row's directory ends with "/", so plain concatenation gives the full path.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const Find_row& r : rows) out.push_back(r.directory + r.name);
        return out;
    }
};

// Sets a path's modification time to local midnight of the date plus hours.
void Set_time(const std::string& path, int64_t y, int64_t m, int64_t d, int64_t h = 0) {
    // An hour is 3,600,000 ms, so h = 12 means local noon of that date.
    const double ms = Date_time_to_ms(Date_time_from_ymd(y, m, d)) + h * 3600000.0;
    // Local ms to Unix time through the library's own conversion.
    const int64_t unix_ms = Date_time_to_unix_ms(Date_time_from_ms(ms));
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = unix_ms / 1000;
    // The remainder below a second becomes nanoseconds: 1500 ms gives 1 s and 500,000,000 ns.
    // Dates must be from 1970 on, as a negative remainder is no valid tv_nsec.
    ts[0].tv_nsec = ts[1].tv_nsec = (unix_ms % 1000) * 1000000;
    // A link gets the time itself, not its target. A failed ASSERT here returns only from this
    // helper, so the calling test carries on with the old time.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Leaves the other criteria at their defaults, which the tests then override one by one. An empty
// pattern accepts all names, and one without wildcards matches part of a name, as "bottom" finds
// bottom.txt.
Find_criteria In(const std::string& folder, std::string_view patterns) {
    Find_criteria c;
    c.folder = folder;
    Find_set_name_patterns(c, patterns);
    return c;
}

// The search runs to its end inside Start_search, so the returned sink is complete. Its result is
// dropped here; a test that needs it or Was_stopped builds its own engine.
Collect Search(const Find_criteria& c) {
    Collect sink;
    Find_engine e(c, sink);
    e.Start_search();
    return sink;
}

// The clock hook is a plain function without captures, so the time it returns has to live in a
// global. Set it before installing Engine_now.
Date_time g_engine_now;
Date_time Engine_now() { return g_engine_now; }

// On a mount whose every call waits, the search names the folder it waits on
// before the mount answers; the names follow it down to the hit.
TEST(Find_engine, A_search_on_a_slow_mount_names_the_folder_it_waits_on) {
    Temp_dir backing;
    backing.Write("deep/er/hit.txt", "x");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    // The engine reports folders with a trailing "/", so the expected name needs exactly one.
    const std::string base = m.Path().back() == '/' ? m.Path() : m.Path() + "/";
    m.Set_wait(600000);  // a server that does not answer
    // The search has to run as a job: on this thread it would block in the mount's first call and
    // nothing could be checked meanwhile.
    Job<Find_record> job = Start_find_job(In(m.Path(), "hit"));
    std::vector<std::string> statuses;
    bool hit = false;
    // Adds whatever records have arrived to `statuses` and `hit`, so it can be called repeatedly
    // while polling and once more after the job's end.
    const auto take = [&] {
        Job_budget budget(20);
        job.Drain(budget, [&](Job_result<Find_record>& r) {
            if (r.value.kind == Find_record::kStatus) statuses.push_back(r.value.text);
            if (r.value.kind == Find_record::kRow) hit = true;
        });
    };
    // Bounded only so that a failure ends: the name comes before any answer.
    kx_test::Wait_until([&] { return !statuses.empty(); }, [&] { take(); });
    // Must be an ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(statuses.empty()) << "nothing named while the mount kept the search waiting";
    EXPECT_EQ(statuses.front(), base);
    EXPECT_FALSE(hit);
    m.Set_wait(0);  // the server answers again, the call under way too
    ASSERT_TRUE(job.Wait_ended(kx_test::kHang_guard_ms));
    // Records produced between the last poll and the job's end are still queued, the hit among
    // them.
    take();
    EXPECT_TRUE(hit);
    for (const char* folder : {"deep/", "deep/er/"})
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), base + folder), statuses.end()) << folder;
}

}  // namespace

TEST(Find_engine, Path_mask_not_prunes_and_kinds) {
    Temp_dir d;
    d.Write("p/src/a.c", "x");
    d.Write("p/src/deep/b.c", "x");
    d.Write("p/doc/c.c", "x");
    Find_criteria c = In(d.Path(), "*.c");
    c.path_mask = "*/src/*";
    // Turns the mask into an exclusion: p/src/ and p/src/deep/ both fall under it, which leaves
    // only p/doc/c.c.
    c.path_mask_is = false;
    Collect r = Search(c);
    EXPECT_EQ(r.Names(), (std::vector<std::string>{d.Path() + "/p/doc/c.c"}));
    // A mask without "/" never hides a folder from the walk.
    c.path_mask = "*.c";
    c.path_mask_is = true;
    // a.c, b.c and c.c all come back, although no folder's own path ends in ".c".
    EXPECT_EQ(Search(c).rows.size(), 3u);
    // Folders only.
    Find_criteria dirs = In(d.Path(), "s");
    // The two switches are separate fields, so files_only is cleared before folders alone are
    // asked for.
    dirs.files_only = false;
    dirs.dirs_only = true;
    r = Search(dirs);
    ASSERT_EQ(r.rows.size(), 1u);
    // A folder's row carries its name with a trailing "/" and its parent as the directory.
    EXPECT_EQ(r.rows[0].name, "src/");
    EXPECT_EQ(r.rows[0].directory, d.Path() + "/p/");
}

// With the clock at 15 March 2024, 14:00, a file from 9 March 00:00 is inside the week and one
// from 8 March 12:00 is outside. The folder dated 8 March 01:00 still gets a row, so folders are
// held to a wider limit than files.
TEST(Find_engine, Last_week_folder_and_file_rows) {
    Temp_dir d;
    d.Write("old/six.txt", "x");
    d.Write("old/seven.txt", "x");
    Set_time(d / "old/six.txt", 2024, 3, 9);
    Set_time(d / "old/seven.txt", 2024, 3, 8, 12);
    // Has to follow both writes, since creating the files inside would reset the folder's time.
    // Setting the files' own times does not touch it.
    Set_time(d / "old", 2024, 3, 8, 1);
    g_engine_now = Date_time_from_ms(Date_time_to_ms(Date_time_from_ymd(2024, 3, 15)) + 3600000.0 * 14);
    const Date_time_clock old = Date_time_clock_set(Engine_now);
    Find_criteria c = In(d.Path(), "");
    c.files_only = false;
    c.and_date = true;
    c.period = kPeriod_last_week;
    Collect r = Search(c);
    // Restored straight after the search, before the checks, so the fixed time is gone whatever
    // they find.
    Date_time_clock_set(old);
    std::set<std::string> names;
    for (const Find_row& row : r.rows) names.insert(row.name);
    EXPECT_EQ(names, (std::set<std::string>{"old/", "six.txt"}));
}

TEST(Find_engine, Walk_orders) {
    Temp_dir d;
    // a (old) holds a new subfolder; b is in the middle; c is newest at the top.
    for (const char* f : {"a/f", "a/new/f", "b/f", "c/f", "a/old/f"}) d.Write(f, "x");
    Set_time(d / "a/old", 2010, 1, 1);
    Set_time(d / "a/new", 2023, 1, 1);
    Set_time(d / "a", 2011, 1, 1);
    Set_time(d / "b", 2015, 1, 1);
    Set_time(d / "c", 2020, 1, 1);
    Find_criteria c = In(d.Path(), "f");
    c.direction = kDir_newer;
    // Reading the start folder makes a (2011), b (2015) and c (2020) known, so c and b go first.
    // a/new (2023) is met only once a is read, and then precedes a/old (2010).
    EXPECT_EQ(Search(c).Dirs(d.Path()), (std::vector<std::string>{"/c/", "/b/", "/a/", "/a/new/", "/a/old/"}))
        << "the new subfolder of an old folder goes before the older ones still waiting";
    c.direction = kDir_elder;
    // a (2011) is the oldest known folder and goes first. Reading it adds a/old (2010), which now
    // beats b (2015) and c (2020), while a/new (2023) waits until last.
    EXPECT_EQ(Search(c).Dirs(d.Path()), (std::vector<std::string>{"/a/", "/a/old/", "/b/", "/c/", "/a/new/"}));
    c.direction = kDir_zyx;
    EXPECT_EQ(Search(c).Dirs(d.Path()), (std::vector<std::string>{"/c/", "/b/", "/a/", "/a/old/", "/a/new/"}));
    // Descending over two tabs: the start folders in reverse path order.
    Find_criteria tabs = In("", "f");
    tabs.scope = kScope_tabs;
    // With the tabs scope the walk starts from this list, which is why the criteria were built
    // with an empty folder.
    tabs.tab_folders = {d / "a", d / "c", d / "c"};
    tabs.direction = kDir_zyx;
    tabs.recursive = false;
    EXPECT_EQ(Search(tabs).Dirs(d.Path()), (std::vector<std::string>{"/c/", "/a/"})) << "a second tab on one folder is not walked twice";
    // Random: every folder once.
    c.direction = kDir_random;
    // The order can't be predicted, so sorting reduces the check to which folders came and how
    // often.
    std::vector<std::string> seen = Search(c).Dirs(d.Path());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"/a/", "/a/new/", "/a/old/", "/b/", "/c/"}));
    c.direction = kDir_shorter;
    // Short paths come first; /a/new/ and /a/old/ are equally long and come in name order.
    EXPECT_EQ(Search(c).Dirs(d.Path()), (std::vector<std::string>{"/a/", "/b/", "/c/", "/a/new/", "/a/old/"}));
}

// Start folders inside one another: each folder is read once, at the level
// it is first met on, and its rows come once.
TEST(Find_engine, Nested_start_folders_are_walked_once) {
    Temp_dir d;
    for (const char* f : {"t/f", "t/a/f", "t/a/b/f", "t/a/b/c/f", "t/x/f"}) d.Write(f, "x");
    // Searches from the given start folders, returns the rows' folders sorted, and reports through
    // `opens` how many folder or file opens the search made.
    auto searched = [&](std::vector<std::string> starts, long& opens) {
        Find_criteria c = In("", "f");
        c.scope = kScope_tabs;
        c.tab_folders = std::move(starts);
        Fault_plan_scope counting({{kx_os::Call::Xattr, 1000000}});  // counts the calls, fails none
        Collect r = Search(c);
        opens = kx_os::Calls_counted_here(kx_os::Call::Open);
        std::vector<std::string> dirs = r.Dirs(d / "t");
        std::sort(dirs.begin(), dirs.end());
        return dirs;
    };
    const std::vector<std::string> all{"/", "/a/", "/a/b/", "/a/b/c/", "/x/"};
    long one = 0, nested = 0;
    // A fixed mount table, read before the counts.
    Volume_fixture_set("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    (void)May_block("/");
    EXPECT_EQ(searched({d / "t"}, one), all);
    // The four starts all lie within t, and t/a/b appears both with and without its trailing
    // slash, so the path's spelling must not make it a second folder.
    EXPECT_EQ(searched({d / "t/a/b", d / "t", d / "t/a", d / "t/a/b/"}, nested), all);
    Volume_fixture_set("");
    // The same rows alone would not show a folder read twice and filtered afterwards; equal open
    // counts do.
    EXPECT_EQ(nested, one);
}

TEST(Find_engine, Greater_than_in_paths_in_every_order) {
    Temp_dir d;
    d.Write("a>b/f", "x");
    d.Write("a/f", "x");
    d.Write("a>/f", "x");
    // Relies on the direction constants being consecutive, with kDir_none lowest and kDir_random
    // highest. A direction numbered outside that range would not be covered.
    for (int64_t dir = kDir_none; dir <= kDir_random; ++dir) {
        Find_criteria c = In(d.Path(), "f");
        c.direction = dir;
        std::vector<std::string> seen = Search(c).Dirs(d.Path());
        std::sort(seen.begin(), seen.end());
        // Sorted by byte value, "/" comes before ">", hence /a/, /a>/, /a>b/.
        EXPECT_EQ(seen, (std::vector<std::string>{"/a/", "/a>/", "/a>b/"})) << "direction " << dir;
    }
}

TEST(Find_engine, Hidden_links_loops_and_depth) {
    Temp_dir d;
    d.Write("v/.secret.txt", "x");
    d.Write("v/listed.txt", "x");
    // A .hidden file lists names to hide in its folder, so listed.txt is left out although it has
    // no leading dot.
    d.Write("v/.hidden", "listed.txt\n");
    d.Write("v/plain.txt", "x");
    // The link leads to the parent of v, so a walk that followed it would come back to v without
    // end.
    ASSERT_EQ(symlink(d.Path().c_str(), (d / "v/loop").c_str()), 0);
    Find_criteria c = In(d / "v", "");
    c.files_only = false;
    std::set<std::string> names;
    for (const Find_row& r : Search(c).rows) names.insert(r.name);
    EXPECT_EQ(names, (std::set<std::string>{"plain.txt", "loop/"})) << "a link to a folder is a folder row, never walked";
    c.show_hidden = true;
    // All entries of v now count: .secret.txt, listed.txt, .hidden, plain.txt and loop/.
    EXPECT_EQ(Search(c).rows.size(), 5u);
    // A 200-level tree.
    std::string rel = "deep";
    for (int i = 0; i < 200; ++i) rel += "/d";
    d.Write(rel + "/bottom.txt", "x");
    Collect r = Search(In(d / "deep", "bottom"));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].directory, d.Path() + "/" + rel + "/");
}

// A search by name looks each hit up once, relative to the folder it lists,
// and opens no folder a second time for it; the rows still carry size and date.
TEST(Find_engine, Name_hits_are_looked_up_in_the_listed_folder) {
    Temp_dir d;
    // Each file is as many bytes long as its number, f0.txt empty and f4.txt four bytes, so the
    // size can later be checked from the name.
    for (int i = 0; i < 5; ++i) d.Write("t/a/f" + std::to_string(i) + ".txt", std::string(static_cast<size_t>(i), 'x'));
    d.Write("t/a/g.bin", "x");
    d.Write("t/b/one.TXT", "12345678");
    // A folder whose name matches the pattern, so that folder hits are counted as well.
    ASSERT_EQ(mkdir((d / "t/a/sub.txt").c_str(), 0755), 0);
    Set_time(d / "t/b/one.TXT", 2021, 6, 1, 10);
    Find_criteria c = In(d / "t", "*.txt");
    c.files_only = false;
    auto counted = [](const Find_criteria& criteria, long& opens, long& stats) {
        Fault_plan_scope counting({{kx_os::Call::Xattr, 1000000}});  // counts the calls, fails none
        Collect r = Search(criteria);
        opens = kx_os::Calls_counted_here(kx_os::Call::Open);
        stats = kx_os::Calls_counted_here(kx_os::Call::Stat);
        return r;
    };
    long opens = 0, stats = 0, none_opens = 0, none_stats = 0;
    // A fixed mount table: a mount made meanwhile by another test program
    // would have it read again (from /proc) inside one count only.
    Volume_fixture_set("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    (void)May_block("/");  // the table is read now, before the counts
    const Collect r = counted(c, opens, stats);
    // The baseline: the same tree walked with a pattern that hits nothing. What the first search
    // costs beyond it is the cost of its hits.
    counted(In(d / "t", "*.none"), none_opens, none_stats);
    Volume_fixture_set("");
    // Five f files, the folder sub.txt, and one.TXT, which matches because case is ignored.
    ASSERT_EQ(r.rows.size(), 7u);
    EXPECT_EQ(opens, none_opens);
    // One lookup for each of the seven hits.
    EXPECT_EQ(stats - none_stats, 7);
    for (const Find_row& row : r.rows) {
        if (row.name == "one.TXT") {
            EXPECT_EQ(row.size, 8.0);
            EXPECT_EQ(row.date, Date_time_to_ms(Date_time_from_ymd(2021, 6, 1)) + 10 * 3600000.0);
        } else if (row.name.size() == 6 && row.name[0] == 'f') {
            // For f3.txt the digit gives 3 bytes. The length test keeps out sub.txt, which has
            // seven characters.
            EXPECT_EQ(row.size, row.name[1] - '0') << row.name;
        }
    }
}

// Local folders are named at most every 50 ms, but each folder on a mount
// that may block, also one mounted below a local folder, is named before it is read.
TEST(Find_engine, Folders_on_a_mount_that_may_block_are_named_below_local_ones) {
    Temp_dir d;
    d.Write("t/a/x.txt", "x");
    d.Write("t/nas/y/z.txt", "x");
    // Resets the mount table from a destructor, because the ASSERT below can leave the test early.
    struct Fixture {
        ~Fixture() { Volume_fixture_set(""); }
    } fixture;
    // Only the table says that t/nas is a network mount; on disk it is an ordinary folder, so the
    // test needs no real mount.
    Volume_fixture_set("21 1 0:30 / / rw - ext4 /dev/fixture1 rw\n"
                       "22 21 0:40 / " + d / "t/nas" + " rw - fuse.sshfs host:/x rw\n");
    const Collect r = Search(In(d / "t", "z"));
    ASSERT_EQ(r.rows.size(), 1u);
    // t/a/ is not checked: as a local folder it may go unnamed within the 50 ms interval.
    for (const char* folder : {"t/nas/", "t/nas/y/"})
        EXPECT_NE(std::find(r.statuses.begin(), r.statuses.end(), d / folder), r.statuses.end()) << folder;
}

// Entries chosen while listing come with their item; the others without.
TEST(Find_engine, Listing_looks_up_the_chosen_entries) {
    Temp_dir d;
    d.Write("v/keep.txt", "abc");
    d.Write("v/skip.txt", "abcdef");
    d.Write("v/.dot", "");
    ASSERT_EQ(chmod((d / "v/keep.txt").c_str(), 0444), 0);
    ASSERT_EQ(symlink("keep.txt", (d / "v/link").c_str()), 0);
    ASSERT_EQ(mkdir((d / "v/dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink("dir", (d / "v/dir_link").c_str()), 0);
    // Called for entries during the listing; false only skips the lookup, the entry itself is
    // still listed.
    const kx_find::Entry_wanted wanted = [](const kx_find::Entry& e) { return e.name != "skip.txt"; };
    std::vector<kx_find::Entry> entries;
    ASSERT_EQ(kx_find::List_folder(d / "v", false, entries, nullptr, nullptr, nullptr, &wanted), 0);
    std::map<std::string, kx_find::Entry> by_name;
    for (const kx_find::Entry& e : entries) by_name[e.name] = e;
    // Must hold before the lookups below, since by_name[...] silently adds an empty entry for a
    // missing name. The six are keep.txt, skip.txt, .dot, link, dir/ and dir_link/.
    ASSERT_EQ(by_name.size(), 6u);
    EXPECT_FALSE(by_name["skip.txt"].have_info);
    // What a looked-up entry must carry. A size of -1 means it is not checked, as a folder's own
    // size depends on the file system. The link's size is 8, the length of its stored target
    // "keep.txt", not that file's 3 bytes, while its read-only flag agrees with keep.txt's mode.
    struct Case {
        const char* name;
        int64_t attributes;
        double size;
    } cases[] = {
        {"keep.txt", kAttr_read_only, 3},
        {".dot", kAttr_hidden, 0},
        {"link", kAttr_link | kAttr_read_only, 8},
        {"dir/", kAttr_folder, -1},
        {"dir_link/", kAttr_link | kAttr_folder, -1},
    };
    for (const Case& k : cases) {
        const kx_find::Entry& e = by_name[k.name];
        EXPECT_TRUE(e.have_info) << k.name;
        EXPECT_EQ(e.attributes, k.attributes) << k.name;
        if (k.size >= 0) {
            EXPECT_EQ(e.size, k.size) << k.name;
        }
    }
    EXPECT_TRUE(by_name["link"].link && !by_name["link"].folder);
}

TEST(Find_engine, Text_size_limit_and_reference_folder) {
    Temp_dir d;
    // 999,994 blanks and the 6 letters make exactly 1,000,000 bytes, which is still searched; the
    // next file is one byte longer and gives no hit.
    d.Write("t/exact.txt", std::string(999994, ' ') + "needle");
    d.Write("t/over.txt", std::string(999995, ' ') + "needle");
    Find_criteria c = In(d / "t", "");
    c.containing_text = true;
    c.text_pattern = "needle";
    Collect r = Search(c);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].name, "exact.txt");
    // Not present in the reference folder: same name, size and time.
    d.Write("s/same.txt", "abc");
    d.Write("s/other.txt", "abc");
    // Differs from s/same.txt in case and sits in a subfolder, yet counts as the same file, so
    // same.txt gets no row.
    d.Write("ref/sub/SAME.TXT", "abc");
    Set_time(d / "s/same.txt", 2020, 1, 1);
    Set_time(d / "ref/sub/SAME.TXT", 2020, 1, 1);
    Find_criteria ref = In(d / "s", "");
    ref.reference_folder = d / "ref";
    std::set<std::string> names;
    for (const Find_row& row : Search(ref).rows) names.insert(row.name);
    EXPECT_EQ(names, (std::set<std::string>{"other.txt"}));
}

// A text search reads files by name in their open folder and looks up only
// the hits: a hit's row still carries its size and time; a link to a file is
// read through; a FIFO is never opened; a date criterion still applies.
TEST(Find_engine, Text_hits_by_kind_of_entry) {
    Temp_dir d;
    d.Write("t/hit.txt", "a NEEDLE here");
    d.Write("t/miss.txt", "nothing");
    d.Write("t/empty.txt", "");
    d.Write("t/deep/er/hit2.dat", "needle");
    Set_time(d / "t/hit.txt", 2020, 5, 6, 7);
    ASSERT_EQ(symlink((d / "t/hit.txt").c_str(), (d / "t/link.txt").c_str()), 0);
    ASSERT_EQ(symlink((d / "t/gone.txt").c_str(), (d / "t/dangling.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((d / "t/fifo.txt").c_str(), 0600), 0);
    Find_criteria c = In(d / "t", "");
    c.containing_text = true;
    c.text_pattern = "needle";
    const Collect r = Search(c);
    const std::vector<std::string> found = r.Names();
    const std::set<std::string> names(found.begin(), found.end());
    EXPECT_EQ(names, (std::set<std::string>{d / "t/hit.txt", d / "t/link.txt", d / "t/deep/er/hit2.dat"}));
    for (const Find_row& row : r.rows) {
        if (row.name != "hit.txt") continue;
        // The 13 bytes of "a NEEDLE here", which the lower-case pattern finds.
        EXPECT_EQ(row.size, 13);
        EXPECT_EQ(row.date, Date_time_to_ms(Date_time_from_ymd(2020, 5, 6)) + 7 * 3600000.0);
    }
    // Had the FIFO been opened for reading, a non-blocking writer would now succeed once.
    EXPECT_EQ(open((d / "t/fifo.txt").c_str(), O_WRONLY | O_NONBLOCK), -1);
    c.and_date = true;
    c.period = kPeriod_select_year;
    c.year = 2020;
    std::vector<std::string> dated;
    for (const Find_row& row : Search(c).rows) dated.push_back(row.name);
    // link.txt leads to a file from 2020 but is left out, so the link's own time decides. hit2.dat
    // also keeps the time at which it was written.
    EXPECT_EQ(dated, (std::vector<std::string>{"hit.txt"}));
}

TEST(Find_engine, Stop_keeps_rows_and_inline_equals_worker) {
    Temp_dir d;
    for (int i = 0; i < 30; ++i) d.Write("w/f" + std::to_string(i) + ".txt", "x");
    d.Write("w/sub/g.txt", "x");
    Find_criteria c = In(d / "w", ".txt");
    Collect partial;
    partial.stop_after_rows = 5;
    Find_engine e(c, partial);
    e.Start_search();
    EXPECT_TRUE(e.Was_stopped());
    // Exactly five: no further row is delivered once Stopped returns true.
    EXPECT_EQ(partial.rows.size(), 5u);

    const Collect inline_run = Search(c);
    Job<Find_record> job = Start_find_job(c);
    // Take_all is called only after the job has ended, so a single call gets the complete result.
    ASSERT_TRUE(job.Wait_ended(kx_test::kHang_guard_ms));
    std::vector<std::string> worker_rows;
    bool done = false;
    for (Job_result<Find_record>& r : job.Take_all()) {
        if (r.value.kind == Find_record::kRow) worker_rows.push_back(r.value.row.directory + r.value.row.name);
        // The final record must say both that there was something to walk and that the walk was
        // not cut short.
        if (r.value.kind == Find_record::kDone) done = r.value.walked && !r.value.stopped;
    }
    EXPECT_TRUE(done);
    // Compares the order too, so the worker has to deliver rows in the sequence of the inline run.
    EXPECT_EQ(worker_rows, inline_run.Names());
    EXPECT_EQ(worker_rows.size(), 31u);
}

TEST(Find_engine, Nothing_to_walk) {
    Find_criteria c = In("/no/such/folder", "");
    Collect sink;
    Find_engine e(c, sink);
    // False tells the caller that no start folder could be walked, as opposed to a walk without
    // hits.
    EXPECT_FALSE(e.Start_search());
    EXPECT_TRUE(sink.rows.empty());
}

TEST(Find_engine, Archive_hook_rows_and_failures) {
    Temp_dir d;
    // The contents are just "x", so a row can come only from the hook's answer, not from the
    // file's own bytes.
    d.Write("z/good.zip", "x");
    d.Write("z/bad.zip", "x");
    d.Write("z/~$lock.docx", "x");
    std::vector<std::string> asked;
    // The hook stands in for the archive reader: it notes the file name asked for, reports bad.zip
    // as failed, and otherwise lets the criteria's own text test decide.
    Find_set_archive_search([&](const Find_tests& tests, const std::string& path, Find_archive_result& result) {
        asked.push_back(path.substr(path.rfind('/') + 1));
        result.failed = path.find("bad") != std::string::npos;
        return !result.failed && tests.Text_contains("WORD", "a word inside");
    });
    Find_criteria c = In(d / "z", "");
    c.containing_text = true;
    c.text_pattern = "word";
    const Collect r = Search(c);
    // The hook refers to the local `asked`, so it must be removed before this test returns.
    Find_set_archive_search(nullptr);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"bad.zip", "good.zip"})) << "an office lock file is never opened";
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].name, "good.zip");
    // A failed archive reaches the sink through Failed_archive with its full path and gets no row.
    EXPECT_EQ(r.failed, (std::vector<std::string>{d / "z/bad.zip"}));
}

TEST(Find_engine, Worker_reads_utf16_documents) {
    Temp_dir d;
    std::string utf16 = "\xFF\xFE";
    // Writes each ASCII character as its byte followed by a zero byte, little-endian as the
    // leading FF FE announces: "a" becomes 61 00.
    for (char ch : std::string("a needle here\n")) {
        utf16 += ch;
        utf16 += '\0';
    }
    d.Write("docs/x.doc", utf16);
    d.Write("docs/y.txt", utf16);
    Find_criteria c = In(d / "docs", "");
    c.containing_text = true;
    c.text_pattern = "needle";
    Job<Find_record> job = Start_find_job(c);
    ASSERT_TRUE(job.Wait_ended(kx_test::kHang_guard_ms));
    std::vector<std::string> rows;
    for (Job_result<Find_record>& r : job.Take_all())
        if (r.value.kind == Find_record::kRow) rows.push_back(r.value.row.name);
    // Both files hold the same bytes, so the extension decides: the .doc is decoded as UTF-16,
    // while in the .txt the word does not match.
    EXPECT_EQ(rows, (std::vector<std::string>{"x.doc"}));
}
