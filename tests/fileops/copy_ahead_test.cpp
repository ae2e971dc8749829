// The copy window's look-ahead (targets that exist already, asked before the
// copy reaches them) and the progress weights of scanned and listed records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/threads/job.h"
#include "fileops/copy_move.h"
#include "fileops/copy_move_rules.h"
#include "gui/screen.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/fileops/copy_window_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Holds the nth call of a kind made off the test's thread until released.
struct Gate {
    std::atomic<int> calls{0};
    std::atomic<bool> reached{false}, go{false};
    Fault_plan_scope plan;
    Gate(kx_os::Call call, int nth) {
        const std::thread::id test = std::this_thread::get_id();
        kx_os::Fault f;
        f.call = call;
        f.action = kx_os::Fault::Before;
        f.repeat = true;
        f.before = [this, nth, test] {
            if (std::this_thread::get_id() == test || ++calls != nth) return;
            reached = true;
            while (!go) std::this_thread::yield();
        };
        kx_os::Fault_plan_set({f});
    }
};

// The drain budgets' clock, moved by the test.
std::atomic<int64_t> g_now{1000000};
int64_t Test_now() { return g_now.load(); }

class Copy_ahead : public Copy_window_fixture {
protected:
    void TearDown() override {
        Job_clock_set(nullptr);
        Copy_window_fixture::TearDown();
    }
    C_Copy_move& Window(const char* mode = "COPY") {
        if (!w.Is_null()) Ref_dispose_now(w);
        w = Make<C_Copy_move>(screen);
        w->Mode = Copy_mode_from_name(mode);
        w->Skip_temp = false;
        return *w;
    }
    void Add(const std::vector<std::string>& sources, const std::string& target) {
        DynAStr s, t;
        for (const std::string& x : sources) s.Append(Str(d / x));
        t.Append(Str(d / target));
        w->Add_task(s, t);
    }
    std::string Rel(const Str& p) const {
        const std::string s = p.Text();
        return s.rfind(d.Path(), 0) == 0 ? s.substr(d.Path().size() + 1) : s;
    }
    Names Sources() const {
        Names out;
        for (const St_copy_move_op__C_Copy_move& op : w->Operations) out.push_back(Rel(op.Source));
        return out;
    }
    static Names Kinds(const DynARec<St_problem__C_Copy_move>& list) {
        Names out;
        for (const St_problem__C_Copy_move& p : list) out.push_back(std::to_string(p.Kind) + " " + p.Message.Text());
        return out;
    }
};

TEST_F(Copy_ahead, Scanned_records_weigh_by_their_place_and_listed_ones_share_their_folders) {
    // A/{x, y, B/z} then f into T: the task's list holds 2, A's listing 3
    // ("B" sorts first), B's 1. Each weighs c / (c + n - i).
    d.Write("A/x", "x");
    d.Write("A/y", "y");
    d.Write("A/B/z", "z");
    d.Write("f", "f");
    mkdir((d / "T").c_str(), 0755);
    Window();
    {
        Gate gate(kx_os::Call::Copy_range, 1);  // the batch waits at its first block, its records listed
        Add({"A/", "f"}, "T");
        kx_test::Wait_until([&] { return gate.reached.load(); }, [&] { w->Run_until_idle(1); });
        ASSERT_TRUE(gate.reached);
        std::map<std::string, double> weights;
        for (const St_copy_move_op__C_Copy_move& op : w->Operations) weights[Rel(op.Source)] = op.Weight;
        const std::map<std::string, double> expected = {{"A/x", 0.0}, {"A/y", 1.0 / 2}, {"A/B/z", 2.0 / 3}, {"f", 3.0 / 4}};
        ASSERT_EQ(weights.size(), expected.size());
        for (const auto& [name, weight] : expected) EXPECT_DOUBLE_EQ(weights[name], weight) << name;
        EXPECT_EQ(w->Total_weight, 4);  // the records as scanned
        gate.go = true;
        ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    }
    EXPECT_NEAR(w->Done_weight, 0.5 + 2.0 / 3 + 0.75, 1e-9);
    EXPECT_EQ(Read_file(d / "T/A/B/z"), "z");

    // A folder given without its "/" is one record, copied on its own: its
    // entries are counted (each weighs 1), and each listed subfolder passes
    // its weight on to its own entries, down to the last level.
    d.Write("N/x", "x");
    d.Write("N/B/z", "z");
    d.Write("N/B/C/w", "w");
    Window();
    Add({"N"}, "T");
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(d / "T/N/x"), "x");
    EXPECT_EQ(Read_file(d / "T/N/B/z"), "z");
    EXPECT_EQ(Read_file(d / "T/N/B/C/w"), "w");
    EXPECT_EQ(w->Total_weight, 2);
    EXPECT_NEAR(w->Done_weight, 2, 1e-9);
    EXPECT_TRUE(w->Reported_problems.Count() == 0);
}

TEST_F(Copy_ahead, Takes_only_waiting_unanswered_records_with_one_target) {
    d.Write("S/a", "aa");
    d.Write("S/b", "bb");
    d.Write("S/same", "new");
    d.Write("S/z0", "");
    d.Write("S/D/in", "i");
    for (const char* n : {"n", "m", "o", "p"}) d.Write(std::string("S/") + n, "n");
    d.Write("S/x.tmp", "new");
    d.Write("T/x.tmp", "older");
    d.Write("T/a", "older");
    d.Write("T/b", "older bb");
    d.Write("T/same", "old");
    d.Write("T/z0", "fives");
    d.Write("T/D/old", "o");
    mkdir((d / "T2").c_str(), 0755);
    // A record: its name below S, then ":answered", ":started", ":two"
    // (targets), ":self" (its own folder as target), ":del" (a move's trailing
    // folder) or ":empty" (a copy's empty folder).
    struct Case {
        const char* name;
        const char* mode;
        Names records;
        Names taken;  // kinds of the problems, files first
        Names left;
        int64_t first = 0;
        const char* all_files = "";
        const char* all_dirs = "";
        bool skip_temp = false;
    } const cases[] = {
        {"a file and a folder that exist, one that does not", "COPY", {"a", "D/", "n"},
         {"3 Target file already exists.", "2 Target directory exists already."}, {"S/n"}},
        {"an empty source over a larger file", "COPY", {"z0"}, {"4 Target file already exists."}, {}},
        {"an equal size is left to the copy's content compare", "COPY", {"same"}, {}, {"S/same"}},
        {"a move has no compare", "MOVE", {"same"}, {"3 Target file already exists."}, {}},
        {"one problem a kind at a time", "COPY", {"a", "b"}, {"3 Target file already exists."}, {"S/b"}},
        {"at most four records from the first", "COPY", {"n", "m", "o", "p", "a"}, {}, {"S/n", "S/m", "S/o", "S/p", "S/a"}},
        {"counted from the first given", "COPY", {"n", "m", "o", "p", "a"}, {"3 Target file already exists."},
         {"S/n", "S/m", "S/o", "S/p"}, 1},
        {"an answered record", "COPY", {"a:answered"}, {}, {"S/a"}},
        {"a started record", "COPY", {"a:started"}, {}, {"S/a"}},
        {"an answer for all files", "COPY", {"a", "D/"}, {"2 Target directory exists already."}, {"S/a"}, 0, "SKIP"},
        {"an answer for all folders", "COPY", {"a", "D/"}, {"3 Target file already exists."}, {"S/D/"}, 0, "", "MERGE"},
        {"several targets wait for their turn", "COPY", {"a:two", "D/:two"}, {}, {"S/a", "S/D/"}},
        {"a folder copied into its own folder", "COPY", {"D/:self"}, {}, {"S/D/"}},
        {"a move's trailing folder", "MOVE", {"D/:del"}, {}, {"S/D/"}},
        {"a copy's empty folder is only made", "COPY", {"D/:empty"}, {}, {"S/D/"}},
        {"a temporary file the copy leaves out", "COPY", {"x.tmp"}, {}, {"S/x.tmp"}, 0, "", "", true},
    };
    for (const Case& c : cases) {
        C_Copy_move& win = Window(c.mode);
        win.Stop_after_current = true;  // nothing is copied: only the look-ahead acts
        win.Answer_all_files = Copy_answer_from_name(c.all_files);
        win.Answer_all_dirs = Copy_answer_from_name(c.all_dirs);
        win.Skip_temp = c.skip_temp;
        win.Load_ignore_list();
        int64_t id = 1000;
        for (const std::string& r : c.records) {
            const std::string name = r.substr(0, r.find(':'));
            const std::string flag = r.find(':') == std::string::npos ? "" : r.substr(r.find(':') + 1);
            St_copy_move_op__C_Copy_move op;
            op.Source = Str(d / ("S/" + name));
            const std::string target = flag == "self" ? d / "S/" : d / "T/";
            op.Target_dirs.Append(Str(target));
            if (flag == "two") op.Target_dirs.Append(Str(d / "T2/"));
            op.Target_dir = op.Target_dirs.Get(0);
            if (!name.ends_with('/')) op.Size = static_cast<double>(Read_file(d / ("S/" + name)).size());
            op.Answer = flag == "answered" ? Copy_answer::Overwrite : Copy_answer::None;
            op.Started = flag == "started";
            op.Delete_source = flag == "del";
            op.Empty_folder = flag == "empty";
            op.Id = ++id;
            win.Operations.Append(op);
        }
        win.Check_targets_ahead(c.first);
        kx_test::Wait_until([&] { return !win.Looking_ahead(); }, [&] { win.Run_task(); });
        ASSERT_FALSE(win.Looking_ahead()) << c.name;
        // With nothing left to copy, the window reports what no prompt asked.
        Names taken = Kinds(win.Reported_problems);
        for (const auto* list : {&win.File_conflicts, &win.Folder_conflicts})
            for (const std::string& k : Kinds(*list)) taken.push_back(k);
        EXPECT_EQ(taken, c.taken) << c.name;
        EXPECT_EQ(Sources(), c.left) << c.name;
        EXPECT_EQ(win.Skipped, static_cast<int64_t>(c.taken.size())) << c.name << ": until an answer puts it back";
    }
    EXPECT_EQ(Read_file(d / "T/a"), "older");
}

TEST_F(Copy_ahead, Conflicts_behind_a_big_file_are_found_while_it_copies) {
    constexpr int64_t kBig = C_Copy_move::kBig_file + 2 * 1048576;
    d.Write("S/big", std::string(kBig, 'b'));
    d.Write("S/a", "aa");
    d.Write("S/c/x", "x");
    d.Write("S/n", "n");
    d.Write("T/a", "older");
    d.Write("T/c/old", "o");
    Window();
    Job_clock_set(&Test_now);
    {
        Gate gate(kx_os::Call::Copy_range, 2);  // the big file's worker, held at its second block
        Add({"S/big", "S/a", "S/c", "S/n"}, "T");  // "c" without its "/": one folder record
        kx_test::Wait_until([&] { return gate.reached.load(); }, [&] { w->Run_task(); });
        ASSERT_TRUE(gate.reached);
        // Ticks on the window's clock: the look-ahead runs every 50 ms of it.
        kx_test::Wait_until([&] { return w->File_conflicts.Count() + w->Folder_conflicts.Count() >= 2; }, [&] {
            g_now += 20;
            w->Run_task();
        });
        EXPECT_FALSE(w->Worker_handle.Is_null());  // still held in its block
        EXPECT_EQ(Kinds(w->File_conflicts), Names{"3 Target file already exists."});
        EXPECT_EQ(Kinds(w->Folder_conflicts), Names{"2 Target directory exists already."});
        EXPECT_EQ(Sources(), (Names{"S/big", "S/n"}));
        Job_clock_set(nullptr);
        gate.go = true;
        ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    }
    EXPECT_EQ(Read_file(d / "T/big"), std::string(kBig, 'b'));
    EXPECT_EQ(Read_file(d / "T/n"), "n");
    EXPECT_EQ(Read_file(d / "T/a"), "older");  // asked, never answered: left as it was
    EXPECT_FALSE(Entry_exists(d / "T/c/x"));
    Names reported;
    for (const St_problem__C_Copy_move& p : w->Reported_problems) reported.push_back(Rel(p.Op.Source));
    EXPECT_EQ(reported, (Names{"S/a", "S/c/"}));
}

}  // namespace
