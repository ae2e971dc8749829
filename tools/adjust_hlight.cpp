/*
 * Shows a checkbox and a painted percentage bar and passes the user's changes straight to the main
 * window's tool host. The percentage is not kept here: painting reads it back from the host, so a
 * change is made there first and the bar is then invalidated. Presses and drags both go through
 * Track_pointer, while Ctrl with an arrow key steps the value by one. Main_window has to be set
 * before the form shows, since On_show and the painting read from its host.
 */
#include "tools/adjust_hlight.h"

#include <algorithm>
#include <cmath>

#include "base/text/ui_text_ids.h"
#include "draw/canvas.h"
#include "gui/native/keys.h"
#include "draw/paint_table.h"
#include "tools/tool_host.h"

KX_DEFINE(C_Adjust_hlight)

namespace {

const Str& Text(int64_t id) { return Ui_text(id); }

constexpr int64_t kDark_green = Color_value(0xFF008000);

}  // namespace

// The fraction is cut off, not rounded: x 45 on a bar 180 wide gives 25, and x 179 gives 99, so
// 100 needs the pointer at the full width. A width of zero or less gives 0 instead of a division
// by zero.
int64_t C_Adjust_hlight::Percent_at(double x, double bar_width) {
    if (bar_width <= 0) return 0;
    return static_cast<int64_t>(std::trunc(x * 100 / bar_width));
}

void C_Adjust_hlight::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    Add_fill_column();
    Check_use = New_checkbox(self, "USE_HIGHLIGHT", Text(Ui_id("Adjust_hlight_for_recently_used_files", "Use")));
    Memo_note = New_memo(self, "MEMO_ATT", 1 | 2);
    Memo_note->Set_font_name("Arial");
    Memo_note->Set_font_size(12);
    Memo_note->Set_text(Text(Ui_id("Adjust_hlight_for_recently_used_files", "AttentionStoreTime")));
    Memo_note->Set_stretch(true);
    Add_column("COL_1", 4, New_sizes_col());
    Bar = C_Paintbox::Create_in_form(self, "PB_HLIGHT", "");
    Bar->Set_size(180, 20);
    Button_ok = New_button(self, "OK", Text(Ui_id("Adjust_hlight_for_recently_used_files", "OK")));
    Button_ok->Make_default();
    Button_cancel = New_button(self, "CANCEL", Text(Ui_id("Adjust_hlight_for_recently_used_files", "Cancel")));
    Button_cancel->Make_cancel();
    Set_caption("Adjust highlight power");
    Set_size(0, 440, 260);
}

void C_Adjust_hlight::Release_fields() {
    Memo_note = Ref<C_Memo>();
    Bar = Ref<C_Paintbox>();
    Button_ok = Ref<C_Button>();
    Button_cancel = Ref<C_Button>();
    Check_use = Ref<C_Checkbox>();
    Main_window = Weak<C_Form>();
    C_Dialog_common::Release_fields();
}

void C_Adjust_hlight::On_show() {
    KX_NULL_RETURN();
    // Read from the host at each showing, so the box follows the stored setting and not its own
    // last state.
    Check_use->Set_checked(Tool_host_of(Main_window)->Time_used_stored());
    C_Dialog_common::On_show();
}

void C_Adjust_hlight::Repaint_list() {
    if (!Main_window.Is_null()) Tool_host_of(Main_window)->Main_table()->Invalidate();
}

void C_Adjust_hlight::On_change() {
    KX_NULL_RETURN();
    if (Event_name().View() == "USE_HIGHLIGHT" && !Main_window.Is_null()) {
        Tool_host_of(Main_window)->Set_time_used_stored(Check_use->Checked());
        Repaint_list();
    }
    C_Dialog_common::On_change();
}

void C_Adjust_hlight::On_paint_control() {
    KX_NULL_RETURN();
    // Other painted controls of the form go to the base class; only the bar is drawn here.
    if (event_sender.Get() != Bar.Get()) {
        C_Dialog_common::On_paint_control();
        return;
    }
    const Ref<C_Canvas> canvas = Bar->Canvas;
    const double w = Bar->Get_width(), h = Bar->Get_height();
    const Tool_host_ref main = Tool_host_of(Main_window);
    canvas->Fill_color = main->Theme_back_color(Color_value(0xFFFFFFFF));
    canvas->Clear();
    const int64_t fore = main->Theme_fore_color(kDark_green);
    canvas->Pen_color = fore;
    canvas->Fill_color = fore;
    // At 50 percent a bar 180 wide gives 90. At 0 percent nothing is filled and only the frame
    // below is drawn.
    const double filled = w * static_cast<double>(main->Highlight_percent()) / 100;
    if (filled > 0) canvas->Rectangle(Rect_make(0, 0, filled - 1, h - 1));
    // A frame shows how far the bar goes.
    canvas->Fill_style = CLEAR_BRUSH;
    canvas->Pen_color = main->Theme_fore_color(Color_value(0xFF808080));
    canvas->Rectangle(Rect_make(0, 0, w - 1, h - 1));
    // The brush was cleared for the frame alone; a solid one is put back for whatever draws on
    // this canvas next.
    canvas->Fill_style = SOLID_BRUSH;
}

void C_Adjust_hlight::Track_pointer() {
    const St_point m = Bar->Mouse_position();
    const double w = Bar->Get_width(), h = Bar->Get_height();
    // Outside the bar nothing changes, so a drag that leaves it keeps the last percentage set
    // inside.
    if (m.x < 0 || m.x > w || m.y < 0 || m.y > h || Main_window.Is_null()) return;
    Tool_host_of(Main_window)->Set_highlight_percent(Percent_at(m.x, w));
    Bar->Invalidate();
    Repaint_list();
}

void C_Adjust_hlight::On_mouse_down() {
    KX_NULL_RETURN();
    if (Mouse_button() != 1) return;
    // Set wherever the press lands: a drag begun beside the bar takes effect once the pointer
    // enters it.
    Dragging = true;
    Track_pointer();
}

void C_Adjust_hlight::On_mouse_move() {
    KX_NULL_RETURN();
    if (!Dragging) return;
    Track_pointer();
    C_Dialog_common::On_mouse_move();
}

void C_Adjust_hlight::On_mouse_up() {
    KX_NULL_RETURN();
    Dragging = false;
}

bool C_Adjust_hlight::On_key_down() {
    KX_NULL_RETURN(false);
    if (!key_info.ctrl || Main_window.Is_null()) return false;
    const Tool_host_ref main = Tool_host_of(Main_window);
    const int64_t p = main->Highlight_percent();
    // The keys keep the value within 1 to 100: at 100, Ctrl+Right leaves it at 100.
    if (key_info.key_code == kVk_left) main->Set_highlight_percent(std::max<int64_t>(1, p - 1));
    else if (key_info.key_code == kVk_right) main->Set_highlight_percent(std::min<int64_t>(100, p + 1));
    else return false;
    Bar->Invalidate();
    return true;
}
