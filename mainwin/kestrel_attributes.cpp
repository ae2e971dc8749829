// The main window's side of the panel's paste and attribute commands.
#include "fileops/attributes.h"
#include "fileops/change_attributes.h"
#include "fileops/paste.h"
#include "mainwin/kestrel.h"

// The folder view's own dispatcher runs SHOW_ATTR, MOUNT_ISO, CHG_ATTR and
// COLLECT_DESCR: they go on to the content (of either panel).
bool C_Kestrel::Folder_view_command(const Str& /*name*/) { return true; }

void C_Kestrel::Start_paste(const Str& mode, const DynAStr& sources, const DynAStr& names, const Str& folder,
                            bool overwrite_all) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const bool copy = mode.View() == "COPY";
    Ref<C_Copy_move>& window = copy ? Copy_window : Move_window;
    Paste_start(window, Ref_of(this), copy ? Copy_mode::Copy : Copy_mode::Move, sources, names, folder, overwrite_all,
                Skip_temp_files);
}

void C_Kestrel::Show_attributes_window(const Str& path) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Attributes_window.Is_null()) {
        Attributes_window = Make<C_Attributes>(registry);
        Attributes_window->Main_window = Ref_of(this);
        Set_window_colors(Ref<C_Form>(Attributes_window), -1);
    }
    Attributes_window->Path = path;
    Attributes_window->Show();
    Attributes_window->Refresh_from_path();
}

void C_Kestrel::Open_change_attributes(const DynAStr& paths) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (paths.Count() == 0) return;
    Ref<C_Change_attributes> dialog = Make<C_Change_attributes>(registry);
    dialog->Main_window = Ref_of(this);
    Set_window_colors(Ref<C_Form>(dialog), -1);
    for (const Str& p : paths) dialog->Paths.Append(p);
    dialog->Run_modal(Ref_of(this));
    Ref_dispose_now(dialog);
}
