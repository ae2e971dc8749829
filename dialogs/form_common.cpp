/*
 * Gives ordinary windows and dialogs the same hints, focus marks, row colours, wheel scrolling and
 * key handling. The handlers of both classes at the end are thin: they guard against null and pass
 * the window to shared helpers, which find the control concerned in event_sender. Keys span
 * several events: key-down records the control, key-up acts on it, and a short timer then returns
 * the focus to a list. Focus events recolour controls and labels, while the paint hooks read the
 * current focus each time they run.
 */
#include "dialogs/form_common.h"

#include <algorithm>

#include "draw/bitmap.h"
#include "draw/canvas.h"
#include "draw/paint_table.h"
#include "draw/paint_tree.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/label.h"
#include "gui/screen.h"

KX_DEFINE(C_Form_common)
KX_DEFINE(C_Dialog_common)

namespace {

// kLeft to kDown must stay consecutive, since Key_up tests the arrows as one range.
constexpr int64_t kBackspace = 8, kEnter = 13, kSpace = 32, kPage_up = 33, kPage_down = 34, kEnd = 35, kHome = 36,
                  kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
constexpr int64_t kRefocus_ms = 20;
// Colours are 0xAABBGGRR, so red stands in the lowest byte and blue in the third.
const int64_t kOpaque_red = Color_value(0xFF0000FF);
const int64_t kOpaque_blue = Color_value(0xFFFF0000);
const int64_t kSilver = Color_value(0xFFC0C0C0);

bool Is_list_key(int64_t key) { return Int_in_list({kHome, kEnd, kUp, kDown, kPage_up, kPage_down}, key); }
// A tree takes every list key and five more, which Key_up would otherwise treat as no list
// movement.
bool Is_tree_key(int64_t key) {
    return Is_list_key(key) || Int_in_list({kLeft, kBackspace, kRight, kSpace, kEnter}, key);
}

// A modal dialog running over the window comes forward with it.
void Bring_modal_child_forward(C_Form& form) {
    if (!form.modal_child.Is_null()) C_QX9_form::Bring_to_front(form.modal_child->native_handle);
}

template <class Form>
void Release_common_fields(Form& form) {
    // Helpers that touch these window fields are templates over the window class; those that need
    // only the base window take a C_Form. The references to controls and timer are dropped here,
    // before the base class releases its own fields.
    form.Hint_text = Str();
    form.Key_control = Ref<C_Control>();
    form.Refocus_control = Ref<C_Control>();
    form.Refocus_timer = Ref<C_Timer>();
}

// ---- Hints

// The cell of a row the owner supplies: the owner's row hook fills the
// table's row texts as for a paint, with the row index and the sender lent
// for the call.
Str Owner_supplied_cell(C_Form& form, C_Paint_table& table, int64_t row, int64_t column) {
    // The destructor puts row, column and sender back on every way out, also when the owner's hook
    // raises. Without it, a paint or event handler that follows would work with the values lent
    // for the hint.
    struct Lent {
        C_Form& form;
        C_Paint_table& table;
        int32_t row;
        int64_t hook_column;
        Ref<C_Control> sender;
        ~Lent() {
            table.Paint_state.Painted_row = row;
            table.Hook_column = hook_column;
            form.event_sender = sender;
        }
    } lent{form, table, table.Paint_state.Painted_row, table.Hook_column, form.event_sender};
    table.Paint_state.Painted_row = static_cast<int32_t>(row);
    table.Hook_column = -1;
    // Owners learn which table is asked about from event_sender, just as in a real paint.
    form.event_sender = Ref_of(&table);
    // Emptied first, so that a row the owner leaves unfilled can't show the texts of the row
    // painted before.
    table.Row_texts.Clear();
    form.On_paint_table();
    // The text is fetched before the lent values are put back, as the destructor runs after the
    // return value is made.
    return table.Row_texts.Get(column);
}

// The hint of the control at (x, y), relative to its bounds.
Str Hint_of(C_Form& form, const Ref<C_Control>& control, double x, double y) {
    if (const Ref<C_Paint_table> table = Ref_cast<C_Paint_table>(control); !table.Is_null()) {
        const int64_t row = table->Row_at_y(y);
        const int64_t column = table->Column_at_x(x);
        // A negative row is the header, whose hint is the caption of the column under the pointer.
        if (row < 0) return table->Columns.Get(column).Caption;
        // Past the last row there is nothing to show, and an owner need not answer for it.
        if (row >= table->Item_count()) return Str();
        if (table->Virtual_rows) return Owner_supplied_cell(form, *table, row, column);
        return table->Cell_text(column, row);
    }
    if (const Ref<C_Paint_tree> tree = Ref_cast<C_Paint_tree>(control); !tree.Is_null())
        return tree->Node(tree->Node_at_line(tree->Line_at_y(y))).Caption;
    // This test must come after the table and tree tests, because both are painted lists too and
    // would stop here without a hint.
    if (!Ref_cast<C_Paint_lines>(control).Is_null()) return Str();
    return control->Text();
}

// The first shown control under the pointer is the hint's source; none: no hint.
Str Hint_under_pointer(C_Form& form) {
    const St_point p = form.Mouse_position();
    for (int64_t i = 0; i < form.controls.Count(); ++i) {
        const Ref<C_Control> c = form.controls.Get(i);
        if (!c->Is_visual() || !c->Is_shown()) continue;
        const St_rect b = c->Bounds();
        // The point is made relative to the control: pointer x 120 over a control starting at x
        // 100 is passed as 20. The search ends at this control even when its hint is empty.
        if (Rect_contains_point(b, p)) return Hint_of(form, c, p.x - b.x, p.y - b.y);
    }
    return Str();
}

Ref<C_Control> Named_control(C_Form& form, std::string_view name) {
    for (int64_t i = 0; i < form.controls.Count(); ++i)
        if (form.controls.Get(i)->name.View() == name) return form.controls.Get(i);
    return Ref<C_Control>();
}

template <class Form>
void Update_hint(Form& form) {
    // Runs on every mouse move, so the hint box is invalidated only when the text differs; moving
    // within one cell repaints nothing.
    Str hint = Hint_under_pointer(form);
    if (hint != form.Hint_text) Ref_cast<C_Paintbox>(Named_control(form, "P_HINTS"))->Invalidate();
    form.Hint_text = std::move(hint);
}

// The hint on the system's info colours, character by character, letters
// outside the Latin alphabet in a mix of red and the text colour.
void Paint_hint(C_Paintbox& box, const Str& text) {
    const Ref<C_Canvas> cv = box.Canvas;
    if (cv.Is_null()) return;
    const int64_t back = System_color(HELP), ink = System_color(HELP_TEXT);
    // Averaging red with the text colour lets the mark follow the system's colours instead of
    // being a fixed red.
    const int64_t foreign = Color_average(kOpaque_red, ink);
    cv->Font->Name = "Arial";
    cv->Font->Bold = 1;
    cv->Font->Italic = 0;
    cv->Font->Size = Hint_font_size(C_QX9_form::Control_height(box.native_handle));
    cv->Fill_color = back;
    cv->Fill_style = SOLID_BRUSH;
    cv->Clear();
    const std::string_view v = text.View();
    double x = 0;
    for (int32_t at = 0; at < static_cast<int32_t>(v.size());) {
        int32_t len = 1;
        const uint32_t code = Utf8_decode_at(v, at, &len);
        const Str one(v.substr(static_cast<size_t>(at), static_cast<size_t>(len)));
        cv->Pen_color = Is_non_latin_letter(code) ? foreign : ink;
        cv->Text_out(Point_make(x, 1), one);
        // Each character is drawn and measured alone, and x carries the sum of the widths to the
        // next one.
        x += cv->Text_extent(one).width;
        // At least one byte is passed each time, so the loop ends even if the decoder reports a
        // length of 0.
        at += std::max<int32_t>(len, 1);
    }
}

// ---- Focus

bool Is_focused(C_Form& form, const C_Control& control) { return form.Focused_control().Get() == &control; }

bool Has_header(const Ref<C_Control>& control) {
    const Ref<C_Paint_table> table = Ref_cast<C_Paint_table>(control);
    return !table.Is_null() && table->First_row_header;
}

// A frame in the highlight colour, 3 points wide, just inside the visible area.
void Paint_focus_frame(C_Paint_lines& list) {
    const Ref<C_Canvas> cv = list.Canvas;
    if (cv.Is_null()) return;
    // Pen, width and fill style are saved here and put back at the end, because the frame is drawn
    // on the list's own canvas.
    const int64_t pen = cv->Pen_color, fill_style = cv->Fill_style;
    const double width = cv->Pen_width;
    // The frame belongs to the visible area and not to the scrolled lines, so it is drawn from 0,
    // 0 after the origin is reset.
    cv->Reset_origin();
    // The mask leaves the three colour bytes alone and cuts an alpha of 0xFF to 0xC0, about three
    // quarters, so the frame is slightly transparent.
    cv->Pen_color = System_color(HIGHLIGHT) & Color_value(0xC0FFFFFF);
    cv->Pen_width = static_cast<double>(Points_to_pixels(3));
    cv->Fill_style = CLEAR_BRUSH;
    const Rect v = list.Visible_rect();
    const double px = Pixels_to_points(1);
    cv->Rectangle(Rect_inflate(Rect_make(0, 0, v.width, v.height), -px, -px));
    cv->Pen_color = pen;
    cv->Pen_width = width;
    cv->Fill_style = fill_style;
}

template <class Form>
void Paint_control(Form& form) {
    const Ref<C_Control> sender = form.event_sender;
    // The hint box is recognised by its name; a window that wants hints needs a paintbox called
    // P_HINTS.
    if (sender->name.View() == "P_HINTS") {
        if (const Ref<C_Paintbox> box = Ref_cast<C_Paintbox>(sender); !box.Is_null()) Paint_hint(*box, form.Hint_text);
        return;
    }
    const Ref<C_Paint_lines> list = Ref_cast<C_Paint_lines>(sender);
    // A table with a header gets no frame, because Paint_item shows its focus by tinting the
    // header.
    if (list.Is_null() || Has_header(sender) || !Is_focused(form, *list)) return;
    Paint_focus_frame(*list);
}

// A focused table's header is tinted with the highlight colour.
void Paint_item(C_Form& form) {
    const Ref<C_Paint_table> table = Ref_cast<C_Paint_table>(form.event_sender);
    // Painted_row is negative while the header is painted; data rows leave here untouched.
    if (table.Is_null() || !table->First_row_header || table->Paint_state.Painted_row >= 0) return;
    if (table->Canvas.Is_null() || !Is_focused(form, *table)) return;
    table->Canvas->Fill_color = Color_average(kSilver, System_color(HIGHLIGHT));
}

// The user's row colours: a grey header in bold italics, selected rows and
// the current row in the highlight colours.
void Paint_table_row(C_Form& form) {
    const Ref<C_Paint_table> table = Ref_cast<C_Paint_table>(form.event_sender);
    if (table.Is_null() || table->Canvas.Is_null()) return;
    C_Paint_table& t = *table;
    C_Canvas& cv = *t.Canvas;
    const double line = t.Line_height();
    const int64_t row = t.Paint_state.Painted_row;
    // The header sets everything it needs and returns, so the selection tests below see only real
    // rows.
    if (row < 0) {
        t.Grid_color = Color_value(0xFF000000);
        t.Emboss_color = -1;
        t.Emboss_offset = -Pixels_to_points(1);
        cv.Pen_color = Color_value(0xFF000000);
        cv.Fill_color = Color_value(0xFF808080);
        cv.Font->Bold = 1;
        cv.Font->Italic = 1;
        cv.Font->Size = line - 3;
        return;
    }
    // The header left its emboss offset, bold and italics on the table and its font, so each data
    // row has to reset them.
    t.Emboss_offset = 0;
    cv.Font->Bold = 0;
    cv.Font->Italic = 0;
    cv.Font->Size = line - 2;
    cv.Pen_color = System_color(WINDOW_TEXT);
    // A table whose colour was never set shows the window colour, as its own painting does.
    cv.Fill_color = t.Back_color_set ? t.Back_color : System_color(WINDOW);
    // The colours are laid over each other: first the plain row, then the selection, then the
    // current row. A later step overwrites an earlier one, so their order matters.
    const bool selected = t.Is_row_selected(row);
    if (selected) {
        cv.Pen_color = System_color(HIGHLIGHT_TEXT);
        cv.Fill_color = Color_average(kSilver, System_color(HIGHLIGHT));
    }
    if (row != t.Current_line()) return;
    cv.Pen_color = System_color(HIGHLIGHT_TEXT);
    // Without focus, the current row uses the paler mix that selected rows have, which shows that
    // keys go elsewhere.
    cv.Fill_color = Is_focused(form, t) ? System_color(HIGHLIGHT) : Color_average(kSilver, System_color(HIGHLIGHT));
    if (selected) return;
    // A current row that isn't selected has the two colours exchanged and its text in bold: with
    // focus, highlight-coloured print on the highlight text colour. It can thus be told from a
    // selected current row.
    std::swap(cv.Pen_color, cv.Fill_color);
    cv.Font->Bold = 1;
}

// Native colours only: the control's own colour fields stay as they were.
void Tint_button(C_Form& form, C_Control& control, bool focused) {
    int64_t text, back;
    // Focus comes before the window's own colours, and those come before the system's.
    if (focused) {
        text = Color_mix(System_color(BUTTON_TEXT), kOpaque_red, 70);
        back = Color_mix(System_color(BUTTON), kOpaque_blue, 70);
    } else if (form.colors_set) {
        text = form.foreground_color;
        back = form.background_color;
    } else {
        text = System_color(BUTTON_TEXT);
        back = System_color(BUTTON);
    }
    // The mask removes alpha, so 0xFF0000FF is passed on as 0x0000FF.
    C_QX9_form::Set_control_text_color(control.native_handle, text & 0xFFFFFF);
    C_QX9_form::Set_control_back_color(control.native_handle, back & 0xFFFFFF);
}

// The label just before the control names it: bold in the highlight colour while it has the focus.
void Mark_label(C_Form& form, const Ref<C_Control>& control, bool focused) {
    const int64_t at = form.controls.Index_of(control);
    // Covers both a control that isn't in the list and the first one, which has nothing before it.
    // The pairing rests on the order in controls alone, so inserting a control between a label and
    // its field breaks it.
    if (at < 1) return;
    const Ref<C_Label> label = Ref_cast<C_Label>(form.controls.Get(at - 1));
    if (label.Is_null() || !label->Is_shown()) return;
    if (focused)
        label->Set_text_color(form.colors_set ? Color_average(kOpaque_blue, form.foreground_color)
                                              : System_color(HIGHLIGHT));
    else
        label->Set_text_color(form.colors_set ? form.foreground_color : System_color(BUTTON_TEXT));
    // The style is set on losing the focus too, which takes the bold away again.
    label->Set_font_style(focused ? "B" : "");
    // Set again, the caption is measured in its new font.
    label->Set_text(label->Text());
}

void Focus_changed(C_Form& form, bool focused) {
    const Ref<C_Control> sender = form.event_sender;
    if (sender.Is_null()) return;
    if (const Ref<C_Paint_lines> list = Ref_cast<C_Paint_lines>(sender); !list.Is_null()) {
        // The frame, the header tint and the current row's colours all depend on the focus, so the
        // list is repainted both on gaining and on losing it.
        list->Invalidate();
        list->Update_caret();
    }
    if (!Ref_cast<C_Button>(sender).Is_null() || !Ref_cast<C_Checkbox>(sender).Is_null())
        Tint_button(form, *sender, focused);
    Mark_label(form, sender, focused);
}

// ---- Keys, timer, wheel

template <class Form>
void Arm_refocus(Form& form) {
    // A later key replaces the target, so when several arrive before the timer fires, the last
    // sender gets the focus.
    form.Refocus_control = form.event_sender;
    // Made at the first use and then kept; it starts disabled, so nothing fires before the target
    // is set.
    if (form.Refocus_timer.Is_null()) form.Refocus_timer = New_timer_disabled(Ref_of(&form), Str(), kRefocus_ms);
    form.Refocus_timer->Set_enabled(true);
}

template <class Form>
void Key_down(Form& form) {
    // Remembered for Key_up, which compares it with the control where the key is released.
    form.Key_control = form.event_sender;
    // Only the keys common to all lists arm the timer here; a tree's extra keys do so on release.
    if (!Ref_cast<C_Paint_lines>(form.event_sender).Is_null() && Is_list_key(form.key_info.key_code))
        Arm_refocus(form);
}

// Lists move on key-up: the key reaches the list, which gets the focus back
// 20 ms later; buttons are pressed by Space, or Enter without a usable default.
template <class Form>
void Key_up(Form& form) {
    const Ref<C_Control> sender = form.event_sender;
    const int64_t key = form.key_info.key_code;
    const bool arrow = key >= kLeft && key <= kDown;
    // A key pressed on one control and released on another is ignored: Space pressed in a field
    // and released over a button doesn't press it. Arrows are exempt, so a list still moves when
    // the press was recorded elsewhere.
    if (sender.Get() != form.Key_control.Get() && !arrow) return;
    if (const Ref<C_Paint_lines> list = Ref_cast<C_Paint_lines>(sender); !list.Is_null()) {
        const bool tree = !Ref_cast<C_Paint_tree>(sender).Is_null();
        // Other keys end here as well: a list never goes on to the button handling below.
        if (!(tree ? Is_tree_key(key) : Is_list_key(key))) return;
        // The list handles the movement itself; this only hands it the key data of the release.
        list->Key_down(form.key_info);
        Arm_refocus(form);
        return;
    }
    Key_up_clicks(Ref_of(&form), form.Key_control);
}

template <class Form>
void Timer_fired(Form& form) {
    // Other timers of the window arrive here too and are passed over. The null test comes first,
    // because a missing sender would equal a refocus timer that was never made.
    if (form.event_sender.Is_null() || form.event_sender.Get() != form.Refocus_timer.Get()) return;
    // Makes the timer fire once per arming. It is stopped before the focus moves, so an arming
    // caused by that move isn't cancelled.
    form.Refocus_timer->Set_enabled(false);
    form.Focus_control(form.Refocus_control);
}

// The painted list under the pointer scrolls; answers whether there was one.
bool Wheel(C_Form& form) {
    const St_point p = form.Mouse_position();
    for (int64_t i = 0; i < form.controls.Count(); ++i) {
        const Ref<C_Paint_lines> list = Ref_cast<C_Paint_lines>(form.controls.Get(i));
        // Other controls under the pointer don't end the search, unlike in the hint search: a list
        // lying beneath one of them still scrolls.
        if (list.Is_null() || !list->Is_shown() || !Rect_contains_point(list->Bounds(), p)) continue;
        // A delta of 0.25 scrolls 0.75 of a page, and the clamp allows no more than one page at a
        // time.
        list->Scroll_lines(std::clamp(form.Wheel_delta() * 3, -1.0, 1.0));
        return true;
    }
    return false;
}

}  // namespace

// Colours all buttons and checkboxes afresh, not just the one whose focus changed, for use after
// the window's colours change. Passing the true focus state keeps the focused one marked.
void Tint_buttons(C_Form& form) {
    const Ref<C_Control> focused = form.Focused_control();
    for (const Ref<C_Control>& c : form.controls)
        if (!Ref_cast<C_Button>(c).Is_null() || !Ref_cast<C_Checkbox>(c).Is_null())
            Tint_button(form, *c, c.Get() == focused.Get());
}

// A letter is recognised by having two cases. 'Q' lowers to 'q' and is Latin; '7' has equal forms
// and is no letter here; a Cyrillic capital has a different lower form outside a to z and answers
// true. Characters without case answer false.
bool Is_non_latin_letter(uint32_t code_point) {
    const uint32_t lower = Char_lower(code_point);
    return Char_upper(code_point) != lower && !(lower >= 'a' && lower <= 'z');
}

// A box 16 points high gives print of 12; from 18 upward it stays at 14.
double Hint_font_size(double box_height) { return std::min(18.0, box_height) - 4; }

// ---- C_Form_common

void C_Form_common::Init() {
    C_Form::Init();
    if (Is_null_object() || registry.Is_null()) return;
    registry->direct_boxes = 1;
}

void C_Form_common::Release_fields() {
    Release_common_fields(*this);
    C_Form::Release_fields();
}

void C_Form_common::On_activate() {
    KX_NULL_RETURN();
    Bring_modal_child_forward(*this);
}

// The main window answers false and is left alone. Any other window is only hidden and answers
// true, so it keeps its contents for the next time it is shown.
bool C_Form_common::On_close_query() {
    KX_NULL_RETURN(false);
    if (Is_main_form()) return false;
    Hide();
    return true;
}

void C_Form_common::On_mouse_move() {
    KX_NULL_RETURN();
    Update_hint(*this);
}

bool C_Form_common::On_mouse_wheel() {
    KX_NULL_RETURN(false);
    return Wheel(*this);
}

void C_Form_common::On_focus_enter() {
    KX_NULL_RETURN();
    Focus_changed(*this, true);
}

void C_Form_common::On_focus_exit() {
    KX_NULL_RETURN();
    Focus_changed(*this, false);
}

void C_Form_common::On_theme_changed() {
    KX_NULL_RETURN();
    const Ref<C_Control> focused = Focused_control();
    // The label got its colour when the focus arrived, so it must be marked again to take on the
    // new theme's colour.
    if (!focused.Is_null()) Mark_label(*this, focused, true);
}

void C_Form_common::On_paint_control() {
    KX_NULL_RETURN();
    Paint_control(*this);
}

void C_Form_common::On_paint_item() {
    KX_NULL_RETURN();
    Paint_item(*this);
}

void C_Form_common::On_paint_table() {
    KX_NULL_RETURN();
    Paint_table_row(*this);
}

bool C_Form_common::On_key_down() {
    KX_NULL_RETURN(false);
    // The window's own record is made before the base handler runs, so Key_control is already set
    // for whatever that handler starts.
    Key_down(*this);
    return C_Form::On_key_down();
}

bool C_Form_common::On_key_press() {
    KX_NULL_RETURN(false);
    // A character event also counts as the start of a key, so the release is matched against the
    // control that received it.
    Key_control = event_sender;
    return C_Form::On_key_press();
}

bool C_Form_common::On_key_up() {
    KX_NULL_RETURN(false);
    // Key_up may start a click that closes the window, and the base handler still has to run on it
    // afterwards.
    KX_HOLD_SELF();
    Key_up(*this);
    return C_Form::On_key_up();
}

void C_Form_common::On_timer() {
    KX_NULL_RETURN();
    // The base handler follows for every timer, the refocus timer included.
    Timer_fired(*this);
    C_Form::On_timer();
}

// ---- C_Dialog_common

void C_Dialog_common::Release_fields() {
    Release_common_fields(*this);
    C_Dialog::Release_fields();
}

void C_Dialog_common::On_activate() {
    KX_NULL_RETURN();
    Bring_modal_child_forward(*this);
}

void C_Dialog_common::On_click() {
    KX_NULL_RETURN();
    // An override of this handler has to call it, or the default and cancel buttons no longer
    // close the dialog from here.
    Close_on_default_or_cancel(Ref_of(this));
}

void C_Dialog_common::On_mouse_move() {
    KX_NULL_RETURN();
    Update_hint(*this);
}

bool C_Dialog_common::On_mouse_wheel() {
    KX_NULL_RETURN(false);
    return Wheel(*this);
}

void C_Dialog_common::On_focus_enter() {
    KX_NULL_RETURN();
    Focus_changed(*this, true);
}

void C_Dialog_common::On_focus_exit() {
    KX_NULL_RETURN();
    Focus_changed(*this, false);
}

void C_Dialog_common::On_paint_control() {
    KX_NULL_RETURN();
    Paint_control(*this);
}

void C_Dialog_common::On_paint_item() {
    KX_NULL_RETURN();
    Paint_item(*this);
}

void C_Dialog_common::On_paint_table() {
    KX_NULL_RETURN();
    Paint_table_row(*this);
}

bool C_Dialog_common::On_key_down() {
    KX_NULL_RETURN(false);
    // Keeps the order used in C_Form_common, with the base call going to C_Dialog so that the
    // dialog's own key handling still takes place.
    Key_down(*this);
    return C_Dialog::On_key_down();
}

bool C_Dialog_common::On_key_press() {
    KX_NULL_RETURN(false);
    Key_control = event_sender;
    return C_Dialog::On_key_press();
}

bool C_Dialog_common::On_key_up() {
    KX_NULL_RETURN(false);
    // Closing is the usual result of a button pressed by key in a dialog, so the hold matters here
    // in particular.
    KX_HOLD_SELF();
    Key_up(*this);
    return C_Dialog::On_key_up();
}

void C_Dialog_common::On_timer() {
    KX_NULL_RETURN();
    // Returns the focus to the list before the dialog's own timer handling runs.
    Timer_fired(*this);
    C_Dialog::On_timer();
}
