// Copies and moves through the driver's real main window that say what they
// did: what "Skip temporary files" leaves out, a move that takes everything,
// file systems that count no blocks or refuse the safe calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "fileops/journal_writer.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/tree_check.h"

namespace {

using kx_tree_check::Run_driver;

bool Has_line(const std::string& report, const std::string& line) {
    return ("\n" + report).find("\n" + line + "\n") != std::string::npos;
}

class Copy_told : public ::testing::Test {
protected:
    Temp_dir d;
    std::string home = d / "home";
    void SetUp() override { mkdir(home.c_str(), 0755); }
    std::vector<std::string> Args(const std::string& to, bool move, const std::vector<std::string>& names) {
        std::vector<std::string> a = {"--home", home, "--from", d / "S", "--to", to, "--timeout-ms", "60000"};
        if (move) a.push_back("--move");
        a.insert(a.end(), names.begin(), names.end());
        return a;
    }
};

TEST_F(Copy_told, Skip_temporary_files_is_told_and_a_move_takes_everything) {
    // A small project: two files to copy, six the option leaves out (empty
    // files and the default masks).
    const std::vector<std::pair<std::string, std::string>> project = {
        {"README.txt", "read me"}, {"pkg/mod.py", "print()"}, {"pkg/__init__.py", ""}, {".gitkeep", ""},
        {"build.lock", "lock"},    {"lib.jar", "jar"},        {"x.o", "obj"},         {"notes.tmp", "tmp"}};
    for (const auto& [rel, bytes] : project) d.Write("S/P/" + rel, bytes);
    mkdir((d / "T").c_str(), 0755);
    const auto copied = Run_driver(Args(d / "T", false, {"P"}));
    ASSERT_EQ(copied.status, 0) << copied.report;
    EXPECT_TRUE(Entry_exists(d / "T/P/README.txt"));
    EXPECT_TRUE(Entry_exists(d / "T/P/pkg/mod.py"));
    EXPECT_FALSE(Entry_exists(d / "T/P/.gitkeep"));
    EXPECT_TRUE(Has_line(copied.report, "skipped 6")) << copied.report;
    // The report comes, with the count, though only two files went.
    EXPECT_TRUE(Has_line(copied.report,
                         "report 6 items were left out by \"Skip temporary files\" (listed in the last messages)."))
        << copied.report;
    for (const char* rel : {"pkg/__init__.py", ".gitkeep", "build.lock", "lib.jar", "x.o", "notes.tmp"})
        EXPECT_TRUE(Has_line(copied.report, "log   " + (d / "S/P/") + rel)) << rel << "\n" << copied.report;

    // A move to another file system leaves nothing behind.
    Scoped_mount other = Scoped_mount::Tmpfs(d / "M");
    if (!other.Ok()) GTEST_SKIP() << other.Why();
    const auto moved = Run_driver(Args(d / "M", true, {"P"}));
    ASSERT_EQ(moved.status, 0) << moved.report;
    EXPECT_FALSE(Entry_exists(d / "S/P")) << moved.report;
    for (const auto& [rel, bytes] : project) EXPECT_EQ(Read_file(d / "M/P/" + rel), bytes) << rel;
    EXPECT_EQ(moved.report.find("left out"), std::string::npos) << moved.report;
}

TEST_F(Copy_told, A_file_system_that_counts_no_blocks_is_not_full) {
    Scoped_mount ram = Scoped_mount::Of_type("ramfs", d / "R");
    if (!ram.Ok()) GTEST_SKIP() << ram.Why();
    d.Write("S/photo.jpg", std::string(300000, 'p'));
    const auto r = Run_driver(Args(d / "R", false, {"photo.jpg"}));
    ASSERT_EQ(r.status, 0) << r.report;
    EXPECT_EQ(r.report.find("problem"), std::string::npos) << r.report;
    EXPECT_EQ(Read_file(d / "R/photo.jpg"), std::string(300000, 'p'));
}

TEST_F(Copy_told, A_move_where_neither_the_safe_rename_nor_hard_links_exist_renames_after_the_check) {
    // A FUSE cloud or phone mount: RENAME_NOREPLACE is refused (EINVAL),
    // and so are hard links (EPERM); mv renames there, and so does a move.
    d.Write("S/doc.txt", "doc");
    d.Write("S/sub/.keep", "");
    const auto r = Run_driver(Args(d / "S/sub", true, {"doc.txt"}), "rename:1:EINVAL,link:1:EPERM");
    ASSERT_EQ(r.status, 0) << r.report;
    EXPECT_EQ(r.report.find("problem"), std::string::npos) << r.report;
    EXPECT_EQ(Read_file(d / "S/sub/doc.txt"), "doc");
    EXPECT_FALSE(Entry_exists(d / "S/doc.txt"));
    EXPECT_TRUE(Has_line(r.report, "journal 1 " + (d / "S/doc.txt") + " > " + (d / "S/sub/doc.txt"))) << r.report;
}

// A ".part" that holds every byte needs no more room: it is placed on a
// disk with less free space than the file's size, and the copy is told as
// one (it wrote no byte, yet placed the file).
TEST_F(Copy_told, A_complete_part_on_a_nearly_full_disk_is_placed) {
    Scoped_mount small = Scoped_mount::Tmpfs(d / "T", "size=20m");
    if (!small.Ok()) GTEST_SKIP() << small.Why();
    const std::string film(12 << 20, 'f');
    d.Write("S/film.mkv", film);
    d.Write("T/film.mkv.part", film);  // 8 MB left free for a 12 MB file
    const auto r = Run_driver(Args(d / "T", false, {"film.mkv"}));
    ASSERT_EQ(r.status, 0) << r.report;
    EXPECT_EQ(r.report.find("problem"), std::string::npos) << r.report;
    EXPECT_EQ(Read_file(d / "T/film.mkv"), film);
    EXPECT_FALSE(Entry_exists(d / "T/film.mkv.part"));
    EXPECT_TRUE(Has_line(r.report, "done 1")) << r.report;
    EXPECT_EQ(r.report.find("Nothing copied"), std::string::npos) << r.report;
}

// A conflict passed over by the answer "Skip" is counted as skipped, in a
// folder merged by a move within one file system as in a copy; the move's
// source folder, which keeps the skipped file, stays and is not counted as
// moved either.
TEST_F(Copy_told, A_conflict_skipped_by_the_answer_is_counted) {
    for (const bool move : {false, true}) {
        Remove_tree(d / "S");
        Remove_tree(d / "T");
        d.Write("S/A/f", "new");
        d.Write("S/A/g", "g");
        d.Write("T/A/f", "old");
        auto args = Args(d / "T", move, {"A"});
        args.insert(args.end(), {"--dirs-answer", "MERGE", "--files-answer", "SKIP"});
        const auto r = Run_driver(args);
        ASSERT_EQ(r.status, 0) << r.report;
        EXPECT_EQ(Read_file(d / "T/A/f"), "old") << move;
        EXPECT_EQ(Read_file(d / "T/A/g"), "g") << move;
        EXPECT_TRUE(Has_line(r.report, move ? "skipped 2" : "skipped 1")) << move << "\n" << r.report;
        EXPECT_EQ(Read_file(d / "S/A/f"), "new") << move;
    }
}

// The log's lines past its first `from` bytes, "KIND SOURCE > DESTINATION NOTE" each.
std::vector<std::string> Log_lines(const std::string& log, size_t from) {
    const std::string text = Read_file(log);
    std::vector<std::string> out;
    size_t at = std::min(from, text.size());
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const St_journal_item it = Journal_parse_line(std::string_view(text).substr(at, end - at));
        out.push_back(std::string(Journal_kind_name(it.Kind)) + " " + it.Source.Text() + " > " + it.Destination.Text() +
                      (it.Note.Empty() ? "" : " " + it.Note.Text()));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// The problems a prompt asked, "KIND MESSAGE" each.
std::vector<std::string> Asked(const std::string& report) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = ("\n" + report).find("\nproblem ", at)) != std::string::npos) {
        const size_t end = report.find('\n', at);
        out.push_back(report.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8));
        at = end == std::string::npos ? report.size() : end;
    }
    return out;
}

std::vector<std::string> Trashed_in(const std::string& trash) {
    std::vector<std::string> names;
    for (const std::string& n : Names_in(trash + "/files")) names.push_back(n);
    return names;
}

TEST_F(Copy_told, Overwrite_takes_the_old_file_out_only_when_the_new_one_can_take_its_place) {
    Scoped_mount small = Scoped_mount::Tmpfs(d / "T", "size=50m");
    if (!small.Ok()) GTEST_SKIP() << small.Why();
    const std::string old_big(30 << 20, 'o'), old_small(1000, 'o');
    d.Write("T/film.mkv", old_big);
    d.Write("S/film.mkv", std::string(40 << 20, 'n'));
    d.Write("T/note.txt", old_small);
    d.Write("S/note.txt", std::string(2000, 'n'));
    struct Case {
        const char* what;
        const char* name;
        const char* plan;
        const char* told;  // in the problem asked
    } const cases[] = {
        // 20 MB free for 40 MB: refused before the old file goes anywhere (the big-file worker).
        {"no room", "film.mkv", "", "disk space available"},
        // Room enough, and the write fails after the old file went to the trash: it comes back.
        {"the copy fails", "note.txt", "copy_range:1:ENOSPC+", "back in its place"},
    };
    const std::string log = home + "/.local/share/Kestrel/Operations.log";
    for (const Case& c : cases) {
        const size_t log_was = Read_file(log).size();
        const auto r = Run_driver(
            [&] {
                auto a = Args(d / "T", false, {c.name});
                a.insert(a.end(), {"--files-answer", "OVERWRITE"});
                return a;
            }(),
            c.plan);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.report;
        const std::vector<std::string> asked = Asked(r.report);
        ASSERT_FALSE(asked.empty()) << c.what << "\n" << r.report;
        EXPECT_NE(asked.back().find(c.told), std::string::npos) << c.what << "\n" << r.report;
        EXPECT_EQ(Read_file(d / "T/" + c.name), std::string(c.name) == "film.mkv" ? old_big : old_small) << c.what;
        EXPECT_EQ(Trashed_in(d / "T/.Trash-0"), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(Names_in(d / "T/.Trash-0/info"), std::vector<std::string>{}) << c.what;
        // The journal never says the old file was deleted: a DELETE written
        // ahead of its trashing is closed once it came back.
        const std::string deleted = "DELETE " + (d / "T/") + c.name + " > ";
        const std::vector<std::string> lines = Log_lines(log, log_was);
        const auto ahead = std::find(lines.begin(), lines.end(), deleted);
        const auto closed = std::find(lines.begin(), lines.end(), deleted + " NOT_DELETED");
        EXPECT_EQ(ahead == lines.end(), closed == lines.end()) << c.what << ": " << ::testing::PrintToString(lines);
        EXPECT_LT(ahead, closed) << c.what;
        if (std::string(c.name) == "note.txt") {
            EXPECT_NE(closed, lines.end()) << c.what << ": " << ::testing::PrintToString(lines);
            EXPECT_TRUE(Has_line(r.report, "journal 3 " + (d / "T/note.txt") + " >  NOT_DELETED")) << r.report;
        }
    }
    // An overwrite that is carried out: the old file in the trash, and the journal says so.
    const auto r = Run_driver(
        [&] {
            auto a = Args(d / "T", false, {"note.txt"});
            a.insert(a.end(), {"--files-answer", "OVERWRITE"});
            return a;
        }());
    ASSERT_EQ(r.status, 0) << r.report;
    EXPECT_EQ(Read_file(d / "T/note.txt"), std::string(2000, 'n'));
    ASSERT_EQ(Trashed_in(d / "T/.Trash-0"), std::vector<std::string>{"note.txt"}) << r.report;
    EXPECT_EQ(Read_file(d / "T/.Trash-0/files/note.txt"), old_small);
    // To the trash: the DELETE line's destination is "", and it comes before
    // the COPY line of the copy that took its place (the first try, before
    // the answer, is closed as not copied).
    const size_t deleted = r.report.find("journal 3 " + (d / "T/note.txt") + " > \n");
    const size_t copied = r.report.rfind("journal 0 " + (d / "S/note.txt") + " > " + (d / "T/note.txt") + "\n");
    EXPECT_NE(deleted, std::string::npos) << r.report;
    EXPECT_NE(copied, std::string::npos) << r.report;
    EXPECT_LT(deleted, copied) << r.report;
    EXPECT_EQ(r.report.find(".Trash-0/files"), std::string::npos) << r.report;

    // The copy fails and the old file can't come back: it stays in the
    // trash, told, and its DELETE line stands unclosed.
    d.Write("T/memo.txt", old_small);
    d.Write("S/memo.txt", std::string(2000, 'n'));
    const size_t log_was = Read_file(log).size();
    const auto stays = Run_driver(
        [&] {
            auto a = Args(d / "T", false, {"memo.txt"});
            a.insert(a.end(), {"--files-answer", "OVERWRITE"});
            return a;
        }(),
        "copy_range:1:ENOSPC+,rename:2:EIO@/.Trash-0/files/");
    ASSERT_EQ(stays.status, 0) << stays.report;
    EXPECT_NE(stays.report.find("stays in the trash"), std::string::npos) << stays.report;
    EXPECT_FALSE(Entry_exists(d / "T/memo.txt"));
    EXPECT_EQ(Read_file(d / "T/.Trash-0/files/memo.txt"), old_small);
    const std::vector<std::string> lines = Log_lines(log, log_was);
    const std::string deleted_memo = "DELETE " + (d / "T/memo.txt") + " > ";
    EXPECT_NE(std::find(lines.begin(), lines.end(), deleted_memo), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::find(lines.begin(), lines.end(), deleted_memo + " NOT_DELETED"), lines.end())
        << ::testing::PrintToString(lines);
}

TEST_F(Copy_told, One_question_per_cause_and_ignore_skips_a_file_that_cannot_be_written) {
    for (int i = 0; i < 12; ++i) d.Write("S/F/f" + std::to_string(i), std::string(200000, 'a' + i));
    d.Write("S/big.bin", std::string(2 << 20, 'b'));
    mkdir((d / "T").c_str(), 0755);
    struct Case {
        const char* what;
        std::string to;
        const char* name;
        const char* plan;
        const char* answer;  // to the error prompt
        const char* told;    // in every problem asked
        size_t questions;
    } cases[] = {
        // 1 MB for 2.4 MB: asked once, the rest take the answer.
        {"a full target", d / "full", "F", "", "SKIP", "disk space", 1},
        // Nothing is written on a read-only disk, whatever its room.
        {"a read-only target", d / "ro", "big.bin", "", "SKIP", "Read-only file system", 1},
        // The folder F can't be made: asked once, not once per file in it.
        {"a target folder that can't be made", d / "T", "F", "mkdir:1:EACCES+", "SKIP", "Permission denied", 1},
        // Ignore on a write error skips that file: each asked once, none tried again at once.
        {"ignore on write errors", d / "T", "F", "copy_range:1:EIO+,write:1:EIO+@/T/", "IGNORE", "Input/output error", 12},
    };
    Scoped_mount full = Scoped_mount::Tmpfs(d / "full", "size=1m");
    Scoped_mount ro = Scoped_mount::Tmpfs(d / "ro", "size=1m,ro");
    if (!full.Ok() || !ro.Ok()) GTEST_SKIP() << full.Why() << " " << ro.Why();
    for (const Case& c : cases) {
        auto args = Args(c.to, false, {c.name});
        args.insert(args.end(), {"--errors-answer", c.answer, "--timeout-ms", "20000"});
        const auto r = Run_driver(args, c.plan);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.report;
        const std::vector<std::string> asked = Asked(r.report);
        EXPECT_EQ(asked.size(), c.questions) << c.what << "\n" << r.report;
        for (const std::string& q : asked) EXPECT_NE(q.find(c.told), std::string::npos) << c.what << ": " << q;
        Remove_tree(c.to + "/F");
    }
}

}  // namespace
