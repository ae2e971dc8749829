// Moves and big files through the copy and move windows: renames within one
// file system, copies then deletions across two, conflicts that never
// replace, and the big-file worker steered by its window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/system/os_call_log.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "fileops/copy_move.h"
#include "gui/screen.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/fileops/tree_check.h"

namespace {

using Faults = std::vector<std::string>;
constexpr int64_t kBig = C_Copy_move::kBig_file + 2 * 1048576;

ino_t Inode(const std::string& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class Moves : public ::testing::Test {
protected:
    Ref<C_Screen> screen = Make<C_Screen>();
    std::vector<Ref<C_Copy_move>> windows;
    Temp_dir d;

    void TearDown() override {
        for (Ref<C_Copy_move>& w : windows) Ref_dispose_now(w);
        screen->quiet = 0;
        screen->preset_answer = 0;
    }
    Ref<C_Copy_move> Window(const char* mode) {
        Ref<C_Copy_move> w = Make<C_Copy_move>(screen);
        w->Mode = Copy_mode_from_name(mode);
        w->Skip_temp = false;
        windows.push_back(w);
        return w;
    }
    // Queues the sources (below d) into one target; `answer` is the task's
    // answer to every conflict, as a prompt's "for all" gives it.
    Ref<C_Copy_move> Start(const char* mode, const std::vector<std::string>& sources, const std::string& target,
                           const char* answer = "") {
        Ref<C_Copy_move> w = Window(mode);
        DynAStr s, t;
        for (const std::string& x : sources) s.Append(Str(d / x));
        t.Append(Str(d / target));
        w->Add_task(s, t);
        St_copy_move_task__C_Copy_move task = w->Tasks.Get(0);
        DynARec<St_copy_move_op__C_Copy_move> ops = task.Ops;
        for (int64_t i = 0; i < ops.Count(); ++i) {
            St_copy_move_op__C_Copy_move op = ops.Get(i);
            op.Answer = Copy_answer_from_name(answer);
            ops.Set(i, op);
        }
        w->Tasks.Set(0, task);
        return w;
    }
    Ref<C_Copy_move> Run(const char* mode, const std::vector<std::string>& sources, const std::string& target,
                         const char* answer = "") {
        Ref<C_Copy_move> w = Start(mode, sources, target, answer);
        EXPECT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
        return w;
    }
    static std::vector<std::string> Problems(const Ref<C_Copy_move>& w) {
        std::vector<std::string> out;
        for (const St_problem__C_Copy_move& p : w->Reported_problems)
            out.push_back(std::to_string(p.Kind) + " " + p.Message.Text());
        return out;
    }
    static std::vector<std::string> Journal(const Ref<C_Copy_move>& w) {
        std::vector<std::string> out;
        for (const Copy_journal_entry& e : w->Journal_lines.Flushed) out.push_back(std::to_string(e.kind) + " " + e.source.Text());
        return out;
    }
};

TEST_F(Moves, Within_one_file_system_a_move_is_a_rename_and_across_two_a_copy_then_a_deletion) {
    d.Write("S/f", "file");
    d.Write("S/D/x", "x");
    d.Write("S/D/sub/y", std::string(200000, 'y'));
    mkdir((d / "T").c_str(), 0755);
    const ino_t f = Inode(d / "S/f"), dir = Inode(d / "S/D");
    auto op = kx_tree_check::Prepare(d / "S", {"f", "D"}, {d / "T"}, true);
    Ref<C_Copy_move> w = Run("MOVE", {"S/f", "S/D/"}, "T");
    EXPECT_EQ(kx_tree_check::Finished(op), Faults{});
    EXPECT_EQ(Inode(d / "T/f"), f);
    EXPECT_EQ(Inode(d / "T/D"), dir);
    // The folder's line, "in part" ahead of its rename, then closed as moved whole.
    EXPECT_EQ(Journal(w), (std::vector<std::string>{"1 " + d / "S/f", "1 " + d / "S/D/", "1 " + d / "S/D/"}));

    Scoped_mount other = Scoped_mount::Tmpfs(d / "O");
    if (!other.Ok()) GTEST_SKIP() << other.Why();
    op = kx_tree_check::Prepare(d / "T", {"f", "D"}, {d / "O"}, true);
    w = Run("MOVE", {"T/f", "T/D/"}, "O");
    EXPECT_EQ(kx_tree_check::Finished(op), Faults{});
    EXPECT_TRUE(Problems(w).empty()) << ::testing::PrintToString(Problems(w));
    // The folder: its line as it starts to land ("in part"), then the one that closes it (moved whole).
    EXPECT_EQ(Journal(w), (std::vector<std::string>{"1 " + d / "T/f", "1 " + d / "T/D/", "1 " + d / "T/D/"}));
}

TEST_F(Moves, Conflicts_never_replace_and_follow_the_answer) {
    struct Case {
        const char* what;
        const char* answer;
        void (*arrange)(const Temp_dir&);
        std::vector<std::string> expect_problems;  // kinds
        const char* moved_to;                      // where S/x's file lands ("" stays)
    } const cases[] = {
        {"a folder onto a same-named file", "", [](const Temp_dir& d) { d.Write("T/x", "a file"); }, {"3"}, ""},
        {"a folder onto a folder, no answer", "", [](const Temp_dir& d) { d.Write("T/x/old", "o"); }, {"2"}, ""},
        {"RenameSource gives x1", "RenameSource", [](const Temp_dir& d) { d.Write("T/x/old", "o"); }, {}, "T/x1/in"},
        {"a merge moves the content", "MERGE", [](const Temp_dir& d) { d.Write("T/x/old", "o"); }, {}, "T/x/in"},
    };
    for (const Case& c : cases) {
        Remove_tree(d / "S");
        Remove_tree(d / "T");
        d.Write("S/x/in", "content");
        c.arrange(d);
        auto op = kx_tree_check::Prepare(d / "S", {"x"}, {d / "T"}, true);
        const Ref<C_Copy_move> w = Run("MOVE", {"S/x/"}, "T", c.answer);
        EXPECT_EQ(kx_tree_check::Nothing_lost(op), Faults{}) << c.what;
        std::vector<std::string> kinds;
        for (const std::string& p : Problems(w)) kinds.push_back(p.substr(0, p.find(' ')));
        EXPECT_EQ(kinds, c.expect_problems) << c.what << ": " << ::testing::PrintToString(Problems(w));
        if (*c.moved_to != '\0') {
            EXPECT_EQ(Read_file(d / c.moved_to), "content") << c.what;
            EXPECT_FALSE(Entry_exists(d / "S/x")) << c.what << ": the emptied source goes";
        } else {
            EXPECT_EQ(Read_file(d / "S/x/in"), "content") << c.what;
        }
    }
}

TEST_F(Moves, A_move_onto_itself_is_refused) {
    // A file onto another name of itself (a hard link).
    d.Write("S/a", "one inode");
    mkdir((d / "T").c_str(), 0755);
    ASSERT_EQ(link((d / "S/a").c_str(), (d / "T/a").c_str()), 0);
    Ref<C_Copy_move> w = Run("MOVE", {"S/a"}, "T", "OVERWRITE");
    EXPECT_EQ(Read_file(d / "S/a"), "one inode");
    EXPECT_EQ(Read_file(d / "T/a"), "one inode");
    ASSERT_EQ(Problems(w).size(), 1u);
    EXPECT_NE(Problems(w)[0].find("Source and target are the same file"), std::string::npos);
    // A folder into its own subfolder, across a file system mounted inside it.
    d.Write("A/keep", "k");
    Scoped_mount inner = Scoped_mount::Tmpfs(d / "A/mnt");
    if (!inner.Ok()) GTEST_SKIP() << inner.Why();
    d.Write("A/mnt/sub/z", "z");
    w = Run("MOVE", {"A/"}, "A/mnt/sub");
    EXPECT_EQ(Read_file(d / "A/keep"), "k");
    EXPECT_EQ(Read_file(d / "A/mnt/sub/z"), "z");
    EXPECT_FALSE(Entry_exists(d / "A/mnt/sub/A"));
    ASSERT_EQ(Problems(w).size(), 1u);
    EXPECT_NE(Problems(w)[0].find("into itself"), std::string::npos);
}

TEST_F(Moves, A_move_across_devices_makes_its_copy_durable_before_the_source_goes) {
    // The order of the calls, as strace would show them: the data written
    // (and for a big file synced) before it takes its final name, then the
    // target synced and its folder too, and only then the source unlinked.
    char real[PATH_MAX];
    ASSERT_NE(realpath(d.Path().c_str(), real), nullptr);
    const std::string root = real;
    struct Case {
        const char* name;
        int64_t size;
        bool synced_before_placed;
    } const cases[] = {{"big", kBig, true}, {"small", 1000, false}};
    mkdir((d / "T").c_str(), 0755);
    for (const Case& c : cases) {
        d.Write(std::string("S/") + c.name, std::string(static_cast<size_t>(c.size), 'o'));
        std::vector<kx_os::Logged_call> log;
        {
            // The first rename is the move's own: refused as between two devices.
            Fault_plan_scope exdev({kx_os::Fault{kx_os::Call::Rename, 1, EXDEV, kx_os::Fault::Fail}});
            kx_os::Call_log_start();
            Run("MOVE", {std::string("S/") + c.name}, "T");
            log = kx_os::Call_log_take();
        }
        for (kx_os::Logged_call& e : log)
            for (std::string* p : {&e.path, &e.to})
                if (p->rfind(root, 0) == 0) *p = d.Path() + p->substr(root.size());
        const std::string source = d / (std::string("S/") + c.name), target = d / (std::string("T/") + c.name);
        auto find = [&](size_t from, auto&& is) {
            for (size_t i = from; i < log.size(); ++i)
                if (is(log[i])) return i;
            return log.size();
        };
        const size_t placed = find(0, [&](const kx_os::Logged_call& e) {
            return (e.call == "rename" || e.call == "link") && e.to == target && e.path != source;
        });
        ASSERT_LT(placed, log.size()) << c.name;
        const std::string data = log[placed].path;  // the ".part", or the unnamed file
        size_t last_write = log.size(), synced = log.size();
        for (size_t i = 0; i < placed; ++i) {
            if ((log[i].call == "write" || log[i].call == "copy_file_range") && log[i].path == data) last_write = i;
            if (log[i].call == "fdatasync" && log[i].path == data) synced = i;
        }
        ASSERT_LT(last_write, placed) << c.name;
        if (c.synced_before_placed) {
            EXPECT_LT(last_write, synced) << c.name;
        }
        const size_t unlinked = find(0, [&](const kx_os::Logged_call& e) { return e.call == "unlink" && e.path == source; });
        ASSERT_LT(unlinked, log.size()) << c.name;
        EXPECT_LT(placed, unlinked) << c.name;
        const size_t target_synced = find(placed, [&](const kx_os::Logged_call& e) {
            return (e.call == "fdatasync" || e.call == "fsync") && e.path == target;
        });
        const size_t folder_synced = find(placed, [&](const kx_os::Logged_call& e) {
            return e.call == "fsync" && e.path == d / "T";
        });
        EXPECT_LT(target_synced, unlinked) << c.name;
        EXPECT_LT(folder_synced, unlinked) << c.name;
        EXPECT_EQ(Read_file(target), std::string(static_cast<size_t>(c.size), 'o')) << c.name;
        EXPECT_FALSE(Entry_exists(source)) << c.name;
    }
}

TEST_F(Moves, A_call_that_sleeps_4_s_never_holds_the_window) {
    // The listing, a small file's write and a big file's block each sleep in
    // the system for 4 s: meanwhile the window's ticks come at once, a pause
    // and a cancel act on the next one, and nothing lands half-written.
    struct Case {
        const char* name;
        kx_os::Call call;
        std::string source;  // below S
        int64_t size;
    } const cases[] = {
        {"the scan's listing", kx_os::Call::Readdir, "A/", 1000},
        {"a small file's block", kx_os::Call::Copy_range, "small", 1000},
        {"a big file's block", kx_os::Call::Copy_range, "big", kBig},
    };
    mkdir((d / "T").c_str(), 0755);
    d.Write("S/A/f", std::string(1000, 'a'));
    for (const Case& c : cases) {
        if (!c.source.ends_with('/')) d.Write("S/" + c.source, std::string(static_cast<size_t>(c.size), 'x'));
        // Bound to the source: a look of another thread (the mount table's) can't take its turn.
        kx_os::Fault fault{c.call, 1, 0, kx_os::Fault::Sleep, false, 4000};
        fault.in_path = d / ("S/" + c.source.substr(0, c.source.find_last_not_of('/') + 1));
        Fault_plan_scope slow({fault});
        const Ref<C_Copy_move> w = Start("COPY", {"S/" + c.source}, "T");
        w->Show();
        while (kx_os::Fault_reached(0) == 0) w->Run_task();  // until the job is in the slow call
        int ticks = 0;
        for (; ticks < 20; ++ticks) {
            w->Run_task();
            w->Process_messages();
        }
        // All 20 came while the call still sleeps: nothing after it has run.
        EXPECT_EQ(ticks, 20);
        EXPECT_EQ(kx_os::Fault_reached(0), 1) << c.name;
        EXPECT_FALSE(Entry_exists(d / ("T/" + c.source))) << c.name;
        w->Pause();
        EXPECT_TRUE(w->Paused) << c.name;
        EXPECT_FALSE(w->Timer->Enabled()) << c.name;
        w->Resume();
        w->Cancel();
        w->Run_task();
        EXPECT_FALSE(w->Is_visible()) << c.name;
        EXPECT_TRUE(w->Tasks.Count() == 0 && w->Operations.Count() == 0) << c.name;
        // The slow call ends by itself; the work it was part of stops there.
        while (!w->Worker_handle.Is_null()) w->Run_task();
        while (Jobs_active() > 0) std::this_thread::yield();
        EXPECT_FALSE(Entry_exists(d / ("T/" + c.source))) << c.name;
        EXPECT_EQ(Read_file(d / "S/A/f"), std::string(1000, 'a')) << c.name;
    }
    EXPECT_TRUE(Entry_exists(d / "T/big.part"));  // kept for the next try
}

TEST_F(Moves, A_move_into_its_own_folder_is_refused_off_the_window_thread) {
    // Records that reach the operation loop without the scan (an answer puts
    // them back, a folder's entries): the look at their folders sleeps 3 s in
    // the system, and meanwhile the window ticks on and makes no stat of its own.
    struct Case {
        const char* name;
        std::string source;  // below S
        int64_t size;
    } const cases[] = {
        {"a file", "f", 10},
        {"a folder", "D/", 0},
        {"a big file", "big", kBig},
    };
    d.Write("S/f", "stays");
    d.Write("S/D/x", "stays too");
    d.Write("S/big", std::string(static_cast<size_t>(kBig), 'b'));
    // A mount table that stays put: a test beside this one that mounts
    // something would have the window read the system's table again, and
    // that reading's own calls (in /proc and /sys) would meet the held call.
    Volume_fixture_set("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
    ASSERT_FALSE(May_block(d / "S/"));
    for (const Case& c : cases) {
        const Ref<C_Copy_move> w = Window("MOVE");
        St_copy_move_op__C_Copy_move op;
        op.Source = Str(d / ("S/" + c.source));
        op.Target_dirs.Append(Str(d / "S/"));
        op.Target_dir = Str(d / "S/");
        op.Size = static_cast<double>(c.size);
        op.Weight = 1;
        w->Operations.Append(op);
        w->Timer->Set_enabled(true);
        // The look is held in its call, as on a hung mount: a tick that
        // waited for it would never return.
        Call_gate gate;
        Fault_plan_scope slow({gate.Hold(kx_os::Call::Stat, 1)});
        ASSERT_TRUE(kx_test::Wait_until([&] { return gate.Held() > 0; }, [&] { w->Run_task(); })) << c.name;
        for (int ticks = 0; ticks < 20; ++ticks) {
            w->Run_task();
            w->Process_messages();
        }
        EXPECT_EQ(gate.Held(), 1) << c.name << ": the ticks came while it is held";
        EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Stat), 0) << c.name;
        gate.Release();
        EXPECT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms)) << c.name;
        EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Stat), 0) << c.name;
        ASSERT_EQ(Problems(w), std::vector<std::string>{std::to_string(CANNOT_MOVE) +
                                                        " Moving to the same directory is not possible"})
            << c.name;
        EXPECT_TRUE(w->Reported_problems.Get(0).No_retry) << c.name;
        EXPECT_TRUE(Journal(w).empty()) << c.name;
    }
    EXPECT_EQ(Read_file(d / "S/f"), "stays");
    EXPECT_EQ(Read_file(d / "S/D/x"), "stays too");
    EXPECT_EQ(Read_file(d / "S/big"), std::string(static_cast<size_t>(kBig), 'b'));
    EXPECT_FALSE(Entry_exists(d / "S/big.part"));
    Volume_fixture_set("");
}

// Holds every big-file worker before its nth block until released.
struct Block_gate {
    std::atomic<int> calls{0};
    std::atomic<bool> reached{false}, go{false};
    Fault_plan_scope plan;
    explicit Block_gate(int nth) {
        kx_os::Fault f;
        f.call = kx_os::Call::Copy_range;
        f.action = kx_os::Fault::Before;
        f.repeat = true;
        f.before = [this, nth] {
            if (++calls != nth) return;
            reached = true;
            while (!go) std::this_thread::yield();
        };
        kx_os::Fault_plan_set({f});
    }
};

TEST_F(Moves, Cancelling_a_big_move_lets_the_big_copy_finish_whole) {
    d.Write("S/copied", std::string(kBig, 'c'));
    d.Write("S/moved", std::string(kBig, 'm'));
    Scoped_mount other = Scoped_mount::Tmpfs(d / "O");  // so that the move copies
    if (!other.Ok()) GTEST_SKIP() << other.Why();
    mkdir((d / "T").c_str(), 0755);
    Block_gate gate(3);
    const Ref<C_Copy_move> move = Start("MOVE", {"S/moved"}, "O");
    while (!gate.reached) move->Run_until_idle(5);
    // The window goes on taking ticks while its worker is held in a write.
    EXPECT_FALSE(move->Worker_handle.Is_null());
    EXPECT_FALSE(move->Worker_handle->Is_finished());
    const Ref<C_Copy_move> copy = Start("COPY", {"S/copied"}, "T");
    while (copy->Worker_handle.Is_null() && !copy->Is_idle()) copy->Run_until_idle(5);
    move->Cancel();
    gate.go = true;
    EXPECT_TRUE(move->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_TRUE(copy->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(d / "T/copied"), std::string(kBig, 'c'));
    EXPECT_EQ(Read_file(d / "S/moved"), std::string(kBig, 'm'));
    EXPECT_FALSE(Entry_exists(d / "O/moved"));
    EXPECT_TRUE(Entry_exists(d / "O/moved.part"));  // for the next try
    EXPECT_TRUE(Problems(move).empty());            // a cancel is no success, and no failure either
    EXPECT_TRUE(Journal(move).empty());
}

TEST_F(Moves, A_big_file_leaves_one_journal_line_copied_or_moved) {
    // The worker copies; the finished operation alone is journalled (MOVE
    // once the source is gone), never a COPY line of the worker's as well.
    d.Write("S/big", std::string(kBig, 'j'));
    mkdir((d / "T").c_str(), 0755);
    Ref<C_Copy_move> w = Run("COPY", {"S/big"}, "T");
    EXPECT_EQ(Journal(w), (std::vector<std::string>{"0 " + d / "S/big"}));
    Scoped_mount other = Scoped_mount::Tmpfs(d / "O");  // so that the move copies
    if (!other.Ok()) GTEST_SKIP() << other.Why();
    w = Run("MOVE", {"S/big"}, "O");
    EXPECT_EQ(Read_file(d / "O/big"), std::string(kBig, 'j'));
    EXPECT_FALSE(Entry_exists(d / "S/big"));
    EXPECT_EQ(Journal(w), (std::vector<std::string>{"1 " + d / "S/big"}));
}

TEST_F(Moves, A_part_that_cannot_be_resumed_is_asked_about) {
    d.Write("S/big", std::string(kBig, 'n'));
    for (uint8_t yes : {0, 1}) {
        d.Write("T/big.part", std::string(3 * 1048576, 'o'));
        screen->quiet = 1;
        screen->preset_answer = yes;
        const Ref<C_Copy_move> w = Run("COPY", {"S/big"}, "T");
        ASSERT_EQ(screen->quiet_texts.Count(), yes + 1);
        EXPECT_NE(screen->quiet_texts.Get(yes).View().find("big.part"), std::string_view::npos);
        if (yes) {
            EXPECT_EQ(Read_file(d / "T/big"), std::string(kBig, 'n'));
            EXPECT_FALSE(Entry_exists(d / "T/big.part"));
        } else {
            EXPECT_FALSE(Entry_exists(d / "T/big"));  // cancelled: the ".part" stays as it was
            EXPECT_EQ(Read_file(d / "T/big.part"), std::string(3 * 1048576, 'o'));
        }
    }
}

// Waits (bounded) until fewer than `running` object workers run.
bool Workers_end_below(int64_t running) {
    return kx_test::Wait_until([&] { return C_Thread::Running_count() < running; });
}

TEST_F(Moves, Closing_the_window_mid_copy_keeps_the_part) {
    d.Write("S/big", std::string(kBig, 'b'));
    mkdir((d / "T").c_str(), 0755);
    int64_t running = 0;
    {
        Block_gate gate(4);
        const Ref<C_Copy_move> w = Start("COPY", {"S/big"}, "T");
        while (!gate.reached) w->Run_until_idle(5);
        w->Pause();
        running = C_Thread::Running_count();
        gate.go = true;
        Ref<C_Copy_move> closing = w;
        Ref_dispose_now(closing);  // stops the worker, which ends after its block
        ASSERT_TRUE(Workers_end_below(running));
    }
    EXPECT_FALSE(Entry_exists(d / "T/big"));
    struct stat st {};
    ASSERT_EQ(stat((d / "T/big.part").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4 * 1048576);
}

TEST_F(Moves, Closing_the_window_never_waits_for_a_block_held_in_the_kernel) {
    // The third block's copy is held in the system, as on a hung mount:
    // closing the window (as quitting does) returns while it is held, and
    // the worker ends by itself once the call returns, leaving its ".part"
    // and nothing under the final name.
    d.Write("S/big", std::string(kBig, 'h'));
    mkdir((d / "T").c_str(), 0755);
    Call_gate gate;
    Fault_plan_scope slow({gate.Hold(kx_os::Call::Copy_range, 3)});
    const Ref<C_Copy_move> w = Start("COPY", {"S/big"}, "T");
    ASSERT_TRUE(kx_test::Wait_until([&] { return gate.Held() == 1; }, [&] { w->Run_until_idle(1); }));
    ASSERT_EQ(kx_os::Calls_counted(kx_os::Call::Copy_range), 3);  // in the held call
    const int64_t running = C_Thread::Running_count();
    ASSERT_GE(running, 1);
    Ref<C_Copy_move> closing = w;
    Ref_dispose_now(closing);  // one that waited for the call would never return
    EXPECT_EQ(gate.Held(), 1) << "the worker is still in its call";
    EXPECT_EQ(C_Thread::Running_count(), running);
    gate.Release();
    ASSERT_TRUE(Workers_end_below(running));
    EXPECT_EQ(kx_os::Calls_counted(kx_os::Call::Copy_range), 3) << "no block after the stop";
    EXPECT_FALSE(Entry_exists(d / "T/big"));
    struct stat st {};
    ASSERT_EQ(stat((d / "T/big.part").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3 * 1048576);
}

}  // namespace
