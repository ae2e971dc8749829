/*
 * Shows a message in its own window and ends it when its time is up. Init builds the controls and
 * a 100 ms timer; On_show fills in the text, fits the height and notes the start time; each tick
 * then runs Count_down, which measures the time passed, refreshes the caption, beeps and closes.
 * The button or a left click in the text ends it early through Close_now.
 */
#include "dialogs/non_modal_message.h"

#include <cmath>

#include "base/system/sound.h"
#include "base/text/ui_text_ids.h"
#include "gui/button.h"
#include "gui/memo.h"
#include "gui/native/qx9_form.h"
#include "gui/timer.h"

KX_DEFINE(C_Non_modal_message)

void C_Non_modal_message::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    Add_fill_column();
    message_view = New_memo(self, "TEXT_MESSAGE", 7);
    message_view->Set_stretch(true);
    close_button = New_button(self, "CANCEL", "OK [ENTER] [ESC]");
    // One button is both default and cancel, so Enter and Esc take the same way through On_click.
    close_button->Make_default();
    close_button->Make_cancel();
    timer = New_timer(self, "TIMER_1", 100);
    Set_size(0, 200, 100);
    Set_caption(Ui_text(Ui_id("Non_modal_message", "Message1")));
}

void C_Non_modal_message::Release_fields() {
    message_view = Ref<C_Memo>();
    close_button = Ref<C_Button>();
    timer = Ref<C_Timer>();
    message = Str();
    C_Form_common::Release_fields();
}

void C_Non_modal_message::On_show() {
    KX_NULL_RETURN();
    C_Form_common::On_show();
    message_view->Set_text(message);
    Fit_text();
    // The lifetime counts from here, not from Init, so building and fitting the window cost the
    // reader no time.
    shown_at = Date_time_now();
}

void C_Non_modal_message::Fit_text() {
    // Laid out at its width now: the text's wrapped lines decide the height.
    const double needed = C_QX9_form::Memo_fit_height(message_view->native_handle);
    const double shown = message_view->Get_height();
    if (needed <= 0 || std::abs(needed - shown) < 1) return;
    // The window changes by the memo's shortfall or surplus: a memo 100 high that needs 130 takes
    // a window of 200 to 230.
    Set_size(0, Width(), Height() + needed - shown);  // mode 0: within the screen
}

void C_Non_modal_message::On_timer() {
    KX_NULL_RETURN();
    if (event_sender->name.View() != "TIMER_1") {
        C_Form_common::On_timer();
        return;
    }
    KX_HOLD_SELF();
    Count_down();
}

void C_Non_modal_message::Count_down() {
    const Date_time now = Date_time_now();
    const double elapsed = Date_time_diff_seconds(now, shown_at);
    if (lifetime > 0 && static_cast<double>(lifetime) <= elapsed) {
        // Stopped before the pointer is looked at, so that test is made once: moving the pointer
        // away later does not close the window.
        timer->Set_enabled(false);
        const St_rect r = Bounds();
        const St_point p = Cursor_screen_position();
        // Someone is reading it: it stays until closed by hand.
        if (p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height) return;
        Close();
    }
    const Str title = Ui_text(Ui_id("Non_modal_message", "Message"));
    // Whole seconds, cut off: lifetime 10 after 3.4 s shows 6. In the last second, and with a
    // lifetime of 0 or less, the title stands alone.
    const double remaining = std::trunc(static_cast<double>(lifetime) - elapsed);
    const Str wanted = remaining > 0 ? title + ": " + std::to_string(static_cast<int64_t>(remaining)) + " " +
                                           Ui_text(Ui_id("Non_modal_message", "sec"))
                                     : title;
    if (Caption() != wanted) Set_caption(wanted);
    // Ticks come about ten times a second; this gate holds the beeps at least 1000 ms apart.
    if (beep && Date_time_diff_ms(now, last_beep) >= 1000) {
        last_beep = now;
        C_Sound::Beep_no_wait();  // a waiting beep would stall input and re-enter this tick
    }
}

void C_Non_modal_message::On_click() {
    KX_NULL_RETURN();
    const std::string_view name = event_sender->name.View();
    if (name == "CANCEL" || name == "TEXT_MESSAGE") Close_now();
}

void C_Non_modal_message::On_mouse_up() {
    KX_NULL_RETURN();
    if (event_sender.Get() == message_view.Get() && Mouse_button() == 1) Close_now();
}

void C_Non_modal_message::Close_now() {
    KX_HOLD_SELF();
    timer->Set_enabled(false);
    Close();
}
