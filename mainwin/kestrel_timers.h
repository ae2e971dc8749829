// The window-free rule of the main window's timers (kestrel_timers.cpp).
#pragma once

#include "base/time/date_time.h"
#include "runtime/str.h"

// The name of the tab circling's file in the folder for that moment: "t",
// a number from a generator seeded by the time, ".temporary".
Str Circle_temp_name(const Str& folder, Date_time now);
