// A panel's part of launching: the selection into a template's arguments,
// the queue commands and the finish check, on its main window's queue.
#include "base/system/process.h"
#include "gui/native/clipboard.h"
#include "gui/native/qx9_form.h"
#include "gui/native/qx9_form.h"
#include "panel/directory.h"
#include "panel/open_by.h"

void C_Directory::Launch_with_association(const St_application_assoc__C_Open_by& app, const Str& checked_item) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const DynAStr names = Selection_text();
    const Str folder = Get_path();
    // Both built-ins are matched before the empty-selection test below, so pasting needs no
    // selected item, and copying with none selected hands the clipboard an empty list.
    if (app.Run_on_finish.View() == kBuiltin_copy_to_clipboard) {
        DynAStr paths;
        for (const Str& name : names) paths.Append(kx_launch::Item_path(folder.View(), name.View()));
        Clipboard_set_files(paths, false);
        return;
    }
    if (app.Run_on_finish.View() == kBuiltin_move_clipboard_into) {
        Paste_into_selected_folder();
        return;
    }
    // A template launch needs at least one selected item; with none it ends here without asking
    // for the queue.
    if (names.Count() == 0) return;
    Launch_input input;
    input.Folder = folder;
    input.Items = names;
    input.Now = Date_time_now();
    const Ref<C_Process_queue> queue = Window_process_queue(true);
    if (!queue.Is_null()) queue->Launch_template(app, input, checked_item);
}

void C_Directory::Run_open_with_button(int64_t index, const Str& checked_item) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    St_application_assoc__C_Open_by app;
    // On false the method ends before Pressed_open_with changes, so a failed lookup neither
    // repaints nor launches.
    if (!Open_with_button_application(index, app)) return;
    // Stored before the launch, so the index is set even when Launch_with_association then returns
    // early on an empty selection.
    Pressed_open_with = index;
    Window_repaint(Str(Has_room_for_side_bar() ? "EDITOR" : "STATUS"));
    Launch_with_association(app, checked_item);
}

bool C_Directory::Queue_command(const Str& id) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    // Any other identifier gets false before the host or its queue is touched.
    if (!Is_queue_command(id.View())) return false;
    return Host()->Process_queue()->Command(id.View(), Launch_offer, Get_path());
}

bool C_Directory::Finish_check() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    const Host_ref main = Host();
    if (main.Is_null() || main->Launched_processes().Is_null()) return false;  // nothing was ever launched
    const Ref<C_Process_queue> queue = main->Launched_processes();
    // Raising the window is a side step: whatever Take_raise answers, the finish check still runs
    // and alone decides the result.
    if (queue->Take_raise(Date_time_now())) C_QX9_form::Bring_to_front(main.Form()->native_handle);
    return queue->Finish_check(Get_path());
}
