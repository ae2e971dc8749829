// A journal that can't take lines (its log a named pipe, or a link to
// /dev/null) stops a delete, a rename or a new folder before its act, through
// the window's own commands and jobs, and the window says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/tree_check.h"

namespace {

TEST(Journal_refused_acts, Nothing_is_deleted_renamed_or_made_and_the_window_says_why) {
    const struct {
        const char* what;
        bool fifo;  // else a link to /dev/null
        std::vector<std::string> command;
        std::string stopped;  // what the message says is not done
    } cases[] = {
        {"F8, the log a named pipe", true, {"--delete", "RECYCLE", "a", "b", "dir"}, "deleted"},
        {"F8, the log a link to /dev/null", false, {"--delete", "RECYCLE", "a", "b", "dir"}, "deleted"},
        {"Shift+Delete, the log a named pipe", true, {"--delete", "PERMANENT_DEL", "a", "dir"}, "deleted"},
        {"wipe, the log a link to /dev/null", false, {"--delete", "WIPE", "a"}, "deleted"},
        {"group rename, the log a named pipe", true, {"--rename", ".r", "a", "b", "dir"}, "renamed"},
        {"group rename, the log a link to /dev/null", false, {"--rename", ".r", "a", "b"}, "renamed"},
        {"new folder, the log a named pipe", true, {"--mkdir", "3"}, "made"},
        {"new folder, the log a link to /dev/null", false, {"--mkdir", "3"}, "made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Temp_dir d;
        d.Write("S/a", "aaa");
        d.Write("S/b", "bbb");
        d.Write("S/dir/inner", "in");
        const std::string data = d / "home/.local/share/Kestrel", log = data + "/Operations.log";
        ASSERT_TRUE(Make_parent_folders(log, 0700).Ok());
        if (c.fifo) {
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(symlink("/dev/null", log.c_str()), 0);
        }
        std::vector<std::string> args = {"--home", d / "home", "--from", d / "S"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const kx_tree_check::Driver_result r = kx_tree_check::Run_driver(args);
        EXPECT_EQ(r.status, 0) << r.report;
        EXPECT_NE(r.report.find("message The journal could not be written, so nothing more is " + c.stopped), std::string::npos)
            << r.report;
        EXPECT_NE(r.report.find(log), std::string::npos) << "the message names the journal: " << r.report;
        EXPECT_EQ(Read_file(d / "S/a"), "aaa");
        EXPECT_EQ(Read_file(d / "S/b"), "bbb");
        EXPECT_EQ(Read_file(d / "S/dir/inner"), "in");
        for (const char* made : {"a.r", "b.r", "dir.r", "d000", "d001"}) EXPECT_FALSE(Entry_exists(d / ("S/" + std::string(made)))) << made;
        EXPECT_FALSE(Entry_exists(d / "home/.local/share/Trash/files/a"));
    }
}

}  // namespace
