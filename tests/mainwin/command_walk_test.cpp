// Every command a user can reach from a folder's item menu, the folder
// view's keys, the common, tab and drives menus and the Computer view's menu
// either changes something or shows something. A command whose routine
// another issue builds is listed with that issue; once the routine lands it
// acts, and this test asks for it to leave the list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "fileops/copy_move.h"
#include "gui/native/clipboard.h"
#include "gui/native/keys.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_language.h"
#include "panel/computer.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

namespace {

int64_t g_restarts = 0;  // programs started on a session instead of a real start

// What a user could notice of the window.
struct Seen {
    std::string status, path, selection, clipboard;
    int64_t tabs = 0, active = 0, forms = 0, messages = 0;
    bool hidden = false, ignore_descriptions = false, skip_temp = false, deleting = false;
    // The switches of the common menu.
    bool system = false, compact = false, dark = false, gray_fore = false, gray_back = false, store_time = false;
    bool brackets = false, multiline = false, hieroglyphs = false, split = false, circle = false;
    int64_t columns = 0, restarts = 0;
    double scale = 0;
    std::string unfinished, session;
    bool operator==(const Seen&) const = default;
};

Seen Look(C_Kestrel& k) {
    Seen s;
    s.status = k.Status_text.Text();
    s.path = k.Current_content()->Get_path().Text();
    for (const Str& n : k.Current_content()->Selection_text()) s.selection += n.Text() + "|";
    s.tabs = k.Tabs->Item_count();
    s.active = k.Tabs->Active;
    s.forms = Testing_form_count();
    s.hidden = k.Show_hidden;
    // The menus show these switches checked; a window still to be built records its opening.
    s.ignore_descriptions = k.Ignore_descriptions;
    s.skip_temp = k.Skip_temp_files;
    s.clipboard = Clipboard_get_text().Text();
    s.messages = k.registry->quiet_texts.Count();  // message boxes of a quiet test screen
    s.deleting = !k.Delete_window.Is_null() && k.Delete_window->Is_visible();
    s.system = k.Show_system;
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    s.compact = view->Compact;
    s.columns = view->Compact_column_count;
    s.dark = k.Dark_theme;
    s.gray_fore = k.Grayscale_fore;
    s.gray_back = k.Grayscale_back;
    s.store_time = k.Store_time_used;
    s.brackets = k.Ignore_1st_square_brackets;
    s.multiline = k.Filters_multiline;
    s.hieroglyphs = k.Use_hieroglyphs_in_filters;
    s.split = k.Split_view_on();
    s.circle = k.Circle_tabs;
    s.scale = k.Scale;
    s.unfinished = k.Unfinished_extensions.Text();
    s.session = k.Session_id.Text();
    s.restarts = g_restarts;
    return s;
}

// The enabled commands of a menu text, in menu order: separators, submenu
// headings and disabled items left out.
std::vector<std::string> Menu_commands(const Str& text) {
    std::vector<std::string> lines, out;
    std::string t = text.Text();
    for (size_t from = 0; from <= t.size();) {
        size_t at = t.find("\r\n", from);
        if (at == std::string::npos) at = t.size();
        lines.push_back(t.substr(from, at - from));
        from = at + 2;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t colon = line.find(':');
        if (colon == std::string::npos || (i + 1 < lines.size() && lines[i + 1] == "(")) continue;
        std::string name = line.substr(0, colon);
        const size_t comma = name.find(',');
        if (comma != std::string::npos) {
            if (name.find(",disabled", comma) != std::string::npos) continue;
            name.resize(comma);
        }
        if (!name.empty() && name != "-") out.push_back(name);
    }
    return out;
}

// Routines other issues build: until they land their commands do nothing
// (by command, the issue that builds it). Every panel command has landed.
const std::map<std::string, int> kLater = {};

class Command_walk : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    std::string folder = s.home.Path() + "/walk/";
    // Puts the window back as the walk expects it before the next command.
    std::function<void()> reset = [this] { Back_to_the_folder(); };
    Restart_starter old_starter = Restart_starter_set([](const DynAStr&) { ++g_restarts; });

    void TearDown() override { Restart_starter_set(old_starter); }

    void SetUp() override {
        s.home.Write("walk/a.txt", "text");
        s.home.Write("walk/b.txt", "text");
        s.home.Write("walk/sub/keep.txt", "text");
        s.home.Write("walk/run.sh", "#!/bin/sh\n");
        chmod((folder + "run.sh").c_str(), 0755);
        Back_to_the_folder();
    }
    void Back_to_the_folder() {
        // The delete commands delete the selected file: it is back for the next command.
        if (k.Delete_window.Is_null() == false) k.Delete_window->Run_until_idle(kx_test::kHang_guard_ms);
        if (!std::filesystem::exists(folder + "a.txt")) s.home.Write("walk/a.txt", "text");
        k.Show_hidden = false;
        if (k.Current_content()->Get_path().Text() != folder) k.Open_folder(Str(folder), false, 0);
        Settle_listings(k);
        const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
        view->Selected.Clear();
        view->Select_item(view->Position_of(Str("a.txt")));
        k.Status_text = Str();
        k.Focus_control(k.Table);
    }
    // Runs `act` and answers whether the user saw anything happen: a modal
    // dialog or a menu that had to be closed, or a change of the window.
    bool Acted(const std::function<void()>& act) {
        const Seen before = Look(k);
        bool shown = false;
        {
            Testing_timer closer(150, [&] {
                if (!Testing_popup_describe().empty()) {
                    shown = true;
                    Testing_popup_close();
                }
                shown = Testing_close_modal() || shown;
            });
            act();
            k.Process_messages();
        }
        const bool acted = shown || !(Look(k) == before);
        if (!k.Run_window.Is_null()) Ref_dispose_now(k.Run_window);
        if (!k.Age_dialog.Is_null()) Ref_dispose_now(k.Age_dialog);
        if (!k.Rename_dialog.Is_null()) Ref_dispose_now(k.Rename_dialog);
        if (!k.Delete_window.Is_null()) Ref_dispose_now(k.Delete_window);
        const int64_t tabs = before.tabs;
        while (k.Tabs->Item_count() > tabs) k.Close_current_tab();
        reset();
        return acted;
    }
    // Runs a command as a menu choice does.
    bool Chosen(const std::string& command) {
        return Acted([&] {
            k.Pending_command = Str(command);
            k.Run_pending_command();
        });
    }
    void Expect(const std::string& what, const std::string& command, bool acted) {
        const auto later = kLater.find(command);
        if (later == kLater.end())
            EXPECT_TRUE(acted) << what << " changes nothing and shows nothing";
        else
            EXPECT_FALSE(acted) << what << " acts now: take " << command << " off the list of issue " << later->second;
    }
};

TEST_F(Command_walk, Every_item_menu_command_acts_or_waits_for_its_issue) {
    const char* commands[] = {"RUN",    "OPENWITH", "MKDIR",   "MKFILE", "MYCOMP",        "COPYPATH", "COPY",
                              "CUT",    "RENAME",   "RECYCLE", "DEL_OLD", "PERMANENT_DEL", "WIPE",     "NULLIFY",
                              "DEL_UNFINISHED", "DEL_EMPTY_SUBIRS", "SETCOLOR", "MARK", "SHOW_ATTR", "CHG_ATTR",
                              "LISTCAT", "COPY_TO_SEL", "MOVE_TO_SEL"};
    for (const char* c : commands) {
        const bool acted = Acted([&] {
            k.Pending_command = Str(c);
            k.Run_pending_command();
        });
        Expect(std::string("menu item ") + c, c, acted);
    }
}

TEST_F(Command_walk, Every_key_of_the_folder_view_acts_or_waits_for_its_issue) {
    struct Key {
        int vk;
        int modifiers;
        const char* text;
        const char* command;  // what the key runs
    } const keys[] = {
        {'A', kInput_ctrl, "a", "SELALL"},     {'B', kInput_ctrl, "b", "R_BIN"},
        {'C', kInput_ctrl, "c", "COPY"},       {'I', kInput_ctrl, "i", "SELINV"},
        {'M', kInput_ctrl, "m", "MYCOMP"},     {'N', kInput_ctrl, "n", "SEL_NO"},
        {'O', kInput_ctrl, "o", "IGNORE_ION"}, {'R', kInput_ctrl, "r", "RUN"},
        {'T', kInput_ctrl, "t", "CONSOLE"},    {'V', kInput_ctrl, "v", "PASTE"},
        {'W', kInput_ctrl, "w", "MOVE_CLIPBOARD_INTO"}, {'X', kInput_ctrl, "x", "CUT"},
        {'H', kInput_ctrl, "h", "HIDDEN"},     {kVk_space, kInput_ctrl, " ", "ITEM_MENU"},
        {kVk_delete, 0, "", "RECYCLE"},        {kVk_delete, kInput_shift, "", "PERMANENT_DEL"},
        {kVk_delete, kInput_ctrl, "", "WIPE"}, {kVk_f1, 0, "", "COPY"},
        {kVk_f1 + 1, 0, "", "RENAME"},         {kVk_f1 + 3, 0, "", "MOVE_CLIPBOARD_INTO"},
        {kVk_f1 + 4, 0, "", "COPY_TO_SEL"},    {kVk_f1 + 5, 0, "", "MOVE_TO_SEL"},
        {kVk_f1 + 6, 0, "", "MKDIR"},          {kVk_f1 + 6, kInput_shift, "", "MKFILE"},
        {kVk_f1 + 8, 0, "", "SETCOLOR"},
    };
    int scratch = 0;
    for (const Key& key : keys) {
        // Moving the clipboard into a folder needs a list and one selected folder.
        if (std::string(key.command) == "MOVE_CLIPBOARD_INTO") {
            DynAStr list;
            list.Append(Str(s.home.Write("walk_src/x" + std::to_string(++scratch) + ".txt", "x")));
            Clipboard_set_files(list, true);
            const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
            view->Selected.Clear();
            view->Select_item(view->Position_of(Str("sub/")));
        }
        const bool acted = Acted([&] { Input_type(k.native_handle, k.Table->native_handle, key.vk, Str(key.text), key.modifiers); });
        // A paste's copy or move ends before the next key, so its news is not taken for that key's.
        for (const Ref<C_Copy_move>& w : {k.Copy_window, k.Move_window}) {
            if (!w.Is_null()) {
                EXPECT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
            }
        }
        k.Status_text = Str();
        Expect(std::string("key for ") + key.command, key.command, acted);
    }
}

TEST_F(Command_walk, Every_common_menu_item_acts_or_waits_for_its_issue) {
    // An item that picks the state in force changes nothing: it is tried from another state.
    const std::map<std::string, std::string> from = {
        {"DETAILED", "COMPACT"}, {"LIGHT", "DARK"}, {"THEME_COLORED", "THEME_GRAYSCALE_ALL"}};
    const std::vector<std::string> commands = Menu_commands(k.Common_menu_text());
    ASSERT_GT(commands.size(), 20u);
    for (const std::string& c : commands) {
        if (c.starts_with("LANG_")) continue;  // a language restarts the window: the language tests walk them
        if (const auto f = from.find(c); f != from.end()) {
            k.Pending_command = Str(f->second);
            k.Run_pending_command();
        }
        Expect("common menu item " + c, c, Chosen(c));
    }
}

TEST_F(Command_walk, Every_tab_menu_item_acts_or_waits_for_its_issue) {
    // Three folder tabs with the middle one worked in, so that every move and
    // close is offered, and a closed tab to restore.
    reset = [this] {
        while (k.Tabs->Item_count() > 1) k.Close_current_tab();
        k.Open_folder(Str(folder), false, 0);
        k.Open_folder(Str(folder + "sub/"), true, 0);
        k.Open_folder(Str(s.home.Path() + "/"), true, 0);
        k.Select_tab(1);
        Settle_listings(k);
        k.Status_text = Str();
    };
    reset();
    ASSERT_EQ(k.Tabs->Item_count(), 3);
    const std::vector<std::string> commands = Menu_commands(k.Tab_menu_text());
    ASSERT_GT(commands.size(), 6u);
    for (const std::string& c : commands) {
        if (c == "TAB" + std::to_string(k.Tabs->Active)) continue;  // the tab already shown
        Expect("tab menu item " + c, c, Chosen(c));
    }
}

TEST_F(Command_walk, Every_drives_menu_item_acts_or_waits_for_its_issue) {
    const std::vector<std::string> commands = Menu_commands(k.Drives_menu_text());
    ASSERT_FALSE(commands.empty());
    for (const std::string& c : commands) Expect("drives menu item " + c, c, Chosen(c));
}

TEST_F(Command_walk, Every_Computer_menu_item_acts_or_waits_for_its_issue) {
    // The Computer view in a tab of its own, its first volume chosen.
    const int64_t tabs = k.Tabs->Item_count();
    reset = [this, tabs] {
        while (k.Tabs->Item_count() > tabs) k.Close_current_tab();
        Back_to_the_folder();
        k.Open_computer_tab();
        const Ref<C_Computer> computer = Ref_cast<C_Computer>(k.Current_content());
        if (!computer.Is_null() && computer->Drives.Count() > 0) computer->Select_drive(computer->Drives.Get(0).Root);
        k.Status_text = Str();
    };
    reset();
    const Ref<C_Computer> computer = Ref_cast<C_Computer>(k.Current_content());
    ASSERT_FALSE(computer.Is_null());
    ASSERT_GT(computer->Drives.Count(), 0);
    for (const std::string& c : Menu_commands(kx_computer::Drive_menu_text(true, Str())))
        Expect("Computer menu item " + c, c, Chosen(c));
}

}  // namespace
