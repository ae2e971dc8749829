// The panels' mouse and keys as the main window hands them on until the
// folder view takes its own input: a double click or Enter on a folder opens
// it in place, Backspace opens the folder one level up.
#include "gui/form.h"
#include "mainwin/kestrel.h"

namespace {
constexpr int64_t kKey_backspace = 8;
constexpr int64_t kKey_enter = 13;
}  // namespace

bool C_Kestrel::Open_current_item(const Ref<C_Prototype>& content, const Ref<C_Paint_table>& table) {
    KX_NULL_RETURN(false);
    const DynAStr selected = content->Selection_text();
    Str name = selected.Count() == 1 ? selected.Get(0) : Str();
    if (name.Empty()) {
        // The row under the caret, through what the panel shows there.
        const int64_t row = table->Current_line();
        if (row < 0) return false;
        name = table->Cell_text(0, row);
    }
    if (!name.View().ends_with('/')) return false;
    Str path = content->Get_path();
    if (!path.View().ends_with('/')) path = path + "/";
    Open_in_place(path + name);
    return true;
}

void C_Kestrel::On_double_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const bool second = event_sender.Get() == Table_2.Get();
    if (!second && event_sender.Get() != Table.Get()) return;
    const Ref<C_Prototype> content = second ? Second_content() : Current_content();
    if (content->Double_click(Mouse_position())) return;
    Run_for_panel(second, [&] { Open_current_item(content, second ? Table_2 : Table); });
}

bool C_Kestrel::On_key_down() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    const Ref<C_Control> focused = Focused_control();
    const bool second = focused.Get() == Table_2.Get();
    if (second || focused.Get() == Table.Get()) {
        const Ref<C_Prototype> content = second ? Second_content() : Current_content();
        if (content->Key_down()) return true;
        const int64_t key = key_info.key_code;
        bool handled = false;
        if (key == kKey_enter) {
            Run_for_panel(second, [&] { handled = Open_current_item(content, second ? Table_2 : Table); });
        } else if (key == kKey_backspace && !second) {
            Level_up();
            handled = true;
        } else if (key == kKey_backspace) {
            const Str parent = content->Parent_path();
            if (!parent.Empty()) {
                Run_for_panel(second, [&] { Open_in_place(parent); });
                handled = true;
            }
        }
        if (handled) return true;
    }
    return C_Form_common::On_key_down();
}
