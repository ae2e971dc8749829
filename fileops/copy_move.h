// C_Copy_move: the progress window of copies and moves and the engine that
// runs them. The main window keeps one for copies ("COPY") and one for moves
// ("MOVE"); each queues commands as tasks and runs them from its 16 ms timer.
// The window's thread only keeps the lists and the counts: the scan of a
// task's sources, each batch of copies and a move's deletions run as jobs
// (base/threads/job.h), which the ticks take results from without waiting,
// so a slow or hung file system never holds the window.
//
// Entry points for later work: a file above kBig_file bytes is copied alone
// in its own batch (the resumable big-file copy replaces Copy_batch for it),
// and a move copies, then deletes each source through Path_delete_moved once
// all is written (a rename on one file system can take its place). Every
// act's journal line is on the disk before the act (journalled_acts.h); the
// window's part of the journal is Journal_lines (copy_move_journal.h). The
// folders a task made are given their sources' owner, attributes, mode and
// times after that too, before any source is deleted; names of one file
// within a task are linked to its one copy (Link_copies).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/system/process.h"
#include "base/system/sound.h"
#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "dialogs/form_common.h"
#include "dialogs/select_app.h"
#include "draw/paintbox.h"
#include "fileops/copy_in_thread.h"
#include "fileops/copy_move_journal.h"
#include "fileops/copy_move_records.h"
#include "fileops/copy_move_work.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"
#include "gui/button.h"
#include "gui/timer.h"
#include "runtime/arrays.h"
#include "runtime/str.h"

KX_DECLARE(C_Copy_move)

namespace kx_copy {
struct Act_journal;
}

class C_Copy_move : public C_Form_common {
    KX_CLASS(C_Copy_move)
public:
    using C_Form_common::C_Form_common;

    static constexpr int64_t kBig_file = 10485760;  // bytes; above: a batch of its own
    // A batch's first size in files (and kBig_file bytes). A batch done
    // within kBatch_quick_ms makes the next one twice as large, up to
    // kBatch_files_most: the window takes the next batch on a tick, and many
    // small files or renames would otherwise wait for ticks more than work.
    static constexpr int64_t kBatch_files = 100;
    static constexpr int64_t kBatch_files_most = 6400;
    static constexpr int64_t kBatch_quick_ms = 100;

    Weak<C_Form> Main_window;
    Copy_mode Mode = Copy_mode::None;
    bool Is_copy() const { return Mode == Copy_mode::Copy; }
    bool Ask_at_once = false;
    DynARec<St_copy_move_task__C_Copy_move> Tasks;
    DynARec<St_copy_move_op__C_Copy_move> Operations;
    bool Skip_temp = true;
    bool Shorten_long = true;
    bool Silent = false;
    int64_t Files_found = 0;
    int64_t Removed_count = 0;
    double Bytes_found = 0;
    double Bytes_counted = 0;
    int64_t Done_count = 0;
    int64_t Skipped = 0;
    double Total_weight = 0;
    bool Single_folder = false;
    double Done_weight = 0;
    int64_t Objects_done = 0;
    double Bytes_written = 0;
    bool Pause_requested = false;
    bool Paused = false;
    bool Cancel_requested = false;
    bool Stop_after_current = false;
    DynARec<St_problem__C_Copy_move> File_conflicts;
    DynARec<St_problem__C_Copy_move> Folder_conflicts;
    DynARec<St_problem__C_Copy_move> Errors;
    Ref<C_Timer> Timer;        // "TIMER", 16 ms
    Ref<C_Timer> Timer_start;  // "TIMER_START", 20 ms
    Ref<C_Paintbox> Progress_box;  // "P_PROGRESS_S"
    Ref<C_Paintbox> Space_box;     // "PAINTBOX_SPACE"
    Ref<C_Paintbox> Count_box;     // "P_COUNT"
    Ref<C_Paintbox> Up_box;        // "PAINTBOX_UP"
    Ref<C_Paintbox> Elapsed_box;   // "LABEL_ELAPSED"
    Ref<C_Button> Cancel_button;   // "CANCEL"
    Ref<C_Button> Continue_button; // "CONTINUE"
    Ref<C_Button> Pause_button;    // "PAUSE"
    Ref<C_Button> Options_button;  // "BUTTON_OPTIONS"
    Ref<C_Button> On_end_button;   // "BUTTON_ON_END"
    Str Count_text;
    int64_t Count_percent = 0;
    Str File_text;
    Str File_text_2;
    double File_percent = 0;
    bool Ignore_next_cancel = false;
    bool Running = false;
    Date_time Scan_text_time;
    bool Timer_started = false;
    Date_time Start_time;
    double Paused_ms = 0;
    Date_time Pause_start;
    int64_t Current_index = 0;
    int64_t Percent = 0;
    int64_t Previous_percent = 0;
    int64_t Refresh_percent = 0;
    Date_time Last_refresh;
    Date_time Last_time_refresh;
    Copy_answer Answer_all_files = Copy_answer::None;
    Copy_answer Answer_all_dirs = Copy_answer::None;
    std::vector<std::string> Ignore_masks;
    Date_time Ignore_file_time;
    double Ignore_file_size = -1;
    Str Time_text;
    DynAStr On_end;
    Str Auto_pause;
    bool Comparing = false;
    // ---- Options, auto pause and end actions (copy_options.cpp). On_end is
    // the end action as an argument vector: nothing, the shutdown command or
    // a picked program; the bell is a switch of its own.
    Date_time Auto_pause_switch;  // the last automatic pause or resume
    bool On_end_bell = false;
    bool On_end_shutdown = false;  // On_end is the shutdown command
    Ref<C_Process> End_process;    // the end action's program, polled by "TIMER_END"
    Ref<C_Timer> End_timer;        // "TIMER_END", made on first use
    Ref<C_Form> Details_window;    // the C_Copy_details over this queue, made on first use
    // The shutdown command's program; tests put a recording stand-in here.
    static inline Str Shutdown_program = Str("systemctl");
    // The bell; tests count it.
    static inline void (*Bell)() = &C_Sound::Beep_no_wait;
    Ref<C_Select_app> App_picker;  // "Run application...", made on first use
    // The report at the end of all work ("Operation finished. N objects
    // copied...", "Nothing copied"), and the message window that shows it.
    Str Report_text;
    Ref<C_Form> Report_window;
    // Builds Report_text; answers the message window's countdown (10, or -1: it stays).
    int64_t Build_report();
    void Show_report(int64_t countdown);
    // Run on every tick of "TIMER" before the task runner: auto pause and
    // "Stop but finish current".
    void Before_tick();
    Str Options_menu_text();
    Str On_end_menu_text();
    void On_menu() override;
    // One timer tick of the chosen auto-pause preset.
    void Auto_pause_tick();
    // The end action once all work is done: the bell, then the program.
    void Run_end_action();
    // The end action's program, polled: a shutdown that ran closes the main
    // window, one that the system refused says so on the status line.
    void Poll_end_action();
    void Shutdown_refused(int64_t code);
    // Opens the details window (made on first use) over this queue.
    void Show_details();
    // The problems no prompt settled when their task ended, oldest first
    // (also in the main window's status log).
    DynARec<St_problem__C_Copy_move> Reported_problems;
    std::vector<int64_t> Batch_counts;  // records in each batch started since the window was shown
    // The task's journal: what its jobs wrote ahead of their acts, the lines
    // the window adds to close or settle them, and the newest written
    // (Journal_lines.Flushed).
    Copy_journal Journal_lines;
    // The big file being copied on its own thread, and the handle polled for it.
    Ref<C_Copy_in_thread> Copy_thread;
    Ref<C_Thread> Worker_handle;

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    bool On_close_query() override;
    void On_click() override;
    void On_timer() override;
    void On_paint_control() override;
    bool On_key_press() override;
    bool On_key_up() override;
    void On_move() override;
    void On_resize() override;
    bool Is_control_hidden() override;

    // ---- Tasks and their control.
    // A task with one record per source (folders end with "/") for every
    // target folder; the window is shown when hidden. `overwrite_all` makes
    // this task overwrite every conflicting target.
    void Add_task(const DynAStr& sources, const DynAStr& targets, bool overwrite_all = false);
    // The queued task's scan starts now when nothing else runs: the window's
    // thread next repaints what the target dialog covered, and the scan goes
    // on meanwhile instead of waiting for the first tick after that paint.
    void Start_at_once();
    void Pause();
    void Resume();
    void Cancel();
    // One tick of work.
    void Run_task();
    // The look-ahead: from `first` on, at most four records not started yet
    // are checked (off this thread) for a target that exists already; one
    // found is taken out of the list as a problem, so it is asked before the
    // copy comes to it. Runs every kAhead_ms while records are copied;
    // findings are taken on a later tick, if the record is still waiting.
    void Check_targets_ahead(int64_t first);
    static constexpr int64_t kAhead_ms = 50;
    bool Looking_ahead() const { return !ahead_.Is_null(); }
    bool Scanning() const { return scanning_; }
    // Nothing queued, scanning, copying or deleting.
    bool Is_idle();
    // The running task takes entries from or puts them into `folder` (a
    // source's folder, a chosen folder or a target; with or without its slash).
    bool Changes_folder(std::string_view folder);
    // Tests: runs ticks until idle (or `timeout_ms` passes); false on time-out.
    bool Run_until_idle(int64_t timeout_ms);

    // ---- Problems: the prompts that ask them, and their answers
    // (copy_move_problems.cpp). Both run at every tick while the main window
    // keeps prompts; without one, what is left is reported at the end.
    void Settle_answered_problems();
    void Ask_problems();
    // A conflict met by a batch handed out before an answer "for all" takes
    // that answer unasked, as the records handed out after it do.
    void Settle_by_answers_for_all();
    // Silent mode: no prompt; existing files are overwritten, existing
    // folders merged, errors skipped. Switching it off clears the presets.
    void Set_silent(bool on);
    // The destination folder is the source's own folder or lies below it
    // (a byte comparison of the paths).
    static bool Is_under_source_folder(const Str& source, const Str& folder);

    // ---- Journal and ignore list.
    void Journal(Journal_kind kind, const Str& source, const Str& destination, const Str& note = Str());
    // Takes the ended writes of the window's own lines (a refusal stops the
    // task) and starts writing those added since, by a job.
    void Flush_journal();
    void Load_ignore_list();
    bool Is_ignored(const Str& name);

    // ---- Module routines.
    static bool Mask_match(const Str& text, const Str& mask);
    static Str Duration_text(int64_t seconds);

    // ---- Progress.
    void Update_progress_texts(int64_t index);
    void Update_time_texts();
    void Invalidate_progress_box(bool at_once = false);
    static constexpr int64_t kProgress_paint_ms = 50;
    void Paint_bar(const Ref<C_Paintbox>& box, const Str& first, const Str& second, double percent);

    // ---- Look and place.
    // The main window's colours over this mode's base: the plain window
    // colour for a copy, a pale blue for a move.
    void Apply_window_colors();
    // The placement (width, height, left, top) in the session's key of the mode.
    void Save_placement();

private:
    void Build_window();
    void Setup_window();
    void Start_next_task();
    void Take_scan_results();
    void Add_scanned(kx_copy::Scan_found& f);
    void Run_operations();
    void Start_batch();
    bool Form_batch(std::vector<kx_copy::Copy_request>& batch, int64_t& bytes, bool handing_on);
    void Hand_on_batch();
    static int64_t Slower_batch(const kx_copy::Batch_feed& feed);
    void Unstart(int64_t id);
    void Take_copy_results();
    void Take_ahead_results();
    void Apply_copy_result(kx_copy::Copy_result& r);
    void Queue_folder_contents(int64_t index, const kx_copy::Copy_result& r);
    // The closing line of each folder a move accounted: moved whole, or
    // nothing of it moved (its target folder, when left empty, removed); "in
    // part" stands as it is.
    void Settle_folder_lines();
    Job<int> emptied_;  // removes the target folders of folders not moved
    void Add_problem(const kx_copy::Work_problem& p, const St_copy_move_op__C_Copy_move& op);
    void Report_unsettled_problems();
    void Start_removals();
    bool Take_removals();
    // A move's placed items whose sources stay (not removed): counted and
    // named as staying, their lines closed.
    void Keep_moved_source(const kx_copy::Removal& pair);
    void Keep_moved_sources();
    // A record counted as done when it started whose item did not go after all.
    void Count_as_not_done();
    // A job's act found the journal refusing its line: the task stops at
    // the next tick (its sources stay), and the end's message window says
    // where the journal is.
    void Journal_refused(const std::string& text);
    std::string journal_refusal_;  // what the end's message window says of it ("" when all went in)
    bool journal_stop_ = false;    // the work is dropped at the next tick
    // The run's end (report, bell, end action) came: an idle tick after it,
    // from the timer or a wait's own call, does not end the run again.
    bool run_ended_ = false;
    int64_t stayed_ = 0;           // a move's sources that could not be removed, since the window showed
    std::vector<std::string> stayed_paths_;
    std::vector<std::string> stayed_folders_;  // the targets of a move's folders that stayed, counted so already
    void Take_stopped_copy();
    void Journal_before_close();
    bool Finish_made_folders();
    void Finish_all();
    void Drop_work();
    int64_t Index_of_id(int64_t id);
    Str Problem_message(const kx_copy::Work_problem& p);
    // The big-file worker (copy_move_big.cpp).
    void Start_big_copy(const kx_copy::Copy_request& q, bool restart);
    void Take_big_copy();
    // Asks the worker to stop; with `let_go` (closing) the handles go at once,
    // else they stay until it has ended.
    void Stop_big_copy(bool let_go);
    bool Uses_prompts();
    Ref<C_Form> Prompt(int slot, bool make);
    void Clear_prompts(bool hide);
    void Requeue(int64_t at, const St_problem__C_Copy_move& p, Copy_answer answer);
    bool Settle_file_prompt(int slot);
    bool Settle_folder_prompt();
    bool Settle_conflict_list(DynARec<St_problem__C_Copy_move>& list, int slot, Copy_answer answer, bool for_all,
                              Copy_answer& answer_all);
    bool Settle_error_prompt();
    // One question per cause: an error answered for a target ("no space on
    // the target", "target folder can't be made") takes that answer again
    // for the same cause and target, within the task.
    struct Cause_answer {
        uint8_t kind = 0;
        Str where;  // the target folder (its volume, for space)
        Copy_answer answer = Copy_answer::None;
    };
    std::vector<Cause_answer> cause_answers_;
    bool Same_cause(const St_problem__C_Copy_move& p, uint8_t kind, const Str& where);
    // True when `p` was settled (dropped) by an earlier answer; an answer
    // that puts it back marks it for the next settling instead.
    bool Settle_by_earlier_answer(St_problem__C_Copy_move& p);
    // An error's answer carried out: back in the list at `at` (true), or dropped.
    bool Carry_out_error_answer(int64_t at, const St_problem__C_Copy_move& p, Copy_answer answer);
    void Ask_file_conflicts();
    void Ask_folder_conflicts();
    void Ask_errors();

    Job<kx_copy::Scan_found> scan_;
    bool scanning_ = false;
    // The running task's records as given, read by its scan on the scan's
    // thread too: nothing changes them once the scan has them.
    std::shared_ptr<const std::vector<St_copy_move_op__C_Copy_move>> scan_task_;
    bool task_overwrite_all_ = false;
    std::unordered_set<std::string> seen_;  // source + targets of queued records, against duplicates
    Job<kx_copy::Copy_result> copy_;
    int64_t copy_bytes_ = 0;         // bytes the running batch will write
    int64_t batch_files_ = kBatch_files;  // the next batch's most files (kBig_file bytes per kBatch_files)
    std::shared_ptr<kx_copy::Batch_feed> feed_;  // the running job's: the next batch waits there
    bool feed_open_ = false;                     // a batch may be handed on to it
    static constexpr size_t kWaiting_batches = 3;  // batches handed on ahead of the one being copied
    Job_lane copy_lane_;                         // the running job's lane
    // The tick's pace: kTick_ms while a copy job works (its results wait for
    // the tick), kQuick_tick_ms while the work waits for the window's own
    // steps (a scan's finds, the first batch, the last results, the end),
    // for as long as the ticks get something done and a few more.
    static constexpr int64_t kTick_ms = 8;
    static constexpr int64_t kQuick_tick_ms = 1;
    static constexpr int kQuick_idle_ticks = 8;
    struct Tick_mark {
        int64_t operations = 0, found = 0, done = 0, skipped = 0, tasks = 0;
        uint8_t jobs = 0;
        bool operator==(const Tick_mark&) const = default;
    };
    Tick_mark Mark_of_tick();
    void Pace_ticks(const Tick_mark& before);
    bool All_handed_out();
    int quick_idle_ = 0;  // quick ticks in a row that got nothing done
    int64_t last_result_index_ = 0;       // where the last result's record stood: the next is looked for there
    Job<kx_copy::Removal_result> removal_;
    Job<kx_copy::Ahead_found> ahead_;
    int64_t ahead_time_ = 0;  // Job_clock_ms of the last look-ahead
    std::vector<kx_copy::Removal> removals_;
    std::shared_ptr<kx_copy::Link_copies> links_;
    std::shared_ptr<kx_copy::Shortened_folders> shortened_;  // the task's folders made under shorter names
    std::vector<kx_copy::Folder_made> folders_made_;  // finished once every task's entries are in
    DynAStr scanned_targets_;  // the last scanned record's targets, shared by the records after it that have the same
    // The running task's sources, each ending with "/": made from its records
    // when a result first asks (most tasks make no folder of their own).
    std::vector<std::string> task_folders_;
    const std::vector<std::string>& Task_folders();
    std::unordered_set<std::string> changed_folders_;  // see Changes_folder; each ending with "/"
    void Note_changed_folders(const St_copy_move_op__C_Copy_move& op, const St_copy_move_op__C_Copy_move* before);
    Job<kx_copy::Folder_finished> finish_;  // the task's copies of files with several names
    std::vector<kx_copy::Removal> removal_pairs_;  // those the running job deletes
    size_t removal_next_ = 0;
    int64_t next_id_ = 1;
    // A copy job stopped by a cancel or the close, and its records: what it
    // still places is journalled. The close waits for it this long at most.
    Job<kx_copy::Copy_result> stopped_copy_;
    std::unordered_map<int64_t, St_copy_move_op__C_Copy_move> stopped_ops_;
    static constexpr int64_t kClose_wait_ms = 2000;
    int64_t run_done_ = 0;       // done and skipped in the tasks before the running one, since the window showed
    int64_t run_skipped_ = 0;
    // Records that put something in a target (a file, link or folder made;
    // an empty one too) since the window showed: "Nothing copied" is said
    // only when there is none.
    int64_t placed_ = 0;
    std::vector<std::string> temporary_left_out_;  // what "Skip temporary files" left out, since the window showed
    size_t temporary_logged_ = 0;                   // how many of them the last messages have
    // FIFOs, sockets and devices a task did not take (they stay in the
    // source), each as its message, since the window showed.
    std::vector<std::string> special_left_;
    size_t special_logged_ = 0;
    void Note_special_left(const std::string& path, const std::string& what);
    std::vector<std::string> parts_left_;  // unfinished big copies kept under "<target>.part"
    kx_copy::Copy_result big_result_;  // what the worker's runs for the current record did
    int64_t shown_problem_[4] = {0, 0, 0, 0};  // by prompt slot: the problem it shows
    int64_t next_problem_id_ = 1;
    // By problem id: whether the folder a CANNOT_CREATE_DIR problem could not
    // make is there meanwhile, looked at by a job before the problem is asked.
    std::unordered_map<int64_t, Job<bool>> made_looks_;
    Copy_answer last_answer_ = Copy_answer::None;
    // What the progress bar showed when it was last invalidated.
    int64_t painted_permille_ = -1;
    int64_t progress_painted_ms_ = 0;  // Job_clock_ms of the last repaint asked for
    Str painted_text_, painted_text_2_;
};

// The main window's entry: queues a copy or move of the
// sources into the targets on `window`, making it on first use (`window` is
// the main window's field, `owner` the main window), every record with the
// answer `preset` (None: asked as met). A task given to an idle window
// starts at once.
void Copy_start(Ref<C_Copy_move>& window, const Ref<C_Form>& owner, Copy_mode mode, const DynAStr& sources,
                const DynAStr& targets, bool skip_temp, bool paused, Copy_answer preset = Copy_answer::None);
