/*
 * Runs the file routines on real entries in a temporary folder made for each test, and checks the
 * outcome with direct system calls or by reading the files back. Times are built as local
 * wall-clock values, and the time zone is swapped around the checks that depend on it. Failing
 * reads come in two ways: a read function defined here that stands in front of the C library's,
 * and a fault plan for folder reads. Both are process-wide state, so a test switches them on just
 * before the call it examines and off before its expectations.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "tests/common/temp_dir.h"

namespace {

// Looks at the entry itself without following a link, so a dangling link counts as existing.
bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Follows links. The mask keeps the permission, setuid, setgid and sticky bits and drops the file
// type, so results compare directly with octal modes.
mode_t Mode(const std::string& p) {
    struct stat st;
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Date-time of a local wall-clock moment.
Date_time Local(int y, int mo, int d, int h, int mi, int s, int ms) {
    // The time of day becomes milliseconds after midnight: 13:45:10.123 gives 825 minutes, 49510
    // seconds, then 49510123. The largest value in a day, 86399999, fits an int.
    return Date_time_add_ms(Date_time_from_ymd(y, mo, d), ((h * 60 + mi) * 60 + s) * 1000 + ms);
}

// Runs the body with TZ set, then restores the zone.
template <class F>
void With_tz(const char* tz, F body) {
    const char* old = getenv("TZ");
    // The text is copied because setenv may invalidate what getenv returned. The pointer is still
    // needed afterwards to tell an unset TZ from an empty one.
    const std::string saved = old ? old : "";
    setenv("TZ", tz, 1);
    // localtime_r isn't required to reread TZ by itself, so each change of the variable is
    // followed by tzset.
    tzset();
    body();
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(Files, Existence_of_files_folders_links_and_patterns) {
    Temp_dir t;
    t.Write("b.txt", "x");
    mkdir((t / "sub").c_str(), 0755);
    mkdir((t / "a.log").c_str(), 0755);
    t.Write("c.log", "x");
    symlink((t / "sub").c_str(), (t / "to_sub").c_str());
    symlink((t / "gone").c_str(), (t / "dangling").c_str());

    EXPECT_TRUE(File_exists(Str(t / "b.txt")));
    EXPECT_FALSE(File_exists(Str(t / "sub")));
    EXPECT_FALSE(File_exists(Str(t / "b.txt/")));  // a path ending in "/" finds nothing
    EXPECT_FALSE(Dir_exists(Str(t / "b.txt")));
    EXPECT_TRUE(Dir_exists(Str(t / "sub")));
    EXPECT_TRUE(Dir_exists(Str(t / "sub/")));
    EXPECT_FALSE(File_exists(""));
    EXPECT_FALSE(Dir_exists(""));
    // A link to a folder is a folder; a dangling link is an entry that can be deleted.
    EXPECT_TRUE(Dir_exists(Str(t / "to_sub")));
    EXPECT_FALSE(File_exists(Str(t / "to_sub")));
    EXPECT_TRUE(File_exists(Str(t / "dangling")));
    // Patterns: the first match by name decides.
    EXPECT_TRUE(File_exists(Str(t / "*.txt")));
    EXPECT_TRUE(File_exists(Str(t / "?.txt")));
    EXPECT_FALSE(File_exists(Str(t / "*.log")));  // "a.log" is a folder and comes first
    EXPECT_FALSE(File_exists(Str(t / "*.none")));
}

// Routines handed one known name take it as it stands: a missing "photo?.jpg"
// is missing, whatever "photo1.jpg" beside it holds.
TEST(Files, A_known_name_is_never_a_pattern) {
    Temp_dir t;
    const std::string match = t.Write("photo1.jpg", "keep");
    // An old, fixed stamp: if the 2020 time set through the pattern below reached this file, the
    // comparison at the end would show it.
    File_set_modified_time(Str(match), Date_time_from_ymd(2001, 2, 3));
    const Str pattern(t / "photo?.jpg");
    EXPECT_FALSE(File_exists_literal(pattern));
    EXPECT_TRUE(File_exists_literal(Str(match)));
    EXPECT_FALSE(File_exists_literal(Str(t.Path())));
    EXPECT_TRUE(File_exists(pattern));  // the pattern routine still matches
    EXPECT_EQ(File_read_all(pattern), "");
    // A source that isn't there makes the copy do nothing rather than throw, so the check for an
    // absent target is what proves no match was copied.
    EXPECT_NO_THROW(File_copy(pattern, Str(t / "copy")));
    EXPECT_FALSE(std::filesystem::exists(t / "copy"));
    File_set_modified_time(pattern, Date_time_from_ymd(2020, 1, 1));
    File_set_attributes(pattern, "R");
    const File_info_rec info = File_info(Str(match));
    EXPECT_EQ(Date_time_to_text(info.modified), Date_time_to_text(Date_time_from_ymd(2001, 2, 3)));
    EXPECT_EQ(info.attributes & kAttr_read_only, 0);
    EXPECT_EQ(Read_file(match), "keep");
}

TEST(Files, Info_of_files_folders_links_and_missing_paths) {
    Temp_dir t;
    t.Write("f.bin", std::string(1234, 'x'));
    mkdir((t / "d").c_str(), 0755);
    symlink((t / "d").c_str(), (t / "ld").c_str());

    const File_info_rec f = File_info(Str(t / "f.bin"));
    EXPECT_EQ(f.size, 1234);
    EXPECT_EQ(f.attributes, kAttr_normal);
    EXPECT_GT(f.modified.value, 0);
    // Values count milliseconds, so the allowance is two seconds.
    EXPECT_GE(f.created.value, f.modified.value - 2000);  // birth time, or the modified time

    const File_info_rec d = File_info(Str(t / "d/"));  // the trailing "/" reports the folder itself
    EXPECT_EQ(d.attributes, kAttr_folder);
    EXPECT_EQ(File_info(Str(t / "ld")).attributes, kAttr_folder | kAttr_link);

    // A missing path raises no error; it gives a record of zeros. Attributes of 0 tell it from an
    // ordinary file, which has kAttr_normal.
    const File_info_rec m = File_info(Str(t / "missing"));
    EXPECT_EQ(m.attributes, 0);
    EXPECT_EQ(m.size, 0);
    EXPECT_EQ(m.modified.value, 0);
    EXPECT_EQ(File_info("").attributes, 0);

    DynAInt attrs;
    DynAReal times;
    EXPECT_EQ(File_find_info(Str(t / "f.bin"), attrs, times), 1234);
    ASSERT_EQ(attrs.Count(), 1);
    ASSERT_EQ(times.Count(), 3);
    // The modified time sits in the middle of the three.
    EXPECT_EQ(times[1], f.modified.value);
}

TEST(Files, Listing_marks_folders_and_pairs_infos_with_names) {
    Temp_dir t;
    t.Write("one", "1");
    t.Write(".dot", "22");
    mkdir((t / "dir").c_str(), 0755);
    // The ";" in the name shows that names come back as separate items, not split out of one
    // joined text.
    symlink((t / "dir").c_str(), (t / "link;dir").c_str());

    DynAStr names;
    DynARec<File_info_rec> infos;
    Dir_list_with_info(Str(t.Path()), names, infos);
    ASSERT_EQ(names.Count(), 4);
    ASSERT_EQ(infos.Count(), 4);
    // No order is assumed for the listing: each name picks its own expectation, and the info at
    // the same index must belong to it.
    for (int64_t i = 0; i < names.Count(); ++i) {
        const std::string n = names[i].Text();
        SCOPED_TRACE(n);
        if (n == "one") EXPECT_EQ(infos[i].size, 1);
        else if (n == ".dot") EXPECT_EQ(infos[i].attributes, kAttr_hidden);
        else if (n == "dir/") EXPECT_EQ(infos[i].attributes, kAttr_folder);
        else if (n == "link;dir/") EXPECT_EQ(infos[i].attributes, kAttr_folder | kAttr_link);
        else ADD_FAILURE() << "unexpected entry";
    }
    // The array still holds four names here, so this also shows that a missing folder empties it.
    Dir_list(names, Str(t / "missing"));
    EXPECT_EQ(names.Count(), 0);
}

TEST(Files, Dir_create_makes_missing_parents_and_refuses_relative_paths) {
    Temp_dir t;
    Dir_create(Str(t / "a/b/c"));
    EXPECT_TRUE(Dir_exists(Str(t / "a/b/c")));
    Dir_create(Str(t / "a/b/c/"));  // already there: nothing to do
    std::string deep = t / "d";
    for (int i = 0; i < 300; ++i) deep += "/d";  // more levels than any call depth allows
    Dir_create(Str(deep));
    EXPECT_TRUE(Dir_exists(Str(deep)));
    EXPECT_THROW(Dir_create("rel/ative"), File_io_error);
    EXPECT_THROW(Dir_make_one(""), File_io_error);
    // Unlike Dir_create, which accepts a folder already there, making a single level throws when
    // the name is taken.
    EXPECT_THROW(Dir_make_one(Str(t / "a")), File_io_error);
    t.Write("file", "x");
    try {
        Dir_create(Str(t / "file/below"));
        ADD_FAILURE() << "no error";
    } catch (const File_io_error& e) {
        EXPECT_EQ(e.Path(), Str(t / "file/"));  // the level that failed
    }
}

TEST(Files, Copy_keeps_bytes_and_access_time_and_refuses_the_same_file) {
    Temp_dir t;
    // The explicit length 3 keeps the NUL inside the string. A copy that treated the content as C
    // text would stop after one byte of the 300003.
    const std::string bytes = std::string("a\0b", 3) + std::string(300000, 'z');
    t.Write("src", bytes);
    // Accessed first, modified second. The two differ, so a copy that mixed them up would be
    // noticed.
    const struct timespec ts[2] = {{1000000000, 0}, {1100000000, 0}};
    utimensat(AT_FDCWD, (t / "src").c_str(), ts, 0);
    File_copy(Str(t / "src"), Str(t / "dst"));
    // The target is looked at before its bytes are read below, because reading may itself move the
    // access time forward.
    struct stat st;
    stat((t / "dst").c_str(), &st);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(Read_file(t / "dst"), bytes);

    EXPECT_THROW(File_copy(Str(t / "src"), Str(t / "src")), File_io_error);
    // A second name for the same inode: comparing path texts can't catch this one, and truncating
    // the target would empty the source.
    link((t / "src").c_str(), (t / "hard").c_str());
    EXPECT_THROW(File_copy(Str(t / "src"), Str(t / "hard")), File_io_error);
    EXPECT_EQ(Read_file(t / "src"), bytes);  // never emptied

    File_copy(Str(t / "src"), Str(t / "no/such/folder/x"));  // precondition unmet: nothing
    EXPECT_FALSE(Exists(t / "no"));
    mkfifo((t / "fifo").c_str(), 0600);
    EXPECT_THROW(File_copy(Str(t / "fifo"), Str(t / "f2")), File_io_error);  // never opened for reading
}

TEST(Files, Deleting_removes_links_not_targets_and_reports_failures) {
    Temp_dir t;
    t.Write("dir/inner/file", "x");
    symlink((t / "dir").c_str(), (t / "link").c_str());
    // With a trailing "/" the system would resolve the link to its folder, yet it is the link that
    // has to go.
    Path_delete(Str(t / "link/"));
    EXPECT_FALSE(Exists(t / "link"));
    EXPECT_TRUE(Exists(t / "dir/inner/file"));
    Path_delete(Str(t / "dir"));  // not empty: stays
    EXPECT_TRUE(Exists(t / "dir"));

    t.Write("a;b", "x");  // ";" in a name is no separator
    DynAStr list;
    list.Append(Str(t / "a;b"));
    // An empty item is passed over without a report: of the four items, the missing path alone is
    // counted as a failure.
    list.Append("");
    // Delete_via_shell takes a folder with everything below it, where Path_delete above left the
    // same folder standing.
    list.Append(Str(t / "dir/"));
    list.Append(Str(t / "missing"));
    const Path_failures failed = Delete_via_shell(list);
    EXPECT_FALSE(Exists(t / "a;b"));
    EXPECT_FALSE(Exists(t / "dir"));
    ASSERT_EQ(failed.Count(), 1);
    EXPECT_EQ(failed[0].path, Str(t / "missing"));
    EXPECT_NE(failed[0].message.View().find("missing"), std::string_view::npos);
}

TEST(Files, Modified_and_accessed_times_round_trip_to_the_millisecond) {
    Temp_dir t;
    t.Write("f", "x");
    for (const char* tz : {"UTC", "Europe/Berlin"}) {
        With_tz(tz, [&] {
            SCOPED_TRACE(tz);
            for (Date_time d : {Local(2021, 7, 14, 13, 45, 10, 123), Local(2020, 1, 5, 3, 0, 0, 999),
                                Local(1999, 12, 31, 23, 59, 59, 1)}) {
                File_set_modified_time(Str(t / "f"), d);
                // One second apart and set in this order, so setting the accessed time must leave
                // the modified time as it was.
                File_set_accessed_time(Str(t / "f"), Date_time_add_ms(d, 1000));
                const File_info_rec r = File_info(Str(t / "f"));
                EXPECT_EQ(r.modified.value, d.value);
                EXPECT_EQ(r.accessed.value, d.value + 1000);
            }
        });
    }
    // The zone rules of each instant, not today's offset: noon UTC in summer is 14:00 in Berlin.
    With_tz("Europe/Berlin", [&] {
        // UTIME_OMIT leaves the accessed time alone; the second entry sets the modified time.
        const struct timespec summer[2] = {{0, UTIME_OMIT}, {1626264000, 0}};  // 12:00 UTC
        utimensat(AT_FDCWD, (t / "f").c_str(), summer, 0);
        EXPECT_EQ(File_info(Str(t / "f")).modified.value, Local(2021, 7, 14, 14, 0, 0, 0).value);
        // 12:00 UTC again, but in January, when Berlin is one hour ahead: 13:00.
        const struct timespec winter[2] = {{0, UTIME_OMIT}, {1610625600, 0}};
        utimensat(AT_FDCWD, (t / "f").c_str(), winter, 0);
        EXPECT_EQ(File_info(Str(t / "f")).modified.value, Local(2021, 1, 14, 13, 0, 0, 0).value);
    });
    // The file exists, so false here means that the creation time can't be set, not that the path
    // was wrong.
    EXPECT_FALSE(File_set_created_time(Str(t / "f"), Local(2000, 1, 1, 0, 0, 0, 0)));
}

TEST(Files, Read_only_and_hidden_attributes) {
    Temp_dir t;
    t.Write("f", "x");
    // Group write is on at the start, so "R" has to clear more than the owner's bit: no bit of
    // 0222 may remain.
    chmod((t / "f").c_str(), 0664);
    File_set_attributes(Str(t / "f"), "R");
    EXPECT_EQ(Mode(t / "f") & 0222, 0u);
    EXPECT_EQ(File_info(Str(t / "f")).attributes, kAttr_read_only);
    File_set_attributes(Str(t / "f"), "");
    // Clearing read-only must give back the owner's write bit; the test leaves open whether the
    // group gets its own back.
    EXPECT_NE(Mode(t / "f") & S_IWUSR, 0u);
    EXPECT_EQ(File_info(Str(t / "f")).attributes, kAttr_normal);

    File_set_attributes(Str(t / "f"), "HR");
    // Hiding is kept in a ".hidden" list in the same folder, one name to a line.
    EXPECT_EQ(Read_file(t / ".hidden"), "f\n");
    EXPECT_EQ(File_info(Str(t / "f")).attributes, kAttr_hidden | kAttr_read_only);
    EXPECT_TRUE(Exists(t / "f"));  // never renamed to hide it

    mkdir((t / "d").c_str(), 0755);
    // The trailing "/" must not reach the list: the line is "d", as the entry is called in its
    // folder.
    File_set_attributes(Str(t / "d/"), "H");
    EXPECT_EQ(Read_file(t / ".hidden"), "f\nd\n");
    File_set_attributes(Str(t / "f"), "");
    File_set_attributes(Str(t / "d/"), "");
    // Once its last name is taken out, the list file itself goes.
    EXPECT_FALSE(Exists(t / ".hidden"));

    t.Write(".dot", "x");
    File_set_attributes(Str(t / ".dot"), "");
    EXPECT_EQ(File_info(Str(t / ".dot")).attributes, kAttr_hidden);  // a dot name stays hidden
}

TEST(Files, Read_all_at_the_size_limit) {
    Temp_dir t;
    // The limit is inclusive: 1000000 bytes are returned whole, while one byte more gives empty
    // text, not a shortened one.
    const std::string exact(1000000, 'a');
    t.Write("exact", exact);
    t.Write("over", exact + "b");
    t.Write("empty", "");
    EXPECT_EQ(File_read_all(Str(t / "exact")).Text(), exact);
    EXPECT_EQ(File_read_all(Str(t / "over")), "");
    EXPECT_EQ(File_read_bytes(Str(t / "empty")), "");
    EXPECT_EQ(File_read_all(Str(t / "missing")), "");
    mkfifo((t / "fifo").c_str(), 0600);
    EXPECT_THROW(File_read_all(Str(t / "fifo")), File_io_error);  // never opened, never waits on a writer
    t.Write("secret", "x");
    chmod((t / "secret").c_str(), 0);
    // Root reads a file whatever its mode, so the refusal can be expected only for other users.
    if (geteuid() != 0) {
        EXPECT_THROW(File_read_all(Str(t / "secret")), File_io_error);
    }
}

TEST(Files, Used_time_lives_in_an_extended_attribute) {
    Temp_dir t;
    t.Write("f", "x");
    const Date_time d = Local(2022, 3, 4, 5, 6, 7, 890);
    if (!File_set_used_time(Str(t / "f"), d)) GTEST_SKIP() << "no user extended attributes here";
    EXPECT_EQ(File_used_time(Str(t / "f")).value, d.value);
    EXPECT_EQ(File_used_time(Str(t / "missing")).value, 0);
}

}  // namespace

namespace {

TEST(Files, Hiding_never_drops_a_hidden_list_it_cannot_read_whole) {
    Temp_dir t;
    t.Write("f", "x");
    std::string list;
    // Grows in whole lines to at least 100 bytes past 1 MiB (1048576).
    for (int i = 0; list.size() < (1u << 20) + 100; ++i) list += "name-" + std::to_string(i) + "\n";
    t.Write(".hidden", list);
    File_set_attributes(Str(t / "f"), "H");
    const std::string after = Read_file(t / ".hidden");
    // Only the old part is compared, so the test passes whether "f" was added at the end or the
    // list was left alone.
    EXPECT_TRUE(after.compare(0, list.size(), list) == 0) << after.size() << " bytes left";  // every old line kept
}

TEST(Files, Hiding_a_name_ending_in_cr_never_hides_another_item) {
    Temp_dir t;
    t.Write("a", "x");
    t.Write("a\r", "x");
    // Written to the list, this name gives "a", CR, LF. A reader that took CR LF as a line end
    // would see "a" and hide the wrong file.
    File_set_attributes(Str(t / "a\r"), "H");
    EXPECT_EQ(File_info(Str(t / "a")).attributes & kAttr_hidden, 0);
}

TEST(Files, Copy_onto_a_fifo_fails_at_once) {
    Temp_dir t;
    t.Write("src", "data");
    // Opening a FIFO for writing normally blocks until someone opens it for reading, and here
    // nobody does.
    mkfifo((t / "fifo").c_str(), 0600);
    EXPECT_THROW(File_copy(Str(t / "src"), Str(t / "fifo")), File_io_error);  // no reader: never waits
}

}  // namespace

// While set, reads of files fail with EIO part-way, as a failing disk answers.
static bool g_fail_file_reads = false;

// C linkage and the library's own signature let this definition take the place of the C library's
// read. The flag ignores the descriptor, so while it is set, reads of pipes and sockets that come
// through here fail too.
extern "C" ssize_t read(int fd, void* buf, size_t n) {
    using Fn = ssize_t (*)(int, void*, size_t);
    // RTLD_NEXT finds the next definition after this one. Calling read by name would come straight
    // back here. The lookup is done once, on the first call.
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "read"));
    if (g_fail_file_reads) {
        errno = EIO;
        return -1;
    }
    return real(fd, buf, n);
}

namespace {

TEST(Files, A_read_error_is_raised_not_answered_as_the_content) {
    Temp_dir t;
    const std::string p = t.Write("f", "content");
    g_fail_file_reads = true;
    bool raised = false;
    try {
        (void)File_read_all(Str(p));
    } catch (const File_io_error&) {
        raised = true;
    }
    // Cleared before anything is checked, so that the last read below goes through and shows the
    // file unharmed.
    g_fail_file_reads = false;
    EXPECT_TRUE(raised);
    EXPECT_EQ(File_read_all(Str(p)), "content");
}

}  // namespace

namespace {

// A folder read only in part can't tell which name matches first: the
// pattern finds nothing and the failure is on record.
TEST(Files, A_pattern_in_a_folder_that_fails_to_read_finds_nothing_and_says_why) {
    Temp_dir dir;
    dir.Write("a.txt", "x");
    // Shows first that the pattern matches while the folder reads well; the later false then comes
    // from the fault.
    ASSERT_TRUE(File_exists(Str(dir / "*.txt")));
    // Emptied so that the text found at the end can't come from an earlier failure.
    Error_log_clear();
    // The first matching folder read fails, before any name is delivered.
    kx_os::Fault read_fails{kx_os::Call::Readdir, 1, EIO};
    read_fails.in_path = dir.Path();  // another thread's folder reads can't take its turn
    kx_os::Fault_plan_set({read_fails});
    // The answer is kept and the plan lifted first, so the expectations run with no fault in
    // place.
    const bool found = File_exists(Str(dir / "*.txt"));
    kx_os::Fault_plan_clear();
    EXPECT_FALSE(found);
    // This is the C library's text for EIO.
    EXPECT_NE(Error_log_text().find("Input/output error"), std::string::npos) << Error_log_text();
}

}  // namespace
