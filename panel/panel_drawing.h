// The shapes and texts the list's overlay, the open-with bar and the sort
// arrow draw go through one object, so a test can record them with the
// canvas state in force; the default draws on the canvas.
#pragma once

#include "draw/canvas.h"

class Panel_drawing {
public:
    virtual ~Panel_drawing() = default;
    virtual void Rectangle(C_Canvas& c, const Rect& r) { c.Rectangle(r); }
    virtual void Ellipse(C_Canvas& c, const Rect& r) { c.Ellipse(r); }
    virtual void Line(C_Canvas& c, const Point& from, const Point& to) { c.Line(from, to); }
    virtual void Polygon(C_Canvas& c, const DynARec<Point>& points) { c.Polygon(points, true); }
    virtual void Text_out(C_Canvas& c, const Point& at, const Str& text) { c.Text_out(at, text); }

    // The drawing in force (GUI thread only).
    static Panel_drawing& Current();
    // Puts a recorder in force (nullptr: the canvas's own again); answers the previous one.
    static Panel_drawing* Set(Panel_drawing* drawing);
};

// The sort direction's small triangle in a header of height `size`: at the
// column's right edge or its left, pointing up when descending. Pen and fill
// are the caller's.
void Draw_sort_arrow(bool at_right, bool descending, C_Canvas& canvas, double size, double right_x, double left_x);
