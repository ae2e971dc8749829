// A copy or move ended part-way, by kill -9 or by closing the main window,
// leaves a journal that accounts for everything already in the target, and
// no moved source is gone without its line. The journal's first write is
// held for 3 s: lines queued to be written later than their items land
// would still wait when the kill comes, 0.5 s after the operation reached
// its stall; nothing waits for the journal to catch up first. A second table
// kills at random points, as root and as an ordinary user, and reads the
// journal through its index, as the journal view does.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fs_helpers.h"
#include "fileops/journal.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/common/wait.h"
#include "tests/fileops/journal_items.h"
#include "tests/fileops/tree_check.h"

namespace {

using Clock = std::chrono::steady_clock;

// The driver, started with a fault plan and left running.
pid_t Start_driver(const std::vector<std::string>& args, const std::string& plan,
                   const std::string& driver = KX_FILEOP_DRIVER) {
    return kx_tree_check::Start_driver(driver, args, plan);
}

// The top-level entries of a folder, without the engine's unfinished temporaries.
std::set<std::string> Held(const std::string& folder) {
    std::set<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == ".." || n.starts_with(".kestrel-")) continue;
            out.insert(n);
        }
        closedir(d);
    }
    return out;
}

// The items the journal holds on the disk (the log, and the pending file a
// locked log sends lines to).
std::vector<St_journal_item> Journal_items(const std::string& log) {
    std::vector<St_journal_item> out;
    for (const std::string& file : {log, Journal_pending_path(Str(log)).Text()}) {
        const std::string text = Read_file(file);
        size_t a = 0;
        while (a < text.size()) {
            size_t b = text.find('\n', a);
            if (b == std::string::npos) b = text.size();
            std::string_view line = std::string_view(text).substr(a, b - a + 1);
            // A pending record: its length and check, the seconds, each ended by a tab, then the log line.
            for (size_t tab; !line.starts_with('\'') && (tab = line.find('\t')) != std::string_view::npos;)
                line.remove_prefix(tab + 1);
            out.push_back(Journal_parse_line(line));
            a = b + 1;
        }
    }
    return out;
}

// Their destinations of one kind, a folder's without its "/".
std::set<std::string> Journalled(const std::string& log, Journal_kind kind) {
    std::set<std::string> out;
    for (const St_journal_item& it : Journal_items(log)) {
        std::string dst(it.Destination.View());
        if (dst.ends_with('/')) dst.pop_back();
        if (it.Kind == kind) out.insert(dst);
    }
    return out;
}

TEST(Journal_kill, An_operation_cut_short_leaves_every_item_journalled_and_no_source_gone_without_its_line) {
    const std::string slow = "lock:1:sleep3000";
    const struct {
        const char* what;
        bool move, other_fs, folder;
        std::string plan;   // where the operation stalls, long enough to be killed there
        size_t stalled;     // items in place at the stall, a folder's inside it (0: see `removed`)
        size_t removed;     // for a stall among a move's removals: sources gone by then
        bool lock_held;     // another process holds the journal's lock throughout
        int close_after_ms; // the main window is closed then, instead of a kill
    } cases[] = {
        {"folder copy, one file system", false, false, true, "chown:15:sleep8000," + slow, 14, 0, false, -1},
        {"file copy, one file system", false, false, false, "chown:15:sleep8000," + slow, 14, 0, false, -1},
        {"folder copy, two file systems", false, true, true, "chown:15:sleep8000," + slow, 14, 0, false, -1},
        {"file copy, two file systems", false, true, false, "chown:15:sleep8000," + slow, 14, 0, false, -1},
        // Only the move's own renames count: the window's own files are
        // written by renames too, on their own time.
        {"file move, one file system", true, false, false, "rename:14:sleep8000@/S/f," + slow, 13, 0, false, -1},
        {"folder move, two file systems", true, true, true, "chown:15:sleep8000," + slow, 14, 0, false, -1},
        {"file move, two file systems, among the removals", true, true, false, "unlink:6:sleep8000@/S/," + slow, 40, 3,
         false, -1},
        {"file move, two file systems, the journal's lock held", true, true, false, "unlink:6:sleep8000@/S/", 40, 3,
         true, -1},
        {"file copy, two file systems, the window closed mid-copy", false, true, false, "open:1:sleep100+@/S/f", 0, 0,
         false, 2500},
    };
    std::vector<std::string> skipped;
    for (const auto& c : cases) {
        Temp_dir d;
        const std::string home = d / "home", target = d / "T";
        mkdir(home.c_str(), 0755);
        mkdir(target.c_str(), 0755);
        const int count = c.close_after_ms >= 0 ? 58 : 40;
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            const std::string n = "f" + std::to_string(100 + i);
            d.Write(c.folder ? "S/F/" + n : "S/" + n, std::string(2000, char('a' + i % 26)));
            if (!c.folder) names.push_back(n);
        }
        if (c.folder) names.push_back("F");
        std::optional<Scoped_mount> other;
        if (c.other_fs) {
            other.emplace(Scoped_mount::Tmpfs(target));
            if (!other->Ok()) {
                skipped.push_back(std::string(c.what) + ": " + other->Why());
                continue;
            }
        }
        const std::string log = home + "/.local/share/Kestrel/Operations.log";
        int holder = -1;  // the other process's hold is an open file of this one
        if (c.lock_held) {
            d.Write("home/.local/share/Kestrel/Operations.log", "");
            holder = open(log.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_EQ(flock(holder, LOCK_EX), 0);
        }
        std::vector<std::string> args = {"--home", home, "--from", d / "S", "--to", target};
        if (c.move) args.push_back("--move");
        if (c.close_after_ms >= 0) {
            args.push_back("--close-after-ms");
            args.push_back(std::to_string(c.close_after_ms));
        }
        args.insert(args.end(), names.begin(), names.end());
        const pid_t pid = Start_driver(args, c.plan);
        ASSERT_GT(pid, 0);
        const std::string source = c.folder ? d / "S/F" : d / "S";
        int status = 0;
        if (c.close_after_ms >= 0) {
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status)) << c.what;
            const size_t held = Held(target).size();
            EXPECT_GT(held, 0u) << c.what;
            EXPECT_LT(held, size_t(count)) << c.what << ": the window closed after the copy ended";
        } else {
            // Until the stall, and not a moment longer.
            const auto stalled = [&] {
                if (c.removed > 0) return Held(source).size() + c.removed <= size_t(count);
                return Held(c.folder ? target + "/F" : target).size() >= c.stalled;
            };
            for (auto end = Clock::now() + kx_test::kHang_guard; !stalled() && Clock::now() < end;)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Into the stall: the item that came last is done with.
            if (c.removed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status)) << c.what << ": ended before the kill";
            EXPECT_TRUE(stalled()) << c.what << ": never came to its stall";
        }
        const Journal_kind kind = c.move ? Journal_kind::MOVE : Journal_kind::COPY;
        const std::set<std::string> held = Held(target), listed = Journalled(log, kind);
        for (const std::string& n : held) EXPECT_TRUE(listed.count(target + "/" + n)) << c.what << ": " << n;
        if (c.move) {
            const std::set<std::string> left = Held(d / "S");
            for (const std::string& n : names) {
                if (!left.count(n)) {
                    EXPECT_TRUE(listed.count(target + "/" + n)) << c.what << ": source gone, unjournalled: " << n;
                }
            }
            // A folder whose source is still there is never said to have moved whole.
            for (const St_journal_item& it : Journal_items(log)) {
                if (it.Source.View() == d / "S/F/" && it.Note.Empty()) {
                    EXPECT_FALSE(Entry_exists(d / "S/F")) << c.what;
                }
            }
        }
        if (holder >= 0) {
            // The next start takes the pending lines in, once the lock is free.
            close(holder);
            std::string error;
            EXPECT_TRUE(Journal_append(log, {}, 1000, error, true)) << c.what;
            EXPECT_FALSE(Journal_pending_exists(log)) << c.what;
            const std::set<std::string> in_log = Journalled(log, kind);
            for (const std::string& n : held) EXPECT_TRUE(in_log.count(target + "/" + n)) << c.what << ": " << n;
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << ::testing::PrintToString(skipped);
}


// The journal as the view reads it: each record through the index, after
// the next start took in what waited in the pending file.
std::vector<St_journal_item> Journal_as_viewed(const std::string& log) {
    std::string error;
    (void)Journal_append(log, {}, 1000, error, true);
    return Journal_records_as_viewed(log);
}

// The names a folder holds (its hidden entries, the trash among them, left out).
std::set<std::string> Visible(const std::string& folder) {
    std::set<std::string> out;
    for (const std::string& n : Held(folder))
        if (!n.starts_with('.')) out.insert(n);
    return out;
}

// Starts the driver with `args`, waits until `begun` answers true (a hang
// guard aside) and kills it `delay_ms` later; as an ordinary user, in a child,
// when `as_user` (`tree` handed over first; `user_driver` the driver's copy
// that user may run, Driver_copy_in). With `restart` (the driver's arguments
// for the next start), the same user then starts the program again, as one
// does after a kill. Answers "" once killed (an ordinary user's run is not told whether
// the kill came in time), "ended" when it ended first, "skipped: " and why
// when no ordinary user can run it, else what failed.
std::string Kill_when_begun(const std::string& tree, bool as_user, const std::string& user_driver,
                            const std::vector<std::string>& args, const std::string& plan,
                            const std::function<bool()>& begun, int delay_ms,
                            const std::vector<std::string>& restart = {}) {
    const auto run = [&](const std::string& driver) -> std::string {
        const pid_t pid = Start_driver(args, plan, driver);
        if (pid <= 0) return "the driver did not start";
        (void)kx_test::Wait_until(begun);  // a child's progress: no clock of ours to set
        // The kill's random moment in the child's own run: only real time reaches it.
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!restart.empty()) {
            const kx_tree_check::Driver_result next = kx_tree_check::Run_driver(driver, restart);
            if (next.status != 0) return "the next start failed: " + next.report;
        }
        return WIFSIGNALED(status) ? "" : "ended";
    };
    if (!as_user) return run(KX_FILEOP_DRIVER);
    Hand_over_tree(tree);
    const Child_outcome child = Run_unprivileged([&] {
        kx_tree_check::Use_copied_suppressions(user_driver.substr(0, user_driver.rfind('/')));
        const std::string r = run(user_driver);
        return r == "ended" ? std::string() : r;
    });
    return child.skipped ? "skipped: " + child.failure : child.failure;
}

// A table case's test name: its text with "_" for every other character.
std::string Case_name(const char* what) {
    std::string name;
    for (const char* p = what; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Takes what Kill_when_begun answered: a kill (or a skipped one) is counted,
// and the answer says whether the journal is to be looked at.
bool Kill_counted(const std::string& outcome, const std::string& what, int& kills, std::vector<std::string>& skipped) {
    if (outcome.starts_with("skipped: ")) {
        skipped.push_back(what + ": " + outcome.substr(9));
        ++kills;
        return false;
    }
    EXPECT_TRUE(outcome.empty() || outcome == "ended") << what << ": " << outcome;
    if (!outcome.empty()) return false;  // it ended first: no kill to count
    ++kills;
    return true;
}

// One case of the random kill table: what is done, where, and which of its
// calls are slowed. Each runs as a test of its own, so the table spreads over
// the program's shards.
struct Kill_case {
    const char* what;
    bool move, other_fs, overwrite;
    const char* plan;
    int files = 120;
    int kill_within_ms = 700;  // the kill comes this long after the start at most
};
// Each act, and each take of the journal's lock, a little slow: the
// operation spans the kill window, and a line written after its act would
// often be caught between the two.
const Kill_case kKill_cases[] = {
    {"copy, one file system", false, false, false, "open:1:sleep3+@/S/f,lock:1:sleep3+"},
    {"copy, two file systems", false, true, false, "open:1:sleep3+@/S/f,lock:1:sleep3+"},
    {"move, one file system", true, false, false, "rename:1:sleep3+@/S/f,lock:1:sleep3+"},
    {"move, two file systems", true, true, false, "open:1:sleep3+@/S/f,unlink:1:sleep3+@/S/f,lock:1:sleep3+"},
    {"overwrite-move, one file system", true, false, true, "rename:1:sleep3+@/S/f,lock:1:sleep3+"},
    {"overwrite-move, two file systems", true, true, true, "open:1:sleep3+@/S/f,unlink:1:sleep3+@/S/f,lock:1:sleep3+"},
    // Past two record batches: the kills fall on their edges and on the lines written ahead.
    {"move past two record batches, one file system", true, false, false, "rename:1:sleep1+@/S/f,lock:1:sleep3+", 520},
    {"copy past two record batches, two file systems", false, true, false, "open:1:sleep1+@/S/f,lock:1:sleep3+", 520},
    // Nothing slowed: only quick renames fill whole record batches, and an
    // item whose line is already written goes without a look of its own.
    {"fast move of thousands, one file system", true, false, false, "", 4000, 350},
    {"fast copy of thousands, one file system", false, false, false, "", 3000, 900},
};

class Journal_kill_at_random : public ::testing::TestWithParam<Kill_case> {};

TEST_P(Journal_kill_at_random, Finds_no_item_acted_on_without_its_line) {
    constexpr int kKills = 20;  // every other one as an ordinary user
    const Kill_case& c = GetParam();
    const int files = c.files;
    // One copy of the driver that an ordinary user may run, for every kill.
    Temp_dir bin;
    const std::string user_driver = kx_tree_check::Driver_copy_in(bin / "bin");
    ASSERT_NE(user_driver, "");
    Hand_over_tree(bin.Path());
    std::random_device seed_source;
    const unsigned seed = seed_source();
    std::mt19937 random(seed);
    std::vector<std::string> skipped;
    {
        int kills = 0;
        for (int attempt = 0; kills < kKills && attempt < kKills * 3; ++attempt) {
            const bool as_user = kills % 2 == 1;
            const int delay_ms = std::uniform_int_distribution<int>(0, c.kill_within_ms)(random);
            const std::string what = std::string(c.what) + (as_user ? ", as an ordinary user" : ", as root") +
                                     ", killed " + std::to_string(delay_ms) + " ms in (seed " + std::to_string(seed) + ")";
            Temp_dir d;
            const std::string home = d / "home", target = d / "T", source = d / "S";
            mkdir(home.c_str(), 0755);
            mkdir(target.c_str(), 0755);
            std::optional<Scoped_mount> other;
            if (c.other_fs) {
                other.emplace(Scoped_mount::Tmpfs(target));
                if (!other->Ok()) {
                    skipped.push_back(std::string(c.what) + ": " + other->Why());
                    break;
                }
            }
            std::vector<std::string> names;
            for (int i = 0; i < files; ++i) {
                names.push_back("f" + std::to_string(1000 + i));
                d.Write("S/" + names.back(), "new " + names.back());
                if (c.overwrite) d.Write("T/" + names.back(), "old " + names.back());
            }
            const std::string log = home + "/.local/share/Kestrel/Operations.log";
            std::vector<std::string> args = {"--home", home, "--from", source, "--to", target};
            if (c.move) args.push_back("--move");
            if (c.overwrite) args.push_back("--overwrite-all");
            args.insert(args.end(), names.begin(), names.end());
            // Started, left until something of it is visible (its journal or
            // an act), then killed a random moment later.
            const auto begun = [&] {
                struct stat st;
                return (stat(log.c_str(), &st) == 0 && st.st_size > 0) || Visible(source).size() < size_t(files) ||
                       (!c.overwrite && !Visible(target).empty());
            };
            if (!Kill_counted(Kill_when_begun(d.Path(), as_user, user_driver, args, c.plan, begun, delay_ms), what, kills,
                              skipped))
                continue;
            const Journal_kind kind = c.move ? Journal_kind::MOVE : Journal_kind::COPY;
            const std::vector<St_journal_item> items = Journal_as_viewed(log);
            // Where each line stands: an act's line comes before what it tells of.
            std::map<std::string, size_t> first_line;  // "KIND source > destination": its first record
            std::map<std::string, bool> stands;        // the same: its last record is no closing
            for (size_t i = 0; i < items.size(); ++i) {
                const std::string key = std::string(Journal_kind_name(items[i].Kind)) + " " + items[i].Source.Text() +
                                        " > " + items[i].Destination.Text();
                if (items[i].Note.Empty()) first_line.try_emplace(key, i);
                stands[key] = items[i].Note.Empty();
            }
            size_t standing_unacted = 0;  // lines that stand for items the kill left untouched
            const auto line_at = [&](Journal_kind k, const std::string& from, const std::string& to) {
                const auto it = first_line.find(std::string(Journal_kind_name(k)) + " " + from + " > " + to);
                return it == first_line.end() ? std::string::npos : it->second;
            };
            for (const std::string& n : names) {
                const std::string from = source + "/" + n, to = target + "/" + n;
                const bool placed = Read_file(to) == "new " + n;
                const bool source_gone = !Entry_exists(from);
                const size_t line = line_at(kind, from, to);
                if (placed || source_gone) {
                    EXPECT_NE(line, std::string::npos) << what << ": " << n << " acted on without its line";
                    EXPECT_TRUE(stands[std::string(Journal_kind_name(kind)) + " " + from + " > " + to])
                        << what << ": " << n << " acted on, its line closed";
                } else if (!c.overwrite && stands[std::string(Journal_kind_name(kind)) + " " + from + " > " + to]) {
                    ++standing_unacted;
                }
                if (c.overwrite && Read_file(to) != "old " + n) {
                    // The old file left: its DELETE line, to the trash (""), before the item's own.
                    const size_t deleted = line_at(Journal_kind::DELETE, to, "");
                    EXPECT_NE(deleted, std::string::npos) << what << ": " << n << " replaced without its DELETE line";
                    if (deleted != std::string::npos && line != std::string::npos) {
                        EXPECT_LT(deleted, line) << what << ": " << n;
                    }
                }
            }
            // Lines go ahead of their acts by a bounded number of items.
            EXPECT_LE(standing_unacted, kx_copy::kRecord_batch) << what;
        }
        EXPECT_GE(kills, kKills) << c.what << ": the operation ended before most kills";
    }
    if (!skipped.empty()) GTEST_SKIP() << ::testing::PrintToString(skipped);
}

INSTANTIATE_TEST_SUITE_P(Cases, Journal_kill_at_random, ::testing::ValuesIn(kKill_cases),
                         [](const ::testing::TestParamInfo<Kill_case>& info) { return Case_name(info.param.what); });

}  // namespace

namespace {

// ---- Deletes, renames and new folders: the same rule, the same kills; and
// once the next start has repaired what a kill left open, a line stands for
// each act that came and for nothing else.

// Each line as the view reads it, "KIND source > destination", and whether
// it stands (its last record is no closing one).
std::map<std::string, bool> Lines_standing(const std::string& log) {
    std::map<std::string, bool> stands;
    for (const St_journal_item& it : Journal_as_viewed(log))
        stands[std::string(Journal_kind_name(it.Kind)) + " " + it.Source.Text() + " > " + it.Destination.Text()] =
            it.Note.Empty();
    return stands;
}

struct Act_kill_case {
    const char* what;
    enum Act { Trash, Permanent, Rename, Make_folders } act;
    int items;
    int kill_within_ms;  // the kill comes this long after the first sign of the act at most
};
const Act_kill_case kAct_kill_cases[] = {
    {"F8 to the trash", Act_kill_case::Trash, 3000, 600},
    {"permanent delete", Act_kill_case::Permanent, 3000, 300},
    {"group rename", Act_kill_case::Rename, 1000, 150},
    {"new folders", Act_kill_case::Make_folders, 500, 800},
};

// The acts a killed run did, each with the line that must stand for it.
std::vector<std::pair<std::string, std::string>> Acts_done(const Act_kill_case& c, const std::string& source,
                                                           const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> out;  // what was done, its line
    for (const std::string& n : names) {
        const std::string from = source + "/" + n;
        switch (c.act) {
            case Act_kill_case::Trash:
                if (!Entry_exists(from)) out.emplace_back(n + " gone", "DELETE " + from + " > ");
                break;
            case Act_kill_case::Permanent:
                if (!Entry_exists(from)) out.emplace_back(n + " gone", "DELETE " + from + " > PERMANENT");
                break;
            case Act_kill_case::Rename:
                if (Entry_exists(from + ".r")) out.emplace_back(n + " renamed", "RENAME " + from + " > " + from + ".r");
                break;
            case Act_kill_case::Make_folders:
                if (Entry_exists(from)) out.emplace_back(n + " made", "MAKE_DIR " + from + "/ > ");
                break;
        }
    }
    return out;
}

class Journal_act_kill_at_random : public ::testing::TestWithParam<Act_kill_case> {};

TEST_P(Journal_act_kill_at_random, Finds_no_act_without_its_standing_line) {
    constexpr int kKills = 20;  // every other one as an ordinary user
    const Act_kill_case& c = GetParam();
    Temp_dir bin;
    const std::string user_driver = kx_tree_check::Driver_copy_in(bin / "bin");
    ASSERT_NE(user_driver, "");
    Hand_over_tree(bin.Path());
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::vector<std::string> skipped;
    int kills = 0;
    size_t acts_seen = 0, unacted_closed = 0;
    for (int attempt = 0; kills < kKills && attempt < kKills * 3; ++attempt) {
        const bool as_user = attempt % 2 == 1;
        const int delay_ms = std::uniform_int_distribution<int>(0, c.kill_within_ms)(random);
        const std::string what = std::string(c.what) + (as_user ? ", as an ordinary user" : ", as root") + ", killed " +
                                 std::to_string(delay_ms) + " ms in (seed " + std::to_string(seed) + ")";
        Temp_dir d;
        const std::string home = d / "home", source = d / "S";
        mkdir(home.c_str(), 0755);
        mkdir(source.c_str(), 0755);
        std::vector<std::string> names;
        for (int i = 0; i < c.items; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, c.act == Act_kill_case::Make_folders ? "d%03d" : "f%04d", i);
            names.push_back(name);
            if (c.act == Act_kill_case::Make_folders) continue;
            const int fd = open((source + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, name, std::strlen(name)), ssize_t(std::strlen(name)));
            close(fd);
        }
        const std::string log = home + "/.local/share/Kestrel/Operations.log";
        std::vector<std::string> args = {"--home", home, "--from", source};
        switch (c.act) {
            case Act_kill_case::Trash: args.insert(args.end(), {"--delete", "RECYCLE"}); break;
            case Act_kill_case::Permanent: args.insert(args.end(), {"--delete", "PERMANENT_DEL"}); break;
            case Act_kill_case::Rename: args.insert(args.end(), {"--rename", ".r"}); break;
            case Act_kill_case::Make_folders: args.insert(args.end(), {"--mkdir", std::to_string(c.items)}); break;
        }
        if (c.act != Act_kill_case::Make_folders) args.push_back("--all");  // "Select all": every file of S
        // Started, left until its journal or an act shows, then killed a random moment later.
        const auto begun = [&] {
            struct stat st;
            if (stat(log.c_str(), &st) == 0 && st.st_size > 0) return true;
            const size_t held = Visible(source).size();
            return c.act == Act_kill_case::Make_folders ? held > 0 : held < size_t(c.items);
        };
        // The next start repairs what the kill left open.
        if (!Kill_counted(Kill_when_begun(d.Path(), as_user, user_driver, args, "", begun, delay_ms,
                                          {"--home", home, "--start"}),
                          what, kills, skipped))
            continue;
        std::map<std::string, bool> lines = Lines_standing(log);
        const auto acts = Acts_done(c, source, names);
        acts_seen += acts.size();
        for (const auto& [act, line] : acts) {
            EXPECT_TRUE(lines[line]) << what << ": " << act << " without " << line;
            lines.erase(line);
        }
        // Every other line told of an act that never came: the next start closed it.
        for (const auto& [line, stands] : lines) {
            EXPECT_FALSE(stands) << what << ": " << line << " stands, its act never came";
            unacted_closed += stands ? 0 : 1;
        }
    }
    EXPECT_GE(kills, kKills) << c.what << ": the operation ended before most kills";
    EXPECT_GT(acts_seen, 0u) << c.what << ": no kill came after an act";
    EXPECT_GT(unacted_closed, 0u) << c.what << ": no kill came before an act";
    if (!skipped.empty()) GTEST_SKIP() << ::testing::PrintToString(skipped);
}

INSTANTIATE_TEST_SUITE_P(Acts, Journal_act_kill_at_random, ::testing::ValuesIn(kAct_kill_cases),
                         [](const ::testing::TestParamInfo<Act_kill_case>& info) { return Case_name(info.param.what); });

}  // namespace
