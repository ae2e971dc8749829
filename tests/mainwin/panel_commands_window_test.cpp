// The folder view's commands end to end in a started main window: keys and
// menu items reach the panel's dispatcher and change what the window shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/files.h"
#include "base/settings/config.h"
#include "draw/paint_table.h"
#include "gui/native/keys.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"
#include "tools/setup_colors.h"
#include "tests/common/wait.h"

namespace panel_commands_tests {

// Starts a fresh main window for each test, opens one small folder in its table, and checks what
// commands do to the rows, columns, tabs, dialogs and disk. Keys go to the table's native handle,
// while menu items are placed in the window's pending command and run at once. Results are read
// back through the folder view held by the fixture, the window's own fields and the form registry.
// Teardown destroys the window before it cleans the stored sessions, so that order has to stay.
class Panel_commands_window : public ::testing::Test {
protected:
    // Held by pointer so that TearDown can end the window early. The references below are bound
    // through it, so it has to be declared first, and they must not be used after the reset.
    std::unique_ptr<Started> started = std::make_unique<Started>();
    Started& s = *started;
    C_Kestrel& k = s.k();
    std::string folder = s.home.Path() + "/cmds/";
    Ref<C_Directory> view;

    void SetUp() override {
        // Gives five rows, four files and the folder "sub/"; "x" lies inside the folder and is not
        // a row. The upper-case extension and the name without one matter to the F9 test.
        for (const char* name : {"a.TXT", "b.txt", "c.jpg", "noext", "sub/x"}) s.home.Write(std::string("cmds/") + name, "x");
        k.Open_folder(Str(folder), false, 0);
        Settle_listings(k);
        view = Ref_cast<C_Directory>(k.Current_content());
        ASSERT_FALSE(view.Is_null());
        k.Focus_control(k.Table);
    }
    // The view commands save the session; the windows of later tests must
    // not start on it.
    void TearDown() override {
        // The view is let go first, then the window, and only then are the settings opened, so the
        // window cannot store another session entry after the loop has run.
        view = Ref<C_Directory>();
        started.reset();
        const Ref<C_Config> root = C_Config::Open_write(C_Kestrel::Settings_root_name(), false, Str());
        DynAStr names;
        // The names are collected into a list of their own, so deleting entries does not disturb
        // the loop.
        root->Value_names(names);
        for (const Str& name : names)
            if (name.View().starts_with("session ")) root->Delete_value(name);
    }
    void Key(int vk, const char* text, int modifiers) {
        Input_type(k.native_handle, k.Table->native_handle, vk, Str(text), modifiers);
    }
    void Menu(const char* id) {
        k.Pending_command = Str(id);
        k.Run_pending_command();
    }
    std::vector<std::string> Selected() {
        std::vector<std::string> out;
        for (const Str& n : view->Selection_text()) out.push_back(n.Text());
        return out;
    }
    void Select(std::initializer_list<const char*> names) {
        // Replaces the earlier selection. Folder names need their trailing slash, as in "sub/".
        view->Selected.Clear();
        for (const char* n : names) view->Select_item(view->Position_of(Str(n)));
    }
    std::vector<double> Widths() {
        std::vector<double> w;
        for (int64_t c = 0; c < k.Table->Columns.Count(); ++c) w.push_back(k.Table->Columns.Get(c).Width);
        return w;
    }
};

using Names = std::vector<std::string>;

TEST_F(Panel_commands_window, Selection_keys_and_the_panel_menus_items_change_the_rows) {
    Key('A', "a", kInput_ctrl);
    EXPECT_EQ(Selected().size(), 5u);
    Menu("SEL_NO");
    EXPECT_TRUE(Selected().empty());
    Select({"b.txt"});
    // Inverting one selected row of five leaves four; inverting those again below brings back just
    // "b.txt".
    Key('I', "i", kInput_ctrl);
    EXPECT_EQ(Selected().size(), 4u);
    EXPECT_FALSE(view->Selected.Contains(view->Position_of(Str("b.txt"))));
    Menu("SELINV");
    EXPECT_EQ(Selected(), Names{"b.txt"});
    Menu("SELALL");
    EXPECT_EQ(Selected().size(), 5u);
    Key('N', "n", kInput_ctrl);
    EXPECT_TRUE(Selected().empty());
}

TEST_F(Panel_commands_window, Alt_2_and_compact_from_the_common_menu_give_the_same_view) {
    Input_type(k.native_handle, k.Table->native_handle, '2', Str("2"), kInput_alt);
    ASSERT_EQ(view->Compact_columns(), 2);
    const std::vector<double> by_key = Widths();
    // Switching to the four detailed columns in between means COMPACT has to build the two-column
    // layout again, not merely find it in place.
    Menu("DETAILED");
    EXPECT_FALSE(view->Compact);
    EXPECT_EQ(k.Table->Columns.Count(), 4);
    Menu("COMPACT");
    EXPECT_EQ(view->Compact_columns(), 2);
    EXPECT_EQ(Widths(), by_key);
}

TEST_F(Panel_commands_window, F9_opens_the_colour_groups_preset_with_the_selections_extensions) {
    Select({"sub/", "a.TXT", "noext", "c.jpg", "b.txt"});
    // Stays as it is if no colour dialog turns up, so a failure tells a missing dialog from an
    // empty preset.
    std::string preset = "(no dialog)";
    {
        // Set up before the key is sent, because the dialog is modal and the timer has to read and
        // close it while it is open.
        Testing_timer look(150, [&] {
            for (const Ref<C_Form>& f : k.registry->forms) {
                const Ref<C_Setup_colors> d = Ref_cast<C_Setup_colors>(f);
                if (!d.Is_null()) preset = d->Initial_extensions.Text();
            }
            Testing_close_modal();
        });
        Key(kVk_f1 + 8, "", 0);
        k.Process_messages();
    }
    // The folder and "noext" add nothing, "TXT" is lowered, and the second "txt" is dropped.
    EXPECT_EQ(preset, "txt,jpg");
}

TEST_F(Panel_commands_window, Switches_toggle_back_and_the_newest_messages_window_is_kept) {
    const bool skip = k.Skip_temp_files, ignore = k.Ignore_descriptions;
    Menu("SKIPTEMP");
    EXPECT_NE(k.Skip_temp_files, skip);
    Menu("SKIPTEMP");
    EXPECT_EQ(k.Skip_temp_files, skip);
    Key('O', "o", kInput_ctrl);
    EXPECT_NE(k.Ignore_descriptions, ignore);
    EXPECT_EQ(k.Previews.Count(), 0);
    Key('O', "o", kInput_ctrl);
    EXPECT_EQ(k.Ignore_descriptions, ignore);
    Menu("SHOW_LOG_MESSAGES");
    // Kept only to compare addresses; the second command replaces the window's reference, so this
    // pointer must not be followed.
    const C_Show_last_messages* first = k.Last_messages.Get();
    ASSERT_FALSE(k.Last_messages.Is_null());
    Menu("SHOW_LOG_MESSAGES");
    EXPECT_FALSE(k.Last_messages.Is_null());
    EXPECT_NE(k.Last_messages.Get(), first);
    Ref_dispose_now(k.Last_messages);  // the window keeps it to the end otherwise
}

TEST_F(Panel_commands_window, Clear_all_sends_every_item_to_the_trash) {
    view->Visible.Clear();  // as if a filter hid them all
    Menu("CLEARALL");
    ASSERT_FALSE(k.Delete_window.Is_null());
    EXPECT_TRUE(k.Delete_window->Is_visible());
    ASSERT_TRUE(k.Delete_window->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_FALSE(k.Delete_window->Is_visible());
    const std::string trash = Trash_files_folder().Text();
    // "sub/x" shows that the folder went with its contents. The names are appended directly, so
    // the trash path has to end in a slash.
    for (const char* name : {"a.TXT", "b.txt", "c.jpg", "noext", "sub/x"}) {
        EXPECT_FALSE(std::filesystem::exists(folder + name)) << name;
        EXPECT_TRUE(std::filesystem::exists(trash + name)) << name;
    }
    EXPECT_EQ(k.Status_text.Text(), "Deleting finished");
}

TEST_F(Panel_commands_window, Open_new_opens_the_selected_folder_in_a_new_tab_and_open_prefixes_say_not_yet) {
    const int64_t tabs = k.Tabs->Item_count();
    Select({"sub/"});
    view->Menu_row = view->First_selected_row();  // the row the item menu was opened on
    Menu("OPEN_NEW");
    EXPECT_EQ(k.Tabs->Item_count(), tabs + 1);
    EXPECT_EQ(k.Current_content()->Get_path().Text(), folder + "sub/");
    const int64_t messages = k.registry->quiet_texts.Count();
    // The view is still the first tab's folder, although the new tab is now current. The earlier
    // message count doubles as the index of the new message.
    view->Run_command(Str("OPEN 3"));
    ASSERT_EQ(k.registry->quiet_texts.Count(), messages + 1);
    EXPECT_EQ(k.registry->quiet_texts.Get(messages).Text(), "Not yet implemented!");
}

// Waits for a program started without waiting to write its file.
std::string Read_when_written(const std::string& path) {
    // A timeout is not reported here: the missing file reads as empty text, and the caller's
    // comparison fails.
    kx_test::Wait_until([&] { return std::filesystem::exists(path); });
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Panel_commands_window, Explore_hands_the_folder_to_the_file_manager_as_one_argument) {
    // No file manager on a session bus here: the folder opens with xdg-open.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus != nullptr && *bus != '\0') GTEST_SKIP() << "a session bus may answer for the file manager";
    // Brackets around each argument make a split path show up as several pairs. The output is
    // renamed into place when complete, so a waiting reader never sees half of it.
    s.home.Write("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.args\"\n");
    std::filesystem::permissions(s.home.Path() + "/bin/xdg-open", std::filesystem::perms::owner_all);
    // Copied into a string, since setenv may invalidate the pointer getenv returned.
    const std::string old_path = std::getenv("PATH");
    setenv("PATH", (s.home.Path() + "/bin:" + old_path).c_str(), 1);
    s.home.Write("cmds/odd; name \"x\".txt", "x");
    Settle_listings(k);
    Select({"odd; name \"x\".txt"});
    Key('E', "e", kInput_ctrl);
    const std::string args = Read_when_written(s.home.Path() + "/bin/xdg-open.args");
    setenv("PATH", old_path.c_str(), 1);
    // The selected file's odd name must not appear; the folder is passed without its final slash,
    // as in "[.../cmds]".
    EXPECT_EQ(args, "[" + folder.substr(0, folder.size() - 1) + "]");
}

}  // namespace panel_commands_tests
