// The archiver setup dialog: what it shows, what its choices enable, what it
// stores on every close, and its test of a program on the search path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/screen.h"
#include "preview/setup_zip.h"
#include "tests/common/temp_dir.h"
#include "tests/preview/audio/archive_host.h"

class Setup_zip : public ::testing::Test {
protected:
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Archive_test_host> host = Make<Archive_test_host>(screen);
    Ref<C_Setup_zip> d = Make<C_Setup_zip>(screen);

    void SetUp() override {
        d->Main_window = Ref_cast<C_Form>(host);
        d->Quiet = true;
    }
    void TearDown() override {
        // The reverse of the order they were made in: the dialog refers to the host, and both were
        // made on the screen.
        Ref_dispose_now(d);
        Ref_dispose_now(host);
        Ref_dispose_now(screen);
    }
    void Show() {
        d->On_show();
        d->Update_controls();
    }
    void Choose(const Ref<C_Combo>& combo, int64_t index) {
        // The index is set first because On_select works from the current choices.
        combo->Set_item_index(index);
        d->On_select();
    }
};

TEST_F(Setup_zip, Without_settings_it_shows_the_defaults_all_locked) {
    Show();
    EXPECT_EQ(d->Path_unzip->Text().Text(), "unzip");
    EXPECT_EQ(d->Path_7z->Text().Text(), "7z");
    EXPECT_EQ(d->Path_rar->Text().Text(), "unrar");
    for (const Ref<C_Combo>& c : {d->Open_zip_with, d->Open_7z_with, d->Open_rar_with, d->Open_tar_with})
        EXPECT_EQ(c->Item_index(), 0);
    // Choice 0 is the default program, which leaves nothing to type or browse for.
    for (const Ref<C_Edit>& e : {d->Path_unzip, d->Path_7z, d->Path_rar}) EXPECT_TRUE(e->Is_disabled());
    for (const Ref<C_Button>& b : {d->Browse_zip, d->Browse_7z, d->Browse_rar}) EXPECT_TRUE(b->Is_hidden());
    EXPECT_TRUE(d->Label_error->Is_hidden());
}

TEST_F(Setup_zip, Specifying_a_path_unlocks_its_field_and_the_default_puts_the_name_back) {
    host->program["zip"] = "/opt/my unzip";
    host->choice["zip"] = "path";
    Show();
    EXPECT_EQ(d->Path_unzip->Text().Text(), "/opt/my unzip");
    EXPECT_FALSE(d->Path_unzip->Is_disabled());
    EXPECT_FALSE(d->Browse_zip->Is_hidden());
    // Going back to the default also replaces the typed path in the field.
    Choose(d->Open_zip_with, 0);
    EXPECT_EQ(d->Path_unzip->Text().Text(), "unzip");
    EXPECT_TRUE(d->Path_unzip->Is_disabled());
    EXPECT_TRUE(d->Browse_zip->Is_hidden());
}

TEST_F(Setup_zip, Chained_choices_are_flagged_but_stored) {
    struct Case {
        int zip, seven, rar;
        bool incorrect;
    } cases[] = {{2, 2, 0, true}, {3, 0, 2, true}, {0, 2, 2, true}, {2, 0, 2, false}, {1, 1, 1, false}};
    Show();
    // The values stored below show that 2 means 7z for zip and rar for 7z. So {2, 2, 0} sends zip
    // to 7z, which itself hands over to rar: a chain. {2, 0, 2} passes because 7z keeps its
    // default, and {1, 1, 1} because each type has its own path.
    for (const Case& c : cases) {
        Choose(d->Open_zip_with, c.zip);
        Choose(d->Open_7z_with, c.seven);
        Choose(d->Open_rar_with, c.rar);
        EXPECT_EQ(d->Settings_incorrect(), c.incorrect) << c.zip << c.seven << c.rar;
        EXPECT_EQ(d->Label_error->Is_hidden(), !c.incorrect);
    }
    Choose(d->Open_zip_with, 2);
    Choose(d->Open_7z_with, 2);
    Choose(d->Open_tar_with, 2);
    EXPECT_FALSE(d->On_close_query());  // closing is never refused
    // One save in total: none of the choices made above was saved before the close.
    EXPECT_EQ(host->saves, 1);
    EXPECT_EQ(host->stored["zip"], std::make_pair(std::string("unzip"), std::string("7z")));
    EXPECT_EQ(host->stored["7z"], std::make_pair(std::string("7z"), std::string("rar")));
    // Tar has no path field of its own, so its program is stored empty.
    EXPECT_EQ(host->stored["tar"], std::make_pair(std::string(), std::string("rar")));
    EXPECT_EQ(host->stored.size(), 4u);
}

TEST_F(Setup_zip, Test_asks_the_search_path_for_the_bare_name) {
    class Temp_dir bin;
    const std::string stand_in = bin.Write("unzip", "#!/bin/sh\nexit 0\n");
    // A search of the path accepts only files that may be executed.
    chmod(stand_in.c_str(), 0755);
    // Copied into a string, since the pointer from getenv may not survive the setenv below.
    const std::string old_path = std::getenv("PATH");
    // The folder replaces the whole search path, so an unrar installed on the machine can't be
    // found and the second test must fail.
    setenv("PATH", bin.Path().c_str(), 1);
    d->Test_archiver("unzip");
    EXPECT_EQ(d->Last_message.Text(), "Test OK");
    d->Test_archiver("unrar");
    EXPECT_EQ(d->Last_message.Text(), "Test failed. May be required to add path to unrar to PATH environment variable");
    // The environment belongs to the process, and later tests would inherit the short path.
    setenv("PATH", old_path.c_str(), 1);
}

TEST_F(Setup_zip, Str_part_at_splits_at_slashes) {
    EXPECT_EQ(Str_part_at("default/path/7z/rar", 2).Text(), "7z");
    // Parts are numbered from 0 to 3 here. An index outside that range gives an empty string.
    EXPECT_EQ(Str_part_at("default/path/7z/rar", 4).Text(), "");
    EXPECT_EQ(Str_part_at("default/path/7z/rar", -1).Text(), "");
}

TEST(Render_tool, Setup_zip_dialog) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Setup_zip> d = Make<C_Setup_zip>(screen);
    d->Show();
    // A flagged combination, so that the picture includes the error label.
    d->Open_zip_with->Set_item_index(2);
    d->Open_7z_with->Set_item_index(2);
    d->On_select();
    // Lets pending window events run before the picture is taken.
    d->Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(d->native_handle, Str(KX_RENDER_DIR "/setup_zip.png")));
    Ref_dispose_now(d);
    Ref_dispose_now(screen);
}
