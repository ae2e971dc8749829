// The tree map window with real folder-tree workers on a fixture tree: when
// it computes, what it shows meanwhile, the change check, the zoom, the kept
// trees, the click, and renders of the map and of its progress screen.
#include "tools/show_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/threads/global_var.h"
#include "base/threads/job.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

class Show_tree : public ::testing::Test {
protected:
    void SetUp() override {
        w = Make<C_Show_tree>(f.screen);
        w->Main_window = f.window;
        w->Set_size(2, 320, 420);
        dir.Write("top/big.bin", std::string(40000, 'x'));
        dir.Write("top/docs/a.txt", std::string(9000, 'a'));
        dir.Write("top/docs/b.txt", std::string(3000, 'b'));
        dir.Write("top/pics/p.png", std::string(20000, 'p'));
        dir.Write("top/small", "s");
        std::filesystem::create_directories(dir / "top/empty");
        for (int i = 0; i < 101; ++i) dir.Write("top/many/f" + std::to_string(i), "m");
    }
    void TearDown() override {
        Ref_dispose_now(w);
        C_QX9_form::Process_messages();
    }
    // Pumps until the shown folder's computation has ended and been taken.
    void Settle() {
        kx_test::Wait_until([&] { return !w->Is_recomputing() && !w->Trees.Get(w->Current).Is_null(); }, [&] {
            C_QX9_form::Process_messages();
            w->Poll();
        });
        ASSERT_FALSE(w->Is_recomputing());
        Paint();
    }
    void Paint() {
        w->Box->Invalidate();
        C_QX9_form::Process_messages();
    }
    int64_t Node(const std::string& name) {
        const Tree_dir_nodes& nodes = w->Shown_tree()->Nodes;
        for (int64_t i = 0; i < nodes.Count(); ++i)
            if (nodes[i].Name.View() == name) return i;
        return -1;
    }
    void Render(const char* name) {
        std::filesystem::create_directories(KX_RENDER_DIR);
        EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(std::string(KX_RENDER_DIR "/") + name)));
    }

    Kestrel_fixture f;
    Temp_dir dir;
    Ref<C_Show_tree> w;
};

TEST_F(Show_tree, Opening_the_shown_folder_keeps_it_and_a_known_folder_shows_its_old_tree_at_once) {
    const Str top(dir / "top/"), docs(dir / "top/docs/");
    w->Open(top);
    EXPECT_TRUE(w->Is_visible());
    Settle();
    EXPECT_EQ(w->Run_counter, 1);
    EXPECT_EQ(w->Shown_tree()->Nodes[0].File_count, 106);
    w->Open(top);
    EXPECT_EQ(w->Run_counter, 1);
    w->Open(docs);
    EXPECT_EQ(w->Run_counter, 2);
    Settle();
    w->Open(top);
    EXPECT_EQ(w->Run_counter, 3);
    EXPECT_EQ(w->Current, 0);
    // The last tree stays up while the new one runs.
    EXPECT_EQ(w->Shown_tree()->Nodes[0].File_count, 106);
    Settle();
    EXPECT_EQ(w->Trees.Count(), 2);
    EXPECT_EQ(w->Shown_tree()->Id, 3);
}

TEST_F(Show_tree, The_first_computation_shows_the_published_totals) {
    // A first computation as the window sees it: the idle worker kept, the running one away.
    Ref<C_Tree_dir> idle = Make<C_Tree_dir>();
    idle->Id = 4242;
    idle->Path = Str(dir / "top/");
    w->Trees.Append(Ref<C_Tree_dir>());
    w->Previous_trees.Append(idle);
    w->Current = 0;
    w->Show();
    w->Poll();
    EXPECT_EQ(w->Progress_dirs, 0);  // nothing published yet
    EXPECT_EQ(w->Progress_size, 0);
    C_Global_var::Set_int("Total_dirs4242", 12);
    C_Global_var::Set_int("Total_files4242", 3456);
    C_Global_var::Set_int("Total_size4242", 2);
    C_Global_var::Set_int("Total_size_low4242", 500000000);
    w->Poll();
    EXPECT_EQ(w->Progress_dirs, 12);
    EXPECT_EQ(w->Progress_files, 3456);
    EXPECT_EQ(w->Progress_size, 2.5e9);
    Paint();
    Render("tree_map_progress.png");
}

// Every folder of the tree that a walk opens by its path is held (a hung
// mount, through the seam) until the test lets them go. The window ticks and
// paints while the walk is held: had a tick or a close waited for the walk, it
// would never return.
TEST_F(Show_tree, A_walk_stuck_on_a_slow_folder_never_holds_the_window) {
    std::vector<Job_handle> walks;
    {
        Call_gate gate;
        // Only the opens of this tree's folders: other windows' jobs go on.
        Fault_plan_scope slow({gate.Hold(kx_os::Call::Open, 1, true, dir / "top")});
        w->Open(Str(dir / "top/"));
        ASSERT_TRUE(kx_test::Wait_until([&] { return gate.Held() > 0; })) << "the walk reads its first folder";
        for (int i = 0; i < 5; ++i) {
            w->Poll();
            Paint();
        }
        // Still the progress screen: the walk goes on without the window.
        EXPECT_TRUE(w->Trees.Get(w->Current).Is_null());
        EXPECT_EQ(w->Shown_tree()->Nodes.Count(), 0);
        // A second window whose walk is stuck as well goes away without
        // waiting for it (its walk is told to stop and ends on its own).
        const int held = gate.Held();
        Ref<C_Show_tree> other = Make<C_Show_tree>(f.screen);
        other->Main_window = f.window;
        other->Open(Str(dir / "top/docs/"));
        walks = other->Walk_jobs();
        ASSERT_FALSE(walks.empty());
        ASSERT_TRUE(kx_test::Wait_until([&] { return gate.Held() > held; })) << "the second walk reads its folder";
        Ref_dispose_now(other);
        EXPECT_GT(gate.Held(), held) << "the walks are still held";
        gate.Release();
    }
    // The mount answers again: the tree comes in, whole, after the wait in progress.
    kx_test::Wait_until([&] { return !w->Trees.Get(w->Current).Is_null(); }, [&] { w->Poll(); });
    Settle();
    EXPECT_EQ(w->Shown_tree()->Nodes[0].File_count, 106);
    EXPECT_FALSE(w->Shown_tree()->Incomplete);
    // The gone window's walk ends too. Only the walks are waited for: the main
    // window's volume probes may wait on other programs' hung mounts.
    for (Job_handle& job : walks) EXPECT_TRUE(job.Wait_ended(kx_test::kHang_guard_ms));
    (void)Jobs_cancel_all(0);
}

TEST_F(Show_tree, The_hovered_item_is_checked_for_changes_on_disk) {
    w->Open(Str(dir / "top/"));
    Settle();
    const int64_t docs = Node("docs"), many = Node("many");
    ASSERT_GT(docs, 0);
    // The look is a job's: an ask starts it, the ask after it has ended tells
    // what it found. The window's thread asks the file system nothing.
    const auto look = [&] {
        (void)w->Hovered_changed();
        EXPECT_TRUE(w->Hover_look.Wait_ended(kx_test::kHang_guard_ms));
    };
    // A fixed mount table: its own reading (of /proc) counts no call here.
    Volume_fixture_set("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    (void)May_block("/");  // the table is read now, before the count
    kx_os::Fault_plan_set({kx_os::Fault{.call = kx_os::Call::Symlink, .nth = 1000000}});
    w->Hovered = static_cast<int32_t>(docs);
    EXPECT_EQ(w->Full_path(w->Shown_tree(), docs).View(), dir / "top/docs/");
    look();
    EXPECT_FALSE(w->Hovered_changed());
    dir.Write("top/docs/c.txt", "c");
    look();
    EXPECT_TRUE(w->Hovered_changed());
    // Above 100 entries below it only its existence counts.
    w->Hovered = static_cast<int32_t>(many);
    dir.Write("top/many/extra", "e");
    look();
    EXPECT_FALSE(w->Hovered_changed());
    EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Stat) + kx_os::Calls_counted_here(kx_os::Call::Readdir), 0);
    kx_os::Fault_plan_clear();
    Volume_fixture_set("");
    // Deleting the hovered folder starts a recomputation at the paint after the look.
    std::filesystem::remove_all(dir / "top/many");
    look();
    Paint();
    EXPECT_EQ(w->Run_counter, 2);
    // A small tree can be recomputed and taken within the paint's own message
    // pump; while it is still running no checks are made.
    if (w->Is_recomputing()) {
        EXPECT_FALSE(w->Hovered_changed());
    }
}

TEST_F(Show_tree, Zoom_keeps_the_views_top_and_is_refused_before_a_tree) {
    w->Open(Str(dir / "top/"));
    w->Zoom(10);  // no tree drawn yet
    EXPECT_EQ(w->Zoom_factor, 1.0);
    Settle();
    w->Zoom(0.1);
    EXPECT_EQ(w->Zoom_factor, 0.1);  // no lower limit
    Paint();
    w->Zoom(10);
    Paint();
    w->Zoom(1e7);  // about 72 KB at 1e7 points a megabyte passes no limit...
    const double z = w->Zoom_factor;
    EXPECT_EQ(z, 1e7);
    Paint();
    w->Box->Scroll_to(Point_make(0, 3000));
    const double top = w->Box->Visible_rect().y;
    ASSERT_GT(top, 0);
    w->Zoom(10);
    EXPECT_EQ(w->Zoom_factor, z * 10);
    EXPECT_NEAR(w->Box->Visible_rect().y, top * 10, 1);
    Paint();
    w->Zoom(1e3);  // ... but this passes 100,000,000 points
    EXPECT_EQ(w->Zoom_factor, z * 10);
}

TEST_F(Show_tree, The_ninth_folder_drops_the_oldest_tree_which_is_computed_again) {
    for (int i = 0; i < 9; ++i) {
        dir.Write("f" + std::to_string(i) + "/x", "x");
        w->Open(Str(dir / ("f" + std::to_string(i)) + "/"));
        Settle();
    }
    EXPECT_EQ(w->Trees.Get(0)->Nodes.Count(), 0);
    EXPECT_GT(w->Trees.Get(1)->Nodes.Count(), 0);
    w->Open(Str(dir / "f0/"));
    EXPECT_EQ(w->Current, 0);  // the index stays
    EXPECT_EQ(w->Shown_tree()->Nodes.Count(), 0);  // the progress screen while it runs
    Settle();
    EXPECT_EQ(w->Shown_tree()->Nodes.Count(), 2);
    EXPECT_EQ(w->Trees.Get(1)->Nodes.Count(), 0);  // f1 is now the oldest
}

TEST_F(Show_tree, Hovering_names_the_box_and_a_click_opens_its_folder_in_a_tab) {
    w->Open(Str(dir / "top/"));
    Settle();
    const int64_t docs = Node("docs");
    const Tree_map_box b = w->Map.Box(docs);
    const Rect v = w->Box->Visible_rect();
    const double x = b.left + b.width / 2 - v.x, y = b.top + b.height / 2 - v.y;
    Input_mouse(w->native_handle, w->Box->native_handle, kInput_move, x, y, 0);
    EXPECT_EQ(w->Hovered, docs);
    Paint();
    EXPECT_EQ(w->Path_bar_text.View(), "top/docs/");
    EXPECT_EQ(Tree_path_bar_text(w->Path_bar_text).View(), "top / docs / ");
    EXPECT_EQ(w->Size_bar_text.View(), (C_Directory::Size_text(12000) + "  Dirs: 0  Files: 2").View());
    C_QX9_form::Process_messages();
    Render("tree_map.png");
    Input_mouse(w->native_handle, w->Box->native_handle, kInput_down, x, y, 1);
    Input_mouse(w->native_handle, w->Box->native_handle, kInput_up, x, y, 1);
    EXPECT_EQ(f.window->Current_content()->Get_path().View(), dir / "top/docs/");
}

}  // namespace
