// The base of every owner-drawn control: a control bound to a native paint
// panel with up to two scroll bars, a scrollable content area in points, the
// dirty rectangle of what is to be repainted and an off-screen bitmap that
// the panel copies to the screen.
//
// Painting happens only when the panel asks for it: Paint_cycle, then the
// form's On_paint_control while Repaint_requested is set, then End_paint, then
// the panel shows the bitmap. Invalidating never draws; an expose without
// invalidation only shows the bitmap again.
#pragma once

#include "draw/bitmap.h"
#include "gui/control.h"

KX_DECLARE(C_Paintbox)

class C_Paintbox : public C_Control, public Native_paintbox_client {
    KX_CLASS(C_Paintbox)
public:
    // Cursor kinds of Set_cursor (inside paint boxes these names hide the
    // colour HELP and the fill style CROSS: write ::HELP and ::CROSS there).
    enum : int64_t {
        ARROW = 0,
        IBEAM = 1,
        NO = 2,
        CROSS = 3,
        HAND = 4,
        WAIT = 5,
        APP_START = 6,
        UP_ARROW = 7,
        SIZE_ALL = 8,
        SIZE_WE = 9,
        SIZE_NS = 10,
        SIZE_NESW = 11,
        SIZE_NWSE = 12,
        HELP = 13,
    };

    uint8_t Vertical_bar = 0;        // option "v"
    uint8_t Horizontal_bar = 0;      // option "h"
    uint8_t Focusable = 0;           // option "f" (the line list's creators)
    Str Options;                     // as given to a line list's creator
    uint8_t Whole_repaint_pending = 0;
    Rect Dirty;                      // visible coordinates
    uint8_t Repaint_requested = 0;
    double Content_width = 0, Content_height = 0;
    double Scroll_step = 1.0;        // vertical; the line list's line height
    double Scroll_x = 0, Scroll_y = 0;
    Ref<C_Bitmap> Bitmap;            // off-screen picture
    int64_t Bitmap_width_margin = 0, Bitmap_height_margin = 0;  // percent
    uint8_t Painting = 0;
    Ref<C_Canvas> Canvas;            // the bitmap's canvas, during a paint only
    Rect Clip_rect;                  // positive width and height: painting is clipped to it
    uint8_t Cursor_kind = 0;
    KX_FIELDS(C_Control, Options, Dirty, Content_width, Content_height, Scroll_step, Scroll_x, Scroll_y, Bitmap,
              Canvas, Clip_rect)
public:
    // A box on the form: options "v" and "h" (any case) give the scroll bars;
    // the content starts at the size of the paint area.
    static Ref<C_Paintbox> Create_in_form(const Ref<C_Form>& form, const Str& name, const Str& options);
    void Release_fields() override;

    // ---- Slots of the control.
    void Create_native() override;
    // During a paint the bitmap's size, else the control's (points).
    double Get_width() override;
    double Get_height() override;
    // The paint area (points), without the scroll bars.
    double Client_width() override;
    double Client_height() override;
    // The background colour, then a whole repaint.
    void Set_back_color(int64_t color) override;
    // The ground it takes from its form changed: the next paint starts on a
    // fresh picture in the new ground, not over the kept one.
    void Repaint_on_new_ground();
    // A move while a whole repaint is pending and a button is down stops here.
    void Mouse_move_hook() override;
    void Scrolled() override;

    // ---- Added operations (descendants override them).
    virtual void Begin_update();
    virtual void End_update();
    // The panel shows its picture again; the contents are redrawn only if something asked for it.
    virtual void Refresh();
    // Nothing while a whole repaint is pending.
    virtual void Invalidate();
    // A width or height of 0 or less keeps the old one.
    virtual void Set_content_size(double width, double height);
    // Clamped into the content; moves the bars; does not invalidate.
    virtual void Scroll_to(const Point& at);
    // Descendants call it first, then draw when Repaint_requested is set.
    void Paint_cycle() override;
    void End_paint() override;
    // Kinds of 14 or more are stored and leave the cursor unchanged.
    virtual void Set_cursor(int64_t kind);

    void Invalidate_rect(const Rect& r);
    Rect Dirty_rect() { return Dirty; }
    // "h"/"H" the width, "v"/"V" the height of the paint area (points); 0 for another letter.
    double Paint_area_size(const Str& letter);
    // The content now visible: the scroll position and the paint area's size.
    Rect Visible_rect();

    // Native_paintbox_client (the panel calls these on live boxes only)
    bool Native_repaint_requested() override { return Repaint_requested != 0; }  // null-safe
    Bitmap_id Native_offscreen_bitmap() override { return Bitmap->Native_bitmap_id; }  // null-safe
    void Native_scrolled() override;
};
