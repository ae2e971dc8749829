#include "fileops/copy_move.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/files/data_file_problems.h"
#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/text/ui_text_ids.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "draw/font.h"
#include "fileops/copy_move_rules.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"
#include "fileops/prompt_host.h"
#include "gui/native/qx9_form.h"
#include "panel/panel_host.h"

KX_DEFINE(C_Copy_move)

namespace {

const Str& Text(std::string_view key) {
    return Ui_text(std::string_view("Copy_move_operations"), key);
}

int64_t Ms_between(Date_time later, Date_time earlier) {
    return static_cast<int64_t>(Date_time_diff_ms(later, earlier));
}

std::string With_slash(std::string_view p) {
    std::string s(p);
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

std::string Trimmed_folder(std::string s) {
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string Key_of(const St_copy_move_op__C_Copy_move& op) {
    std::string k = op.Source.Text();
    op.Each_target([&k](const Str& t) { k += '\0' + t.Text(); });
    return k + '\0' + op.Target_name.Text();
}

}  // namespace

// ---- Window

void C_Copy_move::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    Build_window();
}

void C_Copy_move::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    Set_min_size(0, 40);
    St_sizes_col__C_Form fill = New_sizes_col();
    fill.size = 70;
    Add_column("COL_PROGRESS", 0, fill);
    Up_box = C_Paintbox::Create_in_form(self, "PAINTBOX_UP", "");
    Up_box->Set_height(4);
    Count_box = C_Paintbox::Create_in_form(self, "P_COUNT", "");
    Count_box->Set_height(20);
    Space_box = C_Paintbox::Create_in_form(self, "PAINTBOX_SPACE", "");
    Space_box->Set_height(6);
    Progress_box = C_Paintbox::Create_in_form(self, "P_PROGRESS_S", "");
    Progress_box->Set_height(40);
    Timer = New_timer_disabled(self, "TIMER", 16);
    Timer_start = New_timer_disabled(self, "TIMER_START", 20);
    St_sizes_col__C_Form right = New_sizes_col();
    right.size = 120;
    Add_column("COL_2", 2, right);
    Continue_button = New_button(self, "CONTINUE", Text("Continue"));
    Continue_button->Make_default();
    Pause_button = New_button(self, "PAUSE", Text("Pause"));
    Pause_button->Make_default();
    Options_button = New_button(self, "BUTTON_OPTIONS", Text("Options"));
    On_end_button = New_button(self, "BUTTON_ON_END", Text("OnEnd"));
    hide_rule_controls.Append(Continue_button);  // one of the two shows, by Paused
    hide_rule_controls.Append(Pause_button);
    St_sizes_col__C_Form bottom = New_sizes_col();
    bottom.size = 24;
    Add_column("COL_1", 4, bottom);
    Set_column_arrangement(4);
    Elapsed_box = C_Paintbox::Create_in_form(self, "LABEL_ELAPSED", "");
    Elapsed_box->Set_width(300);
    Cancel_button = New_button(self, "CANCEL", Text("Cancel"));
    Cancel_button->Make_cancel();
    // The button column is as wide as its widest caption needs (with the
    // buttons' margins): a caption cut at both ends reads as something else.
    double widest = 0;
    for (const Ref<C_Button>& b : {Continue_button, Pause_button, Options_button, On_end_button})
        widest = std::max(widest, C_QX9_form::Control_text_width(b->native_handle));
    const double column = std::max(120.0, widest + 32);
    Set_column_width("COL_2", column);
    Set_size(0, 400 + (column - 120), 140);  // the progress keeps its room
    // Once, while the window is built: changing the window's kind while it
    // shows hides it again.
    Set_taskbar_button(true);
    Setup_window();
    Fit_height();
}

void C_Copy_move::Setup_window() {
    Set_caption(Is_copy() ? Text("Copying1") : Text("Moving1s"));
    Apply_window_colors();
    // The owner gives the mode and the main window only after Init: until
    // then there is no key to read.
    if (Mode != Copy_mode::None) Load_file_window_placement(Ref_of<C_Form>(this), Main_window, Copy_mode_name(Mode));
}

void C_Copy_move::Apply_window_colors() {
    KX_NULL_RETURN();
    const int64_t base =
        Is_copy() ? -1 : Color_average(Color_value(0xFFFF0000), Color_value(0xFFFFFFFF));
    Host_handle<Prompt_host>(Main_window)->Set_window_colors(Ref_of<C_Form>(this), base);
}

void C_Copy_move::Save_placement() {
    KX_NULL_RETURN();
    if (Mode == Copy_mode::None) return;
    Save_file_window_placement(Ref_of<C_Form>(this), Main_window, Copy_mode_name(Mode));
}

void C_Copy_move::On_move() { Save_placement(); }
void C_Copy_move::On_resize() { Save_placement(); }

void C_Copy_move::Release_fields() {
    Stop_big_copy(true);  // never waits: a worker held in the kernel ends by itself; its ".part" stays
    Drop_work();
    Journal_before_close();
    Timer = Ref<C_Timer>();
    Timer_start = Ref<C_Timer>();
    Progress_box = Ref<C_Paintbox>();
    Space_box = Ref<C_Paintbox>();
    Count_box = Ref<C_Paintbox>();
    Up_box = Ref<C_Paintbox>();
    Elapsed_box = Ref<C_Paintbox>();
    Cancel_button = Ref<C_Button>();
    Continue_button = Ref<C_Button>();
    Pause_button = Ref<C_Button>();
    Options_button = Ref<C_Button>();
    On_end_button = Ref<C_Button>();
    Tasks.Clear();
    Operations.Clear();
    File_conflicts.Clear();
    Folder_conflicts.Clear();
    Errors.Clear();
    Reported_problems.Clear();
    On_end.Clear();
    if (!Details_window.Is_null()) Ref_dispose_now(Details_window);
    if (!App_picker.Is_null()) Ref_dispose_now(App_picker);
    if (!Report_window.Is_null()) Ref_dispose_now(Report_window);
    End_process = Ref<C_Process>();
    End_timer = Ref<C_Timer>();
    C_Form_common::Release_fields();
}

void C_Copy_move::On_show() {
    KX_NULL_RETURN();
    Setup_window();
    Cancel_requested = false;
    Paused = Pause_requested;
    Answer_all_files = Copy_answer::None;
    Answer_all_dirs = Copy_answer::None;
    Start_time = Date_time_now();
    Skipped = Files_found = Objects_done = Done_count = Count_percent = 0;
    run_done_ = run_skipped_ = placed_ = 0;
    temporary_left_out_.clear();
    temporary_logged_ = 0;
    special_left_.clear();
    special_logged_ = 0;
    parts_left_.clear();
    Bytes_found = Done_weight = Bytes_written = File_percent = 0;
    Count_text = File_text = File_text_2 = Time_text = Str();
    Batch_counts.clear();
    stayed_ = 0;
    stayed_paths_.clear();
    stayed_folders_.clear();
    journal_refusal_.clear();
    journal_stop_ = false;
    painted_permille_ = -1;
    Reported_problems.Clear();
    Timer_start->Set_enabled(!Paused);
    Update_controls();
    C_Form_common::On_show();
}

bool C_Copy_move::On_close_query() {
    KX_NULL_RETURN(true);
    // Always allowed: a running task goes on out of sight.
    if (!Cancel_requested && !Timer->Enabled()) {
        Previous_percent = Refresh_percent = 0;
    }
    Hide();
    return false;
}

void C_Copy_move::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "PAUSE")
        Pause();
    else if (name == "CONTINUE")
        Resume();
    else if (name == "CANCEL")
        Cancel();
    else if (name == "BUTTON_OPTIONS")
        Popup_menu(Options_menu_text());
    else if (name == "BUTTON_ON_END")
        Popup_menu(On_end_menu_text());
    else
        C_Form_common::On_click();
    if (!Is_null_object() && !Cancel_requested) Timer->Set_enabled(true);
}

void C_Copy_move::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Timer_start.Get()) {
        Timer_start->Set_enabled(false);
        Timer->Set_enabled(true);
        Timer_started = true;
        return;
    }
    if (event_sender.Get() == Timer.Get()) {
        if (Running) return;
        Before_tick();
        Running = true;
        const Tick_mark before = Mark_of_tick();
        try {
            Run_task();
        } catch (const std::exception& e) {
            Error_log_add(e);
            Timer->Set_enabled(true);
        }
        Running = false;
        Pace_ticks(before);
        return;
    }
    if (event_sender.Get() == End_timer.Get()) {
        Poll_end_action();
        return;
    }
    C_Form_common::On_timer();
}

bool C_Copy_move::On_key_press() {
    KX_NULL_RETURN(false);
    // Space on the Cancel button would cancel a long copy by a slip of the thumb.
    if (key_info.key_code == 32 && event_sender.Get() == Cancel_button.Get()) Ignore_next_cancel = true;
    return C_Form_common::On_key_press();
}

bool C_Copy_move::On_key_up() {
    KX_NULL_RETURN(false);
    if (key_info.key_code == 32 && Focused_control().Get() == Cancel_button.Get()) {
        Ignore_next_cancel = true;
        auto host = Host_handle<Panel_host>(Main_window);
        host->Status_message(Text("SpaceIgnored"), 5, host->Theme_back_color(Color_value(0xFF5050A0)));
    }
    return C_Form_common::On_key_up();
}

bool C_Copy_move::Is_control_hidden() {
    KX_NULL_RETURN(false);
    const QX9_object* c = event_sender.Get();
    if (c == Pause_button.Get()) return Paused;
    if (c == Continue_button.Get()) return !Paused;
    return C_Form_common::Is_control_hidden();
}

// ---- Control

void Copy_start(Ref<C_Copy_move>& window, const Ref<C_Form>& owner, Copy_mode mode, const DynAStr& sources,
                const DynAStr& targets, bool skip_temp, bool paused, Copy_answer preset) {
    if (window.Is_null()) {
        window = Make<C_Copy_move>(owner->registry);
        window->Main_window = owner;
        window->Mode = mode;
    }
    window->Skip_temp = skip_temp;
    if (paused) window->Pause();
    window->Add_task(sources, targets);
    if (preset != Copy_answer::None && window->Tasks.Count() > 0)
        for (St_copy_move_op__C_Copy_move& op : window->Tasks.Kx_storage().back().Ops.Kx_storage()) op.Answer = preset;
    window->Start_at_once();
}

void C_Copy_move::Add_task(const DynAStr& sources, const DynAStr& targets, bool overwrite_all) {
    KX_NULL_RETURN();
    St_copy_move_task__C_Copy_move task;
    task.Overwrite_all = overwrite_all;
    DynAStr dirs;
    for (const Str& t : targets)
        if (!t.Empty()) dirs.Append(Str(With_slash(t.View())));
    // Sized once: thousands of records grown by doubling move every one of them again and again.
    task.Ops.Kx_storage().reserve(static_cast<size_t>(sources.Count()));
    std::vector<St_copy_move_op__C_Copy_move>& ops = task.Ops.Kx_storage();
    // One list for all: a record copied copies it, and none is changed in place.
    for (const Str& s : sources) ops.emplace_back(s, dirs).Weight = 1.0;
    const bool was_idle = !Running && Is_idle();
    Tasks.Append(std::move(task));
    if (!Is_visible()) Show();
    if (!Paused) {
        // A task given to an idle window starts (its scan) at the next turn
        // of the window's loop, not a tick's wait later (Start_next_task
        // puts the usual pace back).
        if (was_idle && Timer->Interval != kQuick_tick_ms) Timer->Set_interval(kQuick_tick_ms);
        Timer->Set_enabled(true);
    }
}

void C_Copy_move::Start_at_once() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Only the one task just queued, on a window with nothing else to do or
    // settle: anything more waits for the tick that would have started it.
    if (Running || Paused || Cancel_requested || !Is_visible() || Tasks.Count() != 1 || Operations.Count() != 0 ||
        scanning_ || !copy_.Is_null() || !stopped_copy_.Is_null() || !removal_.Is_null() || !finish_.Is_null() ||
        !folders_made_.empty() || !Worker_handle.Is_null() || Journal_lines.Busy() ||
        File_conflicts.Count() + Folder_conflicts.Count() + Errors.Count() > 0)
        return;
    Start_next_task();
    // The scan's first records are taken as soon as the window's thread is free.
    if (Timer->Interval != kQuick_tick_ms) Timer->Set_interval(kQuick_tick_ms);
    Timer->Set_enabled(true);
}

void C_Copy_move::Pause() {
    KX_NULL_RETURN();
    Pause_requested = true;
    if (!Paused) Pause_start = Date_time_now();
    Paused = true;
    Timer->Set_enabled(false);
    copy_.Request_pause(true);
    scan_.Request_pause(true);
    if (!Worker_handle.Is_null()) Worker_handle->Request_pause(true);
    Update_controls();
    Invalidate_progress_box(true);  // no tick paints what was held back while paused
}

void C_Copy_move::Resume() {
    KX_NULL_RETURN();
    if (Paused) Paused_ms += static_cast<double>(Ms_between(Date_time_now(), Pause_start));
    Paused = false;
    Pause_requested = false;
    copy_.Request_pause(false);
    scan_.Request_pause(false);
    if (!Worker_handle.Is_null()) Worker_handle->Request_pause(false);
    Update_controls();
    Timer->Set_enabled(true);
}

void C_Copy_move::Cancel() {
    KX_NULL_RETURN();
    if (Ignore_next_cancel) {
        Ignore_next_cancel = false;
        return;
    }
    Cancel_requested = true;
    Pause_requested = false;
    Paused = false;
    Timer->Set_enabled(false);
    Previous_percent = Refresh_percent = 0;
    Drop_work();
    Update_controls();
    // The next tick hides the window, without a report.
    Timer->Set_enabled(true);
}

void C_Copy_move::Drop_work() {
    // A job stuck in the kernel is left to end by itself. What the copy job
    // still places is journalled as it comes (Take_stopped_copy): its
    // records are kept for that.
    scan_.Request_stop();
    copy_.Request_stop();
    // A job waiting for another writer's journal lock gives up its lines.
    if (const std::shared_ptr<kx_copy::Act_journal>& acts = Journal_lines.Acts()) acts->stopped = true;
    if (!copy_.Is_null()) {
        for (const St_copy_move_op__C_Copy_move& op : Operations)
            if (op.Started && !op.Counted) stopped_ops_.emplace(op.Id, op);
        stopped_copy_ = copy_;
    }
    removal_.Request_stop();
    ahead_.Request_stop();
    Stop_big_copy(false);
    scan_ = Job<kx_copy::Scan_found>();
    copy_ = Job<kx_copy::Copy_result>();
    feed_.reset();
    removal_ = Job<kx_copy::Removal_result>();
    ahead_ = Job<kx_copy::Ahead_found>();
    finish_.Request_stop();
    finish_ = Job<kx_copy::Folder_finished>();
    folders_made_.clear();
    scanning_ = false;
    scan_task_.reset();
    task_folders_.clear();
    seen_.clear();
    removals_.clear();
    Operations.Clear();
    Tasks.Clear();
    File_conflicts.Clear();
    Folder_conflicts.Clear();
    Errors.Clear();
}

bool C_Copy_move::Is_idle() {
    KX_NULL_RETURN(true);
    return Tasks.Count() == 0 && Operations.Count() == 0 && !scanning_ && copy_.Is_null() && removal_.Is_null() &&
           stopped_copy_.Is_null() && (emptied_.Is_null() || emptied_.Is_finished()) &&
           finish_.Is_null() && folders_made_.empty() &&
           Worker_handle.Is_null() && !Journal_lines.Busy() &&
           File_conflicts.Count() == 0 && Folder_conflicts.Count() == 0 && Errors.Count() == 0;
}

bool C_Copy_move::Changes_folder(std::string_view folder) {
    KX_NULL_RETURN(false);
    if (changed_folders_.empty() || Is_idle()) return false;
    return changed_folders_.count(With_slash(folder)) != 0;
}

void C_Copy_move::Note_changed_folders(const St_copy_move_op__C_Copy_move& op, const St_copy_move_op__C_Copy_move* before) {
    const std::string_view source = op.Source.View();
    if (source.ends_with('/')) changed_folders_.insert(std::string(source));
    // A task's records mostly share their folder and their list of targets:
    // what the record before noted is not made and hashed again.
    const std::string_view folder = kx_copy::Folder_holding(source);
    if (!folder.empty() && (before == nullptr || kx_copy::Folder_holding(before->Source.View()) != folder))
        changed_folders_.insert(std::string(folder));
    const bool same_targets = before != nullptr && before->Target_dirs.Count() > 0 &&
                              before->Target_dirs.Count() == op.Target_dirs.Count() &&
                              &before->Target_dirs.Get(0) == &op.Target_dirs.Get(0);
    if (!same_targets) op.Each_target([this](const Str& t) { changed_folders_.insert(With_slash(t.View())); });
}

bool C_Copy_move::Run_until_idle(int64_t timeout_ms) {
    KX_NULL_RETURN(true);
    KX_HOLD_SELF();
    const int64_t end = Job_clock_ms() + timeout_ms;
    while (Job_clock_ms() < end) {
        if (!Running && !Paused) {
            Running = true;
            Run_task();
            Running = false;
        }
        if (Is_idle() && !Timer->Enabled()) return true;
        if (Is_idle() && Cancel_requested) return true;
        Process_messages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// ---- The task runner

C_Copy_move::Tick_mark C_Copy_move::Mark_of_tick() {
    Tick_mark m;
    m.operations = Operations.Count();
    m.found = Files_found;
    m.done = Done_count;
    m.skipped = Skipped;
    m.tasks = Tasks.Count();
    m.jobs = static_cast<uint8_t>(scanning_ | !copy_.Is_null() << 1 | !removal_.Is_null() << 2 |
                                  !finish_.Is_null() << 3 | Journal_lines.Busy() << 4 | !Worker_handle.Is_null() << 5);
    return m;
}

bool C_Copy_move::All_handed_out() {
    for (const St_copy_move_op__C_Copy_move& op : Operations.Kx_storage())
        if (!op.Started && !op.Counted) return false;
    return true;
}

void C_Copy_move::Pace_ticks(const Tick_mark& before) {
    if (Timer.Is_null() || !Timer->Enabled()) return;
    // A copy job that has ended leaves its last results to the window; one
    // on its last batch (nothing more to hand on) is looked at as quickly,
    // so its end is seen as it comes, not a tick later.
    const bool job = !copy_.Is_null() && !copy_.Is_ended();
    const bool on_window =
        (!job || (!scanning_ && All_handed_out())) && Worker_handle.Is_null() && !Paused && !Is_idle();
    const Tick_mark now = Mark_of_tick();
    if (on_window && !(now == before)) quick_idle_ = 0;
    else if (on_window) ++quick_idle_;
    const int64_t ms = on_window && quick_idle_ <= kQuick_idle_ticks ? kQuick_tick_ms : kTick_ms;
    if (Timer->Interval != ms) Timer->Set_interval(ms);
}

void C_Copy_move::Run_task() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Timer->Set_enabled(false);
    if (!Is_idle()) run_ended_ = false;
    if (Cancel_requested) {
        Drop_work();
        Clear_prompts(true);
        Take_stopped_copy();
        Settle_folder_lines();  // nothing more is removed: what moved so far stands
        Flush_journal();
        Hide();
        // Until the workers have ended and what was done is journalled.
        if (!Worker_handle.Is_null() || !stopped_copy_.Is_null() || Journal_lines.Busy())
            Timer->Set_enabled(true);
        return;
    }
    Settle_answered_problems();
    if (Cancel_requested) {
        Timer->Set_enabled(true);
        return;
    }
    const bool problems = File_conflicts.Count() + Folder_conflicts.Count() + Errors.Count() > 0;
    Take_stopped_copy();
    if (!scanning_ && copy_.Is_null() && stopped_copy_.Is_null() && removal_.Is_null() && Operations.Count() == 0 &&
        Tasks.Count() > 0 && (!problems || Silent))
        Start_next_task();
    if (scanning_) Take_scan_results();
    Flush_journal();
    // A move's files are renamed while the scan goes on (a rename costs
    // about what the scan's look at the file does); folders wait for its end
    // (see Form_batch). A copy still waits for its whole scan: beside the
    // copy's busy worker the overlap gained nothing.
    if ((!scanning_ || !Is_copy()) && (Operations.Count() > 0 || !copy_.Is_null())) Run_operations();
    if (Cancel_requested) {
        Timer->Set_enabled(true);
        return;
    }
    Ask_problems();
    const bool working = scanning_ || !copy_.Is_null() || Operations.Count() > 0;
    if (!working && removal_.Is_null()) Report_unsettled_problems();
    // A move's sources go once every problem is settled: an answer may still
    // put files of a folder back, and the folder must not go before them.
    const bool asking = !Silent && Uses_prompts() && File_conflicts.Count() + Folder_conflicts.Count() + Errors.Count() > 0;
    if (!working && Tasks.Count() == 0) {
        // The folders' own times and attributes, once nothing more goes into them.
        if ((!finish_.Is_null() || (!folders_made_.empty() && !asking)) && !Finish_made_folders()) {
            Timer->Set_enabled(true);
            return;
        }
        if (!removal_.Is_null() || (!removals_.empty() && !asking && finish_.Is_null())) {
            if (removal_.Is_null()) {
                // The lines of what each source became went ahead of it. The
                // window's own lines are written first: a journal that
                // refuses them removes nothing more.
                Flush_journal();
                if (!journal_refusal_.empty()) {
                    Keep_moved_sources();  // the journal refused: nothing more is acted on
                } else if (Journal_lines.Busy()) {
                    Timer->Set_enabled(true);
                    return;
                } else {
                    Start_removals();
                }
            }
            if (!Take_removals()) {
                Timer->Set_enabled(true);
                return;
            }
        }
        if (Journal_lines.Has_folder_accounts() && removal_.Is_null() && removals_.empty() && finish_.Is_null() &&
            folders_made_.empty() && File_conflicts.Count() + Folder_conflicts.Count() + Errors.Count() == 0)
            Settle_folder_lines();
        if (Is_idle()) {
            if (!run_ended_) {
                run_ended_ = true;
                Finish_all();
            }
            return;
        }
    }
    Timer->Set_enabled(true);
}

void C_Copy_move::Start_next_task() {
    // The quick tick a task given to an idle window gets ends here, however
    // the tick came; the next one's pace is the tick's own (Pace_ticks): quick
    // while the scan's first records wait for the window, so a move's first
    // batch starts as they come.
    if (Timer->Interval != kTick_ms) Timer->Set_interval(kTick_ms);
    // Taken out whole: a copy would clone every record's folders.
    St_copy_move_task__C_Copy_move task = std::move(Tasks.Kx_storage().front());
    Tasks.Delete_range(0, 1);
    Clear_prompts(true);
    File_conflicts.Clear();
    Folder_conflicts.Clear();
    Errors.Clear();
    Answer_all_files = Copy_answer::None;
    Answer_all_dirs = Copy_answer::None;
    cause_answers_.clear();
    run_done_ += Done_count;
    run_skipped_ += Skipped;
    Files_found = Skipped = Removed_count = Done_count = 0;
    Bytes_found = Total_weight = Bytes_counted = Done_weight = 0;
    task_overwrite_all_ = task.Overwrite_all;
    // Each task starts small again: a first batch sized by the last task's
    // pace would hold its first rename until thousands of records were formed.
    batch_files_ = kBatch_files;
    scanned_targets_ = DynAStr();
    links_ = std::make_shared<kx_copy::Link_copies>();
    shortened_ = std::make_shared<kx_copy::Shortened_folders>();
    seen_.clear();
    Journal_lines.Begin_task(Is_copy() ? Journal_kind::COPY : Journal_kind::MOVE);
    Load_ignore_list();
    task_folders_.clear();
    changed_folders_.clear();
    // The records stay where they are: the list moves whole, none of them one
    // by one, and the scan reads them there (a copy of thousands of paths
    // would hold the first rename).
    auto records = std::make_shared<const std::vector<St_copy_move_op__C_Copy_move>>(std::move(task.Ops.Kx_storage()));
    const St_copy_move_op__C_Copy_move* before = nullptr;
    for (const St_copy_move_op__C_Copy_move& op : *records) {
        Note_changed_folders(op, before);
        if (op.Source.View().ends_with("/")) Journal_lines.Add_top(op.Source.Text());
        before = &op;
    }
    scan_task_ = records;
    kx_copy::Scan_options o;
    o.move = !Is_copy();
    o.skip_temp = Skip_temp;
    o.masks = Ignore_masks;
    const std::string where = records->empty() ? std::string() : records->front().Source.Text();
    scanning_ = true;
    Scan_text_time = Date_time();
    scan_ = Job<kx_copy::Scan_found>::Start(Job_lane_of_path(where), [records, o](Job_context<kx_copy::Scan_found>& c) {
        kx_copy::Scan_sources(
            records->size(),
            [&records, last_targets = std::vector<std::string>(), last_dirs = static_cast<const Str*>(nullptr),
             last_count = int64_t{0}](size_t i) mutable {
                const St_copy_move_op__C_Copy_move& op = (*records)[i];
                // Records sharing the record before's list of targets share its slashed copy too.
                const Str* dirs = op.Target_dirs.Count() > 0 ? &op.Target_dirs.Get(0) : nullptr;
                if (dirs == nullptr || dirs != last_dirs || op.Target_dirs.Count() != last_count) {
                    last_targets.clear();
                    op.Each_target([&last_targets](const Str& t) { last_targets.push_back(With_slash(t.View())); });
                    last_dirs = dirs;
                    last_count = op.Target_dirs.Count();
                }
                kx_copy::Scan_source s;
                s.source = op.Source.Text();
                s.targets = last_targets;
                s.target_name = op.Target_name.Text();
                s.answer = op.Answer;
                s.weight = op.Weight;
                return s;
            },
            o, c);
    });
}

const std::vector<std::string>& C_Copy_move::Task_folders() {
    if (task_folders_.empty() && scan_task_)
        for (const St_copy_move_op__C_Copy_move& op : *scan_task_) task_folders_.push_back(With_slash(op.Source.View()));
    return task_folders_;
}

void C_Copy_move::Take_scan_results() {
    // The task's first records are taken in a short turn: its first batch
    // starts in this tick, and the rest come while the batch runs.
    Job_budget budget(Operations.Count() == 0 && copy_.Is_null() && Worker_handle.Is_null() ? 2 : 8);
    scan_.Drain(budget, [&](Job_result<kx_copy::Scan_found>& r) { Add_scanned(r.value); });
    const Date_time now = Date_time_now();
    if (Ms_between(now, Scan_text_time) >= 100) {
        Count_text = Text("Scanning") + " " + Str(std::to_string(Operations.Count())) + " " + Text("FilesFound") + " " +
                     Size_text(Bytes_found);
        Scan_text_time = now;
        Count_box->Invalidate();
    }
    if (scan_.Is_finished()) {
        scan_ = Job<kx_copy::Scan_found>();
        scanning_ = false;
        // Only the scan's records meet it: it goes now, while the copies run, not when the next task starts.
        seen_.clear();
        // The task's total is its records as scanned (some may be done and gone already).
        if (Total_weight <= 0) Total_weight = static_cast<double>(Files_found);
        Single_folder = Files_found == 1 && Operations.Count() == 1 && Operations.Get(0).Source.View().ends_with("/");
    }
}

void C_Copy_move::Add_scanned(kx_copy::Scan_found& f) {
    if (f.kind == kx_copy::Scan_found::Skipped) {
        ++Skipped;
        if (!f.special.empty()) Note_special_left(f.source, f.special);
        else if (!f.source.empty()) temporary_left_out_.push_back(std::move(f.source));
        return;
    }
    // Records of a task mostly go to the same targets: they share one list
    // (no record changes its list in place).
    bool same_targets = static_cast<size_t>(scanned_targets_.Count()) == f.targets.size() && !f.targets.empty();
    for (size_t k = 0; same_targets && k < f.targets.size(); ++k)
        same_targets = scanned_targets_.Get(static_cast<int64_t>(k)).View() == f.targets[k];
    if (!same_targets) {
        scanned_targets_ = DynAStr();
        for (std::string& t : f.targets) scanned_targets_.Append(Str(std::move(t)));
    }
    St_copy_move_op__C_Copy_move op(Str(std::move(f.source)), scanned_targets_);
    // What the task's record gives that the scan does not say again (its
    // folders are the scan's: they are not copied along).
    bool walked = false;
    if (scan_task_ && f.top >= 0 && static_cast<size_t>(f.top) < scan_task_->size()) {
        const St_copy_move_op__C_Copy_move& given = (*scan_task_)[static_cast<size_t>(f.top)];
        // A chosen folder the scan walked comes back as one record only when
        // it had nothing to copy: it is made, never listed again.
        walked = given.Source.View().ends_with("/");
        op.Started = given.Started;
        op.Counted = given.Counted;
        op.Filter_match = given.Filter_match;
        op.Marked = given.Marked;
        op.Weight = given.Weight;
        op.Id = given.Id;
    }
    op.Target_name = Str(std::move(f.target_name));
    op.Answer = f.answer;
    op.Size = static_cast<double>(f.size);
    op.Mtime_ns = f.mtime_ns;
    op.Modified = f.mtime_ns != 0 ? Date_time_from_unix(f.mtime_ns / 1000000000, f.mtime_ns % 1000000000) : Date_time();
    op.Is_link = f.is_link;
    op.Delete_source = f.delete_source;
    op.From_folder = f.from_folder;
    op.Empty_folder = (f.from_folder || walked) && !f.delete_source && Is_copy() && op.Source.View().ends_with('/');
    if (f.kind == kx_copy::Scan_found::Problem) {
        ++Skipped;
        Add_problem(f.problem, op);
        return;
    }
    if (!seen_.insert(Key_of(op)).second) return;  // the same item twice: queued once
    op.Weight = f.keeps_weight ? f.weight : kx_copy::Scan_weight(Files_found, f.list_count, f.list_index);
    op.Id = next_id_++;
    ++Files_found;
    Bytes_found += op.Size;
    Operations.Append(std::move(op));
}

// ---- The operation loop

// Results come in list order: the look starts where the last one was found.
int64_t C_Copy_move::Index_of_id(int64_t id) {
    const int64_t n = Operations.Count();
    const int64_t from = std::clamp<int64_t>(last_result_index_, 0, std::max<int64_t>(n - 1, 0));
    for (int64_t k = 0; k < n; ++k) {
        const int64_t i = (from + k) % n;
        if (Operations.Get(i).Id != id) continue;
        last_result_index_ = i;
        return i;
    }
    return -1;
}

void C_Copy_move::Run_operations() {
    if (Paused) return;
    Take_copy_results();
    Take_big_copy();
    if (journal_stop_) {
        // Nothing more is acted on: what waits stays where it is.
        journal_stop_ = false;
        Drop_work();
        Clear_prompts(true);
        return;
    }
    Flush_journal();
    Take_ahead_results();
    if (Cancel_requested || Paused) return;
    if (copy_.Is_null() && Worker_handle.Is_null() && !Stop_after_current) Start_batch();
    // A job just started gets its next batch at once: a short first batch
    // would otherwise end before the next tick, and the worker wait for it.
    if (!copy_.Is_null()) Hand_on_batch();
    if (Job_clock_ms() - ahead_time_ >= kAhead_ms && (!copy_.Is_null() || !Worker_handle.Is_null())) {
        ahead_time_ = Job_clock_ms();
        Check_targets_ahead(Current_index + 1);
    }
    if (!copy_.Is_null() && copy_bytes_ > 0)
        File_percent = std::min(100.0, 100.0 * static_cast<double>(copy_.Progress(0)) / static_cast<double>(copy_bytes_));
    Update_progress_texts(Current_index);
}

void C_Copy_move::Check_targets_ahead(int64_t first) {
    KX_NULL_RETURN();
    if (!ahead_.Is_null()) return;  // the last one's findings are not in yet
    const bool copy = Is_copy();
    std::vector<kx_copy::Ahead_check> checks;
    const int64_t last = std::min(Operations.Count() - 1, first + 3);
    for (int64_t r = std::max<int64_t>(first, 0); r <= last; ++r) {
        const St_copy_move_op__C_Copy_move op = Operations.Get(r);
        if (op.Started || op.Counted || op.Answer != Copy_answer::None || task_overwrite_all_) continue;
        // A record "Skip temporary files" leaves out asks nothing.
        if (copy && Skip_temp && kx_copy::Is_temporary_source(op.Source.View(), Ignore_masks)) continue;
        // Several targets are checked when the record's turn comes, one by one.
        if (op.Target_count() != 1) continue;
        const std::string_view src = op.Source.View();
        const bool folder = src.ends_with("/");
        kx_copy::Ahead_check k;
        k.id = op.Id;
        k.folder = folder;
        k.source = std::string(folder ? src.substr(0, src.size() - 1) : src);
        k.size = static_cast<int64_t>(op.Size);
        k.same_size_asks = !copy;  // a copy skips a target whose content is the same
        std::string name = op.Target_name.Text();
        if (name.empty()) name = Path_name(Str(k.source)).Text();
        if (!name.empty() && name.back() == '/') name.pop_back();
        k.target = With_slash(op.Target_dir.View()) + name;
        if (folder) {
            // A copy's empty folder is only made, and a move's trailing record removes its source.
            if (op.Delete_source || op.Empty_folder || Answer_all_dirs != Copy_answer::None ||
                Folder_conflicts.Count() > 0)
                continue;
        } else if (Answer_all_files != Copy_answer::None || File_conflicts.Count() > 0) {
            continue;
        }
        checks.push_back(std::move(k));
    }
    if (checks.empty()) return;
    const std::string where = checks[0].target;
    ahead_ = Job<kx_copy::Ahead_found>::Start(Job_lane_of_path(where), [checks](Job_context<kx_copy::Ahead_found>& c) {
        kx_copy::Check_ahead(checks, c);
    });
}

// A finding is taken only while its record still waits with no answer, one
// a kind at a time, as the prompts ask them.
void C_Copy_move::Take_ahead_results() {
    if (ahead_.Is_null()) return;
    Job_budget budget(4);
    ahead_.Drain(budget, [&](Job_result<kx_copy::Ahead_found>& found) {
        const kx_copy::Ahead_found& f = found.value;
        const int64_t i = Index_of_id(f.id);
        if (i < 0 || Cancel_requested) return;
        const St_copy_move_op__C_Copy_move op = Operations.Get(i);
        if (op.Started || op.Counted || op.Answer != Copy_answer::None || task_overwrite_all_) return;
        const bool folder = f.kind == DIR_EXISTS;
        DynARec<St_problem__C_Copy_move>& list = folder ? Folder_conflicts : File_conflicts;
        if (list.Count() > 0 || (folder ? Answer_all_dirs : Answer_all_files) != Copy_answer::None) return;
        kx_copy::Work_problem p;
        p.kind = f.kind;
        p.text_id = Ui_find("Copy_move_operations", folder ? "Target_dir_exists_already" : "Target_file_exists");
        p.target = f.target;
        p.target_dir = op.Target_dir.Text();
        Add_problem(p, op);
        Operations.Delete_range(i, 1);
        ++Skipped;  // until an answer puts it back
    });
    if (ahead_.Is_finished()) ahead_ = Job<kx_copy::Ahead_found>();
}

// The next records, in list order, as one batch: up to batch_files_ files
// and kBig_file bytes per kBatch_files of them together (a file above
// kBig_file alone), ending at a folder record, whose entries are queued
// behind it when it comes back. Each batch may be twice as large as the one
// before, up to kBatch_files_most, until one takes kBatch_quick_ms or longer.
// `handing_on`: for a running job, which a big file never joins (it waits
// for its own worker). Answers true when the batch ends at a folder that is
// entered: nothing after it can be handed on before its entries are queued.
bool C_Copy_move::Form_batch(std::vector<kx_copy::Copy_request>& batch, int64_t& bytes, bool handing_on) {
    const bool move = !Is_copy();
    const int64_t most_bytes = kBig_file * (batch_files_ / kBatch_files);
    bool entered = false;
    std::vector<Copy_journal::Handed> handed;
    std::vector<St_copy_move_op__C_Copy_move>& ops = Operations.Kx_storage();
    for (int64_t i = 0; i < Operations.Count(); ++i) {
        St_copy_move_op__C_Copy_move& op = ops[static_cast<size_t>(i)];
        if (op.Started || op.Counted) continue;
        // Records queued from a folder at its turn, and sources chosen one by
        // one, meet the ignore list here; the scan saw only what it walked.
        if (!move && Skip_temp && kx_copy::Is_temporary_source(op.Source.View(), Ignore_masks)) {
            temporary_left_out_.push_back(op.Source.Text());
            Bytes_counted += op.Size;
            Done_weight += op.Weight;
            ++Skipped;
            ++Removed_count;
            Operations.Delete_range(i--, 1);
            continue;
        }
        const bool folder = op.Source.View().ends_with("/");
        // A folder's entries and its share of the total are settled once the scan is whole.
        if (folder && scanning_) break;
        const int64_t size = static_cast<int64_t>(op.Size);
        const bool big = !folder && size > kBig_file;
        if (big && handing_on) break;
        if (!batch.empty() && (static_cast<int64_t>(batch.size()) >= batch_files_ || bytes + size > most_bytes || big))
            break;
        // A move into the folder that holds the source is refused by the
        // batch's job: the look at the folders may wait on a slow mount.
        kx_copy::Copy_request q;
        q.id = op.Id;
        q.source = op.Source.Text();
        op.Each_target([&q](const Str& t) { q.targets.push_back(With_slash(t.View())); });
        q.target_name = op.Target_name.Text();
        q.answer = task_overwrite_all_ ? Copy_answer::Overwrite : op.Answer;
        if (q.answer == Copy_answer::None) q.answer = folder ? Answer_all_dirs : Answer_all_files;
        q.move = move;
        q.is_link = op.Is_link;
        q.delete_source = op.Delete_source;
        q.empty_folder = folder && op.Empty_folder;  // a listed folder is entered, a move's renamed or entered
        q.compare_first = !move;
        q.size = size;
        q.links = links_;
        if (Shorten_long) q.shorten = shortened_;  // read at each batch: the option may change meanwhile
        op.Started = true;
        handed.push_back({op.Id, op.Source.Text(), op.From_folder});
        Done_weight += op.Weight;
        ++Objects_done;
        Current_index = i;
        entered = folder && !q.delete_source && !q.empty_folder;
        batch.push_back(std::move(q));
        bytes += size;
        if (folder || big) break;  // a folder's entries come in behind it
    }
    Journal_lines.Hand_out(handed);
    if (!batch.empty()) batch_files_ = std::min(batch_files_ * 2, kBatch_files_most);
    return entered;
}

// After a batch that took kBatch_quick_ms or longer: as many files as went
// in about that time at its pace (renames go by thousands, a copy of large
// files by few), never fewer than the first size.
int64_t C_Copy_move::Slower_batch(const kx_copy::Batch_feed& feed) {
    if (feed.slow_ms <= 0) return kBatch_files;
    const int64_t files = feed.slow_files * kBatch_quick_ms / feed.slow_ms;
    return std::clamp<int64_t>(files, kBatch_files, kBatch_files_most);
}

void C_Copy_move::Start_batch() {
    std::vector<kx_copy::Copy_request> batch;
    int64_t bytes = 0;
    const bool entered = Form_batch(batch, bytes, false);
    if (batch.empty()) return;
    if (batch.size() == 1 && batch[0].source.back() != '/' && !batch[0].is_link && batch[0].size > kBig_file) {
        Batch_counts.push_back(1);
        Start_big_copy(batch[0], false);  // on a thread of its own, resumable
        return;
    }
    copy_bytes_ = bytes;
    Batch_counts.push_back(static_cast<int64_t>(batch.size()));
    File_percent = 0;
    // It reads the source and writes the target: either may hang.
    copy_lane_ = Job_lane_of_paths(batch[0].source, batch[0].targets.empty() ? batch[0].source : batch[0].targets[0]);
    feed_ = std::make_shared<kx_copy::Batch_feed>();
    feed_->journal = Journal_lines.Acts();
    feed_open_ = !entered;
    // Moved in: thousands of requests copied again would hold the window's thread.
    copy_ = Job<kx_copy::Copy_result>::Start(
        copy_lane_, [batch = std::move(batch), feed = feed_](Job_context<kx_copy::Copy_result>& c) {
            kx_copy::Copy_batches(batch, *feed, kBatch_quick_ms, c);
        });
}

// The next batch, handed to the running job while it copies, when nothing
// that may still change it waits: no problem to answer (an answer "for all"
// goes into the batches made after it), no folder whose entries come, no
// stop asked, no details window open (what it changes in the queue reaches
// every record not handed out yet). Three batches wait at most: the job
// goes on with them while the window's tick, busy with results,
// scan finds and paints, comes late; a batch on another lane waits for a
// job of its own.
void C_Copy_move::Hand_on_batch() {
    if (feed_ && Stop_after_current) {
        // Only the batch being copied is finished; what waits is given out
        // again once the job has ended.
        std::lock_guard<std::mutex> g(feed_->lock);
        feed_->waiting.clear();
        feed_open_ = false;
        return;
    }
    if (!feed_ || !feed_open_ || Paused || Cancel_requested) return;
    if (!Details_window.Is_null() && Details_window->Is_visible()) return;
    if (File_conflicts.Count() + Folder_conflicts.Count() + Errors.Count() > 0) return;
    std::lock_guard<std::mutex> g(feed_->lock);
    while (feed_open_ && !feed_->closed && feed_->waiting.size() < kWaiting_batches) {
        if (feed_->slow) {
            feed_->slow = false;
            batch_files_ = Slower_batch(*feed_);
        }
        std::vector<kx_copy::Copy_request> batch;
        int64_t bytes = 0;
        // Formed under the lock: the job, done meanwhile, waits for it instead
        // of ending with records given out to it.
        const bool entered = Form_batch(batch, bytes, true);
        if (batch.empty()) return;
        const Job_lane lane =
            Job_lane_of_paths(batch[0].source, batch[0].targets.empty() ? batch[0].source : batch[0].targets[0]);
        if (lane.key != copy_lane_.key || lane.serial != copy_lane_.serial) {
            // Given out again when the job has ended, to a job on its own lane.
            for (const kx_copy::Copy_request& q : batch) Unstart(q.id);
            feed_open_ = false;
            return;
        }
        feed_open_ = !entered;
        copy_bytes_ += bytes;
        Batch_counts.push_back(static_cast<int64_t>(batch.size()));
        feed_->waiting.push_back(std::move(batch));
    }
}

void C_Copy_move::Unstart(int64_t id) {
    const int64_t i = Index_of_id(id);
    if (i < 0) return;
    St_copy_move_op__C_Copy_move& op = Operations.Kx_storage()[static_cast<size_t>(i)];
    if (!op.Started || op.Counted) return;
    op.Started = false;
    Done_weight -= op.Weight;
    --Objects_done;
}

void C_Copy_move::Take_copy_results() {
    if (copy_.Is_null()) return;
    Job_budget budget(8);
    copy_.Drain(budget, [&](Job_result<kx_copy::Copy_result>& r) { Apply_copy_result(r.value); });
    if (Cancel_requested) return;
    if (!copy_.Is_finished()) return;
    copy_ = Job<kx_copy::Copy_result>();
    copy_bytes_ = 0;
    if (feed_) {
        std::lock_guard<std::mutex> g(feed_->lock);
        if (feed_->slow) batch_files_ = Slower_batch(*feed_);
    }
    feed_.reset();
    // What the batch did not reach (it was stopped) is given out again. The
    // done records leave in one pass: deleting them one by one moved every
    // later record once per done one, a cost that grew with the square of a
    // large task's records.
    std::vector<St_copy_move_op__C_Copy_move>& ops = Operations.Kx_storage();
    size_t kept = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
        St_copy_move_op__C_Copy_move& op = ops[i];
        if (op.Counted) {
            ++Removed_count;
            continue;
        }
        if (op.Started) {
            op.Started = false;
            Done_weight -= op.Weight;
            --Objects_done;
        }
        if (kept != i) ops[kept] = std::move(op);
        ++kept;
    }
    ops.resize(kept);
}

void C_Copy_move::Apply_copy_result(kx_copy::Copy_result& r) {
    const int64_t i = Index_of_id(r.id);
    if (i < 0) return;
    // In place: nothing below adds to the list before its last use
    // (the folder's entries are queued last).
    St_copy_move_op__C_Copy_move& op = Operations.Kx_storage()[static_cast<size_t>(i)];
    op.Counted = true;
    Bytes_counted += op.Size;
    Bytes_written += static_cast<double>(r.bytes);
    // Every act's line (a landing, an old target renamed or trashed) went
    // into the journal before it, by the job's gate: the window takes them
    // into its account and writes none of its own.
    Journal_lines.Take_job_lines(r.id);
    if (r.journal_refused) Journal_refused(r.problems.empty() ? std::string() : r.problems.front().text);
    for (const kx_copy::Work_problem& p : r.problems)
        if (p.kind != 0 || p.text_id >= 0 || !p.text.empty()) Add_problem(p, op);
    if (r.cancel) Cancel_requested = true;
    for (const auto& [path, what] : r.left_special) {
        Note_special_left(path, what);
        ++Skipped;
    }
    // Passed over by the answer SKIP counts as skipped; a target already
    // holding the same bytes counts as done.
    const bool done = r.written > 0 || (r.skipped && !r.skipped_by_answer && r.problems.empty());
    if (r.moved || !r.written_to.empty() || !r.new_folders.empty()) ++placed_;
    if (done)
        ++Done_count;
    else
        ++Skipped;
    const bool move = !Is_copy();
    // Folders made for the task's own folders (not a target folder made on the way) are finished at the end.
    for (const auto& [source, made] : r.new_folders) {
        const std::string s = With_slash(source);
        for (const std::string& top : Task_folders()) {
            if (!s.starts_with(top)) continue;
            folders_made_.push_back({Trimmed_folder(source), Trimmed_folder(made)});
            break;
        }
    }
    if (op.Source.View().ends_with("/")) {
        if (r.moved) {
            Journal_lines.Note_moved(op.Source.Text(), true);
            return;
        }
        for (const std::string& f : r.made_folders)
            if (op.Delete_source) removals_.push_back({op.Source.Text(), f, 0, 0});
        if (!op.Delete_source && !r.made_folders.empty() && (!r.entries.empty() || move)) Queue_folder_contents(i, r);
        return;
    }
    for (const std::string& to : r.written_to) {
        std::erase(parts_left_, to + ".part");  // a retry finished it
        if (move && !r.moved) removals_.push_back({op.Source.Text(), to, r.source_size, r.source_mtime_ns, !op.From_folder});
        if (r.moved) Journal_lines.Note_moved(op.Source.Text(), false);
    }
}

void C_Copy_move::Settle_folder_lines() {
    const std::vector<std::string> emptied = Journal_lines.Settle_folder_lines();
    for (const std::string& target : emptied) {
        // The folder record counted as done when its folder was made (unless
        // its source's staying counted it already).
        if (std::find(stayed_folders_.begin(), stayed_folders_.end(), target) == stayed_folders_.end())
            Count_as_not_done();
    }
    if (emptied.empty()) return;
    // A target folder this move made and left empty goes: nothing came of it.
    emptied_ = Job<int>::Start(Job_lane_of_path(emptied[0]), [emptied](Job_context<int>&) {
        for (const std::string& f : emptied) (void)kx_os::Rmdir(f);  // one that holds anything stays
    });
}

void C_Copy_move::Queue_folder_contents(int64_t index, const kx_copy::Copy_result& r) {
    const St_copy_move_op__C_Copy_move parent = Operations.Get(index);
    int64_t at = index + 1;
    const bool move = !Is_copy();
    // The folder's share, counted as done when it started, passes to its
    // entries: split over them and its targets; a folder copied on its own
    // counts its entries instead, each weighing 1.
    const double targets = static_cast<double>(std::max<int64_t>(parent.Target_count(), 1));
    const double entries = static_cast<double>(r.entries.size());
    double weight = entries > 0 ? parent.Weight / (targets * entries) : 0;
    if (Single_folder && parent.Target_count() == 1 && entries > 0) {
        Single_folder = false;
        Total_weight = entries;
        weight = 1;
    }
    for (const std::string& made : r.made_folders) {
        if (entries > 0) Done_weight -= parent.Weight / targets;
        for (const kx_copy::Listed_entry_value& e : r.entries) {
            St_copy_move_op__C_Copy_move op;
            op.Source = parent.Source + Str(e.name);
            op.Target_dirs.Append(Str(made));
            op.Target_dir = Str(made);
            op.Size = static_cast<double>(e.size);
            op.Mtime_ns = e.mtime_ns;
            op.Is_link = e.is_link;
            op.From_folder = true;
            op.Weight = weight;
            op.Id = next_id_++;
            Operations.Insert(at++, op);
            ++Files_found;
            Bytes_found += op.Size;
        }
        if (move) {
            // The emptied source goes after its content.
            St_copy_move_op__C_Copy_move tail;
            tail.Source = parent.Source;
            tail.Target_dirs.Append(Str(Path_dir(Str(std::string_view(made).substr(0, made.size() - 1))).Text()));
            tail.Target_dir = tail.Target_dirs.Get(0);
            tail.Delete_source = true;
            tail.From_folder = parent.From_folder;
            tail.Id = next_id_++;  // weighs nothing: it only removes the emptied source
            Operations.Insert(at++, tail);
            ++Files_found;
        }
    }
}

Str C_Copy_move::Problem_message(const kx_copy::Work_problem& p) {
    const bool no_space = p.text_id == Ui_find("Copy_move_operations", "Nodisk_space");
    if (no_space || p.text_id == Ui_find("Copy_move_operations", "not_allow_4GB")) {
        // "Target disk /media/usb has not enough space available: a.iso [20 MBytes], disk space available: 5 MBytes"
        const Str at = Mount_point_of(p.target_dir);
        std::string m = Text("Target_disk").Text() + " " + (at.Empty() ? p.target_dir : at.Text()) + " " +
                        Ui_text(p.text_id).Text() + ": " + p.reason;
        if (no_space && !p.text.empty()) m += ", " + Text("Disk_available").Text() + " " + p.text;
        return Str(m);
    }
    std::string m = p.text_id >= 0 ? Ui_text(p.text_id).Text() : p.text;
    if (!p.reason.empty()) {
        // A text that ends with ":" gets no second one.
        if (!m.empty() && m.back() == ':')
            m += " ";
        else if (!m.empty())
            m += ": ";
        m += p.reason;
    }
    return Str(m);
}

void C_Copy_move::Add_problem(const kx_copy::Work_problem& p, const St_copy_move_op__C_Copy_move& op) {
    St_problem__C_Copy_move pr;
    pr.Op = op;
    if (!p.target_dir.empty()) {
        pr.Op.Target_dirs = DynAStr();
        pr.Op.Target_dirs.Append(Str(p.target_dir));
        pr.Op.Target_dir = Str(p.target_dir);
    }
    pr.Kind = p.kind;
    pr.Message = Problem_message(p);
    pr.Target = Str(p.target);
    pr.No_retry = p.no_retry;
    pr.Ignore_goes_on = p.ignore_goes_on;
    // A cause already answered for this target takes that answer again.
    if (p.kind != FILE_EXISTS && p.kind != REPLACE_BY_0SIZE_FILE && p.kind != DIR_EXISTS && Settle_by_earlier_answer(pr))
        return;
    switch (p.kind) {
        case FILE_EXISTS:
        case REPLACE_BY_0SIZE_FILE: File_conflicts.Append(pr); break;
        case DIR_EXISTS: Folder_conflicts.Append(pr); break;
        default: Errors.Append(pr); break;
    }
}

// Without a main window that keeps prompts, what is left when a task's
// records are done goes to the status log and the window's list, so the task
// ends and nothing is claimed as done.
void C_Copy_move::Report_unsettled_problems() {
    if (Uses_prompts()) return;  // they are asked
    auto host = Host_handle<Panel_host>(Main_window);
    for (DynARec<St_problem__C_Copy_move>* list : {&File_conflicts, &Folder_conflicts, &Errors}) {
        for (const St_problem__C_Copy_move& p : *list) {
            Reported_problems.Append(p);
            host->Status_message(p.Message + " [" + p.Op.Source + "]", 7, host->Theme_back_color(Color_value(0xFF0000C0)));
        }
        list->Clear();
    }
}

// ---- Made folders, once everything is written

bool C_Copy_move::Finish_made_folders() {
    if (finish_.Is_null()) {
        std::vector<kx_copy::Folder_made> folders;
        folders.swap(folders_made_);
        const bool move = !Is_copy();
        const std::string where = folders[0].target;
        finish_ = Job<kx_copy::Folder_finished>::Start(
            Job_lane_of_path(where),
            [folders, move](Job_context<kx_copy::Folder_finished>& c) { kx_copy::Finish_folders(folders, move, c); });
    }
    Job_budget budget(8);
    finish_.Drain(budget, [&](Job_result<kx_copy::Folder_finished>& r) {
        if (r.value.keep_source) {
            // Its attributes would go with it: the emptied source folder stays.
            const std::string folder = r.value.source + "/";
            size_t kept = 0;
            for (size_t k = 0; k < removals_.size(); ++k) {
                if (removals_[k].source == folder) {
                    Count_as_not_done();  // it stays: not moved
                    stayed_folders_.push_back(removals_[k].target);
                    continue;
                }
                removals_[kept] = removals_[k];
                ++kept;
            }
            removals_.resize(kept);
        }
        if (r.value.problem.kind == 0) return;
        St_copy_move_op__C_Copy_move op;
        op.Source = Str(r.value.source + "/");
        Add_problem(r.value.problem, op);
    });
    if (!finish_.Is_finished()) return false;
    finish_ = Job<kx_copy::Folder_finished>();
    return true;
}

// ---- A move's deletions, once everything is written

void C_Copy_move::Start_removals() {
    std::vector<kx_copy::Removal> pairs;
    pairs.swap(removals_);
    if (pairs.empty()) return;
    kx_copy::Removal_order(pairs);
    const std::string where = pairs[0].source;
    removal_ = Job<kx_copy::Removal_result>::Start(Job_lane_of_path(where), [pairs](Job_context<kx_copy::Removal_result>& c) {
        kx_copy::Remove_moved_sources(pairs, c);
    });
    removal_pairs_ = std::move(pairs);
    removal_next_ = 0;
}

bool C_Copy_move::Take_removals() {
    if (removal_.Is_null()) return true;
    Job_budget budget(8);
    removal_.Drain(budget, [&](Job_result<kx_copy::Removal_result>& r) {
        const size_t k = removal_next_++;
        if (k >= removal_pairs_.size()) return;
        const kx_copy::Removal& pair = removal_pairs_[k];
        if (r.value.failure.empty()) Journal_lines.Note_moved(pair.source, true);
        if (!r.value.failure.empty()) {
            Keep_moved_source(pair);
            kx_copy::Work_problem p;
            p.kind = COULD_NOT_WRITE;
            p.text_id = Ui_find("Copy_move_operations", "Could_not_remove_source");
            p.reason = "'" + Trimmed_folder(pair.source) + "': " + r.value.failure;
            p.target = pair.target;
            St_copy_move_op__C_Copy_move op;
            op.Source = Str(pair.source);
            Add_problem(p, op);
        }
    });
    if (!removal_.Is_finished()) return false;
    removal_ = Job<kx_copy::Removal_result>();
    removal_pairs_.clear();
    Flush_journal();
    Report_unsettled_problems();
    return true;
}

void C_Copy_move::Finish_all() {
    // The task's records go with it (the folders they gave are settled).
    scan_task_.reset();
    task_folders_.clear();
    Flush_journal();
    const bool copy = Is_copy();
    const Str done = copy ? Text("CopyingFinished") : Text("MovingFinished");
    const int64_t seconds = Ms_between(Date_time_now(), Start_time) / 1000;
    auto host = Host_handle<Panel_host>(Main_window);
    const int64_t color = copy ? Color_average(Color_value(0xFFFF0000), Color_value(0xFF008000))
                               : Color_average(Color_value(0xFFFFFF00), Color_value(0xFF800000));
    int64_t countdown = Build_report();
    // Never only on the status line: the journal refused, or sources stayed.
    std::string extra;
    if (stayed_ > 0)
        extra += std::to_string(stayed_) + (stayed_ == 1 ? " moved item stays" : " moved items stay") +
                 " in the source folder too: not removed (each named in the messages).";
    if (!journal_refusal_.empty()) extra += (extra.empty() ? "" : "\r\n") + journal_refusal_;
    if (!extra.empty()) {
        Report_text = Str(Report_text.Text() + (Report_text.Empty() ? "" : "\r\n") + extra);
        countdown = -1;
        auto log = Host_handle<Prompt_host>(Main_window);
        for (const std::string& path : stayed_paths_) log->Log_report(Str("Could not remove source: " + path));
        stayed_paths_.clear();  // each named once, though the idle window may end its run again
    }
    if (special_logged_ < special_left_.size()) {
        auto log = Host_handle<Prompt_host>(Main_window);
        for (size_t i = special_logged_; i < special_left_.size(); ++i) log->Log_report(Str(special_left_[i]));
        special_logged_ = special_left_.size();
    }
    if (temporary_logged_ < temporary_left_out_.size()) {
        // Each name told once, though the idle window may end its run again.
        auto log = Host_handle<Prompt_host>(Main_window);
        log->Log_report(Text("Skip_temp_files") + ": " +
                        Str(std::to_string(temporary_left_out_.size() - temporary_logged_)) + " left out");
        for (size_t i = temporary_logged_; i < temporary_left_out_.size(); ++i)
            log->Log_report(Str("  " + temporary_left_out_[i]));
        temporary_logged_ = temporary_left_out_.size();
    }
    // A run the journal stopped did not finish: the status line keeps saying why.
    if (journal_refusal_.empty())
        host->Status_message(done + " " + Text("CopyInTime") + " " + Duration_text(seconds), 14, color);
    else
        host->Status_message(Str(journal_refusal_), 7, host->Theme_back_color(Color_value(0xFF0000C0)));
    Previous_percent = Refresh_percent = 0;
    Hide();
    Show_report(countdown);
    // After the moved sources are gone and the journal is written.
    Run_end_action();
}

// ---- Progress

void C_Copy_move::Update_progress_texts(int64_t index) {
    // A job waits for another writer of the journal: its line says so until it goes on.
    const std::shared_ptr<kx_copy::Act_journal>& acts = Journal_lines.Acts();
    if (acts && acts->waiting.load() > 0) {
        File_text = Ui_text(Ui_id("Journal_states", "WaitJournal"));
        File_text_2 = Str();
        Invalidate_progress_box();
        return;
    }
    Invalidate_progress_box();
    static const St_copy_move_op__C_Copy_move kNone;
    const St_copy_move_op__C_Copy_move& op =
        index >= 0 && index < Operations.Count() ? Operations.Kx_storage()[static_cast<size_t>(index)] : kNone;
    const bool folder = op.Source.View().ends_with("/");
    const Str line = op.Source.Empty() ? File_text
                                       : (folder ? Text("Current_dir") : Text("Current_file")) + " " + op.Source;
    if (Total_weight <= 0) return;
    const int64_t ops = Operations.Count();
    Percent = kx_copy::Progress_percent(Done_weight, Total_weight, Done_count, Skipped, ops, Removed_count);
    const bool copy = Is_copy();
    const Str caption = (copy ? Text("Copying") : Text("Moving")) + ": " + Str(std::to_string(Percent)) + "%";
    const Date_time now = Date_time_now();
    if (Ms_between(now, Last_refresh) <= 100) return;
    if (Caption() == caption && !File_text.View().starts_with(line.View()) && line.View() == File_text.View()) return;
    Set_caption(caption);
    Previous_percent = Refresh_percent;
    Refresh_percent = Percent;
    Count_percent = Percent;
    Last_refresh = now;
    if (!op.Source.Empty() && !File_text.View().starts_with(line.View())) {
        File_text = folder ? line : line + " [" + Size_text(op.Size) + "]";
        File_text_2 = Text("TheDestPath") + " " + op.Target_dir;
        Invalidate_progress_box();
    }
    const int64_t all = ops + Removed_count;
    std::string count = (copy ? Text("Copied") : Text("Moved")).Text() + " " + std::to_string(Done_count) + " ";
    if (Skipped > 0) count += ", " + Text("skept").Text() + " " + std::to_string(Skipped) + " ";
    count += ", " + Text("left").Text() + " " + std::to_string(std::max<int64_t>(0, all - Done_count - Skipped)) + " ";
    count += Text("Objects_from").Text() + " " + std::to_string(all);
    count += " (" + Size_text(Bytes_found).Text() + ") " + std::to_string(Percent) + "%";
    if (Tasks.Count() > 0) count += " + " + std::to_string(Tasks.Count()) + " " + Text("MoreTasks").Text();
    auto host = Host_handle<Panel_host>(Main_window);
    const int64_t color = copy ? Color_average(Color_value(0xFFFF0000), Color_value(0xFF008000))
                               : Color_average(Color_value(0xFFFFFF00), Color_value(0xFF800000));
    host->Status_message((copy ? Text("CopyingProgress") : Text("MovingProgress")) + " " +
                             Str(std::to_string(Percent)) + "%",
                         7, color);
    if (count != Count_text.Text()) {
        Count_text = Str(count);
        Count_box->Invalidate();
    }
    Update_time_texts();
}

// Painted again only when what it shows changed, and then at most every
// kProgress_paint_ms: the ticks come faster than an eye follows the bar, and
// each paint holds the window's thread (and wakes the painter's helper
// threads) while the work waits for the tick's next batch. A change held
// back is painted by a later tick, or at once (`at_once`) by a pause.
void C_Copy_move::Invalidate_progress_box(bool at_once) {
    const int64_t permille = static_cast<int64_t>(File_percent * 10);
    if (permille == painted_permille_ && File_text == painted_text_ && File_text_2 == painted_text_2_) return;
    const int64_t now = Job_clock_ms();
    if (!at_once && painted_permille_ >= 0 && now - progress_painted_ms_ < kProgress_paint_ms) return;
    progress_painted_ms_ = now;
    painted_permille_ = permille;
    painted_text_ = File_text;
    painted_text_2_ = File_text_2;
    Progress_box->Invalidate();
}

void C_Copy_move::Update_time_texts() {
    const Date_time now = Date_time_now();
    if (Ms_between(now, Last_time_refresh) < 1000) return;
    const double elapsed_ms = static_cast<double>(Ms_between(now, Start_time)) - Paused_ms;
    const int64_t elapsed = static_cast<int64_t>(elapsed_ms / 1000);
    std::string line = Text("Elapsed1").Text() + " " + Duration_text(elapsed).Text();
    // Time left from the bytes: what is done against what is found.
    if (Bytes_counted > 0 && Bytes_found > Bytes_counted && elapsed > 0) {
        const double rate = Bytes_written / static_cast<double>(elapsed);
        if (rate > 0) {
            const int64_t left = static_cast<int64_t>((Bytes_found - Bytes_written) / rate);
            if (left > 0) line += "  " + Text("Rest").Text() + " " + Duration_text(left).Text();
        }
    }
    if (line != Time_text.Text()) {
        Time_text = Str(line);
        Elapsed_box->Invalidate();
    }
    Last_time_refresh = now;
}

void C_Copy_move::On_paint_control() {
    KX_NULL_RETURN();
    const QX9_object* sender = event_sender.Get();
    if (sender == Elapsed_box.Get()) {
        const Ref<C_Canvas> canvas = Elapsed_box->Canvas;
        canvas->Clear();
        canvas->Font->Size = 10 * Host_handle<Panel_host>(Main_window)->Zoom_scale();
        canvas->Text_out(Point_make(0, 0), Time_text);
        return;
    }
    if (sender == Count_box.Get()) return Paint_bar(Count_box, Count_text, Str(), static_cast<double>(Count_percent));
    if (sender == Progress_box.Get()) return Paint_bar(Progress_box, File_text, File_text_2, File_percent);
    C_Form_common::On_paint_control();
}

void C_Copy_move::Paint_bar(const Ref<C_Paintbox>& box, const Str& first, const Str& second, double percent) {
    const Ref<C_Canvas> canvas = box->Canvas;
    const double w = box->Get_width(), h = box->Get_height();
    const int64_t silver = Color_value(0xFFC0C0C0);
    canvas->Fill_color = silver;
    canvas->Pen_color = Color_value(0xFF000000);
    canvas->Clear();
    canvas->Pen_style = CLEAR_PEN;
    const bool progress = box.Get() == Progress_box.Get();
    const int64_t aqua = Color_average(silver, Color_value(0xFFFFFF00));
    const int64_t yellow = Color_average(silver, Color_value(0xFF00FFFF));
    canvas->Fill_color = progress && Comparing ? yellow : aqua;
    const double filled = w * std::clamp(percent, 0.0, 100.0) / 100;
    if (filled > 0) canvas->Rectangle(Rect_make(0, 0, filled, h));
    if (!progress && Skipped > 0) {
        const double all = static_cast<double>(Operations.Count() + Files_found);
        const double share = all > 0 ? std::min(100.0, static_cast<double>(Skipped) * 100 / all) : 100;
        const int64_t keep = canvas->Fill_color;
        canvas->Fill_color = yellow;
        canvas->Rectangle(Rect_make(0, 0, w * share / 100, h));
        canvas->Fill_color = keep;
    }
    canvas->Pen_style = SOLID_PEN;
    canvas->Text_out(Point_make(1, 1), first);
    if (!second.Empty()) canvas->Text_out(Point_make(1, 21), second);
    canvas->Fill_style = CLEAR_BRUSH;
    canvas->Rectangle(Rect_make(0, 0, w - 1, h - 1));
    canvas->Fill_style = SOLID_BRUSH;
}

// ---- Journal and ignore list

void C_Copy_move::Journal(Journal_kind kind, const Str& source, const Str& destination, const Str& note) {
    KX_NULL_RETURN();
    Journal_lines.Add(kind, source, destination, note);
}

void C_Copy_move::Journal_refused(const std::string& text) {
    if (!journal_refusal_.empty()) return;
    journal_refusal_ = text.empty() ? std::string("The journal could not be written, so nothing more is copied or moved") : text;
    journal_stop_ = true;
    Keep_moved_sources();
    St_problem__C_Copy_move p;
    p.Kind = COULD_NOT_WRITE;
    p.Message = Str(journal_refusal_);
    Reported_problems.Append(p);
    auto host = Host_handle<Panel_host>(Main_window);
    host->Status_message(p.Message, 7, host->Theme_back_color(Color_value(0xFF0000C0)));
}

// As `mv` ends: the source stayed, counted and named; its line is closed.
void C_Copy_move::Keep_moved_source(const kx_copy::Removal& pair) {
    if (pair.own_line) {
        const Journal_value v = kx_copy::Not_moved_line(pair.source, pair.target);
        Journal(v.kind, Str(v.source), Str(v.destination), Str(v.note));
    }
    Count_as_not_done();
    if (pair.source.ends_with('/')) {
        // Named by its own problem; what stayed inside it is counted on its own.
        stayed_folders_.push_back(pair.target);
        return;
    }
    ++stayed_;
    stayed_paths_.push_back(pair.source);
}

void C_Copy_move::Count_as_not_done() {
    if (Done_count > 0) --Done_count;
    else if (run_done_ > 0) --run_done_;
    ++Skipped;
}

void C_Copy_move::Note_special_left(const std::string& path, const std::string& what) {
    special_left_.push_back("'" + path + "': " + what + (Is_copy() ? " is not copied" : " is not moved") +
                            ", so it stays in the source");
}

void C_Copy_move::Keep_moved_sources() {
    for (const kx_copy::Removal& pair : removals_) Keep_moved_source(pair);
    removals_.clear();
}

// What a stopped copy job still placed (a file ends before the job looks at
// the stop) had its lines written ahead like any other act: they are taken
// into the task's account.
void C_Copy_move::Take_stopped_copy() {
    if (stopped_copy_.Is_null()) return;
    Job_budget budget(8);
    stopped_copy_.Drain(budget, [&](Job_result<kx_copy::Copy_result>& result) {
        if (stopped_ops_.count(result.value.id)) Journal_lines.Take_job_lines(result.value.id);
    });
    if (!stopped_copy_.Is_finished()) return;
    stopped_copy_ = Job<kx_copy::Copy_result>();
    stopped_ops_.clear();
}

// Closing: the stopped copy job gets a moment to end, what it placed is
// taken into the account, and the window's lines go to the journal's lane,
// which the program's end waits for.
void C_Copy_move::Journal_before_close() {
    if (!stopped_copy_.Is_null()) {
        (void)stopped_copy_.Wait_ended(kClose_wait_ms);  // a job held by a hung mount is left behind
        for (int64_t end = Job_clock_ms() + kClose_wait_ms; !stopped_copy_.Is_null() && Job_clock_ms() < end;)
            Take_stopped_copy();
    }
    Journal_lines.Flush();
}

void C_Copy_move::Flush_journal() {
    KX_NULL_RETURN();
    Journal_lines.Flush();
    // The journal did not take the window's lines: nothing more is acted on.
    if (!Journal_lines.Refusal().empty())
        Journal_refused(kx_copy::Journal_refused_text("copied or moved (the sources stay)", Journal_lines.Refusal()));
}

void C_Copy_move::Load_ignore_list() {
    KX_NULL_RETURN();
    if (!kx_copy::Ensure_ignore_list()) return;  // no data folder: the list stays as it was
    const std::string path = kx_copy::Ignore_list_path();
    const File_info_rec info = File_info(Str(path));
    if (info.modified.value == Ignore_file_time.value && info.size == Ignore_file_size) return;
    Ignore_file_time = info.modified;
    Ignore_file_size = info.size;
    std::vector<std::string> lines;
    std::string text;
    // A folder in its place would read as an empty list: the user is told,
    // and it is left as it is.
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, path, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
        Data_file_unreadable_note(path, "The list of names not to copy", "Names it would leave out are copied too");
        return;
    }
    try {
        text = File_read_bytes(Str(path)).Text();
    } catch (const std::exception& e) {
        // A list that can't be read (only a regular file is opened) leaves
        // the masks as they were; the user is told.
        Error_log_add(e);
        Data_file_unreadable_note(path, "The list of names not to copy", "Names it would leave out are copied too");
        return;
    }
    size_t a = 0;
    while (a < text.size()) {
        size_t b = text.find('\n', a);
        if (b == std::string::npos) b = text.size();
        lines.push_back(text.substr(a, b - a));
        a = b + 1;
    }
    Ignore_masks = kx_copy::Masks_from_lines(lines);
}

bool C_Copy_move::Is_ignored(const Str& name) {
    KX_NULL_RETURN(false);
    return kx_copy::Is_ignored(name.View(), Ignore_masks);
}

bool C_Copy_move::Mask_match(const Str& text, const Str& mask) { return kx_copy::Mask_match(text.View(), mask.View()); }

Str C_Copy_move::Duration_text(int64_t seconds) { return Str(kx_copy::Duration_text(seconds, Text("Sec").View())); }
