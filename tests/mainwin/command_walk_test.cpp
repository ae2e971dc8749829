// Every command a user can reach from a folder's item menu and the folder
// view's keys either changes something or shows something. A command whose
// routine another issue builds is listed with that issue; once the routine
// lands it acts, and this test asks for it to leave the list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "gui/native/clipboard.h"
#include "gui/native/keys.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"
#include "tools/window_stand_in.h"

namespace {

// What a user could notice of the window.
struct Seen {
    std::string status, path, selection, clipboard;
    int64_t tabs = 0, active = 0, forms = 0, stand_in_calls = 0, messages = 0;
    bool hidden = false, ignore_descriptions = false, skip_temp = false, deleting = false;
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
    s.stand_in_calls = C_Window_stand_in::Log().Count();
    s.messages = k.registry->quiet_texts.Count();  // message boxes of a quiet test screen
    s.deleting = !k.Delete_window.Is_null() && k.Delete_window->Is_visible();
    return s;
}

// Routines other issues build: until they land their commands do nothing
// (by command, the issue that builds it). Every panel command has landed.
const std::map<std::string, int> kLater = {};

class Command_walk : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    std::string folder = s.home.Path() + "/walk/";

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
        if (k.Delete_window.Is_null() == false) k.Delete_window->Run_until_idle(10000);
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
        Back_to_the_folder();
        return acted;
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
                EXPECT_TRUE(w->Run_until_idle(30000));
            }
        }
        k.Status_text = Str();
        Expect(std::string("key for ") + key.command, key.command, acted);
    }
}

}  // namespace
