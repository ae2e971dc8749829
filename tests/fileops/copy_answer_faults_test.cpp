// The answers that touch an existing target (OVERWRITE puts it in the trash,
// RenameDest moves it aside) under faults: whatever fails or ends the
// process, the old target is in place, in the trash with its info or under
// its free name, the source is whole, and a rerun converges.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "fileops/copy_move.h"
#include "gui/screen.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/fileops/tree_check.h"

namespace {

using Faults = std::vector<std::string>;

class Answer_faults : public ::testing::Test {
protected:
    Temp_dir d;
    std::string home = d / "home";

    void SetUp() override {
        mkdir(home.c_str(), 0755);
        d.Write("S/a.txt", std::string(300000, 'n'));
        d.Write("S/F/x", "new x");
        d.Write("T/a.txt", "old a");
        d.Write("T/F/x", "old x");
    }
    kx_tree_check::Driver_result Run(const std::string& answer, const std::string& plan,
                                     const std::string& from = "S", const std::string& to = "T") {
        return kx_tree_check::Run_driver({"--home", home, "--from", d / from, "--to", d / to, "--files-answer", answer,
                                          "--dirs-answer", "MERGE", "--timeout-ms", "60000", "a.txt", "F"},
                                         plan);
    }
};

TEST_F(Answer_faults, Overwrite_and_rename_dest_lose_nothing_whatever_fails) {
    const struct {
        const char* answer;
        const char* plan;
    } cases[] = {
        {"OVERWRITE", "write:2:exit"},    // the process ends mid-copy, the old target in the trash
        {"OVERWRITE", "write:1:ENOSPC"},  // a full disk at the first write (the trash's info file)
        {"OVERWRITE", "read:2:EIO"},      // the source can't be read mid-file
        {"RenameDest", "rename:1:exit"},  // ended while the old target is moved aside
        {"RenameDest", "write:2:ENOSPC+"},
    };
    for (const auto& [answer, plan] : cases) {
        auto op = kx_tree_check::Prepare(d / "S", {"a.txt", "F"}, {d / "T"}, false, true);
        op.trash_folders = {home + "/.local/share/Trash"};
        const auto r = Run(answer, plan);
        EXPECT_EQ(kx_tree_check::Nothing_lost(op), Faults{}) << answer << " " << plan << "\n" << r.report;
        const auto again = Run("OVERWRITE", "");
        EXPECT_EQ(again.status, 0) << answer << " " << plan << "\n" << again.report;
        EXPECT_EQ(kx_tree_check::Finished(op), Faults{}) << answer << " " << plan << "\n" << again.report;
        Remove_tree(d / "S");
        Remove_tree(d / "T");
        SetUp();
    }
}

TEST_F(Answer_faults, The_same_file_as_source_and_target_is_never_trashed) {
    // Into its own folder the panel's copy gives each file a free name, also
    // with OVERWRITE for all files; a task that overwrites everything (as a
    // Shift paste does) meets the file itself and leaves it alone.
    auto r = Run("OVERWRITE", "", "S", "S");
    EXPECT_EQ(r.status, 0) << r.report;
    EXPECT_EQ(Read_file(d / "S/a1.txt"), std::string(300000, 'n'));
    r = kx_tree_check::Run_driver(
        {"--home", home, "--from", d / "S", "--to", d / "S", "--overwrite-all", "--timeout-ms", "60000", "a.txt"});
    EXPECT_EQ(r.status, 0) << r.report;
    EXPECT_NE(r.report.find("Source and target are the same file"), std::string::npos) << r.report;
    EXPECT_EQ(Read_file(d / "S/a.txt"), std::string(300000, 'n'));
    EXPECT_FALSE(Entry_exists(home + "/.local/share/Trash/files/a.txt"));
}

TEST_F(Answer_faults, Rename_dest_takes_the_next_free_name_when_one_is_made_meanwhile) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Copy_move> w = Make<C_Copy_move>(screen);
    w->Mode = Copy_mode::Copy;
    w->Skip_temp = false;
    // Just before the old target is moved aside, someone makes its free name.
    kx_os::Fault made;
    made.call = kx_os::Call::Rename;
    made.action = kx_os::Fault::Before;
    made.before = [&] { d.Write("T/a1.txt", "someone else's"); };
    St_copy_move_task__C_Copy_move task;
    St_copy_move_op__C_Copy_move op;
    op.Source = Str(d / "S/a.txt");
    op.Target_dir = Str(d / "T/");
    op.Answer = Copy_answer::Rename_dest;
    op.Weight = 1;
    task.Ops.Append(op);
    {
        Fault_plan_scope faults({made});
        w->Tasks.Append(task);
        w->Show();
        ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    }
    EXPECT_EQ(Read_file(d / "T/a1.txt"), "someone else's");
    EXPECT_EQ(Read_file(d / "T/a2.txt"), "old a");
    EXPECT_EQ(Read_file(d / "T/a.txt"), std::string(300000, 'n'));
    EXPECT_EQ(w->Reported_problems.Count(), 0);
    Ref_dispose_now(w);
}

}  // namespace
