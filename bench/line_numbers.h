// The line list picture the painting benchmarks share: the visible part
// cleared, then each visible line's number, as the form's paint would write it.
#pragma once

#include <string>

#include "draw/paint_lines.h"

inline void Paint_line_numbers(C_Paint_lines& list) {
    const Ref<C_Canvas> c = list.Canvas;
    const double h = list.Line_height(), top = list.Visible_rect().y, height = list.Get_height();
    c->Pen_style = CLEAR_PEN;
    c->Fill_color = -1;
    c->Rectangle(Rect_make(0, 0, list.Get_width(), height));
    c->Pen_style = SOLID_PEN;
    for (int64_t i = static_cast<int64_t>(top / h); i < list.Line_count(); ++i) {
        const double y = static_cast<double>(i) * h - top;
        if (y >= height) break;
        c->Text_out(Point_make(8, y + 2), Str("Line " + std::to_string(i + 1)));
    }
}
