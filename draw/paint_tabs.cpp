/*
 * Keeps a strip of tabs in three parallel lists (caption, object, mark) and paints it, with the
 * tab geometry computed anew in each paint. Paint_cycle measures the captions, stores the layout
 * in Shapes and draws from it; hit testing, dragging and offset clamping then read the Shapes of
 * that last paint. Changes to the list or the active tab just invalidate, and a flag makes the
 * next paint scroll the active tab into view. The lists must therefore be changed together, and
 * positions are current only after a repaint.
 */
#include "draw/paint_tabs.h"

#include <algorithm>
#include <vector>

#include "base/text/real_math.h"
#include "gui/form.h"
#include "gui/native/qx9_form.h"

KX_DEFINE(C_Paint_tabs)

namespace {
// The text without its last character (UTF-8 continuation bytes go with it).
void Drop_last_character(std::string& s) {
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    // Removes the lead byte or a plain ASCII character. For "é", bytes C3 A9, the loop drops A9
    // and this line drops C3.
    if (!s.empty()) s.pop_back();
}
}  // namespace

Ref<C_Paint_tabs> C_Paint_tabs::Create_in_form(const Ref<C_Form>& form, const Str& name) {
    Ref<C_Paint_tabs> s = New_control<C_Paint_tabs>(form, name, [](C_Paint_tabs& t) {
        t.Vertical_bar = 0;
        t.Horizontal_bar = 0;
    });
    s->Set_content_size(1000, 22);
    s->Set_size(-2, 24);
    return s;
}

void C_Paint_tabs::Release_fields() {
    Captions.Clear();
    Objects.Clear();
    Marks.Clear();
    Shapes = Tab_shapes();
    C_Paintbox::Release_fields();
}

void C_Paint_tabs::Insert_tab(const Str& caption, const Ref<QX9_object>& object, int64_t index) {
    KX_NULL_RETURN();
    Captions.Insert(index, caption);
    Objects.Insert(index, Weak<QX9_object>(object));
    Marks.Insert(index, 0);
    Invalidate();
}

// The mark at this index is left as it was.
void C_Paint_tabs::Set_tab(const Str& caption, const Ref<QX9_object>& object, int64_t index) {
    KX_NULL_RETURN();
    Captions.Set(index, caption);
    Objects.Set(index, Weak<QX9_object>(object));
    Invalidate();
}

void C_Paint_tabs::Delete_tab(int64_t index) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (index >= 0 && index < Captions.Count()) {
        Captions.Delete_range(index, 1);
        Objects.Delete_range(index, 1);
        Marks.Delete_range(index, 1);
    }
    // True when the last tab was removed: taking out tab 3 of 4 leaves 3 tabs, and tab 2 becomes
    // active whichever was active before. Set_active_tab then does the repaint and fires the
    // event.
    if (Captions.Count() <= index) {
        Set_active_tab(index - 1);
        return;
    }
    // The tab that moved into the removed one's place stays active; an active
    // index left past the end (a tab before it went) names the last tab.
    if (Active >= Captions.Count()) Active = static_cast<int32_t>(Captions.Count() - 1);
    Bring_into_view = 1;
    C_QX9_form::Fire_select_for_control(native_handle);
    Invalidate();
}

// The target is the place the tab has after the move. In A B C D, moving 1 to 3 inserts B at 4 and
// deletes index 1, giving A C D B; moving 3 to 1 inserts D at 1 and deletes index 4, giving A D B
// C.
void C_Paint_tabs::Move_tab(int64_t from, int64_t to) {
    KX_NULL_RETURN();
    const int64_t n = Captions.Count();
    if (from < 0 || from >= n) return;  // nothing to move: copies of nothing would be added
    if (to > from && from == n - 1) return;
    // The values are copied out before the lists change, because an insertion in front shifts the
    // source index by one.
    const Str caption = Captions.Get(from);
    const Weak<QX9_object> object = Objects.Get(from);
    const uint8_t mark = Marks.Get(from);
    const int64_t at = to > from ? to + 1 : to;
    Captions.Insert(at, caption);
    Objects.Insert(at, object);
    Marks.Insert(at, mark);
    const int64_t old = from >= to ? from + 1 : from;
    Captions.Delete_range(old, 1);
    Objects.Delete_range(old, 1);
    Marks.Delete_range(old, 1);
    Invalidate();
}

void C_Paint_tabs::Set_active_tab(int64_t index) {
    KX_NULL_RETURN();
    if (index < 0 || index >= Captions.Count()) return;
    KX_HOLD_SELF();
    // The new index is stored before the select event fires, so a handler asking for the active
    // tab sees the new one.
    Active = static_cast<int32_t>(index);
    Bring_into_view = 1;
    Invalidate();
    C_QX9_form::Fire_select_for_control(native_handle);
}

double C_Paint_tabs::Visible_width() {
    KX_NULL_RETURN(0.0);
    double v = std::min(Get_width(), form.Lock()->Width());
    const int64_t monitors = C_QX9_form::Monitor_count();
    if (monitors > 0) {
        double left = 0, right = 0;
        for (int64_t i = 0; i < monitors; ++i) {
            const St_rect r = C_QX9_form::Monitor_rect(i);
            // The first monitor seeds both edges, so a desktop that does not include 0 is measured
            // correctly. Monitors from -1920 to 0 and from 0 to 1920 give a span of 3840.
            left = i == 0 ? r.x : std::min(left, r.x);
            right = i == 0 ? r.x + r.width : std::max(right, r.x + r.width);
        }
        v = std::min(v, right - left);
    }
    return v;
}

double C_Paint_tabs::Clamp_offset(double offset) {
    KX_NULL_RETURN(0.0);
    return Tab_clamp_offset(offset, Shapes, Visible_width(), Get_height());
}

void C_Paint_tabs::Text_at(const Str& text, double x, double y) {
    KX_NULL_RETURN();
    Canvas->Text_out(Point_make(x, y), text);
}

Str C_Paint_tabs::Fitted_caption(C_Canvas& canvas, const Str& caption, double width) {
    std::string text = caption.Text();
    const int64_t length = caption.Length();
    // The text is measured again after each cut. The bound of length - 1 cuts leaves one character
    // standing, and an empty or one-character caption comes back whole.
    for (int64_t k = 0; k < length - 1 && canvas.Text_extent(Str(text)).width >= width; ++k) Drop_last_character(text);
    return Str(std::move(text));
}

void C_Paint_tabs::Call_paint_hook(int64_t item) {
    Painting_item = item;
    Paint_item_hook();
}

void C_Paint_tabs::Paint_cycle() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    C_Paintbox::Paint_cycle();
    C_Canvas& c = *Canvas;
    c.Reset_origin();
    const double h = Get_height(), w = Get_width();
    const Ref<C_Form> f = form.Lock();
    c.Fill_color = f->colors_set ? f->background_color : System_color(SCROLLBAR);
    c.Font->Name = Font_name();
    c.Font->Size = Font_size();
    c.Font->Bold = false;
    // Called after the default colours and font are set and before the strip is cleared, so a hook
    // can still change the background.
    Call_paint_hook(-1);
    const int64_t pen = c.Pen_color;
    c.Pen_color = c.Fill_color;
    c.Clear();
    c.Pen_color = pen;

    // One measurement of all captions: every tab the same height whatever its letters.
    std::string all;
    for (const Str& caption : Captions) all += caption.Text();
    // All captions are measured as one string, and the added "$" gives it a height even when there
    // are no tabs or no text.
    Tab_height = c.Text_extent(Str(all + "$")).height + 2;
    std::vector<double> widths;
    for (const Str& caption : Captions) widths.push_back(c.Text_extent(caption).width);
    Shapes = Tab_layout(widths, Tab_height, h, Offset, Active, Max_tab_width);

    // The active tab last, each tab over the neighbour further from it.
    const int64_t n = Captions.Count();
    // With 5 tabs and tab 2 active the order is 0, 1, 4, 3, 2. Should the active index lie past
    // the end, this first loop draws all tabs and the second none.
    for (int64_t j = 0; j < n && j < Active; ++j) Draw_tab(j, h);
    for (int64_t j = n - 1; j >= Active && j >= 0; --j) Draw_tab(j, h);

    if (Bring_into_view) {
        // Cleared before scrolling, so the repaints that follow the scroll do not start it again.
        // The step comes after the layout because it needs the new Shapes.
        Bring_into_view = 0;
        if (n > 0) Scroll_active_into_view(h, w);
    }
    Call_paint_hook(-2);
}

void C_Paint_tabs::Draw_tab(int64_t j, double h) {
    C_Canvas& c = *Canvas;
    const Ref<C_Form> f = form.Lock();
    // Colours and boldness are set afresh for each tab before its hook runs, so a hook's choice
    // for one tab does not carry over to the next.
    c.Pen_color = f->colors_set ? f->foreground_color : System_color(WINDOW_FRAME);
    c.Fill_color = f->colors_set ? f->background_color : System_color(BUTTON);
    c.Font->Bold = false;
    Call_paint_hook(j);
    if (Canvas.Is_null()) return;  // the hook ended the paint
    DynARec<Point> corners;
    // Corners are stored four per tab, so tab 2 owns entries 8 to 11.
    for (int k = 0; k < 4; ++k) corners.Append(Shapes.Corners.Get(j * 4 + k));
    c.Polygon(corners, true);

    // The active tab's caption sits an eighth of the tab height higher: 2 points for a height of
    // 16.
    const double t = Tab_height, lift = j == Active ? t / 8 : 0;
    const Rect bounds = Points_bounds(corners.Get(0), corners.Get(1), corners.Get(2), corners.Get(3));
    const Rect clip = c.Clip_rect;
    c.Clip_rect = bounds;
    const Str caption = Fitted_caption(c, Captions.Get(j), bounds.width);
    const double x = corners.Get(0).x + t / 2, y = h - t - 1 - lift;
    if (Marks.Get(j)) {
        const int64_t pen = c.Pen_color;
        c.Pen_color = Mark_color;
        // The shadow is two copies in the mark colour, 0.65 and 1 above the caption's own
        // position, drawn first so that the caption lies over them.
        c.Text_out(Point_make(x, h - t - 1.65 - lift), caption);
        c.Text_out(Point_make(x, h - t - 2 - lift), caption);
        c.Pen_color = pen;
    }
    c.Text_out(Point_make(x, y), caption);
    c.Clip_rect = clip;
}

void C_Paint_tabs::Scroll_active_into_view(double h, double w) {
    const double visible = std::min(Visible_rect().width, w);
    Saved_offset = Offset;
    Target_offset = Clamp_offset(Tab_view_target(Shapes, Active, Offset, h, w, visible));
    // Without a real change of offset no animation is started.
    if (Real_approx_equal(Target_offset, Offset)) return;
    Offset = Target_offset;
    // The next tick repaints with the new offset.
    Start_animation(1, 30);
}

void C_Paint_tabs::Mouse_down_hook() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const bool left = Mouse_button() == 1;
    const Point p = Mouse_position();
    Dragging = left;
    // The drag's starting values are stored before Set_active_tab, whose event runs the owner's
    // code. The press selects a tab with any button, but only the left one starts a drag.
    Press_x = p.x;
    Offset_at_press = Offset;
    const int64_t hit = Tab_hit(Shapes, Active, Offset, p.x, p.y);
    if (hit >= 0) Set_active_tab(hit);
    // A strip whose tabs all fit is not dragged.
    const int64_t last = Shapes.Lefts.Count() - 1;
    if (left && Real_approx_equal(Offset, 0) &&
        Shapes.Lefts.Get(last) + Shapes.Widths.Get(last) <= Visible_width())
        Dragging = 0;
}

void C_Paint_tabs::Mouse_move_hook() {
    KX_NULL_RETURN();
    if (!Dragging) {
        C_Paintbox::Mouse_move_hook();
        return;
    }
    // The offset is computed from the press, not from the previous move: pressed at 100 with
    // offset -20, a pointer at 70 gives -50 before clamping. A pointer that went beyond the limit
    // thus finds its tab again on the way back.
    Offset = Clamp_offset(Mouse_position().x - Press_x + Offset_at_press);
    Handled = 1;
    Invalidate();
}

void C_Paint_tabs::Mouse_up_hook() {
    KX_NULL_RETURN();
    Dragging = 0;
}

void C_Paint_tabs::Animation_tick() {
    KX_NULL_RETURN();
    Invalidate();
    C_Paintbox::Animation_tick();
}
