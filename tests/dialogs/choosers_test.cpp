// The file and folder choosers, answered through the registry's preset.
#include <gtest/gtest.h>

#include "dialogs/dialog_dir.h"
#include "dialogs/dialog_file.h"
#include "gui/label.h"
#include "tests/common/temp_dir.h"
#include "tests/dialogs/dialogs_env.h"

namespace {

// Each test gets its own registry and main form, with a label set as the form's event sender so
// that a test can tell whether a chooser's run put it back.
class Choosers : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        form = Make<C_Form_common>(screen);
        screen->Set_main_form(form);
        sender = New_control<C_Label>(form, Str("L"));
        form->event_sender = sender;
    }
    // The form goes before the registry it was made with, and the message loop then runs once so
    // that pending messages don't reach the next test.
    void TearDown() override {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    // An empty answer plays the user's cancel; other text is the path picked.
    void Preset(const char* answer) {
        screen->preset_chooser = 1;
        screen->preset_chooser_answer = Str(answer);
    }
    Ref<C_Screen> screen;
    Ref<C_Form_common> form;
    Ref<C_Label> sender;
};

// Empty text stays empty instead of turning into "/", and a missing final slash is added, so
// "/a//b////c" gives "/a/b/c/".
TEST(Chooser_folder_text, Runs_of_slashes_fold_and_one_ends_it) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""}, {"/", "/"}, {"/a//b////c", "/a/b/c/"}, {"/a/b/", "/a/b/"}, {"///", "/"}, {"/a///", "/a/"},
    };
    for (const auto& c : cases) EXPECT_EQ(Chooser_folder_text(Str(c.in)).View(), c.out) << c.in;
}

TEST_F(Choosers, A_file_chooser_answers_and_a_cancel_keeps_the_name) {
    Ref<C_Dialog_file> open = New_open_file_dialog(form, Str("OPEN"));
    Ref<C_Dialog_file> save = New_save_file_dialog(form, Str("SAVE"));
    EXPECT_FALSE(open->Save);
    EXPECT_TRUE(save->Save);
    EXPECT_FALSE(open->Is_visual());
    save->Initial_folder = Str("/a//b////c");
    save->File_name = Str("proposed.txt");
    // The cancelled run still tidies Initial_folder, though it leaves File_name alone.
    Preset("");
    EXPECT_FALSE(save->Execute());
    EXPECT_EQ(save->File_name.View(), "proposed.txt");
    EXPECT_EQ(save->Initial_folder.View(), "/a/b/c/");
    Preset("/a/b/c/chosen.txt");
    EXPECT_TRUE(save->Execute());
    EXPECT_EQ(save->File_name.View(), "/a/b/c/chosen.txt");
    // The window's own sender survives the chooser's run.
    EXPECT_EQ(Ref_target(form->event_sender.Cell()), Ref_target(sender.Cell()));
}

TEST_F(Choosers, A_folder_chooser_answers_and_a_cancel_empties_the_folder) {
    Temp_dir dir;
    Ref<C_Dialog_dir> d = New_dir_dialog(form, Str("DIALOG_DIR"));
    EXPECT_FALSE(d->Is_visual());
    d->Start_folder = Str(dir.Path());
    Preset(dir.Path().c_str());
    EXPECT_TRUE(d->Execute());
    EXPECT_EQ(d->Chosen_folder.View(), dir.Path());
    // The earlier run left a folder in Chosen_folder, so finding it empty proves that the cancel
    // cleared it, unlike the file chooser, which keeps its name.
    Preset("");
    EXPECT_FALSE(d->Execute());
    EXPECT_TRUE(d->Chosen_folder.Empty());
    EXPECT_EQ(Ref_target(form->event_sender.Cell()), Ref_target(sender.Cell()));
}

TEST_F(Choosers, A_released_chooser_answers_false) {
    Ref<C_Dialog_dir> d = New_dir_dialog(form, Str("DIALOG_DIR"));
    Ref<C_Dialog_file> f = New_open_file_dialog(form, Str("OPEN"));
    // With a non-empty answer preset, false can't be mistaken for a cancel: it comes from the
    // choosers having been disposed while d and f still refer to them.
    Preset("/somewhere");
    Ref_dispose_now(d);
    Ref_dispose_now(f);
    EXPECT_FALSE(d->Execute());
    EXPECT_FALSE(f->Execute());
}

}  // namespace
