// C_Target: the modal dialog in which the user picks where a copy (up to
// three folders at once) or a move (one folder) goes, whether it starts
// paused, and optionally keeps the choice as a named target.
//
// The caller sets `Mode` ("COPY" or "MOVE"), runs it with Run_modal and gets
// "OK" or "CANCEL" ("" when closed otherwise). After "OK" it reads
// Target_text(1..3) (the texts of "TARGET_1".."TARGET_3"; "" for an unused
// row) and Start_paused(). The dialog writes and deletes named targets
// itself; it never starts an operation.
//
// Named targets live in the settings sections "COPY_TARGETS" and
// "MOVE_TARGETS": the value name is the target's name, the value the three
// folders joined by `"`, each folder through Field_encode so that a folder
// holding `"` or a line break survives (ordinary folders are stored as they
// are). Named_target_folders reads such a value back.
#pragma once

#include "base/threads/job.h"
#include "dialogs/dialog_dir.h"
#include "dialogs/form_common.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/combo.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/timer.h"

KX_DECLARE(C_Target)

class C_Target : public C_Dialog_common {
    KX_CLASS(C_Target)
public:
    using C_Dialog_common::C_Dialog_common;

    Str Mode;  // "COPY" or "MOVE", set before each run
    Weak<C_Form> Main_window;  // its folder tabs fill the boxes
    Ref<C_Label> Target_label_1, Target_label_2, Target_label_3;     // "LABEL_TARGET_1".."3"
    Ref<C_Button> Browse_button_1, Browse_button_2, Browse_button_3;  // "BROWSE_1".."3"
    Ref<C_Button> Ok_button;        // "OK", the default button
    Ref<C_Button> Cancel_button;    // "CANCEL", the cancel button
    Ref<C_Checkbox> Permanent_box;  // "CREATE_PERMANENT"
    Ref<C_Label> Name_label;        // "LABEL_NAME"
    Ref<C_Edit> Name_edit;          // "EDIT_NAME"
    Ref<C_Combo> Target_box_1, Target_box_2, Target_box_3;  // "TARGET_1".."3"
    Ref<C_Button> Delete_button;    // "DELETE_TARGET"
    Ref<C_Dialog_dir> Dir_dialog;   // "DIALOG_DIR"
    Ref<C_Checkbox> Start_paused_box;  // "START_PAUSED", kept from run to run
    // "SKIP_TEMP": the main window's "Skip temporary files", shown so that a
    // copy never leaves files out unseen; the caller sets it before a run
    // and takes it back after "OK".
    Ref<C_Checkbox> Skip_temp_box;
    double Copy_height = 0;  // the three-row dialog's height: every run is placed by it
    // An OK given while the typed folder's look has not answered (a link or
    // a mount that may block) waits for it: "LABEL_WAIT" says so, shown only
    // then, and "TIMER_WAIT" takes the answer and acts on it.
    Ref<C_Label> Wait_label;
    Ref<C_Timer> Wait_timer;
    Job<bool> Ok_look;
    Str Ok_look_path;
    int64_t Ok_look_row = 0;  // the row whose typed folder the look is of

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    void On_menu() override;
    void On_click() override;
    bool Is_column_hidden(const Str& name) override;
    bool Is_control_disabled() override;
    void On_timer() override;

    // ---- What the caller reads after "OK".
    // The text of "TARGET_<row>" (row 1..3); "" out of range or unused.
    Str Target_text(int64_t row);
    bool Start_paused();
    // The chosen folders of the rows in use (move: the first row only).
    DynAStr Chosen_targets();

    // ---- Named targets.
    // "COPY_TARGETS" or "MOVE_TARGETS".
    Str Section_name();
    // Stores the three boxes' texts under the edit's name (a free number when
    // empty); false, with a message, when the name holds "\".
    bool Save_named_target();
    // The delete menu: one line per name, sorted, then "ALL".
    Str Delete_menu_text();
    // The folder tabs of the main window, in tab order.
    DynAStr Tab_folders();
    // Browse for row 1..3: the chosen folder is selected in its box.
    void Browse(int64_t row);
    bool Ok_enabled();
    // OK: closes with "OK" when a row names a folder; else waits for the look
    // at a typed folder that has not answered yet.
    void Ok_pressed();
    // An OK waits for a look.
    bool Ok_waiting() { return !Ok_look.Is_null(); }
    // The look's answer, when it came: OK acts, or the dialog says why not.
    void Take_look();

private:
    void Accept();
    // The wait's line: shown with `text`, hidden with "".
    void Say_wait(const Str& text);
    void Stop_look();
    // The first row in use whose typed folder is known only by a look (a
    // link, a mount that may block); 0 when none.
    int64_t Look_row();
    Ref<C_Combo> Box(int64_t row);
};

// The stored value of a named target from its three folders.
Str Named_target_value(const Str& target_1, const Str& target_2, const Str& target_3);
// The folders a named target's value holds, decoded (always three; unused ones "").
DynAStr Named_target_folders(const Str& value);
