// "Shorten too long file names" through the driver's real main window: a
// target whose file system refuses the name as too long gets the first half
// of the name plus one character, on every way a target is made, and the
// journal names what was written. The target's refusal is made by the fault
// seam (ENAMETOOLONG for every call naming the long name below the target):
// the disks here all take names of 255 bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/journal_items.h"
#include "tests/fileops/tree_check.h"

namespace {

using kx_tree_check::Run_driver;

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// 100 letters of two bytes each: half of its 200 bytes and one letter more is 51 letters.
const std::string kLong = Repeat("д", 100);
const std::string kShort = Repeat("д", 51);

// Every call that makes or opens a name holding `folder` + the long name fails as too long.
std::string Too_long_below(const std::string& folder) {
    std::string plan;
    for (const char* call : {"open", "link", "rename", "mkdir", "symlink"})
        plan += std::string(plan.empty() ? "" : ",") + call + ":1:ENAMETOOLONG+@" + folder + "/" + kLong;
    return plan;
}

// The target of each journal record that stands, read as the journal view
// reads it: a line written ahead for a name then refused is closed by a
// second one noted "NOT_COPIED" or "NOT_MOVED", and neither counts.
std::vector<std::string> Journal_targets(const std::string& home) {
    std::vector<std::string> out, closed;
    for (const St_journal_item& it : Journal_records_as_viewed(home + "/.local/share/Kestrel/Operations.log")) {
        if (it.Kind != Journal_kind::COPY && it.Kind != Journal_kind::MOVE) continue;
        const bool closing = it.Note.View() == kJournal_not_moved || it.Note.View() == "NOT_COPIED";
        (closing ? closed : out).push_back(it.Destination.Text());
    }
    std::erase_if(out, [&](const std::string& t) { return std::find(closed.begin(), closed.end(), t) != closed.end(); });
    return out;
}

// The journal's records, for the failure messages.
std::string Journal_text(const std::string& home) {
    std::string text;
    for (const St_journal_item& it : Journal_records_as_viewed(home + "/.local/share/Kestrel/Operations.log"))
        text += Journal_record_line(it) + "\n";
    return text;
}

class Shorten_names : public ::testing::Test {
protected:
    Temp_dir d;
    std::string home;
    int runs = 0;
    // A home of its own for the next run: its journal holds that run's records alone.
    void New_home() {
        home = d / ("home" + std::to_string(++runs));
        mkdir(home.c_str(), 0755);
    }
};

TEST_F(Shorten_names, A_name_refused_as_too_long_is_written_shorter_on_every_way_or_told) {
    Scoped_mount other = Scoped_mount::Tmpfs(d / "M");
    if (!other.Ok()) GTEST_SKIP() << other.Why();
    mkdir((d / "T").c_str(), 0755);
    const std::string small = "small bytes", big(12 << 20, 'b');
    struct Case {
        const char* what;
        std::string source;  // below S
        std::string bytes;   // of the file (or of the folder's file "f")
        bool folder;
        bool move;
        std::string to;
        int kind;  // of its journal line
    } const cases[] = {
        {"a small file", kLong + ".txt", small, false, false, d / "T", 0},
        {"a big file", kLong + ".mkv", big, false, false, d / "T", 0},
        {"a folder made in the target", kLong, small, true, false, d / "T", 0},
        {"a file moved by a rename", kLong + ".txt", small, false, true, d / "T", 1},
        {"a folder moved by a rename", kLong, small, true, true, d / "T", 1},
        {"a file moved to another file system", kLong + ".txt", small, false, true, d / "M", 1},
        {"a folder moved to another file system", kLong, small, true, true, d / "M", 1},
    };
    for (const Case& c : cases) {
        const std::string short_name = c.folder ? kShort : kShort + c.source.substr(kLong.size());
        for (const bool on : {true, false}) {
            const std::string what = std::string(c.what) + (on ? "" : ", the option off");
            Remove_tree(d / "S");
            for (const std::string& t : {d / "T", d / "M"})
                for (const std::string& n : Names_in(t)) Remove_tree(t + "/" + n);
            d.Write("S/" + c.source + (c.folder ? "/f" : ""), c.bytes);
            New_home();
            std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", c.to, "--timeout-ms", "60000"};
            if (c.move) args.push_back("--move");
            if (!on) args.push_back("--no-shorten");
            args.push_back(c.source);
            const auto r = Run_driver(args, Too_long_below(c.to));
            ASSERT_EQ(r.status, 0) << what << "\n" << r.report;
            const std::string placed = c.to + "/" + short_name;
            const std::string file = c.folder ? placed + "/f" : placed;
            if (on) {
                EXPECT_EQ(Read_file(file), c.bytes) << what << "\n" << r.report;
                EXPECT_EQ(Names_in(c.to), std::vector<std::string>{short_name}) << what;
                EXPECT_EQ(r.report.find("problem"), std::string::npos) << what << "\n" << r.report;
                EXPECT_NE(Entry_exists(d / "S/" + c.source), c.move) << what;
                // The journal names the name written; the one refused only in a record closed as not done.
                const std::vector<std::string> targets = Journal_targets(home);
                EXPECT_TRUE(std::any_of(targets.begin(), targets.end(),
                                        [&](const std::string& t) { return t.starts_with(placed); }))
                    << what << "\n" << Journal_text(home);
                for (const std::string& t : targets)
                    EXPECT_EQ(t.find(kLong), std::string::npos) << what << ": " << t << "\n" << Journal_text(home);
            } else {
                // Nothing placed, the source whole, and the problem asked.
                EXPECT_EQ(Names_in(c.to), std::vector<std::string>{}) << what << "\n" << r.report;
                EXPECT_EQ(Read_file(d / "S/" + c.source + (c.folder ? "/f" : "")), c.bytes) << what;
                EXPECT_NE(r.report.find("File name too long"), std::string::npos) << what << "\n" << r.report;
                if (!c.folder) {
                    EXPECT_NE(r.report.find("problem 5 Could not copy file."), std::string::npos)
                        << what << "\n" << r.report;
                }
            }
        }
    }
}

// A task's folder whose shorter name is taken gets the next one, and a
// folder inside it refused too is made shorter as well: the journal names
// the folders as made, never the taken one nor a name refused.
TEST_F(Shorten_names, A_folder_whose_shorter_name_is_taken_and_one_inside_it_are_journalled_as_made) {
    d.Write("S/" + kLong + "/f", "f");
    d.Write("S/" + kLong + "/" + kLong + "/g", "g");
    d.Write("T/" + kShort + "/theirs", "theirs");
    New_home();
    const std::string next = d / "T/" + kShort + "1";
    const auto r = Run_driver({"--home", home, "--from", d / "S", "--to", d / "T", "--timeout-ms", "60000", kLong},
                              Too_long_below(d / "T") + "," + Too_long_below(next));
    ASSERT_EQ(r.status, 0) << r.report;
    EXPECT_EQ(r.report.find("problem"), std::string::npos) << r.report;
    EXPECT_EQ(Read_file(next + "/f"), "f");
    EXPECT_EQ(Read_file(next + "/" + kShort + "/g"), "g");
    EXPECT_EQ(Names_in(d / "T/" + kShort), std::vector<std::string>{"theirs"});
    const std::vector<std::string> targets = Journal_targets(home);
    EXPECT_NE(std::find(targets.begin(), targets.end(), next + "/"), targets.end()) << Journal_text(home);
    for (const std::string& t : targets) {
        EXPECT_EQ(t.find(kLong), std::string::npos) << t << "\n" << Journal_text(home);
        EXPECT_FALSE(t.starts_with(d / "T/" + kShort + "/")) << t << "\n" << Journal_text(home);
    }
}

// A shortened folder holding more items than a record batch, with a
// shortened folder inside it: the lines written ahead for its items name
// the folders as made, copied and moved to another file system.
TEST_F(Shorten_names, The_lines_written_ahead_for_a_shortened_folder_name_it_as_made) {
    Scoped_mount other = Scoped_mount::Tmpfs(d / "M");
    if (!other.Ok()) GTEST_SKIP() << other.Why();
    for (const bool move : {false, true}) {
        Remove_tree(d / "S");
        for (const std::string& n : Names_in(d / "M")) Remove_tree(d / "M/" + n);
        for (int i = 0; i < 300; ++i) {
            d.Write("S/" + kLong + "/f" + std::to_string(i), "f");
            d.Write("S/" + kLong + "/" + kLong + "/g" + std::to_string(i), "g");
        }
        New_home();
        std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "M", "--timeout-ms", "60000"};
        if (move) args.push_back("--move");
        args.push_back(kLong);
        const auto r = Run_driver(args, Too_long_below(d / "M") + "," + Too_long_below(d / "M/" + kShort));
        ASSERT_EQ(r.status, 0) << r.report;
        EXPECT_EQ(r.report.find("problem"), std::string::npos) << r.report;
        const std::string placed = d / "M/" + kShort;
        EXPECT_EQ(Names_in(placed).size(), 301u) << move;
        EXPECT_EQ(Names_in(placed + "/" + kShort).size(), 300u) << move;
        const std::vector<std::string> targets = Journal_targets(home);
        EXPECT_NE(std::find(targets.begin(), targets.end(), placed + "/"), targets.end()) << Journal_text(home);
        for (const std::string& t : targets) {
            EXPECT_EQ(t.find(kLong), std::string::npos) << t;
            EXPECT_TRUE(t.starts_with(placed + "/")) << t;
        }
    }
}

// Names that grow past the disk's 255 bytes on their way, with no fault
// made: a big file's ".part" (written unnamed then, the name itself fits),
// and the free name a copy into its own folder gets.
TEST_F(Shorten_names, Names_that_grow_too_long_on_the_way_are_placed) {
    const std::string film = Repeat("f", 251) + ".mkv";  // 255 bytes: no room for ".part"
    const std::string big(12 << 20, 'b');
    d.Write("S/" + film, big);
    mkdir((d / "T").c_str(), 0755);
    New_home();
    const auto copied = Run_driver({"--home", home, "--from", d / "S", "--to", d / "T", film});
    ASSERT_EQ(copied.status, 0) << copied.report;
    EXPECT_EQ(copied.report.find("problem"), std::string::npos) << copied.report;
    EXPECT_EQ(Read_file(d / "T/" + film), big);
    EXPECT_EQ(Names_in(d / "T"), std::vector<std::string>{film});

    // Its free name beside itself ("...1.txt") is one byte too long: half of it and one more.
    const std::string note = Repeat("n", 251) + ".txt";
    d.Write("S/" + note, "note");
    for (const bool on : {true, false}) {
        New_home();
        std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "S", "--files-answer",
                                         "RenameSource", note};
        if (!on) args.insert(args.begin(), "--no-shorten");
        const auto r = Run_driver(args);
        ASSERT_EQ(r.status, 0) << r.report;
        if (on) {
            EXPECT_EQ(Read_file(d / "S/" + Repeat("n", 127) + ".txt"), "note") << r.report;
            EXPECT_TRUE(Journal_targets(home) == std::vector<std::string>{d / "S/" + Repeat("n", 127) + ".txt"})
                << Journal_text(home);
        } else {
            EXPECT_NE(r.report.find("problem 5 Could not copy file."), std::string::npos) << r.report;
        }
        EXPECT_EQ(Names_in(d / "S").size(), 3u) << on;  // the film, the note, one copy (made while on)
    }
}

}  // namespace
