// What the folder view's file commands ask of the main window: the copy and
// move windows with preset answers, the target dialog, links, and the
// highlight of the tabs while a Copy-to submenu is open.
#include "fileops/copy_move.h"
#include "fileops/shortcut_files.h"
#include "fileops/target.h"
#include "mainwin/kestrel.h"

void C_Kestrel::Queue_copy_move(const Str& mode, const DynAStr& sources, const DynAStr& targets, bool paused,
                                const Str& answer) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (sources.Count() == 0) return;
    const bool copy = mode.View() == "COPY";
    Ref<C_Copy_move>& window = copy ? Copy_window : Move_window;
    // Without a target folder the task stays empty (a dialog answer of only
    // "start paused" queues one): nothing is ever copied to a folder of "".
    DynAStr folders;
    for (const Str& t : targets)
        if (!t.Empty()) folders.Append(t);
    // The folder view names the answer by its prompt text: it sits below the copy engine.
    Copy_start(window, Ref_of(this), copy ? Copy_mode::Copy : Copy_mode::Move, folders.Count() > 0 ? sources : DynAStr(),
               folders, Skip_temp_files, paused, Copy_answer_from_name(answer.View()));
}

bool C_Kestrel::Ask_targets(const Str& mode, DynAStr& targets) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    const Ref<C_Target> dialog = Target_dialog();
    dialog->Mode = mode;
    dialog->Skip_temp_box->Set_checked(Skip_temp_files);
    if (dialog->Run_modal(Ref_of<C_Form>(this)).View() != "OK") return false;
    Skip_temp_files = dialog->Skip_temp_box->Checked();
    // The folders stay apart as a list: a name may hold a line break.
    targets = dialog->Chosen_targets();
    if (dialog->Start_paused()) targets.Append(Str("<<PAUSED>>"));
    return true;
}

void C_Kestrel::Set_copy_target_menu(bool open) {
    KX_NULL_RETURN();
    Copy_target_menu = open;
}

// One system call each, but on the link's folder, which may lie on a mount
// that hangs or be reached through a link: a job on that folder's lane.
Job<Os_error> C_Kestrel::Start_create_link(const Str& link, const Str& target) {
    KX_NULL_RETURN(Job<Os_error>());
    const std::string l = link.Text(), t = target.Text();
    return Job<Os_error>::Start(Job_lane_user_first(Job_lane_of_path(l)),
                                [l, t](Job_context<Os_error>& c) { c.Post(File_create_shortcut(Str(l), Str(t))); });
}

Job<std::string> C_Kestrel::Start_link_target(const Str& link) {
    KX_NULL_RETURN(Job<std::string>());
    const std::string l = link.Text();
    return Job<std::string>::Start(Job_lane_user_first(Job_lane_of_path(l)),
                                   [l](Job_context<std::string>& c) { c.Post(File_shortcut_target(Str(l)).Text()); });
}

void C_Kestrel::On_menu_hover(const Str& name) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // The lower panel's menu opens while its table has the focus, as its commands run.
    if (!Table_2.Is_null() && Focused_control().Get() == Table_2.Get())
        With_second_table([&] { Second_content()->Hover_command(name); });
    else
        Current_content()->Hover_command(name);
}

Str C_Kestrel::On_menu_poll() {
    KX_NULL_RETURN(Str());
    KX_HOLD_SELF();
    Str names;
    if (!Table_2.Is_null() && Focused_control().Get() == Table_2.Get())
        With_second_table([&] { names = Second_content()->Menu_poll(); });
    else
        names = Current_content()->Menu_poll();
    return names;
}
