// The main window's layout: which rows and controls show, the widths of the
// address row, painting handed to the tab contents, and the split view.
#include "draw/paint_table.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/edit.h"
#include "mainwin/kestrel.h"

bool C_Kestrel::Is_narrow(double width) { return width < 250.0; }

bool C_Kestrel::Is_control_hidden() {
    KX_NULL_RETURN(false);
    const Ref<C_Control> c = event_sender;
    if (c.Get() == Address_edit.Get()) return Is_narrow(Width());
    if (c.Get() == Filters_box.Get()) return !Filters_shown();
    if (c.Get() == Stop_player_button.Get()) return true;  // no audio player plays yet
    if (c.Get() == Link_to_monitor_button.Get()) return true;  // the monitor window is not built yet
    return false;
}

bool C_Kestrel::Is_column_hidden(const Str& name) {
    KX_NULL_RETURN(false);
    const std::string_view n = name.View();
    if (n == "COL_ADDRESS2") return !Is_narrow(Width());
    if (n == "PANEL_2" || n == "SPLIT_PANELS") return !Split_view_on();
    return false;
}

void C_Kestrel::Place_address_row() {
    KX_NULL_RETURN();
    const double row = Column_width("COL_ADDRESS");
    const double fav = Favorites_button->Width();
    Address_edit->Set_width(row - Address_edit->Left() - fav - 8);
    const double right = !Is_narrow(Width()) ? Address_edit->Left() + Address_edit->Width()
                                                  : Address_caption->Left() + Address_caption->Width();
    Sizer_box->Set_width(std::max(0.0, row - fav - 8 - right));
    Address_edit_2->Set_width(Column_width("COL_ADDRESS2") - 4);
    Status_box->Set_size(Column_width("COL_STATUS") - 4, Scale * 13);
    Setup_content_columns();
}

void C_Kestrel::On_resize() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Place_address_row();
    Geometry_changed = true;
    Relayout_pending = true;
    C_Form_common::On_resize();
}

bool C_Kestrel::Filters_shown() { return false; }

void C_Kestrel::Setup_content_columns() {}

bool C_Kestrel::Split_view_on() { return false; }
