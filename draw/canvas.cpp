/*
 * Forwards drawing calls on a bitmap to the drawing bridge, passing the canvas itself so that the
 * bridge can ask for its state through Native_canvas. Init must run first, as it picks the native
 * surface and the default font. The canvas holds its bitmap weakly, so the two don't keep each
 * other alive. Text calls bring the font up to date before they draw or measure.
 */
#include "draw/canvas.h"

#include "draw/bitmap.h"
#include "gui/native/qx9_drawing.h"

KX_DEFINE(C_Canvas)

C_Canvas::C_Canvas(const Ref<C_Bitmap>& bitmap) : Bitmap(bitmap) {}

Ref<C_Canvas> C_Canvas::Create_for_bitmap(const Ref<C_Bitmap>& bitmap) { return Make<C_Canvas>(bitmap); }

void C_Canvas::Init() {
    if (Is_null_object()) return;
    // These defaults give an opaque black pen one pixel wide and an opaque white fill.
    Pen_color = Color_value(0xFF000000);
    Fill_color = -1;
    Pen_width = 1.0;
    Font = C_Font::Create_named(Str("Arial"), 10);
    // With no bitmap to lock, the canvas gets the surface that draws nothing.
    Ref<C_Bitmap> b = Bitmap.Lock();
    Native_surface = b.Is_null() ? C_QX9_drawing::Canvas_on_nothing() : C_QX9_drawing::Canvas_on_bitmap(*b);
}

void C_Canvas::Release_fields() {
    Bitmap = Weak<C_Bitmap>();
    Font = Ref<C_Font>();
    QX9_object::Release_fields();
}

void C_Canvas::Set_font(const Ref<C_Font>& font) {
    if (Is_null_object() || font.Is_null()) return;
    Font = font;
}

void C_Canvas::Clear() {
    KX_HOLD_SELF();
    Ref<C_Bitmap> b = Bitmap.Lock();
    if (b->Width <= 0 || b->Height <= 0) return;
    const int64_t pen = Pen_color, unit = Unit;
    // The bitmap's size is in pixels, so the unit is switched for this one call and put back
    // afterwards. An empty bitmap returns before the switch.
    Unit = PIXELS;
    C_QX9_drawing::Fill_rect(*this, 0, 0, static_cast<double>(b->Width + 1), static_cast<double>(b->Height + 1));
    Pen_color = pen;
    Unit = unit;
}

void C_Canvas::Rectangle(const Rect& r) { C_QX9_drawing::Rectangle(*this, r.x, r.y, r.width + 1, r.height + 1); }

void C_Canvas::Line(const Point& from, const Point& to) { C_QX9_drawing::Line(*this, from.x, from.y, to.x, to.y); }

void C_Canvas::Ellipse(const Rect& r) { C_QX9_drawing::Ellipse(*this, r.x, r.y, r.width, r.height); }

void C_Canvas::Arc(const Rect& r, const Point& angles, bool pie) {
    C_QX9_drawing::Arc(*this, r.x, r.y, r.width, r.height, angles.x, angles.y, pie);
}

void C_Canvas::Polygon(const DynARec<Point>& points, bool closed) {
    const int64_t n = points.Count();
    if (n < 2) return;
    DynAReal xs, ys;
    for (int64_t i = 0; i < n; ++i) {
        const Point p = points.Get(i);
        xs.Append(p.x);
        ys.Append(p.y);
    }
    C_QX9_drawing::Polygon(*this, xs, ys, closed);
}

void C_Canvas::Text_out(const Point& at, const Str& text) {
    if (text.View().empty()) return;
    // Apply compares the font's fields with those last applied, so a size or style set directly
    // takes effect here.
    Font->Apply();
    C_QX9_drawing::Text_out(*this, at.x, at.y, text);
}

Rect C_Canvas::Text_extent(const Str& text) {
    if (text.View().empty()) return Rect_empty();
    Font->Apply();
    return C_QX9_drawing::Text_extent(*this, text);
}

void C_Canvas::Reset_origin() { C_QX9_drawing::Reset_origin(*this); }

void C_Canvas::Move_origin(double dx, double dy) { C_QX9_drawing::Move_origin(*this, dx, dy); }

void C_Canvas::Native_canvas(Native_canvas_state& st) {
    KX_NULL_RETURN();
    st.target = Native_surface;
    // Colour and alpha travel separately: a pen of 0xFF000000 gives stroke_color 0 and
    // stroke_alpha 255. The masks also drop the sign extension in the upper word.
    st.stroke_color = Pen_color & 0xFFFFFF;
    st.fill_color = Fill_color & 0xFFFFFF;
    st.clip_x = Clip_rect.x;
    st.clip_y = Clip_rect.y;
    st.clip_width = Clip_rect.width;
    st.clip_height = Clip_rect.height;
    st.pen_width = Pen_width;
    st.outline = static_cast<int32_t>(Pen_style);
    st.fill_style = static_cast<int32_t>(Fill_style);
    st.font_name = Font->Name;
    st.font_size = Font->Size;
    st.bold = Font->Bold != 0;
    st.italic = Font->Italic != 0;
    st.underline = Font->Underline != 0;
    st.strike_out = Font->Strike_out != 0;
    st.unit = static_cast<int32_t>(Unit);
    st.stretch_quality = static_cast<int32_t>(Quality);
    st.alpha = Alpha != 0;
    st.stroke_alpha = static_cast<int32_t>((Pen_color >> 24) & 0xFF);
    st.fill_alpha = static_cast<int32_t>((Fill_color >> 24) & 0xFF);
}
