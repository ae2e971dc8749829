// Making a folder, the Computer tab and the terminal from the keys of a
// started main window, end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "draw/paint_table.h"
#include "fileops/journal_writer.h"
#include "fileops/make_dir.h"
#include "gui/native/keys.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace make_dir_window_tests {

class Make_dir_window : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    std::string folder = s.home.Path() + "/work/";

    void SetUp() override {
        s.home.Write("work/a.txt", "x");
        k.Open_folder(Str(folder), false, 0);
        Settle_listings(k);
        k.Focus_control(k.Table);
    }
    void Key(int vk, const char* text, int modifiers) {
        Input_type(k.native_handle, k.Table->native_handle, vk, Str(text), modifiers);
        k.Process_messages();
    }
};

TEST_F(Make_dir_window, F7_a_name_and_Enter_make_the_folder_and_select_it) {
    int ticks = 0;
    Testing_timer typist(100, [&] {
        const Ref<C_Make_dir> d = k.Make_dir_window;
        if (d.Is_null() || !d->Is_visible()) return;
        if (++ticks == 1) {
            d->Name_edit->Set_text(Str("Holiday"));
            d->Update_controls();
            Input_type(d->native_handle, d->Name_edit->native_handle, kVk_return, Str(), 0);
        } else if (ticks > 20) {
            d->Close_with(Str("stuck"));  // a failure below, never a hang
        }
    });
    // The split view's other panel shows another folder: the new folder is made there too.
    s.home.Write("other/b.txt", "x");
    k.Open_in_second_panel(Str(s.home.Path() + "/other/"));
    Settle_listings(k);
    k.Focus_control(k.Table);
    Key(kVk_f1 + 6, "", 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "Holiday"));
    // The other panel's folder is made by a job: its answer is waited for.
    EXPECT_TRUE(kx_test::Wait_until([&] { return std::filesystem::is_directory(s.home.Path() + "/other/Holiday"); },
                                    [&] { Settle_listings(k); }));
    for (int i = 0; i < 50 && k.Current_content()->Selection_text().Count() != 1; ++i) Settle_listings(k);
    const DynAStr selected = k.Current_content()->Selection_text();
    ASSERT_EQ(selected.Count(), 1);
    EXPECT_EQ(selected.Get(0), "Holiday/");
    // Each folder's line went to the journal ahead of it, and none was closed.
    std::string error;
    const std::string journal = Read_file(Journal_log_path(error));
    for (const std::string& made : {folder + "Holiday", s.home.Path() + "/other/Holiday"}) {
        const size_t at = journal.find("MAKE_DIR'\"" + made);
        EXPECT_NE(at, std::string::npos) << made << " in:\n" << journal;
        EXPECT_EQ(journal.find("NOT_MADE", at), std::string::npos) << journal;
    }
}

// The other panel's new folder is made by a job, its line first: a journal
// that refuses the line leaves the folder unmade, and the window says why
// once its tick takes the job's answer.
TEST_F(Make_dir_window, The_other_panels_folder_is_not_made_when_the_journal_refuses_its_line) {
    const std::string log = k.Journal_log_path().Text();
    ASSERT_FALSE(log.empty());
    const bool had_log = std::filesystem::exists(log);
    if (had_log) {
        ASSERT_EQ(std::rename(log.c_str(), (log + ".kept").c_str()), 0);
    }
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    const int64_t messages = k.registry->quiet_texts.Count();
    k.Make_folder_recorded(Str(folder + "mirrored"));
    for (int i = 0; i < 2000 && !k.Folders_recorded.empty(); ++i) {
        if (!k.Folders_recorded.empty()) (void)k.Folders_recorded.front().Wait_ended(10);
        k.Refresh_tick_step();
    }
    std::vector<std::string> said;
    for (int64_t i = messages; i < k.registry->quiet_texts.Count(); ++i) said.push_back(k.registry->quiet_texts.Get(i).Text());
    ASSERT_EQ(unlink(log.c_str()), 0);
    if (had_log) {
        ASSERT_EQ(std::rename((log + ".kept").c_str(), log.c_str()), 0);
    }
    EXPECT_TRUE(k.Folders_recorded.empty());
    EXPECT_FALSE(std::filesystem::exists(folder + "mirrored"));
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_NE(said[0].find("The journal could not be written, so nothing more is made"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(log), std::string::npos) << said[0];
}

TEST_F(Make_dir_window, Ctrl_M_opens_a_computer_tab_and_Ctrl_T_a_terminal_in_the_folder) {
    const int64_t tabs = k.Tabs->Item_count();
    Key('M', "m", kInput_ctrl);
    EXPECT_EQ(k.Tabs->Item_count(), tabs + 1);
    EXPECT_EQ(k.Current_content()->Get_path(), "computer:");
    k.Close_current_tab();
    k.Open_folder(Str(folder), false, 0);
    Settle_listings(k);
    k.Focus_control(k.Table);

    const std::string out = s.home.Path() + "/terminal.out";
    const std::string bin = s.home.Path() + "/bin";
    const std::string stand_in = s.home.Write("bin/x-terminal-emulator", "#!/bin/sh\npwd > \"" + out + ".tmp\"\n/bin/mv \"" + out +
                                                                             ".tmp\" \"" + out + "\"\n");
    chmod(stand_in.c_str(), 0755);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
    Key('T', "t", kInput_ctrl);
    setenv("PATH", old_path.c_str(), 1);
    kx_test::Wait_until([&] { return std::filesystem::exists(out); });
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(Read_file(out), s.home.Path() + "/work\n");
}

}  // namespace make_dir_window_tests
