// The date picker of the date control: a native date editor with a calendar,
// holding a date-time (milliseconds since 1899-12-30, as Date_time).
#pragma once

#include "gui/native/native_ids.h"
#include "runtime/runtime.h"

KX_DECLARE(C_QX9_datepicker)

class C_QX9_datepicker : public QX9_object {
    KX_CLASS(C_QX9_datepicker)
public:
    // In the form's current column, 120 pixels wide, showing today (no time of day).
    static Control_id Create_picker(Form_id form, const Ref<QX9_object>& control);
    // Milliseconds since 1899-12-30; 0 for no picker.
    static double Date(Control_id picker);
    static void Set_date(Control_id picker, double ms);
    // The date in the platform's short date format.
    static Str Date_text(Control_id picker);
};
