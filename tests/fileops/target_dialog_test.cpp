// The target dialog in a modal run answered from inside it: what OK needs,
// what a named target stores and what the delete menu removes.
#include "fileops/target.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "base/settings/config.h"
#include "content/settings_root.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "gui/screen.h"
#include "listing/path_is_dir.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

// Opened for writing even where a test just reads. COPY_TARGETS and MOVE_TARGETS each hold one
// value per named target: the value's name is the target's, its text the folders.
Ref<C_Config> Section(const char* name) { return C_Config::Open_write(Str(kSettings_root), false, Str(name)); }

// Named targets live in the settings, not in the dialog, so they outlast a test; they are cleared
// both before and after it. Otherwise a leftover would take a number or a menu position that the
// next test counts on.
class Target_dialog : public ::testing::Test {
protected:
    void SetUp() override {
        owner->Set_size(2, 300, 200);
        owner->Show();
        C_QX9_form::Process_messages();
        // The dialog is made here and not as a member initializer, so the owner is already sized,
        // shown and has had its messages handled when a test starts a run.
        d = Make<C_Target>(screen);
        Clear_targets();
    }
    void TearDown() override {
        Clear_targets();
        // Taken down in the reverse order of making: the dialog and the owner were both made on
        // the screen, so the screen goes last.
        Ref_dispose_now(d);
        Ref_dispose_now(owner);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    static void Clear_targets() {
        // Both sections are deleted whole, with whatever names a test wrote into them.
        for (const char* name : {"COPY_TARGETS", "MOVE_TARGETS"})
            C_Config::Open_write(Str(kSettings_root), false, Str())->Delete_key(Str(name));
    }
    // Runs the dialog in `mode`; `during` acts from inside the run and may
    // end it; otherwise it is closed without a result.
    Str Run(const char* mode, const std::function<void()>& during) {
        d->Mode = Str(mode);
        // Run_modal does not return until the dialog closes, so the timer has to be set up first:
        // it fires inside the run and calls `during` there. The Close_with after it ends a run
        // that `during` left open, with an empty result. If `during` already closed the dialog,
        // the earlier result stands, which is why tests can expect "OK" or "CANCEL" from here.
        Testing_timer t(30, [&] {
            during();
            d->Close_with(Str());
        });
        return d->Run_modal(owner);
    }
    void Click(const Ref<C_Control>& c) {
        // The point lies just inside the control's corner. The messages are handled at once, so
        // the next line of a test already sees what the click did.
        Input_click(d->native_handle, c->native_handle, 3, 3, 1);
        C_QX9_form::Process_messages();
    }
    bool Ok_disabled() {
        // Is_control_disabled takes no argument and answers for the control in event_sender, so
        // that must be set before each question.
        d->event_sender = d->Ok_button;
        return d->Is_control_disabled();
    }
    // Picks the folder through the row's Browse button.
    void Browse_to(int row, const std::string& folder) {
        // The chooser's answer is laid ready before Browse asks for it, and the preset is switched
        // off again afterwards so that it serves this one call.
        screen->preset_chooser = 1;
        screen->preset_chooser_answer = Str(folder);
        d->Browse(row);
        screen->preset_chooser = 0;
    }
    // The stored text as it is, separators and escapes included; Named_target_folders turns it
    // back into folders.
    static std::string Value(const char* section, const char* name) {
        return Section(section)->Read_str(Str(name)).Text();
    }

    // Members are initialized in the order they are declared, and the owner's initializer uses the
    // screen, so the screen must stay above it.
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Form> owner = Make<C_Form>(screen);
    Ref<C_Target> d;
    Temp_dir dir;
};

TEST_F(Target_dialog, Ok_waits_for_a_folder_and_the_caller_reads_the_rows) {
    const std::string a = dir.Path() + "/a/";
    const Str result = Run("COPY", [&] {
        EXPECT_TRUE(Ok_disabled());
        Click(d->Ok_button);
        EXPECT_TRUE(Ok_disabled()) << "a click on a disabled OK does not close";
        // Row 2 is filled while row 1 stays empty: one folder in any row is enough for OK.
        Browse_to(2, a);
        EXPECT_FALSE(Ok_disabled());
        d->Start_paused_box->Set_checked(true);
        Click(d->Ok_button);
    });
    EXPECT_EQ(result, "OK");
    EXPECT_EQ(d->Target_text(1), "");
    EXPECT_EQ(d->Target_text(2).Text(), a);
    EXPECT_TRUE(d->Start_paused());
    // Empty rows are left out of the chosen targets, so row 2's folder comes at index 0.
    ASSERT_EQ(d->Chosen_targets().Count(), 1);
    EXPECT_EQ(d->Chosen_targets().Get(0).Text(), a);
    DynAStr names;
    Section("COPY_TARGETS")->Value_names(names);
    EXPECT_EQ(names.Count(), 0) << "nothing kept unless asked";
}

// A look held until the test lets it answer "a folder".
std::atomic<bool> g_look_free{false};
// Answers true for whatever path it is given, even the link to a plain file. The test can
// therefore pass only if the dialog notices that its target changed, not because the look turned
// the new one down.
bool Held_look(const Str&) {
    (void)kx_test::Wait_until([] { return g_look_free.load(); });
    return true;
}

TEST_F(Target_dialog, An_ok_waiting_for_its_look_acts_only_on_the_target_it_looked_at) {
    const std::string a = dir.Path() + "/a";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory_symlink(a, dir.Path() + "/via");  // a link: looked at by a job
    dir.Write("f", "not a folder");
    std::filesystem::create_symlink(dir.Path() + "/f", dir.Path() + "/other");
    // An answer remembered from earlier would let OK finish without calling the held look.
    C_Path_is_dir::Forget_answers();
    C_Path_is_dir::Set_probe_for_test(Held_look);
    // The flag is global, so it is lowered before the run; left raised, the look would answer
    // before the target is typed anew.
    g_look_free = false;
    Str wait_text, typed_at_end;
    const Str result = Run("COPY", [&] {
        d->Target_box_1->Set_edit_text(Str(dir.Path() + "/via"));
        Click(d->Ok_button);
        // Read while the look is still held, as the label names the target being waited for.
        wait_text = d->Wait_label->Text();
        // Typed anew while the look runs: the look's answer is not this target's.
        d->Target_box_1->Set_edit_text(Str(dir.Path() + "/other"));
        // Raised after the second target is typed. The other way round, the look could answer for
        // the first target while it is still in the box, and OK would be right to close.
        g_look_free = true;
        (void)kx_test::Wait_until([&] { return !d->Ok_waiting(); }, [] { C_QX9_form::Process_messages(); });
        // One more round of messages gives a wrong acceptance the chance to close the dialog with
        // "OK" before Run closes it without a result.
        C_QX9_form::Process_messages();
        typed_at_end = d->Target_text(1);
    });
    // The probe and the remembered answers are shared by the whole program, so both are reset, or
    // later tests would get the held look's answers.
    C_Path_is_dir::Set_probe_for_test(nullptr);
    C_Path_is_dir::Forget_answers();
    EXPECT_EQ(wait_text.Text(), "Waiting for " + dir.Path() + "/via to answer...");
    EXPECT_NE(result, "OK") << "accepted " << typed_at_end.Text() << " on the look at another target";
}

TEST_F(Target_dialog, A_typed_folder_enables_ok_once_it_exists) {
    const Str result = Run("MOVE", [&] {
        d->Target_box_1->Set_edit_text(Str(dir.Path() + "/missing"));
        EXPECT_TRUE(Ok_disabled());
        d->Target_box_1->Set_edit_text(Str(dir.Path()));
        EXPECT_FALSE(Ok_disabled());
        Click(d->Ok_button);
    });
    EXPECT_EQ(result, "OK");
    // The folder comes back as typed, with no "/" added at its end.
    EXPECT_EQ(d->Target_text(1).Text(), dir.Path());
}

TEST_F(Target_dialog, Cancel_answers_cancel_and_a_new_run_starts_empty) {
    EXPECT_EQ(Run("COPY", [&] {
                  // Leaves a folder and a ticked box behind on purpose: the second run would show
                  // them if the dialog kept its state.
                  Browse_to(1, "/");
                  d->Permanent_box->Set_checked(true);
                  Click(d->Cancel_button);
              }),
              "CANCEL");
    Run("COPY", [&] {
        EXPECT_EQ(d->Target_box_1->Item_index(), -1);
        EXPECT_FALSE(d->Permanent_box->Checked());
        d->event_sender = d->Name_edit;
        EXPECT_TRUE(d->Is_control_disabled()) << "the name waits for the permanent box";
    });
}

TEST_F(Target_dialog, Move_mode_shows_one_target_row) {
    double move_height = 0, copy_height = 0, move_again = 0, copy_rows = 0;
    Run("MOVE", [&] {
        move_height = d->Client_height();
        EXPECT_EQ(d->Caption(), "Move files");
        EXPECT_EQ(d->Target_label_1->Text(), "Target:");
        EXPECT_TRUE(d->Is_column_hidden(Str("COL_TARGET_2")));
        EXPECT_TRUE(d->Is_column_hidden(Str("COL_TARGET_3")));
        EXPECT_FALSE(d->Is_column_hidden(Str("COL_TARGET_1")));
        EXPECT_FALSE(d->Target_box_2->Is_shown());
        std::filesystem::create_directories(KX_RENDER_DIR);
        EXPECT_TRUE(C_QX9_form::Grab_to_png(d->native_handle, std::string(KX_RENDER_DIR) + "/target_move.png"));
    });
    Run("COPY", [&] {
        EXPECT_EQ(d->Caption(), "Copy files");
        EXPECT_EQ(d->Target_label_1->Text(), "Target 1:");
        EXPECT_TRUE(d->Target_box_3->Is_shown());
        Browse_to(1, "/srv/backup/");
        Browse_to(3, "/srv/mirror/");
        std::filesystem::create_directories(KX_RENDER_DIR);
        EXPECT_TRUE(C_QX9_form::Grab_to_png(d->native_handle, std::string(KX_RENDER_DIR) + "/target_copy.png"));
        copy_height = d->Client_height();
        // Measured during the copy run, while rows 2 and 3 are shown.
        copy_rows = d->Column_height(Str("COL_TARGET_2")) + d->Column_height(Str("COL_TARGET_3"));
    });
    Run("MOVE", [&] { move_again = d->Client_height(); });
    // The move dialog is as high as its one row needs, also after a copy.
    EXPECT_GT(copy_rows, 40);
    // The copy dialog must be higher by at least the two rows that a move hides, less 1 for
    // rounding. If they take 60 together, the difference must be 59 or more. The check on
    // copy_rows above keeps this from passing with rows of no height.
    EXPECT_GE(copy_height - move_height, copy_rows - 1);
    EXPECT_EQ(move_again, move_height);
}

// Whatever the mode and whatever held the focus last time, the first target
// box takes the typing and sits at the same spot on the screen.
TEST_F(Target_dialog, The_first_target_box_has_the_focus_and_keeps_its_place) {
    // Negative until the first run has recorded a place, so that run compares nothing. The order
    // of modes below covers a change in both directions and the same mode twice.
    double box_x = -1, box_y = -1;
    for (const char* mode : {"MOVE", "COPY", "COPY", "MOVE"}) {
        Run(mode, [&] {
            EXPECT_EQ(d->Focused_control().Get(), d->Target_box_1.Get()) << mode;
            // The dialog's own position plus the box's place within it. The dialog may open
            // elsewhere in another mode, as long as the sum stays the same.
            const double x = d->Left() + d->Target_box_1->Left(), y = d->Top() + d->Target_box_1->Top();
            if (box_y >= 0) {
                EXPECT_EQ(x, box_x) << mode;
                EXPECT_EQ(y, box_y) << mode;
            }
            box_x = x;
            box_y = y;
            // The next run must not start where this one's focus was left.
            d->Focus_control(d->Permanent_box);
        });
    }
}

TEST_F(Target_dialog, Named_targets_are_stored_under_a_free_number_or_the_name) {
    // Numbers 0 and 1 are taken, so the blank name saved below gets 2.
    Section("COPY_TARGETS")->Write_str("0", "/x/\"\"");
    Section("COPY_TARGETS")->Write_str("1", "/y/\"\"");
    Section("COPY_TARGETS")->Write_str("Backup", "/old/\"\"");
    const auto save = [&](const char* name, const std::string& folder) {
        return Run("COPY", [&] {
            Browse_to(1, folder);
            d->Permanent_box->Set_checked(true);
            d->Name_edit->Set_text(Str(name));
            Click(d->Ok_button);
        });
    };
    EXPECT_EQ(save("  ", "/new/"), "OK");
    EXPECT_EQ(Value("COPY_TARGETS", "2"), "/new/\"\"") << "only target 1: the folder and two quotes";
    // The blanks around the name are dropped before it is looked up, so this replaces "Backup" and
    // adds no second entry.
    EXPECT_EQ(save(" Backup ", "/fresh/"), "OK");
    EXPECT_EQ(Value("COPY_TARGETS", "Backup"), "/fresh/\"\"") << "an existing name is replaced";
    EXPECT_EQ(save("blank", "/t/c "), "OK");
    EXPECT_EQ(Named_target_folders(Str(Value("COPY_TARGETS", "blank"))).Get(0).View(), "/t/c ");
    // A name with a backslash is refused and the dialog stays open.
    screen->quiet = 1;
    // The empty result is the one Run itself closes with, which shows that the click on OK did not
    // end the dialog. With quiet set, the message is collected in quiet_texts, where it is checked
    // below.
    EXPECT_EQ(Run("COPY", [&] {
                  Browse_to(1, "/z/");
                  d->Permanent_box->Set_checked(true);
                  d->Name_edit->Set_text(Str("a\\b"));
                  Click(d->Ok_button);
              }),
              "");
    screen->quiet = 0;
    ASSERT_EQ(screen->quiet_texts.Count(), 1);
    EXPECT_EQ(screen->quiet_texts.Get(0), "Backslash character can not be used in the target name");
    EXPECT_FALSE(Section("COPY_TARGETS")->Has_value(Str("a\\b")));
}

// A folder holding the separator or a line break is escaped, and reads back
// as it was; an ordinary one is stored byte for byte.
TEST(Named_target_value, Folders_round_trip) {
    const char* folders[][3] = {
        {"/a/", "", ""},
        {"/q\"uote/", "/line\nbreak/", "/%percent/"},
        {"/plain/", "/b/", "/c d/"},
        {"/t/c ", "", ""},  // blanks at either end are part of a folder's name
        {" /a", "/b\t", "/t/c "},
    };
    for (const auto& f : folders) {
        // The quote separates the three folders, so "/q\"uote/" stored as it is would read back as
        // one folder too many.
        const Str value = Named_target_value(Str(f[0]), Str(f[1]), Str(f[2]));
        const DynAStr back = Named_target_folders(value);
        // Empty rows keep their place: "/a/" alone still reads back as three folders, the last two
        // empty.
        ASSERT_EQ(back.Count(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(back.Get(i).View(), f[i]) << value.View();
    }
    EXPECT_EQ(Named_target_value(Str("/plain/"), Str("/b/"), Str("/c d/")).View(), "/plain/\"/b/\"/c d/");
    EXPECT_EQ(Named_target_folders(Str("/only/")).Get(0).View(), "/only/") << "a value without quotes";
}

TEST_F(Target_dialog, The_delete_menu_lists_sorted_names_and_ALL_clears_one_mode) {
    Section("MOVE_TARGETS")->Write_str("b", "/b/\"\"");
    // A line break in a name would split its menu line, so the CR and the LF each show as "?"; the
    // colon stays. The capital L sorts before "a" and "b", which puts this name at position 0.
    Section("MOVE_TARGETS")->Write_str("Line\r\nX:y", "/l/\"\"");
    Section("MOVE_TARGETS")->Write_str("a", "/a/\"\"");
    Section("COPY_TARGETS")->Write_str("keep", "/k/\"\"");
    d->Mode = Str("MOVE");
    EXPECT_EQ(d->Delete_menu_text().Text(),
              "0:Line??X:y: /l/\"\"\r\n1:a: /a/\"\"\r\n2:b: /b/\"\"\r\n-\r\nALL:Clear all targets to move");
    Run("MOVE", [&] {
        // The popup answers with a position in the sorted list, not a name: 1 is "a", although it
        // was written last.
        screen->preset_popup_answer = "1";
        Click(d->Delete_button);
        EXPECT_FALSE(Section("MOVE_TARGETS")->Has_value(Str("a")));
        EXPECT_TRUE(Section("MOVE_TARGETS")->Has_value(Str("b")));
        screen->preset_popup_answer = "7";
        Click(d->Delete_button);
        EXPECT_TRUE(Section("MOVE_TARGETS")->Has_value(Str("b"))) << "no such position";
        screen->preset_popup_answer = "ALL";
        Click(d->Delete_button);
    });
    DynAStr names;
    Section("MOVE_TARGETS")->Value_names(names);
    EXPECT_EQ(names.Count(), 0);
    EXPECT_EQ(Value("COPY_TARGETS", "keep"), "/k/\"\"");
    d->Mode = Str("COPY");
    EXPECT_TRUE(d->Delete_menu_text().View().ends_with("-\r\nALL:Clear all targets to copy"));
}

}  // namespace
