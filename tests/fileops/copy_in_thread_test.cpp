// The big-file worker: stopped, paused, resumed, and a source or target that
// changes under it. A gate on the copy calls (the seam's "before" hook) holds
// the worker at a chosen block, so nothing here depends on timing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "fileops/copy_in_thread.h"
#include "fileops/copy_move_records.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/tree_check.h"

namespace {

// Drives one copy worker directly, without a window, and checks what it leaves on disk and in its
// result. The fixture builds the worker's request from a source and a target path, starts it and
// joins it before a test reads the outcome. The gate hooks the block-copy call and shares atomics
// with the test thread: the test waits for the hold, changes something, then releases the worker
// and joins it. Block arithmetic throughout assumes blocks of 1 MiB, so the expected sizes are
// whole multiples of that.
constexpr int64_t kMiB = 1048576;

// Bytes that differ from block to block, so a block taken from the wrong place shows.
std::string Pattern(int64_t size, char salt) {
    std::string s(static_cast<size_t>(size), '\0');
    // Position and salt both enter each byte. With salt 1, byte 0 is 1, while the first byte of
    // the second block (i = 1048576) is 256 * 7 + 149 + 1, which is 150 modulo 256. Another salt
    // shifts every byte, so two patterns of different salt differ from the first byte on.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i / 4093) * 7 + (i % 251) + salt);
    return s;
}

bool Same_bytes(const std::string& a, const std::string& b) {
    kx_tree_check::Node x, y;
    // A look that returns false makes the answer false before the nodes are compared, so two
    // failed looks never pass as equal.
    return kx_tree_check::detail::Look(a, x) && kx_tree_check::detail::Look(b, y) && x == y;
}

int64_t Size_of(const std::string& p) {
    // Gives -1 when lstat fails, which keeps a missing file apart from an empty one.
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

// Holds the worker before its nth block copy (counting from 1) until Release;
// `at_each` runs on the worker's thread before every block.
struct Gate {
    std::atomic<int> calls{0};
    std::atomic<bool> reached{false}, go{false};
    int nth = 0;
    std::function<void(int)> at_each;
    // Declared last and so destroyed first, while the counters and flags the hook reaches through
    // `this` still exist.
    Fault_plan_scope plan;

    explicit Gate(int n) : nth(n) {
        kx_os::Fault f;
        f.call = kx_os::Call::Copy_range;
        // Together with `repeat` this runs the hook from the first block on; which block is held
        // is decided by the gate's own `nth`, not by the plan.
        f.nth = 1;
        f.action = kx_os::Fault::Before;
        f.repeat = true;
        f.before = [this] {
            const int k = ++calls;
            // Runs ahead of the test for the held block, so the callback sees that block too. Set
            // it before the worker starts, since the function object itself has no lock.
            if (at_each) at_each(k);
            if (k != nth) return;
            reached = true;
            while (!go) std::this_thread::yield();
        };
        kx_os::Fault_plan_set({f});
    }
    void Wait_reached() const {
        while (!reached) std::this_thread::yield();
    }
    // Must come before joining a held worker, or the join would wait for a thread that spins
    // forever.
    void Release() { go = true; }
};

class Big_copy : public ::testing::Test {
protected:
    Temp_dir d;
    // Both paths are built from `d`, so `d` has to stay declared above them.
    std::string src = d / "S/big.bin";
    std::string dst = d / "T/big.bin";

    void SetUp() override { mkdir((d / "T").c_str(), 0755); }

    Ref<C_Copy_in_thread> Make_worker(bool restart = false) {
        Ref<C_Copy_in_thread> w = Make<C_Copy_in_thread>();
        w->Request.id = 1;
        w->Request.source = src;
        w->Request.targets = {d / "T/"};
        // The size is taken here, so the source must be written before the worker is made, and a
        // later change to it leaves the request with the old size.
        w->Request.size = Size_of(src);
        w->Restart = restart;
        return w;
    }
    static void Wait(const Ref<C_Thread>& h) {
        DynAObj<C_Thread> all;
        all.Append(h);
        C_Thread::Wait_all(all);
    }
    Ref<C_Copy_in_thread> Run(bool restart = false) {
        Ref<C_Copy_in_thread> w = Make_worker(restart);
        // Joins before returning, so callers can read the worker's fields without racing its
        // thread.
        Wait(w->Start());
        return w;
    }
    // A copy stopped after `blocks` whole blocks.
    void Stop_after(int blocks) {
        Ref<C_Copy_in_thread> w = Make_worker();
        {
            // The stop is requested while the next block is held, and that block still lands. For
            // `blocks` = 50 the gate holds block 51, and the part ends at 51 MiB.
            Gate gate(blocks + 1);
            const Ref<C_Thread> h = w->Start();
            gate.Wait_reached();
            h->Request_stop();
            gate.Release();
            Wait(h);
        }
        EXPECT_FALSE(w->Succeeded);
        EXPECT_TRUE(w->Result.problems.empty());  // a stop is no failure, and no success either
    }
};

TEST_F(Big_copy, A_stopped_copy_leaves_its_part_and_the_next_one_resumes) {
    d.Write("S/big.bin", Pattern(100 * kMiB, 1));
    Stop_after(50);
    EXPECT_FALSE(Entry_exists(dst));
    EXPECT_EQ(Size_of(dst + ".part"), 51 * kMiB);  // the block in flight is finished first

    const Ref<C_Copy_in_thread> w = Run();
    EXPECT_TRUE(w->Succeeded);
    // Blocks count from 0 here: 51 whole blocks are numbers 0 to 50, so the copy goes on at 51 and
    // has 100 - 51 = 49 left.
    EXPECT_EQ(w->Resume_block, 51);
    EXPECT_EQ(w->Result.bytes, 49 * kMiB);  // only what was missing
    EXPECT_TRUE(Same_bytes(src, dst));
    EXPECT_FALSE(Entry_exists(dst + ".part"));
    struct stat s {}, t {};
    stat(src.c_str(), &s);
    stat(dst.c_str(), &t);
    // The nanoseconds would expose a time that was kept only to the second.
    EXPECT_EQ(t.st_mtim.tv_nsec, s.st_mtim.tv_nsec);
    EXPECT_EQ(t.st_mode, s.st_mode);
}

TEST_F(Big_copy, A_part_of_another_source_is_never_spliced_on) {
    d.Write("S/big.bin", Pattern(12 * kMiB, 1));
    Stop_after(6);
    // A newer version: the same first block, the rest changed.
    std::string v2 = Pattern(12 * kMiB, 1);
    // Starts at the second block and flips bits in one byte of every 4096. XOR with a nonzero
    // value always changes the byte, so each later block differs while the size stays the same.
    for (size_t i = kMiB; i < v2.size(); i += 4096) v2[i] ^= 0x5a;
    d.Write("S/big.bin", v2);
    // With a null buffer and size 0, getxattr returns only the value's length. It is asked before
    // the next run, which replaces or renames the part.
    const bool identity_kept = getxattr((dst + ".part").c_str(), C_Copy_in_thread::kIdentity_attribute, nullptr, 0) > 0;

    const Ref<C_Copy_in_thread> w = Run();
    EXPECT_TRUE(w->Succeeded);
    EXPECT_TRUE(Same_bytes(src, dst));
    // With the identity kept the ".part" is dropped whole; without, the
    // block compare finds the first changed block.
    if (identity_kept) {
        EXPECT_EQ(w->Result.bytes, 12 * kMiB);
    }
    EXPECT_LE(w->Resume_block, 1);
}

TEST_F(Big_copy, A_part_whose_first_block_differs_is_refused_until_restart) {
    d.Write("S/big.bin", Pattern(4 * kMiB, 1));
    // Salt 9 against 1 makes every byte differ, so the mismatch already shows in the first block.
    d.Write("T/big.bin.part", Pattern(3 * kMiB, 9));
    Ref<C_Copy_in_thread> w = Run();
    EXPECT_TRUE(w->Resume_refused);
    EXPECT_FALSE(w->Succeeded);
    EXPECT_EQ(Size_of(dst + ".part"), 3 * kMiB);  // untouched until the user says so
    EXPECT_FALSE(Entry_exists(dst));
    w = Run(true);
    EXPECT_TRUE(w->Succeeded);
    EXPECT_TRUE(Same_bytes(src, dst));
}

TEST_F(Big_copy, A_pause_holds_the_part_between_blocks_until_continue) {
    d.Write("S/big.bin", Pattern(20 * kMiB, 3));
    Ref<C_Copy_in_thread> w = Make_worker();
    std::atomic<bool> paused{false};
    std::atomic<int> blocks_while_paused{0};
    Gate gate(5);
    gate.at_each = [&](int k) {
        if (paused && k > 5) ++blocks_while_paused;
    };
    const Ref<C_Thread> h = w->Start();
    gate.Wait_reached();
    // Asked for while block 5 is held, so the worker can meet the request only after that block,
    // with exactly 5 MiB written.
    h->Request_pause(true);
    paused = true;
    gate.Release();
    while (h->Progress(2) != 1 && !h->Is_finished()) std::this_thread::yield();  // it says it waits
    EXPECT_EQ(h->Progress(0), 5 * kMiB);
    EXPECT_EQ(Size_of(dst + ".part"), 5 * kMiB);
    // Cleared before the worker may go on; the other way round, block 6 could start early and be
    // counted as copied during the pause.
    paused = false;
    h->Request_pause(false);
    Wait(h);
    EXPECT_EQ(blocks_while_paused, 0);
    EXPECT_TRUE(w->Succeeded);
    EXPECT_TRUE(Same_bytes(src, dst));
}

TEST_F(Big_copy, Changes_under_the_copy_keep_everything) {
    // Each change is made on the worker's thread just before block 3, when 2 MiB are copied. The
    // shrink cuts below that point, and the rewrite touches a byte in the last block without
    // changing the size.
    struct Case {
        const char* what;
        std::function<void(const std::string&, const std::string&)> change;  // source, target
        uint8_t kind;
    } const cases[] = {
        {"the source grows", [](const std::string& s, const std::string&) {
             const int fd = open(s.c_str(), O_WRONLY | O_APPEND);
             (void)!write(fd, "more", 4);
             close(fd);
         }, COULD_NOT_READ},
        {"the source shrinks", [](const std::string& s, const std::string&) { (void)!truncate(s.c_str(), kMiB); },
         COULD_NOT_READ},
        {"the source is rewritten", [](const std::string& s, const std::string&) {
             const int fd = open(s.c_str(), O_WRONLY);
             (void)!pwrite(fd, "x", 1, 7 * kMiB);
             close(fd);
         }, COULD_NOT_READ},
        {"a file is made at the target name", [](const std::string&, const std::string& t) {
             // O_EXCL makes the open succeed only if the final name is still free at this point.
             const int fd = open(t.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             (void)!write(fd, "mine", 4);
             close(fd);
         }, FILE_EXISTS},
    };
    for (const Case& c : cases) {
        // A fresh target folder for each case, so that no part kept by the one before is resumed.
        Remove_tree(d / "T");
        mkdir((d / "T").c_str(), 0755);
        d.Write("S/big.bin", Pattern(8 * kMiB, 5));
        const std::string before = Read_file(src);
        Ref<C_Copy_in_thread> w = Make_worker();
        {
            // Blocks count from 1, so 0 matches none: the gate never holds and serves only to run
            // `at_each`.
            Gate gate(0);
            gate.at_each = [&](int k) {
                if (k == 3) c.change(src, dst);
            };
            Wait(w->Start());
        }
        EXPECT_FALSE(w->Succeeded) << c.what;
        // Asserted, not just expected, because the next line indexes the first problem.
        ASSERT_EQ(w->Result.problems.size(), 1u) << c.what;
        EXPECT_EQ(w->Result.problems[0].kind, c.kind) << c.what;
        EXPECT_TRUE(Entry_exists(dst + ".part")) << c.what;  // kept for a later copy
        if (c.kind == FILE_EXISTS) {
            EXPECT_EQ(Read_file(dst), "mine");
            EXPECT_EQ(Read_file(src), before);
        } else {
            EXPECT_FALSE(Entry_exists(dst)) << c.what;
        }
    }
}

TEST_F(Big_copy, A_failed_read_or_write_names_its_side_and_keeps_the_part) {
    struct Case {
        const char* plan;
        uint8_t kind;
    } const cases[] = {
        {"copy_range:3:EIO+,read:1:EIO+", COULD_NOT_READ},   // EIO on reading block 3
        {"copy_range:3:ENOSPC", NO_SPACE_ON_DISK},          // a full target at block 3
        {"copy_range:1:ENOSPC", NO_SPACE_ON_DISK},          // ... at the first byte
        {"fsync:1:ENOSPC", NO_SPACE_ON_DISK},               // ... at the fdatasync
        {"rename:1:EIO", COULD_NOT_WRITE},
    };
    d.Write("S/big.bin", Pattern(6 * kMiB, 7));
    for (const Case& c : cases) {
        Remove_tree(d / "T");
        mkdir((d / "T").c_str(), 0755);
        Ref<C_Copy_in_thread> w = Make_worker();
        {
            std::vector<kx_os::Fault> plan;
            ASSERT_TRUE(kx_os::Fault_plan_parse(c.plan, plan)) << c.plan;
            // Lives only in this inner scope, so the retry below runs without the planned faults.
            Fault_plan_scope faults(plan);
            Wait(w->Start());
        }
        ASSERT_EQ(w->Result.problems.size(), 1u) << c.plan;
        EXPECT_EQ(w->Result.problems[0].kind, c.kind) << c.plan << ": " << w->Result.problems[0].reason;
        EXPECT_FALSE(Entry_exists(dst)) << c.plan;
        EXPECT_TRUE(Entry_exists(dst + ".part")) << c.plan;
        // Retry: resumes from the ".part" and ends whole.
        w = Run();
        EXPECT_TRUE(w->Succeeded) << c.plan;
        EXPECT_TRUE(Same_bytes(src, dst)) << c.plan;
    }
}

TEST_F(Big_copy, A_file_named_part_is_written_unnamed_and_never_resumed) {
    // Both paths are changed before any worker is made, since the request copies the source path
    // and the checks read `dst`.
    src = d / "S/movie.part";
    dst = d / "T/movie.part";
    d.Write("S/movie.part", Pattern(4 * kMiB, 2));
    // Three of the four blocks are written by the time the worker stops, yet the target folder
    // must list no entry.
    Stop_after(2);
    EXPECT_EQ(Names_in(d / "T"), std::vector<std::string>{});  // nothing under the name, no ".part.part"
    const Ref<C_Copy_in_thread> w = Run();
    EXPECT_TRUE(w->Succeeded);
    EXPECT_TRUE(Same_bytes(src, dst));
}

}  // namespace
