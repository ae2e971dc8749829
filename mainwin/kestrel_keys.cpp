// The main window's keys: the content being worked in sees each key first,
// then the window's own shortcuts (tabs, history, listing options, zoom,
// find, special folders, Alt+letter for volumes) apply.
#include <algorithm>
#include <cctype>
#include <exception>

#include "base/files/files.h"
#include "base/system/volumes.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "draw/colors.h"
#include "draw/paint_tabs.h"
#include "gui/edit.h"
#include "gui/native/keys.h"
#include "listing/cached_dir.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_drives.h"
#include "listing/path_is_dir.h"
#include "panel/directory.h"

namespace {

Ref<C_Directory> Folder_view(const Ref<C_Prototype>& content) { return Ref_cast<C_Directory>(content); }

constexpr double kMin_scale = 0.2;
constexpr double kMax_scale = 4.0;
constexpr double kZoom_factor = 1.1;

bool Is_arrow_up_down(int64_t code) { return code == kVk_up || code == kVk_down; }

}  // namespace

void C_Kestrel::Mark_last_content() {
    KX_NULL_RETURN();
    const Ref<C_Prototype> current = Current_content();
    if (current.Get() == Last_content.Get()) return;
    if (Last_content.Get() != Previous_content.Get()) Previous_content = Last_content;
    Last_content = current;
}

bool C_Kestrel::On_key_down() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    const int64_t code = key_info.key_code;
    const bool plain = !key_info.shift && !key_info.ctrl && !key_info.alt;
    const Ref<C_Control> sender = event_sender;
    // Plain Left and Right switch tabs: they must not make the tab left the one worked in.
    if (sender.Get() == Table.Get() && !(plain && (code == kVk_left || code == kVk_right))) Mark_last_content();
    if (Is_arrow_up_down(code) && sender.Get() != Table.Get()) return false;  // the control moves itself
    const bool second = !Table_2.Is_null() && sender.Get() == Table_2.Get();
    bool handled = false;
    {
        Set_for_now<Ref<C_Paint_table>> table(Table, second ? Table_2 : Table);
        Set_for_now<Ref<C_Edit>> edit(Address_edit, second ? Address_edit_split : Address_edit);
        handled = Handle_key();
    }
    Repaint_status();
    Table->Invalidate();
    Table_2->Invalidate();
    // Unhandled keys keep the common form's work (lists move on key-up).
    return handled || C_Form_common::On_key_down();
}

bool C_Kestrel::Handle_key() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    try {
        const St_key_info__C_Form key = key_info;
        const int64_t code = key.key_code;
        const Ref<C_Control> sender = event_sender;
        const bool from_table = sender.Get() == Table.Get();
        const bool second = from_table && Table.Get() == Table_2.Get();
        const Ref<C_Prototype> content = second ? Second_content() : Current_content();
        const bool ctrl_tab = code == kVk_tab && key.ctrl;
        if (ctrl_tab && Current_content().Get() != Last_content.Get()) Select_tab_of_content(Last_content);
        if (code == kVk_tab && !key.ctrl && Focused_control().Get() == Table.Get()) {
            Focus_control(Address_edit_2->Is_shown() ? Address_edit_2 : Address_edit);
            return true;
        }
        if ((code == kVk_return || Is_arrow_up_down(code)) && Event_name().Empty()) {
            if (Focused_control().Get() != Table.Get()) Focus_control(Table);
            Current_content()->Key_down();
            return false;
        }
        // Enter in the address is the address's: the content must not open its current item too.
        const bool address_enter = code == kVk_return && Focused_control().Get() == Address_edit.Get();
        if (!address_enter && content->Key_down()) {
            if (from_table && Focused_control().Get() != sender.Get()) Focus_control(sender);
            return true;
        }
        // Enter in the second panel's list is its item's (opened above, or
        // looked at first): the address's Enter below would open the second
        // panel's folder in the first one.
        if (second && code == kVk_return) return true;
        bool handled = false;
        if (Own_key(code, handled)) return handled;
        if (key.ctrl && (key.key_text == "[" || key.key_text == "]")) {
            const int64_t from = Tabs->Active;
            const int64_t to = from + (key.key_text == "[" ? -1 : 1);
            if (to >= 0 && to < Tabs->Item_count()) {
                Tabs->Move_tab(from, to);
                Select_tab(to);
            }
        }
        if (code >= 'A' && code <= 'Z' && key.alt && !key.ctrl) Open_volume_by_letter(static_cast<char>(code));
        return false;
    } catch (const std::exception& e) {
        Error_log_add(e);
        return false;
    }
}

bool C_Kestrel::Own_key(int64_t code, bool& handled) {
    KX_NULL_RETURN(true);
    const St_key_info__C_Form key = key_info;
    const bool ctrl = key.ctrl != 0;
    const bool ctrl_alt = ctrl && key.alt;
    handled = false;
    switch (code) {
        case kVk_back:
            if (!ctrl && Focused_control().Get() == Address_edit.Get()) return true;  // the edit deletes
            if (key.shift)
                History_forward();
            else
                History_back();
            handled = true;  // taken: the control must not act on it as well
            return true;
        case kVk_tab:
            if (ctrl && Current_content().Get() != Previous_content.Get()) Select_tab_of_content(Previous_content);
            return false;
        case kVk_return: {
            const Str typed = Clean_path(Address_edit->Text());
            Address_typed(true);
            // A text naming no folder would otherwise be dropped without a word.
            const bool names_folder = typed.View().starts_with("smb://") ? C_Cached_dir::Is_network_root(typed)
                                                                        : May_block(typed.View()) || C_Path_is_dir::Path_is_dir(typed);
            if (!typed.Empty() && !Is_computer_path(typed) && !names_folder)
                Status_message(Ui_text(Ui_id("Journal_view", "CouldNotDir")) + ": " + typed, 5,
                               Color_value(0xFFFF0000u));
            Show_listed_address();
            Focus_control(Table);
            handled = true;
            return true;
        }
        case kVk_escape:
            Level_up();
            handled = true;
            return true;
        case kVk_left:
        case kVk_right: {
            const Ref<C_Control> focused = Focused_control();
            if (!focused.Is_null() && focused->name == "ADDRESS") return true;  // the caret moves
            const int64_t to = Tabs->Active + (code == kVk_left ? -1 : 1);
            if (to >= 0 && to < Tabs->Item_count()) Select_tab(to);
            Focus_control(Table);
            return false;
        }
        case 'A':
            if (ctrl_alt) Open_autostart();
            handled = ctrl_alt;
            return ctrl_alt;
        case 'B':
            if (ctrl) Open_recycle_bin();
            return false;
        case 'D':
            if (ctrl) Open_documents_folder();
            return false;
        case 'F':
            if (ctrl) Open_find();
            return false;
        case 'H':
            if (ctrl_alt)
                Open_desktop_folder();
            else if (ctrl)
                Toggle_listing(Show_hidden);
            return false;
        case 'L':
            if (ctrl_alt) Close_left_tabs();
            handled = ctrl_alt;
            return true;  // never a volume letter: Alt+L is taken
        case 'R':
            if (ctrl_alt) Close_right_tabs();
            handled = ctrl_alt;
            return true;
        case 'S':
            if (ctrl) Toggle_listing(Show_system);
            return false;
        case kVk_f1 + 2:  // F3
            Open_find();
            return false;
        case kVk_f1 + 3:  // F4
            if (ctrl) Close_current_tab();
            return false;
        // The keypad's "+" and "-" zoom as the main keyboard's do: users reach for either.
        case kVk_oem_plus:
        case kVk_add:
        case kVk_oem_minus:
        case kVk_subtract:
            if (!ctrl) return false;
            Zoom_step(code == kVk_oem_plus || code == kVk_add);
            handled = true;
            return true;
        default: return false;
    }
}

void C_Kestrel::Zoom_step(bool zoom_in) {
    KX_NULL_RETURN();
    // One step per repaint: a held key or a fast wheel would otherwise jump many steps at once.
    if (!Zoom_ready) return;
    const double factor = zoom_in ? Scale * kZoom_factor : Scale / kZoom_factor;
    Set_scale(std::min(std::max(factor, kMin_scale), kMax_scale));
    Zoom_ready = false;
    Save_settings();
}

void C_Kestrel::Toggle_listing(bool& option) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    option = !option;
    const Ref<C_Directory> first = Folder_view(Current_content());
    first->Update_visible_items();
    first->Setup_columns();
    const Ref<C_Directory> second = first->Other_panel.Lock();
    With_second_table([&] {
        second->Update_visible_items();
        second->Setup_columns();
    });
    Save_settings();
}

void C_Kestrel::Open_volume_by_letter(char letter) {
    KX_NULL_RETURN();
    const std::vector<Drive_item> drives = Drive_items(Volume_list());
    const int64_t at = Drive_for_letter(drives, letter);
    if (at >= 0) Open_folder_tab(drives[static_cast<size_t>(at)].path);
}

bool C_Kestrel::On_key_press() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (key_info.ctrl && key_info.alt) return true;  // AltGr characters are no quick filter
    // The second panel filters as the first does: it takes the first's
    // filters, and is not given the key as well (a letter typed twice would
    // switch its filter off again).
    if (Current_content()->Key_press()) Copy_filters_to_second();
    return C_Form_common::On_key_press();
}

void C_Kestrel::Copy_filters_to_second() {
    KX_NULL_RETURN();
    const Ref<C_Directory> from = Folder_view(Current_content());
    const Ref<C_Directory> to = Folder_view(Second_content());
    if (from.Is_null() || to.Is_null() || to.Get() == from.Get()) return;
    to->Active_filters = from->Active_filters.Clone();
    to->Filters_inverted = from->Filters_inverted;
    With_second_table([&] { to->Update_visible_items(); });
}
