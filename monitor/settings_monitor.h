// The alerts configuration dialog: the monitor's alert conditions in a table,
// one row per condition, and the selected condition's editors on the right
// (name, masks, five operation cells, sound, count, wait, a colour picker of
// three bars, on). Every edit goes at once into the monitor's list; from the
// first edit on the list ends in a blank row that takes a new condition, and
// a condition whose fields are all cleared goes away. The monitor writes the
// list and the alerts switch when the modal run ends.
#pragma once

#include "dialogs/dialog_file.h"
#include "dialogs/form_common.h"
#include "draw/paint_table.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "monitor/monitor_classes.h"
#include "monitor/monitor_files_changing.h"


class C_Settings_monitor : public C_Dialog_common {
    KX_CLASS(C_Settings_monitor)
public:
    C_Settings_monitor(const Ref<C_Screen>& screen = Ref<C_Screen>(),
                       const Ref<C_Monitor_files_changing>& monitor = Ref<C_Monitor_files_changing>())
        : C_Dialog_common(screen), Monitor(monitor) {}
    static constexpr const char* kSound_filter = "Sound files|*.wav;*.mp3;*.wmv";

    Ref<C_Paint_table> Alerts_conf;  // "ALERTS_CONF"
    Ref<C_Edit> Edit_name, Edit_path_masks, Edit_file_masks, Edit_sound, Edit_count, Edit_wait;
    Ref<C_Checkbox> Check_alerts_on, Check_on;
    Ref<C_Button> Button_cancel;
    Ref<C_Paintbox> Hints_box, Operations_box, Color_box, Spacer_box;
    Ref<C_Paint_turtle> Select_sound, Count_dec_inc, Wait_dec_inc;
    Ref<C_Dialog_file> Dialog_sound;
    Weak<C_Monitor_files_changing> Monitor;
    bool Loading = false;
    DynARec<Rect> Operation_cells;
    bool Color_drag = false;
    // Tests: the sound preview's waits (ten of 100 ms) are skipped when false.
    bool Preview_waits = true;

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    bool On_close_query() override;
    void On_select() override;
    void On_change() override;
    void On_click() override;
    void On_mouse_down() override;
    void On_mouse_move() override;
    void On_mouse_up() override;
    void On_paint_control() override;
    void On_paint_table() override;

    int64_t Selected_row();
    // The selected condition (the blank record past the end).
    Alert_cond Selected_condition();
    // The nine cells of a table row.
    DynAStr Row_cells(int64_t row);
    // The operation cell at a point of P_OPERATIONS: toggles its letter in the selected condition.
    void Toggle_operation_at(double x, double y);
    // The colour picker dragged to a point of the dialog's client area.
    void Drag_color_to(double x, double y);
    void Fill_editors();
    // Reads the control's text as a count and writes value - 1 (not below 0) or value + 1.
    void Step_value(const Ref<C_Edit>& edit, bool up);

private:
    void Build_window();
    void Paint_operations();
    void Paint_color();
};

// The canonical operations text: "Add;Chg;Del;Ren;Too" for the letters present, without the last ";".
Str Alert_operations_text(std::string_view letters);
