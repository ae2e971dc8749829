// The last-messages window: the status messages the main window reported
// since the program started, newest first, each with its time, in a table
// whose rows are read from the main window's log when painted. The main
// window makes it once and keeps it; closing only hides it.
#pragma once

#include "base/time/date_time.h"
#include "dialogs/form_common.h"
#include "draw/paint_table.h"

KX_DECLARE(C_Show_last_messages)

// One reported status message: when, and its text (may hold CR LF).
struct St_log_reports__C_Kestrel : Structure_any {
    Date_time Time;
    Str Text;
};

class C_Show_last_messages : public C_Form_common {
    KX_CLASS(C_Show_last_messages)
public:
    using C_Form_common::C_Form_common;
    Ref<C_Paint_table> Table;                     // "PAINT_TABLE"
    DynARec<St_log_reports__C_Kestrel> Log_reports;  // the main window's log, oldest first (shared)
    double Zoom = 1.0;                            // the main window's zoom factor

    void Init() override;
    void Release_fields() override;
    // Shares the log, takes the zoom factor and shows the window with the log as it is now.
    void Show_log(const DynARec<St_log_reports__C_Kestrel>& log, double zoom);
    // Each refreshes the rows and the font from the log and the zoom factor.
    void On_show() override;
    void On_activate() override;
    // Hidden, never closed: the same window serves the next use.
    bool On_close_query() override;
    // The message column takes the width the time column leaves.
    void On_resize() override;
    void On_paint_table() override;

private:
    void Refresh_rows();
};

// The texts of log row `row` (row 0 is the newest entry): its time as
// HH:mm:ss and its text on one line, line breaks shown as " | ".
Str Last_message_time(const DynARec<St_log_reports__C_Kestrel>& log, int64_t row);
Str Last_message_text(const DynARec<St_log_reports__C_Kestrel>& log, int64_t row);
