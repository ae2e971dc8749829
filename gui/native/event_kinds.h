// The one table of event kinds. Each row is one event code: its name, its
// kind letter ("k" and "i" open a nesting level; "q" and "s" arriving inside a
// handler are recorded and replayed, a newer "q" replacing an older equal one,
// a newer "s" dropped), and the language form's handlers: the one the native
// layer calls (a second one for variant 1: deactivation, leaving the focus),
// the one a replay calls, and the control's own hook that runs first.
// The event codes, the kind letters of every form and the form's dispatch
// switches are all expanded from here; adding an event is one row (then the
// bridge raises it). The handler columns are names of C_Form and C_Control
// members: only the language side's dispatch expands them.
#pragma once

// X(name, code, kind, handler, variant-1 handler, replayed through, control hook)
#define KX_EVENT_KINDS(X)                                                                          \
    X(click,          0, 'k', On_click,         On_click,         No_handler,      No_hook)           \
    X(close_query,    1, 'i', On_close_query,   On_close_query,   No_handler,      No_hook)           \
    X(close,          2, 'i', On_close,         On_close,         No_handler,      No_hook)           \
    X(activate,       3, 'q', On_activate,      On_deactivate,    On_activate,     No_hook)           \
    X(unused_4,       4, 'i', No_handler,       No_handler,       No_handler,      No_hook)           \
    X(change,         5, 'q', On_change,        On_change,        On_change,       No_hook)           \
    X(select,         6, 'q', Select_fired,     Select_fired,     On_select,       No_hook)           \
    X(resize,         7, 'q', On_resize,        On_resize,        On_resize,       No_hook)           \
    X(move,           8, 'q', On_move,          On_move,          On_move,         No_hook)           \
    X(show,           9, 'q', On_show,          On_show,          On_show,         No_hook)           \
    X(mouse_move,    10, 's', On_mouse_move,    On_mouse_move,    On_mouse_move,   Mouse_move_hook)   \
    X(mouse_down,    11, 's', On_mouse_down,    On_mouse_down,    On_mouse_down,   Mouse_down_hook)   \
    X(mouse_up,      12, 's', On_mouse_up,      On_mouse_up,      On_mouse_up,     Mouse_up_hook)     \
    X(double_click,  13, 's', On_double_click,  On_double_click,  On_double_click, Double_click_hook) \
    X(wheel,         14, 's', On_mouse_wheel,   On_mouse_wheel,   No_handler,      No_hook)           \
    X(key_down,      15, 'k', On_key_down,      On_key_down,      No_handler,      No_hook)           \
    X(key_up,        16, 'k', On_key_up,        On_key_up,        No_handler,      No_hook)           \
    X(key_press,     17, 'k', On_key_press,     On_key_press,     No_handler,      No_hook)           \
    X(timer,         18, 'q', On_timer,         On_timer,         On_timer,        No_hook)           \
    X(animation,     19, 'k', Animation_fired,  Animation_fired,  No_handler,      No_hook)           \
    X(menu,          20, 'k', On_menu,          On_menu,          No_handler,      No_hook)           \
    X(paint_begin,   21, 'i', No_handler,       No_handler,       No_handler,      No_hook)           \
    X(paint_control, 22, 'i', On_paint_control, On_paint_control, No_handler,      No_hook)           \
    X(paint_end,     23, 'i', No_handler,       No_handler,       No_handler,      No_hook)           \
    X(focus,         24, 'q', On_focus_enter,   On_focus_exit,    No_handler,      No_hook)           \
    X(scroll,        25, 'q', On_scroll,        On_scroll,        On_scroll,       No_hook)           \
    X(unused_26,     26, 'k', No_handler,       No_handler,       No_handler,      No_hook)

enum Event_code : int {
#define KX_EVENT_CODE(name, code, ...) kEv_##name = code,
    KX_EVENT_KINDS(KX_EVENT_CODE)
#undef KX_EVENT_CODE
};

// The kind letters, one per code in code order ("kiiq...").
inline constexpr char kEvent_kind_letters[] = {
#define KX_EVENT_LETTER(name, code, kind, ...) kind,
    KX_EVENT_KINDS(KX_EVENT_LETTER)
#undef KX_EVENT_LETTER
    '\0'};

namespace kx_event_kinds_detail {
constexpr bool Rows_in_code_order() {
    int next = 0;
#define KX_EVENT_ORDER(name, code, ...) \
    if (code != next++) return false;
    KX_EVENT_KINDS(KX_EVENT_ORDER)
#undef KX_EVENT_ORDER
    return true;
}
}  // namespace kx_event_kinds_detail
static_assert(kx_event_kinds_detail::Rows_in_code_order(), "rows of KX_EVENT_KINDS must be in code order, 0 up");

// Second argument of `Native_call` where one code has two handlers.
enum Event_variant : int {
    kVariant_main = 0,
    kVariant_deactivate = 1,  // activate
    kVariant_focus_exit = 1,  // focus
};
