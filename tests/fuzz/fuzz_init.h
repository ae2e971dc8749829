// Start-up shared by the fuzz targets and their corpus replay.
#pragma once

#include <cstdlib>

#include "runtime/object.h"

#ifdef KX_FUZZ_WITH_GUI
#include "gui/native/qx9_form.h"
#endif

inline void Fuzz_init(bool gui) {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Runtime_init();
#ifdef KX_FUZZ_WITH_GUI
    if (gui) C_QX9_form::Init_application();
#else
    (void)gui;
#endif
}
