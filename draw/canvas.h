// The drawing state of one bitmap (pen, fill, font, unit, clip rectangle,
// origin) with its drawing operations. Callers set the fields directly; every
// operation hands them to the drawing bridge, which reads them afresh and
// turns lengths in the canvas unit into device pixels.
#pragma once

#include "draw/colors.h"
#include "draw/font.h"
#include "gui/native/drawing_client.h"

KX_DECLARE(C_Bitmap)
KX_DECLARE(C_Canvas)

// Units of the lengths given to a canvas.
enum : int64_t { POINTS = 0, PIXELS = 1, INCHES = 2, CENTIMETERS = 3 };
// Pen styles.
enum : int64_t { SOLID_PEN = 0, CLEAR_PEN = 1 };
// Fill styles: solid, none and the six hatch patterns.
enum : int64_t {
    SOLID_BRUSH = 0,
    CLEAR_BRUSH = 1,
    HORIZONTAL = 2,
    VERTICAL = 3,
    DIAGONAL = 4,
    BDIAGONAL = 5,
    CROSS = 6,
    DIAGONAL_CROSS = 7,
};
// Stretching of bitmaps drawn into a canvas: HIGH and MEDIUM smooth, LOW plain.
enum : int64_t { HIGH = 0, MEDIUM = 1, LOW = 2 };

class C_Canvas : public QX9_object, public Native_canvas_client {
    KX_CLASS(C_Canvas)
public:
    explicit C_Canvas(const Ref<C_Bitmap>& bitmap = Ref<C_Bitmap>());

    Weak<C_Bitmap> Bitmap;           // the bitmap drawn into; the bitmap owns its canvas
    Bitmap_id Native_surface;        // the bitmap's native surface; none: draws nothing
    int64_t Pen_color = Color_value(0xFF000000);
    int64_t Fill_color = -1;         // opaque white
    uint8_t Alpha = 0;               // 32-bit bitmaps: shapes also go to the companion alpha bitmap
    Rect Clip_rect;                  // canvas unit; 0 by 0: no clipping
    double Pen_width = 1.0;          // whole device pixels, whatever the unit
    int64_t Pen_style = SOLID_PEN;
    int64_t Fill_style = SOLID_BRUSH;
    Ref<C_Font> Font;
    int64_t Unit = POINTS;
    int64_t Quality = HIGH;
    KX_FIELDS(QX9_object, Bitmap, Pen_color, Fill_color, Alpha, Clip_rect, Pen_width, Pen_style, Fill_style, Font,
              Unit, Quality)
public:
    // A canvas on the bitmap (only C_Bitmap.Canvas makes one).
    static Ref<C_Canvas> Create_for_bitmap(const Ref<C_Bitmap>& bitmap);
    void Init() override;
    void Release_fields() override;

    // A null font, or a call on the null canvas, changes nothing.
    void Set_font(const Ref<C_Font>& font);
    // The whole bitmap in the fill colour, whatever the unit; pen colour and unit kept.
    void Clear();
    // Filled and framed one unit wider and higher than given, as x..x + width + 1.
    void Rectangle(const Rect& r);
    void Line(const Point& from, const Point& to);
    // Inscribed in the rectangle, right and bottom pixel edges one further out.
    void Ellipse(const Rect& r);
    // From the angle angles.x to angles.y (degrees, clockwise on the screen); a pie when `pie`.
    void Arc(const Rect& r, const Point& angles, bool pie);
    // Closed and filled, or an open polyline; fewer than two points draw nothing.
    void Polygon(const DynARec<Point>& points, bool closed);
    // Top-left corner at the point, in the pen colour, nothing behind the glyphs.
    void Text_out(const Point& at, const Str& text);
    // (0, 0, width, height) in the canvas unit; an empty text gives the empty rectangle.
    Rect Text_extent(const Str& text);
    void Reset_origin();
    // Adds up: later drawing is relative to the moved origin.
    void Move_origin(double dx, double dy);

    // Native_canvas_client
    void Native_canvas(Native_canvas_state& state) override;
};
