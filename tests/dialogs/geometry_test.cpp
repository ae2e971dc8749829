// Saved window geometry: when it is written, and how a load places the window.
#include <gtest/gtest.h>

#include "base/settings/config.h"
#include "tests/dialogs/dialogs_env.h"

namespace {

class Form_geometry : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from an empty key, also when the tests share a process.
        for (const char* n : {"Width", "Height", "Left", "Top"}) Key()->Delete_value(n);
        screen = Make<C_Screen>();
        form = Make<C_Form>(screen);
        form->Set_size(2, 399, 300);
        form->Set_position(2, 99, 99);
    }
    void TearDown() override {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    Ref<C_Config> Key() { return C_Config::Open_write("Kestrel", false, section); }
    std::string Stored() {
        std::string s;
        for (const char* n : {"Width", "Height", "Left", "Top"})
            if (Key()->Has_value(n)) s += std::string(n) + "=" + std::to_string(int(Key()->Read_real(n))) + " ";
        return s;
    }
    Str section = "Geometry_test";
    Ref<C_Screen> screen;
    Ref<C_Form> form;
};

TEST_F(Form_geometry, Nothing_is_saved_before_a_load_nor_for_a_hidden_or_minimised_window) {
    form->Show();
    form->Save_geometry("Kestrel", section, "*");
    EXPECT_EQ(Stored(), "") << "never loaded";
    form->Load_geometry("Kestrel", section, "*");
    form->Hide();
    form->Save_geometry("Kestrel", section, "*");
    EXPECT_EQ(Stored(), "") << "hidden";
    form->Show();
    Testing_minimise(form->native_handle);
    ASSERT_EQ(form->Window_state(), 1);
    form->Save_geometry("Kestrel", section, "*");
    EXPECT_EQ(Stored(), "") << "minimised";
}

TEST_F(Form_geometry, After_any_load_a_save_writes_all_four) {
    form->Load_geometry("Kestrel", section, "*");  // an empty key
    form->Show();
    form->Save_geometry("Kestrel", section, "");
    EXPECT_EQ(Stored(), "Width=399 Height=300 Left=99 Top=99 ");
    Key()->Delete_value("Height");
    form->Save_geometry("Kestrel", section, "WL");
    EXPECT_EQ(Stored(), "Width=399 Left=99 Top=99 ") << "the mask picks the values";
}

TEST_F(Form_geometry, A_lone_left_edge_moves_exactly_and_a_full_set_is_fitted) {
    Key()->Write_real("Left", 4998);
    form->Load_geometry("Kestrel", section, "*");
    EXPECT_EQ(form->Left(), 4998) << "alone: as stored, off every monitor";
    EXPECT_EQ(form->Width(), 399);
    // A monitor that is gone: the window comes back onto monitor 0. (The size
    // is fitted first, to the monitor of the corner where the window is now.)
    form->Set_position(2, 99, 99);
    Key()->Write_real("Top", 99);
    Key()->Write_real("Width", 501);
    Key()->Write_real("Height", 3000);
    form->Load_geometry("Kestrel", section, "*");
    EXPECT_EQ(form->Width(), 501);
    EXPECT_EQ(form->Height(), 810) << "cut to the monitor";
    EXPECT_EQ(form->Left(), 1440 - 501);
    EXPECT_EQ(form->Top(), 0);
}

}  // namespace
