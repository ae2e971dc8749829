// C_Form: the base of every window. A form owns one native top-level window,
// reached only through the form bridge by its integer handle, and receives
// every event of its window and controls: the event bridge brackets each
// handler call with Begin_event and End_event, which keep the nesting, the
// current sender and code, and a queue of events that arrive while a handler
// runs (replayed when the event ends).
#pragma once

#include <vector>

#include "gui/control.h"
#include "gui/native/form_client.h"
#include "gui/native/qx9_form.h"
#include "runtime/runtime.h"


// A new layout column: size (points; 0 or less = 200 pixels), spacing, the
// right-align-labels flag, a second flag (accepted, not acted on), the parent column's name.
struct St_sizes_col__C_Form : Structure_any {
    double size = 0;
    double spacing = 0;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
    Str parent;
};

// One recorded event: its code and the object that raised it (not counted).
struct St_event_q__C_Form : Structure_any {
    uint8_t code = 0;
    Weak<QX9_object> sender;
};

// One placed control of the column layout.
struct St_c_rep__C_Form : Structure_any {
    Weak<C_Control> control;
    St_point position;
    double width = 0;
    double height = 0;
    uint8_t beside = 0;
};

class C_Form : public QX9_object, public Native_form_client {
    KX_CLASS(C_Form)
public:
    // The registry is linked before Init creates the native window (its default font applies).
    explicit C_Form(const Ref<C_Screen>& screen = Ref<C_Screen>()) : registry(screen) {}

    Str text_slot;
    DynAObj<C_Control> controls;
    Form_id native_handle;
    Ref<C_Screen> registry;
    uint8_t creating = 0;
    Str caption;
    uint8_t column_style_flag = 0;
    uint8_t colors_set = 0;
    int64_t foreground_color = 0;
    int64_t background_color = 0;
    St_rect rect_slot;
    double pending_width = 0, pending_height = 0;
    double min_width = 0, min_height = 0;
    DynARec<St_c_rep__C_Form> record_list;
    Ref<C_Control> event_sender;
    uint8_t closed = 0;
    uint8_t close_requested = 0;
    Ref<C_Form> modal_child;
    Str menu_item_name;
    uint8_t popup_flag = 0;
    DynAInt column_handles;
    DynAStr column_names;
    DynAByte column_flags;
    Str current_column;
    Ref<C_Button> default_button;
    Ref<C_Button> cancel_button;
    double wheel_preset = 0;
    St_key_info__C_Form key_info;
    int64_t select_counter = 0;
    uint8_t destroying = 0;
    int64_t event_nesting = 0;
    uint8_t reevaluate_after_event = 0;
    int64_t update_lock = 0;
    uint8_t reevaluate_after_lock = 0;
    uint8_t second_realign = 0;
    DynAObj<C_Control> disable_rule_controls;
    DynAObj<C_Control> hide_rule_controls;
    uint8_t long_operation_tracking = 1;
    int64_t long_operation_nesting = 0;
    Str event_kinds = kEvent_kind_letters;
    int32_t current_event_code = 0;
    Str long_operation_event_name;
    DynAObj<C_Control> sender_stack;
    DynAByte code_stack;
    DynARec<St_event_q__C_Form> recorded_events;
    DynARec<St_event_q__C_Form> replay_list;
    uint8_t geometry_loaded = 0;
    int64_t message_pump_nesting = 0;
    Ref<C_Form> owner;
    uint8_t modal_result_set = 0;
    Str modal_result;
    Ref<C_Control> layout_cursor;
    St_point message_box_size;
    uint8_t program_name_in_message_boxes = 1;
    Str message_box_caption;

    // ---- Virtual operations (defaults are harmless).
    virtual bool Is_dialog() { return false; }
    virtual void Close();
    virtual void On_activate() {}
    virtual void Show();
    virtual void Hide();
    virtual void On_show();
    virtual bool On_close_query() { return false; }
    virtual void On_close();
    virtual void On_menu() {}
    // An item of the form's open popup menu is highlighted (its name).
    virtual void On_menu_hover(const Str&) {}
    // While the form's popup menu is open: the names of its items that may
    // now be offered, one per line (an answer that came after the menu opened).
    virtual Str On_menu_poll() { return Str(); }
    virtual bool Is_column_hidden(const Str& /*name*/) { return false; }
    virtual void On_click() {}
    virtual void On_mouse_move() {}
    virtual void On_mouse_down() {}
    virtual void On_mouse_up() {}
    virtual void On_double_click() {}
    virtual bool On_mouse_wheel() { return false; }
    virtual void On_focus_enter() {}
    virtual void On_focus_exit() {}
    virtual void On_paint_control() {}
    virtual void On_paint_item() {}
    virtual bool On_key_down() { return false; }
    virtual bool On_key_up() { return false; }
    virtual bool On_key_press() { return false; }
    virtual void On_timer() {}
    virtual void On_move() {}
    virtual void On_resize() {}
    virtual void On_change() {}
    virtual void On_select() {}
    virtual void Update_controls();
    virtual bool Is_control_disabled() { return false; }
    virtual bool Is_control_hidden() { return false; }
    virtual void On_scroll() {}
    // Only dialogs run modally (gui/dialog.h): a plain form answers "".
    virtual void Close_with(const Str& /*result*/) {}
    virtual Str Run_modal(const Ref<C_Form>& /*owner*/) { return Str(); }
    virtual void On_paint_table() {}
    virtual void Prepare_message_box(const Ref<C_Form>& /*message_form*/) {}
    // The program's colours changed (a theme switch) after the form took its
    // own: the form sets again the colours it gave its controls from them.
    virtual void On_theme_changed() {}
    void On_deactivate() {}

    // ---- Creation, handle, caption, colours.
    void Init() override;
    void Release_fields() override;
    int64_t Window_handle();
    void Set_taskbar_button(bool on);
    Str Caption();
    void Set_caption(const Str& text);
    void Set_colors(int64_t foreground, int64_t background);
    void Set_column_style_flag(bool flag);
    void Set_popup_flag(bool flag) { popup_flag = flag; }
    bool Is_main_form();
    Ref<C_Long_operation> Long_operation();

    // ---- Geometry (points). Mode 2 places and sizes exactly; mode 0 fits the
    // window into a monitor (placement.cpp).
    St_rect Bounds();
    double Left();
    double Top();
    double Width();
    double Height();
    double Client_width();
    double Client_height();
    St_point Client_origin();
    void Set_left(double x);
    void Set_top(double y);
    void Set_width(double w);
    void Set_height(double h);
    // Mode 0: onto the monitor the window overlaps most, clear of the taskbar.
    void Set_position(int mode, double x, double y);
    // A width or height of 0 or less keeps the current one. Mode 0 cuts the
    // size to the monitor that holds the top-left corner and moves the window
    // back onto it.
    void Set_size(int mode, double width, double height);
    void Set_client_size(int mode, double width, double height);
    void Set_pending_size(double width, double height);
    void Set_min_size(double width, double height);
    // The rectangle without the part the desktop's panel covers.
    static St_rect Avoid_taskbar(const St_rect& area);
    // Saved geometry (form_geometry.cpp): "Width", "Height", "Left" and "Top"
    // of the settings key; the mask's letters W, H, L, T pick them ("*" or
    // "" all). Nothing is saved for a minimised or hidden window, nor before
    // a load.
    void Save_geometry(const Str& root_name, const Str& section, const Str& mask);
    void Load_geometry(const Str& root_name, const Str& section, const Str& mask);
    // The user drags the window with the mouse from here on.
    void Start_drag() { C_QX9_form::Start_drag(native_handle); }
    int64_t Window_state();

    // ---- Visibility and closing.
    bool Is_visible();
    bool Is_hidden();
    void Set_enabled(bool enabled);

    // ---- Columns.
    static St_sizes_col__C_Form New_sizes_col() { return St_sizes_col__C_Form(); }
    Column_id Add_column(const Str& name, int kind, const St_sizes_col__C_Form& sizes);
    Column_id Add_fill_column();
    void Select_column(const Str& name);
    int64_t Column_count() { return column_handles.Count(); }
    Str Column_name(int64_t index) { return column_names.Get(index); }
    // The named column's handle; Column_id(-1) (no column) for an unknown name.
    Column_id Column_handle(const Str& name);
    int64_t Column_kind(const Str& name);
    int64_t Column_arrangement(const Str& name);
    bool Column_has_padding(const Str& name);
    void Set_column_padding(const Str& name, bool on);
    void Set_column_arrangement(int64_t code);
    double Column_width(const Str& name);
    void Set_column_width(const Str& name, double w);
    double Column_height(const Str& name);
    void Set_column_height(const Str& name, double h);
    // The width of the labels beside the controls of a column of arrangement 5.
    void Set_column_spacing(const Str& name, double spacing);
    void Set_current_column_height(double h);
    void Set_column_font(const Str& font_name, const Str& style, double size);
    // Column layout: the docking of the columns for a client size in pixels,
    // then each column's controls; Fit_height sets the client height to what
    // the columns need.
    void Layout(int64_t width_px, int64_t height_px);
    void Layout_column(Column_id column);
    void Fit_height();

    // ---- Focus, keys, mouse.
    Ref<C_Control> Focused_control();
    void Focus_control(const Ref<C_Control>& control);
    void Set_default_button(const Ref<C_Button>& button);
    void Set_cancel_button(const Ref<C_Button>& button);
    static bool Is_key_down(int64_t virtual_key) { return C_QX9_form::Is_key_down(virtual_key); }
    int64_t Mouse_button();
    St_point Mouse_position();
    St_point Click_position();
    static St_point Cursor_screen_position() { return C_QX9_form::Cursor_screen_position(); }
    double Wheel_delta();

    // ---- Events and dispatch (form_events.cpp).
    Ref<C_Control> Event_sender() { return event_sender; }
    Str Event_name();
    // Answers whether the event opened a level (false: it was recorded).
    bool Begin_event(uint8_t code, const Ref<QX9_object>& sender);
    // `opened` is Begin_event's answer: a recorded event's end only replays.
    void End_event(uint8_t code, bool opened = true);
    void Fire_select(const Ref<C_Form>& form);
    void Release_timer_level();
    // The handler that replays a recorded event of the code (none for the rest).
    void Call_replayed(uint8_t code);
    // Table entries of the event kinds: the native select, the animation tick,
    // and the codes without a handler.
    void Select_fired() { Fire_select(Ref_of(this)); }
    void Animation_fired() { event_sender->Animation_tick(); }
    void No_handler() {}

    // ---- Messages and menus.
    void Message(const Str& text);
    bool Ask_yes_no(const Str& text);
    void Popup_menu(const Str& menu_text);
    // A modal box over this form showing the text with an Ok button, or Yes
    // and No buttons; answers whether Yes closed it (message_box.cpp).
    virtual bool Message_box(const Str& text, bool question);

    // ---- Update lock and pumping.
    void Begin_update() { ++update_lock; }
    void End_update();
    void Lock_updates() { Begin_update(); }
    void Unlock_updates() { End_update(); }
    bool Is_destroying() { return destroying != 0; }
    void Process_messages();
    void Set_progress_mark(int64_t value) { C_QX9_form::Set_progress_mark(value); }

    // ---- Native_form_client (the event bridge's calls). The native layer
    // calls these only on live forms; marked null-safe, they keep the event
    // brackets paired even when a handler disposed the form.
    void Native_begin_event(int code, const Ref<QX9_object>& sender) override;  // null-safe
    void Native_end_event(int code) override;  // null-safe
    bool Native_call(int code, int variant) override;
    int64_t Native_event_nesting() override { return event_nesting; }  // null-safe
    int64_t Native_update_lock() override { return update_lock; }  // null-safe
    void Native_begin_update() override { Begin_update(); }  // null-safe
    void Native_end_update() override { End_update(); }  // null-safe
    void Native_add_update_lock(int64_t delta) override {  // null-safe
        if (!Is_null_object()) update_lock += delta;
    }
    St_key_info__C_Form& Native_key_info() override { return key_info; }  // null-safe
    void Native_pending_size(double& width, double& height) override;
    void Native_layout(int64_t width_px, int64_t height_px) override { Layout(width_px, height_px); }  // null-safe
    void Native_layout_columns() override;
    void Native_layout_column(int64_t column) override { Layout_column(Column_id(column)); }  // null-safe
    void Native_set_menu_name(const Str& name) override { menu_item_name = name; }  // null-safe
    void Native_menu_hovered(const Str& name) override { On_menu_hover(name); }  // null-safe
    Str Native_menu_poll() override { return On_menu_poll(); }  // null-safe
    void Native_update_controls() override { Update_controls(); }  // null-safe
    Ref<QX9_object> Native_event_sender() override { return event_sender; }  // null-safe
    void Native_set_event_sender(const Ref<QX9_object>& sender) override;  // null-safe
    void Native_fire_select() override;
    void Native_set_close_requested() override { close_requested = 1; }  // null-safe
    void Native_detached() override;
    void Native_default_font(Str& name, double& size) override;

private:
    int64_t Column_index(const Str& name);
    // One run of the column's flow; answers whether it placed controls.
    bool Flow_column(Column_id column);
    bool Update_columns();
    void Update_rule_controls(DynAObj<C_Control>& list, bool hidden_rule);
    void Replay_recorded();
    void Close_level();
    std::vector<bool> opened_stack_;  // Begin_event answers of the native brackets
    std::vector<St_event_q__C_Form> replaying_;  // replayed entries whose handlers run
};
