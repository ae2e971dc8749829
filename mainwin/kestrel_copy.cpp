// The main window's copy and move windows.
#include "fileops/copy_move.h"
#include "mainwin/kestrel.h"

// A window counts while it is hidden too, as long as it is not idle: work going on out of sight
// still gives true.
bool C_Kestrel::Copy_or_move_visible() {
    KX_NULL_RETURN(false);
    for (const Ref<C_Copy_move>& w : {Copy_window, Move_window})
        if (!w.Is_null() && (w->Is_visible() || !w->Is_idle())) return true;
    return false;
}

bool C_Kestrel::Job_changes_folder(const Str& folder) {
    KX_NULL_RETURN(false);
    for (const Ref<C_Copy_move>& w : {Copy_window, Move_window})
        if (!w.Is_null() && w->Changes_folder(folder.View())) return true;
    return false;
}

Str C_Kestrel::Menu_path(int64_t index) {
    KX_NULL_RETURN(Str());
    return Menu_paths.Get(index);
}

void C_Kestrel::Start_copy_move(const Str& mode, const DynAStr& sources, const DynAStr& targets) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Unlike Queue_copy_move, which queues an empty task when no target is given, this starts
    // nothing unless both lists hold something.
    if (sources.Count() == 0 || targets.Count() == 0) return;
    // The match is exact: whatever is not "COPY", even "copy", moves the sources.
    const bool copy = mode.View() == "COPY";
    Ref<C_Copy_move>& window = copy ? Copy_window : Move_window;
    Copy_start(window, Ref_of(this), copy ? Copy_mode::Copy : Copy_mode::Move, sources, targets, Skip_temp_files, false);
}
