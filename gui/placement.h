// The rectangle rules of window placement, in points, without any window:
// which monitor a window belongs to, the taskbar's cut, and the position that
// keeps a window inside an area. Rectangles are left, top, width, height.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/native/qx9_types.h"

// The monitor whose rectangle, clipped to the target, has the largest area
// (on equal areas the later one); monitor 0 when none touches the target.
int64_t Placement_monitor_for(const std::vector<St_rect>& monitors, const St_rect& target);
// The first monitor that holds the point; -1 when none does.
int64_t Placement_monitor_at(const std::vector<St_rect>& monitors, double x, double y);
// The area without a taskbar along one of its edges; an empty bar, or one
// that does not touch the area, changes nothing.
St_rect Placement_cut_taskbar(const St_rect& area, const St_rect& bar);
// The nearest position to (x, y) for a window of the size inside the area;
// a window larger than the area keeps to its left or top edge.
St_point Placement_fit(const St_rect& area, double x, double y, double width, double height);
