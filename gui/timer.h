// A timer control: every Interval milliseconds while running, the form's
// On_timer with the timer as sender. A tick that comes while the form is
// disabled or blocked by a modal run is dropped.
#pragma once

#include "gui/control.h"

KX_DECLARE(C_Timer)

class C_Timer : public C_Control {
    KX_CLASS(C_Timer)
public:
    int64_t Interval = 0;
    uint8_t Running = 0;

    void Create_native() override;
    bool Is_visual() override { return false; }  // null-safe
    St_rect Bounds() override { return St_rect(); }  // null-safe
    void Release_fields() override;
    void Set_interval(int64_t interval_ms);
    bool Enabled() { return Running != 0; }
    void Set_enabled(bool on);
};

Ref<C_Timer> New_timer(const Ref<C_Form>& form, const Str& name, int64_t interval_ms);
// A stopped timer: no tick until Set_enabled(true).
Ref<C_Timer> New_timer_disabled(const Ref<C_Form>& form, const Str& name, int64_t interval_ms);
