// What the window shows of the folder it lists: the address, the tab title
// and the listed folder agree after typing, Enter, a restart and a folder
// that goes away; items that can't be started say why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/settings/config.h"
#include "draw/paint_tabs.h"
#include "gui/edit.h"
#include "gui/native/keys.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

namespace {

class Folder_shown : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    std::string home = s.home.Path() + "/";

    // Types the text into the address one character at a time, as a user does.
    void Type(const std::string& text) {
        k.Focus_control(k.Address_edit);
        for (char ch : text) {
            const int vk = ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
            Input_type(k.native_handle, k.Address_edit->native_handle, vk, Str(std::string(1, ch)));
        }
    }
    void Enter() { Input_type(k.native_handle, k.Address_edit->native_handle, kVk_return, Str()); }
    std::string Listed() { return k.Current_content()->Get_path().Text(); }
    std::string Title() { return k.Tabs->Captions.Get(k.Tabs->Active).Text(); }
    std::string Address() { return k.Address_edit->Text().Text(); }
    // The address names the listed folder and the tab carries its title.
    void Expect_agreement(const std::string& listed) {
        EXPECT_EQ(Listed(), listed);
        EXPECT_EQ(Address(), listed);
        EXPECT_EQ(Title(), k.Current_content()->Tab_title().Text());
        EXPECT_FALSE(Title().empty());
    }
    Ref<C_Directory> View() { return Ref_cast<C_Directory>(k.Current_content()); }
};

TEST_F(Folder_shown, Typed_paths_end_with_the_address_naming_the_listed_folder) {
    struct Case {
        std::string typed;
        std::string listed;    // after Enter
        bool message;          // the status line says the path names no folder
    } const cases[] = {
        {home + "alpha/does/not/exist", home + "alpha/", true},
        {home + "alpha/", home + "alpha/", false},
        {home + "alpha//inner", home + "alpha/inner/", false},
        {home + "beta", home + "beta/", false},
    };
    for (const Case& c : cases) {
        k.Open_folder(Str(home), false, 0);
        k.Status_text = Str();
        k.Address_edit->Set_text(Str());
        Type(c.typed);
        Enter();
        SCOPED_TRACE(c.typed);
        Expect_agreement(c.listed);
        EXPECT_EQ(k.Status_text.View().find(c.typed) != std::string_view::npos, c.message) << k.Status_text.Text();
    }
}

TEST_F(Folder_shown, Computer_typed_into_the_address_opens_the_Computer_view) {
    k.Address_edit->Set_text(Str());
    Type("computer:");
    Enter();
    EXPECT_TRUE(Is_computer_path(k.Current_content()->Get_path()));
    EXPECT_EQ(Address(), "computer:");
}

TEST_F(Folder_shown, A_session_folder_that_is_gone_leaves_for_the_folder_above_it) {
    const Ref<C_Config> section = C_Config::Open_write(C_Kestrel::Settings_root_name(), false, Str("52_52"));
    section->Write_str("Tab_0", Str(home + "alpha/gone/"));
    section->Write_str("Tab_1", Str(home + "alpha//inner/"));
    k.Load_settings(Str("52_52"));
    // The look at the folder is a job's: its answer, not a count of ticks,
    // moves the tab up (on a busy machine it comes after several ticks).
    const Ref<C_Directory> gone = View();
    ASSERT_FALSE(gone.Is_null());
    for (int i = 0; i < 3 && Listed() == home + "alpha/gone/"; ++i) {
        k.Refresh_tick_step();
        ASSERT_TRUE(gone->Gone_probe.Wait_ended(kx_test::kHang_guard_ms));
    }
    Expect_agreement(home + "alpha/");
    EXPECT_NE(k.Status_text.View().find(home + "alpha/gone/"), std::string_view::npos) << k.Status_text.Text();
    k.Select_tab(1);
    Expect_agreement(home + "alpha/inner/");
    C_Config::Open_write(C_Kestrel::Settings_root_name(), false, Str())->Delete_key(Str("52_52"));
}

// The look at the folder is a job's: the first tick after its answer moves up.
TEST_F(Folder_shown, A_folder_deleted_while_shown_says_so_and_moves_up_once_a_look_has_found_it_gone) {
    std::filesystem::create_directories(home + "alpha/inner/deep");
    k.Open_folder(Str(home + "alpha/inner/deep/"), false, 0);
    Settle_listings(k);
    std::filesystem::remove_all(home + "alpha/inner");
    k.Status_text = Str();
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    ASSERT_FALSE(view.Is_null());
    for (int i = 0; i < 3 && view->Path.View() == home + "alpha/inner/deep/"; ++i) {
        k.Refresh_tick_step();
        ASSERT_TRUE(view->Gone_probe.Wait_ended(kx_test::kHang_guard_ms));
    }
    Expect_agreement(home + "alpha/");
    EXPECT_NE(k.Status_text.View().find(home + "alpha/inner/deep/"), std::string_view::npos) << k.Status_text.Text();
}

TEST_F(Folder_shown, Items_that_cannot_be_started_say_why_and_start_nothing) {
    const std::string dir = home + "odd/";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(mkfifo((dir + "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir + "nowhere", dir + "dangling");
    std::filesystem::create_symlink(dir + "loop", dir + "loop");
    k.Open_folder(Str(dir), false, 0);
    Settle_listings(k);
    const Ref<C_Directory> view = View();
    struct Case {
        const char* name;
        const char* reason;
    } const cases[] = {
        {"pipe", "FIFO"},
        {"dangling", "target does not exist"},
        {"loop", "loop"},
    };
    for (const Case& c : cases) {
        int64_t row = -1;
        for (int64_t r = 0; r < view->Visible.Count(); ++r)
            if (view->Names.Get(view->Visible.Get(r)) == c.name) row = r;
        ASSERT_GE(row, 0) << c.name;
        k.Status_text = Str();
        // The look follows links: the start's job answers it, the ticks tell it.
        (void)view->Open_item_at(row, false);
        kx_test::Wait_until([&] { return k.Status_text.View().find(c.reason) != std::string_view::npos; },
                            [&] { k.Refresh_tick_step(); });
        EXPECT_NE(k.Status_text.View().find(c.reason), std::string_view::npos) << c.name << ": " << k.Status_text.Text();
        kx_test::Wait_until([&] { return k.Process_queue()->Waited_process.Program.Empty(); },
                            [&] { k.Refresh_tick_step(); });
        EXPECT_TRUE(k.Process_queue()->Waited_process.Program.Empty()) << c.name;
    }
}

TEST_F(Folder_shown, The_status_line_counts_the_items_and_the_selection) {
    k.Open_folder(Str(home), false, 0);
    Settle_listings(k);
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    EXPECT_EQ(view->Status_text(true).Text(), "");
    EXPECT_TRUE(view->Status_text(false).View().starts_with("Total: 3   ")) << view->Status_text(false).Text();
    k.Focus_control(k.Table);
    Input_type(k.native_handle, k.Table->native_handle, 'A', Str("a"), kInput_ctrl);
    EXPECT_EQ(view->Status_text(true).Text(), "Selected: 3   ");
}

}  // namespace
