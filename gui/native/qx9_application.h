// The form bridge, part one: the application object, the message pumps, units
// and the screen.
#pragma once

#include "gui/native/qx9_types.h"

struct Qx9_application {
    // Creates the application object once (also done by the first Create_form).
    static void Init_application();
    // Takes the registry's main form and runs the message loop until the
    // application terminates. A system exception that reaches the loop is
    // dropped (and logged to the recent errors).
    static void Run_application(const Ref<QX9_object>& registry, Form_id main_form);
    // Links the bridge to the registry; exceptions reaching the loop are then dropped.
    static void Install_screen_handler(const Ref<QX9_object>& registry);
    // One pass over the pending native messages. A system exception raised by a
    // handler meanwhile reaches the caller; other exceptions are logged and dropped.
    static void Process_messages();
    static void Quit_application();
    static Form_id Main_form_handle();

    // ---- Units and screen.
    static int64_t Points_to_pixels(double points);
    static double Pixels_to_points(double pixels);
    static int64_t Points_to_pixels_at(double points, double dpi);  // the rule at a given dpi
    static double Screen_dpi();
    static int64_t Enum_monitors();
    static int64_t Monitor_count();
    static St_rect Monitor_rect(int64_t index);
    static St_rect Work_area();
    static St_point Cursor_screen_position();
    static bool Is_key_down(int64_t virtual_key);
};
