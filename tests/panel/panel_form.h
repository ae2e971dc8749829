// A shown form with one painted table standing for the main window's list:
// the table's row hook hands every row to the panel, as the main window does.
#pragma once

#include "draw/paint_table.h"
#include "gui/form.h"
#include "gui/screen.h"
#include "panel/directory.h"

KX_DECLARE(Panel_form)

class Panel_form : public C_Form {
    KX_CLASS(Panel_form)
public:
    using C_Form::C_Form;
    Ref<C_Paint_table> table;
    Ref<C_Directory> panel;
    bool overlay = false;  // the panel's overlay after the cells, as the main window paints it

    void On_paint_table() override {
        KX_NULL_RETURN();
        if (table->Hook_column == -1) panel->Prepare_row();
    }
    void On_paint_control() override {
        KX_NULL_RETURN();
        if (overlay && !panel.Is_null()) panel->Paint_overlay();
    }
    void On_paint_item() override {
        KX_NULL_RETURN();
        panel->Paint_cell(Str("EDITOR"));
    }
};

// A form of width x height points with its table; `panel` is null until a test
// makes one with Panel_on.
Ref<Panel_form> Make_panel_form(double width, double height);
// A folder view of the path on the form's table, with no main window.
Ref<C_Directory> Panel_on(const Ref<Panel_form>& form, const std::string& path);
// Refresh ticks until the listing is complete (at most `limit`); answers the ticks run.
int Tick_until_complete(const Ref<C_Directory>& panel);
// The names of the visible rows, in row order.
std::vector<std::string> Row_names(const Ref<C_Directory>& panel);
