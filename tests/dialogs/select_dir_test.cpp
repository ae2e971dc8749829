// The folder picker: its roots, the folders it lists and hides, the path it
// answers, where it opens, the wheel, and the folder chooser that runs it.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "dialogs/dialog_dir.h"
#include "dialogs/select_dir.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/common/temp_dir.h"
#include "tests/dialogs/dialogs_env.h"

namespace {

Volume_info Volume(const std::string& mount_point, const char* fs_type) {
    Volume_info v;
    v.mount_point = Str(mount_point);
    v.fs_type = Str(fs_type);
    return v;
}

std::string Joined(const DynAStr& items) {
    std::string s;
    for (const Str& i : items) s += (s.empty() ? "" : "|") + std::string(i.View());
    return s;
}

TEST(Select_dir_roots, Folder_mounts_once_in_order_and_network_ones_only_when_asked) {
    Temp_dir dir;
    const std::string share = dir / "share", disk = dir / "disk";
    std::filesystem::create_directories(share);
    std::filesystem::create_directories(disk);
    const std::string file = dir.Write("resolv.conf", "x");
    const std::vector<Volume_info> volumes = {Volume("/", "ext4"),  Volume(share, "nfs4"), Volume(file, "ext4"),
                                              Volume(disk, "vfat"), Volume("/", "ext4"),   Volume(dir / "gone", "ext4")};
    EXPECT_EQ(Joined(Select_dir_roots(volumes, false)), "/|" + disk);
    EXPECT_EQ(Joined(Select_dir_roots(volumes, true)), "/|" + share + "|" + disk);
}

TEST(Select_dir_wheel, One_line_per_turn_within_the_lines) {
    const struct {
        const char* name;
        double delta;
        int64_t first, lines, visible, target;
    } cases[] = {
        {"a notch down", -0.25, 5, 100, 10, 6},
        {"a notch up", 0.25, 5, 100, 10, 4},
        {"up at the top", 0.25, 0, 100, 10, 0},
        {"down on the last page", -0.25, 91, 100, 10, 91},
        {"a big turn down", -2.5, 5, 100, 10, 7},
        {"no turn", 0, 5, 100, 10, 5},
        {"fewer lines than a page", -0.25, 0, 3, 10, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Select_dir_wheel_target(c.delta, c.first, c.lines, c.visible), c.target) << c.name;
}

class Select_dir : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        owner = Make_shown_owner(screen);
        // Names in both cases, a dot folder, a folder the ".hidden" list hides, a file.
        for (const char* d : {"Beta", "alpha/inner/deep", "Zed", ".dot", "secret"})
            std::filesystem::create_directories(dir / d);
        dir.Write(".hidden", "secret\n");
        dir.Write("file.txt", "x");
    }
    void TearDown() override {
        if (!picker.Is_null()) Ref_dispose_now(picker);
        Ref_dispose_now(owner);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    // The child of `node` with this caption; 0 when none.
    int64_t Child(int64_t node, const char* caption) {
        for (int64_t c : picker->Folder_tree->Node(node).Children)
            if (picker->Folder_tree->Node(c).Caption.View() == caption) return c;
        return 0;
    }
    std::string Captions(int64_t node) {
        std::string s;
        for (int64_t c : picker->Folder_tree->Node(node).Children)
            s += (s.empty() ? "" : "|") + std::string(picker->Folder_tree->Node(c).Caption.View());
        return s;
    }
    bool Ok_disabled() {
        picker->event_sender = picker->Ok_button;
        return picker->Is_control_disabled();
    }
    void Click(const Ref<C_Control>& c) { Input_click(picker->native_handle, c->native_handle, 3, 3, 1); }
    // A double click on the node's line, right of its expander band, in points.
    void Double_click_node(int64_t node) {
        const Ref<C_Paint_tree>& t = picker->Folder_tree;
        const double y = (t->Line_of_node(node) - t->First_visible_line() + 0.5) * t->Line_height();
        const double x = 20.0 * t->Level(node) + 60;
        Input_mouse(picker->native_handle, t->native_handle, kInput_down, x, y, 1);
        Input_mouse(picker->native_handle, t->native_handle, kInput_up, x, y, 1);
        Input_mouse(picker->native_handle, t->native_handle, kInput_double, x, y, 1);
        Input_mouse(picker->native_handle, t->native_handle, kInput_up, x, y, 1);
    }
    Temp_dir dir;
    Ref<C_Screen> screen;
    Ref<C_Form_common> owner;
    Ref<C_Select_dir> picker;
};

TEST_F(Select_dir, Opens_at_the_start_path_listing_visible_folders_in_byte_order) {
    picker = Make<C_Select_dir>(screen, Str(dir.Path() + "//"));
    picker->Finish_listings();
    const Ref<C_Paint_tree>& t = picker->Folder_tree;
    const int64_t at = t->Selected_node;
    ASSERT_GT(at, 0);
    EXPECT_EQ(picker->Node_path(at).View(), dir.Path());
    EXPECT_TRUE(t->Is_expanded(at));
    // Every folder above it is open, so the line is shown.
    EXPECT_EQ(t->Node_at_line(t->Line_of_node(at)), at);
    EXPECT_EQ(Captions(at), "Beta|Zed|alpha");
    // One level below the open folder is known: "alpha" shows it can be opened.
    EXPECT_EQ(Captions(Child(at, "alpha")), "inner");
    EXPECT_FALSE(Ok_disabled());
    EXPECT_EQ(picker->Caption().View(), "Select directory");
}

// The roots come from a job that looks at the mount points: opening the
// picker asks the file system nothing, and the tree opens when they come.
TEST_F(Select_dir, The_roots_come_from_a_job_and_the_tree_opens_at_the_start_then) {
    // A fixed mount table: its own reading (of /proc) counts no call here.
    Volume_fixture_set("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    (void)May_block("/");  // the table is read now, before the count
    kx_os::Fault_plan_set({kx_os::Fault{.call = kx_os::Call::Symlink, .nth = 1000000}});
    picker = Make<C_Select_dir>(screen, Str(dir.Path()));
    EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Stat), 0);
    kx_os::Fault_plan_clear();
    Volume_fixture_set("");
    EXPECT_EQ(picker->Folder_tree->Top_nodes.Count(), 0) << "none before the job's answer is taken";
    picker->Finish_listings();
    EXPECT_GT(picker->Folder_tree->Top_nodes.Count(), 0);
    EXPECT_EQ(picker->Node_path(picker->Folder_tree->Selected_node).View(), dir.Path());
}

TEST_F(Select_dir, Answers_the_full_path_of_the_chosen_folder) {
    picker = Make<C_Select_dir>(screen, Str(dir.Path()));
    picker->Finish_listings();
    const int64_t alpha = Child(picker->Folder_tree->Selected_node, "alpha");
    const int64_t inner = Child(alpha, "inner");
    Str answer;
    {
        KX_LATER(50, {
            // Opening "alpha" by a double click lists what lies below "inner".
            Double_click_node(alpha);
            picker->Finish_listings();
            EXPECT_TRUE(picker->Folder_tree->Is_expanded(alpha));
            EXPECT_EQ(Captions(inner), "deep");
            picker->Folder_tree->Set_selected_node(inner);
            std::filesystem::create_directories(KX_RENDER_DIR);
            EXPECT_TRUE(C_QX9_form::Grab_to_png(picker->native_handle, Str(KX_RENDER_DIR "/folder_picker.png")));
            Click(picker->Ok_button);
        });
        answer = picker->Run_modal(owner);
    }
    EXPECT_EQ(answer.View(), "OK");
    EXPECT_EQ(picker->Result_path.View(), dir / "alpha/inner");
}

TEST_F(Select_dir, The_root_folder_can_be_chosen_and_no_node_cannot) {
    picker = Make<C_Select_dir>(screen);
    picker->Finish_listings();
    const Ref<C_Paint_tree>& t = picker->Folder_tree;
    EXPECT_EQ(t->Selected_node, 0);
    EXPECT_TRUE(Ok_disabled());
    int64_t slash = 0;
    for (int64_t root : t->Top_nodes)
        if (t->Node(root).Caption.View() == "/") slash = root;
    ASSERT_GT(slash, 0);
    EXPECT_FALSE(t->Is_expanded(slash));  // the volumes start closed, their first level known
    EXPECT_TRUE(t->Has_children(slash));
    Str answer;
    {
        KX_LATER(50, {
            EXPECT_FALSE(picker->Ok_button->Is_enabled());
            Click(picker->Ok_button);  // does nothing
            t->Set_selected_node(slash);
            picker->Update_controls();
            EXPECT_TRUE(picker->Ok_button->Is_enabled());
            Click(picker->Ok_button);
        });
        answer = picker->Run_modal(owner);
    }
    EXPECT_EQ(answer.View(), "OK");
    EXPECT_EQ(picker->Result_path.View(), "/");
    // A child of "/" joins without a doubled separator.
    const int64_t child = t->First_child(slash);
    EXPECT_EQ(picker->Node_path(child), Str("/") + t->Node(child).Caption);
    EXPECT_EQ(picker->Node_path(0).View(), "");
}

TEST_F(Select_dir, One_wheel_notch_scrolls_one_line) {
    for (int i = 0; i < 60; ++i) std::filesystem::create_directories(dir / ("many/f" + std::to_string(100 + i)));
    picker = Make<C_Select_dir>(screen, Str(dir / "many"));
    picker->Finish_listings();
    const Ref<C_Paint_tree>& t = picker->Folder_tree;
    int64_t before = -1, down = -1, up = -1;
    {
        KX_LATER(50, {
            t->Set_first_visible_line(3);
            before = t->First_visible_line();
            Input_wheel(picker->native_handle, t->native_handle, -120);
            down = t->First_visible_line();
            Input_wheel(picker->native_handle, t->native_handle, 120);
            up = t->First_visible_line();
            picker->Close_with("CANCEL");
        });
        picker->Run_modal(owner);
    }
    EXPECT_EQ(before, 3);
    EXPECT_EQ(down, 4);
    EXPECT_EQ(up, 3);
}

TEST_F(Select_dir, Opening_far_down_scrolls_the_start_folder_into_view) {
    for (int i = 0; i < 60; ++i) std::filesystem::create_directories(dir / ("many/f" + std::to_string(100 + i)));
    picker = Make<C_Select_dir>(screen, Str(dir / "many/f159"));
    picker->Finish_listings();
    const Ref<C_Paint_tree>& t = picker->Folder_tree;
    int64_t line = -1, first = -1, visible = 0;
    {
        KX_LATER(50, {
            line = t->Line_of_node(t->Selected_node);
            first = t->First_visible_line();
            visible = t->Visible_line_count();
            picker->Close_with("CANCEL");
        });
        picker->Run_modal(owner);
    }
    EXPECT_GT(visible, 20);  // the tree takes the dialog's height
    EXPECT_GE(line, first);
    EXPECT_LT(line, first + visible);
}

// The folder chooser runs the picker: what it answers for OK and for Cancel.
TEST_F(Select_dir, The_folder_chooser_answers_through_the_picker) {
    const Ref<C_Dialog_dir> chooser = New_dir_dialog(owner, Str("DIALOG_DIR"));
    chooser->Start_folder = Str(dir / "alpha");
    auto press = [&](const char* button) {
        const Ref<C_Select_dir> p = Ref_cast<C_Select_dir>(owner->modal_child);
        ASSERT_FALSE(p.Is_null());
        p->Finish_listings();
        EXPECT_EQ(p->Node_path(p->Folder_tree->Selected_node).View(), dir / "alpha");
        if (p->Folder_tree->Selected_node <= 0) return p->Close_with(Str("CANCEL"));  // OK would stay disabled
        const Ref<C_Button> b = std::string_view(button) == "OK" ? p->Ok_button : p->Cancel_button;
        Input_click(p->native_handle, b->native_handle, 3, 3, 1);
    };
    {
        KX_LATER(50, press("OK"));
        EXPECT_TRUE(chooser->Execute());
    }
    EXPECT_EQ(chooser->Chosen_folder.View(), dir / "alpha");
    {
        KX_LATER(50, press("CANCEL"));
        EXPECT_FALSE(chooser->Execute());
    }
    EXPECT_EQ(chooser->Chosen_folder.View(), "");
    // A start folder that is gone opens the picker at the nearest one still there.
    chooser->Start_folder = Str(dir / "alpha/gone/deeper");
    {
        KX_LATER(50, press("OK"));
        EXPECT_TRUE(chooser->Execute());
    }
    EXPECT_EQ(chooser->Chosen_folder.View(), dir / "alpha");
    // Each run's picker is gone with its run.
    EXPECT_TRUE(owner->modal_child.Is_null());
    EXPECT_EQ(screen->forms.Count(), 1);
}

}  // namespace
