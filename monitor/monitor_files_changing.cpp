/*
 * Builds the disk monitor's window, divides the file system into areas and starts a watcher for
 * each volume it can follow. Init runs Build_window for the controls and then Build_areas, which
 * adds the folder groups, the volumes with their watchers and finally the alerts area; other code
 * depends on that order. Setting_up is raised meanwhile, so that events caused by the building do
 * not overwrite the stored settings. Labels of volumes that may hang are fetched by jobs and
 * entered later by Take_labels. Closing hides the window and stops its timer; Release_fields lets
 * go of watchers, jobs and data.
 */
#include "monitor/monitor_files_changing.h"

#include <algorithm>
#include <functional>
#include <string>

#include "base/files/files.h"
#include "base/settings/config.h"
#include "base/system/sysinfo.h"
#include "base/system/volumes.h"
#include "base/text/ui_text_ids.h"
#include "content/settings_root.h"
#include "gui/menu.h"
#include "gui/native/qx9_form.h"
#include "listing/path_is_dir.h"
#include "monitor/monitor_host.h"
#include "monitor/settings_monitor.h"
#include "monitor/watch_files_change.h"

KX_DEFINE(C_Monitor_files_changing)

namespace {

// Indexed by the operation's number, so the order must follow the constants up to TOO_MANY. The
// inner quotes belong to the texts, and both functions below cut them off.
const char* const kMonitor_op_names[] = {"'ADDED'", "'CHANGED'", "'DELETED'", "'RENAMED'", "'TOO_MANY'"};

void Add_monitor_row(C_Form& form, const char* name, double height) {
    St_sizes_col__C_Form sizes = C_Form::New_sizes_col();
    sizes.size = height;
    form.Add_column(Str(name), 4, sizes);
    form.Set_current_column_height(height);
}

// An empty path stays empty: turned into "/" it would be a prefix of every path.
Str Monitor_with_slash(const Str& path) {
    if (path.Empty() || path.View().back() == '/') return path;
    return path + "/";
}

// Whether `inner` is a folder below `outer` (both mount points).
bool Monitor_mount_is_inside(std::string_view inner, std::string_view outer) {
    if (inner == outer) return false;
    if (outer == "/") return true;
    // The character after the prefix must be a slash, or "/mnt/data2" would pass as a folder
    // inside "/mnt/data".
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

}  // namespace

Str Change_op_name(uint8_t op) {
    if (op > TOO_MANY) return Str();
    const std::string_view quoted = kMonitor_op_names[op];
    return Str(quoted.substr(1, quoted.size() - 2));
}

// Position 1 is the letter after the quote: "'DELETED'" gives "D". The initials all differ, which
// the operation filter and the alerts' conditions rely on.
Str Change_op_letter(uint8_t op) {
    if (op > TOO_MANY) return Str();
    return Str(std::string_view(kMonitor_op_names[op]).substr(1, 1));
}

void C_Monitor_files_changing::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    // The former value is restored, not zero, so an outer caller that had raised the flag keeps it
    // raised.
    const uint8_t was = Setting_up;
    Setting_up = 1;
    Build_window();
    Build_areas();
    Setting_up = was;
}

void C_Monitor_files_changing::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    Add_fill_column();
    Chart = C_Paintbox::Create_in_form(self, "PBOX", "");
    Chart->Set_stretch(true);
    // Created disabled; Build_areas switches it on as its last act, when there are areas to
    // update.
    Update_timer = New_timer_disabled(self, "TIMER_UPDATE", 300);

    Add_monitor_row(*this, "COL_BOTTOM", 22);
    Settings_button = C_Paint_turtle::Create_in_form(self, "SETTINGS", "20L20D20R10R30L20BL80BL20L30R10");
    Settings_button->Set_size(18, 18);
    Filter_button = New_button(self, "BUTTON_FILTER", "all");
    Hints_box = C_Paintbox::Create_in_form(self, "P_HINTS", "");
    Hints_box->Set_stretch(true);

    Add_monitor_row(*this, "COL_LOG", 150);
    Set_column_arrangement(5);
    Log_table = C_Paint_table::Create_in_form(self, "LOG_AREA", "VHF");
    Log_table->Set_stretch(true);
    Log_table->Set_columns_text("Time\r\nOp\r\nFile\r\nPath");

    Set_column_style_flag(true);
    Add_monitor_row(*this, "COL_SEP", 10);
    Set_column_style_flag(false);
    Set_column_padding("COL_SEP", false);
    Separator = C_Separator::Create_in_form(self, "SEPARATOR_COL_SEP", 0);
    Separator->Can_stretch = 1;
    Separator->Set_stretch(true);

    Set_caption(Ui_text(Ui_id("Monitor_files_changing", "MonDisk")));
    Set_size(0, 700, 500);
}

void C_Monitor_files_changing::Release_fields() {
    Update_timer = Ref<C_Timer>();
    Chart = Hints_box = Ref<C_Paintbox>();
    Log_table = Ref<C_Paint_table>();
    Settings_button = Ref<C_Paint_turtle>();
    Filter_button = Ref<C_Button>();
    Separator = Ref<C_Separator>();
    Watchers = DynAObj<C_Watch_dir>();  // releasing a watcher ends its worker
    // A look-up held on a hung mount is left to end by itself.
    for (Label_look_up& l : label_look_ups_) l.job.Request_stop();
    label_look_ups_.clear();
    // The dialog was made with a reference to this window, so it is disposed here and not left to
    // outlive the fields it works on.
    if (!Alerts_dialog.Is_null()) Ref_dispose_now(Alerts_dialog);
    Areas = DynARec<Area_monitor>();
    Change_queue = DynARec<Watch_change>();
    Fired_alerts = DynARec<Fired_alert>();
    Alert_conditions = DynARec<Alert_cond>();
    C_Form_common::Release_fields();
}

// With a session section "S" the settings lie in "S\Monitor_disk", so sessions keep separate ones;
// without it they lie directly in "Monitor_disk".
Str C_Monitor_files_changing::Settings_section() {
    KX_NULL_RETURN(Str());
    const Str session = Monitor_host_of(Main_window)->Session_section();
    return session.Empty() ? Str("Monitor_disk") : session + "\\Monitor_disk";
}

// The order of Areas matters: folder groups come before the volumes that contain them, and the
// alerts area comes last, where Fire_alert and Paint_area_row look for it.
void C_Monitor_files_changing::Build_areas() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Log_table->Set_virtual_rows(true);
    const Str section = Settings_section();
    Load_geometry(Str(kSettings_root), section, "*");
    const Ref<C_Config> cfg = C_Config::Open_read(Str(kSettings_root), false, section);
    if (cfg->Has_value("Log_height")) Set_column_height("COL_LOG", cfg->Read_real("Log_height"));
    // A stored width is forced into range, because the chart divides by it and zero must not get
    // through.
    if (cfg->Has_value("Width_1_pulse")) Bar_width = std::clamp<int64_t>(cfg->Read_int("Width_1_pulse"), 1, 10);
    const auto text = [](int64_t id) { return Ui_text(id); };
    Log_table->Set_columns_text(text(Ui_id("Monitor_files_changing", "Time")) + ":90\r\n" +
                                text(Ui_id("Monitor_files_changing", "Op")) + "\r\n" +
                                text(Ui_id("Monitor_files_changing", "File")) + ":100\r\n" +
                                text(Ui_id("Monitor_files_changing", "Path")) + ":500");
    Alerts_on = cfg->Read_bool("Alerts_on");

    // The folder groups. An unresolved special folder is skipped: an empty
    // path is a prefix of every path and would take every change.
    struct Group {
        const char* name;
        std::vector<int32_t> folders;  // -1: the temporary folder
    };
    const Group groups[] = {
        {"System", {}},  // the system's own folder has no Linux counterpart
        {"Programs", {kCsidl_programs, kCsidl_internet_cache, kCsidl_appdata, kCsidl_common_appdata,
                      kCsidl_local_appdata}},
        {"Documents", {kCsidl_personal, kCsidl_common_documents, kCsidl_desktop_directory, 0x22}},
        {"Temp", {-1, kCsidl_internet_cache}},
    };
    for (const Group& g : groups) {
        Area_monitor a;
        a.name = g.name;
        for (int32_t id : g.folders) {
            const Str p = id < 0 ? Temp_dir() : Special_folder(id);
            if (!p.Empty()) a.paths.Append(p);
        }
        // A group is added even when none of its folders was found; "System" always has an empty
        // strip.
        Areas.Append(a);
    }
    // Read before the volumes are added, as their watchers start there and the first changes
    // should already meet their conditions.
    Read_alerts();
    Add_volume_areas();
    Area_monitor alerts;
    alerts.name = Ui_text(Ui_id("Monitor_files_changing", "AlertsArea"));
    Areas.Append(alerts);
    Update_timer->Set_enabled(true);
}

void C_Monitor_files_changing::Add_volume_areas() {
    // A mount inside another volume comes before it, so that its changes land in its own area.
    std::vector<Volume_info> volumes;
    for (const Volume_info& v : Volume_list()) {
        // Each mount goes in front of the first placed one that contains it. From "/", "/home",
        // "/home/x" the list grows to "/home", "/" and then "/home/x", "/home", "/". A mount
        // inside none of them goes to the end.
        auto at = std::find_if(volumes.begin(), volumes.end(), [&](const Volume_info& placed) {
            return Monitor_mount_is_inside(v.mount_point.View(), placed.mount_point.View());
        });
        volumes.insert(at, v);
    }
    for (const Volume_info& v : volumes) {
        const uint8_t type = Volume_type_probe ? Volume_type_probe(v.mount_point) : Volume_type_of(v);
        // Optical and network drives get neither an area nor a watcher.
        if (type == kDrive_cdrom || type == kDrive_remote) continue;
        if (!C_Path_is_dir::Path_is_dir(v.mount_point)) continue;
        Str label;
        if (May_block(v.mount_point.View())) {
            // Its look-up resolves the mount point, which a FUSE or network
            // mount may never answer: a job on the mount's lane, the label
            // arriving on a later step (the mount point is shown until then).
            Start_label_look_up(v.mount_point, type);
        } else {
            label = Volume_label_probe ? Volume_label_probe(v.mount_point) : Drive_volume_label(v.mount_point);
            if (label.Empty()) {
                // A volume with no label and no known type is left out. One that may block has
                // already taken the other branch and keeps its area whatever its label turns out
                // to be.
                if (type == kDrive_unknown || type == kDrive_no_root_dir) continue;
                label = Volume_type_label(type);
            }
        }
        Area_monitor a;
        a.name = Volume_area_name(v.mount_point, label);
        // The same slash-ended form serves the watcher's path and the comparison in Take_labels;
        // all three must agree.
        a.paths.Append(Monitor_with_slash(v.mount_point));
        Areas.Append(a);
        const Ref<C_Watch_dir> w = Make<C_Watch_dir>();
        if (!w.Is_null()) w->Monitor = Ref_of(this);
        w->Path = Monitor_with_slash(v.mount_point);
        // The folder groups and the home folder are watched before the rest
        // of the volume, whose walk takes seconds: a change there is logged
        // (and alerts fire) from the start.
        for (int64_t i = 0; i < Areas.Count(); ++i)
            for (const Str& p : Areas.Get(i).paths) w->Options.first_folders.push_back(p.Text());
        if (const Str home = Special_folder(kCsidl_profile); !home.Empty())
            w->Options.first_folders.push_back(Monitor_with_slash(home).Text());
        // Path and first folders have to be set by now, since the watch starts with them.
        w->Start_watching();
        Watchers.Append(w);
        // A negative status means that the watch did not start. The watcher is dropped, but the
        // area stays, without changes of its own.
        if (Watchers.Get(Watchers.Count() - 1)->Start_status < 0) Watchers.Delete_range(Watchers.Count() - 1, 1);
    }
}

Str C_Monitor_files_changing::Volume_type_label(uint8_t type) {
    if (type == kDrive_removable) return Ui_text(Ui_id("Monitor_files_changing", "Removable"));
    if (type == kDrive_fixed) return Ui_text(Ui_id("Monitor_files_changing", "Hard_disk"));
    if (type == kDrive_ramdisk) return Ui_text(Ui_id("Monitor_files_changing", "RAM_disk"));
    return Str();
}

// "/home" labelled "Data" becomes "/home [Data]". Without a label the mount point stands alone,
// followed by a space.
Str C_Monitor_files_changing::Volume_area_name(const Str& mount_point, const Str& label) {
    return mount_point + " " + (label.Empty() ? Str() : "[" + label + "]");
}

void C_Monitor_files_changing::Start_label_look_up(const Str& mount_point, uint8_t type) {
    // The job works on its own copies of the mount point and the probe, because on a hung mount it
    // may still be running after the window has gone.
    const std::string mount = mount_point.Text();
    const std::function<Str(const Str&)> probe = Volume_label_probe;
    Label_look_up l;
    l.mount_point = mount_point;
    l.type = type;
    // Run on the lane of the mount's path, so that a mount that does not answer holds up its own
    // lane and not the window.
    l.job = Job<std::string>::Start(Job_lane_of_path(mount), [mount, probe](Job_context<std::string>& c) {
        c.Post((probe ? probe(Str(mount)) : Drive_volume_label(Str(mount))).Text());
    });
    label_look_ups_.push_back(std::move(l));
}

// Goes through the running look-ups, enters the labels that have arrived and removes the finished
// jobs. An unfinished one stays for a later call.
void C_Monitor_files_changing::Take_labels(const Job_budget& budget) {
    KX_NULL_RETURN();
    for (auto it = label_look_ups_.begin(); it != label_look_ups_.end();) {
        it->job.Drain(budget, [&](Job_result<std::string>& r) {
            Str label(r.value);
            if (label.Empty()) label = Volume_type_label(it->type);
            const Str path = Monitor_with_slash(it->mount_point);
            for (Area_monitor& a : Areas.Kx_storage()) {
                // A volume's area has exactly one path, which tells it from groups of several
                // folders. The first match is renamed and the search ends.
                if (a.paths.Count() != 1 || a.paths.Get(0) != path) continue;
                a.name = Volume_area_name(it->mount_point, label);
                Chart->Invalidate();
                break;
            }
        });
        // Erasing hands back the next element, so the loop header must not advance the iterator
        // itself.
        it = it->job.Is_finished() ? label_look_ups_.erase(it) : std::next(it);
    }
}

void C_Monitor_files_changing::Save_settings() {
    KX_NULL_RETURN();
    // While the window is being built its sizes are not the user's, and saving them would replace
    // the stored ones.
    if (Setting_up) return;
    const Ref<C_Config> cfg = C_Config::Open_write(Str(kSettings_root), false, Settings_section());
    cfg->Write_int("Width_1_pulse", Bar_width);
    cfg->Write_real("Log_height", Column_height("COL_LOG"));
}

bool C_Monitor_files_changing::Names_case_sensitive() {
    KX_NULL_RETURN(true);
    Case_flag = 1;  // Linux names are the same name only byte for byte
    return true;
}

bool C_Monitor_files_changing::Pointer_inside() {
    KX_NULL_RETURN(false);
    // An override of 0 or more decides by itself, 0 meaning outside; a negative one leaves the
    // question to the native window.
    if (Pointer_inside_override >= 0) return Pointer_inside_override != 0;
    return C_QX9_form::Is_pointer_inside(native_handle);
}

void C_Monitor_files_changing::On_show() {
    KX_NULL_RETURN();
    C_Form::On_show();
    Apply_scale();
}

// Font and line height grow with the main window's zoom: at scale 2 they are 22 and 24. Set at
// each showing, so a changed zoom is picked up then.
void C_Monitor_files_changing::Apply_scale() {
    KX_NULL_RETURN();
    const double scale = Host_of(Main_window)->Zoom_scale();
    Log_table->Set_font_size(scale * 11);
    Log_table->Set_line_height(scale * 12);
}

bool C_Monitor_files_changing::On_close_query() {
    KX_NULL_RETURN(true);
    KX_HOLD_SELF();
    // Closed for good: hidden now, and the next opening builds a new window
    // (the main window disposes this one outside its events).
    Update_timer->Set_enabled(false);
    Hide();
    Main_window.Lock()->Update_controls();  // the status bar's monitor button goes with the window
    // False refuses the ordinary close, as the window has already been hidden and its disposal is
    // left to the main window.
    return false;
}

void C_Monitor_files_changing::On_move() {
    KX_NULL_RETURN();
    if (Setting_up) return;
    Save_geometry(Str(kSettings_root), Settings_section(), "*");
}

void C_Monitor_files_changing::On_resize() {
    KX_NULL_RETURN();
    if (Setting_up) return;
    Save_geometry(Str(kSettings_root), Settings_section(), "*");
    // Resizing can change the log's height as well, which the geometry does not hold, so both are
    // stored.
    Save_settings();
}

void C_Monitor_files_changing::On_mouse_up() {
    KX_NULL_RETURN();
    Save_settings();  // a drag of the separator changes the log's height
}

void C_Monitor_files_changing::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str name = Event_name();
    if (name == "BUTTON_FILTER") {
        // Builds one menu line. An operation's line is ticked when its letter is in
        // Operation_filter: with "AD" the lines for adding and deleting are. Lines given 0 as
        // letter are commands and get no tick.
        const auto item = [&](const char* id, int64_t text, char letter) {
            Str line = C_Menu::Item(id, Ui_text(text).View());
            if (letter != 0) line = C_Menu::Mark_checked(line.View(), Operation_filter.View().find(letter) != std::string_view::npos);
            return line;
        };
        const Str menu = item("ALL", Ui_id("Monitor_files_changing", "AllOps"), 0) +
                         item("NONE", Ui_id("Monitor_files_changing", "NoneOps"), 0) + C_Menu::Separator() +
                         item("ADD", Ui_id("Monitor_files_changing", "AddOp"), 'A') +
                         item("CHG", Ui_id("Monitor_files_changing", "ChangeOps"), 'C') +
                         item("DEL", Ui_id("Monitor_files_changing", "DelOps"), 'D') +
                         item("REN", Ui_id("Monitor_files_changing", "RenameOps"), 'R') +
                         item("TOO", Ui_id("Monitor_files_changing", "TooManyOps"), 'T') + C_Menu::Separator() +
                         item("NON", Ui_id("Monitor_files_changing", "NoItems"), 0);
        Popup_menu(menu);
        return;
    }
    if (name == "SETTINGS") Settings_click();
}
