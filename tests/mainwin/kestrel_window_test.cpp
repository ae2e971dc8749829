// The main window: its defaults, rows and controls, the layout rules of the
// address row and the status line, and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings/config.h"
#include "base/threads/global_var.h"
#include "draw/paint_turtle.h"
#include "gui/edit.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_layout.h"
#include "tests/mainwin/kestrel_env.h"

KX_DECLARE(Recording_kestrel)

// Answers the close query's questions as a test sets them and records the stop requests.
class Recording_kestrel : public C_Kestrel {
    KX_CLASS(Recording_kestrel)
public:
    using C_Kestrel::C_Kestrel;
    bool copy_visible = false;
    int stops = 0;
    bool Copy_or_move_visible() override { return copy_visible; }
    void Stop_searches() override { ++stops; }
};
KX_DEFINE(Recording_kestrel)

namespace {

TEST(Kestrel_window, a_new_window_has_the_documented_defaults) {
    Kestrel_fixture f;
    const C_Kestrel& k = *f.window;
    EXPECT_EQ(k.Highlight_percents, 30);
    EXPECT_EQ(k.Max_image_to_preview, 2048);
    EXPECT_TRUE(k.Use_hieroglyphs_in_filters);
    EXPECT_EQ(k.Player.Volume, 100.0);
    EXPECT_EQ(k.Status_seconds, 5);
    EXPECT_EQ(k.Language_code.Text(), "");  // the start sets it from the settings, where nothing is stored
    EXPECT_EQ(k.Unfinished_extensions.Text(), ".part .!qb .!bt .bt! .!bc .bc! .!ut .xlx .crdownload ");
    for (bool on : {k.Preview_texts, k.Preview_images, k.Preview_audio, k.Preview_video, k.Preview_archives,
                    k.Preview_descript_ion, k.Preview_dir})
        EXPECT_TRUE(on);
    EXPECT_EQ(k.Mouse_buttons_down.Count(), 5);
    EXPECT_EQ(k.Tab_index_seen, k.Tabs->Active);  // the start-up has shown its tabs
    EXPECT_EQ(k.Scheme_dir_color, Color_value(0xFF5050A0));
    EXPECT_EQ(k.Scheme_dir_text.Text(), "<>");
    EXPECT_FALSE(k.Random.Is_null());  // made by the start-up
}

TEST(Kestrel_window, init_builds_the_rows_in_order_with_exactly_their_controls) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    std::vector<std::string> rows;
    for (int64_t i = 0; i < k.Column_count(); ++i) rows.push_back(k.Column_name(i).Text());
    EXPECT_EQ(rows, (std::vector<std::string>{"COL_TABS", "COL_ADDRESS", "COL_ADDRESS2", "PANEL1", "COL_STATUS",
                                               "PANEL_2", "SPLIT_PANELS"}));
    std::vector<std::string> names;
    for (int64_t i = 0; i < k.controls.Count(); ++i) names.push_back(k.controls.Get(i)->name.Text());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "BACK_TO_LAST", "LANGUAGE_FILE", "TIMER_MENU", "TABS", "TAB_ADD_CLOSE", "TIMER_REFRESH",
                         "TIMER_CHECK_PREVIEW", "TIMER_HINT", "HISTORY_BACK", "LEVEL_UP", "HISTORY_FORWARD",
                         "LABEL_ADDRESS", "LABEL_ADDRESS", "ADDRESS", "SIZER", "FAVORITES", "ADDRESS", "FILTERS",
                         "EDITOR", "TIMER_INVALIDATE", "STOP_PLAYER", "LINK_TO_MON", "STATUS", "STATUS", "ADDRESS_2",
                         "EDITOR_2", "SEPARATOR_SPLIT_PANELS"}));
    // The two "ADDRESS" edits are told apart by the object, and only the first is on the visibility list.
    EXPECT_NE(k.Address_edit.Get(), k.Address_edit_2.Get());
    EXPECT_TRUE(k.hide_rule_controls.Contains(k.Address_edit));
    EXPECT_FALSE(k.hide_rule_controls.Contains(k.Address_edit_2));
}

TEST(Kestrel_window, the_address_edit_moves_to_its_own_row_below_250_points) {
    EXPECT_FALSE(Is_narrow(250.0));
    EXPECT_TRUE(Is_narrow(249.9));
    // A window's width is whole pixels: 0.75 points apart at 96 dpi.
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    for (const double width : {250.5, 249.75, 600.0, 240.0}) {
        f.Resize(width, 400);
        ASSERT_NEAR(k.Width(), width, 0.01);
        const bool narrow = width < 250;
        EXPECT_EQ(k.Control_hidden(k.Address_edit), narrow) << width;
        EXPECT_EQ(k.Is_column_hidden("COL_ADDRESS2"), !narrow) << width;
        EXPECT_EQ(k.Address_edit->Is_hidden(), narrow) << width;
    }
}

TEST(Kestrel_window, the_sizer_is_empty_when_wide_and_fills_the_gap_when_narrow) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    f.Resize(600, 400);
    EXPECT_NEAR(k.Sizer_box->Width(), 0, 0.01);
    EXPECT_NEAR(k.Favorites_button->Left() + k.Favorites_button->Width(), k.Column_width("COL_ADDRESS"), 8.5);
    f.Resize(240, 400);
    const double gap = k.Favorites_button->Left() - (k.Address_caption->Left() + k.Address_caption->Width());
    EXPECT_GT(k.Sizer_box->Width(), 10);
    EXPECT_NEAR(k.Sizer_box->Width(), gap, 8.5);
    EXPECT_NEAR(k.Favorites_button->Left() + k.Favorites_button->Width(), k.Column_width("COL_ADDRESS"), 8.5);
}

TEST(Kestrel_window, a_row_set_to_its_reported_height_keeps_it) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    for (const char* row : {"COL_TABS", "PANEL_2", "SPLIT_PANELS"}) {
        const double h = k.Column_height(row);
        k.Set_column_height(row, h);
        EXPECT_EQ(k.Column_height(row), h) << row;
    }
    const double w = k.Column_width("PANEL1");
    k.Set_column_width("PANEL1", w);
    EXPECT_EQ(k.Column_width("PANEL1"), w);
}

TEST(Kestrel_window, the_status_box_height_follows_the_zoom) {
    Kestrel_fixture f;
    f.window->Scale = 1.5;
    f.window->Place_address_row();
    EXPECT_NEAR(f.window->Status_box->Get_height(), 19.5, 0.01);
}

TEST(Kestrel_window, the_caption_counts_the_tabs_and_names_the_session) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    k.Update_caption();
    EXPECT_EQ(k.Caption().Text(), "Kestrel [Tabs: " + std::to_string(k.Tabs->Item_count()) + "] ");
    k.Session_name = "Work";
    k.Update_caption();
    EXPECT_EQ(k.Caption().Text(), "Kestrel [Tabs: " + std::to_string(k.Tabs->Item_count()) + "] Work");
}

TEST(Kestrel_window, closing_while_a_copy_runs_asks_and_stops_the_searches) {
    const Ref<C_Screen> screen = Make<C_Screen>();
    screen->quiet = 1;
    const Ref<Recording_kestrel> k = Make<Recording_kestrel>(screen);
    EXPECT_FALSE(k->On_close_query());  // nothing runs: no question
    EXPECT_EQ(k->stops, 1);
    k->copy_visible = true;
    screen->preset_answer = 0;  // No: the close goes on at once
    EXPECT_FALSE(k->On_close_query());
    EXPECT_EQ(k->stops, 1);
    screen->preset_answer = 1;  // Yes: wait, and the searches are told to stop
    EXPECT_TRUE(k->On_close_query());
    EXPECT_EQ(k->stops, 2);
    k->Release_fields();
    screen->Release_fields();
}

TEST(Kestrel_window, closing_marks_the_session_closed_and_without_one_saves_one_first) {
    {
        // Nothing saved the window yet: the close saves its session, so that
        // the next start comes back on it, and "Closed" and "Time" go into
        // that session's section, never into the settings root.
        Kestrel_fixture f;
        ASSERT_TRUE(f.window->Session_id.Empty());
        f.window->On_close();
        const Str id = f.window->Session_id;
        ASSERT_FALSE(id.Empty());
        const Ref<C_Config> root = C_Config::Open_read(C_Kestrel::Settings_root_name(), false, Str());
        EXPECT_TRUE(root->Has_value("session " + id));
        EXPECT_FALSE(root->Has_value("Closed"));
        EXPECT_FALSE(root->Has_value("Time"));
        EXPECT_EQ(C_Config::Open_read(C_Kestrel::Settings_root_name(), false, id)->Read_int("Closed"), 1);
        EXPECT_EQ(C_Global_var::Get_int("App_closed"), 1);
    }
    Kestrel_fixture f;
    f.window->Session_id = "S1";
    f.window->On_close();
    const Ref<C_Config> s = C_Config::Open_read(C_Kestrel::Settings_root_name(), false, "S1");
    EXPECT_EQ(s->Read_int("Closed"), 1);
    EXPECT_EQ(s->Read_str("Time").Length(), 19);
}

}  // namespace
