/*
 * Saves files in a temporary folder and then reads back content, mode, owner and the names left
 * beside them. Failures come from a fault plan that the kx_os layer holds for the whole process:
 * it names a kind of call and which one of that kind to hit, counted from 1. A plan is therefore
 * set just before the save it is meant for. The permission tests prepare the tree first and then
 * save as an unprivileged user, because root passes most permission checks.
 */
#include "base/files/replace_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"

namespace {

// The mask keeps the set-ID and sticky bits along with the permissions and drops the file type.
// stat follows links, and st starts zeroed, so a path that can't be read gives 0.
mode_t Mode_of(const std::string& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(ReplaceFile, ReplacesKeepingTheModeAndLeavesNothingBeside) {
    Temp_dir dir;
    const std::string doc = dir.Write("doc.txt", "old");
    chmod(doc.c_str(), 0640);
    ASSERT_TRUE(Replace_file(doc, "new content").Ok());
    EXPECT_EQ(Read_file(doc), "new content");
    EXPECT_EQ(Mode_of(doc), 0640u);
    EXPECT_EQ(Names_in(dir.Path()), std::vector<std::string>{"doc.txt"});

    const std::string fresh = dir / "fresh";
    // The umask belongs to the whole process, so it is put back right after the save. 027 takes
    // write from the group and everything from others; a request for 0666 would end as 0640.
    const mode_t old_mask = umask(027);
    EXPECT_TRUE(Replace_file(fresh, "x").Ok());
    umask(old_mask);
    EXPECT_EQ(Mode_of(fresh), 0640u);
}

TEST(ReplaceFile, WritesThroughLinksAndKeepsThem) {
    Temp_dir dir;
    const std::string real = dir.Write("sub/real", "old");
    // A relative link target is resolved from the folder that holds the link, not from the working
    // directory. l2 holds an absolute path, so the chain covers both kinds.
    ASSERT_EQ(symlink("sub/real", (dir / "l1").c_str()), 0);
    ASSERT_EQ(symlink((dir / "l1").c_str(), (dir / "l2").c_str()), 0);
    ASSERT_TRUE(Replace_file(dir / "l2", "new").Ok());
    EXPECT_EQ(Read_file(real), "new");
    struct stat st;
    // lstat looks at l2 itself; stat would follow it and report the regular file at the end.
    ASSERT_EQ(lstat((dir / "l2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Each link names the other, so following them never ends and the save must give up with
    // ELOOP.
    ASSERT_EQ(symlink("loop-b", (dir / "loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (dir / "loop-b").c_str()), 0);
    const Os_status loop = Replace_file(dir / "loop-a", "x");
    ASSERT_FALSE(loop.Ok());
    EXPECT_EQ(loop.Error().code, ELOOP);
}

TEST(ReplaceFile, RefusesWhatIsNoRegularFile) {
    Temp_dir dir;
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(Replace_file(dir / "folder", "x").Error().code, EISDIR);
    EXPECT_EQ(Replace_file(dir / "fifo", "x").Error().code, EINVAL);
    // The length of 4 keeps the trailing NUL in the path; without it this would be the ordinary
    // new name "fo".
    EXPECT_FALSE(Replace_file(dir.Path() + std::string("/fo\0", 4), "x").Ok());
    EXPECT_FALSE(Replace_file("", "x").Ok());
}

TEST(ReplaceFile, HardLinksPartUnlessAskedToWriteInPlace) {
    Temp_dir dir;
    const std::string a = dir.Write("a", "old");
    const std::string b = dir / "b";
    ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
    // The save puts a new file under the name a, while b still names the old one and keeps its
    // bytes.
    ASSERT_TRUE(Replace_file(a, "one").Ok());
    EXPECT_EQ(Read_file(b), "old");
    // The first save parted the two names, so b has to be linked to a again before the in-place
    // case means anything.
    ASSERT_EQ(unlink(b.c_str()), 0);
    ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
    Replace_options in_place;
    in_place.in_place_for_hard_links = true;
    ASSERT_TRUE(Replace_file(a, "two", in_place).Ok());
    EXPECT_EQ(Read_file(b), "two");
}

// The writer abandons the save: nothing changes.
TEST(ReplaceFile, AWriterFailureKeepsTheOldFile) {
    Temp_dir dir;
    const std::string doc = dir.Write("doc", "old");
    // Some bytes are written before the failure, so there is a partial copy to clean up. The two
    // error codes differ, so ECANCELED below shows that the write worked and that the callback's
    // own error reached the caller.
    const Os_status s = Replace_file_with(doc, [&](int fd) -> Os_status {
        if (!Write_all(fd, "partial").Ok()) return Os_error{EIO, "write", doc};
        return Os_error{ECANCELED, "produce", doc};
    });
    EXPECT_EQ(s.Error().code, ECANCELED);
    EXPECT_EQ(Read_file(doc), "old");
    EXPECT_EQ(Names_in(dir.Path()).size(), 1u);
}

// Fails each system call a save makes, one at a time, and ends the process at
// each in a child: the target holds the old bytes or the new ones, whole, and
// a reported success always means the new ones.
TEST(ReplaceFile, FaultTableNeverLeavesAPartialFile) {
    using kx_os::Call;
    const std::string old_bytes(3000, 'o');
    // Old and new differ in length and in bytes, and the new content changes halfway, so a cut or
    // mixed file equals neither.
    const std::string new_bytes = std::string(2000, 'n') + std::string(2000, 'N');
    const auto writer = [&](int fd) -> Os_status {
        // Three writes, so a plan can fail the middle of the content.
        for (size_t at = 0; at < new_bytes.size(); at += 1500) {
            // The 4000 bytes go out as 1500, 1500 and 1000; substr shortens the last piece by
            // itself.
            Os_status s = Write_all(fd, std::string_view(new_bytes).substr(at, 1500));
            if (!s.Ok()) return s;
        }
        return Os_ok();
    };
    // The counts must match what one save with this writer does. If a save gains a call, raise its
    // number here, or the added call is never made to fail.
    struct Step {
        Call call;
        int calls;  // how many of this kind one save makes
    } steps[] = {{Call::Open, 3}, {Call::Write, 3}, {Call::Chmod, 1}, {Call::Fsync, 2},
                 {Call::Close, 3}, {Call::Rename, 1}, {Call::Stat, 3}};
    for (const Step& step : steps) {
        for (int nth = 1; nth <= step.calls; ++nth) {
            for (int err : {EIO, ENOSPC, EACCES}) {
                Fault_plan_scope guard;
                Temp_dir dir;
                const std::string doc = dir.Write("doc", old_bytes);
                kx_os::Fault_plan_set({{step.call, nth, err}});
                const Os_status s = Replace_file_with(doc, writer);
                // Cleared before the file is read back, so that no fault can hit the checks
                // themselves.
                kx_os::Fault_plan_clear();
                const std::string now = Read_file(doc);
                const std::string where = std::string(kx_os::Call_name(step.call)) + " #" + std::to_string(nth) +
                                          " errno " + std::to_string(err);
                EXPECT_TRUE(now == old_bytes || now == new_bytes) << where;
                // A failed call need not fail the save, but success requires the new bytes. The
                // reverse is allowed: an error may come with the new bytes in place, as when the
                // sync after the rename fails.
                if (s.Ok()) {
                    EXPECT_EQ(now, new_bytes) << where;
                } else if (now == old_bytes) {
                    EXPECT_EQ(Names_in(dir.Path()).size(), 1u) << where;  // the temporary copy is gone
                }
            }
            // The second half ends the process at the same call. Only the target is checked here,
            // since a process that has ended can't remove its temporary copy.
            Temp_dir dir;
            const std::string doc = dir.Write("doc", old_bytes);
            const int code = Run_in_child([&] {
                // The plan is set inside the child, so it ends the child and not the test program.
                kx_os::Fault_plan_set({{step.call, nth, 0, kx_os::Fault::Exit}});
                (void)Replace_file_with(doc, writer);
            });
            const std::string now = Read_file(doc);
            EXPECT_TRUE(now == old_bytes || now == new_bytes)
                << "ended at " << kx_os::Call_name(step.call) << " #" << nth << " (child " << code << ")";
        }
    }
}

TEST(ReplaceFile, FailureOfTheFolderSyncIsReportedAfterTheRename) {
    Fault_plan_scope guard;
    Temp_dir dir;
    const std::string doc = dir.Write("doc", "old");
    // The first fsync is for the new file, the second for its folder. By then the rename is done,
    // so the caller gets an error although the new content is already visible.
    kx_os::Fault_plan_set({{kx_os::Call::Fsync, 2, EIO}});
    const Os_status s = Replace_file(doc, "new");
    ASSERT_FALSE(s.Ok());
    EXPECT_STREQ(s.Error().operation, "fsync");
    EXPECT_EQ(Read_file(doc), "new");
}

TEST(ReplaceFile, RefusesATargetWeMayNotWrite) {
    Temp_dir dir;
    const std::string doc = dir.Write("doc", "old");
    // A rename needs write permission on the folder, not on the file it replaces. The user could
    // thus swap out a 0444 file, and the refusal has to come from a look at the target itself.
    chmod(doc.c_str(), 0444);
    Hand_over_tree(dir.Path());
    // The returned text is the verdict: empty means passed, anything else says what went wrong.
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        const Os_status s = Replace_file(doc, "new");
        if (s.Ok()) return "a read-only file was replaced";
        if (s.Error().code != EACCES) return "expected EACCES: " + s.Error().Text();
        if (Read_file(doc) != "old") return "the old file changed";
        if (Names_in(dir.Path()).size() != 1) return "something was left beside the file";
        return "";
    });
}

// A document the user may write, in a folder owned by someone else.
TEST(ReplaceFile, WritesInPlaceOnlyWhenTheCallerAllowsIt) {
    Temp_dir dir;
    const std::string doc = dir.Write("doc", "old");
    Hand_over_tree(dir.Path());
    // Done after the hand-over, which would otherwise undo it. As root this leaves a folder where
    // the user can't create a temporary file, around a document that 0666 lets them write.
    chown(dir.Path().c_str(), 0, 0);
    chmod(dir.Path().c_str(), 0755);
    chmod(doc.c_str(), 0666);
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        // The same save runs first without the option, to show that writing in place has to be
        // asked for.
        const Os_status refused = Replace_file(doc, "new");
        if (refused.Ok()) return "the folder took a new file";
        if (refused.Error().code != EACCES) return "expected EACCES: " + refused.Error().Text();
        if (Read_file(doc) != "old") return "changed without the fallback";
        Replace_options fallback;
        fallback.direct_write_fallback = true;
        const Os_status s = Replace_file(doc, "new", fallback);
        if (!s.Ok()) return "fallback failed: " + s.Error().Text();
        if (Read_file(doc) != "new") return "fallback did not write";
        return "";
    });
}

// The new file belongs to whoever saved it; a set-user-ID bit of the old
// owner must not come along.
TEST(ReplaceFile, DropsSetIdBitsWhereTheOwnerCannotBeKept) {
    Temp_dir dir;
    const std::string tool = dir.Write("tool", "old");
    Hand_over_tree(dir.Path());
    // The owner is changed before the mode, because chown can clear the set-ID bits.
    if (geteuid() == 0) chown(tool.c_str(), 0, 0);
    chmod(tool.c_str(), 06777);
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        struct stat before;
        stat(tool.c_str(), &before);
        if (before.st_uid == geteuid()) return "";  // not root: no other owner to lose
        const Os_status s = Replace_file(tool, "new");
        if (!s.Ok()) return "save failed: " + s.Error().Text();
        struct stat st;
        stat(tool.c_str(), &st);
        if (st.st_uid != geteuid()) return "expected the saver as owner";
        // Of 06777 only the 06000 part may go; the nine permission bits stay. The message prints
        // the mode in decimal, so 0777 would read 511.
        if ((st.st_mode & 07777) != 0777) return "mode " + std::to_string(st.st_mode & 07777);
        return "";
    });
}

TEST(ReplaceFile, KeepsAnotherOwnerWhenAllowed) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    Temp_dir dir;
    const std::string doc = dir.Write("doc", "old");
    ASSERT_EQ(chown(doc.c_str(), 65534, 65534), 0);
    // Set after the chown, which could clear the set-group-ID bit. Here root can keep owner and
    // group, so that bit must survive the save, unlike in the test above.
    chmod(doc.c_str(), 02755);
    ASSERT_TRUE(Replace_file(doc, "new").Ok());
    struct stat st;
    ASSERT_EQ(stat(doc.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 02755u);
}

}  // namespace

namespace {

// A copy to a new name has nothing to lose (its source stays), so it may skip
// the syncs that protect an existing file.
TEST(ReplaceFile, SyncsWhenNewOnlyIfAsked) {
    Fault_plan_scope guard;
    Temp_dir dir;
    Replace_options quick;
    quick.sync_when_new = false;
    const std::string fresh = dir / "fresh.txt";
    const std::string old = dir.Write("old.txt", "old");
    struct Case {
        const std::string* path;
        const Replace_options options;
        bool synced;
    } cases[] = {{&fresh, quick, false}, {&old, quick, true}, {&fresh, Replace_options{}, true}};
    for (const Case& c : cases) {
        // A plan that never fires makes the seam count the calls.
        kx_os::Fault_plan_set({{kx_os::Call::Link, 1000000, EIO}});
        ASSERT_TRUE(Replace_file(*c.path, "new", c.options).Ok()) << *c.path;
        // Only whether a sync happened matters, not how many. The second case shows that
        // sync_when_new = false has no effect on a file that already exists.
        EXPECT_EQ(kx_os::Calls_counted(kx_os::Call::Fsync) > 0, c.synced) << *c.path;
        EXPECT_EQ(Read_small_file(*c.path), "new");
        // Removes the file so that the third case meets a new name again. After the second case
        // there is nothing to remove, and the failed call does no harm.
        unlink(fresh.c_str());
    }
}

// A new file is written under its own name; a taken name (a file, or a link
// to nowhere) is left as it was with EEXIST; a failure leaves nothing; the
// mode is the one asked for less the umask, and syncs only when asked.
TEST(WriteNewFile, WritesANewNameAndNeverTouchesATakenOne) {
    Fault_plan_scope guard;
    Temp_dir dir;
    // The callback holds a view, not a copy, so the text must outlive it; the string literals used
    // here do.
    const auto write = [](std::string_view bytes) {
        return [bytes](int fd) { return Write_all(fd, bytes); };
    };
    Replace_options quick;
    quick.sync_when_new = false;
    // 0664 less the umask 027 gives the 0640 expected below.
    quick.new_file_mode = 0664;
    const std::string fresh = dir / "fresh";
    kx_os::Fault_plan_set({{kx_os::Call::Link, 1000000, EIO}});  // counts the calls
    const mode_t old_mask = umask(027);
    ASSERT_TRUE(Write_new_file(fresh, write("new"), quick).Ok());
    umask(old_mask);
    EXPECT_EQ(kx_os::Calls_counted(kx_os::Call::Fsync), 0);
    // No rename means that no temporary name was involved.
    EXPECT_EQ(kx_os::Calls_counted(kx_os::Call::Rename), 0);
    EXPECT_EQ(Read_file(fresh), "new");
    EXPECT_EQ(Mode_of(fresh), 0640u);

    EXPECT_EQ(Write_new_file(fresh, write("other"), quick).Error().code, EEXIST);
    EXPECT_EQ(Read_file(fresh), "new");
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    EXPECT_EQ(Write_new_file(dir / "dangling", write("x"), quick).Error().code, EEXIST);
    // An open that followed the dangling link would have created "nowhere" at its far end.
    EXPECT_NE(access((dir / "nowhere").c_str(), F_OK), 0);

    const Os_status failed = Write_new_file(dir / "half", [&](int fd) -> Os_status {
        (void)Write_all(fd, "partial");
        return Os_error{ECANCELED, "produce", dir / "half"};
    });
    EXPECT_EQ(failed.Error().code, ECANCELED);
    // The next save passes no options, so it syncs by default and meets this fault. Its bytes are
    // already written by then, and the file must still be removed.
    kx_os::Fault_plan_set({{kx_os::Call::Fsync, 1, EIO}});
    EXPECT_FALSE(Write_new_file(dir / "unsynced", write("x")).Ok());
    EXPECT_EQ(Names_in(dir.Path()).size(), 2u);  // fresh and dangling only
}

}  // namespace
