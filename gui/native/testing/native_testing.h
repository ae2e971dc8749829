// Test-only routines of the native layer: counts of native objects and a
// deferred call. Linked by the tests (kx_gui_native_testing), never by the
// shipped program.
#pragma once

#include <cstdint>
#include <functional>

#include "gui/native/native_ids.h"

// Live native forms.
int64_t Testing_form_count();
// Size of the control table, entry 0 included.
int64_t Testing_control_count();
// The control handle reaches the spare button (no live control).
bool Testing_is_spare_control(Control_id control);
class QTimer;

// Calls `body` once from the message loop after `ms` milliseconds, as a timer
// would, outside every form's callback; going out of scope first cancels it.
class Testing_timer {
public:
    Testing_timer(int ms, std::function<void()> body);
    ~Testing_timer();
    Testing_timer(const Testing_timer&) = delete;
    Testing_timer& operator=(const Testing_timer&) = delete;

private:
    QTimer* timer_;
};
// Closes the active modal dialog, if one runs; answers whether one ran.
bool Testing_close_modal();

#include <string>

// The kinds of the form's columns in the form's own order, as digits ("3104").
std::string Testing_column_kinds(Form_id form);
// Questions put to the display server about the keyboard's state so far
// (each a round trip to the server on X11).
int64_t Testing_keyboard_queries();
// Running animation timers of the form.
int64_t Testing_animation_timer_count(Form_id form);
// The open popup menu, one entry per item: its caption, then "/d" when
// disabled, "/c" when checked and "/h" alone when hidden, a submenu in
// parentheses, "-" for a separator, entries joined by "|". Empty when no
// popup menu is open.
std::string Testing_popup_describe();
// Saves a picture of the open popup menu as a PNG file; with a submenu's
// caption, that submenu is drawn opened beside its item. Answers whether a
// menu was open and the file was written.
bool Testing_popup_save_png(const std::string& path, const std::string& submenu);
struct Testing_pixels;
// The open popup menu as it renders now (empty when none is open).
Testing_pixels Testing_popup_pixels();
// Closes the open popup menu without a choice, as Escape would.
void Testing_popup_close();
// Chooses the item of the open popup menu (or its submenus) with this caption,
// as a click would, and closes the menu; answers whether it found the item.
bool Testing_popup_choose(const std::string& caption);
// A key pressed and released while the popup menu is open, reported by the
// window system to the form's window as a keyboard does (the press reaches
// the menu; the release comes after the menu may have closed). Answers
// whether a menu was open.
bool Testing_popup_key(Form_id form, int vk);
// Highlights the item of the open popup menu (or its submenus) with this
// caption, as the mouse resting on it does; false when there is none.
bool Testing_popup_hover(const std::string& caption);
// The memo's scroll bars, wrapping and read-only state, as letters "H", "V", "W" (wraps), "R".
std::string Testing_memo_state(Control_id memo);

#include <vector>

// A control's widget as it renders now: 0xRRGGBB per pixel, row by row.
struct Testing_pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};
Testing_pixels Testing_grab_control(Control_id control);
// The same of a whole window, its frame of rows and columns included.
Testing_pixels Testing_grab_form(Form_id form);
// The colours a button's or check box's widget is told to use now (0xRRGGBB):
// its text and its button face.
struct Testing_button_colors {
    uint32_t text = 0, face = 0;
};
Testing_button_colors Testing_control_button_colors(Control_id control);
// The colour a control's text is drawn in and the colour of the ground it
// lies on (0xRRGGBB), as its widget resolves them now: an edit's or list's
// own field, a button's face, else the nearest part behind the text that
// fills its background (the control itself, its column, its window).
struct Testing_text_ground {
    uint32_t text = 0, ground = 0;
    int box_right = 0;  // a check box's box ends before this pixel column (0: no box)
};
Testing_text_ground Testing_control_text_ground(Control_id control);
// Opens an edit field's context menu as a right click does and answers the
// colours it shows (its items' text and its face, 0xRRGGBB), then closes it;
// zeros when no menu opens.
Testing_button_colors Testing_context_menu_colors(Control_id control);
// Puts the mouse pointer at a screen position in points.
void Testing_set_cursor(double x, double y);
// Minimises the form's window, as its caption button would.
void Testing_minimise(Form_id form);
