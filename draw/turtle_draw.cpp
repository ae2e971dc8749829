// Turtle_draw: the interpreter's two passes on a canvas, then the frames of
// the button's parts.
#include "draw/canvas.h"
#include "draw/turtle.h"

namespace {

// The interpreter's drawing, on the canvas.
class Canvas_pen final : public Turtle_pen {
public:
    explicit Canvas_pen(C_Canvas& canvas) : c_(canvas) {}
    void Line(const St_point& from, const St_point& to) override { c_.Line(from, to); }
    void Fill_triangle(const St_point& a, const St_point& b, const St_point& c, int64_t color) override {
        // Polygon draws with whatever colours and style the canvas holds, so they are swapped for
        // one triangle and put back. The style matters most: Turtle_draw restores both colours and
        // the pen width itself, but not the fill style.
        const int64_t pen = c_.Pen_color, fill = c_.Fill_color, style = c_.Fill_style;
        c_.Pen_color = color;
        c_.Fill_color = color;
        c_.Fill_style = SOLID_BRUSH;
        DynARec<Point> points;
        points.Append(a);
        points.Append(b);
        points.Append(c);
        c_.Polygon(points, true);
        c_.Pen_color = pen;
        c_.Fill_color = fill;
        c_.Fill_style = style;
    }

private:
    C_Canvas& c_;
};

constexpr int64_t kBlack = Color_value(0xFF000000);
constexpr int64_t kWhite = Color_value(0xFFFFFFFF);

// One cell's frame over the icon; fg and bg are the canvas colours on entry.
void Draw_frame(C_Canvas& c, int64_t style, const Rect& cell, int64_t fg, int64_t bg) {
    const double l = cell.x, t = cell.y, w = cell.width, h = cell.height;
    // Only the fill colour and style are kept here. The pen colour is left changed, which works
    // because every drawing style sets it before its first stroke and Turtle_draw restores it
    // after the last cell.
    const int64_t fill = c.Fill_color, fill_style = c.Fill_style;
    switch (style) {
        case 1:
            c.Pen_color = fg;
            c.Fill_style = CLEAR_BRUSH;
            c.Rectangle(Rect_make(l, t, w - 1, h - 1));
            break;
        case 2:
            c.Pen_color = c.Fill_color = bg;  // top and left edge
            c.Rectangle(Rect_make(l, t, w, 1));
            c.Rectangle(Rect_make(l, t, 1, h));
            // For a cell 20 by 10 at 0,0 the bottom strip lies at y 9 and the right strip at x 19,
            // from y 1 with height 9, so the top right corner keeps the colour of the top edge.
            c.Pen_color = c.Fill_color = Color_average(kBlack, fg);  // bottom and right edge
            c.Rectangle(Rect_make(l, t + h - 1, w, 1));
            c.Rectangle(Rect_make(l + w - 1, t + 1, 1, h - 1));
            c.Pen_color = Color_average(kWhite, fg);
            c.Fill_style = CLEAR_BRUSH;
            c.Rectangle(Rect_make(l + 1, t + 1, w - 2, h - 2));
            break;
        case 3:
            c.Pen_color = fg;  // inner top and left
            c.Line(Point_make(l + 2, t + 2), Point_make(l + w - 4, t + 2));
            c.Line(Point_make(l + 2, t + 2), Point_make(l + 2, t + h - 4));
            c.Pen_color = Color_average(kWhite, bg);  // bottom and right edge
            c.Line(Point_make(l + 1, t + h - 1), Point_make(l + w, t + h - 1));
            c.Line(Point_make(l + w - 1, t + h), Point_make(l + w - 1, t + 1));
            c.Pen_color = Color_average(kBlack, fg);
            c.Fill_style = CLEAR_BRUSH;
            c.Rectangle(Rect_make(l + 1, t + 1, w - 2, h - 2));
            break;
        default: break;
    }
    c.Fill_color = fill;
    c.Fill_style = fill_style;
}

}  // namespace

void Turtle_draw(const Ref<C_Canvas>& canvas, const Turtle_state& start, std::string_view program) {
    if (canvas.Is_null()) return;
    C_Canvas& c = *canvas;
    const int64_t fg = c.Pen_color, bg = c.Fill_color;
    const double pen_width = c.Pen_width;
    // Decided once from the whole program and passed down, so a repeated body without "C" or "A"
    // of its own still moves by the same rule as the text around it.
    const bool exact = Turtle_is_exact(program);
    Canvas_pen pen(c);

    // A disabled icon has fills only when its disabled fill colour has an alpha.
    const bool disabled_fills = ((static_cast<uint64_t>(start.Disabled_fill_color) >> 24) & 0xFF) != 0;
    if (!start.Disabled || disabled_fills) {
        // Each pass runs on its own copy of `start`, because a run moves the position, heading and
        // pen state. Fills go first so that the lines end up on top.
        Turtle_state fill = start;
        fill.Fill_pass = true;
        if (start.Disabled) fill.Fill_color = start.Disabled_fill_color;
        Turtle_run(pen, fill, program, exact);
    }
    Turtle_state lines = start;
    lines.Fill_pass = false;
    c.Pen_color = start.Disabled ? start.Disabled_icon_color : start.Icon_color;
    c.Pen_width = start.Pen_width;
    Turtle_run(pen, lines, program, exact);

    // A count of 0 gives one cell as wide as the box; a box 90 wide with 3 parts gives cells 30
    // wide at offsets 0, 30 and 60.
    const int64_t n = start.Part_count < 1 ? 1 : start.Part_count;
    const double cell_width = start.Box.width / static_cast<double>(n);
    for (int64_t i = 0; i < n; ++i) {
        int64_t style = start.Frame_style;
        // In a box of several parts only the pressed one looks pressed. With Pressed_part at -1
        // all of them turn raised, while a single cell keeps style 3 whatever Pressed_part says.
        if (n > 1 && style == 3 && i != start.Pressed_part) style = 2;
        const Rect cell = Rect_make(start.Box.x + static_cast<double>(i) * cell_width, start.Box.y, cell_width,
                                    start.Box.height);
        // The entry colours are passed along because the canvas pen holds the icon colour by now.
        Draw_frame(c, style, cell, fg, bg);
    }
    c.Pen_color = fg;
    c.Fill_color = bg;
    c.Pen_width = pen_width;
}
