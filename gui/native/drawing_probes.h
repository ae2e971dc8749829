// Queries of a paint box's inner state for its tests: the caret and a bar
// moved as the user moves it.
#pragma once

#include <cstdint>

#include "gui/native/native_ids.h"

// The caret's width in pixels; answers the caret-shown flag.
bool Paint_box_caret(Control_id box, int64_t& width);
// Moves the vertical bar (or the horizontal one) to a position as a user's drag does.
void Paint_box_drag_bar(Control_id box, bool vertical, int position);
// A pixel of a bitmap's companion alpha bitmap; -1 while it has none.
int Bitmap_alpha_value(Bitmap_id bitmap, int64_t x, int64_t y);
