/*
 * Carries the state of a window between its native counterpart and the virtual rules that forms
 * override. Init creates the native window and enters the form in the registry's list;
 * Release_fields undoes both. Most calls pass straight to the native layer by handle, while
 * columns are also kept here in parallel lists that share one index. Update_controls is the
 * centre: it asks the rules which columns and controls to hide or disable, then realigns the
 * window. The update lock, the event nesting and the creating and destroying flags decide whether
 * it runs now, later or not at all, so code that changes any of them must put it back on every
 * path.
 */
#include "gui/form.h"

#include <cmath>

#include "gui/button.h"
#include "gui/long_operation.h"
#include "gui/screen.h"

KX_DEFINE(C_Form)

namespace {

// Restores a byte flag when the scope ends, also on an exception.
struct Byte_restore {
    // A reference to the caller's flag, which must outlive this object. The destructor puts back
    // the value found, not 0, so scopes over the same flag can nest.
    uint8_t& flag;
    uint8_t old;
    Byte_restore(uint8_t& f, uint8_t value) : flag(f), old(f) { flag = value; }
    ~Byte_restore() { flag = old; }
};

// Cuts every byte up to and including the space from both ends, so tabs and line breaks go too.
// The unsigned cast keeps bytes of 0x80 and above, which could otherwise be negative and count as
// blanks. For space, tab, "ab c", newline (7 bytes) a stops at 2 and b at 6, giving "ab c"; a text
// of blanks alone gives an empty one.
Str Trim_blanks(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return Str(s.substr(a, b - a));
}

}  // namespace

// ---- Creation and release

void C_Form::Init() {
    if (Is_null_object()) return;
    // While this is set, an Update_controls called back from the native creation evaluates no
    // rules.
    Byte_restore creating_scope(creating, 1);
    native_handle = C_QX9_form::Create_form(Ref_of(this));
    if (!registry.Is_null()) {
        // Removing first keeps the form in the list once, at its end, even if Init runs again.
        DynAObj_remove_all(registry->forms, Ref_of(this));
        registry->forms.Append(Ref_of(this));
    }
}

void C_Form::Release_fields() {
    // Set before anything else, so that an Update_controls reached from the calls below evaluates
    // no rules on a half-released form.
    destroying = 1;
    // A run over a form that goes ends with no answer.
    if (Ref<C_Form> child = modal_child; !child.Is_null()) child->Close_with(Str());
    event_sender = Ref<C_Control>();
    modal_child = Ref<C_Form>();
    owner = Ref<C_Form>();
    default_button = Ref<C_Button>();
    cancel_button = Ref<C_Button>();
    layout_cursor = Ref<C_Control>();
    sender_stack.Clear();
    recorded_events.Clear();
    replay_list.Clear();
    disable_rule_controls.Clear();
    hide_rule_controls.Clear();
    record_list.Clear();
    controls.Clear();
    const Form_id h = native_handle;
    if (!h.Is_none()) {
        native_handle = Form_id();  // first, so nothing the native side calls back uses it
        C_QX9_form::Free_form(h);
    }
    // The local reference keeps the registry in reach for the call, and the field is cleared only
    // afterwards, so Unregister_form still finds the form linked.
    Ref<C_Screen> r = registry;
    if (!r.Is_null()) r->Unregister_form(Ref_of(this));
    registry = Ref<C_Screen>();
    QX9_object::Release_fields();
}

int64_t C_Form::Window_handle() { return C_QX9_form::Window_handle(native_handle); }
void C_Form::Set_taskbar_button(bool on) { C_QX9_form::Set_taskbar_button(native_handle, on); }
Str C_Form::Caption() { return C_QX9_form::Caption(native_handle); }

void C_Form::Set_caption(const Str& text) {
    // The text is kept even without a window; Caption reads the native window, not this field.
    caption = text;
    if (!native_handle.Is_none()) C_QX9_form::Set_caption(native_handle, text);
}

void C_Form::Set_colors(int64_t foreground, int64_t background) {
    foreground_color = foreground;
    background_color = background;
    colors_set = 1;
    // The native call takes the background first, the reverse of this method's order, and gets
    // only the low 24 bits of each colour. The fields above keep the full values.
    C_QX9_form::Set_colors(native_handle, background & 0xFFFFFF, foreground & 0xFFFFFF);
}

void C_Form::Set_column_style_flag(bool flag) {
    column_style_flag = flag;
    C_QX9_form::Set_column_style_flag(native_handle, flag);
}

bool C_Form::Is_main_form() {
    return !Is_null_object() && Ref_target(registry->main_form.Cell()) == this;
}

Ref<C_Long_operation> C_Form::Long_operation() {
    if (registry.Is_null()) return Ref<C_Long_operation>();
    // The registry holds one such object for its forms: the present one is handed in, and whatever
    // Create_for answers replaces it.
    registry->long_operation = C_Long_operation::Create_for(Ref_of(this), registry->long_operation);
    return registry->long_operation;
}

// ---- Geometry

St_rect C_Form::Bounds() {
    St_rect r;
    r.x = Left();
    r.y = Top();
    r.width = Width();
    r.height = Height();
    return r;
}
double C_Form::Left() { return C_QX9_form::Form_left(native_handle); }
double C_Form::Top() { return C_QX9_form::Form_top(native_handle); }
double C_Form::Width() { return C_QX9_form::Form_width(native_handle); }
double C_Form::Height() { return C_QX9_form::Form_height(native_handle); }
double C_Form::Client_width() { return C_QX9_form::Client_extent(native_handle, "W"); }
double C_Form::Client_height() { return C_QX9_form::Client_extent(native_handle, "H"); }

St_point C_Form::Client_origin() {
    St_point p;
    p.x = C_QX9_form::Client_origin(native_handle, "X");
    p.y = C_QX9_form::Client_origin(native_handle, "Y");
    return p;
}

void C_Form::Set_left(double x) { Set_position(2, x, Top()); }
void C_Form::Set_top(double y) { Set_position(2, Left(), y); }

void C_Form::Set_width(double w) {
    // Remembered as well as applied, because On_show applies the pending size again. After
    // Set_width(300) alone it calls Set_size(2, 300, 0), where the 0 keeps the current height.
    pending_width = w;
    Set_size(2, w, Height());
}

void C_Form::Set_height(double h) {
    pending_height = h;
    Set_size(2, Width(), h);
}

void C_Form::Set_client_size(int /*mode*/, double width, double height) {
    C_QX9_form::Set_client_size(native_handle, width, height);
}

void C_Form::Set_pending_size(double width, double height) {
    pending_width = width;
    pending_height = height;
}

void C_Form::Set_min_size(double width, double height) {
    // The minimum itself is capped at the point equivalent of 640 by 480 pixels: a larger request
    // is cut down to that, a smaller one stands.
    min_width = std::min(width, C_QX9_form::Pixels_to_points(640));
    min_height = std::min(height, C_QX9_form::Pixels_to_points(480));
    C_QX9_form::Set_form_min_size(native_handle, min_width, min_height);
}

int64_t C_Form::Window_state() { return C_QX9_form::Window_state(native_handle); }

// ---- Visibility and closing

void C_Form::Close() {
    KX_NULL_RETURN();
    // A form with a modal run over it does not close; the call is dropped, not postponed.
    if (!modal_child.Is_null()) return;
    KX_HOLD_SELF();
    C_QX9_form::Close_form(native_handle);
    // From here on a dialog's Run_modal with this form as owner answers "" at once.
    close_requested = 1;
}

void C_Form::Show() {
    KX_NULL_RETURN();
    closed = 0;
    C_QX9_form::Show_form(native_handle, true);
}

void C_Form::Hide() {
    KX_NULL_RETURN();
    C_QX9_form::Show_form(native_handle, false);
}

void C_Form::On_show() {
    KX_NULL_RETURN();
    for (int64_t i = 0; i < column_handles.Count(); ++i) Layout_column(Column_id(column_handles.Get(i)));
    if (pending_width > 0 || pending_height > 0) {
        Set_size(2, pending_width, pending_height);
        // Cleared so that a later showing does not undo a size set in between by other means.
        pending_width = pending_height = 0;
    }
    Update_controls();
}

void C_Form::On_close() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    closed = 1;
    if (!registry.Is_null()) registry->Unregister_form(Ref_of(this));
}

bool C_Form::Is_visible() { return C_QX9_form::Is_form_visible(native_handle); }
bool C_Form::Is_hidden() { return C_QX9_form::Is_form_hidden(native_handle); }
void C_Form::Set_enabled(bool enabled) { C_QX9_form::Set_enabled(native_handle, enabled); }

// ---- Update_controls

void C_Form::Update_controls() {
    KX_NULL_RETURN();
    // A held lock only notes the request; the End_update that brings the lock back to 0 carries it
    // out. The -1 that End_update sets for that run passes this test.
    if (update_lock > 0) {
        reevaluate_after_lock = 1;
        return;
    }
    if (creating || native_handle.Is_none()) return;
    // Inside a nested event the work is put off, so rules run at most one handler deep. A dialog's
    // run sets its owner's nesting to 0, which lets the owner update meanwhile.
    if (event_nesting > 1) {
        reevaluate_after_event = 1;
        return;
    }
    if (destroying) return;
    KX_HOLD_SELF();
    // Taken only at 0. With the lock at 1, a request made by a rule is noted and leads to one more
    // pass from End_update. In that pass the lock is -1, so it is neither taken nor released here,
    // which keeps the two methods from calling each other without end.
    const bool took_lock = update_lock == 0;
    if (took_lock) Begin_update();
    const Str saved_menu = menu_item_name;
    // The rules run with no menu item name; the old one returns on both the normal and the failing
    // path.
    menu_item_name = Str();
    bool changed = false;
    try {
        // Serves here as a guard against re-entry: an Update_controls called from a rule while the
        // lock is -1 stops at the destroying test. It sits inside the try block so that it is
        // undone before the catch block calls End_update, whose pass would otherwise stop at that
        // same test.
        Byte_restore guard(destroying, 1);
        changed = Update_columns();
        Update_rule_controls(disable_rule_controls, false);
        Update_rule_controls(hide_rule_controls, true);
        C_QX9_form::Realign(native_handle);
    } catch (...) {
        menu_item_name = saved_menu;
        if (took_lock) End_update();
        throw;
    }
    menu_item_name = saved_menu;
    // A column that appeared or vanished calls for another alignment, with second_realign set for
    // its duration.
    if (changed) {
        Byte_restore again(second_realign, 1);
        C_QX9_form::Realign(native_handle);
    }
    if (took_lock) End_update();
}

// Only the first fill column that should be visible stays visible; answers whether any changed.
bool C_Form::Update_columns() {
    bool changed = false;
    bool fill_shown = false;
    for (int64_t i = 0; i < column_handles.Count(); ++i) {
        const Column_id h(column_handles.Get(i));
        bool wanted = !Is_column_hidden(column_names.Get(i));
        if (C_QX9_form::Column_kind(h) == 0) {
            // Kind 0 is the fill kind, as in Add_fill_column. With two fill columns A and B that
            // the rules both allow, A sets fill_shown and B is hidden; if the rule hides A, B is
            // shown instead.
            if (fill_shown) wanted = false;
            if (wanted) fill_shown = true;
        }
        // Touching only columns that differ keeps the answer exact, and Update_controls aligns a
        // second time only on true.
        if (C_QX9_form::Is_column_visible(h) != wanted) {
            C_QX9_form::Set_column_visible(h, wanted);
            changed = true;
        }
    }
    return changed;
}

void C_Form::Update_rule_controls(DynAObj<C_Control>& list, bool hidden_rule) {
    for (int64_t i = 0; i < list.Count(); ++i) {
        Ref<C_Control> c = list.Get(i);
        Ref<C_Control> saved = event_sender;
        // The rules take no argument: they learn which control is asked about from event_sender.
        // The real sender is put back after each control, also on an exception, so that the
        // handler that led here still sees its own.
        event_sender = c;
        try {
            if (hidden_rule)
                c->Set_hidden(Is_control_hidden());
            else
                c->Set_disabled(Is_control_disabled());
        } catch (...) {
            event_sender = saved;
            throw;
        }
        event_sender = saved;
    }
}

void C_Form::End_update() {
    KX_NULL_RETURN();
    --update_lock;
    // Only the outermost release goes on, and only when an update was asked for under the lock.
    if (update_lock != 0 || !reevaluate_after_lock) return;
    KX_HOLD_SELF();
    reevaluate_after_lock = 0;
    // Neither positive nor 0, so Update_controls runs at once without taking the lock. For example
    // Begin_update gives 1, a request sets the flag, End_update goes to 0, then -1 for the run,
    // then 0 again.
    update_lock = -1;
    try {
        Update_controls();
    } catch (...) {
        update_lock = 0;
        throw;
    }
    update_lock = 0;
    C_QX9_form::Realign(native_handle);
}

void C_Form::Process_messages() {
    KX_NULL_RETURN();
    // One pump at a time for each form: a call made from a handler that the pump itself runs
    // returns at once.
    if (message_pump_nesting > 0) return;
    KX_HOLD_SELF();
    ++message_pump_nesting;
    try {
        C_QX9_form::Process_messages();
    } catch (...) {
        --message_pump_nesting;
        throw;
    }
    --message_pump_nesting;
}

// ---- Columns

int64_t C_Form::Column_index(const Str& name) { return column_names.Index_of(name); }

Column_id C_Form::Column_handle(const Str& name) {
    const int64_t i = Column_index(name);
    // The -1 goes on to the native calls below as it is; Select_column is the one that tests for
    // it.
    return Column_id(i < 0 ? -1 : column_handles.Get(i));
}

Column_id C_Form::Add_column(const Str& name, int kind, const St_sizes_col__C_Form& sizes) {
    if (native_handle.Is_none()) return Column_id();
    // No parent name gives the default handle, whereas an unknown one gives -1.
    const Column_id parent = sizes.parent.Empty() ? Column_id() : Column_handle(sizes.parent);
    const Column_id h = C_QX9_form::Create_column(native_handle, static_cast<uint8_t>(kind), parent,
                                                  sizes.spacing, sizes.size);
    C_QX9_form::Set_column_name(h, name);
    // The three lists grow together, since handle, name and flag of a column are found by the same
    // index. Without a window nothing is added to them.
    column_handles.Insert(column_handles.Count(), h.Value());
    column_names.Append(name);
    column_flags.Insert(column_flags.Count(), sizes.flag1);
    // The new column becomes the current one, which the methods without a name parameter, such as
    // Set_column_font, act on.
    current_column = name;
    return h;
}

// The column has an empty name, so Is_column_hidden is asked about "" for it, and current_column
// becomes empty too.
Column_id C_Form::Add_fill_column() { return Add_column(Str(), 0, New_sizes_col()); }

void C_Form::Select_column(const Str& name) {
    const Column_id h = Column_handle(name);
    // An unknown name leaves the current column as it was.
    if (h.Value() < 0) return;
    current_column = name;
    C_QX9_form::Select_column(native_handle, h);
}

int64_t C_Form::Column_kind(const Str& name) {
    return C_QX9_form::Column_kind(Column_handle(name));
}

int64_t C_Form::Column_arrangement(const Str& name) {
    return C_QX9_form::Column_arrangement(Column_handle(name));
}

bool C_Form::Column_has_padding(const Str& name) {
    return C_QX9_form::Column_has_padding(Column_handle(name));
}

void C_Form::Set_column_padding(const Str& name, bool on) {
    C_QX9_form::Set_column_padding(Column_handle(name), on);
}

void C_Form::Set_column_arrangement(int64_t code) {
    C_QX9_form::Set_column_arrangement(Column_handle(current_column), code);
}

double C_Form::Column_width(const Str& name) {
    return C_QX9_form::Column_width(Column_handle(name));
}

void C_Form::Set_column_width(const Str& name, double w) {
    C_QX9_form::Set_column_width(Column_handle(name), w);
}

double C_Form::Column_height(const Str& name) {
    return C_QX9_form::Column_height(Column_handle(name));
}

void C_Form::Set_column_height(const Str& name, double h) {
    C_QX9_form::Set_column_height(Column_handle(name), h);
}

void C_Form::Set_column_spacing(const Str& name, double spacing) {
    C_QX9_form::Set_column_spacing(Column_handle(name), spacing);
}

void C_Form::Set_current_column_height(double h) { Set_column_height(current_column, h); }

void C_Form::Set_column_font(const Str& font_name, const Str& style, double size) {
    C_QX9_form::Set_column_font(Column_handle(current_column), font_name, style, size);
}

void C_Form::Native_layout_columns() {
    // Through the native layer, which skips a column whose layout runs.
    for (int64_t i = 0; i < column_handles.Count(); ++i) C_QX9_form::Layout_column(Column_id(column_handles.Get(i)));
}

// ---- Focus, keys, mouse

Ref<C_Control> C_Form::Focused_control() {
    return Ref_cast<C_Control>(C_QX9_form::Focused_control(native_handle));
}

void C_Form::Focus_control(const Ref<C_Control>& control) {
    if (control.Is_null()) return;
    C_QX9_form::Focus_control(native_handle, control->native_handle);
    control->Focused();
    // Run last, so the rules are evaluated with the focus already moved.
    Update_controls();
}

void C_Form::Set_default_button(const Ref<C_Button>& button) {
    Ref<C_Button> previous = default_button;
    // The default button is marked by a "B" in its font style. The old mark goes before the new
    // one is added, so naming the same button again takes "IB" to "I" and back to "IB" rather than
    // adding a second B.
    if (!previous.Is_null()) {
        const std::string s = previous->Font_style().Text();
        const size_t b = s.find('B');
        if (b != std::string::npos) previous->Set_font_style(Str(s.substr(0, b) + s.substr(b + 1)));
    }
    C_QX9_form::Set_default_button(native_handle, button->native_handle);
    if (!Is_null_object()) default_button = button;
    if (!button.Is_null()) button->Set_font_style(button->Font_style() + "B");
}

void C_Form::Set_cancel_button(const Ref<C_Button>& button) {
    if (!Is_null_object()) cancel_button = button;
    C_QX9_form::Set_cancel_button(native_handle, button->native_handle);
}

int64_t C_Form::Mouse_button() { return C_QX9_form::Mouse_button(native_handle); }
St_point C_Form::Mouse_position() { return C_QX9_form::Mouse_position(native_handle); }
St_point C_Form::Click_position() { return C_QX9_form::Click_position(native_handle); }

double C_Form::Wheel_delta() {
    // A preset other than 0 takes the place of the native wheel amount.
    if (wheel_preset != 0) return wheel_preset;
    return C_QX9_form::Wheel_amount(native_handle);
}

// ---- Messages and menus

void C_Form::Message(const Str& text) { registry->Message(Ref_of(this), text); }

bool C_Form::Ask_yes_no(const Str& text) { return registry->Ask(Ref_of(this), text); }

void C_Form::Popup_menu(const Str& menu_text) {
    const Str text = Trim_blanks(menu_text.View());
    // A text of blanks alone opens nothing, and neither does a form with a modal run over it.
    if (text.Empty() || !modal_child.Is_null()) return;
    registry->Popup_menu(Ref_of(this), text);
}

// ---- Native_form_client

void C_Form::Native_pending_size(double& width, double& height) {
    width = pending_width;
    height = pending_height;
}

void C_Form::Native_set_event_sender(const Ref<QX9_object>& sender) {
    // A sender that is not a control, such as a form, becomes a null reference, so users of
    // event_sender must test for null.
    if (!Is_null_object()) event_sender = Ref_cast<C_Control>(sender);
}

void C_Form::Native_fire_select() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Fire_select(Ref_of(this));
}

void C_Form::Native_detached() {
    if (Is_null_object()) return;
    KX_HOLD_SELF();
    // With the handle cleared, Release_fields will not free the window again and Update_controls
    // does nothing. The link to the registry stays until the release.
    native_handle = Form_id();
    if (!registry.Is_null()) registry->Unregister_form(Ref_of(this));
}

void C_Form::Native_default_font(Str& name, double& size) {
    name = registry->default_font_name;
    size = registry->default_font_size;
}
