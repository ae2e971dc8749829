// C_Delete: the progress window of deletions and the engine behind it. The
// main window keeps one, made on first use. Callers (the panel, the
// delete-by-age dialog, the duplicate finder) append entries with Add_items
// and show the window; its 100 ms timer then takes one group of entries at a
// time out of the delete list and runs it as a job (fileops/delete_work.h),
// taking the job's results on each tick: progress, the deletions done, entries
// a folder expands to, questions on failures. The job writes each deletion's
// journal line before the deletion (fileops/journalled_acts.h, Line_gate); a
// journal that can't take them stops the run, and the window says why. The
// window never waits on a file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "dialogs/form_common.h"
#include "draw/paintbox.h"
#include "fileops/delete_work.h"
#include "fileops/journal_writer.h"
#include "gui/button.h"
#include "gui/timer.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

KX_DECLARE(C_Delete)

class C_Delete : public C_Form_common {
    KX_CLASS(C_Delete)
public:
    using C_Form_common::C_Form_common;

    Weak<C_Form> Main_window;
    // The age-selection dialog still adds entries: an empty list neither
    // finishes the run nor hides the window.
    bool Feeder_busy = false;
    Ref<C_Timer> Timer;              // "TIMER", 100 ms
    Ref<C_Paintbox> Progress_box;    // "P_PROGRESS"
    Ref<C_Button> Pause_button;      // "PAUSE"
    Ref<C_Button> Continue_button;   // "CONTINUE"
    Ref<C_Button> Cancel_button;     // "CANCEL"
    DynAStr Delete_list;             // pending entries: kind character + path
    bool Cancel_requested = false;
    bool Pause_requested = false;
    Str Info_text;
    Str Current_path;
    double Percent_left = 0;
    double Previous_percent_left = 0;
    int64_t Start_count = 0;
    Date_time Last_repaint;
    double Wipe_percent = 0;

    void Init() override;
    void Release_fields() override;
    void On_activate() override;
    void On_show() override;
    bool On_close_query() override;
    void On_click() override;
    void On_paint_control() override;
    void On_timer() override;
    void On_move() override;
    void On_resize() override;
    bool Is_control_hidden() override;

    // Appends kind + folder + name for each name that exists (a folder's name
    // ends with "/"; a link given as a folder is queued as the link itself).
    // `prefix`'s first character is the kind; "" is the trash. Paths on a
    // file system that may block are queued unlooked.
    void Add_items(const Str& folder, const DynAStr& names, const Str& prefix);
    bool Is_visible();  // null-safe
    // One engine step: takes the results of the running group, or starts the next one.
    void Process_list();
    // A group runs.
    bool Busy() { return !job_.Is_null(); }  // null-safe
    // Tests: ticks until the list is empty and no group runs (or `timeout_ms` passes).
    bool Run_until_idle(int64_t timeout_ms);

    void Update_progress_mark();
    // The placement (width, height, left, top) in the session's "Delete" key.
    void Save_placement();
    void Load_placement();
    // A deletion done whose line the group's job wrote before it: kept in
    // Journal_written. `how`: "" to the trash, else kJournal_permanent,
    // kJournal_wiped or kJournal_nullified.
    void Journal_delete(const Str& path, bool permanent);
    void Journal_delete_as(const Str& path, const Str& how);
    // The lines of the deletions done, oldest first (the newest kJournal_kept); tests read them.
    std::vector<Journal_value> Journal_written;
    static constexpr size_t kJournal_kept = 100000;
    // Why the journal refused the last run's lines ("" when it took them).
    Str Journal_refusal;

    // ---- Module routines on one item, done at once (the engine runs them in
    // its job). `window` takes part in a wipe when it is a delete window: its
    // progress is painted and its cancel stops the wipe between blocks.
    static bool Wipe_file(const Str& path, const Ref<C_Form>& window);
    static void Nullify_file(const Str& path);
    static void Delete_item_forced(const Str& path);

private:
    void Build_window();
    void Apply_font_size();
    void Start_group();
    void Take_results();
    void Take(kx_delete::Event& e);
    void Ask(const Job_question& q);
    void Show_count();
    void End_group();
    void Finish();
    void Set_status_progress(int64_t done_percent);
    Str Text(std::string_view key);

    Job<kx_delete::Event> job_;
    int64_t requeue_mark_ = 0;
    int64_t group_size_ = 0;
    int64_t group_count_ = 1;     // entries of the running group
    int64_t group_deleted_ = 0;   // gone in the running group
    int64_t run_deleted_ = 0;     // gone since the window was shown
    int64_t run_failed_ = 0;      // reported as not deleted since then
    int64_t empty_deleted_ = 0;
    char last_kind_ = 0;
    bool group_done_ = false;
    bool in_tick_ = false;
};
