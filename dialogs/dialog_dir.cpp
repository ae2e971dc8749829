#include "dialogs/dialog_dir.h"

#include "dialogs/chooser_p.h"
#include "dialogs/qx9_dir_dialog.h"
#include "dialogs/select_dir.h"

KX_DEFINE(C_Dialog_dir)

Str Qx9_dir_dialog::Choose_folder(const Ref<C_Form>& owner, const Str& start) {
    Ref<C_Select_dir> picker = Make<C_Select_dir>(owner->registry, start);
    // The picker is one window of the registry: it goes with this run, also
    // when a handler raises meanwhile.
    struct Dispose {
        Ref<C_Select_dir>& d;
        ~Dispose() { Ref_dispose_now(d); }
    } dispose{picker};
    const Str chosen = picker->Run_modal(owner).View() == "OK" ? picker->Result_path : Str();
    owner->Process_messages();
    return chosen;
}

void C_Dialog_dir::Create_native() { KX_NULL_RETURN(); }

void C_Dialog_dir::Release_fields() {
    KX_NULL_RETURN();
    Start_folder = Str();
    Chosen_folder = Str();
    C_Control::Release_fields();
}

bool C_Dialog_dir::Execute() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    const Ref<C_Form> f = form.Lock();
    Str chosen;
    if (!f.Is_null()) {
        const Keep_event_sender keep(f);
        // The start folder is not looked at here: the picker's listing jobs
        // open it, or the nearest folder above it that is still there.
        if (!Chooser_preset(f, chosen) && f->native_handle.Value() != 0)
            chosen = Qx9_dir_dialog::Choose_folder(f, Start_folder);
    }
    Chosen_folder = chosen;
    return !Chosen_folder.Empty();
}

Ref<C_Dialog_dir> New_dir_dialog(const Ref<C_Form>& form, const Str& name) { return New_control<C_Dialog_dir>(form, name); }
