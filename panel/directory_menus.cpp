// The folder view's small popup menus: the panel menu (selection, markers,
// paste, clear, eject, skipping temporary files), the last-messages line, the
// menus of the waited and queued programs and of the offered launch, and the
// preview menu. Each is menu text handed to the main window's popup; a chosen
// identifier comes back through Do_command.
//
// Every caption made from a name (a program's file name, a mount point) goes
// through C_Menu::Caption_from_name: a line break in a name would otherwise
// add menu lines of its own.
#include <string>
#include <string_view>

#include "base/files/files.h"
#include "base/system/volumes.h"
#include "base/text/ui_text_ids.h"
#include "gui/menu.h"
#include "gui/native/clipboard.h"
#include "gui/timer.h"
#include "panel/directory.h"

namespace {

Str T(int64_t id) { return Ui_text(id); }

// An item line: the identifier, ",disabled" and ",checked" where they hold,
// ":", the caption and what follows it, CR LF.
std::string Line(std::string_view id, const Str& caption, std::string_view after = {}, bool disabled = false,
                 bool checked = false) {
    std::string line(id);
    if (disabled) line += ",disabled";
    if (checked) line += ",checked";
    line += ':';
    line += caption.View();
    line += after;
    line += "\r\n";
    return line;
}

// " (name)" for a program: its file name, fit for a caption.
std::string Program_part(const Str& program) {
    return " (" + C_Menu::Caption_from_name(Path_name(program).View()).Text() + ")";
}

// The main window's switches the menus show; a panel without a window shows the defaults.
Panel_menu_switches Switches_of(const Host_ref& w) { return w.Is_null() ? Panel_menu_switches() : w->Menu_switches(); }

}  // namespace

bool C_Directory::Is_ejectable() {
    KX_NULL_RETURN(false);
    Volume_info v;
    if (Path.Empty() || !Volume_of_path(Path.View(), v)) return false;
    const uint8_t type = Volume_type_of(v);
    return type == kDrive_removable || type == kDrive_cdrom;
}

Str C_Directory::Panel_menu_text() {
    KX_NULL_RETURN(Str());
    const bool no_markers = Marker_names.Count() == 0;
    const Panel_menu_switches sw = Switches_of(Host());

    std::string m;
    m += Line("SELALL", T(Ui_id("Directory", "SelAll")), "\tCtrl-A");
    m += Line("SEL_NO", T(Ui_id("Directory", "SelNo")), "\tCtrl-N");
    m += Line("SELINV", T(Ui_id("Directory", "SelInv")), "\tCtrl-I");
    m += "-\r\n";
    m += Line("_M", T(Ui_id("Directory", "Markered")), {}, no_markers);
    m += "(\r\n";
    m += Line("SELALLMARKERED", T(Ui_id("Directory", "SelMarkered")), {}, no_markers);
    m += Line("SEL1MARKERED", T(Ui_id("Directory", "Sel1Markered")), {}, Marker_count(1) == 0);
    m += Line("SEL2MARKERED", T(Ui_id("Directory", "Se2Markered")), {}, Marker_count(2) == 0);
    m += Line("SEL3MARKERED", T(Ui_id("Directory", "Sel3Markered")), {}, Marker_count(3) == 0);
    m += Line("RESETMARKED", T(Ui_id("Directory", "ResetMarks")), {}, no_markers);
    m += ")\r\n";
    m += "-\r\n";
    m += Line("PASTE", T(Ui_id("Directory", "Paste")), "\t" + T(Ui_id("Directory", "CtrlV")).Text(),
              !Clipboard_has_files());
    m += "-\r\n";
    m += Line("CLEARALL", T(Ui_id("Directory", "ClearAll")));
    Volume_info v;
    if (Is_ejectable() && Volume_of_path(Path.View(), v))
        m += Line("EJECT", T(Ui_id("Directory", "Eject")), " " + C_Menu::Caption_from_name(v.mount_point.View()).Text());
    m += "-\r\n";
    m += Line("SKIPTEMP", T(Ui_id("Directory", "SkipTemp")), {}, false, sw.skip_temp);
    return Str(m);
}

Str C_Directory::Last_messages_menu_text() {
    KX_NULL_RETURN(Str());
    return Str("SHOW_LOG_MESSAGES:") + T(Ui_id("Directory", "Show_fired"));
}

Str C_Directory::Waited_process_menu_text() {
    KX_NULL_RETURN(Str());
    const std::string n = Program_part(Window_process_queue(false)->Waited_process.Program);
    return Str(Line("PROCESS_STOP_WAITING", T(Ui_id("Directory", "StopWaiting")), n) +
               Line("PROCESS_TERMINATE", T(Ui_id("Directory", "TerminateProcess")), n));
}

Str C_Directory::Queued_process_menu_text() {
    KX_NULL_RETURN(Str());
    const std::string n = Program_part(Window_process_queue(false)->Queued_process.Program);
    return Str(Line("REMOVE_FROM_QUEUE", T(Ui_id("Directory", "RemoveFromQueue")), n) +
               Line("LAUNCH_QUEUED", T(Ui_id("Directory", "LaunchNow")), n));
}

Str C_Directory::Launch_offer_menu_text() {
    KX_NULL_RETURN(Str());
    const std::string n = Program_part(Launch_offer.Program);
    if (Window_process_queue(false)->Is_waiting())
        return Str(Line("QUEUE_PROCESS", T(Ui_id("Directory", "PutInQueue")), n));
    return Str(Line("LAUNCH_PROCESS", T(Ui_id("Directory", "LaunchProcess")), n));
}

Str C_Directory::Preview_menu_text() {
    KX_NULL_RETURN(Str());
    const Panel_menu_switches sw = Switches_of(Host());
    std::string m;
    m += Line("PREVIEW", T(Ui_id("Directory", "Preview")));
    m += "-\r\n";
    m += Line("IGNORE_ION", T(Ui_id("Directory", "Ignore_descript_ion")), "\tCtrl-O", false, sw.ignore_descriptions);
    m += Line("MAX_SIZE_IMG_TO_PREVIEW", T(Ui_id("Directory", "MaxImg")),
              " [" + std::to_string(sw.max_image_kb) + " " + T(Ui_id("Directory", "KBytes")).Text() + "]");
    m += Line("SETUP_FFMPEG", T(Ui_id("Directory", "SetupFFMpeg")));
    m += "-\r\n";
    m += Line("SET_DIR_COLOR", T(Ui_id("Directory", "SetSpecColor")));
    m.resize(m.size() - 2);  // no line end after the last item
    return Str(m);
}

void C_Directory::Show_menu(const Str& text) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // The tick stays from the full refresh while the menu is open, so the
    // rows the menu was opened on are still the rows its command works on.
    Menu_pending = true;
    const Host_ref w = Host();
    if (w.Is_null()) return;
    try {
        w->Popup_menu(text);
    } catch (...) {
        Menu_pending = false;  // no menu is open and no choice will come
        throw;
    }
    // A choice runs later from the window's menu timer, which ends the hold
    // (Do_command, or End_menu_holds for the window's own commands).
    if (!w->Menu_command_pending()) Menu_pending = false;
}
