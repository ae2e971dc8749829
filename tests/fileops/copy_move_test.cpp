// The copy and move windows end to end on real folders: what lands where,
// what a conflict or a failure leaves, and that nothing is ever lost.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "fileops/copy_move.h"
#include "fileops/copy_move_rules.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"
#include "gui/screen.h"
#include "panel/panel_host.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/fault_plan.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/copy_window_fixture.h"
#include "tests/fileops/journal_items.h"
#include "tests/common/unprivileged.h"
#include "tests/common/wait.h"

KX_DECLARE(Journal_owner)

// A main window as the copy window sees it: it takes no journal lines (the
// copy's jobs write them, each before its act).
class Journal_owner : public C_Form, public Panel_host {
    KX_CLASS(Journal_owner)
public:
    using C_Form::C_Form;
};

KX_DEFINE(Journal_owner)

namespace {

struct Stat {
    bool ok = false;
    struct stat st {};
};
Stat Look(const std::string& p) {
    Stat s;
    s.ok = lstat(p.c_str(), &s.st) == 0;
    return s;
}

// Every regular file and link below `root`, by path relative to it, with its
// bytes (a link: "-> " and its target); folders as "name/".
std::map<std::string, std::string> Tree(const std::string& root, const std::string& rel = "") {
    std::map<std::string, std::string> out;
    for (const std::string& n : Names_in(root + "/" + rel)) {
        const std::string r = rel + n;
        const Stat s = Look(root + "/" + r);
        if (S_ISDIR(s.st.st_mode)) {
            out[r + "/"] = "";
            for (auto& [k, v] : Tree(root, r + "/")) out[k] = v;
        } else if (S_ISLNK(s.st.st_mode)) {
            char buf[4096];
            const ssize_t len = readlink((root + "/" + r).c_str(), buf, sizeof buf);
            out[r] = "-> " + std::string(buf, static_cast<size_t>(std::max<ssize_t>(0, len)));
        } else if (S_ISREG(s.st.st_mode)) {
            out[r] = Read_file(root + "/" + r);
        } else {
            out[r] = "(special)";  // never opened
        }
    }
    return out;
}

class Copy_move_window : public Copy_window_fixture {
protected:
    void TearDown() override {
        kx_copy::Disk_facts_set(nullptr);
        Copy_window_fixture::TearDown();
    }
    C_Copy_move& Window(const char* mode = "COPY") {
        if (w.Is_null()) {
            w = Make<C_Copy_move>(screen);
            w->Mode = Copy_mode_from_name(mode);
            w->Skip_temp = false;
        }
        return *w;
    }
    // Copies or moves the sources (paths below d) into the targets and waits until all is done.
    C_Copy_move& Run(const char* mode, const std::vector<std::string>& sources, const std::vector<std::string>& targets,
                     bool overwrite_all = false) {
        C_Copy_move& c = Window(mode);
        DynAStr s, t;
        for (const std::string& x : sources) s.Append(Str(d / x));
        for (const std::string& x : targets) t.Append(Str(d / x));
        c.Add_task(s, t, overwrite_all);
        EXPECT_TRUE(c.Run_until_idle(kx_test::kHang_guard_ms));
        return c;
    }
    std::vector<std::string> Problems() {
        std::vector<std::string> out;
        for (const St_problem__C_Copy_move& p : w->Reported_problems)
            out.push_back(std::to_string(p.Kind) + " " + p.Message.Text());
        return out;
    }
    std::vector<std::string> Journal() {
        std::vector<std::string> out;
        for (const Copy_journal_entry& e : w->Journal_lines.Flushed)
            out.push_back(std::to_string(e.kind) + " " + e.source.Text() + " > " + e.destination.Text());
        return out;
    }
};

TEST_F(Copy_move_window, A_tree_copies_whole_with_odd_names_links_and_empty_folders) {
    const std::vector<std::string> odd = {"semi;colon", "quo\"te", "gt>", "what?", "star*", "new\nline",
                                          std::string("bad\xff\xfe")};
    for (const std::string& n : odd) d.Write("A/" + n, "bytes of " + n);
    d.Write("A/sub/deep/f", std::string(300000, 'x'));
    mkdir((d / "A/empty").c_str(), 0755);
    symlink("../outside", (d / "A/link").c_str());
    mkfifo((d / "A/fifo").c_str(), 0600);
    chmod((d / "A/semi;colon").c_str(), 0640);
    const struct timespec old[2] = {{1000000000, 5}, {1000000000, 123456789}};
    utimensat(AT_FDCWD, (d / "A/gt>").c_str(), old, 0);
    mkdir((d / "T1").c_str(), 0755);
    mkdir((d / "T2\nx").c_str(), 0755);

    Run("COPY", {"A/"}, {"T1", "T2\nx"});

    auto expected = Tree(d.Path() + "/A");
    expected.erase("fifo");  // never opened, never copied
    EXPECT_EQ(Tree(d / "T1/A"), expected);
    EXPECT_EQ(Tree(d / "T2\nx/A"), expected);
    EXPECT_EQ(Look(d / "T1/A/semi;colon").st.st_mode & 07777, 0640u);
    EXPECT_EQ(Look(d / "T1/A/gt>").st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(w->Skipped, 1);
    EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
    EXPECT_FALSE(w->Is_visible());
}

TEST_F(Copy_move_window, Conflicts_follow_the_answer_and_never_lose_the_old_target) {
    d.Write("S/a.txt", "new");
    d.Write("T/a.txt", "old");
    Run("COPY", {"S/a.txt"}, {"T"});
    EXPECT_EQ(Read_file(d / "T/a.txt"), "old");  // no answer: a problem, nothing touched
    ASSERT_EQ(Problems().size(), 1u);
    EXPECT_EQ(Problems()[0].substr(0, 2), "3 ");

    struct Case {
        const char* answer;
        std::map<std::string, std::string> tree;
        std::vector<std::string> journal;
    } const cases[] = {
        {"RenameSource", {{"a.txt", "old"}, {"a1.txt", "new"}}, {"0 S/a.txt > T/a1.txt"}},
        {"RenameDest", {{"a.txt", "new"}, {"a1.txt", "old"}}, {"2 T/a.txt > T/a1.txt", "0 S/a.txt > T/a.txt"}},
        {"SKIP", {{"a.txt", "old"}}, {}},
        // The old file went to the trash (""), its line before the copy's.
        {"OVERWRITE", {{"a.txt", "new"}}, {"3 T/a.txt > ", "0 S/a.txt > T/a.txt"}},
    };
    for (const Case& c : cases) {
        Remove_tree(d / "T");
        d.Write("T/a.txt", "old");
        Ref_dispose_now(w);
        C_Copy_move& win = Window();
        St_copy_move_task__C_Copy_move task;
        St_copy_move_op__C_Copy_move op;
        op.Source = Str(d / "S/a.txt");
        op.Target_dir = Str(d / "T/");
        op.Answer = Copy_answer_from_name(c.answer);
        op.Weight = 1;
        task.Ops.Append(op);
        win.Tasks.Append(task);
        win.Show();
        ASSERT_TRUE(win.Run_until_idle(kx_test::kHang_guard_ms));
        EXPECT_EQ(Tree(d / "T"), c.tree) << c.answer;
        std::vector<std::string> journal;
        for (std::string line : Journal()) {
            for (size_t at; (at = line.find(d.Path() + "/")) != std::string::npos;) line.erase(at, d.Path().size() + 1);
            if (const size_t at = line.find(Trash_files_folder().Text()); at != std::string::npos)
                line.replace(at, Trash_files_folder().View().size(), "TRASH/");
            journal.push_back(line);
        }
        EXPECT_EQ(journal, c.journal) << c.answer;
        EXPECT_TRUE(Problems().empty()) << c.answer << ::testing::PrintToString(Problems());
    }
    // The overwritten target went to the trash, not away.
    const Str trash = Trash_files_folder();
    EXPECT_TRUE(Entry_exists(trash.Text() + "a.txt")) << trash.Text();
}

TEST_F(Copy_move_window, A_copy_onto_itself_is_refused_or_renamed) {
    d.Write("A/f", "f");
    d.Write("A/x.txt", "x");
    // Into its own subfolder: refused, nothing made.
    Run("COPY", {"A/"}, {"A/sub"});
    EXPECT_FALSE(Entry_exists(d / "A/sub"));
    ASSERT_EQ(Problems().size(), 1u);
    EXPECT_NE(Problems()[0].find("Cannot copy a folder into itself"), std::string::npos);
    // Into the folder that holds it: a copy beside it.
    Run("COPY", {"A/"}, {""});
    EXPECT_EQ(Tree(d / "A1"), Tree(d / "A"));
    // A file onto itself, told to overwrite: refused, the file kept.
    Run("COPY", {"A/x.txt"}, {"A"}, true);
    EXPECT_EQ(Read_file(d / "A/x.txt"), "x");
    ASSERT_EQ(Problems().size(), 1u);
    EXPECT_NE(Problems()[0].find("Source and target are the same file"), std::string::npos);
}

TEST_F(Copy_move_window, Identical_content_is_not_written_again) {
    d.Write("S/same", "equal bytes");
    d.Write("T/same", "equal bytes");
    const struct timespec old[2] = {{1000, 0}, {1000, 0}};
    utimensat(AT_FDCWD, (d / "T/same").c_str(), old, 0);
    Run("COPY", {"S/same"}, {"T"});
    EXPECT_EQ(Look(d / "T/same").st.st_mtim.tv_sec, 1000);
    EXPECT_TRUE(Problems().empty());
}

TEST_F(Copy_move_window, A_move_deletes_each_source_once_its_copy_is_whole) {
    d.Write("A/x", "x");
    d.Write("A/B/z", std::string(70000, 'z'));
    mkdir((d / "A/E").c_str(), 0755);
    d.Write("f.txt", "f");
    mkdir((d / "T").c_str(), 0755);
    const auto before = Tree(d / "A");
    Run("MOVE", {"A/", "f.txt"}, {"T"});
    EXPECT_EQ(Tree(d / "T/A"), before);
    EXPECT_EQ(Read_file(d / "T/f.txt"), "f");
    EXPECT_FALSE(Entry_exists(d / "A"));
    EXPECT_FALSE(Entry_exists(d / "f.txt"));
    EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
    // One MOVE line per moved item, each naming what is in place now; a
    // folder's first, written before its rename, says "in part", and its
    // last that it moved whole.
    const std::vector<std::string> journal = Journal();
    ASSERT_EQ(journal.size(), 3u) << ::testing::PrintToString(journal);
    EXPECT_EQ(w->Journal_lines.Flushed.front().note, Str(kJournal_in_part));
    for (const Copy_journal_entry& e : w->Journal_lines.Flushed) {
        EXPECT_EQ(e.kind, 1);
        if (e.source.View().ends_with('/') && &e != &w->Journal_lines.Flushed.front()) {
            EXPECT_TRUE(e.note.Empty());
        }
        std::string to = e.destination.Text();
        if (to.ends_with("/")) to.pop_back();
        EXPECT_TRUE(Entry_exists(to)) << to;
        EXPECT_FALSE(Entry_exists(e.source.Text()));
    }
    // Into the folder that holds it: refused, nothing moved.
    d.Write("S/g", "g");
    Run("MOVE", {"S/g"}, {"S"});
    EXPECT_EQ(Read_file(d / "S/g"), "g");
    ASSERT_EQ(Problems().size(), 1u);
    EXPECT_EQ(Problems()[0].substr(0, 2), "7 ");
}

TEST_F(Copy_move_window, Failed_calls_leave_nothing_half_written_and_keep_the_source) {
    struct Case {
        const char* name;
        std::vector<kx_os::Fault> faults;
        uint8_t kind;
    } const cases[] = {
        // A block the kernel can't copy goes by reads and writes, which say which side failed.
        {"EIO on a write",
         {{kx_os::Call::Copy_range, 1, EIO, kx_os::Fault::Fail, true}, {kx_os::Call::Write, 2, EIO, kx_os::Fault::Fail, true}},
         COULD_NOT_WRITE},
        {"a full disk", {{kx_os::Call::Copy_range, 1, ENOSPC, kx_os::Fault::Fail, true}}, NO_SPACE_ON_DISK},
        {"EIO on a read",
         {{kx_os::Call::Copy_range, 1, EIO, kx_os::Fault::Fail, true}, {kx_os::Call::Read, 2, EIO, kx_os::Fault::Fail, true}},
         COULD_NOT_READ},
        {"a failed fsync before a move's deletion", {{kx_os::Call::Fsync, 3, EIO, kx_os::Fault::Fail, true}},
         COULD_NOT_WRITE},
    };
    for (const Case& c : cases) {
        Remove_tree(d / "T");
        Remove_tree(d / "S");
        d.Write("S/big", std::string(3 << 20, 'b'));
        mkdir((d / "T").c_str(), 0755);
        const bool move = c.faults[0].call == kx_os::Call::Fsync;
        // A move within one file system is a rename: the copy and its fsync need another one.
        std::optional<Scoped_mount> other;
        if (move) other.emplace(Scoped_mount::Tmpfs(d / "T"));
        if (move && !other->Ok()) continue;
        if (!w.Is_null()) Ref_dispose_now(w);
        Window(move ? "MOVE" : "COPY").Load_ignore_list();  // read before the faults, as it is unchanged after
        {
            // Bound to the copy's own files: the journal's reads, writes and syncs can't take their turn.
            std::vector<kx_os::Fault> bound = c.faults;
            for (kx_os::Fault& f : bound) {
                f.in_path = f.call == kx_os::Call::Copy_range || f.call == kx_os::Call::Read ? d / "S/big" : d / "T";
                if (f.call == kx_os::Call::Fsync) f.nth = 1;
            }
            Fault_plan_scope faults(bound);
            Run(move ? "MOVE" : "COPY", {"S/big"}, {"T"});
        }
        EXPECT_EQ(Read_file(d / "S/big"), std::string(3 << 20, 'b')) << c.name;
        const auto tree = Tree(d / "T");
        if (move) {
            EXPECT_EQ(tree.size(), 1u) << c.name;  // the whole copy, and the source kept
        } else {
            EXPECT_TRUE(tree.empty()) << c.name << ": " << tree.size() << " entries";
        }
        ASSERT_EQ(w->Reported_problems.Count(), 1) << c.name;
        EXPECT_EQ(w->Reported_problems.Get(0).Kind, c.kind) << c.name << ": " << Problems()[0];
        EXPECT_NE(w->Reported_problems.Get(0).Message.View().find(": "), std::string_view::npos) << "a reason";
        EXPECT_EQ(w->Reported_problems.Get(0).Message.View().find("::"), std::string_view::npos);
    }
}

TEST_F(Copy_move_window, A_process_ended_mid_write_leaves_no_partial_target) {
    d.Write("S/big", std::string(4 << 20, 'b'));
    mkdir((d / "T").c_str(), 0755);
    for (const char* plan : {"copy_range:2:exit", "copy_range:1:exit", "close:1:exit"}) {
        const int code = Run_in_child([&] {
            std::vector<kx_os::Fault> faults;
            if (!kx_os::Fault_plan_parse(plan, faults)) _exit(3);
            kx_os::Fault_plan_set(faults);
            kx_jobs::Typed_core<kx_copy::Copy_result> core;
            Job_context<kx_copy::Copy_result> c(core);
            kx_copy::Copy_request q;
            q.source = d / "S/big";
            q.targets = {d / "T/"};
            q.size = 4 << 20;
            kx_copy::Copy_batch({q}, c);
        });
        EXPECT_NE(code, 0) << plan;
        const auto tree = Tree(d / "T");
        // Either nothing, or the whole file: never a part under the name.
        if (!tree.empty()) {
            EXPECT_EQ(tree.at("big"), std::string(4 << 20, 'b')) << plan;
        }
        Remove_tree(d / "T");
        mkdir((d / "T").c_str(), 0755);
    }
}

TEST_F(Copy_move_window, Path_delete_moved_keeps_the_source_unless_the_target_is_whole) {
    struct Case {
        const char* name;
        std::string target;        // "" : none
        int64_t size_delta;        // added to the size read for the copy
        bool touch_source;         // the source changed after the copy
        bool fail_fsync;
        bool deleted;
    } const cases[] = {
        {"whole", "12345", 0, false, false, true},
        {"short target", "1234", 0, false, false, false},
        {"missing target", "", 0, false, false, false},
        {"source grew", "12345", -1, false, false, false},
        {"source rewritten", "12345", 0, true, false, false},
        {"fsync failed", "12345", 0, false, true, false},
    };
    for (const Case& c : cases) {
        const std::string src = d.Write("src", "12345");
        const std::string dst = d / "dst";
        unlink(dst.c_str());
        if (!c.target.empty()) d.Write("dst", c.target);
        struct stat st;
        stat(src.c_str(), &st);
        const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (c.touch_source) {
            const struct timespec t[2] = {{5, 0}, {5, 0}};
            utimensat(AT_FDCWD, src.c_str(), t, 0);
        }
        std::string why;
        {
            Fault_plan_scope faults;
            if (c.fail_fsync) kx_os::Fault_plan_set({kx_os::Fault{kx_os::Call::Fsync, 1, EIO}});
            why = Path_delete_moved(src, dst, st.st_size + c.size_delta, mtime);
        }
        EXPECT_EQ(why.empty(), c.deleted) << c.name << ": " << why;
        EXPECT_EQ(Entry_exists(src), !c.deleted) << c.name;
    }
}

// The job clock stands still here: every batch ends "at once", so each one
// may be twice as large as the one before, up to the most.
static int64_t Still_clock() { return 5000000; }

// The folders a running task changes (the sources' folders, a chosen folder
// itself, the targets) are told to the panels on them, with or without their
// slash, until the task has ended; files are moved while the scan still runs,
// and the total counts every file found.
TEST_F(Copy_move_window, A_running_task_tells_the_folders_it_changes_until_it_ends) {
    for (int i = 0; i < 300; ++i) d.Write("S/f" + std::to_string(i), "s");
    d.Write("S/A/x", "x");
    mkdir((d / "T").c_str(), 0755);
    mkdir((d / "U").c_str(), 0755);
    C_Copy_move& c = Window("MOVE");
    DynAStr s, t;
    for (int i = 0; i < 300; ++i) s.Append(Str(d / ("S/f" + std::to_string(i))));
    s.Append(Str(d / "S/A/"));
    t.Append(Str(d / "T"));
    c.Add_task(s, t, false);
    EXPECT_FALSE(c.Changes_folder(d / "S/")) << "nothing runs before the first tick";
    c.Run_task();
    for (const std::string& f : {d / "S/", d / "S", d / "S/A/", d / "T/", d / "T"}) EXPECT_TRUE(c.Changes_folder(f)) << f;
    for (const std::string& f : {d / "U/", d.Path() + "/"}) EXPECT_FALSE(c.Changes_folder(f)) << f;
    ASSERT_TRUE(c.Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_FALSE(c.Changes_folder(d / "S/"));
    EXPECT_FALSE(c.Changes_folder(d / "T/"));
    EXPECT_EQ(c.Files_found, 301);
    EXPECT_EQ(c.Total_weight, 301.0);
    EXPECT_EQ(Read_file(d / "T/A/x"), "x");
    EXPECT_EQ(Read_file(d / "T/f299"), "s");
    EXPECT_FALSE(Entry_exists(d / "S/f0"));
}

TEST_F(Copy_move_window, Small_files_go_in_batches_and_a_big_one_alone) {
    struct Clock_scope {
        Clock_scope() { Job_clock_set(&Still_clock); }
        ~Clock_scope() { Job_clock_set(nullptr); }
    } const still;
    for (int i = 0; i < 150; ++i) d.Write("many/f" + std::to_string(1000 + i), std::string(1024, 'm'));
    for (int i = 0; i < 1000; ++i) d.Write("grow/f" + std::to_string(1000 + i), "g");
    d.Write("two/a", std::string(6 << 20, 'a'));
    d.Write("two/b", std::string(5 << 20, 'b'));
    d.Write("edge/a", std::string(C_Copy_move::kBig_file, 'e'));
    d.Write("edge/b", std::string(C_Copy_move::kBig_file + 1, 'f'));
    d.Write("edge/c", "c");
    mkdir((d / "T").c_str(), 0755);
    struct Case {
        const char* folder;
        std::vector<int64_t> batches;
    } const cases[] = {{"many/", {100, 50}}, {"two/", {1, 1}}, {"edge/", {1, 1, 1}}, {"grow/", {100, 200, 400, 300}}};
    for (const Case& c : cases) {
        if (!w.Is_null()) Ref_dispose_now(w);
        Run("COPY", {c.folder}, {"T"});
        EXPECT_EQ(w->Batch_counts, c.batches) << c.folder;
        EXPECT_EQ(Tree(d / ("T/" + std::string(c.folder))), Tree(d / c.folder)) << c.folder;
    }
    // The same window's next task starts small again, not at the last one's size.
    w->Batch_counts.clear();
    mkdir((d / "T2").c_str(), 0755);
    Run("COPY", {"grow/"}, {"T2"});
    EXPECT_EQ(w->Batch_counts, (std::vector<int64_t>{100, 200, 400, 300}));
}

// The job copies the batches handed to it meanwhile, in order, and says it
// has ended only once none waits; stopped, it takes none of them.
TEST(Copy_batches, A_job_copies_the_batches_handed_on_in_order_and_ends_when_none_waits) {
    Temp_dir d;
    mkdir((d / "T").c_str(), 0755);
    auto request = [&](int64_t id, const std::string& name) {
        d.Write("S/" + name, name);
        kx_copy::Copy_request q;
        q.id = id;
        q.source = d / ("S/" + name);
        q.targets = {d / "T/"};
        q.size = static_cast<int64_t>(name.size());
        return q;
    };
    for (const bool stopped : {false, true}) {
        kx_jobs::Typed_core<kx_copy::Copy_result> core;
        Job_context<kx_copy::Copy_result> c(core);
        kx_copy::Batch_feed feed;
        const std::string s = stopped ? "s" : "";
        feed.waiting = {{request(2, s + "b"), request(3, s + "c")}, {request(4, s + "d")}};
        if (stopped) core.control.stop.store(true);
        kx_copy::Copy_batches({request(1, s + "a")}, feed, 1000000, c);
        std::vector<int64_t> ids;
        for (const Job_result<kx_copy::Copy_result>& r : core.results)
            if (r.value.written == 1) ids.push_back(r.value.id);
        EXPECT_EQ(ids, stopped ? std::vector<int64_t>{} : std::vector<int64_t>({1, 2, 3, 4})) << stopped;
        EXPECT_TRUE(feed.closed) << stopped;
        EXPECT_EQ(feed.waiting.size(), stopped ? 2u : 0u) << "a stopped job leaves them for the window";
        EXPECT_EQ(Entry_exists(d / ("T/" + s + "d")), !stopped);
    }
}

// Moves of files S/f<from>... S/f<from + count - 1> (made unless `missing`
// says so) into T/, handed out in `journal` as the window does.
std::vector<kx_copy::Copy_request> Move_requests(Temp_dir& d, kx_copy::Act_journal& journal, int from, int count,
                                                 const std::function<bool(int)>& missing = {}) {
    std::vector<kx_copy::Copy_request> batch;
    for (int i = from; i < from + count; ++i) {
        if (!missing || !missing(i)) d.Write("S/f" + std::to_string(i), "x");
        kx_copy::Copy_request q;
        q.id = i + 1;
        q.source = d / ("S/f" + std::to_string(i));
        q.targets = {d / "T/"};
        q.move = true;
        q.size = 1;
        journal.records[q.id] = {q.source, false};
        batch.push_back(std::move(q));
    }
    return batch;
}

// The journal's lines (the log set aside meanwhile too), each with its count
// less its NOT_MOVED closings.
std::map<std::string, int> Standing_lines(const std::string& log) {
    const std::string lines = Read_file(Journal_old_log_path(Str(log)).Text()) + Read_file(log);
    std::map<std::string, int> standing;
    for (size_t a = 0, b; a < lines.size(); a = b + 1) {
        b = std::min(lines.find('\n', a), lines.size());
        std::string line = lines.substr(a, b - a);
        if (line.ends_with('\r')) line.pop_back();
        const size_t closed = line.find("\"NOT_MOVED");
        standing[line.substr(0, closed)] += closed == std::string::npos ? 1 : -1;
    }
    return standing;
}

// While a batch is acted on, the lines of the requests after the covered
// ones are written ahead. A write the journal refuses stops the acts at its
// first request; every request acted on has its line, in the order of the
// acts, and at most kRecord_batch requests' lines tell of acts that never came.
TEST(Act_gate, Lines_written_ahead_stop_the_acts_where_the_journal_refused_them) {
    constexpr int kItems = 4 * static_cast<int>(kx_copy::kRecord_batch);  // past several writes ahead
    std::string error;
    const std::string log = Journal_log_path(error);
    ASSERT_FALSE(log.empty()) << error;
    for (const int refused_write : {1, 2, 3, 6, 0}) {  // 0: none refused
        Temp_dir d;
        mkdir((d / "T").c_str(), 0755);
        auto journal = std::make_shared<kx_copy::Act_journal>();
        journal->kind = Journal_kind::MOVE;
        const std::vector<kx_copy::Copy_request> batch = Move_requests(d, *journal, 0, kItems);
        kx_jobs::Typed_core<kx_copy::Copy_result> core;
        Job_context<kx_copy::Copy_result> c(core);
        {
            kx_os::Fault f;
            f.call = kx_os::Call::Write;
            f.nth = refused_write;
            f.repeat = true;
            f.in_path = "Kestrel/Operations.log";
            Fault_plan_scope plan(refused_write > 0 ? std::vector<kx_os::Fault>{f} : std::vector<kx_os::Fault>{});
            kx_copy::Act_gate gate(journal);
            kx_copy::Copy_batch(batch, c, &gate);
        }
        size_t moved = 0;
        while (moved < kItems && Entry_exists(d / ("T/f" + std::to_string(moved)))) ++moved;
        for (size_t i = moved; i < kItems; ++i)
            EXPECT_TRUE(Entry_exists(d / ("S/f" + std::to_string(i)))) << refused_write << ": f" << i << " left past the refusal";
        // The items the log tells of, in its order.
        const std::string lines = Read_file(Journal_old_log_path(Str(log)).Text()) + Read_file(log);  // the log may be set aside meanwhile
        const std::string mark = "\"" + (d / "S/f");
        std::vector<int> told;
        for (size_t at = lines.find(mark); at != std::string::npos; at = lines.find(mark, at + 1))
            told.push_back(std::atoi(lines.c_str() + at + mark.size()));
        std::vector<int> in_order(told.size());
        for (size_t i = 0; i < in_order.size(); ++i) in_order[i] = static_cast<int>(i);
        EXPECT_EQ(told, in_order) << refused_write;
        EXPECT_GE(told.size(), moved) << refused_write << ": an item moved without its line";
        EXPECT_LE(told.size() - std::min(told.size(), moved), kx_copy::kRecord_batch) << refused_write;
        EXPECT_EQ(moved == kItems, refused_write == 0) << refused_write << ": " << moved;
        EXPECT_EQ(journal->refused, refused_write != 0) << refused_write;
        if (refused_write > 1) {
            EXPECT_GT(moved, 0u) << refused_write << ": the acts covered before went ahead";
        }
    }
}

// A journal write that fails once, carrying the closing lines of items whose
// acts failed: the acts stop, and every line of an item not acted on is
// closed all the same, since the journal takes lines again.
TEST(Act_gate, A_write_refused_once_still_closes_the_lines_of_the_items_not_acted_on) {
    constexpr int kItems = 3 * static_cast<int>(kx_copy::kRecord_batch);
    std::string error;
    const std::string log = Journal_log_path(error);
    ASSERT_FALSE(log.empty()) << error;
    for (const int refused_write : {2, 3}) {
        Temp_dir d;
        mkdir((d / "T").c_str(), 0755);
        auto journal = std::make_shared<kx_copy::Act_journal>();
        journal->kind = Journal_kind::MOVE;
        // Every seventh source is missing: its act fails, and its line is closed.
        const std::vector<kx_copy::Copy_request> batch =
            Move_requests(d, *journal, 0, kItems, [](int i) { return i % 7 == 3; });
        kx_jobs::Typed_core<kx_copy::Copy_result> core;
        Job_context<kx_copy::Copy_result> c(core);
        {
            kx_os::Fault f;
            f.call = kx_os::Call::Write;
            f.nth = refused_write;
            f.in_path = "Kestrel/Operations.log";
            Fault_plan_scope plan({f});
            kx_copy::Act_gate gate(journal);
            kx_copy::Copy_batch(batch, c, &gate);
        }
        std::map<std::string, int> standing = Standing_lines(log);  // the paths are this run's own
        size_t moved = 0;
        for (int i = 0; i < kItems; ++i) {
            const std::string n = "f" + std::to_string(i);
            const int stands = standing["'MOVE'\"" + (d / ("S/" + n)) + "\"" + (d / ("T/" + n))];
            if (Entry_exists(d / ("T/" + n))) {
                ++moved;
                EXPECT_GT(stands, 0) << refused_write << ": " << n;
            } else {
                EXPECT_LE(stands, 0) << refused_write << ": " << n << " not moved, its line stands";
            }
        }
        EXPECT_LT(moved, size_t(kItems)) << refused_write << ": the refusal stopped nothing";
    }
}

// The lines written ahead name where each item will land, however its
// request names the target (a new name, a folder without its slash, a
// folder's new name with one): the act then finds its line on the disk and
// nothing is written again or closed.
TEST(Act_gate, Lines_written_ahead_name_the_place_each_act_lands) {
    struct Case {
        const char* name;
        const char* source;       // under S/ (a folder's ends with "/")
        const char* target_name;  // "" keeps the source's
        bool bare_target;         // the target folder without its "/"
        const char* landed;       // under T/
    };
    const Case cases[] = {
        {"a file", "a", "", false, "a"},
        {"a file, target without slash", "b", "", true, "b"},
        {"a file renamed", "c", "c2", false, "c2"},
        {"a file renamed, target without slash", "d", "d2", true, "d2"},
        {"a folder", "e/", "", false, "e/"},
        {"a folder renamed with a slash", "f/", "f2/", true, "f2/"},
    };
    Temp_dir d;
    mkdir((d / "T").c_str(), 0755);
    auto journal = std::make_shared<kx_copy::Act_journal>();
    journal->kind = Journal_kind::MOVE;
    std::vector<kx_copy::Copy_request> batch;
    for (const Case& k : cases) {
        const std::string source = k.source;
        if (source.ends_with('/')) {
            d.Write("S/" + source + "inside", "x");
        } else {
            d.Write("S/" + source, "x");
        }
        kx_copy::Copy_request q;
        q.id = static_cast<int64_t>(batch.size()) + 1;
        q.source = d / ("S/" + source);
        q.targets = {k.bare_target ? d / "T" : d / "T/"};
        q.target_name = k.target_name;
        q.move = true;
        q.size = 1;
        journal->records[q.id] = {q.source, false};
        batch.push_back(std::move(q));
    }
    kx_jobs::Typed_core<kx_copy::Copy_result> core;
    Job_context<kx_copy::Copy_result> c(core);
    {
        kx_copy::Act_gate gate(journal);
        kx_copy::Copy_batch(batch, c, &gate);
    }
    ASSERT_FALSE(journal->refused) << journal->refusal;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        const std::string landed = d / (std::string("T/") + k.landed);
        EXPECT_TRUE(Entry_exists(landed)) << k.name;
        const std::vector<Journal_value>& lines = journal->written[static_cast<int64_t>(i) + 1];
        std::string told;
        for (const Journal_value& v : lines) told += v.source + " > " + v.destination + " " + v.note + "\n";
        ASSERT_EQ(lines.size(), 1u) << k.name << ": written once, never closed\n" << told;
        EXPECT_EQ(lines[0].source, batch[i].source) << k.name;
        EXPECT_EQ(lines[0].destination, landed) << k.name;
    }
}

// While a batch ends, the lines of the batch waiting behind it go ahead:
// taken up, it starts on them with no write of its own (every write after
// them refused here); withdrawn (the job ends without it), they are closed
// and none of its items is acted on.
TEST(Act_gate, The_waiting_batch_starts_on_lines_written_ahead_and_has_them_closed_when_withdrawn) {
    std::string error;
    const std::string log = Journal_log_path(error);
    ASSERT_FALSE(log.empty()) << error;
    for (const bool withdrawn : {false, true}) {
        Temp_dir d;
        mkdir((d / "T").c_str(), 0755);
        auto journal = std::make_shared<kx_copy::Act_journal>();
        journal->kind = Journal_kind::MOVE;
        const std::vector<kx_copy::Copy_request> running = Move_requests(d, *journal, 0, 100);
        const std::vector<kx_copy::Copy_request> waiting = Move_requests(d, *journal, 100, 60);
        kx_jobs::Typed_core<kx_copy::Copy_result> core;
        Job_context<kx_copy::Copy_result> c(core);
        {
            // The running batch's write, then the waiting one's: the journal takes no more.
            kx_os::Fault f;
            f.call = kx_os::Call::Write;
            f.nth = 3;
            f.repeat = true;
            f.in_path = "Kestrel/Operations.log";
            Fault_plan_scope plan(withdrawn ? std::vector<kx_os::Fault>{} : std::vector<kx_os::Fault>{f});
            kx_copy::Act_gate gate(journal);
            bool taken = false;  // none waits behind it once taken up
            gate.Set_next([&](size_t most) {
                const size_t n = taken ? 0 : std::min(most, waiting.size());
                return std::vector<kx_copy::Copy_request>(waiting.begin(), waiting.begin() + static_cast<ptrdiff_t>(n));
            });
            kx_copy::Copy_batch(running, c, &gate);
            taken = true;
            if (withdrawn) {
                gate.Close_next();
            } else {
                kx_copy::Copy_batch(waiting, c, &gate);
            }
        }
        std::map<std::string, int> standing = Standing_lines(log);
        const std::string all = Read_file(Journal_old_log_path(Str(log)).Text()) + Read_file(log);
        for (int i = 0; i < 160; ++i) {
            const std::string n = "f" + std::to_string(i);
            const std::string line = "'MOVE'\"" + (d / ("S/" + n)) + "\"" + (d / ("T/" + n));
            const bool acted = i < 100 || !withdrawn;
            EXPECT_EQ(Entry_exists(d / ("T/" + n)), acted) << withdrawn << ": " << n;
            EXPECT_EQ(standing[line], acted ? 1 : 0) << withdrawn << ": " << n;
            if (!acted) {
                EXPECT_NE(all.find(line + "\"NOT_MOVED"), std::string::npos) << n << ": its line went ahead, closed";
            }
        }
        EXPECT_FALSE(journal->refused) << withdrawn << journal->refusal;
    }
}

// Through the window: a move stopped ("stop after the current", or Cancel)
// while the next batch waits with its lines already written ahead. None of
// the waiting batch is moved, its lines are closed before the job ends, and
// a later run of the same files journals them again after those closings,
// so the journal's last word on each is "moved".
TEST_F(Copy_move_window, A_move_stopped_while_a_batch_waits_closes_its_lines_and_a_later_run_journals_them_again) {
    struct Clock_scope {
        Clock_scope() { Job_clock_set(&Still_clock); }
        ~Clock_scope() { Job_clock_set(nullptr); }
    } const still;
    std::string error;
    const std::string log = Journal_log_path(error);
    ASSERT_FALSE(log.empty()) << error;
    // The log may be set aside as the old one meanwhile: both are read.
    const auto logged = [&] { return Read_file(Journal_old_log_path(Str(log)).Text()) + Read_file(log); };
    constexpr int kFiles = 400;  // batches of 100, then 200: the second waits behind the first
    for (const bool cancel : {false, true}) {
        const std::string mode = cancel ? "cancel" : "stop after the current";
        Temp_dir t;
        mkdir((t / "T").c_str(), 0755);
        std::vector<std::string> names;
        DynAStr sources, targets;
        for (int i = 0; i < kFiles; ++i) {
            names.push_back("f" + std::to_string(1000 + i));
            t.Write("S/" + names.back(), "x");
            sources.Append(Str(t / ("S/" + names.back())));
        }
        targets.Append(Str(t / "T"));
        const auto line = [&](int i) { return "'MOVE'\"" + (t / ("S/" + names[i])) + "\"" + (t / ("T/" + names[i])); };
        {
            // The first batch's last renames are held: the second is handed
            // on meanwhile and its lines go ahead.
            Call_gate first, second;
            Fault_plan_scope plan({first.Hold(kx_os::Call::Rename, 95, false, "/S/f"),
                                   second.Hold(kx_os::Call::Rename, 98, false, "/S/f")});
            if (!w.Is_null()) Ref_dispose_now(w);
            w = Ref<C_Copy_move>();
            C_Copy_move& c = Window("MOVE");
            // Paused until the scan has found every file: the batches are then
            // 100 and 200 however slowly the scan went.
            c.Pause();
            c.Add_task(sources, targets, false);
            ASSERT_TRUE(kx_test::Wait_until([&] { return !c.Scanning() && c.Tasks.Count() == 0; }, [&] { c.Run_task(); }))
                << mode;
            ASSERT_EQ(c.Operations.Count(), kFiles) << mode;
            c.Resume();
            ASSERT_TRUE(kx_test::Wait_until([&] { return first.Held() == 1 && c.Batch_counts.size() >= 2; },
                                            [&] { c.Run_task(); }))
                << mode;
            ASSERT_EQ(c.Batch_counts[0], 100) << mode;
            first.Release();
            ASSERT_TRUE(kx_test::Wait_until([&] {
                return second.Held() == 1 && logged().find(line(100) + "\r\n") != std::string::npos;
            })) << mode << ": the waiting batch's lines never went ahead";
            if (cancel) {
                c.Cancel();
            } else {
                c.Stop_after_current = true;
                c.Run_task();  // the waiting batch is withdrawn
            }
            second.Release();
            if (!cancel) {
                // Its lines are closed before the job ends.
                ASSERT_TRUE(kx_test::Wait_until(
                    [&] { return logged().find(line(100) + "\"NOT_MOVED") != std::string::npos; },
                    [&] { c.Run_task(); }, std::chrono::seconds(20)))
                    << mode << ": " << Entry_exists(t / ("S/" + names[100])) << " " << c.Batch_counts.size();
                c.Cancel();
            }
            ASSERT_TRUE(c.Run_until_idle(kx_test::kHang_guard_ms)) << mode;
        }
        for (int i = 100; i < kFiles; ++i) {
            EXPECT_TRUE(Entry_exists(t / ("S/" + names[i]))) << mode << ": " << names[i] << " of the withdrawn batch moved";
        }
        // The rest, moved by a later run.
        DynAStr rest;
        for (const std::string& n : names)
            if (Entry_exists(t / ("S/" + n))) rest.Append(Str(t / ("S/" + n)));
        Ref_dispose_now(w);
        w = Ref<C_Copy_move>();
        C_Copy_move& again = Window("MOVE");
        again.Add_task(rest, targets, false);
        ASSERT_TRUE(again.Run_until_idle(kx_test::kHang_guard_ms)) << mode;
        std::map<std::string, std::vector<std::string>> words;  // "source > target": each line's note, in order
        std::vector<St_journal_item> records = Journal_records_as_viewed(Journal_old_log_path(Str(log)).Text());
        for (const St_journal_item& it : Journal_records_as_viewed(log)) records.push_back(it);
        for (const St_journal_item& it : records)
            if (it.Kind == Journal_kind::MOVE)
                words[it.Source.Text() + " > " + it.Destination.Text()].push_back(it.Note.Text());
        for (int i = 0; i < kFiles; ++i) {
            EXPECT_EQ(Read_file(t / ("T/" + names[i])), "x") << mode << ": " << names[i];
            const std::vector<std::string>& said = words[(t / ("S/" + names[i])) + " > " + (t / ("T/" + names[i]))];
            ASSERT_FALSE(said.empty()) << mode << ": " << names[i] << " moved without its line";
            EXPECT_EQ(said.back(), "") << mode << ": " << names[i] << ": " << ::testing::PrintToString(said);
            if (i >= 100 && i < 110) {
                EXPECT_EQ(said, (std::vector<std::string>{"", kJournal_not_moved, ""})) << mode << ": " << names[i];
            }
        }
    }
}

// Overwrites into a hung mount, batch after batch: the job's look at each
// old target (before the journal's lines go ahead) waits there, and the
// window still forms and hands on the next batch without a call of its own
// on the mount.
TEST_F(Copy_move_window, Overwrites_into_a_hung_mount_never_hold_the_window_that_hands_on_batches) {
    Temp_dir backing;
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        backing.Write("T/f" + std::to_string(1000 + i), "old");
        d.Write("S/f" + std::to_string(1000 + i), "new");
    }
    Slow_mount mount(backing.Path());
    if (!mount.Available()) GTEST_SKIP() << mount.Why_not();
    DynAStr sources, targets;
    for (int i = 0; i < kFiles; ++i) sources.Append(Str(d / ("S/f" + std::to_string(1000 + i))));
    targets.Append(Str(mount.Path() + "/T"));
    mount.Set_wait(3600000);
    C_Copy_move& c = Window("COPY");
    c.Add_task(sources, targets, true);
    EXPECT_TRUE(kx_test::Wait_until([&] { return c.Batch_counts.size() >= 2; }, [&] { c.Run_task(); }))
        << "the next batch was never handed on";
    EXPECT_EQ(mount.Calls_from(), 0) << "the window's thread reached the hung mount";
    EXPECT_TRUE(kx_test::Wait_until([&] { return !mount.Paths_called().empty(); })) << "the job never reached the mount";
    c.Cancel();
    mount.Set_wait(0);
    EXPECT_TRUE(c.Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(mount.Calls_from(), 0);
}

TEST_F(Copy_move_window, Disk_checks_refuse_what_cannot_fit) {
    const std::string src = d / "S/huge";
    d.Write("S/huge", "");
    ASSERT_EQ(truncate(src.c_str(), 4LL << 30), 0);  // sparse: takes no room
    mkdir((d / "T").c_str(), 0755);
    struct Case {
        const char* name;
        kx_copy::Disk_facts_fn facts;
    } const cases[] = {
        {"4 GiB to vfat",
         [](const std::string&, const std::string&) { return kx_copy::Disk_facts{false, false, 1e15, "vfat"}; }},
        {"not enough free space",
         [](const std::string&, const std::string&) { return kx_copy::Disk_facts{false, false, 1000, "ext4"}; }},
    };
    for (const Case& c : cases) {
        if (!w.Is_null()) Ref_dispose_now(w);
        kx_copy::Disk_facts_set(c.facts);
        Run("COPY", {"S/huge"}, {"T"});
        EXPECT_FALSE(Entry_exists(d / "T/huge")) << c.name;
        ASSERT_EQ(w->Reported_problems.Count(), 1) << c.name;
        EXPECT_EQ(w->Reported_problems.Get(0).Kind, NO_SPACE_ON_DISK) << c.name;
        // The message names the disk and the file.
        const std::string m = w->Reported_problems.Get(0).Message.Text();
        EXPECT_TRUE(m.starts_with("Target disk " + Mount_point_of(d / "T/").Text() + " ")) << m;
        EXPECT_NE(m.find(": huge [4"), std::string::npos) << m;
    }
    EXPECT_NE(w->Reported_problems.Get(0).Message.Text().find("], disk space available: "), std::string::npos);
}

TEST_F(Copy_move_window, A_target_folder_that_cannot_be_made_gives_the_systems_reason) {
    d.Write("S/a", "a");
    d.Write("S/F/x", "x");
    mkdir((d / "T").c_str(), 0755);
    for (const char* source : {"S/a", "S/F", "S/F/"}) {
        if (!w.Is_null()) Ref_dispose_now(w);
        {
            Fault_plan_scope faults({kx_os::Fault{kx_os::Call::Mkdir, 1, EROFS, kx_os::Fault::Fail, true}});
            Run("COPY", {source}, {"T/new"});
        }
        EXPECT_FALSE(Entry_exists(d / "T/new")) << source;
        ASSERT_FALSE(Problems().empty()) << source;
        EXPECT_NE(Problems()[0].find("Read-only file system"), std::string::npos) << source << " " << Problems()[0];
    }
}

TEST_F(Copy_move_window, Pause_cancel_and_waiting_tasks) {
    d.Write("S/a", "a");
    d.Write("S/b", "b");
    mkdir((d / "T").c_str(), 0755);
    C_Copy_move& c = Window();
    DynAStr a, b, t;
    a.Append(Str(d / "S/a"));
    b.Append(Str(d / "S/b"));
    t.Append(Str(d / "T"));
    // Started paused: nothing runs until Continue.
    c.Pause();
    c.Add_task(a, t);
    c.Show();
    for (int i = 0; i < 5; ++i) c.Process_messages();
    EXPECT_FALSE(c.Timer->Enabled());
    EXPECT_FALSE(Entry_exists(d / "T/a"));
    c.Resume();
    ASSERT_TRUE(c.Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(d / "T/a"), "a");
    // Cancel drops the waiting tasks with the running one.
    c.Pause();
    c.Add_task(a, t);
    c.Add_task(b, t);
    EXPECT_EQ(c.Tasks.Count(), 2);
    c.Cancel();
    EXPECT_EQ(c.Tasks.Count(), 0);
    c.Run_task();
    EXPECT_FALSE(c.Is_visible());
    EXPECT_FALSE(Entry_exists(d / "T/b"));
    // Space on Cancel does not cancel.
    c.Pause();
    c.Add_task(b, t);
    c.Ignore_next_cancel = true;
    c.Cancel();
    EXPECT_FALSE(c.Cancel_requested);
    EXPECT_EQ(c.Tasks.Count(), 1);
}

// The main window's entry starts a task given to an idle window before any
// tick (the scan runs while the window repaints what the dialog covered),
// with its preset answer already on every record; a paused window, or one
// still busy, only queues it.
TEST_F(Copy_move_window, A_task_given_to_an_idle_window_starts_at_once_with_its_preset_answer) {
    d.Write("S/a.txt", "a");
    d.Write("S/b.txt", "b");
    d.Write("S/c.txt", "c");
    mkdir((d / "T").c_str(), 0755);
    Window("MOVE");
    const auto list = [this](std::initializer_list<const char*> names) {
        DynAStr out;
        for (const char* n : names) out.Append(Str(d / n));
        return out;
    };
    Copy_start(w, Ref<C_Form>(), Copy_mode::Move, list({"S/a.txt"}), list({"T"}), false, false);
    EXPECT_EQ(w->Tasks.Count(), 0) << "taken up without a tick";
    EXPECT_FALSE(w->Is_idle());
    // Given while the first one runs: it waits its turn.
    Copy_start(w, Ref<C_Form>(), Copy_mode::Move, list({"S/b.txt"}), list({"T"}), false, false);
    EXPECT_EQ(w->Tasks.Count(), 1);
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(d / "T/a.txt"), "a");
    EXPECT_EQ(Read_file(d / "T/b.txt"), "b");
    // A copy into its own folder started at once still takes a new name there.
    Ref_dispose_now(w);
    Window("COPY");
    Copy_start(w, Ref<C_Form>(), Copy_mode::Copy, list({"S/c.txt"}), list({"S"}), false, false,
               Copy_answer::Rename_source);
    EXPECT_EQ(w->Tasks.Count(), 0);
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(d / "S/c1.txt"), "c");
    EXPECT_EQ(Read_file(d / "S/c.txt"), "c");
    EXPECT_TRUE(w->Reported_problems.Count() == 0);
    // Started paused: queued, nothing runs.
    Copy_start(w, Ref<C_Form>(), Copy_mode::Copy, list({"S/c.txt"}), list({"T"}), false, true);
    EXPECT_EQ(w->Tasks.Count(), 1);
    for (int i = 0; i < 5; ++i) w->Process_messages();
    EXPECT_FALSE(Entry_exists(d / "T/c.txt"));
}

TEST_F(Copy_move_window, The_ignore_list_comes_back_and_skips_old_folders) {
    const std::string list = kx_copy::Ignore_list_path();
    unlink(list.c_str());
    d.Write("A/__old__/x", "x");
    d.Write("A/keep", "k");
    mkdir((d / "T").c_str(), 0755);
    Window().Skip_temp = true;
    Run("COPY", {"A/"}, {"T"});
    const std::string text = Read_file(list);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32);
    EXPECT_EQ(Tree(d / "T/A"), (std::map<std::string, std::string>{{"keep", "k"}}));
    // An old list's "\" after the name still skips it.
    Remove_tree(d / "T");
    mkdir((d / "T").c_str(), 0755);
    d.Write("list", "__old__\\\r\n");
    ASSERT_EQ(rename((d / "list").c_str(), list.c_str()), 0);
    const struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
    utimensat(AT_FDCWD, list.c_str(), later, 0);
    Run("COPY", {"A/"}, {"T"});
    EXPECT_EQ(Tree(d / "T/A"), (std::map<std::string, std::string>{{"keep", "k"}}));
    unlink(list.c_str());
}

TEST_F(Copy_move_window, Skip_temporary_files_holds_for_chosen_files_and_folders_entered_later) {
    d.Write("S/a.tmp", "t");
    d.Write("S/keep.txt", "k");
    d.Write("S/B/x.obj", "x");  // every entry temporary
    d.Write("S/B/y.tmp", "y");
    d.Write("S/C/z.tmp", "z");  // named without "/": entered at its turn
    d.Write("S/__old__/f.txt", "f");
    mkdir((d / "T").c_str(), 0755);
    Window().Skip_temp = true;
    Run("COPY", {"S/a.tmp", "S/keep.txt", "S/B/", "S/C", "S/__old__/f.txt"}, {"T"});
    EXPECT_EQ(Tree(d / "T"),
              (std::map<std::string, std::string>{{"B/", ""}, {"C/", ""}, {"keep.txt", "k"}}));
    EXPECT_EQ(w->Skipped, 5);
    EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
    // A move takes everything: the ignore list is for copies.
    Remove_tree(d / "T");
    mkdir((d / "T").c_str(), 0755);
    Ref_dispose_now(w);
    Window("MOVE").Skip_temp = true;
    Run("MOVE", {"S/a.tmp"}, {"T"});
    EXPECT_EQ(Read_file(d / "T/a.tmp"), "t");
}

TEST_F(Copy_move_window, A_folder_meeting_a_file_of_its_name_ends_with_one_error_whatever_the_answer) {
    for (const char* mode : {"MOVE", "COPY"}) {
        for (const char* answer : {"OVERWRITE", "MERGE", "RenameDest"}) {
            Remove_tree(d / "S");
            Remove_tree(d / "T");
            d.Write("S/F/x", "x");
            d.Write("T/F", "a file");
            if (!w.Is_null()) Ref_dispose_now(w);
            C_Copy_move& win = Window(mode);
            St_copy_move_task__C_Copy_move task;
            St_copy_move_op__C_Copy_move op;
            op.Source = Str(d / "S/F/");
            op.Target_dir = Str(d / "T/");
            op.Answer = Copy_answer_from_name(answer);
            op.Weight = 1;
            task.Ops.Append(op);
            win.Tasks.Append(task);
            win.Show();
            ASSERT_TRUE(win.Run_until_idle(kx_test::kHang_guard_ms)) << mode << " " << answer;
            EXPECT_EQ(Read_file(d / "T/F"), "a file") << mode << " " << answer;
            EXPECT_EQ(Read_file(d / "S/F/x"), "x") << mode << " " << answer;
            // An error no retry can mend, naming the cause: not a conflict that asks again.
            ASSERT_EQ(w->Reported_problems.Count(), 1) << mode << " " << answer;
            const St_problem__C_Copy_move p = w->Reported_problems.Get(0);
            EXPECT_EQ(p.Kind, CANNOT_CREATE_DIR) << mode << " " << answer;
            const std::string m = p.Message.Text();
            EXPECT_TRUE(m.find("File exists") != std::string::npos || m.find("not a folder") != std::string::npos)
                << mode << " " << m;
            EXPECT_TRUE(p.No_retry || std::string(mode) == "COPY") << mode << " " << answer;
        }
    }
}

TEST_F(Copy_move_window, Rename_source_numbers_a_long_trailing_number_on) {
    d.Write("S/IMG_20240101123456.jpg", "new");
    d.Write("T/IMG_20240101123456.jpg", "old");
    C_Copy_move& win = Window();
    St_copy_move_task__C_Copy_move task;
    St_copy_move_op__C_Copy_move op;
    op.Source = Str(d / "S/IMG_20240101123456.jpg");
    op.Target_dir = Str(d / "T/");
    op.Answer = Copy_answer::Rename_source;
    op.Weight = 1;
    task.Ops.Append(op);
    win.Tasks.Append(task);
    win.Show();
    ASSERT_TRUE(win.Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Tree(d / "T"), (std::map<std::string, std::string>{{"IMG_20240101123456.jpg", "old"},
                                                                 {"IMG_20240101123457.jpg", "new"}}));
    EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
}

// The copy window's journal lines are written by a job: the window's thread
// neither takes the journal's lock nor waits for its syncs.
TEST_F(Copy_move_window, The_journal_is_written_off_the_window_thread) {
    const Ref<Journal_owner> owner = Make<Journal_owner>(screen);
    Window().Main_window = owner;
    d.Write("A/f", "x");
    mkdir((d / "T").c_str(), 0755);
    {
        Fault_plan_scope counting({{kx_os::Call::Xattr, 1000000}});  // counts the calls, fails none
        Run("COPY", {"A/f"}, {"T"});
        EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Lock), 0);
        EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Fsync), 0);
    }
    std::string error;
    const std::string log = Journal_log_path(error);
    EXPECT_NE(Read_file(log).find("'COPY'\"" + (d / "A/f") + "\"" + (d / "T/f") + "\r\n"), std::string::npos);
    Ref_dispose_now(w);
    Ref_dispose_now(owner);
}

// The lines go ahead of the copies, a few hundred in one synced append: no
// item costs a journal lock or sync of its own, and every line is there.
TEST_F(Copy_move_window, A_running_copy_writes_its_journal_ahead_in_few_synced_appends) {
    const Ref<Journal_owner> owner = Make<Journal_owner>(screen);
    Window().Main_window = owner;
    constexpr int kFiles = 1000;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back("A/f" + std::to_string(i));
        d.Write(files.back(), "x");
    }
    mkdir((d / "T").c_str(), 0755);
    Job_clock_set([]() -> int64_t { return 50; });
    {
        Fault_plan_scope counting({{kx_os::Call::Xattr, 1000000}});  // counts the calls, fails none
        Run("COPY", files, {"T"});
        const long locks = kx_os::Calls_counted(kx_os::Call::Lock), syncs = kx_os::Calls_counted(kx_os::Call::Fsync);
        EXPECT_GE(syncs, 2) << "the lines reach the disk ahead of the copies";
        EXPECT_LT(locks, kFiles / 20) << "a journal lock for every few files";
        EXPECT_LT(syncs, kFiles / 20) << "a sync for every few files";
    }
    Job_clock_set(nullptr);
    std::string error;
    const std::string log = Read_file(Journal_log_path(error));
    size_t lines = 0;
    const std::string mine = "'COPY'\"" + d.Path();
    for (size_t at = log.find(mine); at != std::string::npos; at = log.find(mine, at + 1)) ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(kFiles));
    Ref_dispose_now(w);
    Ref_dispose_now(owner);
}

// Another process holding the journal's lock costs no line, and none is left
// to a writer that lives only in memory: it waits in the pending file.
TEST_F(Copy_move_window, A_journal_held_elsewhere_keeps_its_lines_in_the_pending_file) {
    const Ref<Journal_owner> owner = Make<Journal_owner>(screen);
    Window().Main_window = owner;
    d.Write("A/f", "x");
    mkdir((d / "T").c_str(), 0755);
    std::string error;
    const std::string log = Journal_log_path(error);
    const int held = open(log.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Run("COPY", {"A/f"}, {"T"});
    EXPECT_EQ(Journal().size(), 1u);
    EXPECT_NE(Read_file(Journal_pending_path(Str(log)).Text()).find(d / "T/f"), std::string::npos);
    close(held);
    // The next flush (or start) takes it in.
    ASSERT_TRUE(Journal_append(log, {}, 1000, error, true));
    EXPECT_FALSE(Journal_pending_exists(log));
    EXPECT_NE(Read_file(log).find(d / "T/f"), std::string::npos);
    Ref_dispose_now(w);
    Ref_dispose_now(owner);
}

}  // namespace

namespace {
int64_t g_paint_clock = 5000000;
int64_t Paint_clock() { return g_paint_clock; }
}  // namespace

// Each file moves the bar, and ticks come faster than an eye follows it: a
// change is painted at most every kProgress_paint_ms of the job clock, one
// held back by a later tick, and at once when the user pauses.
TEST_F(Copy_move_window, The_progress_bar_paints_its_changes_at_a_paced_rate) {
    struct Clock_scope {
        Clock_scope() { Job_clock_set(&Paint_clock); }
        ~Clock_scope() { Job_clock_set(nullptr); }
    } const clock;
    C_Copy_move& c = Window("COPY");
    const auto asked = [&] {
        const bool was = c.Progress_box->Repaint_requested != 0;
        c.Progress_box->Repaint_requested = 0;  // as a paint leaves it
        c.Progress_box->Whole_repaint_pending = 0;
        return was;
    };
    (void)asked();
    const int64_t start = g_paint_clock;
    struct Step {
        double percent;
        int64_t later_ms;
        bool painted;
    } const steps[] = {
        {10, 0, true},                                       // the first picture
        {11, 1, false},                                      // too soon after it
        {12, C_Copy_move::kProgress_paint_ms - 2, false},
        {12, C_Copy_move::kProgress_paint_ms, true},         // the held change, on a later tick
        {12, 3 * C_Copy_move::kProgress_paint_ms, false},    // nothing changed since
        {13, 3 * C_Copy_move::kProgress_paint_ms, true},
    };
    for (const Step& s : steps) {
        c.File_percent = s.percent;
        g_paint_clock = start + s.later_ms;
        c.Invalidate_progress_box();
        EXPECT_EQ(asked(), s.painted) << s.percent << "% at " << s.later_ms << " ms";
    }
    c.File_percent = 40;
    c.Invalidate_progress_box();
    EXPECT_FALSE(asked());
    c.Pause();
    EXPECT_TRUE(asked()) << "a pause shows where the work stands";
    c.Resume();
}
