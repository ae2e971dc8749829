// The "Select special color for directory" dialog: a palette colour chosen
// for the folder of the current tab (optionally for the folders nested in it
// too), or the chosen colour removed. It only answers; the main window's
// command stores the answer.
#pragma once

#include "dialogs/form_common.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/combo.h"
#include "gui/edit.h"
#include "gui/label.h"

KX_DECLARE(C_Set_dir_color)

class C_Set_dir_color : public C_Dialog_common {
    KX_CLASS(C_Set_dir_color)
public:
    using C_Dialog_common::C_Dialog_common;

    Ref<C_Label> Label_title;       // "LABEL_1"
    Ref<C_Label> Label_select;      // "LABEL_2"
    Ref<C_Combo> Combo_colors;      // "SELECT_COLOR": the palette's names
    Ref<C_Edit> Edit_path;          // "DIRECTORY_PATH", read-only
    Ref<C_Checkbox> Check_subdirs;  // "SAME_FOR_SUBDIR"
    Ref<C_Paintbox> Swatch;         // "PAINTBOX_COLOR"
    Ref<C_Button> Button_ok;        // "OK"
    Ref<C_Button> Button_remove;    // "REMOVE"
    Ref<C_Button> Button_cancel;    // "CANCEL"
    DynAInt Palette;                // in the order of the names

    void Init() override;
    void Release_fields() override;
    void On_click() override;
    void On_select() override;
    void On_paint_control() override;
    // Appends the colours, in order, to Palette.
    void Set_palette(const DynAInt& colors);
};
