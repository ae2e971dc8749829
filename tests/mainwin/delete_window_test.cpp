// Deleting from a started main window: the panel's selection to the trash,
// and a long wipe that keeps the window painting and stops on Cancel.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>

#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "fileops/delete.h"
#include "fileops/journal_writer.h"
#include "gui/native/qx9_form.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/common/fault_plan.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

class Delete_in_window : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    std::string folder = s.home.Path() + "/del/";
    Ref<C_Directory> view;

    void SetUp() override {
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) s.home.Write(std::string("del/") + n, "x");
        k.Open_folder(Str(folder), false, 0);
        Settle_listings(k);
        view = Ref_cast<C_Directory>(k.Current_content());
        ASSERT_FALSE(view.Is_null());
    }
    void TearDown() override { view = Ref<C_Directory>(); }
};

TEST_F(Delete_in_window, The_selected_files_go_to_the_trash_and_the_status_says_so) {
    view->Selected.Clear();
    view->Select_item(view->Position_of(Str("a.txt")));
    view->Select_item(view->Position_of(Str("b.txt")));
    view->Hand_to_delete_window(Str("RECYCLE"));
    ASSERT_FALSE(k.Delete_window.Is_null());
    ASSERT_TRUE(k.Delete_window->Run_until_idle(kx_test::kHang_guard_ms));
    const std::string trash = Trash_files_folder().Text();
    for (const char* n : {"a.txt", "b.txt"}) {
        EXPECT_FALSE(Exists(folder + n)) << n;
        EXPECT_TRUE(Exists(trash + n)) << n;
    }
    EXPECT_TRUE(Exists(folder + "c.txt"));
    EXPECT_EQ(k.Status_text.Text(), "Deleting finished");
    EXPECT_FALSE(k.Delete_window->Is_visible());
}

// A run's journal lines are written by a job at its end: the window's thread
// neither takes the journal's lock nor waits for its syncs (on a busy disk,
// seconds), so nothing holds up the end message.
TEST_F(Delete_in_window, A_permanent_delete_ends_with_its_message_and_leaves_the_journal_to_a_job) {
    view->Selected.Clear();
    view->Select_item(view->Position_of(Str("a.txt")));
    k.registry->preset_answer = 1;  // Yes, delete permanently
    {
        Fault_plan_scope counting({{kx_os::Call::Xattr, 1000000}});  // counts the calls, fails none
        view->Hand_to_delete_window(Str("PERMANENT_DEL"));
        ASSERT_FALSE(k.Delete_window.Is_null());
        ASSERT_TRUE(k.Delete_window->Run_until_idle(kx_test::kHang_guard_ms));
        EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Lock), 0);
        EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Fsync), 0);
    }
    EXPECT_FALSE(Exists(folder + "a.txt"));
    EXPECT_EQ(k.Status_text.Text(), "Deleting finished");
    EXPECT_FALSE(k.Delete_window->Timer->Enabled()) << "hidden, and the journal's job answered";
    std::string error;
    const std::string log = Journal_log_path(error);
    EXPECT_NE(Read_file(log).find("'DELETE'\"" + folder + "a.txt\"PERMANENT\r\n"), std::string::npos) << Read_file(log);
}

// A 1 GiB file (sparse: data in eight blocks) is held at its third written
// block: the window paints both bars, and Cancel stops the wipe there.
TEST_F(Delete_in_window, Render_tool_a_long_wipe_paints_and_cancel_acts_between_blocks) {
    const std::string big = folder + "big.iso";
    const int64_t gib = int64_t(1) << 30, step = gib / 8;
    {
        const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, gib), 0);
        for (int64_t at = 0; at < gib; at += step) ASSERT_EQ(pwrite(fd, "data", 4, at), 4);
        close(fd);
    }
    std::promise<void> reached, go;
    kx_os::Fault hold;
    hold.call = kx_os::Call::Fsync;
    hold.nth = 5;  // the first flush of the third block with data
    hold.in_path = "big.iso";  // the journal's own syncs come first and don't count
    hold.action = kx_os::Fault::Before;
    hold.before = [&] {
        reached.set_value();
        go.get_future().wait();
    };
    Fault_plan_scope plan({hold});
    DynAStr names;
    names.Append(Str("big.iso"));
    names.Append(Str("c.txt"));  // a second entry: the group's bar shows what is left
    k.Delete_items(Str(folder), names, Str("WIPE"));
    const Ref<C_Delete> w = k.Delete_window;
    ASSERT_FALSE(w.Is_null());
    w->Process_list();
    reached.get_future().wait();
    // The job waits inside the wipe; the window goes on taking its results and painting.
    for (int i = 0; i < 5; ++i) {
        w->Process_list();
        k.Process_messages();
    }
    EXPECT_GT(w->Wipe_percent, 20.0);
    EXPECT_LT(w->Wipe_percent, 40.0);
    EXPECT_TRUE(w->Busy());
    w->Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(std::string(KX_RENDER_DIR) + "/delete_window_wipe.png")));
    w->event_sender = w->Cancel_button;
    w->On_click();
    go.set_value();
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    kx_os::Fault_plan_clear();
    EXPECT_FALSE(w->Is_visible());
    EXPECT_TRUE(Exists(big)) << "a cancelled wipe deletes nothing";
    EXPECT_TRUE(Exists(folder + "c.txt"));
    char tail[4] = {};
    const int fd = open(big.c_str(), O_RDONLY);
    ASSERT_EQ(pread(fd, tail, 4, gib - step), 4);
    close(fd);
    EXPECT_EQ(std::string(tail, 4), "data") << "the blocks after the cancel are untouched";
    const DynAStr& said = k.registry->quiet_texts;
    ASSERT_GT(said.Count(), 0);
    EXPECT_EQ(said.Get(said.Count() - 1).Text(), "Sorry, but somethig was already wiped out!");
    std::filesystem::remove(big);
}

}  // namespace
