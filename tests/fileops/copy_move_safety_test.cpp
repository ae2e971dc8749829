// Copies and moves that must never write to or remove the wrong file: a
// target reached through a link or a mount, a folder mounted inside itself,
// and system calls failing part-way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_call_log.h"
#include "base/system/os_calls.h"
#include "fileops/copy_move.h"
#include "fileops/copy_move_rules.h"
#include "fileops/copy_move_work.h"
#include "gui/screen.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/copy_window_fixture.h"

namespace {

// Every file below `root` (relative path -> bytes); empty when there is none.
std::map<std::string, std::string> Files_below(const std::string& root, const std::string& rel = "") {
    std::map<std::string, std::string> out;
    for (const std::string& n : Names_in(root + "/" + rel)) {
        const std::string r = rel + n;
        struct stat st {};
        if (lstat((root + "/" + r).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            for (auto& [k, v] : Files_below(root, r + "/")) out[k] = v;
        } else {
            out[r] = Read_file(root + "/" + r);
        }
    }
    return out;
}

class Copy_move_safety : public Copy_window_fixture {
protected:
    void Run(const char* mode, const std::vector<std::string>& sources, const std::vector<std::string>& targets) {
        Run_task(mode, sources, targets);
    }
    std::string Problems() {
        std::string out;
        for (const St_problem__C_Copy_move& p : w->Reported_problems)
            out += std::to_string(p.Kind) + " " + p.Message.Text() + "\n";
        return out;
    }
};

TEST_F(Copy_move_safety, A_folder_is_not_copied_into_itself_through_a_link) {
    d.Write("A/sub/f", "f");
    d.Write("B/g", "g");
    ASSERT_EQ(symlink("A/sub", (d / "into_a").c_str()), 0);
    ASSERT_EQ(symlink("A", (d / "a_itself").c_str()), 0);
    struct Case {
        std::string target;
        bool inside;
    } const cases[] = {
        {"A/sub", true},
        {"into_a", true},              // the link's own folder is not A: its target is
        {"into_a/new/deeper", true},   // still to be made, below a way into A
        {"a_itself", true},
        {"B", false},
        {"A1", false},                 // a name that only starts like it
        {"B/new", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx_copy::Is_inside_folder(d / c.target + "/", d / "A/"), c.inside) << c.target;

    for (const char* mode : {"COPY", "MOVE"}) {
        Run(mode, {"A/"}, {"into_a"});
        EXPECT_EQ(Names_in(d / "A/sub"), std::vector<std::string>{"f"}) << mode;
        EXPECT_NE(Problems().find("Cannot copy a folder into itself"), std::string::npos) << mode << Problems();
    }
}

// An overwrite puts the old file in the trash with its record synced first
// and the move synced before the new copy takes the name: fsync of what
// changed, never a syncfs of the whole disk per file.
TEST_F(Copy_move_safety, An_overwrite_syncs_what_it_trashed_and_not_the_whole_disk) {
    d.Write("S/synced.txt", "new");
    d.Write("T/synced.txt", "old");
    w = Make<C_Copy_move>(screen);
    w->Mode = Copy_mode::Copy;
    w->Skip_temp = false;
    DynAStr s, t;
    s.Append(Str(d / "S/synced.txt"));
    t.Append(Str(d / "T"));
    kx_os::Call_log_start();
    w->Add_task(s, t, true);  // overwrite every conflict
    EXPECT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    const std::vector<kx_os::Logged_call> log = kx_os::Call_log_take();
    EXPECT_EQ(Problems(), "");
    EXPECT_EQ(Read_file(d / "T/synced.txt"), "new");
    const auto at = [&](const std::function<bool(const kx_os::Logged_call&)>& is) {
        for (size_t i = 0; i < log.size(); ++i)
            if (is(log[i])) return i;
        return log.size();
    };
    for (const kx_os::Logged_call& c : log) EXPECT_NE(c.call, "syncfs") << c.path;
    const size_t trashed = at([&](const auto& c) { return c.call == "rename" && c.path == d / "T/synced.txt"; });
    ASSERT_LT(trashed, log.size());
    const std::string stored = log[trashed].to;
    ASSERT_TRUE(stored.ends_with("/files/synced.txt")) << stored;
    const std::string trash = stored.substr(0, stored.size() - std::string("/files/synced.txt").size());
    const size_t placed = at([&](const auto& c) { return c.call == "link" && c.to == d / "T/synced.txt"; });
    ASSERT_LT(placed, log.size());
    struct Sync {
        std::string path;
        bool before_trashed;  // else between the trashing and the new copy's placing
    } const syncs[] = {{trash + "/info/synced.txt.trashinfo", true},
                       {trash + "/info", true},
                       {trash + "/files", false},
                       {d / "T", false}};
    for (const Sync& y : syncs) {
        const size_t i = at([&](const auto& c) { return c.call == "fsync" && c.path == y.path; });
        if (y.before_trashed) EXPECT_LT(i, trashed) << y.path;
        else EXPECT_TRUE(i > trashed && i < placed) << y.path;
    }
    // The home trash is the test program's: left as it was.
    (void)unlink(stored.c_str());
    (void)unlink((trash + "/info/synced.txt.trashinfo").c_str());
}

TEST_F(Copy_move_safety, A_folder_moved_across_file_systems_syncs_each_new_entry_before_a_source_goes) {
    d.Write("A/x", "x");
    d.Write("A/B/z", "z");
    d.Write("A/B/C/w", "w");
    Scoped_mount other = Scoped_mount::Tmpfs(d / "T");
    if (!other.Ok()) GTEST_SKIP() << other.Why();
    char real[PATH_MAX];
    ASSERT_NE(realpath(d.Path().c_str(), real), nullptr);
    const std::string root = real;
    kx_os::Call_log_start();
    Run("MOVE", {"A/"}, {"T"});
    const std::vector<kx_os::Logged_call> log = kx_os::Call_log_take();
    EXPECT_EQ(Problems(), "");
    EXPECT_EQ(Read_file(d / "T/A/B/C/w"), "w");
    EXPECT_FALSE(Entry_exists(d / "A"));
    size_t first_removal = log.size();
    for (size_t i = 0; i < log.size() && first_removal == log.size(); ++i)
        if ((log[i].call == "unlink" || log[i].call == "rmdir") && log[i].path.rfind(root + "/A", 0) == 0)
            first_removal = i;
    ASSERT_LT(first_removal, log.size());
    // Each new folder's parent: the target, then the new folders holding others.
    for (const char* parent : {"/T", "/T/A", "/T/A/B"}) {
        bool synced = false;
        for (size_t i = 0; i < first_removal; ++i)
            synced = synced || (log[i].call == "fsync" && log[i].path == root + parent);
        EXPECT_TRUE(synced) << parent << " not synced before the first source went";
    }
    // Each file's copy is synced whole (its attributes and ACLs too: fsync,
    // not fdatasync) before its source goes.
    for (const char* rel : {"/x", "/B/z", "/B/C/w"}) {
        size_t unlinked = log.size();
        for (size_t i = 0; i < log.size() && unlinked == log.size(); ++i)
            if (log[i].call == "unlink" && log[i].path == root + "/A" + rel) unlinked = i;
        ASSERT_LT(unlinked, log.size()) << rel;
        bool synced = false;
        for (size_t i = 0; i < unlinked; ++i)
            synced = synced || (log[i].call == "fsync" && log[i].path == root + "/T/A" + rel);
        EXPECT_TRUE(synced) << rel << " went before its copy was fsynced";
    }
}

TEST_F(Copy_move_safety, Failures_mid_way_lose_nothing_and_are_told) {
    using kx_os::Call;
    using kx_os::Fault;
    // Where a row's faults lie on the path the work takes: a copy's bytes go
    // by copy_file_range (or sendfile), and by pread/pwrite only to learn
    // which side failed; a move within one file system renames the folder whole.
    // A write or read fault reaches the copy's files alone: the journal's
    // failing is a case of its own (nothing is done then).
    enum : unsigned { Copy_within = 1, Copy_across = 2, Move_within = 4, Move_across = 8 };
    constexpr unsigned kCopies_and_moved_bytes = Copy_within | Copy_across | Move_across;
    constexpr unsigned kMoves = Move_within | Move_across;
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        unsigned where;
        const char* told;  // what the problems say; "": the work ends complete all the same
    } const cases[] = {
        {"EIO on a later write",
         {{Call::Copy_range, 2, EIO, Fault::Fail, true}, {Call::Write, 1, EIO, Fault::Fail, true, 0, {}, "/T/"}},
         kCopies_and_moved_bytes, "Input/output error"},
        {"a full disk from the first write", {{Call::Copy_range, 1, ENOSPC, Fault::Fail, true}}, kCopies_and_moved_bytes,
         "No space left"},
        {"a full disk on a later folder", {{Call::Mkdir, 2, ENOSPC, Fault::Fail, true}}, kCopies_and_moved_bytes,
         "No space left"},
        {"EIO on a read",
         {{Call::Copy_range, 1, EIO, Fault::Fail, true}, {Call::Read, 1, EIO, Fault::Fail, true, 0, {}, "/A/"}},
         kCopies_and_moved_bytes, "Input/output error"},
        {"EIO on every sync", {{Call::Fsync, 1, EIO, Fault::Fail, true}}, Move_across, "Input/output error"},
        {"EIO on every rename", {{Call::Rename, 1, EIO, Fault::Fail, true}}, kMoves, "Input/output error"},
        // A refused rename: the move copies instead and ends complete.
        {"EXDEV on the folder's rename", {{Call::Rename, 1, EXDEV, Fault::Fail, false}}, kMoves, ""},
        {"EXDEV on every rename", {{Call::Rename, 1, EXDEV, Fault::Fail, true}}, kMoves, ""},
    };
    const std::map<std::string, std::string> tree = {
        {"x", "x"}, {"B/z", std::string(3 << 20, 'z')}, {"B/C/w", "w"}, {"D/v", std::string(70000, 'v')}};
    std::string no_mount;  // why the cases across file systems could not run
    for (const char* mode : {"COPY", "MOVE"}) {
        for (bool other_fs : {false, true}) {
            const bool move = std::string(mode) == "MOVE";
            const unsigned here = move ? (other_fs ? Move_across : Move_within) : (other_fs ? Copy_across : Copy_within);
            for (const Case& c : cases) {
                if (other_fs && !no_mount.empty()) break;
                if ((c.where & here) == 0) continue;
                const std::string what = std::string(mode) + (other_fs ? " across, " : " within, ") + c.name;
                Remove_tree(d / "A");
                Remove_tree(d / "T");
                for (const auto& [rel, bytes] : tree) d.Write("A/" + rel, bytes);
                std::optional<Scoped_mount> other;
                if (other_fs) {
                    other.emplace(Scoped_mount::Tmpfs(d / "T"));
                    if (!other->Ok()) {
                        no_mount = other->Why();
                        break;
                    }
                } else {
                    mkdir((d / "T").c_str(), 0755);
                }
                {
                    Fault_plan_scope faults(c.faults);
                    Run(mode, {"A/"}, {"T"});
                    for (const Fault& f : c.faults)
                        EXPECT_GE(kx_os::Calls_counted(f.call), f.nth) << what << ": the fault on " << kx_os::Call_name(f.call)
                                                                       << " never came";
                }
                const auto left = Files_below(d / "A");
                const auto copied = Files_below(d / "T/A");
                bool complete = true;
                for (const auto& [rel, bytes] : tree) {
                    const auto s = left.find(rel), t = copied.find(rel);
                    // Never a part: what is there is whole.
                    if (s != left.end()) {
                        EXPECT_TRUE(s->second == bytes) << what << ": source " << rel;
                    }
                    if (t != copied.end()) {
                        EXPECT_TRUE(t->second == bytes) << what << ": target " << rel;
                    }
                    EXPECT_TRUE(s != left.end() || t != copied.end()) << what << ": lost " << rel;
                    const bool done = move ? s == left.end() : t != copied.end();
                    complete = complete && done;
                }
                for (const auto& [rel, bytes] : copied)
                    EXPECT_TRUE(tree.count(rel)) << what << ": left in the target: " << rel;
                if (*c.told) {
                    EXPECT_FALSE(complete) << what << ": the fault stopped nothing";
                    EXPECT_NE(Problems().find(c.told), std::string::npos) << what << ":\n" << Problems();
                } else {
                    EXPECT_TRUE(complete) << what << Problems();
                }
                other.reset();
            }
        }
    }
    if (!no_mount.empty()) GTEST_SKIP() << "only within one file system: " << no_mount;
}

TEST_F(Copy_move_safety, A_folder_mounted_inside_itself_is_copied_once_and_the_stop_is_told) {
    d.Write("A/f", "f");
    d.Write("A/sub/g", "g");
    Scoped_mount loop = Scoped_mount::Bind(d / "A", d / "A/child");
    if (!loop.Ok()) GTEST_SKIP() << loop.Why();
    // With its "/" the scan walks it; without, it is entered a level at a time.
    for (const char* source : {"A/", "A"}) {
        Remove_tree(d / "T");
        mkdir((d / "T").c_str(), 0755);
        Run("COPY", {source}, {"T"});
        EXPECT_EQ(Files_below(d / "T/A"), (std::map<std::string, std::string>{{"f", "f"}, {"sub/g", "g"}})) << source;
        EXPECT_FALSE(Entry_exists(d / "T/A/child/f")) << source;
        EXPECT_NE(Problems().find("mounted again inside itself"), std::string::npos) << source << ": " << Problems();
    }
    // Another file system below is copied as the walk copies it, a level at a time too.
    mkdir((d / "M").c_str(), 0755);
    Scoped_mount other = Scoped_mount::Tmpfs(d / "M/inner");
    ASSERT_TRUE(other.Ok()) << other.Why();
    d.Write("M/inner/h", "h");
    Run("COPY", {"M"}, {"T"});
    EXPECT_EQ(Read_file(d / "T/M/inner/h"), "h");
    EXPECT_EQ(Problems(), "");
}

}  // namespace
