#include "listing/scan_cat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files/folder_watch.h"
#include "base/system/os_calls.h"
#include "listing/native_scan_cat.h"
#include "tests/common/fault_plan.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

using Names = std::set<std::string>;

struct Pass_report {
    Names added, changed, vanished;
    int steps = 0;
    bool finished = false;
};

void Take(const DynAStr& from, Names& into) {
    for (const Str& n : from) into.insert(n.Text());
}

// Steps until a step ends the pass (or finds the folder unreadable), gathering
// what the steps report. A worker's pass may need a few steps to show up.
Pass_report Run_pass(C_Scan_cat* s) {
    Pass_report r;
    for (const auto start = std::chrono::steady_clock::now(); !r.finished && !kx_test::Past_guard(start);) {
        s->Scan_step();
        ++r.steps;
        Take(s->New_names, r.added);
        Take(s->Changed_names, r.changed);
        r.finished = s->Finished;
        if (!r.finished && s->Use_worker) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Take(s->Vanished_names, r.vanished);
    return r;
}

Ref<C_Scan_cat> Scanner(const std::string& path, bool worker) {
    Ref<C_Scan_cat> s = Make<C_Scan_cat>();
    s->Path = Str(path);
    s->Use_worker = worker;
    s->Pass_pause_factor = 0;
    if (!worker) {
        s->Turns_per_step = 350;
        s->Time_budget = 100;
    }
    return s;
}

void Set_times(const std::string& path, time_t atime, time_t mtime) {
    const struct timespec t[2] = {{atime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

class Scan_cat : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Worker, Scan_cat, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "on" : "off"; });

// One row: what changes in the folder between two passes, and what the
// second pass reports.
struct Change_row {
    const char* what;
    std::function<void(const Temp_dir&)> change;
    Names added, changed, vanished;
};

TEST_P(Scan_cat, A_second_pass_reports_what_changed_in_between) {
    const std::vector<Change_row> rows = {
        {"nothing", [](const Temp_dir&) {}, {}, {}, {}},
        {"size", [](const Temp_dir& d) { d.Write("a", "longer"); Set_times(d / "a", 1000, 1000); }, {}, {"a"}, {}},
        {"modified time", [](const Temp_dir& d) { Set_times(d / "a", 1000, 5000); }, {}, {"a"}, {}},
        {"access time alone", [](const Temp_dir& d) { Set_times(d / "a", 9000, 1000); }, {}, {}, {}},
        {"read-only", [](const Temp_dir& d) { chmod((d / "a").c_str(), 0444); }, {}, {"a"}, {}},
        {"hidden", [](const Temp_dir& d) { d.Write(".hidden", "b\n"); }, {".hidden"}, {"b"}, {}},
        {"deleted", [](const Temp_dir& d) { unlink((d / "b").c_str()); }, {}, {}, {"b"}},
        {"file became a folder",
         [](const Temp_dir& d) {
             unlink((d / "c").c_str());
             mkdir((d / "c").c_str(), 0755);
         },
         {"c/"}, {}, {"c"}},
        {"folder became a file",
         [](const Temp_dir& d) {
             rmdir((d / "sub").c_str());
             d.Write("sub", "");
         },
         {"sub"}, {}, {"sub/"}},
    };
    for (const Change_row& row : rows) {
        SCOPED_TRACE(row.what);
        Temp_dir d;
        d.Write("a", "1");
        Set_times(d / "a", 1000, 1000);
        d.Write("b", "22");
        d.Write("c", "");
        mkdir((d / "sub").c_str(), 0755);
        Ref<C_Scan_cat> s = Scanner(d.Path(), GetParam());
        const Pass_report first = Run_pass(s.Get());
        EXPECT_EQ(first.added, (Names{"a", "b", "c", "sub/"}));
        EXPECT_TRUE(first.vanished.empty());
        row.change(d);
        const Pass_report second = Run_pass(s.Get());
        EXPECT_TRUE(second.finished);
        EXPECT_EQ(second.added, row.added);
        EXPECT_EQ(second.changed, row.changed);
        EXPECT_EQ(second.vanished, row.vanished);
        EXPECT_EQ(s->Error_code, 0);
    }
}

TEST_P(Scan_cat, Catalogue_stays_sorted_with_a_distinct_slot_per_name) {
  for (const int64_t merge_per_step : {int64_t{16384}, int64_t{5}}) {
    SCOPED_TRACE(merge_per_step);
    Temp_dir d;
    for (int i = 0; i < 300; ++i) d.Write("f" + std::to_string((i * 37) % 300), std::string(i % 7, 'x'));
    Ref<C_Scan_cat> s = Scanner(d.Path(), GetParam());
    s->Merge_per_step = merge_per_step;
    if (merge_per_step < 100) {
        s->Time_budget = 1e-6;  // a step merges its share and no more
        s->Turns_per_step = GetParam() ? 0 : 20;
    }
    const Pass_report first = Run_pass(s.Get());
    EXPECT_TRUE(first.finished);
    EXPECT_EQ(first.added.size(), 300u);
    ASSERT_EQ(s->Catalogue_count(), 300);
    std::set<int64_t> slots;
    for (int64_t i = 0; i < s->Catalogue_count(); ++i) {
        if (i > 0) {
            EXPECT_LT(s->Catalogue_name(i - 1).Text(), s->Catalogue_name(i).Text());
        }
        const int64_t v = s->Catalogue_slot(i);
        EXPECT_GE(v, 1);
        EXPECT_EQ(s->Slot_names.Get(v), s->Catalogue_name(i));
        slots.insert(v);
    }
    EXPECT_EQ(slots.size(), 300u);
    // New names start a merge that runs while the others are met again:
    // those are found in whichever half of it holds them, so only the new are new.
    Names more;
    for (int i = 0; i < 60; ++i) {
        more.insert("g" + std::to_string(i));
        d.Write("g" + std::to_string(i), "");
    }
    const Pass_report second = Run_pass(s.Get());
    EXPECT_EQ(second.added, more);
    EXPECT_TRUE(second.changed.empty() && second.vanished.empty());
    EXPECT_EQ(s->Catalogue_count(), 360);
  }
}

TEST_P(Scan_cat, A_deleted_folder_reports_everything_vanished_once_until_it_returns) {
    Temp_dir d;
    d.Write("w/a", "");
    d.Write("w/b", "");
    Ref<C_Scan_cat> s = Scanner(d / "w", GetParam());
    Run_pass(s.Get());
    Remove_tree(d / "w");
    Pass_report gone = Run_pass(s.Get());
    EXPECT_EQ(gone.vanished, (Names{"a", "b"}));
    EXPECT_EQ(s->Error_code, ENOENT);
    EXPECT_EQ(s->Catalogue_count(), 0);
    gone = Run_pass(s.Get());
    EXPECT_EQ(gone.vanished, (Names{"a", "b"}));  // kept, not reported twice
    EXPECT_EQ(s->Vanished_names.Count(), 2);
    d.Write("w/c", "");
    const Pass_report back = Run_pass(s.Get());
    EXPECT_EQ(back.added, (Names{"c"}));
    EXPECT_TRUE(back.vanished.empty());
    EXPECT_EQ(s->Error_code, 0);
}

TEST_P(Scan_cat, A_freed_slot_goes_to_the_next_new_entry) {
    Temp_dir d;
    d.Write("a", "");
    d.Write("b", "");
    Ref<C_Scan_cat> s = Scanner(d.Path(), GetParam());
    Run_pass(s.Get());
    const int64_t slot_b = s->Slot_of("b");
    const int64_t items = s->Items.Count();
    unlink((d / "b").c_str());
    Run_pass(s.Get());
    d.Write("z", "");
    Run_pass(s.Get());
    EXPECT_EQ(s->Slot_of("z"), slot_b);
    EXPECT_EQ(s->Items.Count(), items);
}

TEST_P(Scan_cat, Stop_ends_the_pass_at_the_next_step) {
    Temp_dir d;
    for (int i = 0; i < 20; ++i) d.Write("f" + std::to_string(i), "");
    Ref<C_Scan_cat> s = Scanner(d.Path(), GetParam());
    Run_pass(s.Get());
    s->Turns_per_step = 3;
    s->Scan_step();
    s->Stop();
    const Pass_report r = Run_pass(s.Get());
    EXPECT_TRUE(r.finished);
    EXPECT_FALSE(s->In_pass());
    // Entries the stopped pass never reached count as gone, as with a closed search.
    EXPECT_EQ(r.vanished.size() + static_cast<size_t>(s->Catalogue_count()), 20u);
    s->Turns_per_step = 0;
    const Pass_report again = Run_pass(s.Get());
    EXPECT_EQ(again.added.size(), r.vanished.size());
    EXPECT_EQ(s->Catalogue_count(), 20);
}

TEST_P(Scan_cat, A_read_failure_ends_the_pass_without_reporting_anything_vanished) {
    Temp_dir d;
    for (int i = 0; i < 10; ++i) d.Write("f" + std::to_string(i), "");
    Ref<C_Scan_cat> s = Scanner(d.Path(), GetParam());
    Run_pass(s.Get());
    // The pass's second read fails: the folder opened, its end was never seen.
    // Bound to the folder: another thread's folder reads (the mount table's
    // look at sysfs) can't take its turn.
    kx_os::Fault read_fails{kx_os::Call::Readdir, 2, EIO};
    read_fails.in_path = d.Path();
    kx_os::Fault_plan_set({read_fails});
    const Pass_report r = Run_pass(s.Get());
    kx_os::Fault_plan_clear();
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.vanished.empty());
    EXPECT_EQ(s->Error_code, EIO);
    EXPECT_EQ(s->Catalogue_count(), 10);
    const Pass_report next = Run_pass(s.Get());
    EXPECT_TRUE(next.vanished.empty() && next.added.empty() && next.changed.empty());
    EXPECT_EQ(s->Error_code, 0);
}

// The reference listing: 350 turns a step; the clock never cuts a step
// with no budget.
// A watched folder is not read again until something changes in it; the
// change starts a pass at the very next step. Unwatched, passes follow one
// another on the timer (no pause here), whether anything changed or not.
TEST(Scan_cat_watch, Passes_wait_for_a_change_only_when_watched) {
    for (const bool watch : {true, false}) {
        SCOPED_TRACE(watch);
        Temp_dir dir;
        dir.Write("a.txt", "a");
        dir.Write("sub/b.txt", "b");
        Ref<C_Scan_cat> s = Scanner(dir.Path(), true);
        s->Watch_changes = watch;
        ASSERT_TRUE(Run_pass(s.Get()).finished);
        EXPECT_EQ(s->Watching(), watch);
        const int64_t passes = s->Passes_started();
        if (watch) {
            for (int i = 0; i < 20; ++i) s->Scan_step();
            EXPECT_EQ(s->Passes_started(), passes);  // nothing changed: nothing read
        } else {
            // The next pass starts once the worker has ended the last one,
            // which a loaded machine may delay past a few quick steps.
            kx_test::Wait_until([&] { return s->Passes_started() != passes; }, [&] { s->Scan_step(); });
            EXPECT_GT(s->Passes_started(), passes);
        }

        const int64_t before = s->Passes_started();
        dir.Write("new.txt", "n");
        s->Scan_step();
        if (watch) {
            EXPECT_EQ(s->Passes_started(), before + 1);  // at once
        }
        // Every report after the write counts, this step's too: a pass whose
        // worker reads the folder after the write (the unwatched one begun
        // above, or the watched one's worker quick off the mark) may hand the
        // name over here already, and no later pass reports it new again.
        Names added;
        Take(s->New_names, added);
        for (int i = 0; i < 11 && !added.count("new.txt"); ++i) {
            const Pass_report r = Run_pass(s.Get());
            added.insert(r.added.begin(), r.added.end());
        }
        EXPECT_TRUE(added.count("new.txt"));
    }
}

// Armed, the watch sees entries made, removed and renamed at once; entries
// written in place or given new attributes only once it watches them too.
// The kernel refusing that leaves the watch unarmed (timed passes then).
TEST(Scan_cat_watch, Entries_written_in_place_are_seen_once_watched) {
    Temp_dir dir;
    dir.Write("a.txt", "a");
    const int fd = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        Folder_watch w;
        ASSERT_TRUE(w.Arm(fd, dir.Path()));
        dir.Write("a.txt", "longer");
        ASSERT_EQ(chmod((dir / "a.txt").c_str(), 0600), 0);
        EXPECT_FALSE(w.Changed());
        dir.Write("b.txt", "b");
        EXPECT_TRUE(w.Changed());
        ASSERT_TRUE(w.Watch_entries(fd, dir.Path()));
        EXPECT_TRUE(w.Entries_watched());
        dir.Write("a.txt", "longer still");
        EXPECT_TRUE(w.Changed());
        ASSERT_EQ(chmod((dir / "b.txt").c_str(), 0600), 0);
        EXPECT_TRUE(w.Changed());
        EXPECT_TRUE(w.Armed());
    }
    {
        Folder_watch w;
        ASSERT_TRUE(w.Arm(fd, dir.Path()));
        {
            Fault_plan_scope refused({kx_os::Fault{kx_os::Call::Stat, 1, ENOSPC, kx_os::Fault::Fail, true}});
            EXPECT_FALSE(w.Watch_entries(fd, dir.Path()));
        }
        EXPECT_FALSE(w.Armed());
    }
    close(fd);
}

// An entry listed before, looked up again: its new item, or nothing when it
// went, became a link, or changed its kind.
TEST(Scan_cat_watch, An_entry_is_looked_up_again_by_its_listed_name) {
    Temp_dir dir;
    for (const char* n : {"same.txt", "grown.txt", "gone.txt", "linked.txt", "now_folder", "sub/x"}) dir.Write(n, "a");
    kx_search::Folder_listing listing;
    ASSERT_EQ(listing.Open(dir.Path()), 0);
    std::map<std::string, Listing_item> before;
    std::string name;
    Listing_item item;
    while (listing.Next(name, item)) before[name] = item;
    ASSERT_EQ(before.count("sub/"), 1u);
    dir.Write("grown.txt", "much longer");
    ASSERT_EQ(unlink((dir / "gone.txt").c_str()), 0);
    ASSERT_EQ(unlink((dir / "linked.txt").c_str()), 0);
    ASSERT_EQ(symlink("same.txt", (dir / "linked.txt").c_str()), 0);
    ASSERT_EQ(unlink((dir / "now_folder").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "now_folder").c_str(), 0700), 0);
    struct Case {
        const char* name;
        bool found;
        double size;
    } cases[] = {
        {"same.txt", true, 1}, {"grown.txt", true, 11}, {"sub/", true, -1},
        {"gone.txt", false, 0}, {"linked.txt", false, 0}, {"now_folder", false, 0}, {"sub", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listing_item again;
        ASSERT_EQ(listing.Item_again(c.name, again), c.found);
        if (!c.found) continue;
        if (c.size >= 0) {
            EXPECT_EQ(again.size, c.size);
        }
        EXPECT_EQ(again.attributes, before[c.name].attributes);
    }
}

// A shown folder's files written in place start a pass at once, which
// reports them changed: those of the first batch handed over (read before
// the watch covered them) as well as later ones.
TEST(Scan_cat_watch, A_file_written_in_place_starts_a_pass) {
    Temp_dir dir;
    for (int i = 0; i < 700; ++i) dir.Write("f" + std::to_string(i) + ".txt", "a");
    Ref<C_Scan_cat> s = Scanner(dir.Path(), true);
    s->Watch_changes = true;
    ASSERT_TRUE(Run_pass(s.Get()).finished);
    ASSERT_TRUE(s->Watching());
    const int64_t passes = s->Passes_started();
    for (int i = 0; i < 20; ++i) s->Scan_step();
    ASSERT_EQ(s->Passes_started(), passes);
    for (const char* name : {"f3.txt", "f697.txt"}) {
        SCOPED_TRACE(name);
        const int64_t before = s->Passes_started();
        dir.Write(name, "longer now");
        s->Scan_step();
        EXPECT_EQ(s->Passes_started(), before + 1);
        Names changed;
        Take(s->Changed_names, changed);
        for (int i = 0; i < 11 && !changed.count(name); ++i) {
            const Pass_report r = Run_pass(s.Get());
            changed.insert(r.changed.begin(), r.changed.end());
        }
        EXPECT_TRUE(changed.count(name));
    }
}

TEST(Scan_cat_watch, Only_file_systems_whose_changes_the_kernel_sees_are_watched) {
    struct Case {
        const char* name;
        long type;
        bool watched;
    } cases[] = {
        {"ext4", 0xEF53, true},       {"tmpfs", 0x01021994, true},  {"btrfs", 0x9123683E, true},
        {"nfs", 0x6969, false},       {"smb2", 0xFE534D42, false},  {"fuse", 0x65735546, false},
        {"9p", 0x01021997, false},    {"unknown", 0x12345678, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Folder_watch::Reports_changes(c.type), c.watched) << c.name;
}

TEST(Scan_cat_reference, Steps_of_350_entries_over_a_folder_of_1000_files) {
    Temp_dir d;
    for (int i = 0; i < 1000; ++i) d.Write("file" + std::to_string(i), "");
    // The listing order decides which names the first step reaches.
    std::vector<std::string> order;
    {
        DynAStr names;
        DynARec<Listing_item> items = Listing_items_new();
        const int64_t h = C_NATIVE_Scan_cat::Open(Str(d.Path()), names, items);
        while (!C_NATIVE_Scan_cat::Read_next(names, items, h)) {
        }
        for (const Str& n : names) order.push_back(n.Text());
    }
    ASSERT_EQ(order.size(), 1002u);
    const auto real = [&](size_t from, size_t to) {
        int n = 0;
        for (size_t i = from; i < to && i < order.size(); ++i) n += order[i] != "./" && order[i] != "../";
        return n;
    };
    Ref<C_Scan_cat> s = Scanner(d.Path(), false);
    s->Time_budget = 0;
    int64_t expected[3] = {real(0, 350), real(350, 700), real(700, 1002)};
    const std::string first_real = order[order[0].front() == '.' ? (order[1].front() == '.' ? 2 : 1) : 0];
    for (int step = 0; step < 3; ++step) {
        s->Scan_step();
        if (step == 0) {
            EXPECT_EQ(s->New_names.Get(0).Text(), first_real);  // listing order, not sorted
        }
        EXPECT_EQ(s->New_names.Count(), expected[step]) << step;
        EXPECT_EQ(s->Finished, step == 2) << step;
    }
    EXPECT_EQ(s->Vanished_names.Count(), 0);
    EXPECT_EQ(s->Catalogue_count(), 1000);
}

TEST(Scan_cat_reference, Release_frees_the_open_search) {
    Temp_dir d;
    for (int i = 0; i < 10; ++i) d.Write("f" + std::to_string(i), "");
    int64_t handle = -1;
    {
        Ref<C_Scan_cat> s = Scanner(d.Path(), false);
        s->Turns_per_step = 2;
        s->Scan_step();
        handle = s->Handle;
        ASSERT_GE(handle, 0);
    }
    DynAStr names;
    DynARec<Listing_item> items = Listing_items_new();
    const int64_t h = C_NATIVE_Scan_cat::Open(Str(d.Path()), names, items);
    EXPECT_EQ(h, handle);  // the released scanner's slot is free again
    while (!C_NATIVE_Scan_cat::Read_next(names, items, h)) {
    }
}

}  // namespace

namespace {

// Random changes between passes: the worker and the reference listing report
// the same names, pass after pass, and keep the same catalogue; so do both
// when their catalogue merges move three entries a step (no time to spare),
// so that merges span steps and passes end in steps that only merge.
TEST(Scan_cat_differential, Worker_and_reference_report_alike_over_random_changes) {
    Temp_dir d;
    Ref<C_Scan_cat> reference = Scanner(d.Path(), false);
    reference->Turns_per_step = 7;  // many small steps: passes cross step boundaries
    std::vector<std::pair<const char*, Ref<C_Scan_cat>>> others = {
        {"worker", Scanner(d.Path(), true)},
        {"worker, merging slowly", Scanner(d.Path(), true)},
        {"reference, merging slowly", Scanner(d.Path(), false)},
    };
    for (size_t k = 1; k < others.size(); ++k) {
        others[k].second->Merge_per_step = 3;
        others[k].second->Time_budget = 1e-6;
    }
    others[2].second->Turns_per_step = 7;
    uint32_t r = 2024;
    const auto next = [&r](uint32_t n) {
        r = r * 1664525u + 1013904223u;
        return (r >> 8) % n;
    };
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        for (int k = 0; k < 12; ++k) {
            const std::string name = "n" + std::to_string(next(30));
            const std::string p = d / name;
            struct stat st {};
            const bool exists = lstat(p.c_str(), &st) == 0;
            switch (next(4)) {
                case 0:  // make or grow a file
                    if (!exists || S_ISREG(st.st_mode)) d.Write(name, std::string(next(50), 'x'));
                    break;
                case 1:  // delete
                    if (exists && S_ISDIR(st.st_mode)) rmdir(p.c_str());
                    else if (exists) unlink(p.c_str());
                    break;
                case 2:  // a folder
                    if (!exists) mkdir(p.c_str(), 0755);
                    break;
                default:  // times
                    if (exists) Set_times(p, 1000 + next(5), 2000 + next(5));
                    break;
            }
        }
        const Pass_report b = Run_pass(reference.Get());
        std::vector<std::string> cb;
        for (int64_t i = 0; i < reference->Catalogue_count(); ++i) cb.push_back(reference->Catalogue_name(i).Text());
        for (const auto& [what, other] : others) {
            SCOPED_TRACE(what);
            const Pass_report a = Run_pass(other.Get());
            EXPECT_TRUE(a.finished);
            EXPECT_EQ(a.added, b.added);
            EXPECT_EQ(a.changed, b.changed);
            EXPECT_EQ(a.vanished, b.vanished);
            std::vector<std::string> ca;
            for (int64_t i = 0; i < other->Catalogue_count(); ++i) ca.push_back(other->Catalogue_name(i).Text());
            ASSERT_EQ(ca, cb);
            for (size_t i = 0; i < ca.size(); ++i) {
                const Listing_item x = other->Items.Get(other->Catalogue_slot(static_cast<int64_t>(i)));
                const Listing_item y = reference->Items.Get(reference->Catalogue_slot(static_cast<int64_t>(i)));
                EXPECT_EQ(x.size, y.size) << ca[i];
                EXPECT_EQ(x.modified.value, y.modified.value) << ca[i];
                EXPECT_EQ(x.attributes, y.attributes) << ca[i];
            }
        }
    }
}

}  // namespace

// On a mount that waits, names come before their looks: a link (or an entry
// whose kind the folder does not tell) by its bare name, of a kind not known
// yet. Its look tells: a link to a file stays by that name as a link, one to
// a folder takes the folder's name and the bare one leaves with the pass.
TEST(Scan_cat_slow_mount, Links_come_by_name_first_and_take_their_kind_from_their_look) {
    Temp_dir backing;
    backing.Write("file.txt", "x");
    backing.Write("dir/in.txt", "x");
    ASSERT_EQ(symlink("file.txt", (backing / "to_file").c_str()), 0);
    ASSERT_EQ(symlink("dir", (backing / "to_dir").c_str()), 0);
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    m.Set_wait(100);
    Ref<C_Scan_cat> s = Make<C_Scan_cat>();
    s->Path = Str(m.Path() + "/");
    std::map<std::string, int64_t> first_seen;  // name -> its attributes when it came
    std::set<std::string> vanished;
    bool bare_before_look = false;
    for (const auto start = std::chrono::steady_clock::now(); !s->Finished;) {
        ASSERT_FALSE(kx_test::Past_guard(start, std::chrono::seconds(60)));
        s->Scan_step();
        for (int64_t i = 0; i < s->New_names.Count(); ++i) {
            const std::string n = s->New_names.Get(i).Text();
            first_seen.emplace(n, s->Items.Get(s->New_slots.Get(i)).attributes);
            if (n == "to_dir" && !first_seen.count("to_dir/")) bare_before_look = true;
        }
        for (const Str& v : s->Vanished_names) vanished.insert(v.Text());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m.Set_wait(0);
    EXPECT_TRUE(bare_before_look);
    ASSERT_TRUE(first_seen.count("to_file"));
    EXPECT_NE(first_seen["to_file"] & kAttr_kind_unknown, 0) << "it came before its look";
    const int64_t to_file = s->Slot_of("to_file");
    ASSERT_NE(to_file, 0);
    EXPECT_EQ(s->Items.Get(to_file).attributes & (kAttr_link | kAttr_folder | kAttr_kind_unknown), kAttr_link);
    EXPECT_NE(s->Catalogue_index("to_dir/"), -1);
    EXPECT_EQ(s->Catalogue_index("to_dir"), -1) << "the bare name left with the pass";
    EXPECT_TRUE(vanished.count("to_dir"));
    EXPECT_EQ(s->Catalogue_count(), 4);
}
