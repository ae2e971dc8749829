// Renaming one entry: nothing is ever replaced or lost. After any rename,
// failed or not, each item has exactly its old name or its new one, with its
// own content.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/text/text.h"
#include "fileops/journal.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"
#include "fileops/rename_items.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/fileops/journal_items.h"

namespace rename_items_tests {

using kx_rename::Rename_entry;

std::string Content(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A case-folding volume's answer: names equal but for letter case are one entry.
bool Folds_case(const std::string& a, const std::string& b) {
    return Str_lower(a).Text() == Str_lower(b).Text() && (Entry_exists(a) || Entry_exists(b));
}

TEST(Rename_items, Failed_renames_keep_the_old_name_and_say_why) {
    struct Row {
        const char* name;
        kx_os::Call call;
        int err;
        bool folder;
    } const rows[] = {
        {"EIO on a file", kx_os::Call::Rename, EIO, false},
        {"ENOSPC on a file", kx_os::Call::Rename, ENOSPC, false},
        {"EIO on a folder", kx_os::Call::Rename, EIO, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Temp_dir t;
        const std::string from = r.folder ? t.Write("d/inside", "in"), t / "d/" : t.Write("f", "old");
        {
            Fault_plan_scope plan({kx_os::Fault{r.call, 1, r.err, kx_os::Fault::Fail, true}});
            const Os_error e = Rename_entry(from, t / (r.folder ? "e/" : "g"));
            EXPECT_EQ(e.code, r.err);
        }
        EXPECT_TRUE(Entry_exists(r.folder ? t / "d/inside" : t / "f"));
        EXPECT_FALSE(Entry_exists(t / (r.folder ? "e" : "g")));
    }
}

TEST(Rename_items, A_taken_name_is_never_replaced) {
    Temp_dir t;
    t.Write("a", "A");
    t.Write("b", "B");
    // A swap: each new name is the other's old one, so neither moves.
    EXPECT_EQ(Rename_entry(t / "a", t / "b").code, EEXIST);
    EXPECT_EQ(Rename_entry(t / "b", t / "a").code, EEXIST);
    EXPECT_EQ(Content(t / "a"), "A");
    EXPECT_EQ(Content(t / "b"), "B");
    // Made at the new name after the dialog opened: stays whole.
    t.Write("c", "C");
    t.Write("late", "late");
    EXPECT_EQ(Rename_entry(t / "c", t / "late").code, EEXIST);
    EXPECT_EQ(Content(t / "late"), "late");
    // Another hard link of the item itself: rename(2) would report success
    // and keep both names; both stay, whatever the letter case.
    ASSERT_EQ(link((t / "c").c_str(), (t / "C2").c_str()), 0);
    ASSERT_EQ(link((t / "c").c_str(), (t / "C").c_str()), 0);
    EXPECT_EQ(Rename_entry(t / "c", t / "C2").code, EEXIST);
    EXPECT_EQ(Rename_entry(t / "c", t / "C").code, EEXIST);
    EXPECT_TRUE(Entry_exists(t / "c") && Entry_exists(t / "C") && Entry_exists(t / "C2"));
}

TEST(Rename_items, Case_only_renames_work_on_a_case_folding_volume) {
    Temp_dir t;
    t.Write("readme.txt", "r");
    t.Write("sub/x", "x");
    EXPECT_FALSE(Rename_entry(t / "readme.txt", t / "README.txt", Folds_case).Failed());
    EXPECT_EQ(Content(t / "README.txt"), "r");
    EXPECT_FALSE(Entry_exists(t / "readme.txt"));
    // A folder (its "/" dropped) and a link to one: the entry itself is renamed.
    ASSERT_EQ(symlink("sub", (t / "ln").c_str()), 0);
    EXPECT_FALSE(Rename_entry(t / "ln/", t / "ln2/").Failed());
    EXPECT_TRUE(Entry_exists(t / "ln2/x")) << "the link, not the folder, took the name";
    EXPECT_FALSE(Rename_entry(t / "sub/", t / "Sub/", Folds_case).Failed());
    EXPECT_TRUE(Entry_exists(t / "Sub/x"));
}

TEST(Rename_items, Without_write_permission_the_item_keeps_its_name) {
    Temp_dir t;
    t.Write("locked/f", "f");
    Hand_over_tree(t.Path());
    chmod((t / "locked").c_str(), 0555);
    const std::string folder = t / "locked/";
    KX_RUN_UNPRIVILEGED([folder] {
        const Os_error e = Rename_entry(folder + "f", folder + "g");
        if (e.code != EACCES) return "expected EACCES, got " + e.Text();
        if (!Entry_exists(folder + "f") || Entry_exists(folder + "g")) return std::string("a name changed");
        return std::string();
    });
    chmod((t / "locked").c_str(), 0755);
}

// What the journal shows, read through its index as the journal view reads it.
std::vector<std::pair<std::string, std::string>> Journalled(const std::string& log) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const St_journal_item& item : Journal_records_as_viewed(log))
        out.emplace_back(std::string(item.Source.View()), std::string(item.Destination.View()));
    return out;
}

// SIGKILL at a point of a 500-file batch: before a rename, or inside the
// journal's write of the lines ahead of them; and a rename that fails. Each
// file keeps exactly one name with its content; the journal holds the lines
// in the batch's order, ahead of their renames: every rename done has its
// line standing, one that failed has it closed, and a later flush of another
// writer reads right.
TEST(Rename_items, A_group_rename_killed_midway_has_a_standing_line_for_every_rename_done) {
    constexpr int kCount = 500;
    struct Row {
        const char* name;
        kx_os::Call call;
        int nth;
        bool kill;          // else the nth call fails
        size_t done;        // renames done
        size_t lines;       // lines in the journal
    } const rows[] = {
        {"killed before the 250th rename", kx_os::Call::Rename, 250, true, 249, kCount},
        {"killed inside the journal's write", kx_os::Call::Write, 1, true, 0, 0},
        {"the 7th rename fails", kx_os::Call::Rename, 7, false, kCount - 1, kCount + 1},
        {"not killed", kx_os::Call::Count, 0, false, kCount, kCount},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Temp_dir t;
        for (int i = 0; i < kCount; ++i) t.Write("f" + std::to_string(i), std::to_string(i));
        const std::string base = t.Path() + "/", log = t / "data/Operations.log";
        ASSERT_EQ(mkdir((t / "data").c_str(), 0700), 0);
        std::vector<kx_rename::Rename_pair> pairs;
        for (int i = 0; i < kCount; ++i) pairs.push_back({base + "f" + std::to_string(i), base + "g" + std::to_string(i)});
        const int ended = Run_in_child([&] {
            if (row.kill)
                kx_os::Fault_plan_set({kx_os::Fault{row.call, row.nth, 0, kx_os::Fault::Before, false, 0,
                                                    [] { raise(SIGKILL); }}});
            else if (row.nth > 0)
                kx_os::Fault_plan_set({kx_os::Fault{row.call, row.nth, EACCES, kx_os::Fault::Fail}});
            const std::string refusal =
                kx_rename::Rename_batch(pairs, log, [] { return true; }, [](const auto&, const Os_error&) {});
            if (!refusal.empty()) _exit(3);
        });
        EXPECT_EQ(ended, row.kill ? -SIGKILL : 0);
        std::vector<std::pair<std::string, std::string>> done;
        for (int i = 0; i < kCount; ++i) {
            const std::string f = base + "f" + std::to_string(i), g = base + "g" + std::to_string(i);
            const bool old_name = Entry_exists(f), new_name = Entry_exists(g);
            ASSERT_NE(old_name, new_name) << i;
            EXPECT_EQ(Content(new_name ? g : f), std::to_string(i));
            if (new_name) done.emplace_back(f, g);
        }
        EXPECT_EQ(done.size(), row.done);
        const std::vector<St_journal_item> records = Journal_records_as_viewed(log);
        ASSERT_EQ(records.size(), row.lines);
        std::map<std::pair<std::string, std::string>, bool> stands;
        for (size_t k = 0; k < records.size(); ++k) {
            const std::pair<std::string, std::string> key{records[k].Source.Text(), records[k].Destination.Text()};
            if (k < size_t(kCount)) {
                EXPECT_EQ(key, std::make_pair(pairs[k].from, pairs[k].to)) << "the lines in the batch's order";
            }
            EXPECT_EQ(records[k].Kind, Journal_kind::RENAME);
            stands[key] = records[k].Note.Empty();
        }
        for (const auto& p : done) EXPECT_TRUE(stands[p]) << p.first << ": renamed without its standing line";
        if (!row.kill && row.nth > 0) {
            EXPECT_EQ(records.back().Note, kx_copy::kJournal_not_renamed);
            EXPECT_FALSE(stands[std::make_pair(pairs[row.nth - 1].from, pairs[row.nth - 1].to)]);
        }
        // The next flush ends the cut-off lines and its own record reads whole.
        const auto next = std::make_shared<Test_journal_writer>();
        next->Log_path = Str(log);
        next->Queue(Journal_kind::RENAME, Str(base + "x"), Str(base + "y"));
        ASSERT_TRUE(next->Flush());
        const auto after = Journalled(log);
        ASSERT_EQ(after.size(), records.size() + 1);
        EXPECT_EQ(after.back(), std::make_pair(base + "x", base + "y"));
    }
}

}  // namespace rename_items_tests
