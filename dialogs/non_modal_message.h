// A small window that shows a message without blocking the window that opened
// it: its caption counts down the seconds it stays open, it can beep once a
// second meanwhile, and it closes itself when the time is up, unless the
// mouse pointer rests on it (then it stays until the user closes it).
// The opener sets the message and the lifetime before Init, the beep flag
// before showing it, and does not wait for it.
#pragma once

#include "gui/button.h"
#include "gui/memo.h"
#include "base/time/date_time.h"
#include "dialogs/form_common.h"

KX_DECLARE(C_Non_modal_message)

class C_Non_modal_message : public C_Form_common {
    KX_CLASS(C_Non_modal_message)
public:
    using C_Form_common::C_Form_common;
    Ref<C_Memo> message_view;  // "TEXT_MESSAGE"
    Ref<C_Button> close_button;  // "CANCEL"
    Ref<C_Timer> timer;        // "TIMER_1", 100 ms
    Date_time shown_at;
    int64_t lifetime = 10;     // seconds; 0 or less: never closes by itself
    Str message;
    uint8_t beep = 0;
    Date_time last_beep;

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    void On_timer() override;
    // The button or the message text closes the window.
    void On_click() override;
    // A left click in the text comes as its mouse-up (a text has no click of its own).
    void On_mouse_up() override;

private:
    // Its height made to show every line of the message, wrapped ones too.
    void Fit_text();
    void Count_down();
    void Close_now();
};
