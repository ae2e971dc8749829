// What the native layer asks of the language objects it serves. A native form
// holds a counted reference to its language form and reaches it only through
// `Native_form_client`; a native control reaches its language control through
// `Native_control_client`. Both are implemented above gui/native/ (C_Form,
// C_Control), so this layer never depends on the classes built on it.
#pragma once

#include <cstdint>

#include "gui/native/event_kinds.h"
#include "runtime/runtime.h"

// The form's current key event, filled by the native layer before each key
// event (and reset before each mouse event).
struct St_key_info__C_Form : Structure_any {
    int64_t key_code = 0;
    Str key_text;          // the character, or the punctuation of an OEM key; "" otherwise
    uint8_t cleared = 0;   // cleared before every key event
    uint8_t toggle = 0;    // the key's lock state
    uint8_t shift = 0;
    uint8_t ctrl = 0;
    uint8_t alt = 0;
    uint8_t win = 0;
    uint8_t swallow_unhandled = 0;  // the form's own: an unhandled key is taken from the widget
};

class Native_form_client {
public:
    // The event bracket and the handler between (codes and handlers of the form's dispatch).
    virtual void Native_begin_event(int code, const Ref<QX9_object>& sender) = 0;
    virtual void Native_end_event(int code) = 0;
    // Calls the form's handler for the code; answers the handler's boolean (false for procedures).
    virtual bool Native_call(int code, int variant) = 0;
    virtual int64_t Native_event_nesting() = 0;
    virtual int64_t Native_update_lock() = 0;
    virtual void Native_begin_update() = 0;
    virtual void Native_end_update() = 0;
    // Moves the update-lock counter alone, without the end of an update's work.
    virtual void Native_add_update_lock(int64_t delta) = 0;
    virtual St_key_info__C_Form& Native_key_info() = 0;
    // The size requested for the next show (points; 0 = none).
    virtual void Native_pending_size(double& width, double& height) = 0;
    // Column layout for a client size in pixels, then each column's controls.
    virtual void Native_layout(int64_t width_px, int64_t height_px) = 0;
    virtual void Native_layout_columns() = 0;
    // Flows the controls of one column (its native layout flag is set meanwhile).
    virtual void Native_layout_column(int64_t column) = 0;
    // The chosen menu item's name while the menu event runs ("" afterwards).
    virtual void Native_set_menu_name(const Str& name) = 0;
    // An item of the form's open popup menu became the highlighted one.
    virtual void Native_menu_hovered(const Str&) {}
    // Asked a few times a second while the form's popup menu is open: the
    // names of items that may now be offered (a hidden one shows, a disabled
    // one enables), one per line; "" when nothing changed.
    virtual Str Native_menu_poll() { return Str(); }
    virtual void Native_update_controls() = 0;
    // The current event sender, read and set without opening an event.
    virtual Ref<QX9_object> Native_event_sender() = 0;
    virtual void Native_set_event_sender(const Ref<QX9_object>& sender) = 0;
    // The select event's work (counter, the form's handler, re-evaluation)
    // outside any bracket: a widget's own selection change, not a native event.
    virtual void Native_fire_select() = 0;
    virtual void Native_set_close_requested() = 0;
    // The native form is gone: forget the handle and leave the registry.
    virtual void Native_detached() = 0;
    // The registry's default font for new native forms ("" and 0 when none).
    virtual void Native_default_font(Str& name, double& size) = 0;

protected:
    ~Native_form_client() = default;
};

class Native_control_client {
public:
    virtual void Native_clear_handled() = 0;
    virtual bool Native_is_handled() = 0;
    // The control's own mouse hook for codes 10..13, bracketed by the bridge.
    virtual void Native_mouse_hook(int code) = 0;
    // Option letters of an edit ("N": digits only); "" for other controls.
    virtual Str Native_option_text() = 0;
    virtual void Native_resized() = 0;
    // Inside the control's change event, before the form's handler (radio groups).
    virtual void Native_before_change() = 0;

protected:
    ~Native_control_client() = default;
};
