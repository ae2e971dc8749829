// The scan of a task's sources: what it queues, in what order, and what it
// skips or reports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "fileops/copy_move_records.h"
#include "fileops/copy_move_rules.h"
#include "fileops/copy_move_work.h"
#include "tests/common/fault_plan.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"

namespace {

using kx_copy::Scan_found;

// Runs the scan of a copy's sources on the calling thread and compares what it posts, written as
// one line of text per item. Scan builds the source list, gives the scan a job context over a
// local core and turns the collected results into lines; paths lose the temporary folder in front.
// The order of the lines is part of what is expected, except where a folder cannot be read. Moves
// to another file system need a tmpfs mount and are skipped where that cannot be had.
std::string Rel(const std::string& p, const std::string& root) {
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. The 1 drops the slash: with root "/tmp/d", "/tmp/d/A/x" becomes "A/x".
    return p.rfind(root, 0) == 0 ? p.substr(root.size() + 1) : p;
}

// One line per posted item: "A/x > T/A/", "A/B/ > T/A/ del", "skip", "problem 6".
std::string Line(const Scan_found& f, const std::string& root) {
    // Skipped and failed items are told by their kind alone, so the expected lines do not say
    // which path they belong to.
    if (f.kind == Scan_found::Skipped) return "skip";
    if (f.kind == Scan_found::Problem) return "problem " + std::to_string(f.problem.kind);
    std::string s = Rel(f.source, root) + " >";
    for (const std::string& t : f.targets) s += " " + Rel(t, root);
    if (f.delete_source) s += " del";
    if (f.is_link) s += " link";
    return s;
}

// Runs the scan on this thread; answers its lines.
std::vector<std::string> Scan(const Temp_dir& d, const std::vector<std::string>& sources,
                              const std::vector<std::string>& targets, bool move, bool skip_temp = false) {
    std::vector<kx_copy::Scan_source> list;
    for (const std::string& s : sources) {
        kx_copy::Scan_source src;
        // The source keeps its own ending, and that decides: "F/" queues the files inside, "F" is
        // one record for the folder. The targets get their slash in the next line.
        src.source = d / s;
        for (const std::string& t : targets) src.targets.push_back(d / t + "/");
        list.push_back(src);
    }
    // The context posts into this local core, so all results are there when Scan_sources returns
    // and no waiting is needed.
    kx_jobs::Typed_core<Scan_found> core;
    Job_context<Scan_found> c(core);
    kx_copy::Scan_options o;
    o.move = move;
    o.skip_temp = skip_temp;
    // Set whether or not skip_temp is on, so that the option alone makes the difference between
    // the rows.
    o.masks = kx_copy::Default_ignore_masks();
    kx_copy::Scan_sources(list, o, c);
    std::vector<std::string> lines;
    for (const Job_result<Scan_found>& r : core.results) lines.push_back(Line(r.value, d.Path()));
    return lines;
}

using Lines = std::vector<std::string>;

TEST(Copy_scan, A_folder_queues_its_files_then_its_folders_contents) {
    Temp_dir d;
    // y is written before x, so the expected x, y order cannot come from the order of creation.
    d.Write("A/y", "y");
    d.Write("A/x", "x");
    d.Write("A/B/z", "z");
    mkdir((d / "T").c_str(), 0755);
    // The files of a folder come first, then the content of its subfolders.
    EXPECT_EQ(Scan(d, {"A/"}, {"T"}, false), (Lines{"A/x > T/A/", "A/y > T/A/", "A/B/z > T/A/B/"}));
    // A move within one file system is one record: the folder is renamed whole.
    EXPECT_EQ(Scan(d, {"A/"}, {"T"}, true), (Lines{"A/ > T/"}));
    // Onto another file system it also queues each folder after its content, to remove it.
    Scoped_mount other = Scoped_mount::Tmpfs(d / "O");
    // The checks above have run by now, so a machine that allows no mounts loses just this last
    // part.
    if (!other.Ok()) GTEST_SKIP() << other.Why();
    // A folder can be removed only when it is empty, so B follows its file and A comes last of
    // all.
    EXPECT_EQ(Scan(d, {"A/"}, {"O"}, true),
              (Lines{"A/x > O/A/", "A/y > O/A/", "A/B/z > O/A/B/", "A/B/ > O/A/ del", "A/ > O/ del"}));
}

TEST(Copy_scan, Edge_cases_of_the_sources) {
    Temp_dir d;
    mkdir((d / "T").c_str(), 0755);
    // A newline in the name would break a path apart if the targets were handled as lines of text.
    mkdir((d / "T2\nnl").c_str(), 0755);
    mkdir((d / "E").c_str(), 0755);
    mkdir((d / "out").c_str(), 0755);
    d.Write("F/f", "f");
    // With the option on, three of the entries of Z are left out, the empty file, a.tmp and
    // __old__, and "keep" alone is queued.
    d.Write("Z/empty", "");
    d.Write("Z/a.tmp", "tmp");
    d.Write("Z/__old__/x", "x");
    d.Write("Z/keep", "k");
    d.Write("L/plain", "p");
    // Points to a folder, so a scan that followed links would go into it instead of posting one
    // record.
    symlink((d / "out").c_str(), (d / "L/link").c_str());
    // Opening a FIFO for reading waits for a writer, and none exists here: a scan that opened it
    // would hang.
    mkfifo((d / "L/fifo").c_str(), 0644);
    // The empty target name in the last row stands for the temporary folder itself, which already
    // holds F.
    struct Case {
        const char* name;
        std::vector<std::string> sources;
        std::vector<std::string> targets;
        bool move;
        bool skip_temp;
        Lines expected;
    } const cases[] = {
        {"an empty folder is one record", {"E/"}, {"T"}, false, false, {"E/ > T/"}},
        {"two targets, one named with a newline", {"F/"}, {"T", "T2\nnl"}, false, false,
         {"F/f > T/F/ T2\nnl/F/"}},
        {"a folder without its slash is one record", {"F"}, {"T"}, false, false, {"F/ > T/"}},
        {"a missing source is skipped", {"nothing/", "nothing"}, {"T"}, false, false, {"skip", "skip"}},
        {"skip temporary files", {"Z/"}, {"T"}, false, true, {"skip", "skip", "skip", "Z/keep > T/Z/"}},
        {"without the option all is queued", {"Z/"}, {"T"}, false, false,
         {"Z/a.tmp > T/Z/", "Z/empty > T/Z/", "Z/keep > T/Z/", "Z/__old__/x > T/Z/__old__/"}},
        {"a link is one record, a FIFO is skipped unopened", {"L/"}, {"T"}, false, false,
         {"skip", "L/link > T/L/ link", "L/plain > T/L/"}},
        {"a folder into itself is refused", {"F/"}, {"F/sub"}, false, false, {"problem 0"}},
        {"a move into the folder that holds it is refused", {"F/"}, {""}, true, false, {"problem 7"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Scan(d, c.sources, c.targets, c.move, c.skip_temp), c.expected) << c.name;
}

TEST(Copy_scan, A_folder_that_cannot_be_read_is_reported_never_empty) {
    Temp_dir d;
    d.Write("A/B/z", "z");
    d.Write("A/x", "x");
    mkdir((d / "T").c_str(), 0755);
    Scoped_mount other = Scoped_mount::Tmpfs(d / "O");  // a move onto it lists the folder
    for (bool move : {false, true}) {
        // The copy in the first round needs no mount and has been checked by the time this can
        // skip.
        if (move && !other.Ok()) GTEST_SKIP() << other.Why();
        // The first read of the folder works and the later ones fail, so the error comes in the
        // middle of a listing. Taken for the end of the folder, it would drop the remaining
        // entries without a word.
        kx_os::Fault read_fails{kx_os::Call::Readdir, 2, EACCES, kx_os::Fault::Fail, true};
        read_fails.in_path = d.Path();  // another thread's folder reads can't take its turn
        Fault_plan_scope faults({read_fails});
        const Lines lines = Scan(d, {"A/"}, {move ? "O" : "T"}, move);
        ASSERT_FALSE(lines.empty());
        // How much was queued before the failure is left open; the problem line just has to be
        // among the results.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "problem 6"), lines.end()) << ::testing::PrintToString(lines);
    }
}

}  // namespace
