// The "nothing lost" tools: the tree check catches each kind of loss, and a
// copy or move through the driver's real main window keeps every byte when
// its process ends or its calls fail anywhere, and converges when run again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/fs_helpers.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/fileops/tree_check.h"

namespace {

using kx_tree_check::Finished;
using kx_tree_check::Nothing_lost;
using Faults = std::vector<std::string>;

constexpr int64_t kBig_size = 12 * 1048576;  // above what goes to the big-file worker

TEST(Tree_check, Names_each_kind_of_loss) {
    struct Case {
        const char* what;
        bool move;
        void (*harm)(const Temp_dir&);
        const char* fault;  // the start of the one fault expected ("" none)
    } const cases[] = {
        {"nothing done", false, [](const Temp_dir&) {}, ""},
        {"source cut short", false, [](const Temp_dir& d) { truncate((d / "S/a").c_str(), 1); }, "source changed: a"},
        {"source gone in a copy", false, [](const Temp_dir& d) { unlink((d / "S/B/c").c_str()); },
         "source gone in a copy: B/c"},
        {"moved source dropped", true, [](const Temp_dir& d) { unlink((d / "S/a").c_str()); },
         "moved source not in a target: a"},
        {"moved source in place", true, [](const Temp_dir& d) { rename((d / "S/a").c_str(), (d / "T/a").c_str()); }, ""},
        {"half a file under its name", false, [](const Temp_dir& d) { d.Write("T/a", "aaa"); },
         "foreign or partial bytes under a final name"},
        {"half a file under .part", false, [](const Temp_dir& d) { d.Write("T/a.part", "aaa"); }, ""},
        {"old target overwritten", false, [](const Temp_dir& d) { d.Write("T/old", "aaaaaa"); }, "old target lost"},
        {"old target under a free name", false,
         [](const Temp_dir& d) { rename((d / "T/old").c_str(), (d / "T/old1").c_str()); }, ""},
        {"old target in the trash", false,
         [](const Temp_dir& d) {
             d.Write("trash/info/old.trashinfo", "[Trash Info]\nPath=" + d.Path() + "/T/ol%64\nDeletionDate=x\n");
             mkdir((d / "trash/files").c_str(), 0700);
             rename((d / "T/old").c_str(), (d / "trash/files/old").c_str());
         },
         ""},
    };
    for (const Case& c : cases) {
        Temp_dir d;
        d.Write("S/a", "aaaaaa");
        d.Write("S/B/c", "cc");
        d.Write("T/old", "old bytes");
        auto op = kx_tree_check::Prepare(d / "S", {"a", "B"}, {d / "T"}, c.move);
        op.trash_folders = {d / "trash"};
        c.harm(d);
        const Faults f = Nothing_lost(op);
        if (*c.fault == '\0') {
            EXPECT_EQ(f, Faults{}) << c.what;
        } else {
            ASSERT_EQ(f.size(), 1u) << c.what << ": " << ::testing::PrintToString(f);
            EXPECT_EQ(f[0].rfind(c.fault, 0), 0u) << c.what << ": " << f[0];
        }
    }
}

class Driven : public ::testing::Test {
protected:
    Temp_dir d;
    std::string home = d / "home";

    void SetUp() override {
        mkdir(home.c_str(), 0755);
        d.Write("S/small.txt", "small bytes");
        d.Write("S/F/inner", std::string(200000, 'i'));
        d.Write("S/F/deep/big", std::string(3 << 20, 'b'));
        d.Write("S/F/odd\nname", "odd");
        mkdir((d / "S/F/empty").c_str(), 0755);
        d.Write("T/small.txt.keep", "unrelated");
    }
    std::vector<std::string> names = {"small.txt", "F"};

    // Copies or moves those of `names` still in S; a rerun overwrites and merges.
    kx_tree_check::Driver_result Run(bool move, const std::string& plan = "", bool rerun = false) {
        std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--timeout-ms", "60000"};
        if (move) args.push_back("--move");
        if (rerun) args.push_back("--overwrite-all");
        bool any = false;
        for (const std::string& n : names) {
            struct stat st {};
            if (lstat((d / "S/" + n).c_str(), &st) != 0) continue;
            args.push_back(n);
            any = true;
        }
        return any ? kx_tree_check::Run_driver(args, plan) : kx_tree_check::Driver_result{0, "nothing left"};
    }
};

TEST_F(Driven, A_copy_and_a_move_finish_whole_with_their_report) {
    for (bool move : {false, true}) {
        const auto op = kx_tree_check::Prepare(d / "S", {"small.txt", "F"}, {d / "T"}, move);
        const auto r = Run(move);
        EXPECT_EQ(r.status, 0) << r.report;
        EXPECT_NE(r.report.find("idle 1\n"), std::string::npos) << r.report;
        EXPECT_EQ(r.report.find("problem"), std::string::npos) << r.report;
        EXPECT_NE(r.report.find(move ? "journal 1 " : "journal 0 "), std::string::npos) << r.report;
        EXPECT_EQ(Finished(op), Faults{}) << move;
        if (!move) {
            Remove_tree(d / "T/F");
            unlink((d / "T/small.txt").c_str());
        }
    }
}

TEST_F(Driven, The_scan_only_mode_counts_the_tree_and_copies_nothing) {
    // small.txt (11 bytes), F/inner, F/deep/big, F/odd\nname and the empty folder's record.
    const auto op = kx_tree_check::Prepare(d / "S", names, {d / "T"}, false);
    std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--scan-only"};
    for (const std::string& n : names) args.push_back(n);
    const auto r = kx_tree_check::Run_driver(args);
    EXPECT_EQ(r.status, 0) << r.report;
    EXPECT_NE(r.report.find("files 5\nbytes " + std::to_string(11 + 200000 + (3 << 20) + 3) + "\nskipped 0\n"),
              std::string::npos)
        << r.report;
    EXPECT_FALSE(Entry_exists(d / "T/small.txt"));
    EXPECT_FALSE(Entry_exists(d / "T/F"));
    EXPECT_EQ(Nothing_lost(op), Faults{});
}

TEST_F(Driven, A_copy_into_its_own_folder_takes_free_names) {
    // The panel's copy into the folder it lists asks nothing: each item meets
    // itself and is copied beside itself under the next free name.
    const auto r = kx_tree_check::Run_driver({"--home", home, "--from", d / "S", "--to", d / "S", "small.txt", "F"});
    EXPECT_EQ(r.status, 0) << r.report;
    EXPECT_EQ(r.report.find("problem"), std::string::npos) << r.report;
    EXPECT_EQ(Read_file(d / "S/small1.txt"), "small bytes");
    EXPECT_EQ(Read_file(d / "S/F1/deep/big"), std::string(3 << 20, 'b'));
    EXPECT_EQ(Read_file(d / "S/F/inner"), std::string(200000, 'i'));
    EXPECT_EQ(Read_file(d / "S/small.txt"), "small bytes");
}

TEST_F(Driven, Faults_anywhere_lose_nothing_and_a_rerun_converges) {
    // The process ended, or a call failed, at points of a copy and of a move
    // (within one file system: renames; onto a tmpfs: copies, then deletions).
    // A block the kernel fails to copy goes by reads and writes.
    const struct {
        bool move, other_fs;
        const char* plan;
    } cases[] = {{false, false, "write:3:exit"}, {false, false, "fsync:1:exit"}, {false, false, "link:1:exit"},
                 {false, false, "copy_range:2:ENOSPC+"}, {true, false, "rename:1:exit"},
                 {true, true, "link:2:exit"},       {true, true, "unlink:1:exit"}, {true, true, "fsync:2:EIO+"},
                 {true, true, "copy_range:1:EIO+,read:3:EIO+"}};
    for (const auto& [move, other_fs, plan] : cases) {
        std::optional<Scoped_mount> other;
        if (other_fs) {
            other.emplace(Scoped_mount::Tmpfs(d / "T"));
            if (!other->Ok()) GTEST_SKIP() << other->Why();
        }
        auto op = kx_tree_check::Prepare(d / "S", names, {d / "T"}, move);
        op.trash_folders = {home + "/.local/share/Trash"};
        const auto r = Run(move, plan);
        // The fault struck: the process ended, or the failure is reported.
        if (std::string_view(plan).ends_with("exit")) EXPECT_NE(r.status, 0) << plan << "\n" << r.report;
        else EXPECT_NE(r.report.find("\nproblem "), std::string::npos) << plan << "\n" << r.report;
        EXPECT_EQ(Nothing_lost(op), Faults{}) << plan << " move " << move << "\n" << r.report;
        const auto again = Run(move, "", true);
        EXPECT_EQ(again.status, 0) << plan;
        EXPECT_EQ(Finished(op), Faults{}) << plan << " move " << move << "\n" << again.report;
        // Back to the start for the next plan.
        other.reset();
        Remove_tree(d / "S");
        Remove_tree(d / "T");
        SetUp();
    }
}

TEST_F(Driven, A_big_file_loses_nothing_and_a_retry_resumes_from_its_part) {
    // Copied on its own thread in blocks, into a ".part" renamed in at the end.
    const struct {
        bool move;
        const char* plan;
        bool resumes;  // the retry writes less than the whole file
    } cases[] = {{false, "copy_range:4:exit", true},   {false, "rename:1:exit", true},
                 {false, "copy_range:3:ENOSPC", true},
                 {true, "fsync:2:exit", false},        {true, "unlink:1:exit", false},
                 {false, "copy_range:5:EIO+@/S/huge,read:1:EIO+@/S/huge", true}};
    names = {"huge"};
    const int64_t size = kBig_size;
    for (const auto& [move, plan, resumes] : cases) {
        Remove_tree(d / "S");
        Remove_tree(d / "T");
        std::string bytes(static_cast<size_t>(size), '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i / 4099 + i % 253);
        d.Write("S/huge", bytes);
        mkdir((d / "T").c_str(), 0755);
        std::optional<Scoped_mount> other;
        if (move) {
            other.emplace(Scoped_mount::Tmpfs(d / "T"));  // a move within one file system is a rename
            if (!other->Ok()) GTEST_SKIP() << other->Why();
        }
        auto op = kx_tree_check::Prepare(d / "S", names, {d / "T"}, move);
        op.trash_folders = {home + "/.local/share/Trash"};
        const auto r = Run(move, plan);
        EXPECT_EQ(Nothing_lost(op), Faults{}) << plan << "\n" << r.report;
        const auto again = Run(move, "", true);
        EXPECT_EQ(again.status, 0) << plan;
        EXPECT_EQ(Finished(op), Faults{}) << plan << "\n" << again.report;
        if (resumes) {
            EXPECT_EQ(again.report.find("written " + std::to_string(size) + "\n"), std::string::npos)
                << plan << "\n" << again.report;
        }
    }
}

// Delete through the real window on a bind mount of the home's file system
// whose top is root's: the trash is refused at once, naming the reason, with
// no sync anywhere before it (any sync would end the driver), and the run
// ends saying nothing went.
TEST(Driven_delete, The_trash_is_refused_at_once_on_a_mount_without_a_usable_one) {
    Temp_dir d;
    mkdir((d / "src").c_str(), 0755);
    const Scoped_mount bound = Scoped_mount::Bind(d / "src", d / "bind");
    if (!bound.Ok()) GTEST_SKIP() << bound.Why();
    d.Write("src/user/tree/inner", "x");
    d.Write("home/.keep", "");
    Hand_over_tree(d / "src/user");
    Hand_over_tree(d / "home");
    const std::string driver = kx_tree_check::Driver_copy_in(d / "bin");
    ASSERT_NE(driver, "");
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        kx_tree_check::Use_copied_suppressions(d / "bin");
        const auto r = kx_tree_check::Run_driver(
            driver, {"--home", d / "home", "--from", d / "bind/user", "--delete", "RECYCLE", "tree"},
            "fsync:1:exit@" + (d / "bind/"));  // the journal's own syncs, in the home folder, come first
        if (r.status != 0) return "driver status " + std::to_string(r.status) + ": " + r.report;
        if (r.report.find("message Could not delete: " + (d / "bind/user/tree/") + "\r\\nThe volume at " +
                          (d / "bind") + " has no usable trash folder") == std::string::npos)
            return "no refusal with its reason: " + r.report;
        if (r.report.find("status Deleting finished: Deleted 0 objects / from 1\n") == std::string::npos)
            return "the end does not say that nothing went: " + r.report;
        return std::string();
    });
    EXPECT_EQ(Read_file(d / "src/user/tree/inner"), "x");
}

}  // namespace
