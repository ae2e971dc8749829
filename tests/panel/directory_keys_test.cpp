// The folder view's keyboard: row order of the selection, markers, opening
// an item, the movement and command keys and the quick filter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "panel/directory.h"
#include "tests/common/temp_dir.h"

KX_DECLARE(Keys_view)

// A folder view without a main window whose programs go to its own queue.
class Keys_view : public C_Directory {
    KX_CLASS(Keys_view)
public:
    Ref<C_Process_queue> queue;
    Ref<C_Process_queue> Window_process_queue(bool make) override {
        KX_NULL_RETURN(Ref<C_Process_queue>());
        if (make && queue.Is_null()) queue = Make<C_Process_queue>();
        return queue;
    }
};
KX_DEFINE(Keys_view)

namespace {

// A view of `names` in that row order (all visible).
Ref<Keys_view> View_of(const std::vector<std::string>& names, const std::string& path = "/folder/") {
    Ref<Keys_view> v = Make<Keys_view>();
    v->Path = Str(path);
    for (const std::string& n : names) {
        v->Visible.Append(v->Names.Count());
        v->Names.Append(Str(n));
        v->Items.Append(File_info_rec());
    }
    return v;
}

std::string Read_file(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Wait_for_file(const std::string& path) {
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(path) ? Read_file(path) : std::string("(none)");
}

}  // namespace

TEST(Directory_keys_selection, First_and_last_selected_rows_follow_row_order_not_selection_order) {
    Ref<Keys_view> v = View_of({"a", "b", "c", "d", "e"});
    // Rows show the names in another order than Names holds them.
    v->Visible.Clear();
    for (int64_t p : {4, 2, 0, 1}) v->Visible.Append(p);  // "d" (3) is filtered out
    struct Case {
        const char* name;
        std::vector<int64_t> selected;  // positions in Names, in selection order
        int64_t first, last;
    } const cases[] = {
        {"nothing selected", {}, 0, 0},
        {"one item", {2}, 1, 1},
        {"selected against row order", {1, 4, 0}, 0, 3},
        {"a hidden item does not count", {3, 2}, 1, 1},
        {"only hidden items", {3}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v->Selected.Clear();
        for (int64_t p : c.selected) v->Selected.Append(p);  // directly, as older code does
        EXPECT_EQ(v->First_selected_position(), c.first);
        EXPECT_EQ(v->Last_selected_position(), c.last);
    }
}

TEST(Directory_keys_markers, Count_by_level_and_prune_names_gone) {
    Ref<Keys_view> v = View_of({"a.txt", "sub/", "c"});
    for (const char* n : {"a.txt", "gone.txt", "sub/", "sub", "c"}) v->Marker_names.Append(Str(n));
    for (int64_t l : {1, 3, 1, 2, 3}) v->Marker_levels.Append(l);
    EXPECT_EQ(v->Marker_count(1), 2);
    EXPECT_EQ(v->Marker_count(3), 2);
    EXPECT_EQ(v->Marker_count(4), 0);
    v->Prune_markers();
    // "sub" without its "/" is another name than the folder "sub/".
    ASSERT_EQ(v->Marker_names.Count(), 3);
    EXPECT_EQ(v->Marker_names.Get(0), "a.txt");
    EXPECT_EQ(v->Marker_names.Get(1), "sub/");
    EXPECT_EQ(v->Marker_names.Get(2), "c");
    EXPECT_EQ(v->Marker_levels.Get(1), 1);
    EXPECT_EQ(v->Marker_levels.Get(2), 3);
    EXPECT_EQ(v->Marker_count(3), 1);
}

// Opening a file starts it as a document in the panel's folder and waits for it.
class Directory_open_item : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir / "my folder";
        std::filesystem::create_directories(folder);
        // An executable file starts as itself: it writes its working folder.
        script = dir.Write("my folder/run me.sh", "#!/bin/sh\npwd > \"" + dir / "out.tmp" + "\"\nmv \"" +
                                                      dir / "out.tmp" + "\" \"" + dir / "out" + "\"\n");
        chmod(script.c_str(), 0755);
        v = View_of({"sub/", "run me.sh"}, folder);
    }
    void TearDown() override {
        if (!v->queue.Is_null()) v->queue->Waited_handle->Terminate();
    }
    Temp_dir dir;
    std::string folder, script;
    Ref<Keys_view> v;
};

TEST_F(Directory_open_item, A_file_starts_in_the_panels_folder_and_is_waited_for) {
    const std::string own = std::filesystem::current_path();
    v->Select_item(1);
    EXPECT_TRUE(v->Open_item_at(1, false));
    EXPECT_EQ(Wait_for_file(dir / "out"), folder + "\n");
    EXPECT_EQ(std::string(std::filesystem::current_path()), own);
    EXPECT_EQ(v->queue->Waited_process.Program, script);
    EXPECT_EQ(v->queue->Waited_process.State, kLaunch_waited);
}

TEST_F(Directory_open_item, A_file_already_queued_is_not_started_again) {
    v->Window_process_queue(true)->Queued_process.Program = Str(script);
    EXPECT_FALSE(v->Open_item_at(1, false));
    EXPECT_TRUE(v->queue->Waited_process.Program.Empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST_F(Directory_open_item, Rows_outside_the_list_and_folders_start_nothing) {
    for (int64_t row : {-1, 2, 0}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(v->Open_item_at(row, false));
        EXPECT_TRUE(v->queue.Is_null());
    }
}
