// The main window's theme, zoom and colour services, on a shown window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/settings/config.h"
#include "base/system/sysinfo.h"
#include "draw/colors.h"
#include "mainwin/kestrel.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

int64_t C(uint32_t aabbggrr) { return Color_value(aabbggrr); }

void Render(C_Kestrel& k, const char* name) {
    k.Update_controls();
    k.Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, (std::string(KX_RENDER_DIR "/") + name).c_str()));
}

TEST(Kestrel_theme, Switches_set_the_window_colours_and_the_colour_rules) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    EXPECT_FALSE(C_Kestrel::Is_windows());
    EXPECT_TRUE(C_Kestrel::Is_linux());
    EXPECT_EQ(k.Theme_back_color(C(0xffffffff)), C(0xffffffff));  // light: as designed
    k.Set_dark_theme(true);
    EXPECT_TRUE(k.Dark_theme);
    EXPECT_EQ(k.foreground_color, C(0xffffffff));
    EXPECT_EQ(k.background_color, C(0xff404040));
    EXPECT_EQ(k.Theme_back_color(C(0xffffffff)), C(0xff000000));
    EXPECT_EQ(k.Theme_back_color(C(0xffc0c0c0)), C(0xff3f3f3f));
    EXPECT_EQ(k.Theme_fore_color(C(0xff000000)), C(0xffffffff));
    k.Set_dark_theme(false);
    EXPECT_EQ(k.foreground_color, C(0xff000000));
    EXPECT_EQ(k.background_color, C(0xffc0c0c0));
    k.Grayscale_fore = true;
    EXPECT_EQ(k.Theme_fore_color(C(0xff0000ff)), C(0xff4c4c4c));
    EXPECT_EQ(k.Theme_back_color(C(0xff0000ff)), C(0xff0000ff));  // backgrounds have their own switch
    EXPECT_EQ(C_Kestrel::Color_to_gray(C(0xff0000ff)), C(0xff4c4c4c));
}

TEST(Kestrel_theme, Zoom_sizes_the_rows_and_buttons_and_the_same_factor_does_nothing) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    f.Resize(600, 400);
    // A row reports the height of its contents: the frame's share is taken
    // from the address row as built (23 points); heights are whole pixels.
    const double frame = 23 - k.Column_height("COL_ADDRESS");
    const auto row = [&](const char* name) { return k.Column_height(name) + frame; };
    k.Set_scale(2.0);
    k.Process_messages();
    EXPECT_EQ(k.Scale, 2.0);
    EXPECT_NEAR(row("COL_TABS"), 44, 0.75);
    EXPECT_NEAR(row("COL_ADDRESS"), 46, 0.75);
    EXPECT_NEAR(row("COL_STATUS"), 36, 0.75);
    EXPECT_NEAR(k.Filters_box->Get_height(), 40, 0.75);
    EXPECT_NEAR(k.Tab_add_close_button->Get_width(), 72, 0.75);
    EXPECT_NEAR(k.Level_up_button->Get_width(), 36, 0.75);
    EXPECT_NEAR(k.Back_to_last_button->Get_width(), 36, 0.75);  // built 26 wide, now square
    // The same factor again: nothing is laid out anew.
    k.Set_column_height("COL_ADDRESS", 30);
    const double hand_made = k.Column_height("COL_ADDRESS");
    k.Set_scale(2.0);
    k.Process_messages();
    EXPECT_EQ(k.Column_height("COL_ADDRESS"), hand_made);
    k.Set_scale(1.0);
    EXPECT_NEAR(row("COL_ADDRESS"), 23, 0.75);
}

TEST(Kestrel_theme, Colour_services_answer_with_the_window_switches) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    EXPECT_EQ(k.Dir_color("/home/user"), kx_colors::Dir_color("/home/user", -1, kx_theme::Switches{}));
    EXPECT_EQ(k.Named_colors.Count(), 119);
    k.Dark_theme = true;
    EXPECT_EQ(k.Dir_color("/home/user"), kx_colors::Dir_color("/home/user", -1, kx_theme::Switches{true, false, false}));
    k.Dark_theme = false;

    // Without a data folder there are no groups: every extension is black.
    std::filesystem::remove_all(Program_user_data_dir().Text());
    EXPECT_EQ(k.Extension_color("pdf"), C(0xff000000));
    EXPECT_EQ(k.Color_sets.Count(), 0);
    std::filesystem::create_directories(Program_user_data_dir().Text());
    EXPECT_EQ(k.Extension_color("pdf"), C(0xffff0000));
    k.Grayscale_fore = true;
    EXPECT_EQ(k.Extension_color("exe"), C(0xff4c4c4c));

    // The translations are read once per run.
    C_Config::Open_write("Kestrel", false, "Find")->Write_str("Translations", "EЕ");
    EXPECT_EQ(k.Translate_char("е"), "e");
    C_Config::Open_write("Kestrel", false, "Find")->Write_str("Translations", "");
    EXPECT_EQ(k.Translate_char("Е"), "E");

    Str names;
    C_Kestrel::Color_names_text(names);
    EXPECT_TRUE(names.View().starts_with("LightCoral\r\n"));
    EXPECT_EQ(C_Kestrel::Palette_color(0), C(0xff8080f0));
}

TEST(Kestrel_theme, Renders_light_dark_grey_and_zoomed) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    f.Resize(640, 360);
    Render(k, "kestrel_light.png");
    k.Set_dark_theme(true);
    Render(k, "kestrel_dark.png");
    k.Set_dark_theme(false);
    k.Grayscale_fore = k.Grayscale_back = true;
    k.Table->Invalidate();
    Render(k, "kestrel_grey.png");
    k.Grayscale_fore = k.Grayscale_back = false;
    k.Set_scale(2.0);
    Render(k, "kestrel_zoom_2.png");
}

}  // namespace
