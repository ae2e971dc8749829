// The "Adjust highlight power" dialog: the switch that stores the time a file
// was last run from Kestrel, and the bar for the brightness of the stripes
// that mark recently used files. Both settings change in the main window at
// once, while the dialog is open; the command that opened it saves them.
#pragma once

#include "dialogs/form_common.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/memo.h"
#include "gui/form.h"

KX_DECLARE(C_Adjust_hlight)

class C_Adjust_hlight : public C_Dialog_common {
    KX_CLASS(C_Adjust_hlight)
public:
    using C_Dialog_common::C_Dialog_common;

    Ref<C_Memo> Memo_note;          // "MEMO_ATT"
    Ref<C_Paintbox> Bar;            // "PB_HLIGHT"
    Ref<C_Button> Button_ok;        // "OK"
    Ref<C_Button> Button_cancel;    // "CANCEL"
    Ref<C_Checkbox> Check_use;      // "USE_HIGHLIGHT"
    Weak<C_Form> Main_window;       // set before Init (the main window, its Tool_host)
    bool Dragging = false;          // the left button went down and is not released yet

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    void On_mouse_move() override;
    void On_mouse_down() override;
    void On_mouse_up() override;
    void On_paint_control() override;
    bool On_key_down() override;
    void On_change() override;

    // The percentage for a point of the bar (x in the bar's own points): 0 at
    // its left edge, 100 at its right.
    static int64_t Percent_at(double x, double bar_width);

private:
    // A press or drag position: inside the bar it sets the percentage.
    void Track_pointer();
    void Repaint_list();
};
