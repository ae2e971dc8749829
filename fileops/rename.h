// C_Rename: the modal dialog "Rename selected files". It only edits names:
// the caller hands over the old names of one folder's items (a folder's with
// its "/"), the dialog hands back one new name per old name, and the caller
// renames on disk (never replacing anything) and journals the renames.
//
// One name: a memo holds the whole name. Two or more: a painted column
// editor shows one row per item (name and extension), edits every row at
// once, numbers "#" placeholders and paints unusable names red. The model
// (fileops/rename_editor.h) holds the names, the tests and the editing; this
// class only shows it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/threads/job.h"
#include "dialogs/form_common.h"
#include "draw/paint_lines.h"
#include "fileops/rename_editor.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/memo.h"
#include "gui/timer.h"

KX_DECLARE(C_Rename)

// What the rename dialog's job reads of the folder.
struct Rename_folder_read {
    std::string file_system;
    std::vector<std::pair<std::string, Date_time>> modified;  // by old name
};

class C_Rename : public C_Dialog_common {
    KX_CLASS(C_Rename)
public:
    using C_Dialog_common::C_Dialog_common;

    kx_rename::Rename_editor Model;  // names, columns, editor state and the result
    Ref<C_Paint_lines> Editor;       // "EDIT"
    Ref<C_Memo> Memo;                // "MEMO"
    Ref<C_Button> Ok_button;         // "OK"
    Ref<C_Button> Cancel_button;     // "CANCEL"
    Ref<C_Timer> Refocus_ok_timer;   // "TIMER_REFOCUS"
    Ref<C_Timer> Blink_timer;        // "TIMER_BLINK"
    Ref<C_Button> Date_button, Time_button, Time12_button, Modified_button;
    Ref<C_Checkbox> Numbers_box;     // "NUMBERS_NNN"
    Ref<C_Label> Start_label;        // "LABEL_1"
    Ref<C_Edit> Start_edit;          // "INITIAL_NUM"
    Ref<C_Label> Reason_label;       // "LABEL_REASON": why OK is refused; "" while it is not
    Weak<C_Form> Owner;              // the main window: zoom, theme, all-bold
    int64_t Blink_phase = 0;
    double Zoom = 1.0;
    bool All_bold = false;

    void Init() override;
    void Release_fields() override;

    // The caller's entry: the names of `folder`'s items (folders ending with
    // "/"), those present in it, and their modified times (empty: read from
    // the folder when needed). Answers the new names, one per old name in
    // the sorted order of `old_names` (read back from Model.Old_names), or
    // nothing when the user cancelled.
    bool Run_for(const Str& folder, const DynAStr& old_names, const DynAStr& present,
                 const std::vector<Date_time>& modified, const Ref<C_Form>& run_owner);
    // The folder's file system (its naming rules) and the items' modified
    // times are read by a job once per opening; OK and "Modified" wait for it.
    bool Reading_folder() const { return !folder_read_.Is_null(); }
    // The timer's step: takes the read once it has ended.
    void Take_folder_read();
    // Tests: waits at most ms for the read to end.
    bool Wait_folder_read(int64_t ms) const { return folder_read_.Wait_ended(ms); }
    Ref<C_Timer> Read_timer;         // "TIMER_READ": runs while the job reads
    // Tests answer the folder's file system type here; null asks the system.
    using File_system_of = Str (*)(const Str& folder);
    static void Set_file_system_source(File_system_of source);

    void On_show() override;
    void On_click() override;
    void On_change() override;
    void On_timer() override;
    void On_resize() override;
    bool On_key_down() override;
    bool On_key_press() override;
    void On_mouse_down() override;
    void On_mouse_move() override;
    void On_mouse_up() override;
    bool On_mouse_wheel() override;
    void On_paint_control() override;
    bool Is_column_hidden(const Str& name) override;
    bool Is_control_disabled() override;
    bool Is_control_hidden() override;

    bool Ok_enabled();
    // Why the names as they stand can't be handed back; "" when they can, or
    // when nothing changed (the disabled OK says enough then).
    Str Refusal();
    // The editor's painting (the rows visible in its visible rectangle).
    void Paint_editor();

private:
    Str copied_bytes_;    // what Ctrl+C last copied, byte for byte
    Str copied_as_read_;  // the same as the clipboard answers it
    void Build_window();
    void Start_folder_read();
    Job<Rename_folder_read> folder_read_;
    void Read_controls();
    void Close_ok();
    void Paint_cell(C_Canvas& canvas, const Rect& cell, const Str& text, bool current, int64_t color, bool fade);
};
