// What a move or copy leaves in its source is named, and its counts count
// only what went: FIFOs and sockets it does not take, and folders whose
// content stayed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/fileops/tree_check.h"

namespace {

bool Make_socket(const std::string& path) {
    sockaddr_un a{};
    if (path.size() >= sizeof a.sun_path) return false;
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = s >= 0 && bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    if (s >= 0) close(s);
    return ok;
}

bool Reports_line(const std::string& report, const std::string& line) {
    return report.find(line + "\n") != std::string::npos;
}

// A folder of ten files, a FIFO and a socket, moved to another file system
// and copied: the files go, the FIFO and the socket stay in the source, each
// named, and the folder holding them stays too (a move's counts say so).
TEST(Left_in_source, Fifos_and_sockets_that_stay_are_named_and_not_counted_as_gone) {
    const struct {
        const char* what;
        bool move;
        const char* counts;  // the report's first line
        const char* verb;
    } cases[] = {
        {"move", true, "Operation finished. 10 objects moved (but 3 was skept).", "moved"},
        {"copy", false, "Operation finished. 10 objects copied (but 2 was skept).", "copied"},
    };
    for (const auto& c : cases) {
        Temp_dir d;
        const std::string home = d / "home";
        mkdir(home.c_str(), 0755);
        for (int i = 0; i < 10; ++i) d.Write("S/t/f" + std::to_string(i), "bytes " + std::to_string(i));
        ASSERT_EQ(mkfifo((d / "S/t/pipe").c_str(), 0644), 0);
        if (!Make_socket(d / "S/t/sock")) GTEST_SKIP() << "no socket could be made here";
        Scoped_mount other = Scoped_mount::Tmpfs(d / "T");
        if (!other.Ok()) GTEST_SKIP() << "the move needs another file system: " << other.Why();
        std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--timeout-ms", "60000", "t"};
        if (c.move) args.push_back("--move");
        const auto r = kx_tree_check::Run_driver(args);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.report;
        for (int i = 0; i < 10; ++i) {
            const std::string f = "t/f" + std::to_string(i);
            EXPECT_EQ(Read_file(d / ("T/" + f)), "bytes " + std::to_string(i)) << c.what;
            EXPECT_NE(Entry_exists(d / ("S/" + f)), c.move) << c.what;
        }
        EXPECT_TRUE(Entry_exists(d / "S/t/pipe")) << c.what;
        EXPECT_TRUE(Entry_exists(d / "S/t/sock")) << c.what;
        EXPECT_FALSE(Entry_exists(d / "T/t/pipe")) << c.what;
        EXPECT_TRUE(Reports_line(r.report, std::string("report ") + c.counts)) << c.what << "\n" << r.report;
        EXPECT_TRUE(Reports_line(r.report, std::string("report 2 named pipes, sockets or devices were not ") + c.verb +
                                           ": they stay in the source (named in the last messages).")) << c.what << "\n" << r.report;
        for (const auto& [name, kind] : {std::pair<const char*, const char*>{"pipe", "a named pipe"}, {"sock", "a socket"}}) {
            const std::string told = "log '" + (d / "S/t/") + name + "': " + kind + " is not " + c.verb +
                                     ", so it stays in the source";
            EXPECT_TRUE(Reports_line(r.report, told)) << c.what << ": " << told << "\n" << r.report;
        }
    }
}

// From a folder an ordinary user can't change (mode 0555) holding a file
// and two folders with a file each, to another file system: only the two
// inner files go (their folders can be changed); the file and all three
// folders stay, as with `mv`, and the counts say so.
TEST(Left_in_source, Folders_that_stay_in_a_move_are_not_counted_as_moved) {
    Temp_dir d;
    const std::string home = d / "home";
    mkdir(home.c_str(), 0755);
    for (const char* from : {"S", "V"}) {  // the window's source, and mv's
        d.Write(std::string(from) + "/P/f", "f");
        d.Write(std::string(from) + "/P/Q/g", "g");
        d.Write(std::string(from) + "/P/R/h", "h");
    }
    Scoped_mount other = Scoped_mount::Tmpfs(d / "T");
    if (!other.Ok()) GTEST_SKIP() << other.Why();
    mkdir((d / "T/K").c_str(), 0755);
    mkdir((d / "T/M").c_str(), 0755);
    Hand_over_tree(d.Path());
    ASSERT_EQ(chmod((d / "S/P").c_str(), 0555), 0);
    ASSERT_EQ(chmod((d / "V/P").c_str(), 0555), 0);
    const std::string driver = kx_tree_check::Driver_copy_in(d / "bin");
    ASSERT_NE(driver, "");
    const Child_outcome child = Run_unprivileged([&] {
        kx_tree_check::Use_copied_suppressions(d / "bin");
        const auto r = kx_tree_check::Run_driver(driver, {"--home", home, "--from", d / "S", "--to", d / "T/K", "--move", "P"});
        if (r.status != 0) return "driver status " + std::to_string(r.status) + ": " + r.report;
        (void)kx_tree_check::Run_tool({"mv", "--", d / "V/P", d / "T/M/"});  // fails: what it could not remove stays
        std::string failure;
        if (!Reports_line(r.report, "done 2") || !Reports_line(r.report, "skipped 4")) failure += "the counts; ";
        if (!Reports_line(r.report, "report Operation finished. 2 objects moved (but 4 was skept).")) failure += "the report; ";
        return failure.empty() ? failure : failure + "\n" + r.report;
    });
    chmod((d / "S/P").c_str(), 0755);
    chmod((d / "V/P").c_str(), 0755);
    if (child.skipped) GTEST_SKIP() << child.failure;
    EXPECT_EQ(child.failure, "");
    EXPECT_EQ(kx_tree_check::Snapshot(d / "S"), kx_tree_check::Snapshot(d / "V")) << "what stays, beside mv's";
    EXPECT_EQ(kx_tree_check::Snapshot(d / "T/K"), kx_tree_check::Snapshot(d / "T/M")) << "what went, beside mv's";
}

}  // namespace
