// Private to the chooser controls: what the file and folder choosers share.
#pragma once

#include "gui/control.h"
#include "gui/form.h"
#include "gui/screen.h"

// Keeps the form's event sender across a chooser's run (the run's own events
// change it), also when the run raises.
class Keep_event_sender {
public:
    explicit Keep_event_sender(const Ref<C_Form>& form) : form_(form), saved_(form->event_sender) {}
    ~Keep_event_sender() {
        if (!form_.Is_null()) form_->event_sender = saved_;
    }
    Keep_event_sender(const Keep_event_sender&) = delete;
    Keep_event_sender& operator=(const Keep_event_sender&) = delete;

private:
    Ref<C_Form> form_;
    Ref<C_Control> saved_;
};

// True, with the registry's preset answer, when the form's registry presets
// the choosers' answers (tests, scripted runs).
inline bool Chooser_preset(const Ref<C_Form>& form, Str& answer) {
    const Ref<C_Screen>& screen = form->registry;
    if (screen.Is_null() || !screen->preset_chooser) return false;
    answer = screen->preset_chooser_answer;
    return true;
}
