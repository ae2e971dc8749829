/*
 * Runs deletions in the background and shows their progress in a small window. Callers queue
 * entries in Delete_list, each one a kind character followed by a path. The timer's ticks call
 * Process_list, which either takes the results of the running job or starts the next group as a
 * job. The job sends back events that update the counts, the journal list and the texts, and some
 * of them put entries back into the list. Pause and cancel are flags that the ticks act on,
 * together with a request to the job. When the list is empty and the feeder has finished, the
 * window reports the run and hides itself.
 */
#include "fileops/delete.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/text/ui_texts.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "draw/font.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"
#include "fileops/prompt_host.h"
#include "panel/panel_host.h"
#include "runtime/exceptions.h"

KX_DEFINE(C_Delete)

namespace {

// Half-way between the status line's two blues.
int64_t Status_color() { return Color_average(Color_value(0xff3399ff), Color_value(0xff000080)); }

// "Could not wipe file:" and the path, one colon between them.
Str With_path(const Str& text, const std::string& path) {
    return text + (text.View().ends_with(":") ? " " : ": ") + Str(path);
}

// A linear search that compares the whole text, kind character included, so "?/a/" and "-/a/"
// count as different entries.
bool Listed(const DynAStr& list, const Str& entry) {
    for (const Str& e : list)
        if (e == entry) return true;
    return false;
}

}  // namespace

Str C_Delete::Text(std::string_view key) { return Ui_text(std::string_view("Delete_progress"), key); }

// ---- Window

void C_Delete::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    Build_window();
}

void C_Delete::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    Set_min_size(0, 30);
    Add_column("", 0, New_sizes_col());
    // Created stopped: On_show starts the ticks, once there is a window to show the progress in.
    Timer = New_timer_disabled(self, "TIMER", 100);
    Progress_box = C_Paintbox::Create_in_form(self, "P_PROGRESS", "");
    Progress_box->Set_height(40);
    St_sizes_col__C_Form right = New_sizes_col();
    right.size = 100;
    Add_column("COL_BUTTONS", 2, right);
    Pause_button = New_button(self, "PAUSE", Text("Pause"));
    Pause_button->Make_default();
    Continue_button = New_button(self, "CONTINUE", Text("Continue"));
    Continue_button->Make_default();
    Cancel_button = New_button(self, "CANCEL", Text("Cancel"));
    Cancel_button->Make_cancel();
    hide_rule_controls.Append(Pause_button);
    hide_rule_controls.Append(Continue_button);
    Set_size(0, 400, 90);
    Set_caption(Text("DeletingFiles"));
    Set_taskbar_button(true);
    Apply_font_size();
    Fit_height();
}

// The size is 10 times the main window's zoom, the same as On_paint_control uses for the painted
// text. It is set again at each activation and showing, so a zoom changed in between is picked up.
void C_Delete::Apply_font_size() {
    const double size = 10 * Host_handle<Panel_host>(Main_window)->Zoom_scale();
    for (const Ref<C_Control>& c : controls) c->Set_font_size(size);
}

void C_Delete::Release_fields() {
    // The job is told to stop before its handle is dropped, and the controls that its results
    // update are released after that.
    if (!job_.Is_null()) job_.Request_stop();
    job_ = Job<kx_delete::Event>();
    Journal_written.clear();
    Journal_refusal = Str();
    Timer = Ref<C_Timer>();
    Progress_box = Ref<C_Paintbox>();
    Pause_button = Ref<C_Button>();
    Continue_button = Ref<C_Button>();
    Cancel_button = Ref<C_Button>();
    Main_window = Weak<C_Form>();
    Delete_list.Clear();
    Info_text = Str();
    Current_path = Str();
    C_Form_common::Release_fields();
}

void C_Delete::On_activate() {
    KX_NULL_RETURN();
    C_Form_common::On_activate();
    Apply_font_size();
}

void C_Delete::On_show() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Red marks the window that removes things.
    Host_handle<Prompt_host>(Main_window)->Set_window_colors(Ref_of<C_Form>(this), Color_value(0xff0000ff));
    Load_placement();
    Timer->Set_enabled(true);
    // Closing, CANCEL and a refused journal leave this flag set. If it stayed set, the first tick
    // of a new run would empty the list just filled.
    Cancel_requested = false;
    Pause_requested = false;
    Info_text = Str();
    Current_path = Str();
    run_deleted_ = run_failed_ = 0;
    Journal_refusal = Str();
    Apply_font_size();
    C_Form_common::On_show();
}

// With 0 left, 100 before and no wipe, Update_progress_mark works out to 0, so the mark is cleared
// at once. The list itself is emptied later, by the tick that sees Cancel_requested.
bool C_Delete::On_close_query() {
    KX_NULL_RETURN(true);
    Percent_left = 0;
    Previous_percent_left = 100;
    Wipe_percent = 0;
    Update_progress_mark();
    Cancel_requested = true;
    job_.Request_stop();
    if (!Pause_requested) Timer->Set_enabled(true);
    return false;  // the run ends as a cancel; the window is kept
}

void C_Delete::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "PAUSE") {
        Pause_requested = true;
        // The timer stays on: later ticks still have to collect the entries handed back and the
        // job's end. Process_list switches it off once no job is left.
        job_.Request_pause(true);  // the group hands its untreated entries back
    } else if (name == "CONTINUE") {
        Pause_requested = false;
        job_.Request_pause(false);
        // Process_list may have switched the timer off during the pause, and without it nothing
        // would start the next group.
        Timer->Set_enabled(true);
    } else if (name == "CANCEL") {
        Cancel_requested = true;
        job_.Request_stop();
        Timer->Set_enabled(true);
    } else {
        C_Form_common::On_click();
        Timer->Set_enabled(true);
    }
    Update_controls();
}

// Both answers come from Pause_requested, so exactly one of the two buttons is hidden at a time.
// On_click flips the flag and then calls Update_controls.
bool C_Delete::Is_control_hidden() {
    KX_NULL_RETURN(false);
    const QX9_object* c = event_sender.Get();
    if (c == Pause_button.Get()) return Pause_requested;
    if (c == Continue_button.Get()) return !Pause_requested;
    return C_Form_common::Is_control_hidden();
}

bool C_Delete::Is_visible() {
    KX_NULL_RETURN(false);
    return C_Form::Is_visible();
}

void C_Delete::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() != Timer.Get()) return C_Form_common::On_timer();
    if (in_tick_) return;  // a question's box pumps messages: ticks never nest
    in_tick_ = true;
    // An exception is logged here so that in_tick_ is cleared below. If it stayed set, every later
    // tick would return at once and the run would stand still.
    try {
        Process_list();
    } catch (const std::exception& e) {
        Error_log_add(e);
    }
    in_tick_ = false;
}

// ---- Feeding

void C_Delete::Add_items(const Str& folder, const DynAStr& names, const Str& prefix) {
    KX_NULL_RETURN();
    const std::string kind = prefix.Empty() ? std::string(" ") : std::string(prefix.View().substr(0, 1));
    // The window never looks at the items: the job finds what is gone, what
    // is a link, and what changed kind since it was chosen.
    for (const Str& name : names) {
        // With an empty name the entry would be the folder itself, and the whole folder would be
        // deleted.
        if (name.Empty()) continue;
        Delete_list.Append(Str(kind + folder.Text() + name.Text()));
    }
}

// ---- The engine

void C_Delete::Process_list() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (!job_.Is_null()) {
        Take_results();
        // Take_results drops the handle when the job has finished, so a null handle here means the
        // group has just ended.
        if (job_.Is_null()) End_group();
        return;
    }
    if (Cancel_requested) {
        Delete_list.Clear();
        Previous_percent_left = 100;
        Timer->Set_enabled(false);
        Finish();
        return;
    }
    if (Pause_requested) {
        Timer->Set_enabled(false);  // CONTINUE or CANCEL starts it again
        return;
    }
    if (Delete_list.Count() > 0 && Is_visible()) {
        Start_group();
        return;
    }
    // While the feeder is busy an empty list is not the end: neither branch is taken and the timer
    // goes on looking for new entries.
    if (Delete_list.Count() == 0 && !Feeder_busy && Is_visible()) Finish();
    else if (Delete_list.Count() == 0 && !Feeder_busy)
        Timer->Set_enabled(false);  // ended and hidden
}

void C_Delete::Start_group() {
    auto host = Host_handle<Panel_host>(Main_window);
    // Counted before the group is taken out. End_group compares it with the list's length
    // afterwards to see whether as many entries came back as went.
    Start_count = Delete_list.Count();
    kx_delete::Batch batch;
    // Moves the entries of the given kinds into the batch. A taken entry is blanked, not removed,
    // so the indexes hold during the loop; the blanks go in one pass below. The size check passes
    // over entries already blanked.
    auto take = [&](std::string_view kinds, std::vector<std::string>& into) {
        for (int64_t i = 0; i < Delete_list.Count(); ++i) {
            const std::string e = Delete_list.Get(i).Text();
            if (e.size() > 1 && kinds.find(e[0]) != std::string_view::npos) {
                into.push_back(e);
                Delete_list.Set(i, Str());
            }
        }
    };
    // One group per call: "?", "@" and "#" together, else "-", else "*", else " ".
    take("?", batch.empty_folders);
    take("@", batch.entries);
    take("#", batch.entries);
    // The check is made again for each kind, so the first kind that has entries fills the group
    // and the later ones wait for another one.
    for (const char* kinds : {"-", "*", " "})
        if (batch.entries.empty() && batch.empty_folders.empty()) take(kinds, batch.entries);
    // Goes backwards so that a removal does not shift the entries still to be looked at.
    for (int64_t i = Delete_list.Count() - 1; i >= 0; --i)
        if (Delete_list.Get(i).Empty()) Delete_list.Delete_range(i, 1);
    // What stays in the list lies before this mark; entries the job sends back are appended from
    // here on. End_group uses it to tell the two apart.
    requeue_mark_ = Delete_list.Count();
    group_size_ = static_cast<int64_t>(batch.entries.size() + batch.empty_folders.size());
    group_deleted_ = 0;
    empty_deleted_ = 0;
    last_kind_ = 0;
    group_done_ = false;
    Wipe_percent = 0;
    // A file being played is let go before it is deleted.
    for (const std::string& e : batch.entries) host->Stop_players_of(Str(e.substr(1)));
    if (group_size_ == 0) return;
    const std::string first = !batch.entries.empty() ? batch.entries[0].substr(1) : batch.empty_folders[0].substr(1);
    // The window names the group from what it holds, before the job's first
    // answer: on a slow mount the job may wait its turn there for long.
    group_count_ = group_size_;
    Current_path = Str(!batch.entries.empty() ? batch.entries[0] : batch.empty_folders[0]);  // kind and path
    Show_count();
    Progress_box->Invalidate();
    // The user waits on it: ahead of a re-listing of the folder on a slow mount's lane.
    job_ = Job<kx_delete::Event>::Start(Job_lane_user_first(Job_lane_of_path(first)), [batch](Job_context<kx_delete::Event>& c) {
        kx_delete::Run_batch(batch, c);
    });
}

// Takes what the job has posted, then its wipe progress, then a question, and last its end. The
// handle is dropped here, which is the sign for Process_list to end the group.
void C_Delete::Take_results() {
    Job_budget budget(30);
    job_.Drain(budget, [&](Job_result<kx_delete::Event>& r) { Take(r.value); });
    const int64_t wipe = job_.Progress(kx_delete::kProgress_wipe);
    // The job counts in tenths of a percent: 456 is 45.6 %. Smaller changes than a tenth cause no
    // repaint.
    if (std::abs(wipe / 10.0 - Wipe_percent) >= 0.1) {
        Wipe_percent = wipe / 10.0;
        Update_progress_mark();
        Progress_box->Invalidate();
    }
    if (job_.Has_question()) Ask(job_.Question());
    if (job_.Is_finished()) {
        if (job_.Failure().Failed()) Error_log_add(Os_exception(job_.Failure()));
        job_ = Job<kx_delete::Event>();
    }
}

// Applies one event of the job to the window. Entries that come back go to the end of the list,
// behind requeue_mark_, and are treated in a later group.
void C_Delete::Take(kx_delete::Event& e) {
    using kx_delete::Event;
    switch (e.kind) {
        case Event::Step: {
            const int64_t n = std::max<int64_t>(1, e.count), last = n - 1;
            Previous_percent_left = Percent_left;
            // The share left once this entry is done. With 4 entries, index 1 gives 100 * (3 - 1)
            // / 4 = 50, the entry before it gave 75, and the share done below is 25.
            // Update_progress_mark fills the step from 75 to 50 with the wipe's progress.
            Percent_left = std::min<int64_t>(100, 100 * (last - e.index) / n);
            Wipe_percent = 0;
            group_count_ = n;
            // The share done before this entry: a lone slow entry is at 0%, not 100%.
            const int64_t done = std::min<int64_t>(100, 100 * e.index / n);
            Set_status_progress(done);
            const Str caption = Text("Deleting") + ": " + Str(std::to_string(done)) + "%";
            const Date_time now = Date_time_now();
            // A new percentage is shown at once. A new path alone is shown at most every 100 ms,
            // so a run of many small files does not spend its time painting.
            if (caption.View() != Caption().View() ||
                (Date_time_diff_ms(now, Last_repaint) >= 100 && e.path != Current_path.View())) {
                Set_caption(caption);
                Update_progress_mark();
                Last_repaint = now;
                Current_path = Str(e.path);
                Progress_box->Invalidate();
            }
            Show_count();
            break;
        }
        case Event::Journal:
            Journal_delete_as(Str(e.path), Str(e.how));
            ++group_deleted_;  // done as asked (a nullified file is emptied, and stays)
            ++run_deleted_;
            Show_count();
            break;
        case Event::Requeue:
            // A "?" folder comes back with its subfolders until they are gone:
            // once in the list is enough, so folders that keep a file stop circling.
            for (const std::string& entry : e.entries) {
                const Str s(entry);
                if (entry[0] == '?' && Listed(Delete_list, s)) continue;
                Delete_list.Append(s);
            }
            break;
        case Event::Refused: {
            // Nothing more of the run is deleted: what the user chose stays.
            Cancel_requested = true;
            Delete_list.Clear();
            const std::string text = kx_copy::Journal_refused_text("deleted (the items stay)", e.reason);
            // Kept for Finish, which puts it in the status line in place of the usual closing
            // text.
            Journal_refusal = Str(text);
            Message(Journal_refusal);
            break;
        }
        case Event::Returned:
            for (const std::string& entry : e.entries) Delete_list.Append(Str(entry));
            break;
        case Event::Failed: {
            ++run_failed_;
            Str text = Text("Could_not_delete") + " " + Str(e.path);
            if (!e.reason.empty()) text = text + "\r\n" + Str(e.reason);
            Message(text);
            break;
        }
        case Event::Message: {
            ++run_failed_;
            static const char* const kKeys[] = {"Could_not_wipe", "Sorry", "Error_wiping"};
            // The event's number is the index into the keys, so their order is fixed. Number 1,
            // "Sorry", is shown without the path; the other two name the file.
            Str text = Text(kKeys[std::clamp(e.text, 0, 2)]);
            if (e.text != 1) text = With_path(text, e.path);
            if (!e.reason.empty()) text = text + "\r\n" + Str(e.reason);
            Message(text);
            break;
        }
        case Event::Done:
            empty_deleted_ = e.count;
            last_kind_ = e.last_kind;
            group_done_ = true;
            break;
    }
}

void C_Delete::Show_count() {
    // Only what is gone counts: a failed entry is taken, not deleted.
    const Str info = Text("Deleted") + " " + Str(std::to_string(group_deleted_)) + " " + Text("Objects_from") +
                     Str(std::to_string(group_count_));
    if (info.View() == Info_text.View()) return;
    Info_text = info;
    Progress_box->Invalidate();
}

// The entry counts as failed whatever the answer is. On "no" the job gets 0 and Cancel_requested
// is set, so End_group drops the rest of the list.
void C_Delete::Ask(const Job_question& q) {
    ++run_failed_;
    const std::string path = q.paths.empty() ? std::string() : q.paths[0];
    Str text = Text("Error_del") + " " + Str(path);
    if (!q.text.empty()) text = text + " (" + Str(q.text) + ")";
    text = text + "\r\n" + Text("QContinue");
    if (Ask_yes_no(text)) {
        job_.Answer(kx_delete::kQuestion_go_on);
        return;
    }
    job_.Answer(0);
    Cancel_requested = true;
}

// Decides what follows a group. Entries left in the list are taken by the next tick; with an empty
// list the run ends, or waits for the feeder.
void C_Delete::End_group() {
    if (Cancel_requested) {
        Delete_list.Clear();
        Previous_percent_left = 100;
    }
    // Folders that keep only undeletable subfolders must not circle for ever.
    if (Delete_list.Count() > 0 && last_kind_ == '?' && empty_deleted_ == 0 && Delete_list.Count() == Start_count &&
        requeue_mark_ < Delete_list.Count())
        Delete_list.Delete_range(requeue_mark_, Delete_list.Count() - requeue_mark_);
    Wipe_percent = 0;
    if (Delete_list.Count() == 0) {
        // With the feeder busy the ticks must go on, or entries added later would not be noticed.
        Timer->Set_enabled(Feeder_busy);
        Finish();
    }
}

// Ends the run, or just refreshes the panel's content when the feeder is still busy. In that case
// the counts are kept, so the closing text covers the whole run and not its last groups alone.
void C_Delete::Finish() {
    auto host = Host_handle<Panel_host>(Main_window);
    const Ref<C_Prototype> view = host->Current_content();
    if (!view.Is_null()) view->Refresh_tick();
    if (Feeder_busy) return;  // the dialog still adds entries: the window waits for them
    // A run where something stayed says how much went.
    Str done = Text("DelFinished");
    // With 7 deleted and 1 failed the text names 7 out of 8. Without failures the plain closing
    // text is enough.
    if (run_failed_ > 0)
        done = done + ": " + Text("Deleted") + " " + Str(std::to_string(run_deleted_)) + " " + Text("Objects_from") +
               Str(std::to_string(run_deleted_ + run_failed_));
    if (!Journal_refusal.Empty()) done = Journal_refusal;  // the end says why the run stopped
    host->Status_message(done, 8, Status_color());
    run_deleted_ = run_failed_ = 0;
    Timer->Set_enabled(false);
    Percent_left = 0;
    Info_text = Str();
    Current_path = Str();
    Hide();
}

void C_Delete::Set_status_progress(int64_t done_percent) {
    // Another message in the status line stays until it runs out.
    const Str shown = Host_handle<Prompt_host>(Main_window)->Status_line_text();
    if (!shown.Empty() && !shown.View().starts_with(Text("DelProgress").View())) return;
    Host_handle<Panel_host>(Main_window)
        ->Status_message(Text("DelProgress") + " " + Str(std::to_string(done_percent)) + "%", 10, Status_color());
}

// Loads under the same key, "Delete", that Save_placement writes at each move and resize.
void C_Delete::Load_placement() {
    KX_NULL_RETURN();
    Load_file_window_placement(Ref_of<C_Form>(this), Main_window, "Delete");
}

void C_Delete::Save_placement() {
    KX_NULL_RETURN();
    Save_file_window_placement(Ref_of<C_Form>(this), Main_window, "Delete");
}

void C_Delete::On_move() { Save_placement(); }
void C_Delete::On_resize() { Save_placement(); }

// Drives the run without the timer by calling Process_list itself. Answers true once no job runs
// and the list is empty, the run is paused or the window is hidden; false when the time is up
// first. A timeout of 0 makes no pass and answers false.
bool C_Delete::Run_until_idle(int64_t timeout_ms) {
    KX_NULL_RETURN(true);
    const int64_t end = Job_clock_ms() + timeout_ms;
    while (Job_clock_ms() < end) {
        if (!job_.Is_null()) job_.Wait_ended(5);
        Process_list();
        if (job_.Is_null() && (Delete_list.Count() == 0 || Pause_requested || !Is_visible()))
            return true;
    }
    return false;
}

// Blends the entry's step with its wipe. With 75 left before, 50 left after and a wipe at 40 %,
// the mark is 25 * 0.4 + 25 = 35. When both shares are equal the step is counted from 100: a lone
// entry has 0 and 0, so its mark follows the wipe from 0 to 100.
void C_Delete::Update_progress_mark() {
    KX_NULL_RETURN();
    const double a = Percent_left;
    const double b = std::abs(a - Previous_percent_left) < 1e-9 ? 100 : Previous_percent_left;
    Set_progress_mark(static_cast<int64_t>((b - a) * 0.01 * Wipe_percent + (100 - b)));
}

void C_Delete::Journal_delete(const Str& path, bool permanent) {
    Journal_delete_as(path, permanent ? Str(kJournal_permanent) : Str());
}

void C_Delete::Journal_delete_as(const Str& path, const Str& how) {
    KX_NULL_RETURN();
    Journal_written.push_back(Journal_value{Date_time_now(), Journal_kind::DELETE, path.Text(), how.Text()});
    // The list is kept in memory and bounded: beyond kJournal_kept the oldest lines go first.
    if (Journal_written.size() > kJournal_kept)
        Journal_written.erase(Journal_written.begin(),
                              Journal_written.begin() + static_cast<std::ptrdiff_t>(Journal_written.size() - kJournal_kept));
}

// ---- Painting

void C_Delete::On_paint_control() {
    KX_NULL_RETURN();
    if (event_sender.Get() != Progress_box.Get()) return C_Form_common::On_paint_control();
    const Ref<C_Canvas> canvas = Progress_box->Canvas;
    const double w = Progress_box->Get_width(), h = Progress_box->Get_height();
    const int64_t silver = Color_value(0xffc0c0c0);
    canvas->Fill_color = silver;
    canvas->Pen_color = Color_value(0xff000000);
    canvas->Clear();
    canvas->Pen_style = CLEAR_PEN;
    canvas->Fill_color = Color_average(silver, Color_value(0xff0000ff));
    // What is left of the group: the bar shrinks to the left as the run goes on.
    const double x = w * std::clamp(Percent_left, 0.0, 100.0) / 100;
    if (x > 0) canvas->Rectangle(Rect_make(0, 0, x, h));
    // The wipe's bar fills the lower part of the free space to the right. At a width of 400 with
    // 25 % left, x is 100; a wipe at 50 % is then 150 wide.
    if (Wipe_percent > 0) canvas->Rectangle(Rect_make(x, 20, (w - x) * std::min(Wipe_percent, 100.0) / 100, h - 20));
    canvas->Fill_color = silver;
    canvas->Pen_style = SOLID_PEN;
    canvas->Font->Size = 10 * Host_handle<Panel_host>(Main_window)->Zoom_scale();
    canvas->Text_out(Point_make(1, 1), Info_text);
    if (!Current_path.Empty()) canvas->Text_out(Point_make(1, 21), Current_path);
    // The frame is drawn last and with an empty brush, so it covers neither the bars nor the
    // texts. The solid brush is set again afterwards for the next use of the canvas.
    canvas->Fill_style = CLEAR_BRUSH;
    canvas->Rectangle(Rect_make(0, 0, w - 1, h - 1));
    canvas->Fill_style = SOLID_BRUSH;
}

// ---- Module routines

bool C_Delete::Wipe_file(const Str& path, const Ref<C_Form>& window) {
    const Ref<C_Delete> d = Ref_cast<C_Delete>(window);
    const kx_delete::Wipe_outcome w = kx_delete::Wipe_file(path.Text(), [&](double percent) {
        if (d.Is_null()) return true;
        d->Wipe_percent = percent;
        d->Update_progress_mark();
        d->Progress_box->Invalidate();
        return !d->Cancel_requested;
    });
    // A wipe that ended early without an error says "Sorry" if something was already written,
    // since the content is then no longer whole. If nothing was written the key stays empty and no
    // message appears.
    const std::string_view key = w.end == kx_delete::Wipe_outcome::Open_failed ? "Could_not_wipe"
                                 : w.end == kx_delete::Wipe_outcome::Io_failed ? "Error_wiping"
                                 : w.something_written                        ? "Sorry"
                                                                              : "";
    if (w.end != kx_delete::Wipe_outcome::Done && !key.empty() && !window.Is_null()) {
        Str text = Ui_text(std::string_view("Delete_progress"), key);
        if (key != "Sorry") text = With_path(text, path.Text());
        if (w.error.Failed()) text = text + "\r\n" + Str(w.error.Text());
        window->Message(text);
    }
    return w.end == kx_delete::Wipe_outcome::Done;
}

// The outcome is dropped, so a caller does not learn from this whether the file was emptied.
void C_Delete::Nullify_file(const Str& path) { (void)kx_delete::Nullify_file(path.Text()); }

void C_Delete::Delete_item_forced(const Str& path) { kx_delete::Delete_item_forced(path.Text()); }
