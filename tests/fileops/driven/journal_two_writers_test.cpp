// Two moves into one data folder at once (two processes, as two windows or
// two programs would be), the first one's syncs slowed to 400 ms: the
// second never takes the first's slow disk for a broken journal, and both
// move every file, each with its line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fs_helpers.h"
#include "fileops/journal_writer.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/fileops/journal_items.h"
#include "tests/fileops/tree_check.h"

namespace {

TEST(Journal_two_writers, Two_moves_at_once_one_syncing_slowly_both_move_every_file) {
    Temp_dir d;
    const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
    constexpr int kFiles = 5000;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        names.push_back("f" + std::to_string(10000 + i));
        d.Write("S1/" + names.back(), "1");
        d.Write("S2/" + names.back(), "2");
    }
    mkdir(home.c_str(), 0755);
    mkdir((d / "T1").c_str(), 0755);
    mkdir((d / "T2").c_str(), 0755);
    const auto args_for = [&](const std::string& n) {
        std::vector<std::string> a = {"--home", home, "--from", d / ("S" + n), "--to", d / ("T" + n), "--move"};
        a.insert(a.end(), names.begin(), names.end());
        return a;
    };
    kx_tree_check::Driver_result slow, other;
    std::thread first([&] { slow = kx_tree_check::Run_driver(args_for("1"), "fsync:1:sleep400+"); });
    std::thread second([&] { other = kx_tree_check::Run_driver(args_for("2")); });
    first.join();
    second.join();
    EXPECT_EQ(slow.status, 0) << slow.report.substr(0, 2000);
    EXPECT_EQ(other.status, 0) << other.report.substr(0, 2000);
    EXPECT_EQ(other.report.find("locked by another process"), std::string::npos) << other.report.substr(0, 2000);
    EXPECT_FALSE(Journal_pending_exists(log)) << "a writer took the other's slow sync for a hung one";
    std::set<std::string> moved;
    // 10,000 lines pass the switch size: the old pair holds the first of them.
    for (const std::string& pair : {Journal_old_log_path(Str(log)).Text(), log})
        for (const St_journal_item& it : Journal_records_as_viewed(pair))
            if (it.Kind == Journal_kind::MOVE && it.Note.Empty()) moved.insert(it.Destination.Text());
    for (const char* n : {"1", "2"})
        for (const std::string& name : names) {
            const std::string target = d / (std::string("T") + n + "/" + name);
            ASSERT_TRUE(Entry_exists(target)) << target;
            ASSERT_FALSE(Entry_exists(d / (std::string("S") + n + "/" + name))) << name;
            ASSERT_TRUE(moved.count(target)) << "moved without its line: " << target;
        }
}

// A move whose first write of lines fails its sync after another writer
// appended behind it: its lines can't be taken back (the other's would go
// too), and the move stops with its sources where they were. Its lines are
// closed, so no row says "Move" for a file still in its source.
TEST(Journal_two_writers, A_sync_that_fails_after_another_writer_appended_leaves_no_move_row_for_a_file_that_stayed) {
    Temp_dir d;
    const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        names.push_back("f" + std::to_string(i));
        d.Write("S/" + names.back(), "x");
    }
    mkdir(home.c_str(), 0755);
    mkdir((d / "T").c_str(), 0755);
    std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--move"};
    args.insert(args.end(), names.begin(), names.end());
    // The log's sync slow, long enough for the other writer; the index's then fails.
    const pid_t pid = kx_tree_check::Start_driver(KX_FILEOP_DRIVER, args,
                                                  "fsync:1:sleep1500@Operations.log,fsync:1:EIO@Operations.index");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(kx_test::Wait_until([&] {
        struct stat st {};
        return stat(log.c_str(), &st) == 0 && st.st_size > 0;
    }));
    std::string error;
    ASSERT_TRUE(Journal_append(log, {{Date_time_now(), Journal_kind::COPY, d / "a", d / "b/a", ""}}, 5000, error))
        << error;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    for (const std::string& n : names)
        ASSERT_TRUE(Entry_exists(d / ("S/" + n))) << "the sync failed, yet it moved: " << n;
    for (const auto& [source, caption] : Journal_rows_as_shown(log))
        EXPECT_FALSE(caption == "Move" && Entry_exists(source)) << source;
}

}  // namespace
