// A date picker. Windows make it by the creating steps themselves:
// New_control<C_Date>(form, name).
#pragma once

#include "base/time/date_time.h"
#include "gui/control.h"

KX_DECLARE(C_Date)

class C_Date : public C_Control {
    KX_CLASS(C_Date)
public:
    void Create_native() override;
    Str Read_text() override;  // the date in the system's short format
    void Set_text(const Str&) override {}  // null-safe: a date is set by value
    Date_time Value();
    void Set_value(Date_time value);
};
