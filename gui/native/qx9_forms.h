// The form bridge, part two: native forms, their geometry, their mouse state
// and the boxes opened over them. `form` is the language form, a
// Native_form_client. A form handle of 0 (or of a freed form) answers the
// default (0, false, "") without touching a native object.
#pragma once

#include "gui/native/qx9_types.h"

struct Qx9_forms {
    static Form_id Create_form(const Ref<QX9_object>& form);
    static void Free_form(Form_id form);
    static void Close_form(Form_id form);
    static void Show_form(Form_id form, bool show);
    static bool Is_form_visible(Form_id form);
    static bool Is_form_hidden(Form_id form);
    static void Set_taskbar_button(Form_id form, bool on);
    static int64_t Window_handle(Form_id form);
    static Str Caption(Form_id form);
    static void Set_caption(Form_id form, const Str& text);
    static void Set_enabled(Form_id form, bool enabled);
    static bool Is_enabled(Form_id form);
    static bool Is_foreground(Form_id form);
    static void Bring_to_front(Form_id form);
    static void Set_colors(Form_id form, int64_t background, int64_t foreground);
    static void Set_column_style_flag(Form_id form, bool flag);
    static void Set_progress_mark(int64_t value);
    // Lays the form out: its columns for the client size, then their controls.
    static void Realign(Form_id form) { Layout_form(form); }
    static void Layout_form(Form_id form);
    static void Suspend_alignment(Form_id form, bool suspended);
    // Unless the form's update lock is held: its control rules re-applied with
    // the layout suspended meanwhile (restored also on an exception).
    static void Update_form_controls(Form_id form);
    // Grabs the form's client area to a PNG file; false when it can't.
    static bool Grab_to_png(Form_id form, const Str& path);

    // ---- Geometry (points).
    static double Form_left(Form_id form);
    static double Form_top(Form_id form);
    static void Set_form_position(Form_id form, double x, double y);
    static double Form_width(Form_id form);
    static double Form_height(Form_id form);
    static void Set_form_size(Form_id form, double width, double height);
    static void Set_form_min_size(Form_id form, double width, double height);
    static bool Set_client_size(Form_id form, double width, double height);
    static int64_t Window_state(Form_id form);
    static double Client_origin(Form_id form, const Str& axis);
    static double Client_extent(Form_id form, const Str& axis);

    // ---- Mouse state of the form's last event.
    static St_point Click_position(Form_id form);
    static St_point Mouse_position(Form_id form);
    static int64_t Mouse_button(Form_id form);
    static double Wheel_amount(Form_id form);
    // Whether the pointer is over the window: its last enter/leave event was an
    // enter, or none came yet (the window system reports no position outside).
    static bool Is_pointer_inside(Form_id form);

    // ---- Modal runs and menus.
    // Shows the dialog modally and returns once End_modal was called for it
    // (or the form went). Every other form is blocked meanwhile (not disabled,
    // which would grey its controls), the key-down guard is suspended, and the
    // dialog is hidden afterwards. A system exception raised by a handler
    // meanwhile ends the run and reaches the caller.
    static void Run_modal(Form_id dialog);
    // Ends the dialog's modal run; before a run it makes the next close a hide.
    static void End_modal(Form_id dialog);
    // Lets the user drag the window with the mouse from here on (the caption's drag).
    static void Start_drag(Form_id form);
    // Opens the popup menu the text describes at the form's event position and
    // waits; the chosen item's name reaches the form's menu event. While it is
    // open the form's menu poll is asked a few times a second (and once before
    // it shows) for items to offer: an item written ",hidden" shows then, a
    // disabled one enables.
    static void Popup_menu(Form_id form, const Str& menu_text);
    // A modal run over the form blocks it (Qt leaves it enabled): its timers stay silent.
    static void Set_form_modal_blocked(Form_id form, bool blocked);
};
