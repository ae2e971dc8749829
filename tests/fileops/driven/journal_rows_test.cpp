// What the journal view shows after a move through the real window (the
// driver): one row for each act, in the state it ended in. A move that
// skipped its conflicts, or whose sources stayed, shows no row saying
// "Move" for them; after a kill mid-move, the next start closes the lines
// written ahead of moves that never came.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fs_helpers.h"
#include "fileops/journal.h"
#include "fileops/journal_repair.h"
#include "fileops/journal_scan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/fileops/tree_check.h"

namespace {

// Each row as the view shows it: the source and the operation's caption.
std::vector<std::pair<std::string, std::string>> Rows_as_shown(const std::string& log) {
    kx_journal::Scan_state state;
    (void)kx_journal::Scan_more(log, state);
    std::vector<std::pair<std::string, std::string>> rows;
    const Str index = Journal_index_path(Str(log));
    for (size_t r = 0; r < state.states.size(); ++r) {
        if (state.states[r] == kx_journal::Act_state::Hidden) continue;
        St_journal_item it;
        EXPECT_TRUE(kx_journal::Read_pair_record(index, Str(log), int64_t(r), it));
        rows.emplace_back(it.Source.Text(), kx_journal::Row_cells(int64_t(r), it, state.states[r]).Get(1).Text());
    }
    return rows;
}

TEST(Journal_rows, Skip_all_on_conflicts_shows_no_move_row) {
    Temp_dir d;
    const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) {
        names.push_back("f" + std::to_string(i));
        d.Write("S/" + names.back(), "new");
        d.Write("T/" + names.back(), "old");
    }
    mkdir(home.c_str(), 0755);
    std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--move", "--files-answer", "SKIP"};
    args.insert(args.end(), names.begin(), names.end());
    const auto r = kx_tree_check::Run_driver(args);
    ASSERT_EQ(r.status, 0) << r.report;
    for (const std::string& n : names) ASSERT_EQ(Read_file(d / ("S/" + n)), "new") << n;
    for (const auto& [source, caption] : Rows_as_shown(log)) EXPECT_NE(caption, "Move") << source;
}

// The driver, left running, with a fault plan.
pid_t Start_driver_left_running(const std::vector<std::string>& args, const std::string& plan) {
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

// A move of thousands of files killed part-way: its lines written ahead
// tell of moves that never came, until the next start closes them.
TEST(Journal_rows, After_a_kill_mid_move_the_next_start_leaves_no_move_row_for_a_file_still_in_its_source) {
    Temp_dir d;
    const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
    constexpr int kFiles = 3000;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        names.push_back("f" + std::to_string(10000 + i));
        d.Write("S/" + names.back(), "x");
    }
    mkdir(home.c_str(), 0755);
    mkdir((d / "T").c_str(), 0755);
    std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--move"};
    args.insert(args.end(), names.begin(), names.end());
    // Each rename a little slow: the kill comes with lines written ahead.
    const pid_t pid = Start_driver_left_running(args, "rename:1:sleep2+@/S/f");
    ASSERT_GT(pid, 0);
    const auto moved = [&] {
        int n = 0;
        for (const std::string& name : names) n += Entry_exists(d / ("T/" + name)) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(kx_test::Wait_until([&] { return moved() >= 200; }));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const auto moves_shown_in_source = [&] {
        std::vector<std::string> wrong;
        for (const auto& [source, caption] : Rows_as_shown(log))
            if (caption == "Move" && Entry_exists(source)) wrong.push_back(source);
        return wrong;
    };
    ASSERT_FALSE(moves_shown_in_source().empty()) << "the kill came with no line written ahead";
    // The next start's job (as the window runs it).
    Journal_run_begins(log);
    EXPECT_EQ(moves_shown_in_source(), std::vector<std::string>());
    // What did move is still told as moved.
    int told_moved = 0;
    for (const auto& [source, caption] : Rows_as_shown(log)) told_moved += caption == "Move" ? 1 : 0;
    EXPECT_EQ(told_moved, moved());
    Journal_run_ends();
}

}  // namespace
