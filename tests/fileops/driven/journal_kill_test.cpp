// A copy or move ended by kill -9 part-way leaves a journal that accounts for
// everything already in the target: each item is journalled as it lands.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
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

namespace {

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

// The top-level entries of a target, without the engine's unfinished temporaries.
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

// The journal's destinations, a folder's without its "/".
std::set<std::string> Journalled(const std::string& log, Journal_kind kind) {
    std::set<std::string> out;
    const std::string text = Read_file(log);
    size_t a = 0;
    while (a < text.size()) {
        size_t b = text.find('\n', a);
        if (b == std::string::npos) b = text.size();
        const St_journal_item it = Journal_parse_line(std::string_view(text).substr(a, b - a + 1));
        std::string dst(it.Destination.View());
        if (dst.ends_with('/')) dst.pop_back();
        if (it.Kind == kind) out.insert(dst);
        a = b + 1;
    }
    return out;
}

TEST(Journal_kill, A_killed_copy_or_move_leaves_every_item_of_the_target_journalled) {
    const struct {
        const char* what;
        bool move, other_fs, folder;
    } cases[] = {{"folder copy, one file system", false, false, true},
                 {"folder copy, two file systems", false, true, true},
                 {"file copy, two file systems", false, true, false},
                 {"folder move, two file systems", true, true, true},
                 {"file move, two file systems", true, true, false}};
    for (const auto& c : cases) {
        Temp_dir d;
        const std::string home = d / "home", target = d / "T";
        mkdir(home.c_str(), 0755);
        mkdir(target.c_str(), 0755);
        std::vector<std::string> names;
        for (int i = 0; i < 40; ++i) {
            const std::string n = "f" + std::to_string(100 + i);
            d.Write(c.folder ? "S/F/" + n : "S/" + n, std::string(2000, char('a' + i % 26)));
            if (!c.folder) names.push_back(n);
        }
        if (c.folder) names.push_back("F");
        std::optional<Scoped_mount> other;
        if (c.other_fs) {
            other.emplace(Scoped_mount::Tmpfs(target));
            if (!other->Ok()) GTEST_SKIP() << other->Why();
        }
        std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", target};
        if (c.move) args.push_back("--move");
        args.insert(args.end(), names.begin(), names.end());
        // The copy stalls at its 15th file, long enough to be killed there.
        const pid_t pid = Start_driver(args, "chown:15:sleep8000");
        ASSERT_GT(pid, 0);
        const std::string log = home + "/.local/share/Kestrel/Operations.log";
        const Journal_kind kind = c.move ? Journal_kind::MOVE : Journal_kind::COPY;
        auto accounted = [&] {
            const std::set<std::string> held = Held(target), listed = Journalled(log, kind);
            for (const std::string& n : held)
                if (!listed.count(target + "/" + n)) return false;
            return !held.empty();
        };
        // Until the stall: 14 files in place (a folder: the folder), nothing more landing.
        const size_t stalled = c.folder ? 1 : 14;
        using Clock = std::chrono::steady_clock;
        for (auto end = Clock::now() + std::chrono::seconds(60); Held(target).size() < stalled && Clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (auto end = Clock::now() + std::chrono::seconds(4); !accounted() && Clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << c.what << ": the operation ended before the kill";
        const std::set<std::string> held = Held(target), listed = Journalled(log, kind);
        EXPECT_GE(held.size(), stalled) << c.what;
        for (const std::string& n : held) EXPECT_TRUE(listed.count(target + "/" + n)) << c.what << ": " << n;
        if (c.move) {
            // Cut short: the sources not yet removed are all still there.
            EXPECT_TRUE(Entry_exists(d / (c.folder ? "S/F" : "S/f139"))) << c.what;
        }
    }
}

}  // namespace
