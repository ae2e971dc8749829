// The session name dialog and the unfinished-download extensions dialog, run
// by the main window's menu commands and answered through their real windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/settings/config.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tools/extensions_unfinished_files.h"
#include "tools/name_session.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// Drives two modal dialogs from outside: a menu command is dispatched on the main window, and a
// timer armed beforehand reaches the dialog while the command is still running. Run_command joins
// the two halves and hands the typed dialog to a callback, which reads the fields, types, and
// closes it by a button, a key or the frame. The tests then compare the window's own fields, and
// for the extension list the stored setting too, with what that way of closing should leave.
// Window fields are shared state, so the tests set a known value first and put one back
// afterwards.
class Session_dialogs : public Shared_kestrel_test {
protected:
    // Runs the menu command through the dispatcher; `act` gets the dialog it
    // opened once that runs modally (nothing when none opened).
    template <class D>
    bool Run_command(const char* id, const std::function<void(D&)>& act) {
        bool seen = false;
        // Armed before the command is dispatched, because Run_menu_command does not return until
        // the modal dialog closes. The callback captures locals by reference, which holds because
        // the timer is destroyed before this function returns.
        Testing_timer later(50, [&] {
            const Ref<D> d = Ref_cast<D>(W().modal_child);
            if (d.Is_null()) return;
            seen = true;
            act(*d);
        });
        // If act leaves the dialog open, this closes it after 5000 ms, so a failing case ends in
        // failed expectations instead of blocking the run.
        Testing_timer never_hang(5000, [] { Testing_close_modal(); });
        W().menu_item_name = Str(id);
        W().Run_menu_command();
        return seen;
    }
    static void Click(C_Form& d, const Ref<C_Button>& b) { Input_click(d.native_handle, b->native_handle, 3, 3, 1); }
    static Str Stored_extensions() {
        // Reads the setting back from the configuration rather than from the window's field, so a
        // value that was changed in memory but not written is noticed.
        return C_Config::Open_read(C_Kestrel::Settings_root_name(), false, Str("Common"))->Read_str("Handle_unfinished_torrent_files");
    }
};

TEST_F(Session_dialogs, the_name_is_taken_on_ok_only) {
    struct Case {
        const char* name;
        const char* typed;
        int close;  // 0 OK clicked, 1 the close box, 2 Cancel clicked, 3 Escape
        const char* expected;
    };
    const Case cases[] = {
        {"OK trims blanks and control characters", "  Work day \t", 0, "Work day"},
        {"a name of blanks becomes empty", "    ", 0, ""},
        {"the close box keeps the old name", "Ignored", 1, "Old"},
        {"Cancel keeps the old name", "Ignored", 2, "Old"},
        {"Escape keeps the old name", "Ignored", 3, "Old"},
    };
    for (const Case& c : cases) {
        // Set anew for each case: "Old" afterwards then means this dialog left the name alone, not
        // that an earlier case's result survived.
        W().Session_name = Str("Old");
        Str shown;
        const bool opened = Run_command<C_Name_session>("NAMESESSION", [&](C_Name_session& d) {
            shown = d.Edit_name->Text();
            EXPECT_FALSE(d.Label_name->Text().Empty());
            d.Edit_name->Set_text(Str(c.typed));
            if (c.close == 0)
                Click(d, d.Ok_button);
            else if (c.close == 1)
                Testing_close_modal();
            else if (c.close == 2)
                Click(d, d.Cancel_button);
            else
                Input_type(d.native_handle, d.Edit_name->native_handle, 27, "\x1b");
        });
        // Without this check the cases expecting "Old" would pass even if no dialog had appeared.
        EXPECT_TRUE(opened) << c.name;
        EXPECT_EQ(shown.Text(), "Old") << c.name;
        EXPECT_EQ(W().Session_name.Text(), c.expected) << c.name;
    }
    W().Session_name = Str();
}

TEST_F(Session_dialogs, a_named_session_recolours_the_window_and_shows_in_the_caption) {
    W().Session_name = Str();
    // Taken while the name is empty, so the later inequality compares an unnamed session with a
    // named one.
    const int64_t before = W().background_color;
    Run_command<C_Name_session>("NAMESESSION", [&](C_Name_session& d) {
        d.Edit_name->Set_text("Evening");
        // Enter presses the default button.
        Input_type(d.native_handle, d.Edit_name->native_handle, 13, "\r");
    });
    EXPECT_EQ(W().Session_name.Text(), "Evening");
    EXPECT_TRUE(W().Caption().Text().ends_with("] Evening")) << W().Caption().Text();
    EXPECT_NE(W().background_color, before);
    W().Session_name = Str();
}

TEST_F(Session_dialogs, the_extension_list_is_normalised_and_stored_whatever_closes_the_dialog) {
    struct Case {
        const char* name;
        const char* typed;  // nullptr: "Reset to default"
        bool ok;            // OK clicked, else the window frame's close box
        const char* expected;
    };
    const Case cases[] = {
        {"reset then OK", nullptr, true, kDefault_unfinished_extensions},
        {"an emptied edit", "", true, " "},
        {"blanks between two extensions", ".part     .crdownload", true, ".part .crdownload "},
        {"blanks and tabs at both ends", " \t .a   .b \t ", true, ".a .b "},
        {"closed by the frame", ".x  .y", false, ".x .y "},
    };
    const Str saved = W().Unfinished_extensions;
    for (const Case& c : cases) {
        // Already in normalised form, with its closing blank, so the edit must show exactly this
        // text.
        W().Unfinished_extensions = Str(".old ");
        Str shown;
        const bool opened =
            Run_command<C_Extensions_unfinished_files>("HANDLE_UNFINISHED_TORRENT_FILES", [&](C_Extensions_unfinished_files& d) {
                shown = d.Edit_extensions->Text();
                // Only a null pointer selects the reset button; the empty string of the second
                // case is a valid pointer and really empties the edit, giving " ".
                if (c.typed)
                    d.Edit_extensions->Set_text(Str(c.typed));
                else
                    Click(d, d.Button_reset);
                if (c.ok)
                    Click(d, d.Button_ok);
                else
                    Testing_close_modal();
            });
        EXPECT_TRUE(opened) << c.name;
        EXPECT_EQ(shown.Text(), ".old ") << c.name;
        EXPECT_EQ(W().Unfinished_extensions.Text(), c.expected) << c.name;
        // Checked for the frame's close box as well: ".x  .y" must be stored as ".x .y " though OK
        // was not clicked.
        EXPECT_EQ(Stored_extensions().Text(), c.expected) << c.name;
    }
    W().Unfinished_extensions = saved;
}

TEST(Unfinished_extensions, normalising_collapses_trims_and_ends_with_one_blank) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"", " "},
        {"   ", " "},
        {".part", ".part "},
        {".part .crdownload ", ".part .crdownload "},
        {"  .a    .b  ", ".a .b "},
        {"\r\n.a .b\r\n", ".a .b "},
        {".A  part", ".A part "},  // kept as typed: the panel compares the lower-cased extension with its dot
    };
    // For example "  .a    .b  " loses its outer blanks, keeps one between the entries and gains
    // one at the end: ".a .b ". Blank-only input still yields a single blank.
    for (const Case& c : cases) EXPECT_EQ(Normalized_unfinished_extensions(c.text).Text(), c.expected) << c.text;
}

TEST_F(Session_dialogs, the_two_dialogs_render) {
    std::filesystem::create_directories(KX_RENDER_DIR);
    Run_command<C_Name_session>("NAMESESSION", [&](C_Name_session& d) {
        d.Edit_name->Set_text("Photos of the summer");
        EXPECT_TRUE(C_QX9_form::Grab_to_png(d.native_handle, Str(KX_RENDER_DIR "/name_session.png")));
        Testing_close_modal();
    });
    // Saved because this dialog stores its edit even when closed by the frame; the name dialog
    // above discards its text that way and needs no restoring.
    const Str saved = W().Unfinished_extensions;
    Run_command<C_Extensions_unfinished_files>("HANDLE_UNFINISHED_TORRENT_FILES", [&](C_Extensions_unfinished_files& d) {
        EXPECT_TRUE(C_QX9_form::Grab_to_png(d.native_handle, Str(KX_RENDER_DIR "/extensions_unfinished_files.png")));
        Testing_close_modal();
    });
    W().Unfinished_extensions = saved;
}

}  // namespace
