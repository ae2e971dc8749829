// Test-only routines of the native layer: counts of native objects and a
// deferred call. Linked by the tests (kx_gui_native_testing), never by the
// shipped program.
#pragma once

#include <cstdint>
#include <functional>

#include "gui/native/native_ids.h"

// Live native forms.
int64_t Testing_form_count();
// Size of the control table, entry 0 included.
int64_t Testing_control_count();
// The control handle reaches the spare button (no live control).
bool Testing_is_spare_control(Control_id control);
class QTimer;

// Calls `body` once from the message loop after `ms` milliseconds, as a timer
// would, outside every form's callback; going out of scope first cancels it.
class Testing_timer {
public:
    Testing_timer(int ms, std::function<void()> body);
    ~Testing_timer();
    Testing_timer(const Testing_timer&) = delete;
    Testing_timer& operator=(const Testing_timer&) = delete;

private:
    QTimer* timer_;
};
// Closes the active modal dialog, if one runs; answers whether one ran.
bool Testing_close_modal();
