// C_Copy_details ("Details on copy"): a look into one copy window's queue
// while it works, and the means to change it. The table shows every record
// of the copy window's Operations, then every waiting task (by its first
// record), four rows per item: item k is rows 4k..4k+3, the path spread over
// the four lines. The user marks items (by selection or by a filter mask)
// and drops them or moves them to the end or the front of the work.
//
// The window edits the queue on the GUI thread, with the copy window paused
// by the "Select..." button first. Records are addressed by identity in the
// copy loop, so moving them never disturbs the batch in progress; a record
// already handed to that batch is never dropped (it is being written).
//
// Marked waiting tasks move as whole tasks (to the end or the front of the
// waiting tasks): their records are not scanned yet, so they never join the
// scanned records directly.
#pragma once

#include "dialogs/form_common.h"
#include "draw/paint_table.h"
#include "draw/paintbox.h"
#include "fileops/copy_move.h"
#include "gui/button.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/timer.h"

KX_DECLARE(C_Copy_details)

class C_Copy_details : public C_Form_common {
    KX_CLASS(C_Copy_details)
public:
    using C_Form_common::C_Form_common;

    Ref<C_Paint_table> List;      // "LIST", multi-row selection
    Ref<C_Button> Hide_button;    // "HIDE_B"
    Ref<C_Timer> Refresh_timer;   // "TIMER_1", 100 ms
    Weak<C_Copy_move> Copy_window;  // the window whose queue is shown
    Ref<C_Button> Select_button;  // "SELECT": pauses the copy and opens the queue menu
    Ref<C_Edit> Filter_edit;      // "FILTER"
    Ref<C_Label> Info_label;      // "I"
    Ref<C_Label> Filter_label;    // "LABEL_FILTER"
    Ref<C_Paintbox> Hints_box;    // "P_HINTS"
    Ref<C_Paintbox> Spacer;       // "PAINTBOX_1"
    bool Was_paused = false;      // the copy window's Paused when "Select..." was clicked
    St_copy_move_op__C_Copy_move First_record;  // the first record at the last refresh

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    void On_click() override;
    void On_change() override;
    void On_menu() override;
    void On_timer() override;
    void On_mouse_move() override;
    void On_mouse_up() override;
    bool On_key_up() override;
    void On_select() override;
    void On_paint_table() override;

    // The texts of table row `row` (six cells).
    DynAStr Row_cells(int64_t row);
    // One refresh of the timer: the row count follows the queue, the table
    // repaints when the first record changed.
    void Refresh();
    // The row count follows the queue; repaints when the first record changed.
    void Sync_rows();
    // Every row of an item with a selected row becomes selected.
    void Select_whole_items();
    void Update_info();
    // Sets Filter_match of every record by the filter text (nothing when empty).
    void Apply_filter();
    // The queue commands: "MARK_F", "MARK_S", "UNMARK", "EXCLUDE", "LATER", "FIRST".
    void Run_command(const Str& id);
    Str Queue_menu_text();
    int64_t Item_count();  // records and waiting tasks

    // Line 0..3 of a path spread over the four rows of an item.
    static Str Path_line(const Str& path, int64_t line);
    // The whole text against the mask: "*" any run of characters, "?" one.
    static bool Mask_match(std::string_view text, std::string_view mask);

private:
    void Set_marks(bool on);
    void Exclude_marked();
    void Move_marked(bool to_front);
};
