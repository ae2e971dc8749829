// Starting programs for a panel's selection: a parameter template becomes an
// argument vector, and the main window keeps one program it waits for and
// one queued to start when that one has ended; each panel offers its single
// selected file. Nothing here blocks: the refresh tick polls the processes.
//
// Templates are the user's own command lines, so they run, but a name never
// becomes part of a command line: the template is split into arguments first
// (Args_split's rules), then each placeholder is replaced where it stands
// (base/system/names_in_commands.h): a whole argument or one glued to text
// written without quotes gets the exact bytes; inside quoted text, a shell's
// script gets the names as positional parameters ("${1}"), and any other
// program's text takes plain names only, else nothing starts.
//   %1  the selected paths: a word holding it, written without quotes, is
//       repeated once per item, each copy with one full path; in quoted text
//       the paths stand joined by blanks. A later "%1" stays as typed.
//       Without "%1" the paths are appended as arguments; an empty template
//       gives the paths alone.
//   %p  the panel's folder     %s  its last name ("" for "/")
//   %f  the first item's name without its extension    %e  that extension
//   %d  the date yyyy-MM-dd    %t  the time hh-mm-ss
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/default_app.h"
#include "base/system/process.h"
#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "gui/native/qx9_types.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

struct St_application_assoc__C_Open_by;

// A launched, queued or offered program. An empty Program means "none".
struct St_launch_process__C_Directory : Structure_any {
    Str Program;                     // the program, or the file a default application opens
    Str Parameters;                  // the arguments as one text, for showing
    St_rect Box;                     // where the open-with bar last drew its box (hit tests)
    uint8_t State = 0;               // kLaunch_waited, kLaunch_queued, kLaunch_offered
    Str Run_on_finish;               // a command line run when the waited program has ended
    Rec_array<DynAStr> Arguments;    // what the program gets
    Str Work_dir;                    // the panel's folder at the launch
};
inline constexpr uint8_t kLaunch_waited = 0;
inline constexpr uint8_t kLaunch_queued = 1;
inline constexpr uint8_t kLaunch_offered = 2;

// What a template is expanded with.
struct Launch_input {
    Str Folder;      // the panel's folder
    DynAStr Items;   // selected names in selection order; a folder's ends with "/"
    Date_time Now;   // for %d and %t
};

namespace kx_launch {

// The panel's folder with the name: the item's full path.
Str Item_path(std::string_view folder, std::string_view name);
// The argument vector of `parameters` for `program` (see above); none, and
// in `refused` which name can't go where, when a name is no plain name in a
// text that no known shell reads.
DynAStr Template_arguments(std::string_view program, std::string_view parameters, const Launch_input& input,
                           Str& refused);
// Why the item at the path can't be started or opened ("" when it can: a
// regular file or a folder, also through links): a FIFO, socket or device is
// never handed to a program that would open it, and a dangling link or a
// link loop says so instead of failing silently.
Str Unstartable_reason(const Str& path);
// What a program text turns out to be, found by looking at the file system
// (a job's work: a document on a slow mount must not hold the window).
struct Resolved_program {
    enum Kind { Program, Document, Unopened, Unstartable } kind = Unopened;
    Desktop_app app;   // Document: its default application
    std::string why;   // Unstartable: the reason (a FIFO, a dangling link ...)
    std::string item;  // Unstartable: the item given to the program the reason is about ("": the program)
    // A template's launch: the arguments of its template, or why a name
    // can't go in (then nothing starts).
    bool templated = false;
    std::vector<std::string> arguments;
    std::string refused;
};
Resolved_program Resolve_program(const std::string& program);
// Starts what was resolved, with the arguments after it, in `folder`. A
// document's application gets the document and the arguments as files
// (relative ones in `folder`) through GIO's launch.
Ref<C_Process> Start_resolved(const Resolved_program& r, const Str& program, const DynAStr& arguments,
                              const Str& folder, bool& waitable, Str& status);

}  // namespace kx_launch

// The six queue commands, as the panel's dispatcher passes them on.
inline constexpr std::string_view kCmd_process_terminate = "PROCESS_TERMINATE";
inline constexpr std::string_view kCmd_process_stop_waiting = "PROCESS_STOP_WAITING";
inline constexpr std::string_view kCmd_remove_from_queue = "REMOVE_FROM_QUEUE";
inline constexpr std::string_view kCmd_launch_queued = "LAUNCH_QUEUED";
inline constexpr std::string_view kCmd_launch_process = "LAUNCH_PROCESS";
inline constexpr std::string_view kCmd_queue_process = "QUEUE_PROCESS";
bool Is_queue_command(std::string_view id);

KX_DECLARE(C_Process_queue)

// The main window's waited and queued programs (shared by all its panels).
// A finish command is started, never waited for on this thread: the waited
// record stays, with its finish command running, until that has ended too.
class C_Process_queue : public QX9_object {
    KX_CLASS(C_Process_queue)
public:
    St_launch_process__C_Directory Waited_process;
    Ref<C_Process> Waited_handle;
    St_launch_process__C_Directory Queued_process;
    Ref<C_Process> Finish_handle;    // the waited program's finish command while it runs
    // The waited record's program being looked up (a document's default
    // application) by a job; the refresh tick starts it when the answer comes.
    Job<kx_launch::Resolved_program> Resolving;
    // Launches of associations whose program a job is looking up, oldest
    // first; the refresh tick starts each once its own and every older
    // lookup has ended.
    struct Launch_pending {
        Job<kx_launch::Resolved_program> Lookup;
        St_launch_process__C_Directory Record;   // its program, arguments, finish command and folder
        bool Dont_wait = false;
    };
    std::deque<Launch_pending> Launching;
    double Stripe_phase = 0;         // pixels the waited box's stripes have moved
    // The window's side: repaint the list, a status-line text.
    std::function<void()> On_repaint;
    std::function<void(const Str&)> On_status;
    // A start that is not waited for brings the window forward 100 ms later
    // (the refresh tick asks Take_raise).
    bool Raise_pending = false;
    Date_time Raise_at;
    bool Take_raise(Date_time now);

    void Release_fields() override;

    // Starts an application of the associations file with the arguments of
    // its template for the selection, in the selection's folder, once a job
    // has looked its program up (the refresh tick's Finish_check starts it);
    // waits for it unless it is Dont_wait. The job also places the names
    // (it reads the template for the program the word leads to): a name the
    // template can't take starts nothing and the status line names it and
    // the template. A `checked` item (the one Enter opens) must be startable
    // too: the job looks at it, as it may lie on a mount that waits.
    void Launch_template(const St_application_assoc__C_Open_by& app, const Launch_input& input,
                         const Str& checked = Str());
    // Starts a queued or offered record in `folder`; it becomes the waited one.
    void Start_record(const St_launch_process__C_Directory& record, const Str& folder);
    // The refresh tick's poll: starts the launches that were looked up, and
    // answers whether the waited program went. A queued program then starts
    // in `folder`, the polling panel's.
    bool Finish_check(const Str& folder);
    // The six queue commands; `offer` is the panel's Launch_offer. Answers
    // whether the id was one of them.
    bool Command(std::string_view id, const St_launch_process__C_Directory& offer, const Str& folder);
    bool Is_waiting() { return !Waited_process.Program.Empty(); }

private:
    void Start_launched();
    void Start_launch(const Launch_pending& p, const kx_launch::Resolved_program& r);
    void Start_finish_command(const Str& command, const Str& folder);
    void End_waited(const Str& folder);
    void Repaint();
    void Status(const Str& text);
};
