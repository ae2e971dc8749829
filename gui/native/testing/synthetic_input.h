// Synthetic input, delivered to a form or a control like the window system's
// own events (tests drive windows through it; the shipped program does not
// link it). Positions are points relative to the target; no control ({})
// aims at the form (keys then go to its focused widget). With `post` the event is queued for the next pump;
// otherwise it is delivered at once, and a system exception raised by a
// handler reaches the caller.
#pragma once

#include <cstdint>

#include "gui/native/native_ids.h"
#include "runtime/str.h"

enum Input_mouse_kind : int { kInput_move = 0, kInput_down = 1, kInput_up = 2, kInput_double = 3 };
enum Input_modifier : int { kInput_shift = 1, kInput_ctrl = 2, kInput_alt = 4, kInput_win = 8 };

// button: 1 left, 2 right, 3 middle; modifiers: the keys held (Input_modifier bits).
void Input_mouse(Form_id form, Control_id control, int kind, double x, double y, int button, bool post = false,
                 int modifiers = 0);
// Press and release at (x, y).
void Input_click(Form_id form, Control_id control, double x, double y, int button, bool post = false);
// A key by its virtual-key code; `text` is the character it types ("" for none).
void Input_key(Form_id form, Control_id control, int vk, const Str& text, bool down, int modifiers = 0,
               bool post = false);
// Down (with its character) and up.
void Input_type(Form_id form, Control_id control, int vk, const Str& text, int modifiers = 0);
// Wheel turn in the toolkit's units (120 per notch).
void Input_wheel(Form_id form, Control_id control, int delta, bool post = false);
// The pointer entering (true) or leaving the window, as the window system reports it.
void Input_crossing(Form_id form, bool enter, bool post = false);
// The control taking (true) or losing the keyboard focus, as the window
// system reports it to a window that is active (an offscreen one never is).
void Input_focus(Form_id form, Control_id control, bool in, bool post = false);
