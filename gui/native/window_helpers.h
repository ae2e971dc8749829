// Small routines on top-level windows by their 64-bit window handles, answered
// from the program's own windows. The taskbar has no window on Linux: it is
// answered from the part of the screen that its available geometry leaves out.
#pragma once

#include <cstdint>

#include "gui/native/qx9_types.h"
#include "runtime/runtime.h"

// The active window of the program; 0 when none is in the foreground.
int64_t Foreground_window_native();
// A top-level window by title and class ("" matches any); 0 when none matches.
// The classes "Shell_traywnd" and "Shell_SecondaryTrayWnd" name the desktop's
// panel when the screen's available geometry leaves room for one.
int64_t Find_window_native(const Str& title, const Str& class_name);
// Empties the array, then appends left, top, width and height in pixels; stays
// empty for an unknown window.
void Window_rect_native(int64_t handle, DynAInt& rect);
// The same in points; the empty rectangle for an unknown window.
St_rect Window_bounds_native(int64_t handle);
// Hides (the activate flag is then ignored), shows and activates, or shows without activating.
void Show_window_native(int64_t handle, bool visible, bool activate);
void Set_foreground_window_native(int64_t handle);
