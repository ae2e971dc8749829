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

#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/text/field_escape.h"
#include "fileops/journal.h"
#include "fileops/journal_scan.h"
#include "fileops/journal_writer.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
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
    const pid_t reaped = Gone_pid();
    ASSERT_GT(reaped, 0);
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
    const pid_t reaped = Gone_pid();
    ASSERT_GT(reaped, 0);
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

// A case's folder of the repair table below, and what it holds after the kill.
struct Repair_place {
    std::string at;          // the folder (its real path)
    std::string trash;       // the home trash of the next start
    int64_t line_s = 0;      // the lines' time, in seconds since 1970
    void File(const std::string& name, const std::string& bytes = "x") const {
        std::filesystem::create_directories(std::filesystem::path(at + "/" + name).parent_path());
        std::ofstream(at + "/" + name, std::ios::binary) << bytes;
    }
    // Its data last changed `s` seconds after the lines' time.
    void Changed(const std::string& name, int64_t s) const {
        const timespec t[2] = {{time_t(line_s + s), 0}, {time_t(line_s + s), 0}};
        utimensat(AT_FDCWD, (at + "/" + name).c_str(), t, AT_SYMLINK_NOFOLLOW);
    }
    // The trash's record of `name`, trashed at the lines' time, and its entry unless `stray`.
    void Trashed(const std::string& name, bool stray = false) const {
        char date[32];
        const time_t t = time_t(line_s);
        struct tm lt;
        strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", localtime_r(&t, &lt));
        const std::string stored = Last_name(at) + "-" + name;
        std::filesystem::create_directories(trash + "/files");
        std::filesystem::create_directories(trash + "/info");
        if (!stray) std::ofstream(trash + "/files/" + stored) << "old";
        std::ofstream(trash + "/info/" + stored + ".trashinfo")
            << "[Trash Info]\nPath=" << Percent_encode(at + "/" + name) << "\nDeletionDate=" << date << "\n";
    }
    static std::string Last_name(const std::string& p) { return p.substr(p.rfind('/') + 1); }
};

// A run killed with lines written ahead of deletions, renames and new
// files or folders: the next start closes each line whose act never came,
// and leaves standing each whose act came, or may have (the disk can't
// tell), so no row tells of an act that didn't happen and none that did is
// said undone. The lines are dated a little after the fixtures were made,
// as a run's lines are; a case's "later" lines acted after it in the run.
TEST(Journal_rows, After_a_kill_the_next_start_closes_the_deletes_renames_and_new_items_that_never_came) {
    const pid_t reaped = Gone_pid();
    ASSERT_GT(reaped, 0);
    Temp_dir d;
    char real[PATH_MAX];
    ASSERT_NE(realpath(d.Path().c_str(), real), nullptr);
    const std::string root = real, home = root + "/home", log = home + "/.local/share/Kestrel/Operations.log";
    const int64_t line_s = int64_t(time(nullptr)) + 5;
    const Date_time line_time = Date_time_from_unix(line_s, 0);
    const std::string P = kJournal_permanent, W = kJournal_wiped, N = kJournal_nullified;
    using Place = const Repair_place&;
    struct Later {
        Journal_kind kind;
        std::string source, destination;  // names in the case's folder (a deletion's how as it stands)
    };
    const struct {
        const char* what;
        Journal_kind kind;
        std::string source, destination;
        std::function<void(Place)> disk;  // what the disk holds after the kill
        std::vector<Later> later;
        const char* shown;
    } cases[] = {
        {"trash, still there", Journal_kind::DELETE, "f", "", [](Place p) { p.File("f"); }, {}, "Delete (not done)"},
        {"trash, gone", Journal_kind::DELETE, "f", "", [](Place) {}, {}, "Delete"},
        {"trash, there again and trashed since", Journal_kind::DELETE, "f", "",
         [](Place p) { p.File("f"); p.Trashed("f"); }, {}, "Delete"},
        {"trash, there, its record written but never moved", Journal_kind::DELETE, "f", "",
         [](Place p) { p.File("f"); p.Trashed("f", true); }, {}, "Delete (not done)"},
        {"trash, there again, made by a later line", Journal_kind::DELETE, "f", "", [](Place p) { p.File("f"); },
         {{Journal_kind::NEW_FILE, "f", ""}}, "Delete"},
        // A name may hold ";": the line names one path, not a list.
        {"trash of a name ending in \";\" beside its stem, trashed", Journal_kind::DELETE, "g;", "",
         [](Place p) { p.File("g"); p.Trashed("g;"); }, {}, "Delete"},
        {"trash of a name holding \";\", still there", Journal_kind::DELETE, "g;h", "",
         [](Place p) { p.File("g;h"); }, {}, "Delete (not done)"},
        {"permanent, still there", Journal_kind::DELETE, "f", P, [](Place p) { p.File("f"); }, {}, "Delete (not done)"},
        {"permanent, gone", Journal_kind::DELETE, "f", P, [](Place) {}, {}, "Delete"},
        {"permanent, put there anew since", Journal_kind::DELETE, "f", P,
         [](Place p) { p.File("f"); p.Changed("f", 3); }, {}, "Delete"},
        {"permanent folder, untouched", Journal_kind::DELETE, "F/", P, [](Place p) { p.File("F/G/x"); }, {},
         "Delete (not done)"},
        {"permanent folder, an inner folder emptied since", Journal_kind::DELETE, "F/", P,
         [](Place p) { p.File("F/G/x"); p.Changed("F/G", 0); }, {}, "Delete"},
        {"wipe, untouched", Journal_kind::DELETE, "f", W, [](Place p) { p.File("f"); }, {}, "Delete (not done)"},
        {"wipe, written since", Journal_kind::DELETE, "f", W, [](Place p) { p.File("f"); p.Changed("f", 0); }, {},
         "Delete"},
        {"cut to nothing, still whole", Journal_kind::DELETE, "f", N, [](Place p) { p.File("f"); }, {},
         "Delete (not done)"},
        {"cut to nothing, cut", Journal_kind::DELETE, "f", N, [](Place p) { p.File("f", ""); }, {}, "Delete"},
        {"rename, the old name there", Journal_kind::RENAME, "a", "b", [](Place p) { p.File("a"); }, {},
         "Rename (not done)"},
        {"rename, renamed", Journal_kind::RENAME, "a", "b", [](Place p) { p.File("b"); }, {}, "Rename"},
        {"rename, both names there", Journal_kind::RENAME, "a", "b", [](Place p) { p.File("a"); p.File("b"); }, {},
         "Rename"},
        {"rename, a swap through a free name", Journal_kind::RENAME, "a", "t",
         [](Place p) { p.File("a"); p.File("b"); }, {{Journal_kind::RENAME, "b", "a"}, {Journal_kind::RENAME, "t", "b"}},
         "Rename"},
        {"new folder, absent", Journal_kind::MAKE_DIR, "n/", "", [](Place) {}, {}, "Make directory (not done)"},
        {"new folder, made", Journal_kind::MAKE_DIR, "n/", "", [](Place p) { p.File("n/x"); }, {}, "Make directory"},
        {"new folder, made and deleted later", Journal_kind::MAKE_DIR, "n/", "", [](Place) {},
         {{Journal_kind::DELETE, "n/", P}}, "Make directory"},
        {"new file, absent", Journal_kind::NEW_FILE, "n", "", [](Place) {}, {}, "New file (not done)"},
        {"new file, made and renamed later", Journal_kind::NEW_FILE, "n", "", [](Place p) { p.File("m"); },
         {{Journal_kind::RENAME, "n", "m"}}, "New file"},
        // An overwrite's old target to the trash, then the move onto it: neither came.
        {"an overwrite's trash and move, neither came", Journal_kind::DELETE, "T/x", "",
         [](Place p) { p.File("T/x"); p.File("S/x"); }, {{Journal_kind::MOVE, "S/x", "T/x"}}, "Delete (not done)"},
    };
    std::vector<Journal_value> lines;
    std::vector<std::string> places;
    for (const auto& c : cases) {
        const Repair_place place{root + "/c" + std::to_string(places.size()), home + "/.local/share/Trash", line_s};
        places.push_back(place.at);
        std::filesystem::create_directories(place.at);
        c.disk(place);
        // Made before the lines' time, as a run's fixtures are: their folders too.
        for (const auto& e : std::filesystem::recursive_directory_iterator(place.at))
            if (e.is_directory() && e.last_write_time() < std::filesystem::file_time_type::clock::now())
                place.Changed(e.path().string().substr(place.at.size() + 1), -60);
        place.Changed("", -60);
        const auto in = [&](Journal_kind kind, const std::string& name) {
            return kind == Journal_kind::DELETE || name.empty() ? name : place.at + "/" + name;
        };
        lines.push_back({line_time, c.kind, place.at + "/" + c.source, in(c.kind, c.destination), ""});
        for (const Later& l : c.later)
            lines.push_back({line_time, l.kind, place.at + "/" + l.source, in(l.kind, l.destination), ""});
    }
    d.Write("home/.local/share/Kestrel/Operations.run." + std::to_string(reaped), "0 0 0\n");
    std::string error;
    ASSERT_TRUE(Journal_append(log, lines, 1000, error)) << error;
    const auto next = kx_tree_check::Run_driver({"--home", home, "--start"});
    ASSERT_EQ(next.status, 0) << next.report;
    std::map<std::string, std::string> shown;  // a source's first row
    for (const auto& [source, caption] : Journal_rows_as_shown(log)) shown.try_emplace(source, caption);
    for (size_t i = 0; i < places.size(); ++i)
        EXPECT_EQ(shown[places[i] + "/" + cases[i].source], cases[i].shown) << cases[i].what;
}

// As an ordinary user, a name in a folder the next start may not search
// tells nothing of what stands there: its line stands. One beside it, in a
// folder it may search, is judged.
TEST(Journal_rows, After_a_kill_a_line_whose_name_the_next_start_cannot_look_at_stands) {
    const pid_t reaped = Gone_pid();
    ASSERT_GT(reaped, 0);
    Temp_dir d;
    const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
    const std::string user_driver = kx_tree_check::Driver_copy_in(d / "bin");
    ASSERT_NE(user_driver, "");
    mkdir((d / "open").c_str(), 0755);
    mkdir((d / "shut").c_str(), 0755);
    d.Write("home/.local/share/Kestrel/Operations.run." + std::to_string(reaped), "0 0 0\n");
    std::string error;
    ASSERT_TRUE(Journal_append(log,
                               {{Date_time_now(), Journal_kind::MAKE_DIR, d / "open/n/", "", ""},
                                {Date_time_now(), Journal_kind::MAKE_DIR, d / "shut/n/", "", ""}},
                               1000, error))
        << error;
    Hand_over_tree(d.Path());
    // Taken back: root's own, which no one else may search.
    ASSERT_EQ(chown((d / "shut").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod((d / "shut").c_str(), 0700), 0);
    KX_RUN_UNPRIVILEGED([&] {
        kx_tree_check::Use_copied_suppressions(d / "bin");
        const auto next = kx_tree_check::Run_driver(user_driver, {"--home", home, "--start"});
        return next.status == 0 ? std::string() : "the next start failed: " + next.report;
    });
    std::map<std::string, std::string> shown;
    for (const auto& [source, caption] : Journal_rows_as_shown(log)) shown[source] = caption;
    EXPECT_EQ(shown[d / "open/n/"], "Make directory (not done)");
    EXPECT_EQ(shown[d / "shut/n/"], "Make directory");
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

// A start after a kill, whose repair takes a while (folders whose deletion
// the disk must be walked to judge), with a paste begun meanwhile and
// killed once the start has marked its run: the paste's line written
// during the repair is this run's, and the start after closes it.
TEST(Journal_rows, A_line_written_while_the_start_repairs_is_closed_after_a_later_kill) {
    const pid_t reaped = Gone_pid();
    ASSERT_GT(reaped, 0);
    Temp_dir d;
    char real[PATH_MAX];
    ASSERT_NE(realpath(d.Path().c_str(), real), nullptr);
    const std::string root = real, home = root + "/home", log = home + "/.local/share/Kestrel/Operations.log";
    const timespec before[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    std::vector<Journal_value> lines;
    for (int t = 0; t < 30; ++t) {
        const std::string tree = root + "/R/" + std::to_string(t);
        std::filesystem::create_directories(tree);
        for (int i = 0; i < 3000; ++i) {
            const std::string sub = tree + "/" + std::to_string(i);
            mkdir(sub.c_str(), 0755);
            utimensat(AT_FDCWD, sub.c_str(), before, 0);
        }
        utimensat(AT_FDCWD, tree.c_str(), before, 0);
    }
    // Dated past the folders' own changes (their ctime can't be set back), as a run's lines are.
    const Date_time later = Date_time_from_unix(int64_t(time(nullptr)) + 5, 0);
    for (int t = 0; t < 30; ++t)
        lines.push_back({later, Journal_kind::DELETE, root + "/R/" + std::to_string(t) + "/", kJournal_permanent, ""});
    d.Write("home/.local/share/Kestrel/Operations.run." + std::to_string(reaped), "0 0 0\n");
    std::string error;
    ASSERT_TRUE(Journal_append(log, lines, 1000, error)) << error;
    d.Write("S/p", "p");
    mkdir((d / "T").c_str(), 0755);
    // The paste's line is written, and its source is never read.
    const pid_t pid = kx_tree_check::Start_driver(
        KX_FILEOP_DRIVER, {"--home", home, "--from", root + "/S", "--paste", root + "/T", "p"}, "open:1:sleep100000+@/S/p");
    ASSERT_GT(pid, 0);
    const std::string mark = home + "/.local/share/Kestrel/Operations.run." + std::to_string(pid);
    const auto pasted_line = [&] {
        for (const auto& [source, caption] : Journal_rows_as_shown(log))
            if (source == root + "/S/p") return true;
        return false;
    };
    ASSERT_TRUE(kx_test::Wait_until([&] { return pasted_line() && Entry_exists(mark); }));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_FALSE(Entry_exists(root + "/T/p"));
    const auto next = kx_tree_check::Run_driver({"--home", home, "--start"});
    ASSERT_EQ(next.status, 0) << next.report;
    std::map<std::string, std::string> shown;
    for (const auto& [source, caption] : Journal_rows_as_shown(log)) shown[source] = caption;
    EXPECT_EQ(shown[root + "/S/p"], "Copy (not done)");
}

// After a kill, the user makes a file anew at a moved or copied file's
// source before the next start: the act came, and its line stands; an act
// whose source is as it was and whose target holds another file never came.
TEST(Journal_rows, After_a_kill_a_source_made_anew_since_leaves_its_move_or_copy_standing) {
    const pid_t reaped = Gone_pid();
    ASSERT_GT(reaped, 0);
    Temp_dir d;
    char real[PATH_MAX];
    ASSERT_NE(realpath(d.Path().c_str(), real), nullptr);
    const std::string root = real, home = root + "/home", log = home + "/.local/share/Kestrel/Operations.log";
    const int64_t now_s = int64_t(time(nullptr));
    const Date_time before = Date_time_from_unix(now_s - 10, 0), after = Date_time_from_unix(now_s + 5, 0);
    const struct {
        const char* what;
        Journal_kind kind;
        Date_time line_time;  // before the files were made: they are the user's since
        const char* shown;
    } cases[] = {
        {"moved, the source made anew", Journal_kind::MOVE, before, "Move"},
        {"copied, the source made anew with other bytes", Journal_kind::COPY, before, "Copy"},
        {"never moved, an old file at the target", Journal_kind::MOVE, after, "Move (not done)"},
        {"never copied, an old file of other bytes at the target", Journal_kind::COPY, after, "Copy (not done)"},
    };
    std::vector<Journal_value> lines;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = "f" + std::to_string(i);
        d.Write("S/" + n, "the new one");
        d.Write("T/" + n, "old");
        lines.push_back({cases[i].line_time, cases[i].kind, root + "/S/" + n, root + "/T/" + n, ""});
    }
    d.Write("home/.local/share/Kestrel/Operations.run." + std::to_string(reaped), "0 0 0\n");
    std::string error;
    ASSERT_TRUE(Journal_append(log, lines, 1000, error)) << error;
    const auto next = kx_tree_check::Run_driver({"--home", home, "--start"});
    ASSERT_EQ(next.status, 0) << next.report;
    std::map<std::string, std::string> shown;
    for (const auto& [source, caption] : Journal_rows_as_shown(log)) shown[source] = caption;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(shown[root + "/S/f" + std::to_string(i)], cases[i].shown) << cases[i].what;
}
