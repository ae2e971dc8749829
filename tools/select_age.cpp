/*
 * Collects, from the items given to it, the files whose modification time is no later than a
 * chosen date, and hands them to the delete window in batches. Start looks the items up in a job;
 * each timer tick then takes a finished listing, queues what it brought, passes on the queued
 * files and starts listing one queued folder, until nothing is left. The queue and its list of
 * times are parallel and must change together. Work_step pumps messages, so Cancel can run in the
 * middle of it; that is why Cancelled is tested after each tick. Folders are walked, but are not
 * handed over themselves.
 */
#include "tools/select_age.h"

#include <algorithm>
#include <utility>

#include "base/files/files.h"
#include "base/text/ui_text_ids.h"
#include "fileops/delete.h"
#include "gui/long_operation.h"
#include "tools/tool_host.h"
#include "listing/native_scan_cat.h"
#include "listing/scan_cat.h"
#include "panel/directory.h"

KX_DEFINE(C_Select_age)

namespace {

const Str& Text(int64_t id) { return Ui_text(id); }

}  // namespace

void C_Select_age::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    Build_window();
    Set_caption(Text(Ui_id("Select_age_files_to_delete", "Caption")));
    Set_default_date();
}

void C_Select_age::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    St_sizes_col__C_Form sizes = New_sizes_col();
    sizes.size = 100;
    Add_column("COL_0", 0, sizes);
    Date_label = New_control<C_Label>(self, "LABEL_1");
    Date_label->Set_text(Text(Ui_id("Select_age_files_to_delete", "Date")));
    Date_picker = New_control<C_Date>(self, "DATE_PICKER");
    Work_timer = New_timer(self, "TIMER_WORK", 100);
    Recursive_box = New_checkbox(self, "RECURSIVE", Text(Ui_id("Select_age_files_to_delete", "Recursive")));
    Recursive_box->Set_checked(true);
    Permanent_box = New_checkbox(self, "PERMANENT", Text(Ui_id("Select_age_files_to_delete", "Permanently")));
    Status_label = New_control<C_Label>(self, "");
    Status_label->Set_text(" ");
    Add_column("COL_1", 4, New_sizes_col());
    Set_column_arrangement(2);
    Start_button = New_button(self, "B_START", Text(Ui_id("Select_age_files_to_delete", "Start")));
    Cancel_button = New_button(self, "CANCEL", Text(Ui_id("Select_age_files_to_delete", "Cancel")));
    Cancel_button->Make_cancel();
    Set_size(0, 300, 150);
}

// Stop is requested before the job's handle is dropped, so a listing still under way learns that
// its result is no longer wanted.
void C_Select_age::Release_fields() {
    Date_picker = Ref<C_Date>();
    Date_label = Ref<C_Label>();
    Start_button = Ref<C_Button>();
    Recursive_box = Ref<C_Checkbox>();
    Cancel_button = Ref<C_Button>();
    Permanent_box = Ref<C_Checkbox>();
    Work_timer = Ref<C_Timer>();
    Status_label = Ref<C_Label>();
    Items.Clear();
    Queue.Clear();
    queue_times_.clear();
    listing_.Request_stop();
    listing_ = Job<Listed>();
    C_Dialog_common::Release_fields();
}

void C_Select_age::Set_default_date() {
    KX_NULL_RETURN();
    // Midnight at the start of last year: run in 2025, it gives 1 January 2024. Limit is set here
    // along with the picker because the age tests read Limit, not the control.
    Limit = Date_time_from_ymd(Date_time_year(Date_time_now()) - 1, 1, 1);
    Date_picker->Set_value(Limit);
}

void C_Select_age::On_show() {
    KX_NULL_RETURN();
    C_Dialog_common::On_show();
    // Without this, a dialog shown again after a cancel would end its first Work_step right after
    // the tick, with the timer left off.
    Cancelled = false;
}

void C_Select_age::On_change() {
    KX_NULL_RETURN();
    // The check boxes are read when they matter: RECURSIVE at each listing, PERMANENT at each batch.
    if (Event_name().View() == "DATE_PICKER") Limit = Date_picker->Value();
    C_Dialog_common::On_change();
}

void C_Select_age::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "B_START") {
        Start_clicked();
        return;  // the dialog stays open while the work runs
    }
    if (name == "CANCEL") {
        Cancel_clicked();
        return;
    }
    C_Dialog_common::On_click();
}

void C_Select_age::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Work_timer.Get()) {
        Work_step();
        return;
    }
    C_Dialog_common::On_timer();
}

void C_Select_age::Run_for(const DynAStr& items, const Ref<C_Form>& run_owner) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Takes its own copy, since Start_clicked and Cancel_clicked empty Items.
    Items = items.Clone();
    Run_modal(run_owner);
}

void C_Select_age::Start_clicked() {
    Status_label->Set_text(" ");
    // The selected items: each looked up itself (in a job), a link by its own time.
    listing_.Request_stop();
    // An empty folder text marks the first lookup, where the items are full paths. Start_listing
    // copies them for the job, so Items can be cleared right after.
    Start_listing(Str(), Items);
    Items.Clear();
    Work_timer->Set_enabled(true);
}

void C_Select_age::Cancel_clicked() {
    // Set first: Work_step or Queue_paths may be further up the call stack, and this flag is what
    // makes them return instead of going on with the queue emptied below.
    Cancelled = true;
    Work_timer->Set_enabled(false);
    listing_.Request_stop();  // a listing hung on a mount is left to end by itself
    listing_ = Job<Listed>();
    Queue.Clear();
    queue_times_.clear();
    Items.Clear();
    if (!Main_window.Is_null()) {
        const Ref<C_Delete> w = Tool_host_of(Main_window)->Feeder_delete_window(false);
        if (!w.Is_null()) w->Feeder_busy = false;
    }
    Close_with("CANCEL");
}

// Sorts one listing into the queue. It runs backwards because Work_step takes entries from the
// end: names a, b, c are queued as c, b, a and handled as a, b, c. A folder's entries also land
// behind the folders still waiting, so the walk goes deep before it goes wide.
void C_Select_age::Queue_paths(const Str& prefix, const DynAStr& names, const std::vector<Date_time>& times,
                               const std::vector<bool>& links, bool folders) {
    KX_NULL_RETURN();
    for (int64_t i = names.Count() - 1; i >= 0; --i) {
        if (Cancelled) return;
        std::string_view name = names.Get(i).View();
        const size_t k = static_cast<size_t>(i);
        const bool link = k < links.size() && links[k];
        // A link to a folder is listed with the folder mark; it is deleted as
        // the link it is, never walked into.
        if (link && Is_folder_name(name)) name.remove_suffix(1);
        const Str path = prefix + Str(name);
        if (Is_folder_name(name)) {
            if (!folders) continue;
            Queue.Append(path);
            // A filler that keeps both lists at the same length; a folder's time is not compared
            // with Limit.
            queue_times_.push_back(Date_time());
            continue;
        }
        const Date_time modified = k < times.size() ? times[k] : File_info(path).modified;
        // A file dated exactly at the limit still qualifies.
        if (modified.value > Limit.value) continue;
        Queue.Append(path);
        queue_times_.push_back(modified);
    }
}

Ref<C_Delete> C_Select_age::Delete_window() {
    KX_NULL_RETURN(Ref<C_Delete>());
    return Tool_host_of(Main_window)->Feeder_delete_window(true);
}

void C_Select_age::Set_feeder_busy(bool busy) {
    Ref<C_Delete> w = Delete_window();
    if (!w.Is_null()) w->Feeder_busy = busy;
}

// Both tests are needed: a folder being listed has already left the queue, so an empty queue alone
// does not mean the walk is over.
bool C_Select_age::Walking() const { return Queue.Count() > 0 || !listing_.Is_null(); }

void C_Select_age::Finish_listing() {
    KX_NULL_RETURN();
    listing_.Wait_ended(60000);
}

// Starts the one listing job, either for the items themselves (empty folder) or for a folder's
// entries. The job works on copies of the texts and touches no field of the dialog. The first
// lookup counts as recursive whatever the check box says, so a selected folder is entered even
// when its subfolders are not.
void C_Select_age::Start_listing(const Str& folder, const DynAStr& items) {
    listing_folder_ = folder;
    listing_recursive_ = folder.Empty() || Recursive_box->Checked();
    listing_started_ms_ = Job_clock_ms();
    std::vector<std::string> paths;
    for (const Str& item : items) paths.push_back(item.Text());
    const std::string where = folder.Empty() ? (paths.empty() ? std::string() : paths[0]) : folder.Text();
    listing_ = Job<Listed>::Start(Job_lane_of_path(where), [folder = folder.Text(), paths](Job_context<Listed>& c) {
        Listed out;
        if (folder.empty()) {
            for (const std::string& p : paths) {
                if (!c.Go_on()) return;
                const File_info_rec info = File_info(Str(p));
                out.names.push_back(p);
                out.times.push_back(info.modified);
                out.links.push_back((info.attributes & kAttr_link) != 0);
            }
            c.Post(std::move(out));
            return;
        }
        // An unreadable folder lists as empty.
        kx_search::Folder_listing listing;
        std::string name;
        Listing_item item;
        std::vector<std::pair<std::string, Listing_item>> entries;
        if (listing.Open(folder) == 0) {
            while (c.Go_on() && listing.Next(name, item)) {
                // The folder mark is cut off for this test; otherwise "./" and "../" would be
                // queued and the walk would go round in place or climb to the parent.
                const std::string_view bare = Is_folder_name(name) ? std::string_view(name).substr(0, name.size() - 1) : name;
                if (bare == "." || bare == "..") continue;
                entries.emplace_back(std::move(name), item);
            }
        }
        // A stopped listing posts nothing, so a partly read folder is not taken for a whole one.
        if (c.Stop_requested()) return;
        // In code-point order, as the panel lists them.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [n, i] : entries) {
            out.names.push_back(std::move(n));
            out.times.push_back(i.modified);
            out.links.push_back((i.attributes & kAttr_link) != 0);
        }
        c.Post(std::move(out));
    });
}

// Answers false while the listing still runs, true once it has been taken or when there was none.
// A job that ended without a result leaves the lists empty and queues nothing.
bool C_Select_age::Take_listing() {
    if (listing_.Is_null()) return true;
    if (!listing_.Is_ended()) {
        if (!long_shown_ && Job_clock_ms() - listing_started_ms_ > Slow_listing_ms) {
            // A slow mount: the long-operation window says which folder, and its Cancel ends the walk too.
            const Ref<C_Long_operation> long_op = Long_operation();
            long_op->text_label->Set_text(listing_folder_.Empty() ? Str(" ") : listing_folder_);
            long_op->cancel_requested = 0;
            long_op->Show();
            long_shown_ = true;
        }
        if (long_shown_ && Long_operation()->cancel_requested) Cancel_clicked();
        return false;
    }
    if (long_shown_) Long_operation()->Hide();
    long_shown_ = false;
    Listed listed;
    for (Job_result<Listed>& r : listing_.Take_all()) listed = std::move(r.value);
    // Dropped before the entries are queued, because Work_step starts the next folder only while
    // this is null.
    listing_ = Job<Listed>();
    DynAStr names;
    for (const std::string& n : listed.names) names.Append(Str(n));
    Queue_paths(listing_folder_, names, listed.times, listed.links, listing_recursive_);
    return true;
}

void C_Select_age::Work_step() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // The timer first: the tick pumps messages, and a step must not start
    // another inside itself.
    Work_timer->Set_enabled(false);
    const Ref<C_Long_operation> long_op = Long_operation();
    long_op->Tick(true);
    if (Cancelled) return;
    if (!Take_listing()) {
        // Take_listing itself may have cancelled through the long-operation window; the timer must
        // then stay off.
        if (!Cancelled) Work_timer->Set_enabled(true);  // the listing goes on; look again next tick
        return;
    }
    if (Queue.Count() == 0) {
        Set_feeder_busy(false);
        return;
    }
    Set_feeder_busy(true);
    DynAStr found;
    // The queued files are handed over; the first folder's listing starts
    // (one at a time), and the entries it brings wait for a later tick.
    for (int64_t i = Queue.Count() - 1; i >= 0; --i) {
        // Cancel may empty the queue during this tick, so Cancelled is tested before index i is
        // used again.
        long_op->Tick(true);
        if (Cancelled) return;
        const Str entry = Queue.Get(i);
        const bool folder = Is_folder_name(entry.View());
        // Other folders wait while one is listed: with f2/, f1/, x queued, x is handed over, f1/
        // starts and f2/ stays.
        if (folder && !listing_.Is_null()) continue;
        const Date_time modified = queue_times_[static_cast<size_t>(i)];
        // Going down from the end, removing entry i leaves the indexes still to visit unchanged.
        Queue.Delete_range(i, 1);
        queue_times_.erase(queue_times_.begin() + static_cast<std::ptrdiff_t>(i));
        if (!folder) {
            // Tested again because the date can be changed while files wait: one from March,
            // queued under a June limit, is dropped if the limit has since moved to January.
            if (modified.value <= Limit.value) found.Append(entry);
            continue;
        }
        Status_label->Set_text(entry);
        Start_listing(entry, DynAStr());
    }
    if (found.Count() > 0) {
        const Ref<C_Delete> w = Delete_window();
        w->Add_items(Str(), found, Permanent_box->Checked() ? Str("*") : Str());
        if (!w->Is_visible()) w->Show();
    }
    if (Walking()) {
        Work_timer->Set_enabled(true);
        return;
    }
    Set_feeder_busy(false);
    Hide();
}
