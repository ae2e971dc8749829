#include <algorithm>
#include <utility>

#include "content/readable.h"
#include "content/theme.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "panel/computer.h"
#include "panel/date_column.h"
#include "panel/directory.h"

// ---- The main window's theme and zoom

void C_Kestrel::Set_dark_theme(bool on) {
    Dark_theme = on;
    const int64_t old_text = System_color(BUTTON_TEXT);
    // The dialogs, menus and tool windows follow, not only the painted parts.
    Set_dark_windows(on);
    // Every painted part, the second panel's too, is drawn anew in the new colours.
    for (const Ref<C_Paintbox>& box : {Ref<C_Paintbox>(Table), Ref<C_Paintbox>(Table_2), Ref<C_Paintbox>(Tabs),
                                       Filters_box, Status_box})
        box->Invalidate();
    const int64_t white = Color_value(0xFFFFFFFFu);
    const int64_t black = Color_value(0xFF000000u);
    const int64_t silver = Color_value(0xFFC0C0C0u);
    if (on) Set_colors(white, Color_value(0xFF404040u));
    else Set_colors(black, silver);
    for (const Ref<C_Edit>& edit : {Address_edit, Address_edit_2, Address_edit_split}) {
        edit->Set_text_color(on ? silver : black);
        edit->Set_back_color(on ? black : white);
    }
    Set_window_colors(Ref_of<C_Form>(this), silver);
    Recolor_other_windows(old_text);
}

void C_Kestrel::Recolor_other_windows(int64_t old_text) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (registry.Is_null()) return;
    // A copy: a window's own step may open or close another.
    const DynAObj<C_Form> forms = registry->forms.Clone();
    for (const Ref<C_Form>& f : forms) {
        if (f.Is_null()) continue;
        // The painted parts keep their last picture, on the old ground, until made again.
        for (const Ref<C_Control>& c : f->controls) {
            const Ref<C_Paintbox> box = Ref_cast<C_Paintbox>(c);
            if (!box.Is_null()) box->Repaint_on_new_ground();
        }
        if (f.Get() == this) continue;
        const int64_t was = f->colors_set ? f->foreground_color : old_text;
        for (int64_t i = 0; i < Tinted_windows.Count(); ++i)
            if (Tinted_windows.Get(i).Lock().Get() == f.Get()) Set_window_colors(f, Tinted_bases.Get(i));
        // A label given the window's text colour (a focus mark taken off) wears the new one.
        const int64_t now = f->colors_set ? f->foreground_color : System_color(BUTTON_TEXT);
        for (const Ref<C_Control>& c : f->controls)
            if (!Ref_cast<C_Label>(c).Is_null() && c->Text_color == was && was != now) c->Set_text_color(now);
        f->On_theme_changed();
    }
}

void C_Kestrel::Set_scale(double factor) {
    if (factor == Scale) return;
    const double ratio = Scale > 0 ? factor / Scale : 1;
    Scale = factor;
    Begin_update();
    try {
        // Column widths grow with the print in them: the ones each folder view
        // keeps for its next layout, and the tables' (a compact view lays its
        // columns out from the table's width).
        for (const Ref<C_Prototype>& content : Contents) {
            const Ref<C_Directory> folder = Ref_cast<C_Directory>(content);
            for (int64_t k = 0; k < folder->Column_widths.Count(); ++k)
                folder->Column_widths.Set(k, folder->Column_widths.Get(k) * ratio);
        }
        const std::pair<Ref<C_Paint_table>, Ref<C_Prototype>> shown[] = {{Table, Current_content()},
                                                                         {Table_2, Second_content()}};
        for (const auto& [table, content] : shown) {
            if (Ref_cast<C_Directory>(content)->Compact) continue;
            for (int64_t k = 0; k < table->Columns.Count(); ++k)
                table->Set_column_width(table->Columns.Get(k).Width * ratio, k);
        }
        // The rows of print above the lists stop shrinking at the least print.
        const double rows = kx_theme::Rows_zoom(Scale);
        // The raised active tab stands a quarter of its caption's height above
        // the others: the strip's row stops shrinking a little before its print.
        Set_column_height("COL_TABS", 22 * std::max(rows, 0.85));
        Tabs->Set_font_size(10 * rows);
        Set_column_height("COL_ADDRESS", 23 * rows);
        for (const Ref<C_Edit>& edit : {Address_edit, Address_edit_2, Address_edit_split}) edit->Set_font_size(10 * rows);
        Filters_box->Set_height(20 * rows);
        for (const Ref<C_Control>& c : controls) {
            if (!c->Is_turtle_button()) continue;
            if (c.Get() == Tab_add_close_button.Get()) c->Set_size(36 * rows, 18 * rows);
            else c->Set_size(18 * rows, 18 * rows);
        }
        Setup_content_columns();
        // Whole points of print grow in steps: the dates keep their room.
        for (const auto& [table, content] : shown) {
            const Ref<C_Directory> folder = Ref_cast<C_Directory>(content);
            if (!folder.Is_null() && Ref_cast<C_Computer>(content).Is_null()) Fit_date_column(table, *folder);
            table->Invalidate();
        }
        Set_column_height("COL_STATUS", kx_theme::Status_line_points(Scale));
    } catch (...) {
        End_update();
        throw;
    }
    End_update();
}
