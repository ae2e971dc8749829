#include "content/theme.h"
#include "mainwin/kestrel.h"

// ---- The main window's theme and zoom

void C_Kestrel::Set_dark_theme(bool on) {
    Dark_theme = on;
    Table->Invalidate();
    Filters_box->Invalidate();
    const int64_t white = Color_value(0xFFFFFFFFu);
    const int64_t black = Color_value(0xFF000000u);
    const int64_t silver = Color_value(0xFFC0C0C0u);
    if (on) Set_colors(white, Color_value(0xFF404040u));
    else Set_colors(black, silver);
    for (const Ref<C_Edit>& edit : {Address_edit, Address_edit_2}) {
        edit->Set_text_color(on ? silver : black);
        edit->Set_back_color(on ? black : white);
    }
    Set_window_colors(Ref_of<C_Form>(this), silver);
}

int64_t C_Kestrel::Color_to_gray(int64_t color) { return kx_theme::Color_to_gray(color); }

void C_Kestrel::Set_scale(double factor) {
    if (factor == Scale) return;
    Scale = factor;
    Begin_update();
    try {
        Set_column_height("COL_TABS", 22 * Scale);
        Tabs->Set_font_size(10 * Scale);
        Set_column_height("COL_ADDRESS", 23 * Scale);
        Address_edit->Set_font_size(10 * Scale);
        Filters_box->Set_height(20 * Scale);
        for (const Ref<C_Control>& c : controls) {
            if (!c->Is_turtle_button()) continue;
            if (c.Get() == Tab_add_close_button.Get()) c->Set_size(36 * Scale, 18 * Scale);
            else c->Set_size(18 * Scale, 18 * Scale);
        }
        Setup_content_columns();
        Set_column_height("COL_STATUS", 18 * Scale);
    } catch (...) {
        End_update();
        throw;
    }
    End_update();
}
