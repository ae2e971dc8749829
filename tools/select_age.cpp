#include "tools/select_age.h"

#include <chrono>
#include <thread>

#include "base/files/files.h"
#include "base/text/ui_text_ids.h"
#include "fileops/delete.h"
#include "gui/long_operation.h"
#include "tools/tool_host.h"
#include "listing/scan_cat.h"

KX_DEFINE(C_Select_age)

namespace {

bool Is_folder_name(std::string_view s) { return !s.empty() && s.back() == '/'; }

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
    C_Dialog_common::Release_fields();
}

void C_Select_age::Set_default_date() {
    KX_NULL_RETURN();
    Limit = Date_time_from_ymd(Date_time_year(Date_time_now()) - 1, 1, 1);
    Date_picker->Set_value(Limit);
}

void C_Select_age::On_show() {
    KX_NULL_RETURN();
    C_Dialog_common::On_show();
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
    Items = items.Clone();
    Run_modal(run_owner);
}

void C_Select_age::Start_clicked() {
    Status_label->Set_text(" ");
    // The selected items: each looked up itself, a link by its own time.
    std::vector<Date_time> times;
    std::vector<bool> links;
    for (const Str& item : Items) {
        const File_info_rec info = File_info(item);
        times.push_back(info.modified);
        links.push_back((info.attributes & kAttr_link) != 0);
    }
    Queue_paths(Str(), Items, times, links, true);
    Items.Clear();
    if (Queue.Count() > 0) Work_timer->Set_enabled(true);
}

void C_Select_age::Cancel_clicked() {
    Cancelled = true;
    Work_timer->Set_enabled(false);
    Queue.Clear();
    queue_times_.clear();
    Items.Clear();
    if (!Main_window.Is_null()) {
        const Ref<C_Delete> w = Tool_host_of(Main_window)->Feeder_delete_window(false);
        if (!w.Is_null()) w->Feeder_busy = false;
    }
    Close_with("CANCEL");
}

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
            queue_times_.push_back(Date_time());
            continue;
        }
        const Date_time modified = k < times.size() ? times[k] : File_info(path).modified;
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

void C_Select_age::Work_step() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Long_operation> long_op = Long_operation();
    long_op->Tick(true);
    Work_timer->Set_enabled(false);
    if (Cancelled) return;
    if (Queue.Count() == 0) {
        Set_feeder_busy(false);
        return;
    }
    Set_feeder_busy(true);
    DynAStr found;
    // Entries queued during this tick (a listed folder's) wait for the next one.
    for (int64_t i = Queue.Count() - 1; i >= 0; --i) {
        long_op->Tick(true);
        if (Cancelled) return;
        const Str entry = Queue.Get(i);
        const Date_time modified = queue_times_[static_cast<size_t>(i)];
        Queue.Delete_range(i, 1);
        queue_times_.erase(queue_times_.begin() + static_cast<std::ptrdiff_t>(i));
        if (!Is_folder_name(entry.View())) {
            if (modified.value <= Limit.value) found.Append(entry);
            continue;
        }
        long_op->Tick(false);
        Status_label->Set_text(entry);
        DynAStr names;
        std::vector<Date_time> times;
        std::vector<bool> links;
        if (!List_folder(entry, names, times, links)) return;
        Queue_paths(entry, names, times, links, Recursive_box->Checked());
    }
    if (found.Count() > 0) {
        const Ref<C_Delete> w = Delete_window();
        w->Add_items(Str(), found, Permanent_box->Checked() ? Str("*") : Str());
        if (!w->Is_visible()) w->Show();
    }
    if (Queue.Count() > 0) {
        Work_timer->Set_enabled(true);
        return;
    }
    Set_feeder_busy(false);
    Hide();
}

bool C_Select_age::List_folder(const Str& folder, DynAStr& names, std::vector<Date_time>& times,
                               std::vector<bool>& links) {
    const Ref<C_Scan_cat> scan = Make<C_Scan_cat>();
    scan->Path = folder;
    scan->Time_budget = 20;
    const auto started = std::chrono::steady_clock::now();
    const Ref<C_Long_operation> long_op = Long_operation();
    bool shown = false;
    struct Hide_at_end {
        Ref<C_Long_operation> w;
        bool& shown;
        ~Hide_at_end() {
            if (shown) w->Hide();
        }
    } hide_at_end{long_op, shown};
    for (;;) {
        scan->Scan_step();
        if (scan->Finished) break;
        if (!shown && std::chrono::steady_clock::now() - started > std::chrono::milliseconds(Slow_listing_ms)) {
            // A slow mount: the long-operation window says which folder, and its Cancel ends the walk too.
            long_op->text_label->Set_text(folder);
            long_op->cancel_requested = 0;
            long_op->Show();
            shown = true;
        }
        C_QX9_form::Process_messages();
        if (shown && long_op->cancel_requested) Cancel_clicked();
        if (Cancelled) {
            scan->Stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An unreadable folder lists as empty.
    const DynAStr& listed = scan->Catalogue->strings;
    const DynAInt& slots = scan->Catalogue->values;
    for (int64_t i = 0; i < listed.Count(); ++i) {
        const Listing_item item = scan->Items.Get(slots.Get(i));
        names.Append(listed.Get(i));
        times.push_back(item.modified);
        links.push_back((item.attributes & kAttr_link) != 0);
    }
    return true;
}
