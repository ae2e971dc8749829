/*
 * Exercises the system call wrappers and the faults that can be planned for them. A plan is a list
 * of faults, each with a kind of call, the number of the call it waits for and an action; the
 * wrappers count calls and act when that number comes up. Plan and totals are shared by all
 * threads, so a test that sets a plan in this process first takes a Fault_plan_scope, while the
 * exit test sets its plan in a forked child. The calls work on real files in a temporary
 * directory.
 */
#include "base/system/os_calls.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "base/system/os_error.h"
#include "tests/common/fault_plan.h"
#include "tests/common/fork_child.h"
#include "tests/common/temp_dir.h"

namespace {

// The form is call:nth:action, with commas between faults, an optional "+" to repeat and an
// optional "@" with a path. "rename:2:sleep5+@/S/" reads as: from the second rename that names
// /S/, wait 5 ms each time. Calls count from 1, a sleep needs a number above zero, and empty text
// is a valid plan without faults.
TEST(OsCalls, PlanTextTable) {
    struct Case {
        const char* text;
        bool ok;
        size_t count;
    } cases[] = {
        {"write:3:EIO", true, 1},
        {"rename:1:exit,fsync:2:ENOSPC+", true, 2},
        {"read:1:short", true, 1},
        {"readdir:1:sleep250+", true, 1},
        {"readdir:1:sleep", false, 0},
        {"readdir:1:sleep0", false, 0},
        {"readdir:1:sleepx", false, 0},
        {"", true, 0},
        {"write:0:EIO", false, 0},
        {"nosuch:1:EIO", false, 0},
        {"write:1:EWHAT", false, 0},
        {"write:1", false, 0},
        {"rename:2:sleep5+@/S/", true, 1},
        {"rename:2:EIO@", false, 0},
        {"@/S/", false, 0},
    };
    for (const Case& c : cases) {
        std::vector<kx_os::Fault> plan;
        EXPECT_EQ(kx_os::Fault_plan_parse(c.text, plan), c.ok) << c.text;
        // The size is checked only after a successful parse; what a failed one leaves in the plan
        // is not settled here.
        if (c.ok) {
            EXPECT_EQ(plan.size(), c.count) << c.text;
        }
    }
    std::vector<kx_os::Fault> plan;
    ASSERT_TRUE(kx_os::Fault_plan_parse("fsync:2:ENOSPC+", plan));
    EXPECT_EQ(plan[0].call, kx_os::Call::Fsync);
    EXPECT_EQ(plan[0].nth, 2);
    EXPECT_EQ(plan[0].err, ENOSPC);
    EXPECT_TRUE(plan[0].repeat);
}

TEST(OsCalls, FailsTheNthCallOfItsKindOnly) {
    Fault_plan_scope guard;
    Temp_dir dir;
    const std::string path = dir.Path() + "/f";
    const int fd = kx_os::Open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // With no action given the fault makes the call fail with the error named.
    kx_os::Fault_plan_set({{kx_os::Call::Write, 2, ENOSPC}});
    EXPECT_EQ(kx_os::Write(fd, "ab", 2), 2);
    // Cleared first, so the ENOSPC seen below must come from the failed call.
    errno = 0;
    EXPECT_EQ(kx_os::Write(fd, "cd", 2), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(kx_os::Write(fd, "ef", 2), 2);  // only the second
    EXPECT_EQ(kx_os::Fsync(fd), 0);            // other kinds untouched
    // The failed write counts too, hence three and not two.
    EXPECT_EQ(kx_os::Calls_counted(kx_os::Call::Write), 3);
    kx_os::Close(fd);
}

// A slow mount: the call waits, then runs; the counts say which thread called.
TEST(OsCalls, SleepDelaysTheCallAndCountsAreKeptPerThreadToo) {
    Fault_plan_scope guard;
    std::vector<kx_os::Fault> plan;
    ASSERT_TRUE(kx_os::Fault_plan_parse("stat:1:sleep5+", plan));
    EXPECT_EQ(plan[0].action, kx_os::Fault::Sleep);
    EXPECT_EQ(plan[0].sleep_ms, 5);
    kx_os::Fault_plan_set(plan);
    Temp_dir dir;
    struct stat st {};
    // The delay doesn't replace the call: it still succeeds and fills st.
    EXPECT_EQ(kx_os::Fstatat(AT_FDCWD, dir.Path(), &st, 0), 0);
    // Joined at once, so the two threads never use st together and the total below is final. The
    // new thread sees only its own call, the process total is 2, and this thread still has 1.
    std::thread([&] {
        EXPECT_EQ(kx_os::Fstatat(AT_FDCWD, dir.Path(), &st, 0), 0);
        EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Stat), 1);
    }).join();
    EXPECT_EQ(kx_os::Calls_counted(kx_os::Call::Stat), 2);
    EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Stat), 1);
    kx_os::Fault_plan_set(plan);  // a new plan counts afresh
    EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Stat), 0);
}

// A fault bound to a path counts only the calls that name it: another
// thread's renames elsewhere can't take its turn.
TEST(OsCalls, AFaultBoundToAPathCountsOnlyItsOwnCalls) {
    Fault_plan_scope guard;
    Temp_dir dir;
    for (const char* n : {"S", "T", "other"}) mkdir((dir.Path() + "/" + n).c_str(), 0755);
    for (const char* n : {"S/a", "S/b", "S/c", "other/x", "other/y"}) dir.Write(n, "1");
    std::vector<kx_os::Fault> plan;
    ASSERT_TRUE(kx_os::Fault_plan_parse("rename:2:EIO@/S/", plan));
    EXPECT_EQ(plan[0].in_path, "/S/");
    kx_os::Fault_plan_set(plan);
    const auto move = [&](const std::string& from, const std::string& to) {
        return kx_os::Rename((dir.Path() + "/" + from).c_str(), (dir.Path() + "/" + to).c_str());
    };
    // This rename names no path under /S/, so it doesn't use up the fault's count, although it
    // adds to the total checked at the end.
    EXPECT_EQ(move("other/x", "other/x2"), 0);
    EXPECT_EQ(move("S/a", "T/a"), 0);
    EXPECT_EQ(move("other/y", "other/y2"), 0);
    errno = 0;
    EXPECT_EQ(move("S/b", "T/b"), -1);  // the second rename out of S, the fourth of all
    EXPECT_EQ(errno, EIO);
    // Without "+" the fault is spent after one hit, so the third move out of S goes through.
    EXPECT_EQ(move("S/c", "T/c"), 0);
    EXPECT_EQ(kx_os::Calls_counted(kx_os::Call::Rename), 5);
}

// A rename or link is reached by its new name too (a target the file system refuses).
TEST(OsCalls, AFaultBoundToAPathReachesARenameOrLinkByItsNewName) {
    Fault_plan_scope guard;
    Temp_dir dir;
    for (const char* n : {"S", "T"}) mkdir((dir.Path() + "/" + n).c_str(), 0755);
    dir.Write("S/a", "1");
    std::vector<kx_os::Fault> plan;
    // The path is matched as a part of the name, not as the whole: "/T/long" also catches "longer"
    // and "long2" below, but not "short".
    ASSERT_TRUE(kx_os::Fault_plan_parse("rename:1:ENAMETOOLONG+@/T/long,link:1:ENAMETOOLONG+@/T/long", plan));
    kx_os::Fault_plan_set(plan);
    const std::string s = dir.Path() + "/S/a", t = dir.Path() + "/T/";
    errno = 0;
    EXPECT_EQ(kx_os::Rename(s, t + "longer"), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(kx_os::Linkat(AT_FDCWD, s, AT_FDCWD, t + "long", 0), -1);
    // Works only because the failed calls above left S/a in place; the later steps need the file
    // it creates.
    EXPECT_EQ(kx_os::Renameat2(AT_FDCWD, s, AT_FDCWD, t + "short", RENAME_NOREPLACE), 0);
    EXPECT_EQ(kx_os::Link(t + "short", t + "other"), 0);
    EXPECT_EQ(kx_os::Rename(t + "short", t + "long2"), -1);  // the old name is free of it, the new one holds it
}

// Reads are bound by the path their file was opened at.
TEST(OsCalls, AFaultBoundToAPathReachesReadsOfThatFileAlone) {
    Fault_plan_scope guard;
    Temp_dir dir;
    dir.Write("S/f", "abc");
    dir.Write("other", "abc");
    std::vector<kx_os::Fault> plan;
    ASSERT_TRUE(kx_os::Fault_plan_parse("read:1:EIO+@/S/f", plan));
    kx_os::Fault_plan_set(plan);
    // Opened through the wrapper, as a descriptor alone doesn't tell a later read which path it
    // belongs to.
    const int other = kx_os::Open((dir.Path() + "/other").c_str(), O_RDONLY);
    const int f = kx_os::Open((dir.Path() + "/S/f").c_str(), O_RDONLY);
    char buf[4];
    EXPECT_EQ(kx_os::Read(other, buf, sizeof buf), 3);
    EXPECT_EQ(kx_os::Read(f, buf, sizeof buf), -1);
    // Pread falls under the same "read" fault, and "+" keeps that fault active after the first
    // hit.
    EXPECT_EQ(kx_os::Pread(f, buf, sizeof buf, 0), -1);
    EXPECT_EQ(kx_os::Pread(other, buf, sizeof buf, 0), 3);
    kx_os::Close(other);
    kx_os::Close(f);
}

TEST(OsCalls, ShortWriteMovesHalf) {
    Fault_plan_scope guard;
    Temp_dir dir;
    const int fd = kx_os::Open((dir.Path() + "/f").c_str(), O_CREAT | O_WRONLY, 0600);
    kx_os::Fault_plan_set({{kx_os::Call::Write, 1, 0, kx_os::Fault::Short}});
    // Half of the 8 bytes are written and reported as success, so a caller must look at the count
    // and write the rest itself.
    EXPECT_EQ(kx_os::Write(fd, "abcdefgh", 8), 4);
    kx_os::Close(fd);
}

TEST(OsCalls, ExitEndsTheProcessBeforeTheCall) {
    Temp_dir dir;
    const std::string path = dir.Path() + "/kept";
    // The action ends the whole process, so it has to happen in a child for the test to survive
    // and look at the outcome.
    const pid_t pid = kx_test::Fork_child();
    if (pid == 0) {
        kx_os::Fault_plan_set({{kx_os::Call::Unlink, 1, 0, kx_os::Fault::Exit}});
        const int fd = kx_os::Open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        kx_os::Close(fd);
        kx_os::Unlink(path.c_str());
        // Reached only if the fault didn't fire; status 0 then fails the check for 86. _exit also
        // keeps the child from running the parent's exit handlers.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 86);
    // The file is still there, which shows that the process ended before the unlink and not after
    // it.
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
}

// A callback runs just before the nth call, which then goes ahead; its own
// calls are counted but start no callback of their own.
TEST(OsCalls, BeforeRunsJustBeforeTheNthCall) {
    Fault_plan_scope guard;
    Temp_dir dir;
    const std::string path = dir.Path() + "/f";
    int runs = 0;
    // Waits for the second open, carries no error of its own, and repeats from then on.
    kx_os::Fault before{kx_os::Call::Open, 2, 0, kx_os::Fault::Before, true};
    before.before = [&] {
        ++runs;
        // This open goes through the wrapper as well. If it could start the callback again, the
        // callback would call itself without end.
        const int fd = kx_os::Open(path, O_CREAT | O_WRONLY | O_TRUNC, 0600);  // a change under the caller
        if (fd >= 0) {
            EXPECT_EQ(kx_os::Write(fd, "swapped", 7), 7);
            kx_os::Close(fd);
        }
        errno = ENOENT;  // the caller's errno is kept
    };
    kx_os::Fault_plan_set({before});
    const int first = kx_os::Open(path, O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(first, 0);
    kx_os::Close(first);
    EXPECT_EQ(runs, 0);
    errno = 0;
    // The callback has rewritten the file by the time this open runs, so the caller finds
    // "swapped" under a path it had left empty.
    const int second = kx_os::Open(path, O_RDONLY);
    ASSERT_GE(second, 0) << "the call goes ahead";
    // Still 0 although the callback set ENOENT, so the wrapper puts back the errno it found.
    EXPECT_EQ(errno, 0);
    kx_os::Close(second);
    EXPECT_EQ(runs, 1) << "the callback's own open started no second run";
    EXPECT_EQ(Read_file(path), "swapped");
    const int third = kx_os::Open(path, O_RDONLY);
    EXPECT_GE(third, 0);
    if (third >= 0) kx_os::Close(third);
    EXPECT_EQ(runs, 2) << "repeat: every call from the nth on";
}

TEST(OsError, TextNamesOperationPathAndReason) {
    Os_error e{ENOENT, "rename", "/a/b"};
    EXPECT_EQ(e.Text(), "rename /a/b: No such file or directory (2)");
    // A result is made directly from an error or from a value, so a function can return either
    // one. Os_value_or_raise turns the first into an exception and hands back the second, here 7.
    Os_result<int> r = e;
    EXPECT_FALSE(r.Ok());
    EXPECT_THROW(Os_value_or_raise(r), Os_exception);
    Os_result<int> good = 7;
    EXPECT_EQ(Os_value_or_raise(good), 7);
}

}  // namespace
