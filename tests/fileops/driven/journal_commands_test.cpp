// Paste and drop hand their items to the copy and move windows, whose acts
// each write their journal line first: a journal that takes no line stops
// them before anything is acted on, with the message window; and an act
// leaves one line in the journal, never a second one written after it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/files/fs_helpers.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/journal_items.h"
#include "tests/fileops/tree_check.h"

namespace {

struct Command {
    const char* what;
    const char* how;  // the driver's option: "--paste" or "--drop"
    bool move;
};
const Command kCommands[] = {
    {"paste of copied items", "--paste", false},
    {"paste of cut items", "--paste", true},
    {"drop, copying", "--drop", false},
    {"drop, moving", "--drop", true},
};

TEST(Journal_commands, A_journal_that_takes_no_line_stops_paste_and_drop_before_any_act) {
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.what);
        Temp_dir d;
        d.Write("S/a", "aaa");
        d.Write("S/b", "bbb");
        d.Write("S/dir/inner", "in");
        mkdir((d / "T").c_str(), 0755);
        const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
        ASSERT_TRUE(Make_parent_folders(log, 0700).Ok());
        ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        std::vector<std::string> args = {"--home", home, "--from", d / "S", c.how, d / "T", "--timeout-ms", "60000"};
        if (c.move) args.push_back("--move");
        for (const char* n : {"a", "b", "dir"}) args.push_back(n);
        const kx_tree_check::Driver_result r = kx_tree_check::Run_driver(args);
        EXPECT_EQ(r.status, 0) << r.report;
        EXPECT_EQ(Read_file(d / "S/a"), "aaa");
        EXPECT_EQ(Read_file(d / "S/b"), "bbb");
        EXPECT_EQ(Read_file(d / "S/dir/inner"), "in");
        EXPECT_TRUE(Names_in(d / "T").empty()) << "acted on without its line";
        const size_t shown = r.report.find("message_window ");
        ASSERT_NE(shown, std::string::npos) << r.report;
        const std::string message = r.report.substr(shown, r.report.find('\n', shown) - shown);
        EXPECT_NE(message.find("The journal could not be written, so nothing more is copied or moved"), std::string::npos)
            << message;
        EXPECT_NE(message.find(log), std::string::npos) << "the message names the journal: " << message;
        struct stat st {};
        ASSERT_EQ(lstat(log.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it is";
    }
}

// Each command's acts through the window, into one journal: one row for each
// act, and no line written twice (a folder's move has its "in part" line
// before the act and its last word after it, which the view folds into one
// row). A move across file systems removes its sources after the copies,
// whose lines were written before them.
TEST(Journal_commands, Each_act_has_one_line_whatever_command_made_it) {
    Temp_dir d;
    const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
    ASSERT_TRUE(Make_parent_folders(log, 0700).Ok());
    std::optional<Scoped_mount> other;
    mkdir((d / "X").c_str(), 0755);
    other.emplace(Scoped_mount::Tmpfs(d / "X"));
    const std::string far = other->Ok() ? "X" : "Y";  // another file system when one can be had
    std::vector<std::pair<std::string, std::string>> expected;
    for (const Command& c : kCommands) {
        const std::string from = std::string("S_") + c.how[2] + (c.move ? "m" : "c");
        const std::string to = far + "/" + from;
        d.Write(from + "/a", "aaa");
        d.Write(from + "/dir/inner", "in");
        mkdir((d / (far)).c_str(), 0755);
        mkdir((d / to).c_str(), 0755);
        std::vector<std::string> args = {"--home", home, "--from", d / from, c.how, d / to, "--timeout-ms", "60000"};
        if (c.move) args.push_back("--move");
        args.push_back("a");
        args.push_back("dir");
        const kx_tree_check::Driver_result r = kx_tree_check::Run_driver(args);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.report;
        EXPECT_EQ(Read_file(d / (to + "/a")), "aaa") << c.what;
        EXPECT_EQ(Read_file(d / (to + "/dir/inner")), "in") << c.what;
        EXPECT_EQ(Entry_exists(d / (from + "/a")), !c.move) << c.what;
        const char* caption = c.move ? "Move" : "Copy";
        expected.emplace_back(d / (from + "/a"), caption);
        expected.emplace_back(d / (from + "/dir/"), caption);
    }
    std::vector<std::pair<std::string, std::string>> rows = Journal_rows_as_shown(log);
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    std::set<std::tuple<int, std::string, std::string, std::string>> seen;
    for (const St_journal_item& it : Journal_records_as_viewed(log))
        EXPECT_TRUE(seen.emplace(int(it.Kind), it.Source.Text(), it.Destination.Text(), it.Note.Text()).second)
            << "written twice: " << Journal_record_line(it);
}

}  // namespace
