// The open-with dialog: the known programs and adopting one, the own list and
// its options, choosing a default, "Select another..." and what is saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/system/sysinfo.h"
#include "draw/paint_table.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/edit.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "gui/screen.h"
#include "panel/open_by.h"
#include "tests/common/temp_dir.h"

namespace {

// Fixture that runs the dialog without a user. A test writes the associations file, then calls
// Open and then Run, whose callback clicks and reads the controls while the dialog is up.
class Open_by_dialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream in Write creates no folders, so with the folder missing the text would be
        // lost without an error.
        std::filesystem::create_directories(std::string(Program_user_data_dir().View()));
        path = std::string(kx_assoc::Associations_path().View());
        screen = Make<C_Screen>();
        owner = Make<C_Form_common>(screen);
        screen->Set_main_form(owner);
        owner->Set_size(2, 760, 600);
        owner->Set_position(2, 40, 40);
        owner->Show();
    }
    void TearDown() override {
        // The dialog goes first and the screen last, since the dialog and the owner are both built
        // on that screen.
        if (!dialog.Is_null()) Ref_dispose_now(dialog);
        Ref_dispose_now(owner);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
        std::filesystem::remove(path);
    }
    void Write(const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    void Open(const char* key, bool multiselect) {
        dialog = Make<C_Open_by>(screen);
        dialog->Extension = key;
        dialog->Multiselect = multiselect;
    }
    // Runs the dialog; `during` acts from inside the run.
    Str Run(std::function<void()> during) {
        // Run_modal returns only once the dialog closes, so the work is put on a timer beforehand
        // and fires inside that call. Close_with ends the run when the callback has closed
        // nothing; after a click on OK the answer still has to be "OK", as the first test checks.
        Testing_timer later(80, [&] {
            during();
            if (!dialog.Is_null()) dialog->Close_with(Str());
        });
        return dialog->Run_modal(owner);
    }
    void Render(const char* name) {
        std::filesystem::create_directories(KX_RENDER_DIR);
        EXPECT_TRUE(C_QX9_form::Grab_to_png(dialog->native_handle, Str(std::string(KX_RENDER_DIR "/") + name)));
    }
    bool Disabled(const Ref<C_Control>& c) {
        // Is_control_disabled answers for the control in event_sender, so that is set first; it
        // stays set afterwards.
        dialog->event_sender = c;
        return dialog->Is_control_disabled();
    }
    std::string Rows() {
        std::string s;
        for (int64_t i = 0; i < dialog->View->Item_count(); ++i)
            s += std::string(dialog->View->Cell_text(0, i).View()) + "=" +
                 std::string(dialog->View->Cell_text(1, i).View()) + "|";
        return s;
    }
    std::string path;
    Ref<C_Screen> screen;
    Ref<C_Form_common> owner;
    Ref<C_Open_by> dialog;
};

TEST_F(Open_by_dialog, A_key_without_section_lists_known_programs_and_a_click_adopts_one) {
    // vim stands in both sections, with different parameters, but must be listed once. Neither
    // section is for png, so the dialog starts with the known programs.
    Write("[txt]\r\n*\"/usr/bin/vim\" -R\r\n\"/opt/my apps/zed\" \r\n[md]\r\n\"/usr/bin/vim\" ");
    Open("PNG", false);
    std::string known, adopted;
    bool ok_disabled = false, options_hidden = false, options_after = true;
    const Str answer = Run([&] {
        EXPECT_EQ(dialog->Caption().View(), "Open PNG with");
        known = Rows();
        ok_disabled = Disabled(dialog->Ok_button);
        options_hidden = dialog->Is_column_hidden("COL_OPTIONS");
        Render("open_with_known_programs.png");
        // The click heights used in these tests are 16 apart: 8 falls in the first row, 24 in the
        // second and 40 in the third. This one takes zed, which leaves a list of one.
        Input_click(dialog->native_handle, dialog->View->native_handle, 30, 24, 1);  // the second row
        adopted = Rows();
        options_after = dialog->Is_column_hidden("COL_OPTIONS");
        Render("open_with_own_list.png");
        dialog->Ok_button->Click();
    });
    EXPECT_EQ(known, "vim=/usr/bin/vim|zed=/opt/my apps/zed|");
    EXPECT_TRUE(ok_disabled);
    EXPECT_TRUE(options_hidden);
    EXPECT_EQ(adopted, "zed=/opt/my apps/zed|");
    EXPECT_FALSE(options_after);
    EXPECT_EQ(answer.View(), "OK");
    ASSERT_GE(dialog->Current_section_index(), 0);
    const St_extension_app__C_Open_by s = dialog->Sections.Get(dialog->Current_section_index());
    EXPECT_EQ(s.Extension.View(), "png");
    ASSERT_EQ(s.Applications.Count(), 1);
    // The empty section made for the key is written as a bare header; reading drops it.
    EXPECT_EQ(Read_file(path),
              "[txt]\r\n*\"/usr/bin/vim\" -R\r\n\"/opt/my apps/zed\" \r\n[md]\r\n\"/usr/bin/vim\" \r\n[png]\r\n"
              "[png]\r\n\"/opt/my apps/zed\" ");
}

TEST_F(Open_by_dialog, Own_list_edits_the_selected_application_and_a_new_default_goes_first) {
    // The + line belongs to the application above it, ed, and not to the section. <2 is the least
    // number of files for vim and (Vim) its name, yet the list shows vim from the path.
    Write("[txt]/multiselect\r\n*<2 (Vim)=\"/usr/bin/vim\" -O %1\r\n\"/usr/bin/zed\" \r\n\"/usr/bin/ed\" \r\n+beep");
    Open("txt", true);
    std::string before, after;
    Str name, finish, min_text;
    bool max_hidden = true;
    Run([&] {
        before = Rows();
        Input_click(dialog->native_handle, dialog->View->native_handle, 30, 8, 1);  // Vim
        name = dialog->Edit_name->Text();
        min_text = dialog->Min_files_edit->Text();
        dialog->event_sender = dialog->Max_files_edit;
        max_hidden = dialog->Is_control_hidden();
        Input_click(dialog->native_handle, dialog->View->native_handle, 30, 40, 1);  // ed
        finish = dialog->Edit_run_on_fin->Text();
        Render("open_with_options.png");
        // Both edits go to ed, selected by the click above. Checking the box reorders the list at
        // once, so the rows are read before Save. In the file ed takes its new parameters and its
        // +beep line along to the top.
        dialog->Edit_param->Set_text("-n");
        dialog->Default_box->Set_checked(true);
        after = Rows();
        dialog->Save_button->Click();
    });
    EXPECT_EQ(before, "vim=/usr/bin/vim|zed=/usr/bin/zed|ed=/usr/bin/ed|");
    EXPECT_EQ(name.View(), "Vim");
    EXPECT_EQ(min_text.View(), "2");
    EXPECT_FALSE(max_hidden);
    EXPECT_EQ(finish.View(), "beep");
    // ed is the default now, first; the others lose the mark and go by their keys.
    EXPECT_EQ(after, "ed=/usr/bin/ed|vim=/usr/bin/vim|zed=/usr/bin/zed|");
    EXPECT_EQ(Read_file(path),
              "[txt]/multiselect\r\n*\"/usr/bin/ed\" -n\r\n+beep\r\n<2 (Vim)=\"/usr/bin/vim\" -O %1\r\n\"/usr/bin/zed\" ");
}

TEST_F(Open_by_dialog, A_program_chosen_in_known_programs_mode_switches_to_the_own_list) {
    Write("[txt]\r\n\"/usr/bin/vim\" ");
    Open("log", false);
    std::string rows;
    Run([&] {
        // No section exists for log, so the dialog starts with the known programs. The added path
        // begins an own list that holds less alone; vim, known from txt, is not carried over.
        dialog->Add_program("/usr/bin/less");
        rows = Rows();
        dialog->Cancel_button->Click();
    });
    EXPECT_TRUE(dialog->Own_list_shown);
    EXPECT_EQ(rows, "less=/usr/bin/less|");
    // Cancel writes nothing.
    EXPECT_EQ(Read_file(path), "[txt]\r\n\"/usr/bin/vim\" ");
}

}  // namespace
