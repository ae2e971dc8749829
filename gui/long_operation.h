// The long-operation window: one per registry, made on first use and kept
// hidden. Long loops on the GUI thread tick it once per step; a tick with
// pumping lets the program repaint and take input between steps. (Long loops
// show their progress in their own windows, so nothing shows this one; its
// Pause and Cancel buttons work should it ever be shown.)
#pragma once

#include "gui/label.h"
#include "gui/progress.h"
#include "base/time/date_time.h"
#include "gui/form.h"


class C_Long_operation : public C_Form {
    KX_CLASS(C_Long_operation)
public:
    using C_Form::C_Form;
    Str operation_name;
    Ref<C_Label> text_label;
    Ref<C_Label> second_label;
    Ref<C_Progress> progress_bar;
    Ref<C_Button> pause_button;
    Ref<C_Button> cancel_button;
    uint8_t paused = 0;
    uint8_t cancel_requested = 0;
    int64_t step_count = 0;  // restarts at 0 after 999,999
    Date_time step_time;
    uint8_t cancelled = 0;   // when set, the window may close

    // Builds the window (text, progress bar, Pause and Cancel) and leaves it hidden.
    void Init() override;
    void Release_fields() override;
    // The window's own events never count as long operations (their end would tick it).
    void Stop_tracking() { long_operation_tracking = 0; }
    // The current window, or a new one for the form when there is none yet.
    static Ref<C_Long_operation> Create_for(const Ref<C_Form>& form, const Ref<C_Long_operation>& current);
    // One step of a long loop: hides the window when shown; with pumping, the
    // pending messages are then processed once.
    virtual void Tick(bool pump);
    void On_click() override;
    // Closing hides the window and keeps it, unless the operation was cancelled.
    bool On_close_query() override;
};
