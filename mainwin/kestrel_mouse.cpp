// The main window's mouse and wheel: presses and releases go to the current
// content, to the second panel's, or to both; a click on the tab strip is
// told from a drag; right clicks open the tab menu or the common menu; Ctrl
// with the wheel zooms one step per repaint.
#include <algorithm>
#include <cstdlib>

#include "base/time/date_time.h"
#include "draw/colors.h"
#include "draw/paint_tabs.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

namespace {

constexpr int64_t kButton_left = 1;
constexpr int64_t kButton_right = 2;
// A press and release on the tab strip at most this far apart (|dx| + |dy|, points) is a click.
constexpr double kTab_click_slack = 4;

}  // namespace

bool C_Kestrel::Point_in(const Ref<C_Control>& control, const St_point& p) {
    return !control.Is_null() && Rect_contains_point(control->Bounds(), p);
}

void C_Kestrel::On_mouse_down() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const St_point p = Mouse_position();
    const int64_t button = Mouse_button();
    Mouse_down_time = Date_time_now();
    Mouse_down_point = p;
    if (Point_in(Tabs, p)) return;  // the strip handles its own presses
    if (!Control_hidden(Stop_player_button) && Point_in(Stop_player_button, p)) return;
    const bool split = Split_view_on();
    const bool in_second = split && Point_in(Table_2, p);
    const bool in_table = Point_in(Table, p);
    if (in_table || in_second || Point_in(Status_box, p) || p.y >= Status_box->Bounds().y) {
        Mark_last_content();
        if (in_second)
            With_second_table([&] { Second_content()->Mouse_down(p, button); });
        else
            Current_content()->Mouse_down(p, button);
    } else {
        // The filter bar, the address rows, the sizer: both panels see the press.
        Current_content()->Mouse_down(p, button);
        With_second_table([&] { Second_content()->Mouse_down(p, button); });
    }
    if (button >= 0 && button < Mouse_buttons_down.Count())
        Mouse_buttons_down.Set(button, (in_table || in_second) ? 1 : 0);
}

void C_Kestrel::On_mouse_up() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const St_point p = Mouse_position();
    const double moved = std::abs(p.x - Mouse_down_point.x) + std::abs(p.y - Mouse_down_point.y);
    if (Mouse_button() == kButton_left && Point_in(Tabs, p) && moved <= kTab_click_slack) {
        Filters_box->Invalidate();
        Mouse_buttons_down.Set(kButton_left, 0);
        return;
    }
    Mouse_up_action();
    Repaint_status();
}

void C_Kestrel::Mouse_up_action() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const St_point p = Mouse_position();
    const int64_t button = Mouse_button();
    Last_action_time = Date_time_now();
    if (button >= 0 && button < Mouse_buttons_down.Count() && Mouse_buttons_down.Get(button) != 0) {
        Mouse_buttons_down.Set(button, 0);
        Sync_split_columns(Split_view_on() && Point_in(Table_2, p));
        Current_content()->Mouse_up(p, button);
        return;
    }
    // Icon buttons take their own clicks; the status icon's right click opens the common menu below.
    for (int64_t i = 0; i < controls.Count(); ++i) {
        const Ref<C_Control> c = controls.Get(i);
        if (Point_in(c, p) && !Ref_cast<C_Paint_turtle>(c).Is_null() && c->name != "STATUS" && !c->Is_hidden()) return;
        // A button clicks on a right release as well, and its click answers
        // it ("Address:" opens the common menu itself): no second menu.
        if (button == kButton_right && Point_in(c, p) && !Ref_cast<C_Button>(c).Is_null() && !c->Is_hidden()) return;
    }
    if (Point_in(Filters_box, p)) {
        Current_content()->Mouse_up(p, button);
        Copy_filters_to_second();
        With_second_table([&] { Second_content()->Mouse_up(p, button); });
        return;
    }
    if (button != kButton_right) return;
    if (Point_in(Tabs, p)) {
        Show_tab_menu();
        return;
    }
    if (Point_in(Status_box, p)) return;
    Popup_menu(Common_menu_text());
}

void C_Kestrel::On_double_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Last_action_time = Date_time();  // the zero date-time: the refresh waits for no further action
    const Str name = Event_name();
    const bool second = name == "EDITOR_2";
    if (!second && name != "EDITOR") {
        C_Form_common::On_double_click();
        return;
    }
    const St_point p = Mouse_position();
    const Ref<C_Prototype> content = second ? Second_content() : Current_content();
    Run_for_panel(second, [&] {
        // Each content opens its own rows (a folder view answers false for a folder it opened).
        content->Double_click(p);
    });
}

bool C_Kestrel::On_mouse_wheel() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    return Wheel(Wheel_delta());
}

bool C_Kestrel::Wheel(double delta) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (key_info.ctrl) {
        // Away from the user zooms out, as the menu's "Ctrl-WheelUp" says.
        Zoom_step(delta <= 0);
        return false;
    }
    const St_point p = Mouse_position();
    if (Point_in(Tabs, p)) {
        const int64_t step = delta >= 0 ? -1 : 1;
        const int64_t index = std::clamp<int64_t>(Tabs->Active + step, 0, std::max<int64_t>(0, Tabs->Item_count() - 1));
        Tabs->Set_active_tab(index);
        Select_tab(index);
        return false;
    }
    const bool split = Split_view_on();
    if (Point_in(Table, p) || (!split && Point_in(Status_box, p))) {
        Current_content()->Mouse_wheel(delta);
        return true;
    }
    if (split && Point_in(Table_2, p)) {
        With_second_table([&] { Second_content()->Mouse_wheel(delta); });
        return true;
    }
    return false;
}
