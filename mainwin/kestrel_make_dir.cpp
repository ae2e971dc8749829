// The main window's make-folder-or-file dialog, made on first use and kept,
// and the Computer tab the folder view asks for.
#include "fileops/make_dir.h"
#include "mainwin/kestrel.h"

bool C_Kestrel::Run_make_dir_dialog(const Str& folder, bool make_file, Str& created_name, bool& select_it) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (Make_dir_window.Is_null()) Make_dir_window = Make<C_Make_dir>(registry);
    const Ref<C_Make_dir> dialog = Make_dir_window;
    if (dialog->Run_for(folder, make_file, Ref_of(this)) != "ok") return false;
    created_name = dialog->Created_name;
    select_it = dialog->Select_box->Checked();
    return true;
}

void C_Kestrel::Open_computer_tab() {
    KX_NULL_RETURN();
    Open_tab([&] { return New_computer_view(); });
}
