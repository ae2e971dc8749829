// The run dialog: starts a file of a folder view as a program with the
// parameters typed (one line each; a line naming an existing file or folder
// is one argument, as the clipboard's paths are, any other is split like a
// template), optionally in a chosen working folder, optionally through
// pkexec. It is a window of its own, kept by its creator and hidden after a
// start or on Cancel.
#pragma once

#include "dialogs/dialog_dir.h"
#include "dialogs/form_common.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/edit.h"
#include "gui/memo.h"
#include "gui/form.h"
#include "gui/timer.h"
#include "base/threads/job.h"
#include "panel/launch.h"

KX_DECLARE(C_Run)

// What the run dialog's job found out about a start (the file checks of its
// parameters, working folder and program), for the start on the window's thread.
struct Run_resolved {
    std::string program;                 // "" when the file can't be started at all
    std::vector<std::string> arguments;
    bool document = false;
    std::string folder;                  // "" when it does not exist
    bool run_as = false;
    bool pkexec_found = false;
    kx_launch::Resolved_program resolved;
};

// What a start of the dialog runs: the program and its arguments.
struct Run_plan {
    Str Program;          // "" when the file can't be started at all
    DynAStr Arguments;
    bool Document = false;  // opened with its default application
};
// The parameter lines as arguments.
DynAStr Run_parameter_arguments(std::string_view text);
// An executable file runs directly, a ".sh" file without an x bit through
// /bin/sh, any other file opens with its default application.
Run_plan Run_plan_for(const Str& file, const DynAStr& arguments);

class C_Run : public C_Form_common {
    KX_CLASS(C_Run)
public:
    using C_Form_common::C_Form_common;
    Ref<C_Memo> Params_edit;
    Ref<C_Button> Cancel_button;
    Ref<C_Button> Run_button;
    Ref<C_Edit> Work_dir;
    Ref<C_Button> Browse_button;
    Ref<C_Dialog_dir> Dir_dialog;
    Ref<C_Checkbox> Run_as;
    Weak<C_Form> Main_window;  // the main window (its Tool_host)
    Str Program;  // full path of the file to start, set before showing
    Str Last_message;  // what the last start could not do ("" when it went)
    Ref<C_Timer> Start_timer;  // takes the resolving job's answer and starts
    Job<Run_resolved> Resolving;

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    void On_theme_changed() override;
    // The main window's text colour on a mix of its ground and green.
    void Take_colors();
    void On_click() override;
    bool On_close_query() override;
    void On_timer() override;
    // The Run button's work: the file checks go to a job, the start follows
    // on the timer's tick once it answers (Take_resolved).
    void Run();
    // Starts what the job resolved, once it has; true when it was taken.
    bool Take_resolved();
};
