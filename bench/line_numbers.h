// What the painting benchmarks share: the line list's picture (the visible
// part cleared, then each visible line's number) and its page-by-page scroll.
#pragma once

#include <cstdlib>
#include <string>

#include "draw/paint_lines.h"
#include "gui/form.h"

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

// Scrolls the list a page per step (wrapping at its end) and lets the form
// repaint it; `painted` counts the form's paints, and every step must paint.
inline void Scroll_pages(C_Paint_lines& list, C_Form& form, const int64_t& painted, int64_t& page, int steps) {
    const int64_t before = painted;
    const int64_t visible = list.Visible_line_count();
    for (int i = 0; i < steps; ++i) {
        page = (page + 1) % (list.Line_count() / visible);
        list.Set_first_visible_line(page * visible);
        form.Process_messages();
    }
    if (painted - before != steps) std::abort();
}
