// The form bridge: the only calls from forms, controls and the window registry
// into the native layer. Everything travels as integer handles, points (doubles),
// texts and counted references; no toolkit type appears here.
//
// Form and column handles of 0 answer the default (0, false, "") without
// touching a native object; a control handle of 0 reaches one spare, hidden
// push button, so operations aimed at no control act harmlessly.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct St_rect : Structure_any {
    double x = 0, y = 0, width = 0, height = 0;
};
struct St_point : Structure_any {
    double x = 0, y = 0;
};

KX_DECLARE(C_QX9_form)

class C_QX9_form : public QX9_object {
    KX_CLASS(C_QX9_form)
public:
    // ---- Application and registry.
    // Creates the application object once (also done by the first Create_form).
    static void Init_application();
    // Takes the registry's main form handle and runs the message loop until the
    // application terminates. A system exception that reaches the loop is dropped.
    static void Run_application(const Ref<QX9_object>& registry, int64_t main_form_handle);
    // Links the bridge to the registry; exceptions reaching the loop are then dropped silently.
    static void Install_screen_handler(const Ref<QX9_object>& registry);
    // One pass over the pending native messages. A system exception raised by a
    // handler meanwhile reaches the caller; other exceptions are discarded.
    static void Process_messages();
    static void Quit_application();
    static int64_t Main_form_handle();

    // ---- Units and screen.
    static int64_t Points_to_pixels(double points);
    static double Pixels_to_points(double pixels);
    static int64_t Points_to_pixels_at(double points, double dpi);  // the rule at a given dpi
    static double Screen_dpi();
    static int64_t Enum_monitors();
    static int64_t Monitor_count();
    static St_rect Monitor_rect(int64_t index);
    static St_rect Work_area();

    // ---- Forms. `form` is the language form, a Native_form_client.
    static int64_t Create_form(const Ref<QX9_object>& form);
    static void Free_form(int64_t form);
    static void Close_form(int64_t form);
    static void Show_form(bool show, int64_t form);
    static bool Is_form_visible(int64_t form);
    static bool Is_form_hidden(int64_t form);
    static void Set_taskbar_button(bool on, int64_t form);
    static int64_t Window_handle(int64_t form);
    static Str Caption(int64_t form);
    static void Set_caption(int64_t form, const Str& text);
    static void Set_enabled(bool enabled, int64_t form);
    static bool Is_enabled(int64_t form);
    static bool Is_foreground(int64_t form);
    static void Bring_to_front(int64_t form);
    static void Set_colors(int64_t background, int64_t foreground, int64_t form);
    static void Set_column_style_flag(bool flag, int64_t form);
    static void Set_progress_mark(int64_t value);
    static int64_t Form_count();  // live native forms (tests, shutdown)
    // Re-aligns the form's columns (docking by kind) and their controls.
    static void Realign(int64_t form);
    static void Suspend_alignment(int64_t form, bool suspended);
    // Grabs the form's client area to a PNG file; false when it can't.
    static bool Grab_to_png(int64_t form, const Str& path);

    // ---- Form geometry (points).
    static double Form_left(int64_t form);
    static double Form_top(int64_t form);
    static void Set_form_position(double x, double y, int64_t form);
    static double Form_width(int64_t form);
    static double Form_height(int64_t form);
    static void Set_form_size(double width, double height, int64_t form);
    static void Set_form_min_size(double width, double height, int64_t form);
    static bool Set_client_size(double width, double height, int64_t form);
    static int64_t Window_state(int64_t form);
    static double Client_origin(const Str& axis, int64_t form);
    static double Client_extent(const Str& axis, int64_t form);

    // ---- Columns (the container of a form's controls).
    static int64_t Create_column(uint8_t kind, int64_t parent, double spacing, double size, int64_t form);
    static void Select_column(int64_t column, int64_t form);
    static void Set_column_name(const Str& name, int64_t column);
    static uint8_t Column_kind(int64_t column);
    static int64_t Column_parent(int64_t column);
    static int64_t Column_arrangement(int64_t column);
    static void Set_column_arrangement(int64_t column, int64_t code);
    static bool Column_has_padding(int64_t column);
    static void Set_column_padding(int64_t column, bool on);
    static double Column_spacing(int64_t column);
    static double Column_width(int64_t column);
    static double Column_height(int64_t column);
    static void Set_column_width(double size, int64_t column);
    static void Set_column_height(double size, int64_t column);
    static int64_t Column_bounds_pixels(const Str& letter, int64_t column);
    static bool Is_column_visible(int64_t column);
    static void Set_column_visible(int64_t column, bool visible);
    static int64_t Column_control_count(int64_t column);
    static Ref<QX9_object> Column_control(int64_t index, int64_t column);
    static void Layout_column(int64_t column);
    static void Set_column_font(const Str& name, const Str& style, double size, int64_t column);

    // ---- Controls (minimal set: the push button; the standard controls add the rest).
    static int64_t Create_button(const Ref<QX9_object>& control, int64_t form);
    static void Destroy_control(int64_t control);
    static Ref<QX9_object> Focused_control(int64_t form);
    static void Focus_control(int64_t control, int64_t form);
    static Str Control_text(int64_t control);
    static void Set_control_text(int64_t control, const Str& text);
    static void Set_control_position(double x, double y, int64_t control);
    static void Set_control_size(double width, double height, int64_t control);
    static double Control_left(int64_t control);
    static double Control_top(int64_t control);
    static double Control_width(int64_t control);
    static double Control_height(int64_t control);
    static bool Is_control_disabled(int64_t control);
    static void Set_control_disabled(int64_t control, bool disabled);
    static bool Is_control_hidden(int64_t control);
    static void Set_control_hidden(int64_t control, bool hidden);
    static Str Control_font_style(int64_t control);
    static void Set_control_font_style(int64_t control, const Str& letters);
    static void Click_control(int64_t control);
    static void Set_default_button(int64_t button, int64_t form);
    static void Set_cancel_button(int64_t button, int64_t form);
    static int64_t Control_count();  // table size including entry 0 (tests)
    static bool Is_spare_control(int64_t control);

    // ---- Mouse and keyboard state.
    static St_point Click_position(int64_t form);
    static St_point Mouse_position(int64_t form);
    static int64_t Mouse_button(int64_t form);
    static double Wheel_amount(int64_t form);
    static St_point Cursor_screen_position();
    static bool Is_key_down(int64_t virtual_key);

    // ---- Messages and menus (completed by the dialogs and menus work).
    // A plain message box over the form; answers true for Yes (question) or OK.
    static bool Message_box(int64_t form, const Str& caption, const Str& text, bool question);
    // The menu parser and its native popup belong to the menus; until they exist nothing opens.
    static void Popup_menu(int64_t form, const Str& menu_text);
};
