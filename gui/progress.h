// A progress bar (0 .. 100 unless set). A stage maps a part's progress onto a part of the bar.
#pragma once

#include "gui/control.h"

KX_DECLARE(C_Progress)

class C_Progress : public C_Control {
    KX_CLASS(C_Progress)
public:
    double Stage_low = 0;   // percent
    double Stage_high = 0;  // percent

    void Create_native() override;
    double Position();
    void Set_position(double percent);
    void Set_max(double maximum);
};

Ref<C_Progress> New_progress(const Ref<C_Form>& form, const Str& name);
