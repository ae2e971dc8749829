// The folder view's panel, last-messages, process and preview menus as text,
// and their identifiers reaching the command dispatcher unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/system/volumes.h"
#include "base/text/ui_text_ids.h"
#include "gui/native/clipboard.h"
#include "tests/common/temp_dir.h"
#include "tests/panel/panel_form.h"

KX_DECLARE(Queue_view)

// A folder view with its own waited and queued programs (no main window).
class Queue_view : public C_Directory {
    KX_CLASS(Queue_view)
public:
    // Tests write the waited and queued programs straight into this queue, and the menu texts are
    // then built from it.
    Ref<C_Process_queue> queue = Make<C_Process_queue>();
    // The flag is ignored: either value gets the same queue, which stands in for the one a main
    // window would supply.
    Ref<C_Process_queue> Window_process_queue(bool) override {
        KX_NULL_RETURN(Ref<C_Process_queue>());
        return queue;
    }
};

KX_DEFINE(Queue_view)

namespace {

// The panel menu's fixed lines around the parts that vary.
std::string Panel_menu(const std::string& marker_lines, const std::string& paste_flag, const std::string& eject_line) {
    // A line is an identifier, an optional flag after a comma, a colon, the caption and, after a
    // tab, its keys; "-" is a separator. marker_lines and eject_line must bring their own line
    // ends, and paste_flag its comma: ",disabled" gives "PASTE,disabled:Paste".
    return "SELALL:Select all\tCtrl-A\r\n"
           "SEL_NO:Select none\tCtrl-N\r\n"
           "SELINV:Invert selection\tCtrl-I\r\n"
           "-\r\n" +
           marker_lines + "-\r\nPASTE" + paste_flag + ":Paste\tCtrl-V/Shift to override\r\n" +
           "-\r\n"
           "CLEARALL:Clear all\r\n" +
           eject_line +
           "-\r\n"
           "SKIPTEMP,checked:Skip temp files while copy/move\r\n";
}

// The lines between the brackets form the submenu of the entry above them. With no marker set,
// that entry and everything in it is disabled.
const std::string kNo_markers =
    "_M,disabled:Markered...\r\n"
    "(\r\n"
    "SELALLMARKERED,disabled:Select all\r\n"
    "SEL1MARKERED,disabled:Select [1]\r\n"
    "SEL2MARKERED,disabled:Select [2]\r\n"
    "SEL3MARKERED,disabled:Select [3]\r\n"
    "RESETMARKED,disabled:Reset markers\r\n"
    ")\r\n";

struct Menu_view {
    Ref<Panel_form> form = Make_panel_form(400, 300);
    Ref<Queue_view> d = Make<Queue_view>();
    // The view gets no main window: it works on the form's table, and the form is told that this
    // view is its panel.
    explicit Menu_view(const std::string& path = Test_home() + "/") {
        d->Content_mode = 1;
        d->Path = Str(path);
        d->Table = form->table;
        form->panel = d;
    }
};

// Puts a file list (or only a text) on the clipboard for the scope.
struct Clipboard_holding {
    // With true the path goes on as a file list, with false the same path as plain text, so the
    // two cases differ in kind and not in content.
    explicit Clipboard_holding(bool files) {
        if (files) {
            DynAStr list;
            list.Append(Str("/tmp/x"));
            Clipboard_set_files(list, false);
        } else {
            Clipboard_set_text(Str("/tmp/x"));  // a path as text is no file list
        }
    }
    // Putting a text on the clipboard drops the file list, which would otherwise enable Paste in a
    // later test.
    ~Clipboard_holding() { Clipboard_set_text(Str()); }
};

}  // namespace

TEST(Directory_menus, Panel_menu_markers_and_paste) {
    Menu_view v;
    {
        // The inner scope ends this holder before the file list is put on the clipboard further
        // down.
        const Clipboard_holding text(false);
        EXPECT_EQ(v.d->Panel_menu_text().Text(), Panel_menu(kNo_markers, ",disabled", ""));
    }
    v.d->Marker_names.Append(Str("notes.md"));
    // Names and levels are matched by position, so each name needs its level. One marker of level
    // 2 enables "Select [2]" and the entries for all markers, while [1] and [3] stay disabled.
    v.d->Marker_levels.Append(2);
    const Clipboard_holding files(true);
    EXPECT_EQ(v.d->Panel_menu_text().Text(), Panel_menu("_M:Markered...\r\n"
                                                        "(\r\n"
                                                        "SELALLMARKERED:Select all\r\n"
                                                        "SEL1MARKERED,disabled:Select [1]\r\n"
                                                        "SEL2MARKERED:Select [2]\r\n"
                                                        "SEL3MARKERED,disabled:Select [3]\r\n"
                                                        "RESETMARKED:Reset markers\r\n"
                                                        ")\r\n",
                                                        "", ""));
}

TEST(Directory_menus, Eject_only_on_a_removable_or_cd_volume_with_its_mount_point) {
    const Temp_dir dir;
    // The blank, the ampersand and the quotes must come out in the caption exactly as they are in
    // the folder's name.
    const std::string mount = dir.Path() + "/CD & \"disc\"";
    // The view stands in a subfolder, so a caption built from its own path instead of the mount
    // point would show.
    std::filesystem::create_directories(mount + "/sub");
    struct Case {
        const char* fs;
        std::string eject;
    } cases[] = {
        {"ext4", ""},
        {"iso9660", "EJECT:Eject drive " + mount + "\r\n"},
        {"udf", "EJECT:Eject drive " + mount + "\r\n"},
    };
    for (const Case& c : cases) {
        std::string escaped;  // mountinfo's form of a blank
        // Blanks separate the fields of mountinfo, so one inside a path has to be written as \040:
        // "/CD & " becomes "/CD\040&\040".
        for (const char ch : mount) escaped += ch == ' ' ? std::string("\\040") : std::string(1, ch);
        // The device is /dev/sr0 in all three cases, so only the file system's type can make the
        // difference. The first line is the root volume that the second is mounted on.
        Volume_fixture_set("21 1 0:30 / / rw - ext4 /dev/fixture1 rw\n"
                           "22 21 0:40 / " + escaped + " rw - " + c.fs + " /dev/sr0 ro\n");
        Menu_view v(mount + "/sub/");
        // Both answers are taken while the fixture is in place, and it is reset before the checks,
        // so they work on stored values only.
        const bool ejectable = v.d->Is_ejectable();
        const std::string text = v.d->Panel_menu_text().Text();
        Volume_fixture_set("");
        EXPECT_EQ(ejectable, !c.eject.empty()) << c.fs;
        EXPECT_EQ(text.find("EJECT") != std::string::npos, !c.eject.empty()) << c.fs;
        if (!c.eject.empty()) {
            // The line must stand right after "Clear all" and before the next separator, not just
            // somewhere in the menu.
            EXPECT_NE(text.find("CLEARALL:Clear all\r\n" + c.eject + "-\r\n"), std::string::npos) << text;
        }
    }
}

TEST(Directory_menus, Last_messages_and_preview_menus) {
    Menu_view v;
    // These two menus end without a line break, unlike the process menus, and the exact comparison
    // holds them to it.
    EXPECT_EQ(v.d->Last_messages_menu_text().Text(), "SHOW_LOG_MESSAGES:Show last messages fired");
    EXPECT_EQ(v.d->Preview_menu_text().Text(),
              "PREVIEW:Preview...\r\n"
              "-\r\n"
              "IGNORE_ION:Ignore descript.ion files\tCtrl-O\r\n"
              "MAX_SIZE_IMG_TO_PREVIEW:Set maximal size image to preview [2048 KBytes]\r\n"
              "SETUP_FFMPEG:Setup ffmpeg location (to preview video)\r\n"
              "-\r\n"
              "SET_DIR_COLOR:Set directory specific color");
}

TEST(Directory_menus, Process_menus_name_the_program_file) {
    Menu_view v;
    // Full paths go in, but a caption shows only the part after the last slash:
    // /opt/tools/convert.sh gives convert.sh, and the blank in "run me.sh" stays.
    v.d->queue->Waited_process.Program = Str("/usr/bin/gimp");
    v.d->queue->Queued_process.Program = Str("/opt/tools/convert.sh");
    v.d->Launch_offer.Program = Str("/home/u/run me.sh");
    EXPECT_EQ(v.d->Waited_process_menu_text().Text(),
              "PROCESS_STOP_WAITING:Stop waiting process (gimp)\r\n"
              "PROCESS_TERMINATE:Terminate process (gimp)\r\n");
    EXPECT_EQ(v.d->Queued_process_menu_text().Text(),
              "REMOVE_FROM_QUEUE:Remove from queue (convert.sh)\r\n"
              "LAUNCH_QUEUED:Launch now (convert.sh)\r\n");
    // Offered while a program is waited for: it can only be queued.
    EXPECT_EQ(v.d->Launch_offer_menu_text().Text(), "QUEUE_PROCESS:Put process in queue (run me.sh)\r\n");
    // A fresh record means that no program is waited for. The queued one is still set, so the
    // change from queueing to launching hangs on the waited program alone.
    v.d->queue->Waited_process = St_launch_process__C_Directory();
    EXPECT_EQ(v.d->Launch_offer_menu_text().Text(), "LAUNCH_PROCESS:Launch process (run me.sh)\r\n");
}

// A crafted name must not add menu lines: the line break shows as "?".
TEST(Directory_menus, A_name_with_a_line_break_stays_on_its_own_line) {
    Menu_view v;
    const Str crafted("/home/u/a\r\nCLEARALL:x & y");
    v.d->queue->Waited_process.Program = crafted;
    v.d->queue->Queued_process.Program = crafted;
    v.d->Launch_offer.Program = crafted;
    for (const Str& text : {v.d->Waited_process_menu_text(), v.d->Queued_process_menu_text(),
                            v.d->Launch_offer_menu_text()}) {
        const std::string t = text.Text();
        // A line break before the identifier would make it an entry that clears the selection,
        // under a caption chosen by whoever named the file.
        EXPECT_EQ(t.find("\r\nCLEARALL"), std::string::npos) << t;
        EXPECT_NE(t.find("(a??CLEARALL:x & y)"), std::string::npos) << t;
    }
    EXPECT_EQ(v.d->Waited_process_menu_text().Text(),
              "PROCESS_STOP_WAITING:Stop waiting process (a??CLEARALL:x & y)\r\n"
              "PROCESS_TERMINATE:Terminate process (a??CLEARALL:x & y)\r\n");
}

TEST(Directory_menus, Every_identifier_reaches_the_dispatcher_unchanged) {
    // Static, so the recorder can reach it without a capture; it therefore outlives the test and
    // is emptied first in case the test is repeated.
    static std::vector<std::string> got;
    got.clear();
    C_Directory::Command_recorder = [](C_Directory&, const Str& id) { got.emplace_back(id.View()); };
    Menu_view v;
    const std::vector<std::string> ids = {
        "SELALL",       "SEL_NO",          "SELINV",           "SELALLMARKERED", "SEL1MARKERED",
        "SEL2MARKERED", "SEL3MARKERED",    "RESETMARKED",      "PASTE",          "CLEARALL",
        "EJECT",        "SKIPTEMP",        "SHOW_LOG_MESSAGES", "PROCESS_STOP_WAITING", "PROCESS_TERMINATE",
        "REMOVE_FROM_QUEUE", "LAUNCH_QUEUED", "LAUNCH_PROCESS", "QUEUE_PROCESS",  "IGNORE_ION"};
    for (const std::string& id : ids) v.d->Do_command(Str(id));
    // The recorder belongs to the class, not to one view, so left in place it would take the
    // commands of later tests.
    C_Directory::Command_recorder = nullptr;
    // Equal vectors mean that each identifier arrived once, in order and letter for letter.
    EXPECT_EQ(got, ids);
}

TEST(Directory_menus, Show_menu_without_a_window_holds_the_refresh_until_the_command) {
    Menu_view v;
    v.d->Show_menu(v.d->Panel_menu_text());
    // The flag must outlast Show_menu, since the choice arrives later as a command.
    EXPECT_TRUE(v.d->Menu_pending);
    // This recorder keeps nothing: the flag has to fall in Do_command itself, whatever becomes of
    // the command.
    C_Directory::Command_recorder = [](C_Directory&, const Str&) {};
    v.d->Do_command(Str("SELALL"));
    C_Directory::Command_recorder = nullptr;
    EXPECT_FALSE(v.d->Menu_pending);
}

// Captions come from the language table; identifiers and shortcut keys stay.
TEST(Directory_menus, Captions_follow_a_loaded_language) {
    const auto load = [](bool german) {
        DynAStr keys, texts;
        // Keys and texts are filled in the table's order, so the number from Ui_id is also the
        // position to overwrite. Entries not replaced keep their default text.
        for (const auto& e : kUi_defaults) keys.Append(Str(e.key)), texts.Append(Str(e.text));
        if (german) {
            texts.Set(Ui_id("Directory", "SelAll"), Str("Alles auswählen"));
            texts.Set(Ui_id("Directory", "CtrlV"), Str("Strg-V"));
            texts.Set(Ui_id("Directory", "KBytes"), Str("KByte"));
            texts.Set(Ui_id("Directory", "StopWaiting"), Str("Nicht mehr warten"));
        }
        Ui_texts_load(keys, texts);
    };
    load(true);
    Menu_view v;
    v.d->queue->Waited_process.Program = Str("/usr/bin/gimp");
    const std::string panel = v.d->Panel_menu_text().Text();
    const std::string preview = v.d->Preview_menu_text().Text();
    const std::string waited = v.d->Waited_process_menu_text().Text();
    // The texts are shared by the whole program, so the defaults return as soon as the three menus
    // are built, before any check.
    load(false);
    EXPECT_EQ(panel.substr(0, panel.find("\r\n")), "SELALL:Alles auswählen\tCtrl-A");
    // The CtrlV entry is the whole key part, so "Strg-V" also replaces "/Shift to override". The
    // search starts at the colon because the clipboard decides whether ",disabled" stands before
    // it.
    EXPECT_NE(panel.find(":Paste\tStrg-V\r\n"), std::string::npos) << panel;
    // Only the unit comes from the table; the number is put in beside it and stays 2048.
    EXPECT_NE(preview.find(" [2048 KByte]\r\n"), std::string::npos) << preview;
    EXPECT_EQ(waited.substr(0, waited.find("\r\n")), "PROCESS_STOP_WAITING:Nicht mehr warten (gimp)");
}
