/*
 * Starts a file with typed parameters in two steps, so that file lookups which may block run in a
 * job. Run copies the contents of the controls into the job, which splits the parameters, picks
 * the program and looks it up; Start_timer then polls until Take_resolved finds the job ended and
 * launches from its result. Resolving holds one job at a time, so a newer run replaces an older
 * one still being resolved. Run, Cancel and closing only hide the window, which therefore goes on
 * polling while out of sight.
 */
#include "tools/run.h"

#include <optional>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/process.h"
#include "base/text/text.h"
#include "base/text/text_lines.h"
#include "base/text/ui_text_ids.h"
#include "draw/colors.h"
#include "draw/paintbox.h"
#include "gui/label.h"
#include "gui/native/clipboard.h"
#include "tools/tool_host.h"
#include "panel/launch.h"

KX_DEFINE(C_Run)

#define KX_RUN_TEXT(key) Ui_text(Ui_id("Run_with_parameters", key))

DynAStr Run_parameter_arguments(std::string_view text) {
    DynAStr arguments;
    size_t at = 0;
    std::string_view line;
    while (Next_line(text, at, line)) {
        // Blank lines between parameters are dropped and never become empty arguments.
        if (line.empty()) continue;
        // A path is one argument, whatever it holds.
        if (Entry_exists(std::string(line))) {
            arguments.Append(Str(line));
            continue;
        }
        // Only a line that names no existing entry is split, and it may then give several
        // arguments. The arguments keep the order of the lines.
        for (const Str& a : Args_split(line)) arguments.Append(a);
    }
    return arguments;
}

Run_plan Run_plan_for(const Str& file, const DynAStr& arguments) {
    Run_plan plan;
    // The executable test comes first, so a script with execute permission is started directly.
    // One without it goes to the shell as the first argument: "/d/x.SH" with the parameters a and
    // b becomes /bin/sh /d/x.SH a b. The extension is lowered before the comparison, so capitals
    // match too. Anything else is marked as a document.
    if (File_is_executable(file)) {
        plan.Program = file;
        plan.Arguments = arguments.Copy();
    } else if (Str_lower(Path_ext(file).View()) == ".sh") {
        plan.Program = "/bin/sh";
        plan.Arguments.Append(file);
        for (const Str& a : arguments) plan.Arguments.Append(a);
    } else {
        plan.Program = file;
        plan.Arguments = arguments.Copy();
        plan.Document = true;
    }
    return plan;
}

void C_Run::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    St_sizes_col__C_Form fill = New_sizes_col();
    fill.size = 100;
    Add_column("COL_MAIN", 0, fill);
    New_label(self, KX_RUN_TEXT("WorkingDir"))->name = "LABEL_2";
    C_Paintbox::Create_in_form(self, "PAINTBOX_2", "")->Set_height(14);
    Work_dir = New_edit_read_only(self, "WORK_DIR");
    New_label(self, Str())->name = "LABEL_3";
    Browse_button = New_button(self, "BROWSE", KX_RUN_TEXT("Browse"));
    Dir_dialog = New_dir_dialog(self, "DIALOG_DIR");
    New_label(self, KX_RUN_TEXT("Parameters"));
    C_Paintbox::Create_in_form(self, "PAINTBOX_1", "")->Set_height(14);
    Params_edit = New_memo(self, "PARAMETERS", 2 | 4);
    Params_edit->Set_stretch(true);
    Add_column("COL_BUTTONS", 4, New_sizes_col());
    Run_button = New_button(self, "RUN", KX_RUN_TEXT("RunEnter"));
    Run_button->Make_default();
    Cancel_button = New_button(self, "CANCEL", KX_RUN_TEXT("Cancel"));
    Cancel_button->Make_cancel();
    St_sizes_col__C_Form run_as = New_sizes_col();
    run_as.size = 20;
    Add_column("COL_RUNAS", 4, run_as);
    Run_as = New_checkbox(self, "RUN_AS", "Run as another user");
    // Runs only between Run, which enables it, and Take_resolved, which switches it off once the
    // job has ended.
    Start_timer = New_timer_disabled(self, "TIMER_START", 20);
    Set_size(0, 520, 320);
}

void C_Run::Release_fields() {
    Params_edit = Ref<C_Memo>();
    Cancel_button = Run_button = Browse_button = Ref<C_Button>();
    Work_dir = Ref<C_Edit>();
    Dir_dialog = Ref<C_Dialog_dir>();
    Run_as = Ref<C_Checkbox>();
    Start_timer = Ref<C_Timer>();
    // The stop has to be asked for while Resolving still refers to the job; the next line lets go
    // of it.
    Resolving.Request_stop();
    Resolving = Job<Run_resolved>();
    Main_window = Weak<C_Form>();
    Program = Last_message = Str();
    C_Form_common::Release_fields();
}

void C_Run::On_theme_changed() {
    KX_NULL_RETURN();
    C_Form_common::On_theme_changed();
    // Done after the base class has handled the change, so the colours set here are the last ones
    // applied.
    Take_colors();
}

void C_Run::Take_colors() {
    const Tool_host_ref main = Tool_host_of(Main_window);
    // Without a main window the form keeps the colours it has.
    if (!main.Is_null())
        Set_colors(main->Theme_fore_color(0xFF000000),
                   Color_average(main.Form()->background_color, main->Theme_back_color(0xFF00FF00)));
}

void C_Run::On_show() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Take_colors();
    Set_caption(KX_RUN_TEXT("Run") + " " + Path_name(Program));
    if (Clipboard_has_files()) {
        DynAStr files;
        Clipboard_get_files(files);
        // One path to a line is the form Run_parameter_arguments expects: each existing path stays
        // a single argument even when it holds blanks. This replaces what was typed before;
        // without files on the clipboard the old parameters stay.
        Params_edit->Set_text(Str_join(files, "\r\n"));
    }
    C_Form_common::On_show();
}

void C_Run::Run() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Last_message = Str();
    // The controls are read here, before the job starts. The job gets these copies and never
    // touches the window, which may be hidden or released meanwhile.
    const std::string program = Program.Text(), folder = Work_dir->Text().Text(), params = Params_edit->Text().Text();
    const bool run_as = Run_as->Checked();
    // The program, its parameters and the folder may lie on a mount that may block.
    Resolving.Request_stop();
    Resolving = Job<Run_resolved>::Start(Job_lane_of_paths(program, folder), [program, folder, params, run_as](Job_context<Run_resolved>& c) {
        Run_resolved r;
        const Run_plan plan = Run_plan_for(Str(program), Run_parameter_arguments(params));
        r.program = plan.Program.Text();
        for (const Str& a : plan.Arguments) r.arguments.push_back(a.Text());
        r.document = plan.Document;
        // A working folder that does not exist is ignored.
        if (!folder.empty() && Dir_exists(Str(folder))) r.folder = folder;
        r.run_as = run_as;
        // Only the lookup that the chosen way of starting needs is made. Take_resolved branches on
        // the same run_as flag, so it reads just the field that was filled.
        if (run_as) r.pkexec_found = !Program_find("pkexec").Empty();
        else r.resolved = kx_launch::Resolve_program(r.program);
        c.Post(std::move(r));
    });
    // The result is picked up by this timer, which goes on after the window hides on the next
    // line.
    Start_timer->Set_enabled(true);
    Hide();
}

bool C_Run::Take_resolved() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    // False means there is nothing to take yet, and the timer stays on. Every later return gives
    // true: the job has been taken, whatever came of it.
    if (Resolving.Is_null() || !Resolving.Is_ended()) return false;
    Start_timer->Set_enabled(false);
    // Stays empty when the job ended without posting a result, which is told apart below from a
    // result with empty fields.
    std::optional<Run_resolved> got;
    Resolving.Drain(Job_budget(10), [&](Job_result<Run_resolved>& x) { got = std::move(x.value); });
    // Cleared before anything is started, so a further call finds no job and cannot start the
    // program a second time.
    Resolving = Job<Run_resolved>();
    if (!got) return true;  // cancelled
    const Run_resolved& r = *got;
    DynAStr arguments;
    for (const std::string& a : r.arguments) arguments.Append(Str(a));
    if (r.run_as) {
        if (!r.pkexec_found)
            Last_message = "Run as another user needs pkexec, which is not installed";
        else if (Run_program_shell_args(Str(r.program), arguments, true, true) == 0)
            Last_message = "Could not start " + Program;
    } else {
        // Not waited for: the handle goes, the program is reaped in the background.
        bool waitable = true;
        Str status;
        kx_launch::Start_resolved(r.resolved, Str(r.program), arguments, Str(r.folder), waitable, status);
        // An empty status leaves Last_message empty, and then nothing is shown in the main window.
        Last_message = status;
    }
    const Tool_host_ref main = Tool_host_of(Main_window);
    // The main window may be gone by now; the text still stays in Last_message until the next Run
    // clears it.
    if (!Last_message.Empty() && !main.Is_null()) main->Status_message(Last_message, 8, 0xFF0000C0);
    return true;
}

void C_Run::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Start_timer.Get()) {
        // Its return value is not needed here: it switches the timer off itself once the job has
        // ended.
        Take_resolved();
        return;
    }
    C_Form_common::On_timer();
}

void C_Run::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const C_Control* s = event_sender.Get();
    if (s == Browse_button.Get()) {
        // The dialog opens at the folder already chosen, if there is one. Leaving it without a
        // choice keeps the working folder as it was.
        if (!Work_dir->Text().Empty()) Dir_dialog->Start_folder = Work_dir->Text();
        if (Dir_dialog->Execute()) Work_dir->Set_text(Dir_dialog->Chosen_folder);
    } else if (s == Cancel_button.Get()) {
        Hide();
    } else if (s == Run_button.Get()) {
        Run();
    } else {
        C_Form_common::On_click();
    }
}

bool C_Run::On_close_query() {
    KX_NULL_RETURN(false);
    // A job still resolving is not stopped by closing, so a program already asked for is started
    // all the same.
    Hide();
    return true;  // kept for the next use
}
