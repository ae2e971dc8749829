// The monitor's alerts: the file "Alerts.txt", matching logged changes
// against the conditions, and the fired alerts' blinking, beeping and sounds.
#include <algorithm>

#include "base/files/data_file_problems.h"
#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/settings/config.h"
#include "base/streams/text_file.h"
#include "base/system/sound.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"
#include "base/system/volumes.h"
#include "base/text/field_escape.h"
#include "base/text/numbers.h"
#include "content/settings_root.h"
#include "draw/colors.h"
#include "monitor/monitor_files_changing.h"
#include "monitor/monitor_host.h"
#include "monitor/settings_monitor.h"

namespace {

constexpr int64_t kAlert_red = Color_value(0xFF0000FF);
// The sound path is a file name: a line break in it would split the section.
constexpr std::string_view kAlert_sound_separators = "\r\n";

Date_time Alert_plus_ms(Date_time d, double ms) { return Date_time_from_ms(Date_time_to_ms(d) + ms); }

// A sound on a volume that may block, or a link or one reached through a
// link (which may lead onto such a volume), is taken on trust: the player's
// start check gives it up when it does not play. Others: lstat alone.
bool Alert_is_regular_file(const Str& path) {
    // Asked before any lstat, because even that call can hang on such a volume.
    if (May_block(path.View())) return !path.Empty();
    struct stat st {};
    switch (Entry_walk_no_follow(path.Text(), &st)) {
        case Entry_walk::kMissing: return false;
        case Entry_walk::kLink_on_path: return true;
        case Entry_walk::kFound: break;
    }
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

// Without the character the result is empty, not the whole text, so a header line with no "="
// yields an empty name.
std::string_view Alert_after_first(std::string_view s, char c) {
    const size_t at = s.find(c);
    return at == std::string_view::npos ? std::string_view() : s.substr(at + 1);
}

}  // namespace

// The on switch is not looked at, so a condition that is merely switched on still counts as blank.
// Colour is compared without its alpha byte: opaque black is no colour here.
bool Alert_cond_is_blank(const Alert_cond& c, bool with_color) {
    return c.name.Empty() && c.path_masks.Empty() && c.file_masks.Empty() && c.operations.Empty() &&
           c.sound.Empty() && c.count == 0 && c.wait == 0 && (!with_color || (c.color & 0xFFFFFF) == 0);
}

// Each condition becomes a header line and eight value lines. The header has to come first, as
// Alerts_from_lines gives value lines to the nearest header above them; the order among the values
// is free.
DynAStr Alerts_to_lines(const DynARec<Alert_cond>& conditions) {
    DynAStr lines;
    for (int64_t i = 0; i < conditions.Count(); ++i) {
        const Alert_cond& c = conditions.Get(i);
        if (Alert_cond_is_blank(c, true)) continue;
        lines.Append("[Alert=" + c.name + "]");
        lines.Append("Path_mask=" + c.path_masks);
        lines.Append("File_mask=" + c.file_masks);
        lines.Append("Op=" + c.operations);
        lines.Append("Sound=" + Str(Field_encode(c.sound.View(), kAlert_sound_separators)));
        lines.Append("Count=" + Int_to_text(static_cast<int32_t>(c.count)));
        lines.Append("Wait=" + Int_to_text(static_cast<int32_t>(c.wait)));
        // The alpha byte is cut off and the reader puts 0xFF back: 0xFF0000FF is stored as 0000FF
        // and returns as 0xFF0000FF.
        lines.Append("Color=" + Int_to_hex(c.color & 0xFFFFFF, 6));
        lines.Append("On=" + Bool_to_text(c.on));
    }
    return lines;
}

// Values gather in one record until the header above them closes it. Reading upwards has three
// effects: the list comes out in reverse file order (headers A, B give B, A), of two equal keys
// under one header the upper one wins, and value lines above the first header are dropped.
DynARec<Alert_cond> Alerts_from_lines(const DynAStr& lines) {
    DynARec<Alert_cond> list;
    Alert_cond current;
    // Bottom up: each value line belongs to the header above it.
    for (int64_t i = lines.Count() - 1; i >= 0; --i) {
        const std::string_view line = lines.Get(i).View();
        if (!line.empty() && line[0] == '[') {
            // Cuts at the first "=" and takes off one closing bracket, so "[Alert=a=b]" gives the
            // name "a=b".
            std::string_view name = Alert_after_first(line, '=');
            if (!name.empty() && name.back() == ']') name.remove_suffix(1);
            current.name = Str(name);
            list.Append(current);
            current = Alert_cond();
            continue;
        }
        // Only the first "=" divides key from value, so masks and paths may contain more of them.
        // A line without one is skipped, as is an unknown key.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Path_mask") current.path_masks = Str(value);
        else if (key == "File_mask") current.file_masks = Str(value);
        else if (key == "Op") current.operations = Str(value);
        else if (key == "Sound") current.sound = Str(Field_decode(value));
        else if (key == "Count") current.count = Text_to_int(value);
        else if (key == "Wait") current.wait = Text_to_int(value);
        else if (key == "Color") current.color = Color_value(static_cast<uint32_t>(0xFF000000u | (Hex_to_int(value) & 0xFFFFFF)));
        else if (key == "On") current.on = Text_like(value, "TRUE");
    }
    return list;
}

Str C_Monitor_files_changing::Alerts_file_path() {
    return Data_file_for_window("Alerts.txt", "The alerts", "No alert is set");
}

void C_Monitor_files_changing::Write_alerts() {
    KX_NULL_RETURN();
    const Str folder = Data_folder_for_window();
    if (folder.Empty()) {
        Data_folder_save_refused("The alerts");
        return;
    }
    // Success is judged by whether the folder exists afterwards, not by the result of the
    // creation. Without a folder nothing is written.
    if (!Dir_exists(folder)) Dir_create(folder);
    if (!Dir_exists(folder)) return;
    const Str path = Alerts_file_path();
    if (path.Empty()) return;  // a link in its place: told, and left as it is
    C_Text_file::Write_all_lines(path.View(), Alerts_to_lines(Alert_conditions));
    Refresh_log();
}

// Alert_conditions is replaced only after a load that brought lines; each earlier return leaves
// the conditions as they were.
void C_Monitor_files_changing::Read_alerts() {
    KX_NULL_RETURN();
    const Str path = Alerts_file_path();
    if (path.Empty()) return;  // no folder the window may read: no alert
    DynAStr lines;
    Ref<C_Text_file> file = C_Text_file::Create();
    file->file_name = path;
    // The load opens only a regular file: a FIFO or a device in its place is
    // refused unopened, and told.
    if (!file->Load(lines)) {
        Data_file_unreadable_note(path.Text(), "The alerts", "No alert is set");
        return;
    }
    if (lines.Count() == 0) return;  // no file: no alert
    Alert_conditions = Alerts_from_lines(lines);
    // Text without a single "[name]" line is no list of alerts.
    bool text = false;
    // Blanks and control characters do not count as text, so a file of empty lines is not reported
    // as damaged.
    for (const Str& l : lines)
        for (const char c : l.View()) text = text || static_cast<unsigned char>(c) > ' ';
    if (text && Alert_conditions.Count() == 0)
        Data_file_problem_note(path.View(), "The alerts file is damaged: no alert in it starts with a \"[name]\" line. "
                                            "No alert is set; the file is left as it is.");
}

// Masks are separated by semicolons and one match is enough. Each "*" becomes the "%" of
// Text_like, so "*.txt;*.log" is tried as "%.txt" and then "%.log". Empty pieces, as in "a;;b",
// are passed over. An empty list matches nothing here, which is why Match_alerts asks for
// emptiness first: there it means no restriction.
bool C_Monitor_files_changing::Mask_match(const Str& masks, const Str& text) {
    if (masks.Empty()) return false;
    std::string_view rest = masks.View();
    while (true) {
        const size_t semi = rest.find(';');
        // For the last mask semi is npos, and substr then takes all that remains.
        std::string mask(rest.substr(0, semi));
        std::replace(mask.begin(), mask.end(), '*', '%');
        if (!mask.empty() && Text_like(text.View(), mask)) return true;
        if (semi == std::string_view::npos) return false;
        rest.remove_prefix(semi + 1);
    }
}

void C_Monitor_files_changing::Match_alerts(const Str& letter, const Str& folder, const Str& file_name) {
    KX_NULL_RETURN();
    // An empty letter would be found in any text and so would fire the conditions whatever
    // operations they name.
    if (letter.Empty()) return;
    for (int64_t i = 0; i < Alert_conditions.Count(); ++i) {
        const Alert_cond c = Alert_conditions.Get(i);
        // The operations are a text of letters as given by Change_op_letter; "AD" reacts to
        // additions and deletions.
        if (!c.on || c.operations.View().find(letter.View()) == std::string_view::npos) continue;
        const bool files = !c.file_masks.Empty(), paths = !c.path_masks.Empty();
        if (paths && !Mask_match(c.path_masks, folder)) continue;
        // A change without a file name cannot satisfy a file mask. When both kinds of mask are
        // set, both must match.
        if (files && (file_name.Empty() || !Mask_match(c.file_masks, file_name))) continue;
        Fire_alert(letter, folder + file_name, i);
    }
}

// Copies what the alert needs out of the condition, so that editing the conditions later does not
// disturb an alert already blinking.
void C_Monitor_files_changing::Fire_alert(const Str& letter, const Str& path, int64_t condition) {
    KX_NULL_RETURN();
    const Alert_cond c = Alert_conditions.Get(condition);
    const Date_time now = Date_time_now();
    Fired_alert f;
    f.fired = now;
    f.name = c.name;
    f.path = path;
    f.letter = letter;
    f.repeats_left = c.count;
    f.wait = c.wait;
    f.color = c.color;
    if (!c.sound.Empty() && Alert_is_regular_file(c.sound)) {
        // Several alerts with one sound queue it once. Marking the action as done now makes
        // Process_alerts wait a full pause before the first blink, while the sound plays.
        if (!Sound_queue.Contains(c.sound)) Sound_queue.Append(c.sound);
        f.last_action = now;
    }
    Fired_alerts.Append(f);
    if (Areas.Count() > 0) {
        // Build_areas appends the alerts' own area last, and this line relies on it. The times and
        // the lines of its log run in parallel, so each entry must be added to both.
        Area_monitor& alerts = Areas.Kx_storage().back();
        const std::string_view l = letter.View();
        const Str op = l == "A" ? Str("ADDED") : l == "C" ? Str("CHANGED") : l == "D" ? Str("DELETED")
                     : l == "R" ? Str("RENAMED") : l == "T" ? Str("TOO_MANY") : letter;
        alerts.log_times.Append(now.value);
        alerts.log_lines.Append(op + " " + path);
    }
}

// Handles one step of the front alert; the others wait behind it. With count 2 and wait 3 the
// button changes and beeps twice, 3 seconds apart, and then goes on without beeps until it shows
// its plain face. Sounds come first because they may need starting or checking even when no alert
// is left to blink.
void C_Monitor_files_changing::Process_alerts() {
    KX_NULL_RETURN();
    Play_sounds();
    if (Fired_alerts.Count() == 0) return;
    Fired_alert& f = Fired_alerts.Kx_storage().front();
    // The pause is at least one second, also for a wait of 0.
    const double pause = std::max<double>(1000, static_cast<double>(f.wait) * 1000);
    const Date_time now = Date_time_now();
    if (f.last_action.value != 0 && Date_time_diff_ms(now, f.last_action) < pause) return;
    const int64_t face = System_color(BUTTON);
    // A button without a colour of its own counts as showing the plain face. With alerts switched
    // off the new colour is the face in either case, so the blinking dies out.
    const int64_t shown = Settings_button->Back_color_set ? Settings_button->Back_color : face;
    Settings_button->Set_back_color(shown == face && Alerts_on ? f.color : face);
    f.last_action = now;
    if (f.repeats_left > 0) {
        --f.repeats_left;
        Beep_tone_no_wait(1000, 100);
        return;
    }
    // Dating the action back by 900 ms shortens the next pause: of 1000 ms only 100 remain, of
    // 3000 ms 2100. The final flash is thus put out sooner.
    f.last_action = Alert_plus_ms(now, -900);
    // Ends on a plain button only, so no alert colour is left standing. The whole list goes,
    // including alerts that waited behind the front one.
    if (Settings_button->Back_color == face) Fired_alerts.Clear();
}

// Works in two stages: first it checks whether the sounds started by an earlier call really play,
// then it starts what is queued. Failed sounds go back into the queue during the first stage and
// so are started again in the second.
void C_Monitor_files_changing::Play_sounds() {
    KX_NULL_RETURN();
    const Date_time now = Date_time_now();
    bool checked = true;
    for (int64_t i = 0; i < Started_sounds.Count(); ++i) {
        // A player needs a moment before its position says anything. Until 100 ms have passed
        // since the last start nothing is checked, and the list is kept for a later call.
        if (Date_time_diff_ms(now, Last_sound_start) < 100) {
            checked = false;
            break;
        }
        const Str s = Started_sounds.Get(i);
        const double position = Sound_file_control(s, 4, 0);
        // A value unequal to itself is NaN; it is accepted as playing, like a position above zero.
        if (position > 0 || position != position) {
            if (!Playing_sounds.Contains(s)) Playing_sounds.Append(s);
            continue;
        }
        // The list holds one entry per failed start. The first and second failures queue the sound
        // again; the third removes its entries and gives it up, so a broken file is tried three
        // times.
        Start_failures.Append(s);
        int64_t failures = 0;
        for (int64_t k = 0; k < Start_failures.Count(); ++k) failures += Start_failures.Get(k) == s;
        if (failures < 3) {
            if (!Sound_queue.Contains(s)) Sound_queue.Append(s);
        } else {
            for (int64_t k = Start_failures.Count() - 1; k >= 0; --k)
                if (Start_failures.Get(k) == s) Start_failures.Delete_range(k, 1);
        }
    }
    // Must come before the loop below, which fills the list anew with the sounds it starts.
    if (checked) Started_sounds.Clear();
    const int64_t volume = Monitor_host_of(Main_window)->Sound_volume();
    for (int64_t i = 0; i < Sound_queue.Count(); ++i) {
        const Str s = Sound_queue.Get(i);
        // A sound still playing is stopped so that it can begin again. If it does not stop, this
        // request is dropped with the queue.
        if (Sound_file_control(s, 4, 0) > 0) {
            C_Sound::Stop_file(s);
            if (Sound_file_control(s, 4, 0) > 0) continue;
        }
        C_Sound::Play_file(s);
        Sound_file_control(s, 6, static_cast<double>(volume));
        if (!Started_sounds.Contains(s)) Started_sounds.Append(s);
        Last_sound_start = now;
    }
    Sound_queue.Clear();
}

void C_Monitor_files_changing::Stop_sounds() {
    KX_NULL_RETURN();
    // Goes backwards because each pass deletes its own entry.
    for (int64_t i = Playing_sounds.Count() - 1; i >= 0; --i) {
        const Str s = Playing_sounds.Get(i);
        C_Sound::Stop_file(s);
        if (Sound_file_control(s, 4, 0) < 100) C_Sound::Stop_file(s);
        Playing_sounds.Delete_range(i, 1);
    }
}

void C_Monitor_files_changing::Settings_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Alerts_dialog.Is_null()) {
        Alerts_dialog = Make<C_Settings_monitor>(registry, Ref_of(this));
    }
    (void)Alerts_dialog->Run_modal(Ref_of(this));
    // The dialog's result is not used: conditions and switch are stored however it was closed. The
    // button then turns red when alerts are off, as a standing reminder.
    Write_alerts();
    C_Config::Open_write(Str(kSettings_root), false, Settings_section())->Write_bool("Alerts_on", Alerts_on);
    Settings_button->Set_back_color(Alerts_on ? System_color(BUTTON) : kAlert_red);
}
