// The order of the "Open session..." submenu: the main window's stored
// sessions, newest first by their "Time" text, those without one last.
#pragma once

#include <cstdint>

#include "base/sorting/sorting.h"
#include "gui/form.h"

KX_DECLARE(C_Sort_sessions)

// Sorts the main window's two parallel lists, Session_names and
// Session_times, index for index. The times are "YYYY-MM-DD HH:mm:ss", so
// comparing the texts compares the moments; an empty time sorts after every
// other. Entries with equal times keep no particular order.
class C_Sort_sessions : public C_Sorting {
    KX_CLASS(C_Sort_sessions)
public:
    Weak<C_Form> Main_window;  // set by the creator before Sort (the main window, its Tool_host)

    int64_t Compare(int64_t i, int64_t j) override;
    void Swap(int64_t i, int64_t j) override;
    void Release_fields() override;
};
