/*
 * Shows one item's attributes, times and size in a small window, and writes the check boxes back
 * as soon as one changes. File access runs in a job: Start_read starts it together with the timer,
 * and Take_read brings the result into the controls once the job has ended. reading_ holds the one
 * job whose result still counts; starting another replaces it. Path says which item is meant, so
 * it has to be set before Refresh_from_path or Show_owner is called.
 */
#include "fileops/attributes.h"

#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "base/time/date_time.h"
#include "panel/panel_host.h"

KX_DEFINE(C_Attributes)

namespace {

#define KX_ATTR_TEXT(key) Ui_text(Ui_id("Attributes_show", key))

Str Time_text(Date_time d) { return Str_trim_right(Date_time_to_text(d).View()); }

std::string_view Last_name(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The digits are grouped without their sign, which goes in front at the end. A blank is put in
// where the number of digits still to come divides by three: -12345 gets it at i = 2, with three
// left, giving "-12 345".
Str Size_group_digits(int64_t value) {
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return Str(value < 0 ? "-" + out : out);
}

void C_Attributes::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    Build_window();
}

// The control names given here are the ones On_click and On_change compare with the event's name,
// so both places have to change together. Several labels share a name and are reached through
// their fields.
void C_Attributes::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    St_sizes_col__C_Form a = New_sizes_col();
    a.spacing = 140;
    a.flag1 = 1;
    Add_column("COL_A", 0, a);
    auto label = [&](const char* name, const Str& text) {
        Ref<C_Label> l = New_control<C_Label>(self, Str(name));
        l->Set_text(text);
        return l;
    };
    auto read_only_edit = [&](const char* name) { return New_edit_read_only(self, Str(name)); };
    Path_label = label("LABEL_1", KX_ATTR_TEXT("PathName"));
    PAINTBOX_1 = C_Paintbox::Create_in_form(self, "PAINTBOX_1", "");
    PAINTBOX_1->Set_height(14);
    NAME = New_memo(self, "NAME", 1 | 2);  // read-only, vertical bar only
    NAME->Set_height(48);  // a long path wraps over three lines; the times stay in view
    Spacer_1 = label("LABEL_1", Str());
    HIDDEN = New_checkbox(self, "HIDDEN", KX_ATTR_TEXT("Hidden"));
    Spacer_2 = label("LABEL_2", Str());
    SYSTEM = New_checkbox(self, "SYSTEM", KX_ATTR_TEXT("System"));
    Spacer_3 = label("LABEL_3", Str());
    READONLY = New_checkbox(self, "READONLY", KX_ATTR_TEXT("Ronly"));
    Created_label = label("L", KX_ATTR_TEXT("Created"));
    CREATED = read_only_edit("CREATED");
    Modified_label = label("LABEL_1", KX_ATTR_TEXT("Modified"));
    MODIFIED = read_only_edit("MODIFIED");
    Accessed_label = label("LABEL_1", KX_ATTR_TEXT("Accessed"));
    ACCESSED = read_only_edit("ACCESSED");
    Size_label = label("LABEL_1", KX_ATTR_TEXT("Size"));
    SIZE = read_only_edit("SIZE");
    Add_column("COL_B", 4, New_sizes_col());
    Set_column_arrangement(4);
    GET_OWNER = New_button(self, "GET_OWNER", KX_ATTR_TEXT("Show_owner"));
    M_OWNER = New_memo(self, "M_OWNER", 1 | 2 | 4);  // read-only, no bars
    CANCEL = New_button(self, "CANCEL", KX_ATTR_TEXT("Exit"));
    CANCEL->Make_cancel();
    for (const Ref<C_Control>& c : {Ref<C_Control>(GET_OWNER), Ref<C_Control>(HIDDEN), Ref<C_Control>(SYSTEM),
                                    Ref<C_Control>(READONLY)})
        disable_rule_controls.Append(c);
    // Linux keeps no system attribute: the box only says so.
    SYSTEM->Set_hint(Str("Linux files have no system attribute"));
    Read_timer = New_timer_disabled(self, "TIMER_READ", 50);
    Set_size(0, 300, 300);
    Set_caption(Str("File attributes"));
}

void C_Attributes::Release_fields() {
    HIDDEN = SYSTEM = READONLY = Ref<C_Checkbox>();
    Created_label = Modified_label = Accessed_label = Size_label = Path_label = Ref<C_Label>();
    Spacer_1 = Spacer_2 = Spacer_3 = Ref<C_Label>();
    ACCESSED = CREATED = MODIFIED = SIZE = Ref<C_Edit>();
    PAINTBOX_1 = Ref<C_Paintbox>();
    NAME = M_OWNER = Ref<C_Memo>();
    CANCEL = GET_OWNER = Ref<C_Button>();
    Read_timer = Ref<C_Timer>();
    reading_.Request_stop();  // a read hung on a mount ends by itself
    reading_ = Job<Attributes_read>();
    Main_window = Weak<C_Form>();
    Path = Str();
    C_Form_common::Release_fields();
}

void C_Attributes::On_show() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    C_Form_common::On_show();
    const Host_handle<Panel_host> host(Main_window);
    const double zoom = host.Is_null() ? 1.0 : host->Zoom_scale();
    for (int64_t i = 0; i < controls.Count(); ++i) controls.Get(i)->Set_font_size(12 * zoom);
    Set_column_height("COL_B", 40 * zoom);
    Refresh_from_path();
}

bool C_Attributes::On_close_query() {
    KX_NULL_RETURN(false);
    return C_Form_common::On_close_query();  // hidden and kept for the next use
}

void C_Attributes::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str event = Event_name();
    if (event.View() == "GET_OWNER")
        Show_owner();
    else if (event.View() == "CANCEL")
        Hide();
    else
        C_Form_common::On_click();
}

void C_Attributes::On_change() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Fill sets the boxes from code, and a change event from that must not be taken for the user's
    // and written back to the item.
    if (Refreshing || Path.Empty()) return;
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "HIDDEN" || name == "SYSTEM" || name == "READONLY") Apply_attributes();
}

// The letters are the full wanted set, not just the box that changed: with HIDDEN and READONLY
// checked they are "HR", and a letter left out asks for that attribute to go.
void C_Attributes::Apply_attributes() {
    std::string letters;
    if (HIDDEN->Checked()) letters += 'H';
    if (SYSTEM->Checked()) letters += 'S';
    if (READONLY->Checked()) letters += 'R';
    // A refused change is not reported: the job's read shows the item's real state.
    Start_read(true, Str(letters), false);
}

// Answers for the control in event_sender. Reading() keeps the boxes and the owner button off
// while a job is under way, so a click can't replace a change still being made.
bool C_Attributes::Is_control_disabled() {
    KX_NULL_RETURN(false);
    const QX9_object* c = event_sender.Get();
    if (c == GET_OWNER.Get()) return Path.Empty() || Reading();
    if (c == SYSTEM.Get()) return true;
    if (c == HIDDEN.Get()) return Path.Empty() || Reading() || dot_name_;
    if (c == READONLY.Get()) return Path.Empty() || Reading() || is_link_ || is_folder_;
    return false;
}

// Gives the reasons for the flags by which Is_control_disabled turns a box off, so the two have to
// agree. An empty hint removes the previous item's.
void C_Attributes::Update_hints() {
    HIDDEN->Set_hint(dot_name_ ? Str("A name that starts with \".\" is always hidden") : Str());
    READONLY->Set_hint(is_link_     ? Str("A link has no permissions of its own")
                       : is_folder_ ? Str("Read only applies to files")
                                    : Str());
}

void C_Attributes::Refresh_from_path() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // The item is read by a job, whatever its mount: the window shows what the last read told it.
    if (!Path.Empty()) {
        Start_read(false, Str(), false);
        return;
    }
    reading_.Request_stop();
    reading_ = Job<Attributes_read>();
    Read_timer->Set_enabled(false);
    // A default record serves as the blank one: Fill takes attributes of 0 as no item and empties
    // the controls.
    Fill(File_info_rec());
}

// Serves a plain look, a change followed by a look, and a read of the owner alone. Each call
// replaces the job before it, so the latest request wins.
void C_Attributes::Start_read(bool apply, const Str& letters, bool owner) {
    reading_.Request_stop();  // what it read is of no use now
    // The lambda holds its own copies of the path and letters and touches no field of the window,
    // which may move on to another item or be released while the job runs.
    reading_ = Job<Attributes_read>::Start(
        Job_lane_of_path(Path.View()),
        [path = Path.Text(), letters = letters.Text(), apply, owner](Job_context<Attributes_read>& c) {
            Attributes_read r;
            r.path = path;
            // The change comes before File_info, so the record holds what the item really has
            // afterwards, even when the change was refused.
            if (apply) File_set_attributes(Str(path), Str(letters));
            if (owner) {
                r.owner = File_owner_text(Str(path)).Text();
                r.owner_read = true;
            } else {
                r.info = File_info(Str(path));
            }
            c.Post(std::move(r));
        });
    Read_timer->Set_enabled(true);
    // A change keeps the boxes as they were set until the read comes back.
    if (!owner && !apply) {
        // Fill empties NAME as well, so the path is put in after it.
        Fill(File_info_rec());
        NAME->Set_text(Path);  // which item is on its way
    }
    Update_controls();
}

void C_Attributes::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Read_timer.Get()) {
        Take_read();
        return;
    }
    C_Form_common::On_timer();
}

void C_Attributes::Take_read() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (reading_.Is_null() || !reading_.Is_ended()) return;
    std::vector<Job_result<Attributes_read>> read = reading_.Take_all();
    // Cleared before Fill, which updates the controls: while reading_ is set, Reading() would keep
    // them disabled.
    reading_ = Job<Attributes_read>();
    Read_timer->Set_enabled(false);
    for (const Job_result<Attributes_read>& r : read) {
        if (r.value.path != Path.Text()) continue;  // the window moved on to another item
        if (r.value.owner_read)
            M_OWNER->Set_text(Str(r.value.owner));
        else
            Fill(r.value.info);
    }
    Update_controls();
}

void C_Attributes::Fill(const File_info_rec& info) {
    // The old value is put back at the end, so a Fill inside a wider refresh does not end it
    // early.
    const bool was = Refreshing;
    Refreshing = true;
    const bool shown = info.attributes != 0;
    is_link_ = shown && (info.attributes & kAttr_link) != 0;
    // A link is the entry itself, whatever it points at: its path has no folder mark.
    if (is_link_ && Path.View().ends_with('/')) Path = Str(Path.View().substr(0, Path.View().size() - 1));
    is_folder_ = shown && !is_link_ && (info.attributes & kAttr_folder) != 0;
    // A folder's path can end in a slash: "/home/u/.cache/" is cut to "/home/u/.cache", whose last
    // name ".cache" starts with a dot. Uncut, the last name would be empty and the folder would
    // not count as a dot name.
    const std::string_view bare = Path.View().ends_with('/') ? Path.View().substr(0, Path.View().size() - 1) : Path.View();
    dot_name_ = shown && Last_name(bare).starts_with('.');
    NAME->Set_text(shown ? Path : Str());
    HIDDEN->Set_checked(shown && (info.attributes & kAttr_hidden) != 0);
    SYSTEM->Set_checked(shown && (info.attributes & kAttr_system) != 0);
    READONLY->Set_checked(shown && (info.attributes & kAttr_read_only) != 0);
    CREATED->Set_text(shown ? Time_text(info.created) : Str());
    MODIFIED->Set_text(shown ? Time_text(info.modified) : Str());
    ACCESSED->Set_text(shown ? Time_text(info.accessed) : Str());
    SIZE->Set_text(shown && (info.attributes & kAttr_folder) == 0 ? Size_group_digits(static_cast<int64_t>(info.size))
                                                                  : Str());
    // The owner shown belonged to the earlier reading, so it goes and has to be asked for again.
    M_OWNER->Set_text(Str());
    Update_hints();
    Update_controls();
    Refreshing = was;
}

void C_Attributes::Show_owner() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Path.Empty()) return;
    Start_read(false, Str(), true);
}
