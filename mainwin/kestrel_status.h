// The window-free rule of the main window's status line (kestrel_status.cpp).
#pragma once

#include <cstdint>

#include "runtime/str.h"

// The hint as the status line draws it: without its "|" marks and without
// its first `skip` characters (characters, not bytes).
Str Status_hint_shown(const Str& hint, int64_t skip);
