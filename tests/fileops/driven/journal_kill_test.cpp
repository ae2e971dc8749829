// A copy or move ended part-way, by kill -9 or by closing the main window,
// leaves a journal that accounts for everything already in the target, and
// no moved source is gone without its line. The journal's first write is
// held for 3 s: lines queued to be written later than their items land
// would still wait when the kill comes, 0.5 s after the operation reached
// its stall; nothing waits for the journal to catch up first.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fs_helpers.h"
#include "fileops/journal_writer.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// The driver, started with a fault plan and left running.
pid_t Start_driver(const std::vector<std::string>& args, const std::string& plan) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string(*e).starts_with("KX_FAULT_PLAN=")) env_text.push_back(*e);
    env_text.push_back("KX_FAULT_PLAN=" + plan);
    std::vector<char*> env, argv;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_text = {KX_FILEOP_DRIVER};
    arg_text.insert(arg_text.end(), args.begin(), args.end());
    for (std::string& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, KX_FILEOP_DRIVER, &fa, nullptr, argv.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The top-level entries of a folder, without the engine's unfinished temporaries.
std::set<std::string> Held(const std::string& folder) {
    std::set<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == ".." || n.starts_with(".kestrel-")) continue;
            out.insert(n);
        }
        closedir(d);
    }
    return out;
}

// The items the journal holds on the disk (the log, and the pending file a
// locked log sends lines to).
std::vector<St_journal_item> Journal_items(const std::string& log) {
    std::vector<St_journal_item> out;
    for (const std::string& file : {log, Journal_pending_path(Str(log)).Text()}) {
        const std::string text = Read_file(file);
        size_t a = 0;
        while (a < text.size()) {
            size_t b = text.find('\n', a);
            if (b == std::string::npos) b = text.size();
            std::string_view line = std::string_view(text).substr(a, b - a + 1);
            // A pending record: its length and check, the seconds, each ended by a tab, then the log line.
            for (size_t tab; !line.starts_with('\'') && (tab = line.find('\t')) != std::string_view::npos;)
                line.remove_prefix(tab + 1);
            out.push_back(Journal_parse_line(line));
            a = b + 1;
        }
    }
    return out;
}

// Their destinations of one kind, a folder's without its "/".
std::set<std::string> Journalled(const std::string& log, Journal_kind kind) {
    std::set<std::string> out;
    for (const St_journal_item& it : Journal_items(log)) {
        std::string dst(it.Destination.View());
        if (dst.ends_with('/')) dst.pop_back();
        if (it.Kind == kind) out.insert(dst);
    }
    return out;
}

TEST(Journal_kill, An_operation_cut_short_leaves_every_item_journalled_and_no_source_gone_without_its_line) {
    const std::string slow = "lock:1:sleep3000";
    const struct {
        const char* what;
        bool move, other_fs, folder;
        std::string plan;   // where the operation stalls, long enough to be killed there
        size_t stalled;     // items in place at the stall, a folder's inside it (0: see `removed`)
        size_t removed;     // for a stall among a move's removals: sources gone by then
        bool lock_held;     // another process holds the journal's lock throughout
        int close_after_ms; // the main window is closed then, instead of a kill
    } cases[] = {
        {"folder copy, one file system", false, false, true, "chown:15:sleep8000," + slow, 14, 0, false, -1},
        {"file copy, one file system", false, false, false, "chown:15:sleep8000," + slow, 14, 0, false, -1},
        {"folder copy, two file systems", false, true, true, "chown:15:sleep8000," + slow, 14, 0, false, -1},
        {"file copy, two file systems", false, true, false, "chown:15:sleep8000," + slow, 14, 0, false, -1},
        // Only the move's own renames count: the window's own files are
        // written by renames too, on their own time.
        {"file move, one file system", true, false, false, "rename:14:sleep8000@/S/f," + slow, 13, 0, false, -1},
        {"folder move, two file systems", true, true, true, "chown:15:sleep8000," + slow, 14, 0, false, -1},
        {"file move, two file systems, among the removals", true, true, false, "unlink:6:sleep8000@/S/," + slow, 40, 3,
         false, -1},
        {"file move, two file systems, the journal's lock held", true, true, false, "unlink:6:sleep8000@/S/", 40, 3,
         true, -1},
        {"file copy, two file systems, the window closed mid-copy", false, true, false, "lock:1:sleep100+", 0, 0, false,
         2500},
    };
    std::vector<std::string> skipped;
    for (const auto& c : cases) {
        Temp_dir d;
        const std::string home = d / "home", target = d / "T";
        mkdir(home.c_str(), 0755);
        mkdir(target.c_str(), 0755);
        const int count = c.close_after_ms >= 0 ? 58 : 40;
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            const std::string n = "f" + std::to_string(100 + i);
            d.Write(c.folder ? "S/F/" + n : "S/" + n, std::string(2000, char('a' + i % 26)));
            if (!c.folder) names.push_back(n);
        }
        if (c.folder) names.push_back("F");
        std::optional<Scoped_mount> other;
        if (c.other_fs) {
            other.emplace(Scoped_mount::Tmpfs(target));
            if (!other->Ok()) {
                skipped.push_back(std::string(c.what) + ": " + other->Why());
                continue;
            }
        }
        const std::string log = home + "/.local/share/Kestrel/Operations.log";
        int holder = -1;  // the other process's hold is an open file of this one
        if (c.lock_held) {
            d.Write("home/.local/share/Kestrel/Operations.log", "");
            holder = open(log.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_EQ(flock(holder, LOCK_EX), 0);
        }
        std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", target};
        if (c.move) args.push_back("--move");
        if (c.close_after_ms >= 0) {
            args.push_back("--close-after-ms");
            args.push_back(std::to_string(c.close_after_ms));
        }
        args.insert(args.end(), names.begin(), names.end());
        const pid_t pid = Start_driver(args, c.plan);
        ASSERT_GT(pid, 0);
        const std::string source = c.folder ? d / "S/F" : d / "S";
        int status = 0;
        if (c.close_after_ms >= 0) {
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status)) << c.what;
            const size_t held = Held(target).size();
            EXPECT_GT(held, 0u) << c.what;
            EXPECT_LT(held, size_t(count)) << c.what << ": the window closed after the copy ended";
        } else {
            // Until the stall, and not a moment longer.
            const auto stalled = [&] {
                if (c.removed > 0) return Held(source).size() + c.removed <= size_t(count);
                return Held(c.folder ? target + "/F" : target).size() >= c.stalled;
            };
            for (auto end = Clock::now() + kx_test::kHang_guard; !stalled() && Clock::now() < end;)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Into the stall: the item that came last is done with.
            if (c.removed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status)) << c.what << ": ended before the kill";
            EXPECT_TRUE(stalled()) << c.what << ": never came to its stall";
        }
        const Journal_kind kind = c.move ? Journal_kind::MOVE : Journal_kind::COPY;
        const std::set<std::string> held = Held(target), listed = Journalled(log, kind);
        for (const std::string& n : held) EXPECT_TRUE(listed.count(target + "/" + n)) << c.what << ": " << n;
        if (c.move) {
            const std::set<std::string> left = Held(d / "S");
            for (const std::string& n : names) {
                if (!left.count(n)) {
                    EXPECT_TRUE(listed.count(target + "/" + n)) << c.what << ": source gone, unjournalled: " << n;
                }
            }
            // A folder whose source is still there is never said to have moved whole.
            for (const St_journal_item& it : Journal_items(log)) {
                if (it.Source.View() == d / "S/F/" && it.Note.Empty()) {
                    EXPECT_FALSE(Entry_exists(d / "S/F")) << c.what;
                }
            }
        }
        if (holder >= 0) {
            // The next start takes the pending lines in, once the lock is free.
            close(holder);
            std::string error;
            EXPECT_TRUE(Journal_append(log, {}, 1000, error, true)) << c.what;
            EXPECT_FALSE(Journal_pending_exists(log)) << c.what;
            const std::set<std::string> in_log = Journalled(log, kind);
            for (const std::string& n : held) EXPECT_TRUE(in_log.count(target + "/" + n)) << c.what << ": " << n;
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << ::testing::PrintToString(skipped);
}

}  // namespace
