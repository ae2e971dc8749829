// The journal is written ahead of the acts, through the real window: a
// journal that takes no line stops the operation before anything is acted
// on and says so in a message window, naming the journal; a move whose
// sources can't be removed ends as `mv` does; an overwrite's DELETE line
// comes first and says "to the trash" as the format does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "fileops/journal.h"
#include "fileops/journal_writer.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/fileops/journal_items.h"
#include "tests/fileops/tree_check.h"

namespace {

TEST(Journal_ahead, A_journal_that_takes_no_line_stops_the_operation_before_any_act_and_says_where_it_is) {
    const struct {
        const char* what;
        const char* plan;  // the journal's calls made to fail; "" for the file set up in its place
        const char* stands;  // "fifo", "devnull": what stands at the log's path instead
    } journals[] = {
        {"its writes fail", "write:1:EIO+@Kestrel/Operations", ""},
        {"its syncs fail", "fsync:1:EIO+", ""},
        // Told once the writer opens regular files only.
        {"the log is a FIFO", "", "fifo"},
        {"the log is a link to /dev/null", "", "devnull"},
    };
    const struct {
        const char* what;
        bool move, other_fs;
    } operations[] = {{"move, one file system", true, false}, {"move, two file systems", true, true},
                      {"copy", false, false}};
    for (const auto& j : journals) {
        for (const auto& o : operations) {
            const std::string what = std::string(o.what) + ", " + j.what;
            Temp_dir d;
            const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
            std::vector<std::string> names;
            for (int i = 0; i < 30; ++i) {
                names.push_back("f" + std::to_string(i));
                d.Write("S/" + names.back(), "content " + names.back());
            }
            d.Write("home/.local/share/Kestrel/.keep", "");
            mkdir((d / "T").c_str(), 0755);
            std::optional<Scoped_mount> other;
            if (o.other_fs) {
                other.emplace(Scoped_mount::Tmpfs(d / "T"));
                if (!other->Ok()) GTEST_SKIP() << other->Why();
            }
            if (std::string(j.stands) == "fifo") {
                ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
            } else if (std::string(j.stands) == "devnull") {
                ASSERT_EQ(symlink("/dev/null", log.c_str()), 0);
            }
            std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--timeout-ms", "60000"};
            if (o.move) args.push_back("--move");
            args.insert(args.end(), names.begin(), names.end());
            const auto r = kx_tree_check::Run_driver(args, j.plan);
            EXPECT_EQ(r.status, 0) << what << "\n" << r.report;
            for (const std::string& n : names) {
                EXPECT_EQ(Read_file(d / ("S/" + n)), "content " + n) << what << ": the source went";
                EXPECT_FALSE(Entry_exists(d / ("T/" + n))) << what << ": acted on without its line";
            }
            // A message window, not only the status line, and it names the journal.
            const size_t shown = r.report.find("message_window ");
            ASSERT_NE(shown, std::string::npos) << what << "\n" << r.report;
            const std::string message = r.report.substr(shown, r.report.find('\n', shown) - shown);
            EXPECT_NE(message.find("journal could not be written"), std::string::npos) << what << "\n" << message;
            EXPECT_NE(message.find(log), std::string::npos) << what << "\n" << message;
        }
    }
}

// From a source folder an ordinary user can't change (mode 0555) to
// another file system: each file is copied and stays in its source; the
// report counts them, each message names its path, and the journal closes
// each file's line as not moved.
TEST(Journal_ahead, A_move_whose_sources_cannot_be_removed_ends_as_mv_does) {
    Temp_dir d;
    const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
    std::vector<std::string> names;
    for (int i = 1; i <= 5; ++i) {
        names.push_back("f" + std::to_string(i));
        d.Write("S/" + names.back(), "content " + names.back());
    }
    d.Write("home/.keep", "");
    mkdir((d / "T").c_str(), 0755);
    Scoped_mount other = Scoped_mount::Tmpfs(d / "T");
    if (!other.Ok()) GTEST_SKIP() << other.Why();
    Hand_over_tree(d.Path());
    ASSERT_EQ(chmod((d / "S").c_str(), 0555), 0);
    const std::string driver = kx_tree_check::Driver_copy_in(d / "bin");
    ASSERT_NE(driver, "");
    std::string report;
    const Child_outcome child = Run_unprivileged([&] {
        kx_tree_check::Use_copied_suppressions(d / "bin");
        std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--move"};
        args.insert(args.end(), names.begin(), names.end());
        const auto r = kx_tree_check::Run_driver(driver, args);
        if (r.status != 0) return "driver status " + std::to_string(r.status) + ": " + r.report;
        std::string failure;
        if (r.report.find("done 0\n") == std::string::npos || r.report.find("skipped 5\n") == std::string::npos)
            failure += "the counts call them moved; ";
        if (r.report.find("5 moved items stay in the source folder") == std::string::npos)
            failure += "the report does not say how many stayed; ";
        if (r.report.find("message_window ") == std::string::npos) failure += "no message window; ";
        for (const std::string& n : names) {
            const std::string path = "'" + (d / ("S/" + n)) + "': Permission denied";
            bool named = false;
            for (size_t at = r.report.find("problem "); at != std::string::npos; at = r.report.find("problem ", at + 1))
                named = named || r.report.substr(at, r.report.find('\n', at) - at).find(path) != std::string::npos;
            if (!named) failure += "no message names " + path + "; ";
        }
        return failure.empty() ? failure : failure + "\n" + r.report;
    });
    chmod((d / "S").c_str(), 0755);
    if (child.skipped) GTEST_SKIP() << child.failure;
    EXPECT_EQ(child.failure, "");
    const std::vector<St_journal_item> records = Journal_records_as_viewed(log);
    std::vector<std::string> lines;
    for (const St_journal_item& it : records) lines.push_back(Journal_record_line(it));
    for (const std::string& n : names) {
        EXPECT_EQ(Read_file(d / ("S/" + n)), "content " + n);
        EXPECT_EQ(Read_file(d / ("T/" + n)), "content " + n);
        const std::string line = "MOVE " + (d / ("S/" + n)) + " > " + (d / ("T/" + n));
        const auto first = std::find(lines.begin(), lines.end(), line);
        const auto closed = std::find(lines.begin(), lines.end(), line + " NOT_MOVED");
        EXPECT_NE(first, lines.end()) << n << ": " << ::testing::PrintToString(lines);
        EXPECT_NE(closed, lines.end()) << n << ": the journal calls it moved: " << ::testing::PrintToString(lines);
        EXPECT_LT(first, closed) << n;
    }
    // The view shows each as not moved, once.
    std::map<std::string, std::vector<std::string>> shown;
    for (const auto& [source, caption] : Journal_rows_as_shown(log)) shown[source].push_back(caption);
    for (const std::string& n : names)
        EXPECT_EQ(shown[d / ("S/" + n)], std::vector<std::string>{"Move (not done)"}) << n;
}

// An overwrite of a file above 10 MiB (the big-file worker) and of a small
// one: the old file's DELETE line, to the trash (""), comes before the
// copy's line, in the journal and in what the window keeps.
TEST(Journal_ahead, An_overwrite_journals_the_old_file_to_the_trash_before_its_copy) {
    Temp_dir d;
    const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
    d.Write("S/big", std::string(11 << 20, 'n'));
    d.Write("S/small", "new small");
    d.Write("T/big", "old big");
    d.Write("T/small", "old small");
    d.Write("home/.keep", "");
    const auto r = kx_tree_check::Run_driver(
        {"--home", home, "--from", d / "S", "--to", d / "T", "--files-answer", "OVERWRITE", "big", "small"});
    ASSERT_EQ(r.status, 0) << r.report;
    EXPECT_EQ(r.report.find("Trash-0/files"), std::string::npos) << r.report;
    std::vector<std::string> lines;
    for (const St_journal_item& it : Journal_records_as_viewed(log)) lines.push_back(Journal_record_line(it));
    for (const char* n : {"big", "small"}) {
        EXPECT_EQ(Read_file(d / "T/" + n).size(), std::string(n) == "big" ? size_t(11 << 20) : size_t(9)) << n;
        // The copy's standing line is its last: one written ahead before the
        // conflict was found is closed NOT_COPIED and tells of no act.
        const auto deleted = std::find(lines.begin(), lines.end(), "DELETE " + (d / "T/" + n) + " > ");
        const auto copied_last =
            std::find(lines.rbegin(), lines.rend(), "COPY " + (d / "S/" + n) + " > " + (d / "T/" + n));
        ASSERT_NE(deleted, lines.end()) << n << ": " << ::testing::PrintToString(lines);
        ASSERT_NE(copied_last, lines.rend()) << n << ": " << ::testing::PrintToString(lines);
        EXPECT_LT(deleted, copied_last.base() - 1) << n;
        const size_t kept_deleted = r.report.find("journal 3 " + (d / "T/" + n) + " > \n");
        const size_t kept_copied = r.report.rfind("journal 0 " + (d / "S/" + n) + " > " + (d / "T/" + n) + "\n");
        EXPECT_NE(kept_deleted, std::string::npos) << n << "\n" << r.report;
        EXPECT_LT(kept_deleted, kept_copied) << n << "\n" << r.report;
    }
}

// A pending file far bigger than any run leaves (here a sparse one of 1 TiB)
// is left as it is, not read into memory at the start or by the move's
// append, and the move goes on with its lines in the log.
TEST(Journal_ahead, A_pending_file_too_big_to_take_in_is_left_and_the_move_goes_on) {
    Temp_dir d;
    const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
    const std::string pending = Journal_pending_path(Str(log)).Text();
    const off_t huge = off_t(1) << 40;
    d.Write("home/.local/share/Kestrel/Operations.pending", "");
    if (truncate(pending.c_str(), huge) != 0) GTEST_SKIP() << "no sparse file of 1 TiB here";
    d.Write("S/a", "content a");
    d.Write("S/b", "content b");
    mkdir((d / "T").c_str(), 0755);
    const auto r = kx_tree_check::Run_driver({"--home", home, "--from", d / "S", "--to", d / "T", "--move", "a", "b"});
    ASSERT_EQ(r.status, 0) << r.report;
    std::vector<std::string> lines;
    for (const St_journal_item& it : Journal_records_as_viewed(log)) lines.push_back(Journal_record_line(it));
    for (const char* n : {"a", "b"}) {
        EXPECT_EQ(Read_file(d / "T/" + n), std::string("content ") + n);
        EXPECT_FALSE(Entry_exists(d / "S/" + n)) << n;
        const std::string line = "MOVE " + (d / "S/" + n) + " > " + (d / "T/" + n);
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << ::testing::PrintToString(lines);
    }
    struct stat st {};
    ASSERT_EQ(stat(pending.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, huge);
}

// A journal that refuses a later batch's lines, after some items were
// placed by a move to another file system: the placed ones' sources stay
// (nothing more is acted on), so they are counted and named as staying,
// never as moved; nothing beyond them is placed.
TEST(Journal_ahead, A_journal_refusing_mid_move_counts_the_placed_items_as_staying) {
    Temp_dir d;
    const std::string home = d / "home";
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i) {
        names.push_back("f" + std::to_string(i));
        d.Write("S/" + names.back(), "c");
    }
    d.Write("home/.local/share/Kestrel/.keep", "");
    mkdir((d / "T").c_str(), 0755);
    Scoped_mount other = Scoped_mount::Tmpfs(d / "T");
    if (!other.Ok()) GTEST_SKIP() << other.Why();
    std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--move"};
    args.insert(args.end(), names.begin(), names.end());
    const auto r = kx_tree_check::Run_driver(args, "write:2:EIO+@Kestrel/Operations.log");
    ASSERT_EQ(r.status, 0) << r.report;
    size_t placed = 0;
    for (const std::string& n : names) {
        EXPECT_TRUE(Entry_exists(d / ("S/" + n))) << n << ": the source went";
        placed += Entry_exists(d / ("T/" + n)) ? 1 : 0;
    }
    ASSERT_GT(placed, 0u);
    ASSERT_LT(placed, names.size());
    EXPECT_NE(r.report.find("done 0\n"), std::string::npos) << r.report.substr(0, 400);
    EXPECT_EQ(r.report.find(" objects moved"), std::string::npos) << r.report.substr(0, 400);
    // A refusal may come as early as the first item's own write.
    const std::string staying = placed == 1 ? "1 moved item stays" : std::to_string(placed) + " moved items stay";
    EXPECT_NE(r.report.find(staying), std::string::npos) << r.report.substr(0, 600);
}

}  // namespace

// The main window closed mid-way through a batch whose lines went ahead of
// its acts (600 items, past two record batches): every line of an item that
// was not placed is closed, so the journal tells of no act that never came.
TEST(Journal_ahead, A_task_stopped_mid_batch_closes_the_lines_written_ahead_of_its_items) {
    const struct {
        const char* what;
        bool move, other_fs;
        const char* plan;  // each act a little slow, so the close comes mid-batch
    } cases[] = {
        {"move, one file system", true, false, "rename:1:sleep2+@/S/f"},
        {"move, two file systems", true, true, "open:1:sleep2+@/S/f"},
        {"copy", false, false, "open:1:sleep2+@/S/f"},
    };
    for (const auto& c : cases) {
        Temp_dir d;
        const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
        std::vector<std::string> names;
        for (int i = 0; i < 600; ++i) {
            names.push_back("f" + std::to_string(1000 + i));
            d.Write("S/" + names.back(), "new " + names.back());
        }
        d.Write("home/.keep", "");
        mkdir((d / "T").c_str(), 0755);
        std::optional<Scoped_mount> other;
        if (c.other_fs) {
            other.emplace(Scoped_mount::Tmpfs(d / "T"));
            if (!other->Ok()) GTEST_SKIP() << other->Why();
        }
        std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--close-after-ms", "400"};
        if (c.move) args.push_back("--move");
        args.insert(args.end(), names.begin(), names.end());
        const auto r = kx_tree_check::Run_driver(args, c.plan);
        std::map<std::string, int> open;  // a line's count, less its closings
        for (const St_journal_item& it : Journal_records_as_viewed(log)) {
            const std::string line = std::string(Journal_kind_name(it.Kind)) + " " + it.Source.Text() + " > " +
                                     it.Destination.Text();
            open[line] += it.Note.Empty() ? 1 : -1;
        }
        size_t placed = 0;
        for (const std::string& n : names) {
            const std::string line = std::string(c.move ? "MOVE " : "COPY ") + (d / ("S/" + n)) + " > " + (d / ("T/" + n));
            if (Read_file(d / ("T/" + n)) == "new " + n) {
                ++placed;
                EXPECT_GT(open[line], 0) << c.what << ": " << n << " placed without its line";
            } else {
                EXPECT_LE(open[line], 0) << c.what << ": " << n << " never placed, its line not closed";
            }
        }
        EXPECT_LT(placed, names.size()) << c.what << ": the window closed after the task ended\n" << r.report;
    }
}

// Names no text field expects (a newline, quotes, a tab, bytes that are not
// UTF-8, 255 bytes) come back from the journal as the view reads it exactly
// as they were moved and copied, each line before the next run's.
TEST(Journal_ahead, Hostile_names_come_back_from_the_journal_as_they_were) {
    const std::vector<std::string> names = {"new\nline", "it's \"quoted\"", "tab\there", std::string("bad\xff\xfe"),
                                            std::string(255, 'l'), "back\\slash '' \"\"", "percent %s %n"};
    for (const bool move : {true, false}) {
        Temp_dir d;
        const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
        for (const std::string& n : names) d.Write("S/" + n, "content");
        d.Write("home/.keep", "");
        mkdir((d / "T").c_str(), 0755);
        std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T"};
        if (move) args.push_back("--move");
        args.insert(args.end(), names.begin(), names.end());
        const auto r = kx_tree_check::Run_driver(args);
        ASSERT_EQ(r.status, 0) << r.report;
        std::vector<std::string> lines;
        for (const St_journal_item& it : Journal_records_as_viewed(log)) lines.push_back(Journal_record_line(it));
        for (const std::string& n : names) {
            EXPECT_EQ(Read_file(d / ("T/" + n)), "content") << ::testing::PrintToString(n);
            const std::string line = std::string(move ? "MOVE " : "COPY ") + (d / ("S/" + n)) + " > " + (d / ("T/" + n));
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
                << ::testing::PrintToString(n) << "\n" << ::testing::PrintToString(lines);
        }
    }
}

// Conflicts in the middle of items whose lines went ahead (300 of them, a
// few names taken in the target), answered for all: the journal holds a
// standing line for each item placed, under the name it got, and none for
// an item not placed; an old file replaced or renamed aside has its line.
TEST(Journal_ahead, Conflicts_answered_mid_batch_leave_a_line_standing_only_for_what_was_placed) {
    const char* answers[] = {"SKIP", "OVERWRITE", "RenameSource", "RenameDest", ""};  // "": each prompt answered skip
    for (const char* answer : answers) {
        for (const bool move : {true, false}) {
            const std::string what = std::string(answer) + (move ? ", move" : ", copy");
            Temp_dir d;
            const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
            std::vector<std::string> names;
            for (int i = 0; i < 300; ++i) {
                names.push_back("f" + std::to_string(1000 + i));
                d.Write("S/" + names.back(), "new");
                if (i % 97 == 50) d.Write("T/" + names.back(), "old");
            }
            d.Write("home/.keep", "");
            std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--timeout-ms", "60000"};
            if (move) args.push_back("--move");
            if (*answer != '\0') args.insert(args.end(), {"--files-answer", answer});
            args.insert(args.end(), names.begin(), names.end());
            const auto r = kx_tree_check::Run_driver(args);
            ASSERT_EQ(r.status, 0) << what << "\n" << r.report;
            std::map<std::string, int> standing;  // "KIND source > target": its lines less its closings
            const std::vector<St_journal_item> records = Journal_records_as_viewed(log);
            for (const St_journal_item& it : records)
                standing[std::string(Journal_kind_name(it.Kind)) + " " + it.Source.Text() + " > " + it.Destination.Text()] +=
                    it.Note.Empty() ? 1 : -1;
            const std::string kind = move ? "MOVE " : "COPY ";
            if (std::string(answer) == "RenameDest") {
                // The old file is moved aside before the new one takes its
                // name: read in order, the item's last line comes after it.
                for (size_t i = 50; i < names.size(); i += 97) {
                    const std::string at = d / ("T/" + names[i]);
                    const std::string line = kind + (d / ("S/" + names[i])) + " > " + at;
                    size_t aside = records.size(), last = records.size();
                    for (size_t k = 0; k < records.size(); ++k) {
                        if (records[k].Kind == Journal_kind::RENAME && records[k].Source.Text() == at && aside == records.size())
                            aside = k;
                        if (Journal_record_line(records[k]) == line) last = k;
                    }
                    ASSERT_LT(last, records.size()) << what << ": " << names[i];
                    EXPECT_LT(aside, last) << what << ": " << names[i] << " moved before the old file left";
                }
            }
            std::map<std::string, int> lines_to;  // a target: the standing lines of the task's kind that name it
            for (const auto& [line, count] : standing)
                if (count > 0 && line.starts_with(kind + (d / "S/"))) ++lines_to[line.substr(line.find(" > ") + 3)];
            for (const std::string& t : Names_in(d / "T")) {
                if (Read_file(d / "T/" + t) != "new") continue;
                EXPECT_EQ(lines_to[d / "T/" + t], 1) << what << ": " << t << " placed without one standing line";
            }
            for (const std::string& n : names) {
                const std::string line = kind + (d / "S/" + n) + " > " + (d / "T/" + n);
                if (Read_file(d / "T/" + n) != "new") {
                    EXPECT_LE(standing[line], 0) << what << ": " << n << " not placed, its line stands";
                }
            }
            if (std::string(answer) == "OVERWRITE") {
                EXPECT_GT(standing["DELETE " + (d / "T/f1050") + " > "], 0) << what;
            }
        }
    }
}

// The journal refusing a later write (the one of the lines written ahead,
// or one after it) of 300 items: what was acted on has its line, nothing
// after the refusal is acted on, and a message window says so.
TEST(Journal_ahead, A_journal_that_refuses_a_later_write_stops_the_acts_there) {
    const char* plans[] = {"write:2:EIO+@Kestrel/Operations", "write:3:ENOSPC+@Kestrel/Operations",
                           "write:4:EIO+@Kestrel/Operations", "fsync:2:EIO+", "fsync:3:EIO+"};
    for (const char* plan : plans) {
        for (const bool move : {true, false}) {
            const std::string what = std::string(plan) + (move ? ", move" : ", copy");
            Temp_dir d;
            const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
            std::vector<std::string> names;
            for (int i = 0; i < 300; ++i) {
                names.push_back("f" + std::to_string(1000 + i));
                d.Write("S/" + names.back(), "new");
            }
            d.Write("home/.keep", "");
            mkdir((d / "T").c_str(), 0755);
            std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--timeout-ms", "60000"};
            if (move) args.push_back("--move");
            args.insert(args.end(), names.begin(), names.end());
            const auto r = kx_tree_check::Run_driver(args, plan);
            ASSERT_EQ(r.status, 0) << what << "\n" << r.report;
            EXPECT_NE(r.report.find("message_window "), std::string::npos) << what << "\n" << r.report;
            std::set<std::string> lines;
            for (const St_journal_item& it : Journal_records_as_viewed(log)) lines.insert(Journal_record_line(it));
            size_t placed = 0;
            for (const std::string& n : names) {
                const std::string line = std::string(move ? "MOVE " : "COPY ") + (d / ("S/" + n)) + " > " + (d / ("T/" + n));
                if (Entry_exists(d / ("T/" + n))) {
                    ++placed;
                    EXPECT_TRUE(lines.count(line)) << what << ": " << n << " acted on without its line";
                }
                EXPECT_NE(Entry_exists(d / ("S/" + n)), move && Entry_exists(d / ("T/" + n))) << what << ": " << n;
            }
            EXPECT_LT(placed, names.size()) << what << ": acted on after the refusal";
        }
    }
}

// A journal that fails once, on a write of lines going ahead of thousands of
// quick acts: the acts stop, and the lines already written for the items
// the stop left are closed, since the journal takes lines again.
TEST(Journal_ahead, A_journal_failing_once_mid_batch_closes_the_lines_of_the_items_it_stopped) {
    const char* plans[] = {"write:11:EIO@Kestrel/Operations", "fsync:14:EIO"};
    for (const char* plan : plans) {
        for (const bool move : {true, false}) {
            const std::string what = std::string(plan) + (move ? ", move" : ", copy");
            Temp_dir d;
            const std::string home = d / "home", log = home + "/.local/share/Kestrel/Operations.log";
            std::vector<std::string> names;
            for (int i = 0; i < 3000; ++i) {
                names.push_back("f" + std::to_string(1000 + i));
                d.Write("S/" + names.back(), "new");
            }
            d.Write("home/.keep", "");
            mkdir((d / "T").c_str(), 0755);
            std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", d / "T", "--timeout-ms", "60000"};
            if (move) args.push_back("--move");
            args.insert(args.end(), names.begin(), names.end());
            const auto r = kx_tree_check::Run_driver(args, plan);
            ASSERT_EQ(r.status, 0) << what << "\n" << r.report;
            std::map<std::string, int> standing;  // a line's count, less its closings
            for (const St_journal_item& it : Journal_records_as_viewed(log))
                standing[std::string(Journal_kind_name(it.Kind)) + " " + it.Source.Text() + " > " + it.Destination.Text()] +=
                    it.Note.Empty() ? 1 : -1;
            size_t placed = 0;
            for (const std::string& n : names) {
                const std::string line = std::string(move ? "MOVE " : "COPY ") + (d / ("S/" + n)) + " > " + (d / ("T/" + n));
                if (Entry_exists(d / ("T/" + n))) {
                    ++placed;
                    EXPECT_GT(standing[line], 0) << what << ": " << n << " acted on without its line";
                } else {
                    EXPECT_LE(standing[line], 0) << what << ": " << n << " stopped, its line not closed";
                }
            }
            EXPECT_LT(placed, names.size()) << what << ": the failure stopped nothing";
        }
    }
}
