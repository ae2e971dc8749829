// Benchmarks that make forms or paint run the window layer offscreen, so they
// need no display.
#pragma once

#include <cstdlib>

#include "gui/native/qx9_form.h"
#include "runtime/object.h"

namespace kx_bench {

inline void Start_offscreen() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Runtime_init();
    C_QX9_form::Init_application();
}

}  // namespace kx_bench
