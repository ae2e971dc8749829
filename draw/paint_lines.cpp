/*
 * Turns a line count and one line height into a scrollable content area, and converts between
 * scroll offsets, line numbers and y positions. The setters for the count, height and width end in
 * Update_content, which resizes the content, refreshes the caret and asks for a repaint. The
 * wheel, the keys and Scrolled all move the view through Set_first_visible_line, so its limits
 * hold for each of them. Visible_line_count is virtual: the table answers it without its header
 * line, and the scrolling here works with that answer.
 */
#include "draw/paint_lines.h"

#include <algorithm>
#include <cmath>

#include "gui/form.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/qx9_form.h"

KX_DEFINE(C_Paint_lines)

namespace {

bool Has_letter(const Str& s, char c) { return s.View().find(c) != std::string_view::npos; }

constexpr int64_t kPage_up = 33, kPage_down = 34, kEnd = 35, kHome = 36, kUp = 38, kDown = 40;

}  // namespace

Ref<C_Paint_lines> C_Paint_lines::Create_in_form(const Ref<C_Form>& form, const Str& name, const Str& options) {
    const Str lower = Str_lower(options.View());
    Ref<C_Paint_lines> list = New_control<C_Paint_lines>(form, name, [&](C_Paint_lines& l) {
        l.Vertical_bar = Has_letter(lower, 'v');
        l.Horizontal_bar = Has_letter(lower, 'h');
        l.Focusable = Has_letter(lower, 'f');
        l.Options = lower;
        l.Lines_count = 1;
        l.Scroll_step = 20.0;
    });
    // The count and step were written straight to the fields, so the content size is worked out
    // here: 1 line x 20 = 20 high.
    list->Update_content();
    list->Bitmap_width_margin = 20;
    list->Bitmap_height_margin = 20;
    return list;
}

void C_Paint_lines::Create_native() {
    KX_NULL_RETURN();
    C_Paintbox::Create_native();
    // Passes on the step stored so far, so a height chosen before the panel existed still reaches
    // it.
    C_QX9_drawing::Set_line_step(native_handle, Scroll_step);
}

void C_Paint_lines::Set_line_count(int64_t n) {
    KX_NULL_RETURN();
    Lines_count = std::max<int64_t>(n, 0);
    Update_content();
}

void C_Paint_lines::Set_line_height(double h) {
    if (Is_null_object()) return;
    Scroll_step = h < 0.001 ? 0.001 : h;
    C_QX9_drawing::Set_line_step(native_handle, h);
    Update_content();
}

void C_Paint_lines::Set_lines_width(double w) {
    if (Is_null_object()) return;
    // A width of 0 switches off the replacement in Set_content_size.
    Lines_width = std::max(w, 0.0);
    Update_content();
}

void C_Paint_lines::Update_content() {
    if (Is_null_object()) return;
    Set_content_size(Lines_width, static_cast<double>(Lines_count) * Line_height());
    Update_caret();
    if (!Keep_picture) Invalidate_rect(Rect_make(0, 0, Get_width(), Get_height()));
}

void C_Paint_lines::Set_content_size(double width, double height) {
    KX_NULL_RETURN();
    C_Paintbox::Set_content_size(Lines_width > 0 ? Lines_width : width, height);
}

int64_t C_Paint_lines::Visible_line_count() {
    KX_NULL_RETURN(0);
    const double h = Line_height();
    // A height of 90 with lines of 20 gives 4.5, so 4.
    return h > 0 ? static_cast<int64_t>(std::floor(Visible_rect().height / h)) : 0;
}

int64_t C_Paint_lines::First_visible_line() {
    const double h = Line_height();
    // nearbyint: halves to even under the default rounding mode.
    return h > 0 ? static_cast<int64_t>(std::nearbyint(Visible_rect().y / h)) : 0;
}

void C_Paint_lines::Set_first_visible_line(int64_t n) {
    if (Is_null_object()) return;
    const int64_t last_first = Lines_count - Visible_line_count();
    if (n > last_first) n = last_first;
    if (n == First_visible_line()) return;
    const double top = std::max(static_cast<double>(n) * Line_height(), 0.0);
    Scroll_y = top;
    // A program's move of the bar raises no scroll event here: repaint at once.
    if (Vertical_bar) C_QX9_drawing::Set_scroll_position(native_handle, Str("V"), top);
    Invalidate();
}

int64_t C_Paint_lines::Line_at_y(double y) {
    KX_NULL_RETURN(0);
    return static_cast<int64_t>(std::trunc(y / Line_height())) + First_visible_line();
}

void C_Paint_lines::Set_current_line(int64_t n) {
    KX_NULL_RETURN();
    // The select event can run the owner's code, and Update_caret still uses this object
    // afterwards.
    KX_HOLD_SELF();
    Current = n;
    C_QX9_form::Fire_select_for_control(native_handle);
    Update_caret();
}

double C_Paint_lines::Current_line_y() {
    KX_NULL_RETURN(0.0);
    return static_cast<double>(Current - First_visible_line()) * Line_height();
}

void C_Paint_lines::Set_caret_x(double x) {
    Caret_x = x;
    Update_caret();
}

void C_Paint_lines::Set_caret_width(double w) {
    Caret_width = w;
    Update_caret();
}

void C_Paint_lines::Set_caret_height(double h) {
    Caret_height = h;
    Update_caret();
}

bool C_Paint_lines::Is_focused() {
    if (Is_null_object()) return false;
    return form.Lock()->Focused_control().Get() == this;
}

void C_Paint_lines::Update_caret() {
    if (!Is_focused()) return;  // another control's caret is left alone
    if (Current >= 0 && Caret_width > 0) {
        // Caret_x counts from the content's left edge, so the horizontal scroll comes off: 150
        // with the view at 100 is shown at 50.
        C_QX9_drawing::Show_caret(native_handle, Caret_x - Visible_rect().x, Current_line_y(), Caret_width,
                                  Caret_height > 0 ? Caret_height : Line_height());
        Caret_shown = 1;
    } else if (Caret_shown) {
        C_QX9_drawing::Hide_caret(native_handle);
        Caret_shown = 0;
    }
}

void C_Paint_lines::Scroll_lines(double delta) {
    if (Is_null_object()) return;
    const int64_t visible = Visible_line_count();
    double step = -delta * static_cast<double>(visible);
    // A delta of 0, or a view with no whole line, moves one line down.
    if (std::fabs(step) < 1e-11) step = 1;
    const int64_t first = First_visible_line();
    int64_t target = first + static_cast<int64_t>(std::trunc(step));
    // The lower bound is applied last, because a list shorter than the view can make the upper one
    // negative.
    target = std::max<int64_t>(0, std::min(target, Lines_count - visible + 1));
    if (target == first) return;
    Set_first_visible_line(target);
    Invalidate();
}

void C_Paint_lines::Key_down(const St_key_info__C_Form& key) {
    KX_NULL_RETURN();
    const int64_t n = Lines_count, c = Current;
    if (n <= 0) return;
    const int64_t v = Visible_line_count();
    int64_t next;
    switch (key.key_code) {
        case kPage_up: next = std::max<int64_t>(0, c - v); break;
        case kPage_down: next = std::min(c + v, n - 1); break;
        case kEnd: next = n - 1; break;
        case kHome: next = 0; break;
        case kUp: next = c < 0 ? 0 : c - 1; break;
        case kDown: next = c < 0 ? 0 : std::min(c + 1, n - 1); break;
        default: return;
    }
    // Written directly, so no select event is raised here.
    Current = next;
    const int64_t f = First_visible_line();
    if (f > next)
        Set_first_visible_line(next);
    else if (f + v <= next)
        Set_first_visible_line(std::max<int64_t>(0, next - v + 1));
    Invalidate();
}

void C_Paint_lines::Scrolled() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Looks idle but applies the limit: a position within range returns early and keeps its
    // part-line offset, while one past the last page is pulled back.
    Set_first_visible_line(First_visible_line());
    Update_caret();
    C_Paintbox::Scrolled();
}

void C_Paint_lines::Set_cursor(int64_t kind) {
    KX_NULL_RETURN();
    C_QX9_drawing::Set_paint_cursor(native_handle, kind);
    C_Paintbox::Set_cursor(kind);
}
