// kestrel_fileop_driver: one file operation through a real main window, for
// tests that end its process, make its calls fail or change files under it.
//
//   kestrel_fileop_driver --home H --from FOLDER [--move] --to TARGET [--to TARGET2 ...]
//                         [--answer yes|no] [--overwrite-all] [--no-shorten] [--files-answer A] [--dirs-answer A]
//                         [--timeout-ms N] [--close-after-ms N] [--scan-only] NAME...
//   kestrel_fileop_driver --home H --from FOLDER --delete MODE [--answer yes|no] NAME...
//   kestrel_fileop_driver --home H --from FOLDER --rename SUFFIX NAME...
//   kestrel_fileop_driver --home H --from FOLDER --mkdir N
//   kestrel_fileop_driver --home H --from FOLDER [--move] --paste TARGET NAME...
//   kestrel_fileop_driver --home H --from FOLDER [--move] --drop TARGET NAME...
//   kestrel_fileop_driver --home H --start
//
// Sets HOME (and the XDG folders below it) to H, shows a C_Kestrel offscreen,
// opens FOLDER in its panel, selects the NAMEs there and starts one copy (or
// move) of them as the panel's "Copy to"/"Move to" does (several targets: one
// task with all of them). It runs the copy window until it is idle, then
// prints its report on stdout, one fact a line ("\n" in a path shown as \n):
//   idle 1|0
//   done N / skipped N / written BYTES
//   problem KIND MESSAGE          (each problem a prompt asked, or none settled)
//   journal KIND SOURCE > TARGET  (0 COPY, 1 MOVE, 2 RENAME)
//   report LINE                   (each line of the end report, when one came)
//   log TEXT                      (each entry of the last-messages window's log)
//   status TEXT                   (the main window's status line)
//   report TEXT                   (the report at the end, when there is one)
//   copy_ms N                     (from the command to the window's idle end:
//                                  the operation without the program's start)
// Questions answer --answer (default no). --overwrite-all makes the task
// overwrite every conflicting file and merge into every existing folder (as
// a Shift-paste does). --files-answer and --dirs-answer
// answer every conflict of the task as the conflict prompt's "for all" would
// ("OVERWRITE", "SKIP", "RenameSource", "RenameDest"; "MERGE" for folders);
// a conflict prompt that shows all the same is answered "SKIP", and the error
// prompt --errors-answer (default "SKIP"). --no-shorten turns the window's
// option "Shorten too long file names" off. KX_FAULT_PLAN (base/system/os_calls.h
// syntax) is armed just before the task starts, so its counts see only the
// operation's calls, not the window's start-up. --close-after-ms closes the
// main window that long after the start, as a user would mid-operation.
// --scan-only runs the task's scan alone, as the window does it before
// copying, and prints "files N", "bytes N" and "skipped N" (nothing is
// copied): the scan's cost beside a plain listing of the same tree.
// --delete runs the panel's delete command MODE ("RECYCLE", "PERMANENT_DEL",
// ...) on the selection instead, confirmed, and prints "idle", "ended_ms" (when
// the delete window said its end and hid), "idle_ms" (when its journal's job
// answered too), each "message" the window showed and the "status".
// --rename gives each NAME the new name NAME + SUFFIX, as the rename dialog's
// answer does (the window's renames job), and prints "idle", each "message"
// and the "status". --mkdir makes the folders d000, d001, ...
// (N of them) in FOLDER one after the other through the new-folder dialog
// (its name typed, its OK pressed, its creation job taken by its timer's
// step), and prints "idle", "made N" and each "message".
// --start only starts the program, as a user would after an unclean end:
// it shows the main window and waits until the window's start job is done
// with the journal (its repair of what an earlier run left open ends with
// this run's mark), prints "idle" and ends.
// --all selects every entry the folder view shows, as "Select all" does, in
// place of NAMEs.
// --paste puts the selection on the clipboard (cut with --move, else
// copied), opens TARGET in the panel and pastes there, as Ctrl+C or Ctrl+X
// and Ctrl+V do; --drop hands the selection to the main window as files
// dropped on TARGET are (a move with --move). Both then run the copy or
// move window as a copy does and print its report.
// Exit status: 0 idle, 1 timed out, 2 bad arguments or nothing to select.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program_start.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/system/sysinfo.h"
#include "base/threads/job.h"
#include "fileops/ask_merge_error.h"
#include "fileops/ask_overwrite.h"
#include "fileops/copy_move.h"
#include "fileops/delete.h"
#include "fileops/journal_writer.h"
#include "fileops/make_dir.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

namespace {

struct Options {
    std::string home, from;
    std::vector<std::string> targets, names;
    bool move = false;
    bool answer_yes = false;
    long timeout_ms = 600000;
    long close_after_ms = -1;
    std::string fault_plan;
    std::string files_answer, dirs_answer;
    bool overwrite_all = false;
    bool no_shorten = false;
    bool scan_only = false;
    std::string errors_answer = "SKIP";
    std::string delete_mode;
    bool select_all = false;
    std::string rename_suffix;
    long make_folders = 0;
    std::string paste_to, drop_to;
    bool start_only = false;
};
std::vector<std::string> g_asked;  // "KIND MESSAGE" of each problem a prompt showed
Options g_opt;
int g_status = 0;

std::string Shown(std::string_view s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

std::string Folder(std::string p) {
    if (!p.ends_with('/')) p += '/';
    return p;
}

bool Parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--home") { if (!value(g_opt.home)) return false; }
        else if (a == "--from") { if (!value(g_opt.from)) return false; }
        else if (a == "--to") { if (!value(v)) return false; g_opt.targets.push_back(Folder(v)); }
        else if (a == "--move") g_opt.move = true;
        else if (a == "--delete") { if (!value(g_opt.delete_mode)) return false; }
        else if (a == "--all") g_opt.select_all = true;
        else if (a == "--start") g_opt.start_only = true;
        else if (a == "--rename") { if (!value(g_opt.rename_suffix)) return false; }
        else if (a == "--mkdir") { if (!value(v)) return false; g_opt.make_folders = std::atol(v.c_str()); }
        else if (a == "--paste") { if (!value(v)) return false; g_opt.paste_to = Folder(v); }
        else if (a == "--drop") { if (!value(v)) return false; g_opt.drop_to = Folder(v); }
        else if (a == "--overwrite-all") g_opt.overwrite_all = true;
        else if (a == "--no-shorten") g_opt.no_shorten = true;
        else if (a == "--scan-only") g_opt.scan_only = true;
        else if (a == "--answer") { if (!value(v)) return false; g_opt.answer_yes = v == "yes"; }
        else if (a == "--files-answer") { if (!value(g_opt.files_answer)) return false; }
        else if (a == "--dirs-answer") { if (!value(g_opt.dirs_answer)) return false; }
        else if (a == "--errors-answer") { if (!value(g_opt.errors_answer)) return false; }
        else if (a == "--timeout-ms") { if (!value(v)) return false; g_opt.timeout_ms = std::atol(v.c_str()); }
        else if (a == "--close-after-ms") { if (!value(v)) return false; g_opt.close_after_ms = std::atol(v.c_str()); }
        else if (a.starts_with("--")) return false;
        else g_opt.names.push_back(a);
    }
    if (g_opt.start_only) return !g_opt.home.empty();
    if (g_opt.make_folders > 0) return !g_opt.home.empty() && !g_opt.from.empty();
    return !g_opt.home.empty() && !g_opt.from.empty() &&
           (!g_opt.targets.empty() || !g_opt.delete_mode.empty() || !g_opt.rename_suffix.empty() ||
            !g_opt.paste_to.empty() || !g_opt.drop_to.empty()) &&
           (!g_opt.names.empty() || g_opt.select_all);
}

void Settle(C_Kestrel& k) {
    // The listing comes from a job: its answer ends the wait (a hang guard aside).
    for (const int64_t end = Job_clock_ms() + 180000; Job_clock_ms() < end;) {
        k.Refresh_tick_step();
        const Ref<C_Directory> d = Ref_cast<C_Directory>(k.Current_content());
        if (!d.Is_null() && d->Listing_complete) return;
        Sleep_ms(10);
    }
}

void Report(C_Kestrel& k, const Ref<C_Copy_move>& w, bool idle) {
    std::printf("idle %d\n", idle ? 1 : 0);
    if (!w.Is_null()) {
        std::printf("done %lld\nskipped %lld\nwritten %.0f\n", static_cast<long long>(w->Done_count),
                    static_cast<long long>(w->Skipped), w->Bytes_written);
        for (const St_problem__C_Copy_move& p : w->Reported_problems)
            std::printf("problem %d %s\n", static_cast<int>(p.Kind), Shown(p.Message.View()).c_str());
        for (const std::string& a : g_asked) std::printf("problem %s\n", Shown(a).c_str());
        w->Flush_journal();
        for (const Copy_journal_entry& e : w->Journal_lines.Flushed)
            std::printf("journal %d %s > %s%s\n", e.kind, Shown(e.source.View()).c_str(),
                        Shown(e.destination.View()).c_str(), e.note.Empty() ? "" : (" " + e.note.Text()).c_str());
    }
    // The end report's lines and what went to the last-messages window.
    if (!w.Is_null()) {
        std::string_view text = w->Report_text.View();
        while (!text.empty()) {
            const size_t end = text.find("\r\n");
            std::printf("report %s\n", Shown(text.substr(0, end)).c_str());
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        }
    }
    for (const St_log_reports__C_Kestrel& l : k.Log_reports) std::printf("log %s\n", Shown(l.Text.View()).c_str());
    std::printf("status %s\n", Shown(k.Status_text.View()).c_str());
    if (!w.Is_null() && !w->Report_text.Empty()) std::printf("report %s\n", Shown(w->Report_text.View()).c_str());
    // The end's message window, as the user sees it (not only the status line).
    if (!w.Is_null() && !w->Report_window.Is_null() && w->Report_window->Is_visible())
        std::printf("message_window %s\n", Shown(w->Report_text.View()).c_str());
    std::fflush(stdout);
}

// Answers the prompts that show, as a user who skips every question would
// (unless the options give the answers), and keeps what they asked.
void Answer_prompts(C_Kestrel& k) {
    auto asked = [](int64_t kind, const Str& message) {
        g_asked.push_back(std::to_string(kind) + " " + message.Text());
    };
    for (const Ref<C_Ask_overwrite>& p : {k.Ask_overwrite_window, k.Ask_overwrite_empty_window}) {
        if (p.Is_null() || !p->Is_visible() || !p->Answer_text.Empty()) continue;
        asked(p->Conflict_kind, p->Message_label->Text());
        p->Preset_answer(Str(g_opt.files_answer.empty() ? "SKIP" : g_opt.files_answer));
    }
    if (!k.Ask_merge_window.Is_null() && k.Ask_merge_window->Is_visible() && k.Ask_merge_window->Answer_text.Empty()) {
        asked(2, k.Ask_merge_window->Message_label->Text());
        k.Ask_merge_window->Preset_answer(Str(g_opt.dirs_answer.empty() ? "SKIP" : g_opt.dirs_answer));
    }
    if (!k.Ask_error_window.Is_null() && k.Ask_error_window->Is_visible() && k.Ask_error_window->Answer_text.Empty()) {
        asked(k.Ask_error_window->Error_kind, k.Ask_error_window->Message_memo->Text());
        k.Ask_error_window->Preset_answer(Str(g_opt.errors_answer));
    }
}

void Print_messages(C_Kestrel& k, const Ref<C_Screen>& screen) {
    for (const Str& m : screen->quiet_texts) std::printf("message %s\n", Shown(m.View()).c_str());
    std::printf("status %s\n", Shown(k.Status_text.View()).c_str());
    std::fflush(stdout);
}

// The panel's delete command on the selection, its window ticked until idle.
void Run_delete(C_Kestrel& k, const Ref<C_Screen>& screen, const Ref<C_Directory>& view) {
    screen->preset_answer = 1;  // the command's confirmation
    const int64_t start = Job_clock_ms();
    view->Delete_selected(Str(g_opt.delete_mode));
    screen->preset_answer = g_opt.answer_yes ? 1 : 0;
    const Ref<C_Delete> w = k.Delete_window;
    bool idle = false;
    int64_t ended = -1;  // when the window said its end and hid
    const int64_t end = start + g_opt.timeout_ms;
    do {
        if (!w.Is_null()) {
            if (w->Busy()) w->Run_until_idle(5);  // a group's results, ticked
            else w->Process_list();
            if (ended < 0 && !w->Is_visible()) ended = Job_clock_ms();
        }
        idle = w.Is_null() || (!w->Busy() && !w->Is_visible());
        k.Process_messages();
    } while (!idle && Job_clock_ms() < end);
    std::printf("idle %d\nended_ms %lld\nidle_ms %lld\n", idle ? 1 : 0, static_cast<long long>(ended - start),
                static_cast<long long>(Job_clock_ms() - start));
    Print_messages(k, screen);
    g_status = idle ? 0 : 1;
}

// The rename dialog's answer for the selection: each name with the suffix.
void Run_renames(C_Kestrel& k, const Ref<C_Screen>& screen, const Ref<C_Directory>& view) {
    DynAStr from, to;
    for (const int64_t p : view->Selected) {
        const Str name = view->Names.Get(p);
        from.Append(name);
        std::string bare(name.View());
        if (bare.ends_with('/')) bare.pop_back();
        to.Append(Str(bare + g_opt.rename_suffix));
    }
    k.Start_renames(view->Path, from, to);
    const int64_t end = Job_clock_ms() + g_opt.timeout_ms;
    while (!k.Rename_folder.Empty() && Job_clock_ms() < end) {
        (void)k.Rename_job.Wait_ended(5);
        k.Take_renames();
    }
    const bool idle = k.Rename_folder.Empty();
    std::printf("idle %d\n", idle ? 1 : 0);
    Print_messages(k, screen);
    g_status = idle ? 0 : 1;
}

// The new-folder dialog, once per folder: the name typed, OK pressed, and
// its creation job taken as its timer takes it.
void Run_make_folders(C_Kestrel& k, const Ref<C_Screen>& screen) {
    long made = 0;
    bool idle = true;
    const int64_t end = Job_clock_ms() + g_opt.timeout_ms;
    for (long i = 0; i < g_opt.make_folders && idle; ++i) {
        // Each F7 shows the dialog afresh: one left over from the last item
        // would take its name as made already and make nothing.
        const Ref<C_Make_dir> d = Make<C_Make_dir>(screen);
        d->Owner = Ref_of<C_Form>(&k);
        d->Folder = Str(Folder(g_opt.from));
        d->Make_file = false;
        char name[32];
        std::snprintf(name, sizeof name, "d%03ld", i);
        d->Show();
        d->Name_edit->Set_text(Str(name));
        d->Create_item();
        while (d->Creating() && Job_clock_ms() < end) {
            Sleep_ms(1);
            d->Take_creation();
        }
        idle = !d->Creating();
        const bool stayed = d->Is_visible();  // it stayed open: a message said why
        Ref_dispose_now(d);
        if (stayed) break;
        ++made;
    }
    std::printf("idle %d\nmade %ld\n", idle ? 1 : 0, made);
    Print_messages(k, screen);
    g_status = idle ? 0 : 1;
}

// Ctrl+C (Ctrl+X with --move) on the selection, then Ctrl+V in the target
// folder, its paste taken by the view's ticks.
void Paste_selection(C_Kestrel& k, const Ref<C_Directory>& view) {
    view->Clipboard_copy_or_cut(g_opt.move);
    k.Open_folder(Str(g_opt.paste_to), false, 0);
    Settle(k);
    const Ref<C_Directory> target = Ref_cast<C_Directory>(k.Current_content());
    if (target.Is_null()) return;
    target->Clipboard_paste();
    const Ref<C_Copy_move>& w = g_opt.move ? k.Move_window : k.Copy_window;
    for (const int64_t end = Job_clock_ms() + 60000; w.Is_null() && Job_clock_ms() < end; Sleep_ms(5)) {
        target->Take_paste_names();
        k.Process_messages();
    }
}

// Waits (a hang guard aside) until the main window's start job has marked
// this run in the data folder: it marks it once the repair is done.
void Run_start(C_Kestrel& k) {
    std::string error;
    const std::string log = Journal_log_path(error);
    const std::string mark = log.substr(0, log.rfind('/') + 1) + "Operations.run." + std::to_string(getpid());
    bool marked = false;
    for (const int64_t end = Job_clock_ms() + 180000; !log.empty() && !marked && Job_clock_ms() < end;) {
        k.Process_messages();
        marked = Entry_exists(mark);
        if (!marked) Sleep_ms(10);
    }
    std::printf("idle %d\n", marked ? 1 : 0);
    g_status = marked ? 0 : 1;
}

void Driver_main() {
    C_QX9_form::Init_application();
    const Ref<C_Screen> screen = Make<C_Screen>();
    screen->quiet = 1;
    screen->preset_answer = g_opt.answer_yes ? 1 : 0;
    const Ref<C_Kestrel> k = Make<C_Kestrel>(screen);
    screen->Set_main_form(k);
    k->Show();
    k->Process_messages();
    if (g_opt.start_only) {
        Run_start(*k);
        k->Release_fields();
        screen->Release_fields();
        return;
    }
    k->Open_folder(Str(Folder(g_opt.from)), false, 0);
    Settle(*k);
    if (g_opt.make_folders > 0) {
        Run_make_folders(*k, screen);
        k->Release_fields();
        screen->Release_fields();
        return;
    }
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k->Current_content());
    DynAStr targets;
    if (!view.Is_null()) {
        view->Selected.Clear();
        if (g_opt.select_all) view->Select_all_shown();
        for (const std::string& n : g_opt.names) {
            int64_t at = view->Position_of(Str(n));
            if (at < 0) at = view->Position_of(Str(n + "/"));  // a folder's name ends with "/"
            if (at >= 0) view->Select_item(at);
        }
    }
    if (view.Is_null() || (!g_opt.select_all && view->Selected.Count() != static_cast<int64_t>(g_opt.names.size()))) {
        std::fprintf(stderr, "kestrel_fileop_driver: not every name is in %s\n", g_opt.from.c_str());
        g_status = 2;
    } else {
        if (!g_opt.fault_plan.empty()) {
            std::vector<kx_os::Fault> plan;
            if (kx_os::Fault_plan_parse(g_opt.fault_plan, plan)) kx_os::Fault_plan_set(plan);
            else std::fprintf(stderr, "kestrel_fileop_driver: bad KX_FAULT_PLAN\n");
        }
        if (!g_opt.delete_mode.empty() || !g_opt.rename_suffix.empty()) {
            if (!g_opt.delete_mode.empty()) Run_delete(*k, screen, view);
            else Run_renames(*k, screen, view);
            kx_os::Fault_plan_clear();
            k->Release_fields();
            screen->Release_fields();
            return;
        }
        const char* mode = g_opt.move ? "MOVE" : "COPY";
        if (g_opt.overwrite_all) {
            // A task given to an idle window starts at once: held paused, it
            // is still queued when it is given the choice below.
            Ref<C_Copy_move>& held = g_opt.move ? k->Move_window : k->Copy_window;
            if (held.Is_null()) {
                held = Make<C_Copy_move>(k->registry);
                held->Main_window = k;
                held->Mode = g_opt.move ? Copy_mode::Move : Copy_mode::Copy;
            }
            held->Pause();
        }
        const int64_t command_ms = Job_clock_ms();
        if (!g_opt.paste_to.empty()) {
            Paste_selection(*k, view);
        } else if (!g_opt.drop_to.empty()) {
            DynAStr sources, to;
            for (const Str& name : view->Selection_text()) sources.Append(Str(Folder(g_opt.from)) + name);
            to.Append(Str(g_opt.drop_to));
            k->Start_copy_move(Str(mode), sources, to);
        } else if (g_opt.targets.size() == 1) {
            // The panel's own command, as "Copy to"/"Move to" a folder of the menu runs it.
            const int64_t target = k->Add_menu_path(Str(g_opt.targets[0]));
            k->Pending_command = Str(std::string(mode) + " " + std::to_string(target));
            k->Run_pending_command();
        } else {
            // F5/F6 once the target dialog has answered.
            for (const std::string& t : g_opt.targets) targets.Append(Str(t));
            if (g_opt.move)
                view->Move_selected_to(targets.Get(0), false);
            else
                view->Copy_selected_to(targets, false);
        }
        const Ref<C_Copy_move> w = g_opt.move ? k->Move_window : k->Copy_window;
        if (g_opt.no_shorten && !w.Is_null()) w->Shorten_long = false;  // the options menu's "Shorten too long file names" off
        if (g_opt.overwrite_all && w->Tasks.Count() > 0) {
            // Queued, not started yet: the task carries the choice.
            St_copy_move_task__C_Copy_move task = w->Tasks.Get(w->Tasks.Count() - 1);
            task.Overwrite_all = true;
            w->Tasks.Set(w->Tasks.Count() - 1, task);
        }
        if (g_opt.overwrite_all && !w.Is_null()) w->Resume();
        bool idle = false;
        if (!w.Is_null() && g_opt.scan_only) {
            // Ticked by hand, never by the window's timer: with "stop after
            // the current" set, the scan runs and no copy starts after it.
            w->Stop_after_current = true;
            const int64_t end = Job_clock_ms() + g_opt.timeout_ms;
            do {
                w->Run_task();
            } while ((w->Scanning() || w->Tasks.Count() > 0) && Job_clock_ms() < end);
            idle = !w->Scanning() && w->Tasks.Count() == 0;
            std::printf("files %lld\nbytes %.0f\nskipped %lld\n", static_cast<long long>(w->Files_found),
                        w->Bytes_found, static_cast<long long>(w->Skipped));
            w->Cancel();
            w->Run_task();
        } else if (!w.Is_null()) {
            // Showing the window and starting a task clear the answers: they
            // are set again before each tick.
            const bool answers = !g_opt.files_answer.empty() || !g_opt.dirs_answer.empty();
            const int64_t end = Job_clock_ms() + (g_opt.close_after_ms >= 0 ? g_opt.close_after_ms : g_opt.timeout_ms);
            do {
                if (answers) {
                    w->Answer_all_files = Copy_answer_from_name(g_opt.files_answer);
                    w->Answer_all_dirs = Copy_answer_from_name(g_opt.dirs_answer);
                }
                Answer_prompts(*k);
                idle = w->Run_until_idle(5);
            } while (!idle && Job_clock_ms() < end);
            if (!idle && g_opt.close_after_ms >= 0) {
                k->Close();
                k->Process_messages();
            }
            std::printf("copy_ms %lld\n", static_cast<long long>(Job_clock_ms() - command_ms));
        }
        kx_os::Fault_plan_clear();
        Report(*k, w, idle);
        g_status = idle ? 0 : 1;
    }
    k->Release_fields();
    screen->Release_fields();
}

}  // namespace

int main(int argc, char** argv) {
    // The plan is armed by hand, once the window stands: the seam would read
    // it on its first call otherwise.
    if (const char* plan = std::getenv("KX_FAULT_PLAN")) g_opt.fault_plan = plan;
    unsetenv("KX_FAULT_PLAN");
    if (!Parse(argc, argv)) {
        std::fprintf(stderr,
                     "usage: kestrel_fileop_driver --home H --from FOLDER [--move] --to TARGET... "
                     "[--answer yes|no] [--overwrite-all] [--no-shorten] [--files-answer A] [--dirs-answer A] [--timeout-ms N] "
                     "[--close-after-ms N] [--scan-only] NAME...\n"
                     "       kestrel_fileop_driver --home H --from FOLDER --delete MODE [--answer yes|no] NAME...\n"
                     "       kestrel_fileop_driver --home H --from FOLDER --rename SUFFIX NAME...\n"
                     "       kestrel_fileop_driver --home H --from FOLDER --mkdir N\n"
                     "       kestrel_fileop_driver --home H --start\n");
        return 2;
    }
    setenv("HOME", g_opt.home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_opt.home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_opt.home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_opt.home + "/.cache").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The window reads no arguments of ours.
    char* only_program[] = {argv[0], nullptr};
    const int code = Program_run(1, only_program, &Driver_main);
    return code != 0 ? code : g_status;
}
