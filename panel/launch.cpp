#include "panel/launch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/system/default_app.h"
#include "base/system/names_in_commands.h"
#include "base/system/os_calls.h"
#include "base/system/process.h"
#include "base/system/volumes.h"
#include "panel/open_by.h"

KX_DEFINE(C_Process_queue)

namespace kx_launch {

namespace {

// The folder's own name: after the last "/" once one trailing "/" is gone.
std::string_view Folder_name(std::string_view folder) {
    if (folder.ends_with('/')) folder.remove_suffix(1);
    return folder.substr(folder.rfind('/') + 1);
}

// A name's extension starts at its last "."; a leading dot (".profile")
// starts no extension.
size_t Extension_dot(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// What the placeholders stand for: the selection's paths ("%1", a list that
// stands at its first use only), the folder and the first item's name parts,
// and the date and time we make.
kx_command::Command_syntax Template_syntax(const Launch_input& in, const std::vector<std::string>& paths) {
    std::string first = std::string(in.Items.Get(0).View());
    const bool folder = first.ends_with('/');
    if (folder) first.pop_back();
    const size_t dot = folder ? std::string::npos : Extension_dot(first);
    kx_command::Command_syntax s;
    s.once = '1';
    s.codes['1'] = {paths, true, false};
    s.codes['p'] = {{std::string(in.Folder.View())}, false, false};
    s.codes['s'] = {{std::string(Folder_name(in.Folder.View()))}, false, false};
    s.codes['f'] = {{dot == std::string::npos ? first : first.substr(0, dot)}, false, false};
    s.codes['e'] = {{dot == std::string::npos ? std::string() : first.substr(dot + 1)}, false, false};
    s.codes['d'] = {{std::string(Date_time_format(in.Now, "[YYYY-MM-DD]").View())}, false, true};
    s.codes['t'] = {{std::string(Date_time_format(in.Now, "[HH-mm-ss]").View())}, false, true};
    return s;
}

// A relative program path names a file of the folder the program starts in
// (C_Process::Start_with reads it so): it is looked up there too.
std::string Program_in(std::string_view program, std::string_view folder) {
    if (program.starts_with('/') || program.find('/') == std::string_view::npos || folder.empty())
        return std::string(program);
    return Item_path(folder, program).Text();
}

}  // namespace

Str Item_path(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.ends_with('/')) path += '/';
    path += name;
    return Str(std::move(path));
}

DynAStr Template_arguments(std::string_view program, std::string_view parameters, const Launch_input& input,
                           Str& refused) {
    refused = Str();
    DynAStr out;
    std::vector<std::string> paths;
    for (const Str& name : input.Items) paths.push_back(Item_path(input.Folder.View(), name.View()).Text());
    if (paths.empty()) return out;
    const std::vector<kx_command::Written_word> words = kx_command::Split_template(parameters);
    bool list_used = false;
    for (const kx_command::Written_word& w : words) list_used = list_used || w.text.find("%1") != std::string::npos;
    // Read for the program the word leads to: a job's work (Launch_template).
    const kx_command::Placed_names placed = kx_command::Place_names(
        Program_in(program, input.Folder.View()), words, Template_syntax(input, paths), list_used ? std::vector<std::string>() : paths, true);
    if (placed.Refused()) {
        refused = Str("Not started: " + kx_command::Refusal_text(placed, "the template \"" + std::string(program) +
                                                                              " " + std::string(parameters) + "\""));
        return out;
    }
    for (const std::string& a : placed.arguments) out.Append(Str(a));
    return out;
}

Str Unstartable_reason(const Str& path) {
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, path, &st, 0) != 0) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && kx_os::Fstatat(AT_FDCWD, path, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
            return Str("the link's target does not exist");
        if (error == ELOOP) return Str("the link leads round in a loop");
        return Str(std::strerror(error));
    }
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return Str();
    if (S_ISFIFO(st.st_mode)) return Str("it is a named pipe (FIFO)");
    if (S_ISSOCK(st.st_mode)) return Str("it is a socket");
    return Str("it is a device");
}

Resolved_program Resolve_program(const std::string& program) {
    Resolved_program r;
    if (!Program_find(program).Empty()) {
        r.kind = Resolved_program::Program;
        return r;
    }
    if (program.find('/') != std::string::npos) {
        const Str why = Unstartable_reason(Str(program));
        if (!why.Empty()) {
            r.kind = Resolved_program::Unstartable;
            r.why = why.Text();
            return r;
        }
    }
    if (File_exists_literal(Str(program))) {
        r.kind = Default_app_for_file(program, r.app) ? Resolved_program::Document : Resolved_program::Unopened;
    } else {
        r.kind = Resolved_program::Program;  // not there: the start says so
    }
    return r;
}

Ref<C_Process> Start_resolved(const Resolved_program& r, const Str& program, const DynAStr& arguments,
                              const Str& folder, bool& waitable, Str& status) {
    waitable = true;
    if (r.kind == Resolved_program::Unstartable) {
        waitable = false;
        status = "Can't open " + (r.item.empty() ? program : Str(r.item)) + ": " + Str(r.why);
        return Ref<C_Process>();
    }
    // A document opens with its default application's own program, which
    // can be waited for; xdg-open hands it over and ends at once.
    if (r.kind == Resolved_program::Document) {
        std::vector<std::string> files{program.Text()};
        for (const Str& a : arguments)
            files.push_back(a.View().starts_with('/') || folder.Empty() ? a.Text() : Item_path(folder.View(), a.View()).Text());
        std::string error;
        const std::vector<int64_t> pids = Desktop_app_launch(r.app, files, folder.Text(), error);
        // An entry that takes one file at a time starts one program per
        // file: the first is waited for, the others are reaped when they end.
        Ref<C_Process> p = C_Process::Adopt(pids.empty() ? 0 : pids[0]);
        for (size_t i = 1; i < pids.size(); ++i) C_Process::Adopt(pids[i]);
        // No process and no error: the entry was started through D-Bus,
        // which gives nothing to wait for.
        if (pids.empty()) waitable = false;
        if (!error.empty())
            status = "Could not start " + Str(r.app.name.empty() ? r.app.id : r.app.name) + " for " + program + ": " +
                     Str(error);
        return p;
    }
    if (r.kind == Resolved_program::Unopened) {
        waitable = false;
        status = "No default application found for " + program + ": opened with xdg-open, not waited for";
    }
    const Ref<C_Process> p = C_Process::Start_args(program, arguments, true, folder);
    if (p->process_id == 0) status = "Could not start " + program;
    return p;
}

}  // namespace kx_launch

bool Is_queue_command(std::string_view id) {
    return id == kCmd_process_terminate || id == kCmd_process_stop_waiting || id == kCmd_remove_from_queue ||
           id == kCmd_launch_queued || id == kCmd_launch_process || id == kCmd_queue_process;
}

void C_Process_queue::Release_fields() {
    Resolving.Request_stop();
    Resolving = Job<kx_launch::Resolved_program>();
    for (Launch_pending& p : Launching) p.Lookup.Request_stop();
    Launching.clear();
    Waited_handle = Ref<C_Process>();
    Finish_handle = Ref<C_Process>();
    Waited_process = St_launch_process__C_Directory();
    Queued_process = St_launch_process__C_Directory();
    On_repaint = nullptr;
    On_status = nullptr;
    QX9_object::Release_fields();
}

bool C_Process_queue::Take_raise(Date_time now) {
    KX_NULL_RETURN(false);
    if (!Raise_pending || Date_time_to_ms(now) < Date_time_to_ms(Raise_at)) return false;
    Raise_pending = false;
    return true;
}

void C_Process_queue::Repaint() {
    if (On_repaint) On_repaint();
}

void C_Process_queue::Status(const Str& text) {
    if (On_status) On_status(text);
}

void C_Process_queue::Start_finish_command(const Str& command, const Str& folder) {
    const DynAStr words = Command_line_split(command.View());
    DynAStr rest = words.Copy();
    rest.Delete_range(0, 1);
    Finish_handle = C_Process::Start_args(words.Get(0), rest, true, folder);
    if (Finish_handle->process_id == 0) Status("Could not start the finish command " + command);
}

void C_Process_queue::Launch_template(const St_application_assoc__C_Open_by& app, const Launch_input& input,
                                      const Str& checked) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // The template's words are read for the program its word leads to
    // (PATH, links), which the lookup job finds along with what the program
    // is; a name the template can't take starts nothing when it answers.
    Launch_pending p;
    p.Record.Program = app.Program;
    p.Record.Run_on_finish = app.Run_on_finish;
    p.Record.Work_dir = input.Folder;
    p.Record.State = kLaunch_waited;
    p.Dont_wait = app.Dont_wait;
    std::vector<std::string> items;
    for (const Str& i : input.Items) items.push_back(i.Text());
    const Job_lane lane = checked.Empty() ? Job_lane_of_path(app.Program.View())
                                          : Job_lane_of_paths(app.Program.View(), checked.View());
    p.Lookup = Job<kx_launch::Resolved_program>::Start(
        lane, [program = app.Program.Text(), parameters = app.Parameters.Text(), folder = input.Folder.Text(), items,
               now = input.Now, item = checked.Text()](Job_context<kx_launch::Resolved_program>& c) {
            Launch_input in;
            in.Folder = Str(folder);
            for (const std::string& i : items) in.Items.Append(Str(i));
            in.Now = now;
            Str refused;
            const DynAStr arguments = kx_launch::Template_arguments(program, parameters, in, refused);
            kx_launch::Resolved_program r;
            if (!refused.Empty()) {
                r.kind = kx_launch::Resolved_program::Unstartable;
                r.refused = refused.Text();
            } else {
                const Str why = item.empty() ? Str() : kx_launch::Unstartable_reason(Str(item));
                if (why.Empty()) {
                    r = kx_launch::Resolve_program(kx_launch::Program_in(program, folder));
                } else {
                    r.kind = kx_launch::Resolved_program::Unstartable;
                    r.why = why.Text();
                    r.item = item;
                }
            }
            r.templated = true;
            for (const Str& a : arguments) r.arguments.push_back(a.Text());
            c.Post(std::move(r));
        });
    Launching.push_back(std::move(p));
}

void C_Process_queue::Start_launched() {
    while (!Launching.empty() && Launching.front().Lookup.Is_ended()) {
        Launch_pending p = std::move(Launching.front());
        Launching.pop_front();
        kx_launch::Resolved_program r;
        for (Job_result<kx_launch::Resolved_program>& x : p.Lookup.Take_all()) r = std::move(x.value);
        if (!r.refused.empty()) {
            Status(Str(r.refused));  // nothing starts, not the finish command either
            continue;
        }
        if (r.templated) {
            for (const std::string& a : r.arguments) p.Record.Arguments.Append(Str(a));
            p.Record.Parameters = Args_join(p.Record.Arguments);
        }
        Start_launch(p, r);
    }
}

void C_Process_queue::Start_launch(const Launch_pending& p, const kx_launch::Resolved_program& r) {
    const St_launch_process__C_Directory& record = p.Record;
    bool waitable = true;
    Str status;
    const Ref<C_Process> process =
        kx_launch::Start_resolved(r, record.Program, record.Arguments, record.Work_dir, waitable, status);
    if (!status.Empty()) Status(status);
    // Only a program that did not start is not waited for: one that ended
    // at once is ended by the next check, like any other.
    if (p.Dont_wait || !waitable || process->process_id == 0) {
        if (p.Dont_wait) {
            Raise_pending = true;
            Raise_at = Date_time_from_ms(Date_time_to_ms(Date_time_now()) + 100);
        }
        // Nothing to wait for: the finish command starts now, in the panel's
        // folder, and is not waited for either.
        if (!record.Run_on_finish.Empty()) {
            const Ref<C_Process> keep = Finish_handle;
            Start_finish_command(record.Run_on_finish, record.Work_dir);
            Finish_handle = keep;
        }
        return;
    }
    // A program waited for before is forgotten: it runs on, its finish command never does.
    Resolving.Request_stop();
    Resolving = Job<kx_launch::Resolved_program>();
    Waited_process = record;
    Waited_handle = process;
    Finish_handle = Ref<C_Process>();
    Repaint();
}

void C_Process_queue::Start_record(const St_launch_process__C_Directory& record, const Str& folder) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    St_launch_process__C_Directory copy = record;
    if (copy.Program.Empty()) return;
    // The program is one path, never split: an offered file in a folder with
    // blanks opens as that file. What it is (a program, a document and its
    // application) is looked up by a job; the refresh tick starts it.
    Resolving.Request_stop();
    Resolving = Job<kx_launch::Resolved_program>::Start(
        Job_lane_of_path(copy.Program.View()),
        [program = copy.Program.Text()](Job_context<kx_launch::Resolved_program>& c) { c.Post(kx_launch::Resolve_program(program)); });
    Waited_handle = Ref<C_Process>();
    Finish_handle = Ref<C_Process>();
    Queued_process = St_launch_process__C_Directory();
    copy.State = kLaunch_waited;
    copy.Work_dir = folder;
    Waited_process = copy;
    Repaint();
}

void C_Process_queue::End_waited(const Str& folder) {
    Resolving.Request_stop();
    Resolving = Job<kx_launch::Resolved_program>();
    Waited_process = St_launch_process__C_Directory();
    Waited_handle = Ref<C_Process>();
    Finish_handle = Ref<C_Process>();
    Repaint();
    if (!Queued_process.Program.Empty()) Start_record(Queued_process, folder);
}

bool C_Process_queue::Finish_check(const Str& folder) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    Start_launched();
    if (Waited_process.Program.Empty()) return false;
    if (!Resolving.Is_null()) {
        if (!Resolving.Is_ended()) {
            Repaint();
            return false;
        }
        kx_launch::Resolved_program r;
        for (Job_result<kx_launch::Resolved_program>& x : Resolving.Take_all()) r = std::move(x.value);
        Resolving = Job<kx_launch::Resolved_program>();
        bool waitable = true;
        Str status;
        Waited_handle = kx_launch::Start_resolved(r, Waited_process.Program, Waited_process.Arguments,
                                                  Waited_process.Work_dir, waitable, status);
        // Not waitable: the next finish check ends it.
        if (!waitable) Waited_handle = Ref<C_Process>();
        if (!status.Empty()) Status(status);
        Repaint();
        return false;
    }
    if (!Finish_handle.Is_null()) {
        if (!Finish_handle->Is_finished()) {
            Repaint();
            return false;
        }
        End_waited(folder);
        return true;
    }
    if (!Waited_handle->Is_finished()) {
        Repaint();  // moves the stripes of the waited box
        return false;
    }
    if (!Waited_process.Run_on_finish.Empty()) {
        // In the waited program's folder; when the program is a bare name, the
        // folder of the program it named.
        Str dir = Path_dir(Waited_process.Program);
        if (dir.Empty()) dir = Path_dir(Program_find(Waited_process.Program.View()));
        Start_finish_command(Waited_process.Run_on_finish, dir);
        if (Finish_handle->process_id != 0) {
            Repaint();
            return false;
        }
    }
    End_waited(folder);
    return true;
}

bool C_Process_queue::Command(std::string_view id, const St_launch_process__C_Directory& offer, const Str& folder) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (id == kCmd_process_terminate) {
        Waited_handle->Terminate();
    } else if (id == kCmd_process_stop_waiting) {
        // The program runs on and its finish command never runs.
        Resolving.Request_stop();
        Resolving = Job<kx_launch::Resolved_program>();
        Waited_process = St_launch_process__C_Directory();
        Waited_handle = Ref<C_Process>();
        Finish_handle = Ref<C_Process>();
        if (!Queued_process.Program.Empty()) Start_record(Queued_process, folder);
        Repaint();
    } else if (id == kCmd_remove_from_queue) {
        Queued_process = St_launch_process__C_Directory();
        Repaint();
    } else if (id == kCmd_launch_queued) {
        Start_record(Queued_process, folder);
    } else if (id == kCmd_launch_process) {
        Start_record(offer, folder);
    } else if (id == kCmd_queue_process) {
        Queued_process = offer;
        Queued_process.State = kLaunch_queued;
        Repaint();
    } else {
        return false;
    }
    return true;
}
