// What the journal view shows after a move through the real window (the
// driver): one row for each act, in the state it ended in. A move that
// skipped its conflicts, or whose sources stayed, shows no row saying
// "Move" for them; after a kill mid-move, the next start closes the lines
// written ahead of moves that never came.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fs_helpers.h"
#include "fileops/journal.h"
#include "fileops/journal_scan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/fileops/journal_items.h"
#include "tests/fileops/tree_check.h"

namespace {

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
    for (const auto& [source, caption] : Journal_rows_as_shown(log)) EXPECT_NE(caption, "Move") << source;
}

// A move of 10,000 files (F6) killed part-way: its lines written ahead
// tell of moves that never came, until the next start closes them.
TEST(Journal_rows, After_a_kill_mid_move_the_next_start_leaves_no_move_row_for_a_file_still_in_its_source) {
    Temp_dir d;
    const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
    constexpr int kFiles = 10000;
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
    const pid_t pid = kx_tree_check::Start_driver(KX_FILEOP_DRIVER, args, "rename:1:sleep2+@/S/f");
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
        for (const auto& [source, caption] : Journal_rows_as_shown(log))
            if (caption == "Move" && Entry_exists(source)) wrong.push_back(source);
        return wrong;
    };
    ASSERT_FALSE(moves_shown_in_source().empty()) << "the kill came with no line written ahead";
    // The next start: another move through a new window, whose start closes them first.
    d.Write("S2/g", "g");
    mkdir((d / "T2").c_str(), 0755);
    const auto next = kx_tree_check::Run_driver({"--home", home, "--from", d / "S2", "--to", d / "T2", "--move", "g"});
    ASSERT_EQ(next.status, 0) << next.report;
    EXPECT_EQ(moves_shown_in_source(), std::vector<std::string>());
    // What did move is still told as moved.
    int told_moved = 0;
    for (const auto& [source, caption] : Journal_rows_as_shown(log)) told_moved += caption == "Move" ? 1 : 0;
    EXPECT_EQ(told_moved, moved() + 1) << "and the next start's own move";
}

// A run mark left by a run killed mid-move, beside what else a data folder
// may hold: the next start closes the line written ahead all the same. A
// pid taken by another program since (after a reboot, mostly) holds no
// mark's lock; a link named as a mark is no run's.
TEST(Journal_rows, A_gone_runs_mark_is_repaired_beside_a_reused_pid_or_a_link) {
    const pid_t reaped = fork();
    if (reaped == 0) _exit(0);
    ASSERT_GT(reaped, 0);
    waitpid(reaped, nullptr, 0);
    const struct {
        const char* what;
        pid_t mark_pid;       // the killed run's mark
        const char* link;     // a link named as another mark, or none
    } cases[] = {
        {"its pid gone", reaped, nullptr},
        {"its pid now another program's", getpid(), nullptr},
        {"a link named as a mark beside it", reaped, "Operations.run.7"},
    };
    for (const auto& c : cases) {
        Temp_dir d;
        const std::string home = d / "home", data = home + "/.local/share/Kestrel/", log = data + "Operations.log";
        d.Write("S/f", "f");
        mkdir((d / "T").c_str(), 0755);
        // The killed run's line, written ahead of a move that never came.
        d.Write("home/.local/share/Kestrel/Operations.run." + std::to_string(c.mark_pid), "0 0 0\n");
        std::string error;
        ASSERT_TRUE(Journal_append(log, {{Date_time_now(), Journal_kind::MOVE, d / "S/f", d / "T/f", ""}}, 1000, error))
            << error;
        if (c.link != nullptr) {
            ASSERT_EQ(symlink("/nowhere", (data + c.link).c_str()), 0);
        }
        d.Write("S2/g", "g");
        mkdir((d / "T2").c_str(), 0755);
        const auto next =
            kx_tree_check::Run_driver({"--home", home, "--from", d / "S2", "--to", d / "T2", "--move", "g"});
        ASSERT_EQ(next.status, 0) << c.what << ": " << next.report;
        for (const auto& [source, caption] : Journal_rows_as_shown(log))
            EXPECT_FALSE(caption == "Move" && Entry_exists(source)) << c.what << ": " << source;
    }
}

// A run that copied files and then renamed, moved or deleted the copies,
// killed later on: its copies did come, and the next start leaves their
// rows as they are, though nothing stands at the copies' names now.
TEST(Journal_rows, After_a_kill_a_copy_acted_on_later_in_the_run_stays_a_copy) {
    const pid_t reaped = fork();
    if (reaped == 0) _exit(0);
    ASSERT_GT(reaped, 0);
    waitpid(reaped, nullptr, 0);
    Temp_dir d;
    const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
    const Date_time now = Date_time_now();
    std::vector<Journal_value> lines;
    for (const char* n : {"r", "m", "x"}) {
        d.Write(std::string("S/") + n, "x");
        lines.push_back({now, Journal_kind::COPY, d / "S/" + n, d / "T/" + n, ""});
    }
    d.Write("T/r2", "x");
    d.Write("U/m", "x");
    lines.push_back({now, Journal_kind::RENAME, d / "T/r", d / "T/r2", ""});
    lines.push_back({now, Journal_kind::MOVE, d / "T/m", d / "U/m", ""});
    lines.push_back({now, Journal_kind::DELETE, d / "T/x", kJournal_permanent, ""});
    d.Write("home/.local/share/Kestrel/Operations.run." + std::to_string(reaped), "0 0 0\n");
    std::string error;
    ASSERT_TRUE(Journal_append(log, lines, 1000, error)) << error;
    d.Write("S2/g", "g");
    mkdir((d / "T2").c_str(), 0755);
    const auto next = kx_tree_check::Run_driver({"--home", home, "--from", d / "S2", "--to", d / "T2", "--move", "g"});
    ASSERT_EQ(next.status, 0) << next.report;
    std::map<std::string, std::string> shown;
    for (const auto& [source, caption] : Journal_rows_as_shown(log)) shown[source] = caption;
    for (const char* n : {"r", "m", "x"}) EXPECT_EQ(shown[d / "S/" + n], "Copy") << n;
}

}  // namespace

namespace {

// Names a line could be misread by: breaks, quotes, the field escape, a
// leading dash, blanks at the ends, a long name.
TEST(Journal_rows, A_group_rename_of_hostile_names_reads_back_as_named) {
    const std::vector<std::string> names = {"new\nline",  "cr\rret", "dq\"uote", "sq'uote", "-leading", "%25pct",
                                            "trail ",     " lead",   "tab\tx",   std::string(240, 'L')};
    Temp_dir d;
    for (const std::string& n : names) d.Write("S/" + n, "x");
    const std::string log = d / "home/.local/share/Kestrel/Operations.log";
    std::vector<std::string> args = {"--home", d / "home", "--from", d / "S", "--rename", "'\"%\r"};
    args.insert(args.end(), names.begin(), names.end());
    const kx_tree_check::Driver_result r = kx_tree_check::Run_driver(args);
    ASSERT_EQ(r.status, 0) << r.report;
    std::set<std::string> lines;
    for (const St_journal_item& it : Journal_records_as_viewed(log)) lines.insert(Journal_record_line(it));
    std::map<std::string, std::string> shown;
    for (const auto& [source, caption] : Journal_rows_as_shown(log)) shown[source] = caption;
    for (const std::string& n : names) {
        const std::string from = d / ("S/" + n), to = from + "'\"%\r";
        EXPECT_TRUE(Entry_exists(to)) << n;
        EXPECT_TRUE(lines.count("RENAME " + from + " > " + to)) << n;
        EXPECT_EQ(shown[from], "Rename") << n;
    }
    EXPECT_EQ(lines.size(), names.size());
}

}  // namespace
