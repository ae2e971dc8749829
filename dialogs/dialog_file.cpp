/*
 * Runs the file chooser for a window and hands back the chosen path. Execute tidies the start
 * folder, then takes either the registry's preset answer or the native dialog's, and both end in
 * the same confirmed-or-not result. The two factories differ only in the Save flag.
 */
#include "dialogs/dialog_file.h"

#include "base/text/text.h"
#include "dialogs/chooser_p.h"
#include "gui/native/qx9_file_dialog.h"

KX_DEFINE(C_Dialog_file)

Str Chooser_folder_text(const Str& folder) {
    // Empty means no folder was given; it returns early so that the delimiter added below can't
    // turn it into the root.
    if (folder.Empty()) return folder;
    Str tidy = folder;
    while (tidy.View().find("//") != std::string_view::npos) tidy = Str_replace_all(tidy.View(), "//", "/");
    // The loop above repeats because a run of four slashes can still hold a pair after one pass.
    return Path_add_backslash(tidy.View());
}

// The dialog is made when it runs: nothing stands on the form meanwhile.
void C_Dialog_file::Create_native() { KX_NULL_RETURN(); }

void C_Dialog_file::Release_fields() {
    KX_NULL_RETURN();
    Title = Str();
    Initial_folder = Str();
    Default_extension = Str();
    Filter = Str();
    File_name = Str();
    C_Control::Release_fields();
}

bool C_Dialog_file::Execute() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    // The tidied text is written back to the field, even when there is no form and the call fails.
    Initial_folder = Chooser_folder_text(Initial_folder);
    const Ref<C_Form> f = form.Lock();
    if (f.Is_null()) return false;
    const Keep_event_sender keep(f);
    Str chosen;
    bool confirmed = false;
    if (Chooser_preset(f, chosen)) {
        // An empty preset answer counts as a cancel.
        confirmed = !chosen.Empty();
    } else {
        File_dialog_request r;
        r.save = Save != 0;
        r.title = Title;
        r.initial_folder = Initial_folder;
        r.default_extension = Default_extension;
        r.filter = Filter;
        r.file_name = File_name;
        confirmed = Qx9_file_dialog::Execute(f->native_handle, r, chosen);
    }
    // Written only on confirmation, so after a cancel the proposed name is still there for the
    // next run.
    if (confirmed) File_name = chosen;
    return confirmed;
}

namespace {
Ref<C_Dialog_file> New_file_dialog(const Ref<C_Form>& form, const Str& name, bool save) {
    return New_control<C_Dialog_file>(form, name, [save](C_Dialog_file& d) { d.Save = save; });
}
}  // namespace

Ref<C_Dialog_file> New_open_file_dialog(const Ref<C_Form>& form, const Str& name) {
    return New_file_dialog(form, name, false);
}

Ref<C_Dialog_file> New_save_file_dialog(const Ref<C_Form>& form, const Str& name) {
    return New_file_dialog(form, name, true);
}
