/*
 * Changes the times, attributes, owner or access of the items in Paths. On_click turns a button
 * into a Change_step, Start_change hands it to a job with copies of the paths, and Change_items
 * runs Change_item on each path and posts the state it reads afterwards. On the timer, Take_change
 * gathers these states into attributes_, which matches Paths by index, and at the end updates the
 * counters and reports what did not change. On_show starts the first job, a look that changes
 * nothing. Paths has to be filled before the window is shown.
 */
#include "fileops/change_attributes.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/files/files.h"
#include "base/system/volumes.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "base/time/date_time.h"
#include "panel/panel_host.h"

KX_DEFINE(C_Change_attributes)

namespace {

#define KX_CHG_TEXT(key) Ui_text(Ui_id("Change_attributes", key))

std::string Two_digits(int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The job's body: the step on each item, then what the item holds now.
void Change_items(const std::vector<std::string>& paths, const Change_step& step, Job_context<Change_item_state>& c) {
    c.Progress_set(1, static_cast<int64_t>(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!c.Go_on()) return;  // a cancel stops between items
        const Str path(paths[i]);
        Change_item(path, step);
        // The state is read again from the item, not worked out from the step, because Change_item
        // gives no result back. This is what lets Report_refused find the items that stayed as
        // they were.
        Change_item_state s;
        s.index = static_cast<int64_t>(i);
        s.attributes = File_info(path).attributes;
        // After any other step the text stays empty, which does not mean that access may be
        // granted; Take_change acts on it only while looking_ is set.
        if (step.kind == Change_step::Look) s.grant_refusal = Access_grant_refusal(path).Text();
        c.Post(std::move(s));
        c.Progress_add(0, 1);
    }
}

}  // namespace

// Reads a number out of an edit's text: after an optional sign '_' is skipped, and any other
// character that is no digit ends the number. So "_7" gives 7, "1_" gives 1, "-5" gives -5, and an
// empty text gives 0.
int64_t Time_field_value(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '_') continue;
        if (text[i] < '0' || text[i] > '9') break;
        // From 1000000000 on, further digits are passed over, so value stays below 10000000000.
        // Even multiplied by the 3600000 in Chosen_time that fits an int64_t.
        if (value < 1000000000) value = value * 10 + (text[i] - '0');  // far beyond any valid field
    }
    return negative ? -value : value;
}

// Gives the full set of letters the item should have after the click: the button's own letter is
// added for SET_ and left out for RESET_, while the other two follow the item's present
// attributes. RESET_HIDDEN on a hidden, read-only item gives "R". Without the others, the click
// would ask for them to be cleared too.
Str Attribute_letters_for(std::string_view button, int64_t attributes) {
    const bool hidden = (attributes & kAttr_hidden) != 0;
    const bool system = (attributes & kAttr_system) != 0;
    const bool ronly = (attributes & kAttr_read_only) != 0;
    std::string l;
    if (button == "SET_HIDDEN" || button == "RESET_HIDDEN") {
        if (button == "SET_HIDDEN") l += 'H';
        if (system) l += 'S';
        if (ronly) l += 'R';
    } else if (button == "SET_SYSTEM" || button == "RESET_SYSTEM") {
        if (button == "SET_SYSTEM") l += 'S';
        if (hidden) l += 'H';
        if (ronly) l += 'R';
    } else if (button == "SET_RONLY" || button == "RESET_RONLY") {
        if (button == "SET_RONLY") l += 'R';
        if (system) l += 'S';
        if (hidden) l += 'H';
    }
    return Str(l);
}

// Runs inside the job, so it uses only its arguments and no field of the window. Results of the
// calls are not passed on; the caller reads the item afterwards.
void Change_item(const Str& path, const Change_step& step) {
    switch (step.kind) {
        case Change_step::Look: break;
        case Change_step::Set_modified: File_set_modified_time(path, step.time); break;
        case Change_step::Set_accessed: File_set_accessed_time(path, step.time); break;
        case Change_step::Set_created: (void)File_set_created_time(path, step.time); break;  // Linux refuses: the button says so
        case Change_step::Become_owner: (void)File_become_owner(path); break;
        case Change_step::Grant_access: (void)File_grant_owner_access(path); break;
        case Change_step::Attribute_button: {
            // Read at the moment of the change rather than taken from the window, so that the two
            // attributes the button does not name are kept as they are now.
            const File_info_rec info = File_info(path);
            if (info.attributes == 0) break;  // gone meanwhile: the counters show it
            // A link is changed as the entry it is, never through its target.
            const bool link = (info.attributes & kAttr_link) != 0;
            const std::string_view p = path.View();
            // On Linux a trailing slash makes a path resolve through the link, so "/a/link/" is
            // cut to "/a/link" to name the entry itself.
            const Str entry = link && p.ends_with('/') ? Str(p.substr(0, p.size() - 1)) : path;
            File_set_attributes(entry, Attribute_letters_for(step.button, info.attributes));
            break;
        }
    }
}

void C_Change_attributes::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    Build_window();
}

// The owner row and the attribute rows have to be built before disable_rule_controls is filled,
// since the list takes the buttons as they are then. On_click tells the buttons apart by the names
// given here.
void C_Change_attributes::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    Add_column("COL_FILE", 0, New_sizes_col());
    Path_label = New_control<C_Label>(self, "LABEL_1");
    Path_label->Set_text(KX_CHG_TEXT("PathName"));
    PAINTBOX_1 = C_Paintbox::Create_in_form(self, "PAINTBOX_1", "");
    PAINTBOX_1->Set_height(20);
    NAME = New_memo(self, "NAME", 1 | 2);
    NAME->Set_height(60);
    Build_owner_row(self);
    Add_column("COL_BUTTONS", 4, New_sizes_col());
    SET_CREATED = New_button(self, "SET_CREATED", KX_CHG_TEXT("SetCreation"));
    SET_MODIFIED = New_button(self, "SET_MODIFIED", KX_CHG_TEXT("SetModified"));
    SET_ACCESSED = New_button(self, "SET_ACCESSED", KX_CHG_TEXT("SetAccessed"));
    SET_CREATED->Set_hint(Str("Linux file systems keep no creation time that can be set"));
    Add_column("COL_1", 4, New_sizes_col());
    auto label = [&](const char* name, const Str& text) {
        Ref<C_Label> l = New_control<C_Label>(self, Str(name));
        l->Set_text(text);
        return l;
    };
    auto spacer = [&](const char* name) {
        Ref<C_Paintbox> p = C_Paintbox::Create_in_form(self, Str(name), "");
        p->Set_width(10);
        return p;
    };
    Date_label = label("LABEL_3", KX_CHG_TEXT("Date"));
    DATE = New_control<C_Date>(self, "DATE");
    DATE->Set_width(160);
    PAINTBOX_2 = spacer("PAINTBOX_2");
    Time_label = label("LABEL_4", KX_CHG_TEXT("Time"));
    TIME_HH = New_edit_options(self, "TIME_HH", "N");
    TIME_HH->Set_width(32);
    Hours_label = label("LABEL_5", KX_CHG_TEXT("h"));
    TIME_MM = New_edit_options(self, "TIME_MM", "N");
    TIME_MM->Set_width(32);
    Minutes_label = label("LABEL_6", KX_CHG_TEXT("min"));
    TIME_SS = New_edit_options(self, "TIME_SS", "N");
    TIME_SS->Set_width(32);
    Seconds_label = label("LABEL_7", KX_CHG_TEXT("sec"));
    Build_attribute_rows(self);
    for (const Ref<C_Button>& b : {BECOME_OWNER, GRANT, SET_CREATED, SET_MODIFIED, SET_ACCESSED, SET_SYSTEM, RESET_SYSTEM,
                                   SET_HIDDEN, RESET_HIDDEN, SET_RONLY, RESET_RONLY})
        disable_rule_controls.Append(b);
    Change_timer = New_timer_disabled(self, "TIMER_CHANGE", 50);
    hide_rule_controls.Append(CANCEL_PROGRESS);
    hide_rule_controls.Append(PROGRESS_1);
    Set_size(0, 480, 400);  // the date buttons' captions need the width
    Set_caption(Str("Change file attribute"));
}

void C_Change_attributes::Build_owner_row(const Ref<C_Form>& self) {
    Add_column("COL_B2", 4, New_sizes_col());
    Set_column_arrangement(4);
    BECOME_OWNER = New_button(self, "BECOME_OWNER", KX_CHG_TEXT("Become"));
    GRANT = New_button(self, "GRANT", KX_CHG_TEXT("GrantAccess"));
    CANCEL_PROGRESS = New_button(self, "CANCEL_PROGRESS", KX_CHG_TEXT("Cancel"));
    PROGRESS_1 = New_progress(self, "PROGRESS_1");
    PROGRESS_1->Set_max(100);
    CANCEL = New_button(self, "CANCEL", KX_CHG_TEXT("Exit"));
    CANCEL->Make_cancel();
}

void C_Change_attributes::Build_attribute_rows(const Ref<C_Form>& self) {
    // The buttons, gap and counter come in by reference, so each call fills the fields of one
    // attribute. The counters share one name and differ by field alone.
    auto row = [&](const char* column, Ref<C_Button>& set, const char* set_name, const char* set_key,
                   Ref<C_Button>& reset, const char* reset_name, const char* reset_key, Ref<C_Paintbox>& gap,
                   const char* gap_name, Ref<C_Label>& counter) {
        Add_column(Str(column), 4, New_sizes_col());
        set = New_button(self, Str(set_name), Ui_text(Ui_find("Change_attributes", set_key)));
        reset = New_button(self, Str(reset_name), Ui_text(Ui_find("Change_attributes", reset_key)));
        gap = C_Paintbox::Create_in_form(self, Str(gap_name), "");
        gap->Set_width(10);
        counter = New_control<C_Label>(self, "I");
    };
    row("COL_HIDDEN", SET_HIDDEN, "SET_HIDDEN", "SetHidden", RESET_HIDDEN, "RESET_HIDDEN", "ResetHidden", PAINTBOX_5,
        "PAINTBOX_5", Hidden_counter);
    row("COL_SYSTEM", SET_SYSTEM, "SET_SYSTEM", "SetSystem", RESET_SYSTEM, "RESET_SYSTEM", "ResetSystem", PAINTBOX_4,
        "PAINTBOX_4", System_counter);
    row("COL_RONLY", SET_RONLY, "SET_RONLY", "SetRonly", RESET_RONLY, "RESET_RONLY", "ResetRonly", PAINTBOX_3,
        "PAINTBOX_3", Ronly_counter);
    SET_SYSTEM->Set_hint(Str("Linux files have no system attribute"));
    RESET_SYSTEM->Set_hint(Str("Linux files have no system attribute"));
}

void C_Change_attributes::Release_fields() {
    Path_label = Date_label = Time_label = Hours_label = Minutes_label = Seconds_label = Ref<C_Label>();
    Ronly_counter = System_counter = Hidden_counter = Ref<C_Label>();
    PAINTBOX_1 = PAINTBOX_2 = PAINTBOX_3 = PAINTBOX_4 = PAINTBOX_5 = Ref<C_Paintbox>();
    NAME = Ref<C_Memo>();
    SET_RONLY = RESET_RONLY = SET_SYSTEM = RESET_SYSTEM = SET_HIDDEN = RESET_HIDDEN = Ref<C_Button>();
    SET_CREATED = SET_MODIFIED = SET_ACCESSED = CANCEL = BECOME_OWNER = CANCEL_PROGRESS = GRANT = Ref<C_Button>();
    DATE = Ref<C_Date>();
    TIME_HH = TIME_MM = TIME_SS = Ref<C_Edit>();
    PROGRESS_1 = Ref<C_Progress>();
    Change_timer = Ref<C_Timer>();
    changing_.Request_stop();  // a step hung on a mount ends by itself
    changing_ = Job<Change_item_state>();
    Main_window = Weak<C_Form>();
    Paths.Clear();
    C_Dialog_common::Release_fields();
}

void C_Change_attributes::On_show() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    C_Dialog_common::On_show();
    const Host_handle<Panel_host> host(Main_window);
    const double zoom = host.Is_null() ? 1.0 : host->Zoom_scale();
    for (int64_t i = 0; i < controls.Count(); ++i) controls.Get(i)->Set_font_size(10 * zoom);
    for (const char* c : {"COL_RONLY", "COL_SYSTEM", "COL_HIDDEN"}) Set_column_height(Str(c), 30 * zoom);
    for (const char* c : {"COL_BUTTONS", "COL_B2"}) Set_column_height(Str(c), 40 * zoom);
    if (Paths.Count() == 1) {
        NAME->Set_text(Paths.Get(0));
    } else {
        const std::string_view first = Paths.Get(0).View();
        // The items are taken to lie in one folder, so the first stands for all. A folder's slash
        // goes first: "/home/u/docs/" becomes "/home/u/docs", and the part up to its last slash is
        // "/home/u/". Uncut, the item itself would be shown as the folder.
        const std::string_view bare = first.ends_with('/') ? first.substr(0, first.size() - 1) : first;
        const size_t slash = bare.rfind('/');
        const std::string_view folder = slash == std::string_view::npos ? std::string_view() : bare.substr(0, slash + 1);
        NAME->Set_text(Str(std::to_string(Paths.Count()) + " ") + KX_CHG_TEXT("FilesSelectedInDir") + ": " + Str(folder));
    }
    const Date_time now = Date_time_now();
    TIME_HH->Set_text(Str(Two_digits(Date_time_hour(now))));
    TIME_MM->Set_text(Str(Two_digits(Date_time_minute(now))));
    TIME_SS->Set_text(Str(Two_digits(Date_time_second(now))));
    // One entry for each path, at 0 until the job has read it. It has to be sized before
    // Start_change, as Take_change passes over an index beyond its end.
    attributes_.assign(static_cast<size_t>(Paths.Count()), 0);
    // The window never waits on the items: a job looks, the timer shows it.
    become_refusal_ = Owner_change_refusal();
    // Any text here keeps GRANT disabled, so the button stays off until the look finds an item
    // that allows it.
    grant_refusal_ = Str("The items are being read");
    BECOME_OWNER->Set_hint(become_refusal_);
    GRANT->Set_hint(grant_refusal_);
    Start_change(Change_step());
}

// Works from attributes_ alone and reads no file. An item at 0 adds to no count but still belongs
// to the total.
void C_Change_attributes::Show_counters() {
    int64_t ronly = 0, system = 0, hidden = 0;
    for (const int64_t a : attributes_) {
        if (a & kAttr_read_only) ++ronly;
        if (a & kAttr_system) ++system;
        if (a & kAttr_hidden) ++hidden;
    }
    const std::string of = " " + std::to_string(Paths.Count());
    Ronly_counter->Set_text(KX_CHG_TEXT("Now") + " " + Str(std::to_string(ronly)) + " " + KX_CHG_TEXT("AreRonly") + of);
    System_counter->Set_text(KX_CHG_TEXT("Now_system") + " " + Str(std::to_string(system)) + " " +
                             KX_CHG_TEXT("AreSystem") + of);
    Hidden_counter->Set_text(KX_CHG_TEXT("Now_hidden") + " " + Str(std::to_string(hidden)) + " " +
                             KX_CHG_TEXT("AreHidden") + of);
}

// Finds refusals by comparing what each item holds after the job with what the button asked for.
// Only the hidden and read-only buttons are reported; other steps return without a message.
void C_Change_attributes::Report_refused(const Change_step& step) {
    KX_NULL_RETURN();
    if (step.kind != Change_step::Attribute_button) return;
    const std::string_view b = step.button;
    const bool hidden = b == "SET_HIDDEN" || b == "RESET_HIDDEN";
    if (!hidden && b != "SET_RONLY" && b != "RESET_RONLY") return;
    const bool want = b.starts_with("SET_");
    const int64_t flag = hidden ? kAttr_hidden : kAttr_read_only;
    int64_t refused = 0;
    std::string lines;
    for (size_t i = 0; i < attributes_.size() && i < size_t(Paths.Count()); ++i) {
        const int64_t a = attributes_[i];
        if (a == 0 || ((a & flag) != 0) == want) continue;  // gone meanwhile, or as asked
        ++refused;
        // Refusals beyond ten are counted but not listed: with 12 the heading says 12, ten lines
        // follow and then "...".
        if (refused > 10) continue;
        std::string_view path = Paths.Get(int64_t(i)).View();
        const bool folder = path.ends_with('/');
        if (folder) path.remove_suffix(1);
        // With no slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
        const std::string name(path.substr(path.rfind('/') + 1));
        std::string why;
        // The order counts: reasons that lie in the name come before the general one about writing
        // ".hidden", which would otherwise cover them.
        if (hidden && want && (name.find('\n') != std::string::npos || name.ends_with('\r')))
            why = "a name with a line break can't be listed in the folder's \".hidden\"";
        else if (hidden && !want && name.starts_with('.'))
            why = "a name starting with \".\" is always hidden";
        else if (hidden)
            why = "the folder's \".hidden\" could not be written";
        else if (want && (folder || (a & kAttr_link) != 0))
            why = "only files can be made read-only";
        else
            why = "the system refused the change";
        lines += "\r\n\"" + Visible_name(name).Text() + "\": " + why;
    }
    if (refused == 0) return;
    if (refused > 10) lines += "\r\n...";
    const char* head = hidden ? (want ? "Not hidden: " : "Still hidden: ") : (want ? "Not read-only: " : "Still read-only: ");
    Message(Str(head + std::to_string(refused) + " of " + std::to_string(Paths.Count()) + "\r\n" + lines));
}

// Replaces the job before it and sets what goes with a running step: the timer, the bar at 0 and
// Running. Take_change ends that state.
void C_Change_attributes::Start_change(const Change_step& step) {
    std::vector<std::string> paths;
    std::string where;
    for (const Str& p : Paths) {
        paths.push_back(p.Text());
        // One job serves all items, so the first path that may block decides the lane for the
        // whole list; where stays empty when none may.
        if (where.empty() && May_block(p.View())) where = p.Text();
    }
    looking_ = step.kind == Change_step::Look;
    running_step_ = step;
    changing_.Request_stop();
    changing_ = Job<Change_item_state>::Start(Job_lane_of_path(where), [paths, step](Job_context<Change_item_state>& c) {
        Change_items(paths, step, c);
    });
    Running = true;
    PROGRESS_1->Set_position(0);
    Change_timer->Set_enabled(true);
    Update_controls();
}

void C_Change_attributes::Take_change() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (changing_.Is_null()) return;
    const int64_t count = Paths.Count();
    // Whole percent, to match the bar's maximum of 100: 3 items done of 8 give 300 / 8 = 37. The
    // test on count avoids a division by zero, and min keeps the value at 100 or less.
    if (count > 0) PROGRESS_1->Set_position(static_cast<double>(std::min(changing_.Progress(0), count) * 100 / count));
    bool grantable = false;
    Str refusal;
    // Limits what one tick takes, so a long list does not hold up the window; the rest waits for
    // the next tick.
    Job_budget budget(20);
    changing_.Drain(budget, [&](Job_result<Change_item_state>& r) {
        const size_t i = static_cast<size_t>(r.value.index);
        if (i < attributes_.size()) attributes_[i] = r.value.attributes;
        if (r.value.grant_refusal.empty()) grantable = true;
        else refusal = Str(r.value.grant_refusal);
    });
    // grantable and refusal cover this tick only, while grant_refusal_ lasts over all of them.
    // Once an item has emptied it, a later tick with nothing but refusals leaves it empty. Steps
    // other than a look don't touch it.
    if (looking_) {
        // As the window's own look: "Grant access" may act when one item allows it.
        if (grantable) grant_refusal_ = Str();
        else if (!refusal.Empty() && !grant_refusal_.Empty()) grant_refusal_ = refusal;
    }
    if (!changing_.Is_finished()) return;
    // The job and the flags are reset before Update_controls, whose rules depend on them. The
    // report comes last, when the window already shows the new state.
    changing_ = Job<Change_item_state>();
    Change_timer->Set_enabled(false);
    looking_ = false;
    Running = false;
    GRANT->Set_hint(grant_refusal_);
    Show_counters();
    Update_controls();
    Report_refused(running_step_);
}

void C_Change_attributes::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Change_timer.Get()) {
        Take_change();
        return;
    }
    C_Dialog_common::On_timer();
}

void C_Change_attributes::On_change() {
    KX_NULL_RETURN();
    // The time fields decide whether the date buttons may act.
    Update_controls();
    C_Dialog_common::On_change();
}

void C_Change_attributes::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "CANCEL") {
        C_Dialog_common::On_click();
        return;
    }
    if (name == "CANCEL_PROGRESS") {
        // A job stops between items; the timer takes its end.
        if (Changing()) changing_.Request_stop();
        else Running = false;
        return;
    }
    if (Changing()) return;  // its buttons are disabled meanwhile
    Change_step step;
    if (name == "BECOME_OWNER" || name == "GRANT") {
        Run_owner_change(name == "GRANT");
        // The object may be gone after the call, and then Update_controls below must not run.
        if (Is_null_object()) return;
    } else if (name == "SET_MODIFIED" || name == "SET_ACCESSED" || name == "SET_CREATED") {
        step.kind = name == "SET_MODIFIED"   ? Change_step::Set_modified
                    : name == "SET_ACCESSED" ? Change_step::Set_accessed
                                             : Change_step::Set_created;
        // Read once at the click, so all items get the same time whatever is typed afterwards.
        step.time = Chosen_time();
        Start_change(step);
    } else if (name.starts_with("SET_") || name.starts_with("RESET_")) {
        // The date buttons start with SET_ too, so their branch has to come first. The name
        // travels in the step, where Attribute_letters_for and Report_refused read it.
        step.kind = Change_step::Attribute_button;
        step.button = std::string(name);
        Start_change(step);
    }
    Update_controls();
}

void C_Change_attributes::Run_owner_change(bool grant) {
    KX_NULL_RETURN();
    Change_step step;
    step.kind = grant ? Change_step::Grant_access : Change_step::Become_owner;
    // Refusals are not reported one by one: the hints said beforehand what may not work.
    Start_change(step);
}

// Builds midnight from the year, month and day of DATE, which drops any time part, and adds the
// fields in milliseconds: 14:05:30 adds 50400000 + 300000 + 30000 = 50730000. Ranges are not
// checked here; Time_fields_valid keeps the date buttons off instead.
Date_time C_Change_attributes::Chosen_time() {
    KX_NULL_RETURN(Date_time());
    const Date_time day = DATE->Value();
    const Date_time midnight = Date_time_from_ymd(Date_time_year(day), Date_time_month(day), Date_time_day(day));
    Date_time t = midnight;
    t.value += static_cast<double>(Time_field_value(TIME_HH->Text().View()) * 3600000 +
                                   Time_field_value(TIME_MM->Text().View()) * 60000 +
                                   Time_field_value(TIME_SS->Text().View()) * 1000);
    return t;
}

// An empty field counts as 0 and passes, while "24" hours, "60" minutes or "-1" anywhere fail.
bool C_Change_attributes::Time_fields_valid() {
    KX_NULL_RETURN(false);
    const int64_t h = Time_field_value(TIME_HH->Text().View());
    const int64_t m = Time_field_value(TIME_MM->Text().View());
    const int64_t s = Time_field_value(TIME_SS->Text().View());
    return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59;
}

bool C_Change_attributes::Is_control_disabled() {
    KX_NULL_RETURN(false);
    const QX9_object* c = event_sender.Get();
    // An empty refusal means the step may be tried. The same text is the button's hint, so a
    // disabled button tells why.
    if (c == BECOME_OWNER.Get()) return Running || !become_refusal_.Empty();
    if (c == GRANT.Get()) return Running || !grant_refusal_.Empty();
    if (c == SET_CREATED.Get()) return true;  // no settable creation time on Linux
    if (c == SET_SYSTEM.Get() || c == RESET_SYSTEM.Get()) return true;
    if (c == SET_MODIFIED.Get() || c == SET_ACCESSED.Get()) return Changing() || !Time_fields_valid();
    if (c == SET_HIDDEN.Get() || c == RESET_HIDDEN.Get() || c == SET_RONLY.Get() || c == RESET_RONLY.Get())
        return Changing();
    return false;
}

bool C_Change_attributes::Is_control_hidden() {
    KX_NULL_RETURN(false);
    const QX9_object* c = event_sender.Get();
    // Both go by Running, so they appear when Start_change sets it and vanish when Take_change
    // clears it.
    if (c == CANCEL_PROGRESS.Get() || c == PROGRESS_1.Get()) return !Running;
    return C_Dialog_common::Is_control_hidden();
}
