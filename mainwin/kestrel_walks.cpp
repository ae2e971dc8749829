// The main window's entries to the folder walks (the delete-by-age dialog)
// and to the run dialog.
#include "fileops/delete.h"
#include "mainwin/kestrel.h"
#include "gui/edit.h"
#include "tools/run.h"
#include "tools/select_age.h"

void C_Kestrel::Open_age_dialog(const DynAStr& paths) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Age_dialog.Is_null()) {
        Age_dialog = Make<C_Select_age>(registry);
        Age_dialog->Main_window = Ref_of(this);
    }
    Age_dialog->Run_for(paths, Ref_of(this));
}

void C_Kestrel::Open_run_dialog(const Str& file, const Str& folder) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Run_window.Is_null()) {
        Run_window = Make<C_Run>(registry);
        Run_window->Main_window = Ref_of(this);
    }
    Run_window->Program = file;
    Run_window->Work_dir->Set_text(folder);
    Run_window->Show();
}
