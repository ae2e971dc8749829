// The open-with bar: numbered buttons for the programs associated with the
// selection, in the side area right of the list's columns or in the status
// line, with the process boxes after them.
#include <algorithm>

#include "draw/canvas.h"
#include "draw/paint_table.h"
#include "panel/directory.h"
#include "panel/panel_drawing.h"

double C_Directory::Build_open_with_bar(const Ref<C_Canvas>& canvas, const Point& origin, bool draw_caption,
                                        bool vertical) {
    KX_NULL_RETURN(vertical ? origin.y : origin.x);
    (void)canvas;
    (void)draw_caption;
    Process_box_top = -1;
    return vertical ? origin.y : origin.x;
}

void C_Directory::Draw_button_text(const Str& text, const Rect& r) {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null() || table->Canvas.Is_null()) return;
    C_Canvas& c = *table->Canvas;
    Panel_drawing& draw = Panel_drawing::Current();
    const Rect extent = c.Text_extent(text);
    if (extent.width <= r.width) {
        draw.Text_out(c, Point_make(r.x + std::max((r.width - extent.width) / 2, 0.0),
                                    r.y + std::max((r.height - extent.height) / 2, 0.0)),
                      text);
        return;
    }
    // Each following line shows the next piece: the text moved left by the
    // box's width, clipped to the box.
    const Rect clip = c.Clip_rect;
    c.Clip_rect = r;
    Point at = Point_make(r.x, r.y);
    draw.Text_out(c, at, text);
    for (int line = 1; line < 6; ++line) {
        at = Point_make(at.x - r.width, at.y + extent.height);
        if (at.x + extent.width <= Rect_right(r) || at.y >= Rect_bottom(r)) break;
        draw.Text_out(c, at, text);
    }
    c.Clip_rect = clip;
}
