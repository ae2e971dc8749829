// The monitor's classes, declared once: the window, its watchers and its
// alerts dialog refer to each other.
#pragma once

#include "runtime/object.h"

KX_DECLARE(C_Monitor_files_changing)
KX_DECLARE(C_Watch_files_change)
KX_DECLARE(C_Watch_dir)
KX_DECLARE(C_Settings_monitor)
