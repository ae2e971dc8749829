// Value types of the form bridge: handles, points and rectangles (points, doubles).
#pragma once

#include "gui/native/native_ids.h"
#include "runtime/runtime.h"

struct St_rect : Structure_any {
    double x = 0, y = 0, width = 0, height = 0;
};
struct St_point : Structure_any {
    double x = 0, y = 0;
};
