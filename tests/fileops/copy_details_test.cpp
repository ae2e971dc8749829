// The details window over a copy window's queue: the rows, the selection of
// whole items, the filter and the queue commands, and moves changed while
// they run that lose nothing.
#include "fileops/copy_details.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "fileops/copy_move_rules.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/screen.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

using Op = St_copy_move_op__C_Copy_move;
using Task = St_copy_move_task__C_Copy_move;

struct Details_env {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Copy_move> w;
    Ref<C_Copy_details> d;
    Temp_dir dir;

    Details_env() {
        kx_copy::Ensure_ignore_list();
        w = Make<C_Copy_move>(screen);
        w->Mode = Copy_mode::Copy;
        w->Skip_temp = false;
    }
    ~Details_env() {
        Ref_dispose_now(w);
        Ref_dispose_now(screen);
    }
    // Records r0..r{n-1} ("/data/r<i>.txt") and tasks of the given sizes.
    void Queue(int records, std::vector<int> tasks) {
        for (int i = 0; i < records; ++i) {
            Op op;
            op.Source = Str("/data/r" + std::to_string(i) + ".txt");
            op.Target_dir = Str("/backup/");
            op.Id = 100 + i;
            op.Weight = 1;
            op.Size = 1000.0 * i;
            w->Operations.Append(op);
        }
        for (size_t t = 0; t < tasks.size(); ++t) {
            Task task;
            for (int i = 0; i < tasks[t]; ++i) {
                Op op;
                op.Source = Str("/t" + std::to_string(t) + "/f" + std::to_string(i) + (i % 2 ? ".TMP" : ".doc"));
                op.Target_dir = Str("/x/");
                task.Ops.Append(op);
            }
            w->Tasks.Append(task);
        }
        w->Show();
        w->Pause();
        Open_details();
    }
    void Open_details() {
        w->Show_details();
        d = Ref_cast<C_Copy_details>(w->Details_window);
        d->Sync_rows();
    }
    std::vector<int> Order() {
        std::vector<int> out;
        for (const Op& op : w->Operations) out.push_back(static_cast<int>(op.Id - 100));
        return out;
    }
    void Select_rows(std::initializer_list<int> rows) {
        d->List->Clear_selection();
        for (int r : rows) d->List->Set_row_selected(true, r);
        d->Select_whole_items();
    }
    // Chooses the item of the "Select..." menu.
    void Menu(const char* id) {
        screen->preset_popup_answer = Str(id);
        d->event_sender = d->Select_button;
        d->On_click();
        screen->preset_popup_answer = Str();
    }
    // Moves the files S/f0.. into T and ticks until the first batch is out.
    void Start_move(int files, int size) {
        for (int i = 0; i < files; ++i) dir.Write("S/f" + std::to_string(i), std::string(size + i, 'a' + i % 26));
        mkdir((dir / "T").c_str(), 0755);
        w->Mode = Copy_mode::Move;
        DynAStr s, t;
        for (int i = 0; i < files; ++i) s.Append(Str(dir / ("S/f" + std::to_string(i))));
        t.Append(Str(dir / "T"));
        w->Add_task(s, t);
        kx_test::Wait_until(
            [&] {
                for (const Op& op : w->Operations)
                    if (op.Started) return true;
                return false;
            },
            [&] {
                w->Run_task();
                C_QX9_form::Process_messages();
            });
    }
    // Every file is in S or in T, whole (a source goes only with its target written).
    void Expect_each_file_somewhere_whole(int files, int size) {
        for (int i = 0; i < files; ++i) {
            const std::string n = "f" + std::to_string(i);
            const std::string whole(size + i, 'a' + i % 26);
            if (Entry_exists(dir / ("S/" + n)))
                EXPECT_EQ(Read_file(dir / ("S/" + n)), whole) << n;
            else
                EXPECT_EQ(Read_file(dir / ("T/" + n)), whole) << n << ": its source went, so its target is whole";
        }
    }
};

class Copy_details : public ::testing::Test, public Details_env {};

TEST(Copy_details_text, Path_lines_and_the_mask) {
    struct Row {
        const char* path;
        const char* lines[4];
    } const rows[] = {
        {"/a.txt", {"/ a.txt", "", "", ""}},
        {"/home/u/a.txt", {"/ home /", "  u /", "    a.txt", ""}},
        {"/home/u/docs/x/y/z.txt", {"/ home /", "  u /", "    docs /", "      x / y / z.txt"}},
        {"/home/u/", {"/ home /", "  u/", "", ""}},
    };
    for (const Row& r : rows)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(C_Copy_details::Path_line(Str(r.path), j).View(), r.lines[j]) << r.path << j;
    struct Mask {
        const char* text;
        const char* mask;
        bool match;
    } const masks[] = {
        {"/A/B.TMP", "*.TMP", true},    {"/A/B.TMP.X", "*.TMP", false}, {"/A/B.TMP", "/A/B.TMP", true},
        {"/A/B.TMP", "/A/B", false},    {"/A/B", "/A/?", true},         {"/A/\xC3\x84", "/A/?", true},
        {"/A/BC", "/A/?", false},       {"ABAB", "*AB", true},          {"", "*", true},
    };
    for (const Mask& m : masks) EXPECT_EQ(C_Copy_details::Mask_match(m.text, m.mask), m.match) << m.text << " " << m.mask;
}

TEST_F(Copy_details, Four_rows_per_item_and_a_click_selects_its_item) {
    Queue(3, {2, 1});
    EXPECT_EQ(d->List->Item_count(), 20);
    Select_rows({5});
    EXPECT_EQ(d->List->Selected_rows.Count(), 4);
    for (int r = 4; r < 8; ++r) EXPECT_TRUE(d->List->Is_row_selected(r)) << r;
    d->Update_info();
    EXPECT_NE(d->Info_label->Text().View().find("Selected items: 4"), std::string_view::npos) << d->Info_label->Text().View();
    const DynAStr task_row = d->Row_cells(12);
    EXPECT_EQ(task_row.Get(3), "Task waiting (2 operations)");
    EXPECT_EQ(task_row.Get(1), "/ t0 /");
    const DynAStr record_row = d->Row_cells(4);
    EXPECT_EQ(record_row.Get(3), "...");
    EXPECT_EQ(record_row.Get(2), "/ backup/");
    EXPECT_EQ(d->Row_cells(5).Get(3), "") << "later lines have no status, size or date";
    EXPECT_EQ(d->Row_cells(5).Get(1), "  r1.txt");
    w->Operations.Clear();
    d->Sync_rows();
    EXPECT_EQ(d->List->Item_count(), 1);
    EXPECT_EQ(d->Row_cells(0).Get(1), "No items in queue");
}

TEST_F(Copy_details, Later_and_first_move_marked_records_in_reverse) {
    for (const bool first : {false, true}) {
        w->Operations.Clear();
        w->Tasks.Clear();
        Queue(8, {});
        Select_rows({8, 21});  // records 2 and 5
        Menu("MARK_S");
        w->Resume();
        Menu(first ? "FIRST" : "LATER");
        EXPECT_EQ(Order(), first ? std::vector<int>({5, 2, 0, 1, 3, 4, 6, 7}) : std::vector<int>({0, 1, 3, 4, 6, 7, 5, 2}));
        EXPECT_FALSE(w->Paused) << "the menu resumes a copy it paused";
    }
}

TEST_F(Copy_details, The_filter_marks_and_exclude_drops_whole_tasks_but_never_a_dispatched_record) {
    Queue(3, {2, 3});
    Op started = w->Operations.Get(1);
    started.Started = true;
    started.Source = Str("/data/in_batch.tmp");
    w->Operations.Set(1, started);
    Op tmp = w->Operations.Get(2);
    tmp.Source = Str("/data/x.Tmp");
    w->Operations.Set(2, tmp);
    d->Filter_edit->Set_text(Str(" *.tmp "));
    d->Apply_filter();
    Menu("MARK_F");
    std::vector<bool> marked;
    for (const Op& op : w->Operations) marked.push_back(op.Marked);
    EXPECT_EQ(marked, std::vector<bool>({false, true, true}));
    // Every record of the first task: "f1.TMP" is its only .TMP.
    Task t0 = w->Tasks.Get(0);
    Op f0 = t0.Ops.Get(0);
    f0.Marked = true;
    t0.Ops.Set(0, f0);
    w->Tasks.Set(0, t0);
    Menu("EXCLUDE");
    EXPECT_EQ(Order(), std::vector<int>({0, 1})) << "the record in the batch stays";
    ASSERT_EQ(w->Tasks.Count(), 1);
    EXPECT_EQ(w->Tasks.Get(0).Ops.Count(), 2) << "f1.TMP left the second task";
    EXPECT_EQ(d->List->Item_count(), 12);
}

TEST_F(Copy_details, A_dismissed_menu_leaves_the_copy_paused) {
    Queue(2, {});
    w->Resume();
    {
        Testing_timer t(30, [] { Testing_popup_close(); });
        d->event_sender = d->Select_button;
        d->On_click();
    }
    EXPECT_TRUE(w->Paused);
    d->Was_paused = true;
    Menu("MARK_S");
    EXPECT_TRUE(w->Paused) << "paused before the menu: stays paused";
}

TEST(Render_tool, Copy_details_over_a_running_queue) {
    Details_env e;
    e.Queue(6, {4, 2});
    Op op = e.w->Operations.Get(0);
    op.Started = true;
    op.Modified = Date_time_from_ymd(2026, 12, 1);
    e.w->Operations.Set(0, op);
    Op answered = e.w->Operations.Get(3);
    answered.Answer = Copy_answer::Overwrite;
    answered.Source = Str("/home/user/Pictures/2026/holiday/sea/beach_sunset_final.jpg");
    answered.Marked = true;
    e.w->Operations.Set(3, answered);
    e.Select_rows({6});
    e.d->Update_info();
    e.d->List->Invalidate();
    e.d->Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(e.d->native_handle, std::string(KX_RENDER_DIR) + "/copy_details.png"));
}

// A move changed while its first batch is out: the records in that batch are
// written and their sources removed; an excluded source stays where it was;
// nothing is lost either way.
TEST_F(Copy_details, Exclude_and_later_during_a_move_lose_nothing) {
    // More files than one batch takes.
    Start_move(150, 1000);
    Open_details();
    // Mark everything: the batch keeps what it holds.
    for (int64_t i = 0; i < w->Operations.Count(); ++i) {
        Op op = w->Operations.Get(i);
        op.Marked = true;
        w->Operations.Set(i, op);
    }
    const int64_t before = w->Operations.Count();
    Menu("LATER");
    EXPECT_EQ(w->Operations.Count(), before);
    // What is out by now depends on how fast the job runs; the records not
    // out are the ones the exclusion takes.
    std::vector<std::string> not_out;
    for (const Op& op : w->Operations)
        if (!op.Started) not_out.push_back(op.Source.Text());
    Menu("EXCLUDE");
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    Expect_each_file_somewhere_whole(150, 1000);
    int moved = 0;
    for (int i = 0; i < 150; ++i) moved += Entry_exists(dir / ("T/f" + std::to_string(i)));
    EXPECT_GT(moved, 0) << "the batch that was out is written";
    for (const std::string& source : not_out) EXPECT_TRUE(Entry_exists(source)) << source << ": excluded, it stays";
}

// Killed while paused (by the auto pause, or by the details window holding
// the queue): every source is still there or its target is whole. The child
// is this test program again, running the case below in a fresh process.
TEST(Copy_details_child, Pause_then_die) {
    const char* where = getenv("KX_DETAILS_CHILD");
    if (!where) GTEST_SKIP() << "run by Killed_while_paused_every_file_is_somewhere_whole";
    Details_env e;
    const std::string dir = where;
    e.w->Mode = Copy_mode::Move;
    DynAStr s, t;
    for (int i = 0; i < 30; ++i) s.Append(Str(dir + "/S/f" + std::to_string(i)));
    t.Append(Str(dir + "/T"));
    e.w->Add_task(s, t);
    kx_test::Wait_until(
        [&] {
            for (const Op& op : e.w->Operations)
                if (op.Started) return true;
            return false;
        },
        [&] { e.w->Run_task(); });
    if (std::string(getenv("KX_DETAILS_HOW")) == "auto") {
        e.w->Auto_pause = Str("5+5");
        e.w->Auto_pause_tick();
    } else {
        // The "Select..." menu open: the queue is held paused.
        e.Open_details();
        Testing_timer close(30, [] { Testing_popup_close(); });
        e.d->event_sender = e.d->Select_button;
        e.d->On_click();
    }
    if (!e.w->Paused) _exit(3);
    // Let the batch that is out run into its pause.
    for (int i = 0; i < 50; ++i) {
        e.w->Run_task();
        usleep(1000);
    }
    raise(SIGKILL);
}

TEST_F(Copy_details, Killed_while_paused_every_file_is_somewhere_whole) {
    for (const char* how : {"auto", "details"}) {
        Remove_tree(dir / "S");
        Remove_tree(dir / "T");
        for (int i = 0; i < 30; ++i) dir.Write("S/f" + std::to_string(i), std::string(200000 + i, 'a' + i % 26));
        mkdir((dir / "T").c_str(), 0755);
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("KX_DETAILS_CHILD", dir.Path().c_str(), 1);
            setenv("KX_DETAILS_HOW", how, 1);
            // The child runs the one test named, whatever shard this program runs as.
            unsetenv("GTEST_TOTAL_SHARDS");
            unsetenv("GTEST_SHARD_INDEX");
            execl("/proc/self/exe", "test_fileops", "--gtest_filter=Copy_details_child.Pause_then_die", nullptr);
            _exit(4);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << how << ": status " << status;
        Expect_each_file_somewhere_whole(30, 200000);
    }
}

}  // namespace
