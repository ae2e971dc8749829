// A copy, and a move to another file system, through the driver's real main
// window make the same tree as `cp -a`, and a move within one file system the
// same as `mv`: held item for item against it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "fileops/journal_writer.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/tree_check.h"

namespace {

using Faults = std::vector<std::string>;

using kx_tree_check::Run_tool;

int Cp_a(const std::string& from, const std::string& to) { return Run_tool({"cp", "-a", "--", from, to}); }

void Set_times_of(const std::string& path, int64_t sec, long nsec) {
    const struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
    utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// The journal's lines in the driver's home: "KIND source > destination".
std::vector<std::string> Journal_lines(const std::string& home) {
    std::vector<std::string> out;
    const std::string text = Read_file(home + "/.local/share/Kestrel/Operations.log");
    for (size_t a = 0; a < text.size();) {
        size_t b = text.find('\n', a);
        if (b == std::string::npos) b = text.size();
        const St_journal_item it = Journal_parse_line(std::string_view(text).substr(a, b - a + 1));
        out.push_back(std::string(Journal_kind_name(it.Kind)) + " " + it.Source.Text() + " > " + it.Destination.Text());
        a = b + 1;
    }
    return out;
}

class Same_as_cp : public ::testing::Test {
protected:
    Temp_dir d;
    std::string home = d / "home";

    // S/A: hard links, attributes on a file and a folder, old folder and
    // file times, a relative and a dangling link, odd names, modes.
    bool Make_tree() {
        mkdir(home.c_str(), 0755);
        d.Write("S/A/x", "one file, three names");
        d.Write("S/A/sub/deep/f", std::string(70000, 'f'));
        d.Write("S/A/big", std::string(11 << 20, 'b'));
        d.Write("S/A/new\nline", "newline");
        d.Write(std::string("S/A/bad\xff\xfe"), "not UTF-8");
        link((d / "S/A/x").c_str(), (d / "S/A/sub/y").c_str());
        link((d / "S/A/x").c_str(), (d / "S/A/z").c_str());
        d.Write("S/outside", "named outside the set too");
        link((d / "S/outside").c_str(), (d / "S/A/w").c_str());
        symlink("x", (d / "S/A/rel").c_str());
        symlink("../nowhere", (d / "S/A/sub/dangling").c_str());
        mkdir((d / "S/A/empty").c_str(), 0700);
        chmod((d / "S/A/sub/deep/f").c_str(), 0604);
        chmod((d / "S/A/sub").c_str(), 0751);
        if (setxattr((d / "S/A/x").c_str(), "user.tag", "red", 3, 0) != 0) return false;
        if (setxattr((d / "S/A/sub").c_str(), "user.folder", "blue", 4, 0) != 0) return false;
        Set_times_of(d / "S/A/rel", 1100000000, 7);
        Set_times_of(d / "S/A/big", 1200000000, 11);
        Set_times_of(d / "S/A/sub/deep/f", 1300000000, 13);
        for (const char* f : {"S/A/sub/deep", "S/A/sub", "S/A/empty", "S/A"}) Set_times_of(d / f, 1400000000, 17);
        return true;
    }
    kx_tree_check::Driver_result Run(const std::string& from, const std::string& to, bool move) {
        std::vector<std::string> args = {"--home", home, "--from", from, "--to", to, "--timeout-ms", "60000"};
        if (move) args.push_back("--move");
        args.push_back("A");
        return kx_tree_check::Run_driver(args);
    }
};

TEST_F(Same_as_cp, A_copy_and_a_move_to_another_file_system_make_what_cp_a_makes) {
    if (!Make_tree()) GTEST_SKIP() << "no user attributes on this file system";
    mkdir((d / "R").c_str(), 0755);
    ASSERT_EQ(Cp_a(d / "S/A", d / "R/"), 0);

    mkdir((d / "C").c_str(), 0755);
    const auto copy = Run(d / "S", d / "C", false);
    ASSERT_EQ(copy.status, 0) << copy.report;
    EXPECT_EQ(copy.report.find("problem"), std::string::npos) << copy.report;
    EXPECT_EQ(kx_tree_check::Differences_in_full(d / "R/A", d / "C/A"), Faults{});
    // The folder's one line, not one per file inside it.
    EXPECT_EQ(Journal_lines(home), std::vector<std::string>{"COPY " + (d / "S/A/") + " > " + (d / "C/A/")});

    Scoped_mount other = Scoped_mount::Tmpfs(d / "M");
    if (!other.Ok()) GTEST_SKIP() << "the move to another file system is not checked: " << other.Why();
    // The move's source: what cp -a made, itself held against cp -a's copy.
    mkdir((d / "W").c_str(), 0755);
    ASSERT_EQ(Cp_a(d / "S/A", d / "W/"), 0);
    const auto move = Run(d / "W", d / "M", true);
    ASSERT_EQ(move.status, 0) << move.report;
    EXPECT_EQ(move.report.find("problem"), std::string::npos) << move.report;
    EXPECT_EQ(kx_tree_check::Differences_in_full(d / "R/A", d / "M/A"), Faults{});
    EXPECT_NE(access((d / "W/A").c_str(), F_OK), 0) << "the moved source is gone";
    // The moved folder: its line as it starts to land ("in part"), then the one that closes it (moved whole).
    EXPECT_EQ(Journal_lines(home), (std::vector<std::string>{"COPY " + (d / "S/A/") + " > " + (d / "C/A/"),
                                                             "MOVE " + (d / "W/A/") + " > " + (d / "M/A/"),
                                                             "MOVE " + (d / "W/A/") + " > " + (d / "M/A/")}));
}

// Many names moved within one file system: their renames start while the
// scan still runs and come in several batches. What lands, and what stays
// behind, is what `mv` makes of the same tree; each name is journalled
// before it moves.
TEST_F(Same_as_cp, A_move_of_many_names_within_one_file_system_makes_what_mv_makes) {
    if (!Make_tree()) GTEST_SKIP() << "no user attributes on this file system";
    std::vector<std::string> names = {"A", "twin", "rel", "B"};
    for (int i = 0; i < 300; ++i) {
        names.push_back("f" + std::to_string(i));
        // Not empty: "Skip temporary files", on by default, leaves empty files where they are.
        d.Write("S/" + names.back(), std::string(static_cast<size_t>(i % 9 + 1) * 100, 'm'));
        Set_times_of(d / ("S/" + names.back()), 1000000000 + i, i);
    }
    link((d / "S/f0").c_str(), (d / "S/twin").c_str());
    symlink("f1", (d / "S/rel").c_str());
    d.Write("S/B/inner", "in a folder of its own");
    Set_times_of(d / "S/B", 1500000000, 19);
    for (const char* f : {"V", "W", "R", "M"}) mkdir((d / f).c_str(), 0755);
    // Two equal sources, made by cp -a: one for mv, one for the window.
    ASSERT_EQ(Cp_a(d / "S/.", d / "V"), 0);
    ASSERT_EQ(Cp_a(d / "S/.", d / "W"), 0);
    std::vector<std::string> mv = {"mv", "--"};
    for (const std::string& n : names) mv.push_back(d / ("V/" + n));
    mv.push_back(d / "R/");
    ASSERT_EQ(Run_tool(mv), 0);

    std::vector<std::string> args = {"--home", home, "--from", d / "W", "--to", d / "M", "--timeout-ms", "60000", "--move"};
    args.insert(args.end(), names.begin(), names.end());
    const auto move = kx_tree_check::Run_driver(args);
    ASSERT_EQ(move.status, 0) << move.report;
    EXPECT_EQ(move.report.find("problem"), std::string::npos) << move.report;
    // The four folders themselves were changed at different moments.
    for (const char* f : {"V", "W", "R", "M"}) Set_times_of(d / f, 1600000000, 23);
    EXPECT_EQ(kx_tree_check::Differences_in_full(d / "R", d / "M"), Faults{});
    EXPECT_EQ(kx_tree_check::Differences_in_full(d / "V", d / "W"), Faults{}) << "what stays behind";
    const std::vector<std::string> lines = Journal_lines(home);
    std::set<std::string> want;
    for (const std::string& n : names) {
        const std::string slash = n == "A" || n == "B" ? "/" : "";
        want.insert("MOVE " + (d / ("W/" + n)) + slash + " > " + (d / ("M/" + n)) + slash);
    }
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), want);
    // A folder's line is written "in part" before its rename, and closed once it moved whole.
    EXPECT_EQ(lines.size(), names.size() + 2);
}

// A move whose target refuses an attribute asks first: "Skip" keeps the
// source, "Ignore" moves the file without it.
TEST_F(Same_as_cp, A_refused_attribute_is_asked_and_ignore_moves_without_it) {
    mkdir(home.c_str(), 0755);
    for (const char* answer : {"SKIP", "IGNORE"}) {
        const std::string from = d / (std::string("F") + answer), to = d / (std::string("T") + answer);
        d.Write(from.substr(d.Path().size() + 1) + "/A", "tagged");
        if (setxattr((from + "/A").c_str(), "user.tag", "red", 3, 0) != 0) GTEST_SKIP() << "no user attributes here";
        Scoped_mount other = Scoped_mount::Tmpfs(to);
        if (!other.Ok()) GTEST_SKIP() << "the move needs another file system: " << other.Why();
        // The file's attribute list, its tag read, then every write refused.
        const auto r = kx_tree_check::Run_driver(
            {"--home", home, "--from", from, "--to", to, "--move", "--errors-answer", answer, "A"},
            "xattr:3:EOPNOTSUPP+");
        ASSERT_EQ(r.status, 0) << r.report;
        EXPECT_NE(r.report.find("user.tag not kept"), std::string::npos) << answer << ": " << r.report;
        const bool moved = std::string(answer) == "IGNORE";
        EXPECT_EQ(access((from + "/A").c_str(), F_OK) == 0, !moved) << answer;
        EXPECT_EQ(access((to + "/A").c_str(), F_OK) == 0, moved) << answer;
    }
}

}  // namespace
