// The Computer view's keys, mouse, volume menu and commands. Opening a volume
// shows it in a folder view in place of this view, or in a new tab; either
// way going back returns here.
#include <cmath>
#include <string>

#include "base/system/volumes.h"
#include "base/text/ui_text_ids.h"
#include "draw/paint_table.h"
#include "panel/computer.h"

namespace {

constexpr int64_t kKey_enter = 13;
constexpr int64_t kKey_space = 32;
constexpr int64_t kKey_up = 38;
constexpr int64_t kKey_down = 40;
constexpr int64_t kButton_right = 2;
constexpr int64_t kButton_middle = 3;

// A mount point in a menu caption: a line end or tab in it would cut the
// menu text into other items, so control characters show as "?".
Str Caption_safe(const Str& text) {
    std::string s = text.Text();
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return Str(s);
}

}  // namespace

namespace kx_computer {

Str Drive_menu_text(bool has_current_line, const Str& eject_drive) {
    auto item = [](const char* id, int64_t caption, const char* shortcut) {
        return Str(id) + ":" + Ui_text(caption) + shortcut + "\r\n";
    };
    Str text = item("OPEN_NEW", Ui_id("Computer_contains_disks", "Open_new_tab"), "") + "-\r\n" +
               item("MY_DOC", Ui_id("Computer_contains_disks", "My_doc"), "\tCtrl-D") +
               item("RECYCLE", Ui_id("Computer_contains_disks", "Recycle_Bin"), "\tCtrl-B") +
               item("HOME", Ui_id("Computer_contains_disks", "HomeDir"), "\tCtrl-Alt-H") +
               item("AUTO", Ui_id("Computer_contains_disks", "AutoDir"), "\tCtrl-Alt-A");
    if (has_current_line)
        text = text + item("LISTCAT", Ui_id("Computer_contains_disks", "Dir2Text"), "") +
               item("VIEWTREE", Ui_id("Computer_contains_disks", "View_tree"), "");
    if (!eject_drive.Empty())
        text = text + "-\r\nEJECT:" + Ui_text(Ui_id("Computer_contains_disks", "Eject")) + " " +
               Caption_safe(eject_drive) + "\r\n";
    return text;
}

int64_t Wheel_rows(double delta) {
    auto n = static_cast<int64_t>(std::trunc(-delta));
    if (n == 0) n = -delta > 0 ? 1 : -delta < 0 ? -1 : 0;
    return n;
}

}  // namespace kx_computer

// ---- Keys

bool C_Computer::Key_down() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    const Host_ref k = Host();
    const St_key_info__C_Form key = k.Form()->key_info;
    if (key.shift || key.ctrl || key.alt) return false;
    const int64_t line = Table->Current_line();
    switch (key.key_code) {
        case kKey_enter:
            if (!Has_drive_at(line)) return false;  // the window may use the key
            Open_drive(line, false);
            return true;
        case kKey_space:
            Show_drive_menu();
            Scroll_into_view();
            return true;
        case kKey_up:
            if (line > 0) Select_drive(Drives.Get(line - 1).Root);
            Scroll_into_view();
            return true;
        case kKey_down:
            if (line < Drives.Count() - 1) Select_drive(Drives.Get(line + 1).Root);
            Scroll_into_view();
            return true;
        default: return false;
    }
}

// No quick filter here: typed characters are not the view's.
bool C_Computer::Key_press() { return false; }

void C_Computer::Scroll_into_view() {
    const Ref<C_Paint_table> table = Table.Lock();
    const int64_t first = table->First_visible_line();
    const int64_t count = table->Visible_line_count();
    const int64_t line = table->Current_line();
    if (first + count - line <= 0)
        table->Set_first_visible_line(line - count + 1);
    else if (first > line)
        table->Set_first_visible_line(line);
    table->Set_caret_x(-4);
    table->Invalidate();
}

// ---- Mouse

void C_Computer::Mouse_down(const St_point& at, int64_t /*button*/) {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    const double h = table->Line_height();
    if (h <= 0) return;
    const auto index = table->First_visible_line() + static_cast<int64_t>(std::trunc((at.y - table->Bounds().y) / h));
    // Below the last row the record is empty, and the empty root names no volume.
    Select_drive(Drives.Get(index).Root);
}

void C_Computer::Mouse_up(const St_point& /*at*/, int64_t button) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (button == kButton_right) {
        Show_drive_menu();
    } else if (button == kButton_middle) {
        const int64_t line = Table->Current_line();
        if (Has_drive_at(line)) Open_drive(line, true);
    }
}

// True once a volume is opened: the view is then replaced, and the window's
// own double click must not open a row of the new listing.
bool C_Computer::Double_click(const St_point& /*at*/) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    const int64_t line = Table->Current_line();
    if (!Has_drive_at(line)) return false;
    Open_drive(line, false);
    return true;
}

void C_Computer::Mouse_wheel(double delta) {
    KX_NULL_RETURN();
    Host()->Scroll_table_by(kx_computer::Wheel_rows(delta));
}

// ---- Menu and commands

void C_Computer::Show_drive_menu() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    uint8_t type = kDrive_unknown;
    for (int64_t i = 0; i < Drives.Count(); ++i)
        if (Drives.Get(i).Root == Current_drive) type = Drives.Get(i).Disk_type;
    const bool ejectable = type == kDrive_removable || type == kDrive_cdrom;
    const Str text = kx_computer::Drive_menu_text(Table->Current_line() >= 0, ejectable ? Current_drive : Str());
    Host()->Popup_menu(text);
}

void C_Computer::Do_command(const Str& name) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Host_ref k = Host();
    const int64_t line = Table->Current_line();
    const Str root = Drives.Get(line).Root;  // "" when the line is no volume
    if (name == "OPEN_NEW") {
        if (Has_drive_at(line)) Open_drive(line, true);
    } else if (name == "LISTCAT") {
        DynAStr names;
        names.Append(root);
        k->Open_catalog_to_text(root, names);
    } else if (name == "VIEWTREE") {
        k->Open_tree_view(root);
    } else if (name == "EJECT") {
        Eject_current();
    } else if (name == "MY_DOC") {
        k->Open_documents_folder();
    } else if (name == "HOME") {
        k->Open_desktop_folder();
    } else if (name == "AUTO") {
        k->Open_autostart();
    } else if (name == "RECYCLE") {
        k->Open_recycle_bin();
    }
}

void C_Computer::Open_drive(int64_t line, bool in_new_tab) {
    const Host_ref k = Host();
    const Str path = With_delimiter(Drives.Get(line).Root);
    if (!in_new_tab && k->Second_content().Get() == this) {
        k->Open_in_second_panel(path);
        return;
    }
    // The folder view keeps this view's way back and records "computer:" in it.
    k->Open_folder(path, in_new_tab, 0);
}

void C_Computer::Eject_current() {
    (void)Disk_work.Start([root = Current_drive.Text()] { return Eject_volume(root); });
}
