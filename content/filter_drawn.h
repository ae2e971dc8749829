// The filter-bar record: one type serves as a bar button and as an active
// filter. Two records denote the same filter when kind and text are equal.
#pragma once

#include <cstdint>

#include "gui/native/qx9_types.h"
#include "runtime/arrays.h"
#include "runtime/str.h"

// Filter kinds; the values are stored, so the order is fixed.
enum Filter_kind : uint8_t {
    FILTER_DIRECTORY = 0,
    FILTER_LETTER = 1,
    FILTER_EXT = 2,
    FILTER_SMALL = 3,
    FILTER_MEDIUM = 4,
    FILTER_LARGE = 5,
    FILTER_HUGE = 6,
    FILTER_TODAY = 7,
    FILTER_THIS_WEEK = 8,
    FILTER_THIS_MONTH = 9,
    FILTER_THIS_YEAR = 10,
};

struct St_filter_drawn__C_Directory : Structure_any {
    Str Text;                       // letter, lower-case extension without its dot, "<>" for folders
    uint8_t Kind = FILTER_DIRECTORY;
    St_rect Drawn_rect;             // bar coordinates of the last drawing
    int64_t Count = 0;              // 0: not counted yet
    int64_t Line = 0;               // bar line of the last layout
    double Content_width = 0;       // natural width at the last layout, points
};

inline bool Same_filter(const St_filter_drawn__C_Directory& a, const St_filter_drawn__C_Directory& b) {
    return a.Kind == b.Kind && a.Text == b.Text;
}

using Filter_list = DynARec<St_filter_drawn__C_Directory>;
