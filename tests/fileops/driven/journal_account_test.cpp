// A moved folder's journal lines say what became of it: moved whole, moved
// in part (some of it stayed in the source), or not moved at all; and a move
// that moved nothing says "Nothing moved" and leaves no empty folder behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "fileops/journal_writer.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/tree_check.h"

namespace {

// The journal's lines about `source`, oldest first, as "KIND NOTE" ("MOVE " for a plain line).
std::vector<std::string> Lines_about(const std::string& log, const std::string& source) {
    std::vector<std::string> out;
    const std::string text = Read_file(log);
    size_t a = 0;
    while (a < text.size()) {
        size_t b = text.find('\n', a);
        if (b == std::string::npos) b = text.size();
        const St_journal_item it = Journal_parse_line(std::string_view(text).substr(a, b - a + 1));
        if (it.Source.View() == source) out.push_back(std::string(Journal_kind_name(it.Kind)) + " " + it.Note.Text());
        a = b + 1;
    }
    return out;
}

TEST(Journal_account, A_moved_folders_last_line_says_how_it_went) {
    const struct {
        const char* what;
        std::string plan;
        std::vector<std::string> lines;  // about the folder, in order
        bool source_stays, target_stays;
        const char* report;  // a text the report holds ("" none asked)
    } cases[] = {
        {"moved whole", "", {"MOVE IN_PART", "MOVE "}, false, true, ""},
        // Its files moved; the folder's own attribute did not land, so it stays.
        {"moved in part: the folder's attributes refused", "xattr:4:EOPNOTSUPP", {"MOVE IN_PART"}, true, true, ""},
        // No file could be read: nothing left the source. (The faults reach only
        // the file's own reads: the journal and the rest of the process read too.)
        {"not moved", "copy_range:1:EIO+@/S/A/f,read:1:EIO+@/S/A/f", {"MOVE IN_PART", "MOVE NOT_MOVED"}, true, false,
         "Nothing moved"},
    };
    for (const auto& c : cases) {
        Temp_dir d;
        const std::string home = d / "home";
        mkdir(home.c_str(), 0755);
        d.Write("S/A/f", "file bytes");
        if (setxattr((d / "S/A").c_str(), "user.folder", "blue", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
        Scoped_mount other = Scoped_mount::Tmpfs(d / "T");
        if (!other.Ok()) GTEST_SKIP() << "the move needs another file system: " << other.Why();
        const auto r = kx_tree_check::Run_driver(
            {"--home", home, "--from", d / "S", "--to", d / "T", "--move", "--timeout-ms", "60000", "A"}, c.plan);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.report;
        const std::string log = home + "/.local/share/Kestrel/Operations.log";
        EXPECT_EQ(Lines_about(log, d / "S/A/"), c.lines) << c.what << "\n" << Read_file(log);
        EXPECT_EQ(Entry_exists(d / "S/A"), c.source_stays) << c.what;
        EXPECT_EQ(Entry_exists(d / "T/A"), c.target_stays) << c.what << ": an empty folder left in the target";
        if (*c.report != '\0') {
            EXPECT_NE(r.report.find(std::string("report ") + c.report), std::string::npos) << c.what << "\n" << r.report;
        }
    }
}

// A folder whose target folder can't be made (its name refused as too long,
// "Shorten too long file names" off): nothing of it lands, and its line,
// written ahead, is closed, a copy's as a move's.
TEST(Journal_account, A_folder_whose_target_folder_cannot_be_made_is_closed_as_not_done) {
    const std::string name(200, 'n');
    const struct {
        const char* what;
        std::vector<std::string> files;  // below S/<name>
        bool move;
        std::vector<std::string> lines;
        const char* report;
    } cases[] = {
        {"copy, its files", {"f", "g"}, false, {"COPY ", "COPY NOT_COPIED"}, "Nothing copied"},
        {"copy, a folder inside", {"B/g"}, false, {"COPY ", "COPY NOT_COPIED"}, "Nothing copied"},
        {"move", {"f", "g"}, true, {"MOVE IN_PART", "MOVE NOT_MOVED"}, "Nothing moved"},
    };
    for (const auto& c : cases) {
        Temp_dir d;
        const std::string home = d / "home";
        mkdir(home.c_str(), 0755);
        mkdir((d / "T").c_str(), 0755);
        for (const std::string& f : c.files) d.Write("S/" + name + "/" + f, "bytes of " + f);
        std::string plan;
        for (const char* call : {"mkdir", "open", "rename"})
            plan += std::string(plan.empty() ? "" : ",") + call + ":1:ENAMETOOLONG+@" + (d / "T/") + name;
        std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--no-shorten",
                                         "--timeout-ms", "60000", name};
        if (c.move) args.push_back("--move");
        const auto r = kx_tree_check::Run_driver(args, plan);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.report;
        const std::string log = home + "/.local/share/Kestrel/Operations.log";
        EXPECT_EQ(Lines_about(log, d / ("S/" + name + "/")), c.lines) << c.what << "\n" << Read_file(log);
        EXPECT_NE(r.report.find(std::string("report ") + c.report + "\n"), std::string::npos) << c.what << "\n" << r.report;
        EXPECT_FALSE(Entry_exists(d / ("T/" + name))) << c.what;
    }
}

}  // namespace
