// The main window's entries to the folder walks: the delete-by-age dialog.
#include "fileops/delete.h"
#include "mainwin/kestrel.h"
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
