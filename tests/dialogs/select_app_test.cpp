// The application picker: the programs it lists, the path each entry
// answers, double click, Cancel, and browsing for a folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "dialogs/select_app.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/dialogs/dialogs_env.h"

namespace {

class Select_app : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        owner = Make_shown_owner(screen);
        // Three programs (one with "<" in its name), a text and a folder.
        for (const char* p : {"run.sh", "Tool", "a<b"}) {
            dir.Write(p, "#!/bin/sh\nexit 0\n");
            chmod((dir / p).c_str(), 0755);
        }
        dir.Write("notes.txt", "x");
        std::filesystem::create_directories(dir / "tools");
        picker = Make<C_Select_app>(screen);
    }
    void TearDown() override {
        Ref_dispose_now(picker);
        Ref_dispose_now(owner);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    // The entries once the folder's listing job has answered.
    std::string Listed() {
        EXPECT_TRUE(picker->Listing.Wait_ended(kx_test::kHang_guard_ms));
        picker->Take_listing();
        return Entries();
    }
    std::string Entries() {
        std::string s;
        for (int64_t i = 0; i < picker->Program_list->Item_count(); ++i)
            s += (i ? "|" : "") + std::string(picker->Program_list->Item(i, 0).View());
        return s;
    }
    // A user's click on the first entry.
    void Select_first() { Input_click(picker->native_handle, picker->Program_list->native_handle, 20, 6, 1); }
    bool Select_disabled() {
        picker->event_sender = picker->Select_button;
        return picker->Is_control_disabled();
    }
    void Click(const Ref<C_Control>& c) { Input_click(picker->native_handle, c->native_handle, 3, 3, 1); }
    // Runs the picker; `during` acts from inside the run and ends it ("" when
    // it did not: only the first close of a run counts).
    Str Run(std::function<void()> during) {
        KX_LATER(50, {
            during();
            picker->Close_with(Str());
        });
        return picker->Run_modal(owner);
    }
    Temp_dir dir;
    Ref<C_Screen> screen;
    Ref<C_Form_common> owner;
    Ref<C_Select_app> picker;
};

TEST(Programs_in_folder, Executable_files_only_ordered_without_case) {
    Temp_dir dir;
    for (const char* p : {"zeta", "Alpha", "beta"}) {
        dir.Write(p, "#!/bin/sh\n");
        chmod((dir / p).c_str(), 0755);
    }
    dir.Write("plain", "#!/bin/sh\n");  // no x bit
    std::filesystem::create_directories(dir / "sub");
    chmod((dir / "sub").c_str(), 0755);
    const DynAStr found = Programs_in_folder(Str(dir.Path()));
    ASSERT_EQ(found.Count(), 3);
    EXPECT_EQ(found.Get(0).View(), "Alpha");
    EXPECT_EQ(found.Get(1).View(), "beta");
    EXPECT_EQ(found.Get(2).View(), "zeta");
    EXPECT_EQ(Programs_in_folder(Str(dir / "missing")).Count(), 0);
    EXPECT_EQ(Programs_in_folder(Str()).Count(), 0);
}

TEST_F(Select_app, Lists_a_folders_programs_and_answers_folder_and_name) {
    std::string listed, answers;
    bool disabled_at_first = false;
    const Str answer = Run([&] {
        disabled_at_first = Select_disabled();
        picker->Folder_edit->Set_text(Str(dir.Path()));  // a change lists the folder
        listed = Listed();
        for (int64_t i = 0; i < picker->Program_list->Item_count(); ++i)
            answers += std::string(picker->Entry_program(i).View()) + "|";
        Select_first();
        std::filesystem::create_directories(KX_RENDER_DIR);
        EXPECT_TRUE(C_QX9_form::Grab_to_png(picker->native_handle, Str(KX_RENDER_DIR "/app_picker.png")));
        Click(picker->Select_button);
    });
    EXPECT_TRUE(disabled_at_first);
    EXPECT_EQ(listed, "a<b|run.sh|Tool");
    EXPECT_EQ(answers, dir / "a<b|" + dir / "run.sh|" + dir / "Tool|");
    EXPECT_EQ(answer.View(), "OK");
    EXPECT_EQ(picker->Chosen_program.View(), dir / "a<b");
}

TEST_F(Select_app, A_known_program_answers_its_path_and_a_double_click_selects) {
    // A path holding "<" and ">" answers whole: the path is kept beside the list.
    const std::string odd = dir / "x <y>";
    picker->Programs.Append(Str(odd));
    picker->Programs.Append(Str(dir / "run.sh"));
    std::string listed;
    const Str answer = Run([&] {
        listed = Entries();
        Select_first();
        Input_mouse(picker->native_handle, picker->Program_list->native_handle, kInput_double, 20, 6, 1);
    });
    EXPECT_EQ(listed, "x <y> <" + odd + ">|run.sh <" + dir / "run.sh" + ">");
    EXPECT_EQ(answer.View(), "OK");
    EXPECT_EQ(picker->Chosen_program.View(), odd);
}

TEST_F(Select_app, Cancel_keeps_the_selected_program_and_answers_cancel) {
    picker->Programs.Append(Str("/usr/bin/tool"));
    const Str answer = Run([&] {
        Select_first();
        Click(picker->Cancel_button);
    });
    EXPECT_EQ(answer.View(), "CANCEL");
    EXPECT_EQ(picker->Chosen_program.View(), "/usr/bin/tool");
}

TEST_F(Select_app, Browsing_lists_the_chosen_folder_and_a_cancel_keeps_the_edit) {
    screen->preset_chooser = 1;
    screen->preset_chooser_answer = Str(dir.Path());
    std::string listed, edit, after_cancel;
    const Str answer = Run([&] {
        Click(picker->Browse_button);
        listed = Listed();
        edit = std::string(picker->Folder_edit->Text().View());
        screen->preset_chooser_answer = Str();
        Click(picker->Browse_button);
        after_cancel = std::string(picker->Folder_edit->Text().View());
        Click(picker->Cancel_button);
    });
    EXPECT_EQ(listed, "a<b|run.sh|Tool");
    EXPECT_EQ(edit, dir.Path());
    EXPECT_EQ(after_cancel, dir.Path());
    EXPECT_EQ(answer.View(), "CANCEL");
}

// The folder is listed by a job: one on a mount that waits leaves the
// dialog free, and its programs come when it answers; a folder typed after
// it is the one listed.
TEST_F(Select_app, A_folder_on_a_slow_mount_is_listed_without_waiting) {
    Slow_mount m(dir.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    m.Set_wait(6000);
    const int calls = m.Calls_from();
    picker->List_folder(Str(m.Path()));
    picker->Take_listing();
    EXPECT_EQ(m.Calls_from(), calls) << "the dialog waited for the mount";
    EXPECT_EQ(Entries(), "");
    m.Set_wait(0);
    EXPECT_EQ(Listed(), "a<b|run.sh|Tool");
    picker->List_folder(Str(m.Path()));
    picker->List_folder(Str(dir / "tools"));
    EXPECT_EQ(Listed(), "");
    EXPECT_FALSE(picker->List_timer->Enabled());
}

}  // namespace
