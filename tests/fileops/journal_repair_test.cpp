// The start's repair and this run's mark: a start that can't show itself
// live repairs nothing.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "fileops/journal_repair.h"
#include "fileops/journal_writer.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/journal_items.h"

namespace {

std::string Row_of(const std::string& log, const std::string& source) {
    std::map<std::string, std::string> shown;
    for (const auto& [s, caption] : Journal_rows_as_shown(log)) shown[s] = caption;
    return shown[source];
}

// A gone run left a new folder's line whose act never came. Another run
// whose own mark can't be made may be live unseen: the start repairs
// nothing then, and the next start that can mark itself closes the line.
TEST(Journal_repair, A_start_that_cannot_mark_its_run_repairs_nothing) {
    const pid_t gone = Gone_pid();
    ASSERT_GT(gone, 0);
    Temp_dir d;
    const std::string folder = d / "data", log = folder + "/Operations.log", never = d / "never/";
    d.Write("data/Operations.run." + std::to_string(gone), "0 0 0\n");
    std::string error;
    ASSERT_TRUE(Journal_append(log, {{Date_time_now(), Journal_kind::MAKE_DIR, never, "", ""}}, 1000, error)) << error;
    Journal_run_ends();  // the test program's own run, if a window marked one
    {
        kx_os::Fault refuse;
        refuse.call = kx_os::Call::Open;
        refuse.err = EACCES;
        refuse.repeat = true;
        refuse.in_path = "Operations.run." + std::to_string(getpid());
        Fault_plan_scope plan({refuse});
        Journal_run_begins(log);
    }
    EXPECT_EQ(Row_of(log, never), "Make directory");
    EXPECT_TRUE(Entry_exists(folder + "/Operations.run." + std::to_string(gone))) << "the gone run's mark waits";
    EXPECT_FALSE(Entry_exists(folder + "/Operations.run." + std::to_string(getpid())));
    Journal_run_begins(log);
    EXPECT_EQ(Row_of(log, never), "Make directory (not done)");
    EXPECT_FALSE(Entry_exists(folder + "/Operations.run." + std::to_string(gone)));
    EXPECT_TRUE(Entry_exists(folder + "/Operations.run." + std::to_string(getpid())));
    Journal_run_ends();
}

}  // namespace
