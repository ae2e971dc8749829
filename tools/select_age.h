// The delete-by-age dialog: among the selected items and the files below the
// selected folders, every file modified at or before the chosen date is
// handed to the main window's delete window, which deletes it to the trash
// (or permanently). The walk runs on the GUI thread one level per 100 ms
// tick; each folder is listed by the catalogue scanner's worker while the
// tick pumps messages, so Cancel stays live even on a hung mount. Folders are
// walked, never handed over; a symbolic link is never walked into (it is
// examined as a file by its own time).
#pragma once

#include <vector>

#include "dialogs/form_common.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/date.h"
#include "gui/label.h"
#include "gui/timer.h"
#include "fileops/delete.h"
#include "gui/form.h"

KX_DECLARE(C_Select_age)

class C_Select_age : public C_Dialog_common {
    KX_CLASS(C_Select_age)
public:
    using C_Dialog_common::C_Dialog_common;

    Ref<C_Date> Date_picker;       // "DATE_PICKER"
    Ref<C_Label> Date_label;       // "LABEL_1"
    Ref<C_Button> Start_button;    // "B_START"
    Ref<C_Checkbox> Recursive_box; // "RECURSIVE"
    Ref<C_Button> Cancel_button;   // "CANCEL"
    Ref<C_Checkbox> Permanent_box; // "PERMANENT"
    Ref<C_Timer> Work_timer;       // "TIMER_WORK", 100 ms
    Ref<C_Label> Status_label;     // the folder being listed
    Weak<C_Form> Main_window;  // the main window (its Tool_host)
    DynAStr Items;                 // handed over by the caller; folders end with "/"
    DynAStr Queue;                 // still to examine; taken from the end
    Date_time Limit;               // files modified at or before it are deleted
    bool Cancelled = false;
    // A folder whose listing takes longer than this (ms) shows the long-operation window.
    int64_t Slow_listing_ms = 1000;

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    void On_click() override;
    void On_timer() override;
    void On_change() override;

    // The picker and Limit at 00:00 on 1 January of the year before this one.
    void Set_default_date();
    // Queues prefix + each name from the last to the first: files not later
    // than Limit, and folders (ending with "/"). `times` holds each name's
    // modification time, or is empty (then each file is looked up itself).
    // A name with the link bit in `attributes` is a file, whatever its ending.
    // Without `folders`, folder names are passed over.
    void Queue_paths(const Str& prefix, const DynAStr& names, const std::vector<Date_time>& times,
                     const std::vector<bool>& links, bool folders);
    // The caller's entry: the items replace the last opening's, then a modal run over the owner.
    void Run_for(const DynAStr& items, const Ref<C_Form>& run_owner);
    // One tick of the walk (the timer's work).
    void Work_step();
    // The main window's delete window, made on first use.
    Ref<C_Delete> Delete_window();

private:
    void Build_window();
    void Start_clicked();
    void Cancel_clicked();
    // Lists the folder through the scanner's worker, pumping messages until
    // the listing ends; false when the walk was cancelled meanwhile.
    bool List_folder(const Str& folder, DynAStr& names, std::vector<Date_time>& times, std::vector<bool>& links);
    void Set_feeder_busy(bool busy);

    std::vector<Date_time> queue_times_;  // beside Queue: a file's time (folders: unused)
};
