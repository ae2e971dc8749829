#include "listing/native_scan_cat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <string>

#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"

namespace {

struct Listed {
    std::map<std::string, Listing_item> by_name;
    int count = 0;
};

// Lists a folder to its end through Open and Read_next.
Listed List_all(const std::string& folder, int64_t* handle_out = nullptr) {
    Listed out;
    DynAStr names;
    DynARec<Listing_item> items = Listing_items_new();
    const int64_t h = C_NATIVE_Scan_cat::Open(Str(folder), names, items);
    if (handle_out) *handle_out = h;
    if (h < 0) return out;
    while (!C_NATIVE_Scan_cat::Read_next(names, items, h)) {
    }
    for (int64_t i = 0; i < names.Count(); ++i) out.by_name[names.Get(i).Text()] = items.Get(i);
    out.count = static_cast<int>(names.Count());
    return out;
}

void Set_mtime(const std::string& path, time_t sec, long nsec) {
    const struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

double Ms_of_second(const Date_time& d) { return std::fmod(d.value, 1000.0); }

class Native_listing : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("plain.txt", "abc");
        dir.Write("sub/inner", "");
        dir.Write(".dot", "");
        dir.Write("secret", "");
        dir.Write(".hidden", "secret\nnot-there\n");
        dir.Write("ro.txt", "x");
        chmod((dir / "ro.txt").c_str(), 0444);
        const int fd = open((dir / "big").c_str(), O_WRONLY | O_CREAT, 0644);
        EXPECT_EQ(ftruncate(fd, 5368709120LL), 0);  // sparse: no 5 GiB written
        close(fd);
        EXPECT_EQ(symlink("sub", (dir / "to-sub").c_str()), 0);
        EXPECT_EQ(symlink("plain.txt", (dir / "to-file").c_str()), 0);
        EXPECT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
        dir.Write(std::string("new\nline"), "");
        dir.Write(std::string("bad\xff\xfe"), "");
    }
    Temp_dir dir;
};

TEST_F(Native_listing, Entries_carry_names_attributes_and_sizes) {
    const Listed l = List_all(dir.Path());
    struct Row {
        const char* name;
        int64_t attributes;
        double size;  // -1: not checked
    } const rows[] = {
        {"./", kAttr_folder | kAttr_hidden, -1},
        {"../", kAttr_folder | kAttr_hidden, -1},
        {"plain.txt", 0, 3},
        {"sub/", kAttr_folder, -1},
        {".dot", kAttr_hidden, 0},
        {"secret", kAttr_hidden, 0},  // listed in ".hidden"
        {".hidden", kAttr_hidden, -1},
        {"ro.txt", kAttr_read_only, 1},
        {"big", 0, 5368709120.0},
        {"to-sub/", kAttr_link | kAttr_folder, 3},  // a link's size is its target text's
        {"to-file", kAttr_link, 9},
        {"dangling", kAttr_link, 7},
        {"new\nline", 0, 0},
        {"bad\xff\xfe", 0, 0},
    };
    EXPECT_EQ(l.count, static_cast<int>(std::size(rows)));  // every entry once
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto it = l.by_name.find(r.name);
        ASSERT_NE(it, l.by_name.end());
        EXPECT_EQ(it->second.attributes, r.attributes);
        if (r.size >= 0) {
            EXPECT_EQ(it->second.size, r.size);
        }
    }
}

// A folder of links lists with a fixed number of calls per link (its look,
// its reading, a look at where it leads) once the folders the links lead
// into are walked, and each link's kind is what stat says of its target.
TEST(Native_listing_links, A_folder_of_links_costs_three_calls_a_link_and_matches_stat) {
    Temp_dir t;
    constexpr int kLinks = 200;
    t.Write("links/.keep", "");
    for (int i = 0; i < kLinks; ++i) {
        const std::string n = std::to_string(i);
        if (i % 10 == 3) {
            t.Write("deep/er/targets/d" + n + "/x", "");
        } else {
            t.Write("deep/er/targets/f" + n, "f");
            if (i % 10 == 5) chmod((t / "deep/er/targets/f" + n).c_str(), 0444);
        }
        const std::string target = (i % 10 == 3 ? "d" : "f") + n;
        // Absolute and relative texts, into one folder.
        const std::string text = i % 2 ? t / ("deep/er/targets/" + target) : "../deep/er/targets/" + target;
        ASSERT_EQ(symlink(text.c_str(), (t / "links/l" + n).c_str()), 0);
    }
    // The odd ones: a chain, a loop, one leading nowhere, a file named as a folder, a folder by "..".
    const char* const odd[][2] = {{"chain", "l1"}, {"loop", "loop"}, {"nowhere", "../deep/gone"},
                                  {"file-slash", "l2/"}, {"up", "../deep/er/targets/d3/.."}};
    for (const auto& o : odd) ASSERT_EQ(symlink(o[1], (t / (std::string("links/") + o[0])).c_str()), 0);
    // A mount made or gone elsewhere meanwhile (other tests mount their own)
    // has the folders walked again: such a listing is made again, and the
    // cheapest of those counts.
    Listed l;
    long calls = -1;
    for (int tries = 0; tries < 10; ++tries) {
        const int64_t mounts = Mount_table_generation();
        kx_os::Fault_plan_set({{kx_os::Call::Count, 1}});  // counts every call, fails none
        l = List_all(t / "links");
        long these = 0;
        for (int c = 0; c < static_cast<int>(kx_os::Call::Count); ++c)
            these += kx_os::Calls_counted_here(static_cast<kx_os::Call>(c));
        kx_os::Fault_plan_clear();
        calls = calls < 0 ? these : std::min(calls, these);
        if (Mount_table_generation() == mounts) break;
    }
    // Three a link, the loop read round to its end (40 links), the folders
    // walked once and the listing's own calls.
    const long links = kLinks + static_cast<long>(std::size(odd));
    EXPECT_LE(calls, 3 * links + 2 * 40 + 100);
    EXPECT_EQ(l.count, kLinks + static_cast<int>(std::size(odd)) + 3);  // ".", "..", ".keep"
    for (const auto& [name, item] : l.by_name) {
        SCOPED_TRACE(name);
        const std::string bare = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
        struct stat st {};
        if (bare == "." || bare == ".." || bare == ".keep") continue;
        const bool there = stat((t / ("links/" + bare)).c_str(), &st) == 0;
        const int64_t want = kAttr_link | (there && S_ISDIR(st.st_mode) ? kAttr_folder : 0) |
                             (there && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0 ? kAttr_read_only : 0);
        EXPECT_EQ(item.attributes, want);
        EXPECT_EQ(name.back() == '/', there && S_ISDIR(st.st_mode));
    }
}

// With no mount that may block, a link is followed without reading it: its
// look and a stat. A mount that may block anywhere brings the walk back, and
// a link leading onto that mount is left of a kind not known.
TEST(Native_listing_links, Links_are_followed_at_once_only_while_no_mount_may_block) {
    Temp_dir t;
    constexpr int kLinks = 100;
    t.Write("links/.keep", "");
    t.Write("far/f", "f");
    for (int i = 0; i < kLinks; ++i) {
        const std::string n = std::to_string(i);
        if (i % 10 == 3)
            t.Write("targets/d" + n + "/x", "");
        else
            t.Write("targets/f" + n, "f");
        const std::string target = (i % 10 == 3 ? "../targets/d" : "../targets/f") + n;
        ASSERT_EQ(symlink(target.c_str(), (t / "links/l" + n).c_str()), 0);
    }
    const char* const odd[][2] = {{"loop", "loop"}, {"nowhere", "../gone"}, {"to-far", "../far/f"}};
    for (const auto& o : odd) ASSERT_EQ(symlink(o[1], (t / (std::string("links/") + o[0])).c_str()), 0);
    const std::string local = "1 0 0:1 / / rw - ext4 /dev/sda1 rw\n";
    const struct {
        const char* name;
        std::string table;
        long most_calls_a_link;
        bool far_known;
    } cases[] = {
        {"no mount may block", local, 2, true},
        {"a far folder on a network mount", local + "2 1 0:2 / " + (t / "far") + " rw - nfs4 host:/ rw\n", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Volume_fixture_set(c.table);
        kx_os::Fault_plan_set({{kx_os::Call::Count, 1}});  // counts every call, fails none
        const Listed l = List_all(t / "links");
        long calls = 0;
        for (int k = 0; k < static_cast<int>(kx_os::Call::Count); ++k)
            calls += kx_os::Calls_counted_here(static_cast<kx_os::Call>(k));
        const long readings = kx_os::Calls_counted_here(kx_os::Call::Look);
        kx_os::Fault_plan_clear();
        const long links = kLinks + static_cast<long>(std::size(odd));
        EXPECT_LE(calls, c.most_calls_a_link * links + 2 * 40 + 100);
        if (c.far_known) {
            EXPECT_LT(readings, kLinks / 4);  // no walk to where each link leads
        }
        for (const auto& [name, item] : l.by_name) {
            SCOPED_TRACE(name);
            const std::string bare = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
            if (bare == "." || bare == ".." || bare == ".keep") continue;
            if (bare == "to-far" && !c.far_known) {
                EXPECT_NE(item.attributes & kAttr_kind_unknown, 0);
                continue;
            }
            struct stat st {};
            const bool there = stat((t / ("links/" + bare)).c_str(), &st) == 0;
            EXPECT_EQ(item.attributes, kAttr_link | (there && S_ISDIR(st.st_mode) ? kAttr_folder : 0));
            EXPECT_EQ(name.back() == '/', there && S_ISDIR(st.st_mode));
        }
    }
    Volume_fixture_set("");
}

namespace {
// How many of this process's descriptors are open on `path`.
int Descriptors_on(const std::string& path) {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        char held[PATH_MAX];
        const ssize_t len = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), held, sizeof held);
        n += len > 0 && std::string(held, static_cast<size_t>(len)) == path;
    }
    return n;
}
}  // namespace

// Where a mount may block, the folders a listing's links lead into are held
// open while it lists and let go when it is closed: a local disk stays free
// to unmount.
TEST(Native_listing_links, A_closed_listing_holds_no_folder_its_links_lead_into) {
    Temp_dir t;
    t.Write("targets/f", "f");
    t.Write("nfs/x", "");
    t.Write("links/.keep", "");
    ASSERT_EQ(symlink("../targets/f", (t / "links/l").c_str()), 0);
    Volume_fixture_set("1 0 0:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:2 / " + (t / "nfs") + " rw - nfs4 host:/ rw\n");
    kx_search::Folder_listing listing;
    ASSERT_EQ(listing.Open(t / "links"), 0);
    std::string name;
    Listing_item item;
    std::map<std::string, Listing_item> got;
    while (listing.Next(name, item)) got[name] = item;
    EXPECT_EQ(got["l"].attributes, kAttr_link);
    EXPECT_EQ(Descriptors_on(t / "targets"), 1);
    listing.Close();
    EXPECT_EQ(Descriptors_on(t / "targets"), 0);
    Volume_fixture_set("");
}

TEST_F(Native_listing, Times_keep_milliseconds_and_created_falls_back_to_modified) {
    Set_mtime(dir / "plain.txt", 1700000001, 700000000);
    const Listing_item it = List_all(dir.Path()).by_name["plain.txt"];
    EXPECT_EQ(it.modified.value, Date_time_from_unix(1700000001, 700000000).value);
    EXPECT_DOUBLE_EQ(Ms_of_second(it.modified), 700);
    EXPECT_GT(it.created.value, 0);
    EXPECT_GT(it.accessed.value, 0);
}

// Each time is its own stamp's, whichever stamps are equal: times shared
// with another are taken from its conversion, the rest converted alone.
TEST(Native_listing_times, Each_time_is_its_own_stamp_when_stamps_are_equal_or_not) {
    Temp_dir dir;
    const struct {
        const char* name;
        long atime_ns, mtime_ns;  // UTIME_OMIT: as made
    } cases[] = {
        {"equal", 500000000, 500000000},
        {"later_access", 900000000, 100000000},
        {"as_made", UTIME_OMIT, UTIME_OMIT},
        {"link", UTIME_OMIT, UTIME_OMIT},
    };
    for (const auto& c : cases) {
        if (std::string(c.name) == "link") {
            ASSERT_EQ(symlink("equal", (dir / c.name).c_str()), 0);
            continue;
        }
        dir.Write(c.name, "x");
        const struct timespec times[2] = {{1700000000, c.atime_ns}, {1700000000, c.mtime_ns}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / c.name).c_str(), times, 0), 0);
    }
    const int fd = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct statx st {};
        ASSERT_EQ(statx(fd, c.name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st), 0);
        Listing_item it;
        bool is_folder = false;
        ASSERT_TRUE(kx_search::Entry_item(fd, c.name, false, it, is_folder, false, false));
        const auto time_of = [](const struct statx_timestamp& t) { return Date_time_from_unix(t.tv_sec, t.tv_nsec).value; };
        EXPECT_EQ(it.modified.value, time_of(st.stx_mtime));
        EXPECT_EQ(it.accessed.value, time_of(st.stx_atime));
        EXPECT_EQ(it.created.value, (st.stx_mask & STATX_BTIME) ? time_of(st.stx_btime) : time_of(st.stx_mtime));
    }
    close(fd);
}

TEST_F(Native_listing, Trailing_slash_gives_the_same_listing) {
    const Listed a = List_all(dir.Path()), b = List_all(dir.Path() + "/");
    EXPECT_EQ(a.count, b.count);
    for (const auto& [name, item] : a.by_name) EXPECT_EQ(b.by_name.count(name), 1u) << name;
}

TEST(Native_listing_hidden, A_hidden_list_that_is_a_fifo_is_never_opened) {
    Temp_dir dir;
    dir.Write("a", "");
    ASSERT_EQ(mkfifo((dir / ".hidden").c_str(), 0644), 0);
    // A writer waiting on the FIFO would be released by any open for reading.
    const Listed l = List_all(dir.Path());
    EXPECT_EQ(l.count, 4);
    EXPECT_EQ(l.by_name.at("a").attributes, 0);
    const int w = open((dir / ".hidden").c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_EQ(w, -1);  // still no reader
    EXPECT_EQ(errno, ENXIO);
}

TEST(Native_listing_errors, A_folder_that_cannot_be_listed_gives_minus_one_and_appends_nothing) {
    Temp_dir dir;
    dir.Write("file", "");
    for (const std::string& path : {dir / "missing", dir / "file"}) {
        DynAStr names;
        DynARec<Listing_item> items = Listing_items_new();
        EXPECT_EQ(C_NATIVE_Scan_cat::Open(Str(path), names, items), -1) << path;
        EXPECT_EQ(names.Count(), 0);
        EXPECT_EQ(items.Count(), 0);
        EXPECT_NE(C_NATIVE_Scan_cat::Last_error(), 0);
    }
}

TEST(Native_listing_errors, An_unreadable_folder_gives_minus_one_with_the_reason) {
    Temp_dir dir;
    dir.Write("locked/a", "");
    chmod((dir / "locked").c_str(), 0);
    Hand_over_tree(dir.Path());
    const std::string locked = dir / "locked";
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        DynAStr names;
        DynARec<Listing_item> items = Listing_items_new();
        if (C_NATIVE_Scan_cat::Open(Str(locked), names, items) != -1) return "opened";
        if (C_NATIVE_Scan_cat::Last_error() != EACCES) return "error " + std::to_string(C_NATIVE_Scan_cat::Last_error());
        return names.Count() == 0 ? "" : "appended";
    });
}

TEST(Native_listing_errors, A_read_failure_ends_the_listing_with_its_reason) {
    Temp_dir dir;
    dir.Write("a", "");
    DynAStr names;
    DynARec<Listing_item> items = Listing_items_new();
    const int64_t h = C_NATIVE_Scan_cat::Open(Str(dir.Path()), names, items);
    ASSERT_GE(h, 0);
    kx_os::Fault read_fails{kx_os::Call::Readdir, 1, EIO};
    read_fails.in_path = dir.Path();  // another thread's folder reads can't take its turn
    kx_os::Fault_plan_set({read_fails});
    bool end = false;
    while (!(end = C_NATIVE_Scan_cat::Read_next(names, items, h))) {
    }
    kx_os::Fault_plan_clear();
    EXPECT_EQ(C_NATIVE_Scan_cat::Last_error(), EIO);
}

TEST(Native_listing_handles, Close_then_Read_next_reports_the_end_and_frees_the_slot) {
    Temp_dir dir;
    for (int i = 0; i < 5; ++i) dir.Write("f" + std::to_string(i), "");
    DynAStr names;
    DynARec<Listing_item> items = Listing_items_new();
    const int64_t h = C_NATIVE_Scan_cat::Open(Str(dir.Path()), names, items);
    ASSERT_GE(h, 0);
    C_NATIVE_Scan_cat::Close(h);
    C_NATIVE_Scan_cat::Close(h);  // twice: still nothing freed twice
    EXPECT_TRUE(C_NATIVE_Scan_cat::Read_next(names, items, h));
    EXPECT_EQ(names.Count(), 1);
    EXPECT_TRUE(C_NATIVE_Scan_cat::Read_next(names, items, h));  // an empty slot: the end again
    EXPECT_TRUE(C_NATIVE_Scan_cat::Read_next(names, items, -1));
    C_NATIVE_Scan_cat::Close(-1);
    EXPECT_EQ(C_NATIVE_Scan_cat::Open(Str(dir.Path()), names, items), h);  // the slot is reused
    while (!C_NATIVE_Scan_cat::Read_next(names, items, h)) {
    }
}

TEST(Native_listing_handles, Open_listings_get_different_handles_and_an_ended_slot_is_reused) {
    Temp_dir dir;
    DynAStr names;
    DynARec<Listing_item> items = Listing_items_new();
    const int64_t a = C_NATIVE_Scan_cat::Open(Str(dir.Path()), names, items);
    const int64_t b = C_NATIVE_Scan_cat::Open(Str(dir.Path()), names, items);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    while (!C_NATIVE_Scan_cat::Read_next(names, items, a)) {
    }
    EXPECT_EQ(C_NATIVE_Scan_cat::Open(Str(dir.Path()), names, items), a);
    for (int64_t h : {a, b})
        while (!C_NATIVE_Scan_cat::Read_next(names, items, h)) {
        }
}

}  // namespace

// A local folder holding a hung mount's root, and a link into it: both are
// listed at once, without a call that waits on the mount: the root as a
// folder, the link as a link whose kind is not known yet (never guessed).
TEST(Native_listing_slow_mount, Entries_onto_a_hung_mount_are_not_asked_about) {
    Temp_dir backing;
    backing.Write("a.txt", "a");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Temp_dir home;
    home.Write("local/x", "x");
    ASSERT_EQ(symlink(m.Path().c_str(), (home / "nas").c_str()), 0);
    ASSERT_EQ(symlink("local", (home / "to-local").c_str()), 0);
    const std::string above = m.Path().substr(0, m.Path().rfind('/'));
    const std::string mount_name = m.Path().substr(m.Path().rfind('/') + 1);
    m.Set_wait(120000);
    Job<Listed> job = Job<Listed>::Start(Job_lane_local(), [folder = home.Path(), above](Job_context<Listed>& c) {
        c.Post(List_all(folder));
        c.Post(List_all(above));
    });
    const bool ended = job.Wait_ended(20000);
    m.Set_wait(0);
    ASSERT_TRUE(ended || job.Wait_ended(20000));
    EXPECT_TRUE(ended) << "the listing waited on the mount";
    const auto results = job.Take_all();
    ASSERT_EQ(results.size(), 2u);
    const Listed& in_home = results[0].value;
    ASSERT_TRUE(in_home.by_name.count("nas"));
    EXPECT_EQ(in_home.by_name.at("nas").attributes & (kAttr_link | kAttr_folder | kAttr_kind_unknown),
              kAttr_link | kAttr_kind_unknown);
    EXPECT_TRUE(in_home.by_name.count("to-local/"));
    EXPECT_TRUE(results[1].value.by_name.count(mount_name + "/"));
}
