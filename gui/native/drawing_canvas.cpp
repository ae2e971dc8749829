// Canvas drawing onto a bitmap's raster, with the pixel rules of the system's
// original platform: edges converted one by one and rounded half to even,
// rectangle and ellipse edges inclusive of the outline, a line without its end
// pixel, arcs clockwise on the screen, aliased shapes.
#include <QFont>
#include <QFontMetrics>
#include <QPolygon>

#include <cfenv>
#include <cmath>
#include <numbers>

#include "gui/native/drawing_p.h"
#include "gui/native/qt_text.h"

using namespace kx_drawing;

void (*kx_drawing::Text_probe)(Bitmap_id, const Str&, const QColor&, const QImage&, const QRect&, const QRect&) = nullptr;

namespace {

QColor Color_of(int64_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// An alpha byte as the grey the companion alpha bitmap is drawn with.
QColor Grey_of(int32_t a) { return QColor(a & 0xFF, a & 0xFF, a & 0xFF); }

bool Is_translation(const QTransform& t) {
    return t.m11() == 1 && t.m22() == 1 && t.m12() == 0 && t.m21() == 0 && t.type() <= QTransform::TxTranslate;
}

// One drawing call: the canvas state, its bitmap (the table stays locked for
// the call) and the converted lengths.
class Prepared {
public:
    explicit Prepared(Native_canvas_client& canvas) {
        canvas.Native_canvas(st);
        lock = Lock_table();
        e = Entry(st.target);
        if (!e) return;
        dpi = Raster_dpi(e->raster);
        Apply_clip();
    }
    bool Ok() const { return e != nullptr; }
    int Px(double v) const { return static_cast<int>(Qx9_drawing::To_pixels(v, st.unit, dpi)); }
    // Each edge on its own: the right edge is px(x + width), not px(x) + px(width).
    QRect Edges(double x, double y, double w, double h) const {
        const int l = Px(x), t = Px(y);
        return QRect(QPoint(l, t), QPoint(Px(x + w) - 1, Px(y + h) - 1));
    }
    // One shape: drawn with the canvas colours, then, with the alpha flag on a
    // 32-bit bitmap, again into the companion with the colours' alpha bytes.
    template <class F>
    void Draw(F&& shape) {
        {
            QPainter p;
            Begin(p, e->raster, false);
            shape(p);
        }
        if (!st.alpha || Depth_of(*e) != 32) return;
        if (e->alpha.isNull()) e->alpha = New_alpha_companion(e->raster.width(), e->raster.height());
        QPainter p;
        Begin(p, e->alpha, true);
        shape(p);
    }
    void Begin(QPainter& p, QImage& target, bool alpha_pass) {
        Begin_painter_on(p, target, *e);
        QPen pen(alpha_pass ? Grey_of(st.stroke_alpha) : Color_of(st.stroke_color));
        // Truncated; width 0 is the toolkit's thinnest (cosmetic) line.
        pen.setWidth(static_cast<int>(std::clamp(st.pen_width, 0.0, 10000.0)));
        pen.setJoinStyle(Qt::MiterJoin);
        if (st.outline == 1) pen.setStyle(Qt::NoPen);
        p.setPen(pen);
        p.setBrush(Brush(alpha_pass));
    }
    QBrush Brush(bool alpha_pass) const {
        // Solid, none, then the hatches in the order of the original platform's hatch styles.
        static constexpr Qt::BrushStyle kStyles[] = {Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,
                                                     Qt::VerPattern,   Qt::FDiagPattern, Qt::BDiagPattern,
                                                     Qt::CrossPattern, Qt::DiagCrossPattern};
        const int32_t i = st.fill_style >= 0 && st.fill_style < 8 ? st.fill_style : 0;
        return QBrush(alpha_pass ? Grey_of(st.fill_alpha) : Color_of(st.fill_color), kStyles[i]);
    }
    QFont Font() const {
        QFont f(Text_to_qt(st.font_name));
        // The whole points of the size; the raster's resolution turns them into pixels.
        f.setPointSize(std::max(1, static_cast<int>(std::clamp(st.font_size, 1.0, 10000.0))));
        f.setBold(st.bold);
        f.setItalic(st.italic);
        f.setUnderline(st.underline);
        f.setStrikeOut(st.strike_out);
        return f;
    }
    QRect Clip_rect() const {
        const int l = Px(st.clip_x), t = Px(st.clip_y);
        return QRect(l, t, Px(st.clip_width), Px(st.clip_height));
    }

    Native_canvas_state st;
    std::unique_lock<std::mutex> lock;
    Bitmap_entry* e = nullptr;
    double dpi = 96;

private:
    void Apply_clip() {
        if (st.clip_width == 0 && st.clip_height == 0) {
            e->clip.reset();
        } else if (Is_translation(e->transform)) {
            // The clip is in device pixels, so it moves with the origin.
            e->clip = Clip_rect().translated(static_cast<int>(std::lrint(e->transform.dx())),
                                             static_cast<int>(std::lrint(e->transform.dy())));
        }
        // Rotated or scaled: the clip stays as it was.
    }
};

// The point of an angle on a circle of radius 100 around the centre, truncated.
QPoint Angle_point(QPoint centre, double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    return centre + QPoint(static_cast<int>(std::trunc(100 * std::cos(a))), static_cast<int>(std::trunc(100 * std::sin(a))));
}

// The toolkit's angle (counter-clockwise, sixteenths of a degree) of a point seen from the centre.
double Toolkit_angle(QPoint centre, QPoint p) {
    return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180 / std::numbers::pi;
}

}  // namespace

int64_t Qx9_drawing::To_pixels(double v, int32_t unit, double dpi) {
    if (!std::isfinite(v)) return 0;
    double px = 0;
    switch (unit) {
        case 0: px = std::nearbyint(dpi * (v / 72)); break;
        case 1: px = std::trunc(v); break;
        case 2: px = std::nearbyint(v * dpi); break;
        case 3: px = std::nearbyint(dpi * (v / 2.54)); break;
        default: return 0;
    }
    // Far beyond any raster; kept so that sums of edges can't overflow.
    constexpr double kLimit = 1 << 30;
    return static_cast<int64_t>(std::clamp(px, -kLimit, kLimit));
}

double Qx9_drawing::From_pixels(double v, int32_t unit, double dpi) {
    switch (unit) {
        case 0: return v * 72 / dpi;
        case 1: return v;
        case 2: return v / dpi;
        case 3: return v * 2.54 / dpi;
        default: return 0;
    }
}

void Qx9_drawing::Fill_rect(Native_canvas_client& canvas, double x, double y, double width, double height) {
    Prepared d(canvas);
    if (!d.Ok()) return;
    const QRect r = d.Edges(x, y, width, height);
    if (d.st.fill_style == 1 || !r.isValid()) return;
    d.Draw([&](QPainter& p) { p.fillRect(r, p.brush()); });
}

void Qx9_drawing::Rectangle(Native_canvas_client& canvas, double x, double y, double width, double height) {
    Prepared d(canvas);
    if (!d.Ok()) return;
    const QRect r = d.Edges(x, y, width, height);
    if (!r.isValid()) return;
    d.Draw([&](QPainter& p) {
        if (d.st.fill_style != 1) p.fillRect(r, p.brush());
        if (d.st.outline == 1) return;
        // The outline over the fill, on the rectangle's own edge pixels.
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(r.topLeft(), QSize(r.width() - 1, r.height() - 1)));
    });
}

void Qx9_drawing::Line(Native_canvas_client& canvas, double x1, double y1, double x2, double y2) {
    Prepared d(canvas);
    if (!d.Ok()) return;
    d.Draw([&](QPainter& p) {
        QPen pen = p.pen();
        // A flat cap leaves the end pixel unset, as the original platform's lines do.
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(QPoint(d.Px(x1), d.Px(y1)), QPoint(d.Px(x2), d.Px(y2)));
    });
}

void Qx9_drawing::Ellipse(Native_canvas_client& canvas, double x, double y, double width, double height) {
    Prepared d(canvas);
    if (!d.Ok()) return;
    // Inscribed in the edges one pixel further out on the right and the bottom.
    const QRect r = d.Edges(x, y, width, height);
    d.Draw([&](QPainter& p) { p.drawEllipse(QRect(r.topLeft(), QSize(r.width(), r.height()))); });
}

void Qx9_drawing::Arc(Native_canvas_client& canvas, double x, double y, double width, double height,
                      double first_angle, double second_angle, bool pie) {
    Prepared d(canvas);
    if (!d.Ok()) return;
    const QRect r = d.Edges(x, y, width, height);
    const int l = r.left(), t = r.top(), rr = r.right() + 1, b = r.bottom() + 1;
    const QPoint centre((l + rr) / 2, (t + b) / 2);
    const double from = Toolkit_angle(centre, Angle_point(centre, first_angle));
    const double to = Toolkit_angle(centre, Angle_point(centre, second_angle));
    // Clockwise on the screen is a negative span for the toolkit; equal ends are a whole turn.
    double sweep = std::fmod(from - to, 360.0);
    if (sweep <= 0) sweep += 360;
    const int start16 = static_cast<int>(std::lrint(from * 16)), span16 = -static_cast<int>(std::lrint(sweep * 16));
    const QRect box(QPoint(l, t), QSize(rr - l - 1, b - t - 1));
    d.Draw([&](QPainter& p) {
        if (pie)
            p.drawPie(box, start16, span16);
        else
            p.drawArc(box, start16, span16);
    });
}

void Qx9_drawing::Polygon(Native_canvas_client& canvas, const DynAReal& xs, const DynAReal& ys, bool closed) {
    const int64_t n = xs.Count();
    if (n <= 0) return;
    Prepared d(canvas);
    if (!d.Ok()) return;
    QPolygon pts;
    for (int64_t i = 0; i < n; ++i) pts << QPoint(d.Px(xs.Get(i)), d.Px(ys.Get(i)));
    d.Draw([&](QPainter& p) {
        if (n == 1) {
            p.fillRect(QRect(pts[0], QSize(1, 1)), p.pen().color());
        } else if (closed) {
            p.drawPolygon(pts);
        } else {
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(pts);
        }
    });
}

void Qx9_drawing::Text_out(Native_canvas_client& canvas, double x, double y, const Str& text) {
    Prepared d(canvas);
    if (!d.Ok()) return;
    const bool clipped = d.st.clip_width != 0 || d.st.clip_height != 0;
    // The text's clip is the canvas clip where it stands, not moved with the origin.
    if (clipped) d.e->clip = d.Clip_rect();
    const QFont font = d.Font();
    const QFontMetrics fm(font, &d.e->raster);
    if (Text_probe) {
        // The box in device pixels as the raster holds it: moved with the origin, cut by the clip.
        const QRect whole =
            d.e->transform.mapRect(QRect(d.Px(x), d.Px(y), fm.horizontalAdvance(Text_to_qt(text)), fm.height()));
        const QRect box = (d.e->clip ? whole & *d.e->clip : whole) & d.e->raster.rect();
        Text_probe(d.st.target, text, Color_of(d.st.stroke_color), d.e->raster, whole, box);
    }
    d.Draw([&](QPainter& p) {
        p.setFont(font);
        p.setPen(QPen(p.pen().color()));  // text ignores the pen's style and width
        p.drawText(QPoint(d.Px(x), d.Px(y) + fm.ascent()), Text_to_qt(text));
    });
    if (clipped) d.e->clip.reset();
}

St_rect Qx9_drawing::Text_extent(Native_canvas_client& canvas, const Str& text) {
    St_rect r;
    Prepared d(canvas);
    if (!d.Ok()) return r;
    const QFontMetrics fm(d.Font(), &d.e->raster);
    r.width = From_pixels(fm.horizontalAdvance(Text_to_qt(text)), d.st.unit, d.dpi);
    r.height = From_pixels(fm.height(), d.st.unit, d.dpi);
    return r;
}

void Qx9_drawing::Reset_origin(Native_canvas_client& canvas) {
    Prepared d(canvas);
    if (d.Ok()) d.e->transform.reset();
}

void Qx9_drawing::Move_origin(Native_canvas_client& canvas, double dx, double dy) {
    Prepared d(canvas);
    if (!d.Ok()) return;
    // Multiplied onto the current transform: the move happens in its space.
    d.e->transform = QTransform::fromTranslate(d.Px(dx), d.Px(dy)) * d.e->transform;
}

void Qx9_drawing::Set_transform(Native_canvas_client& canvas, double m11, double m12, double m21, double m22,
                                double dx, double dy) {
    Native_canvas_state st;
    canvas.Native_canvas(st);
    auto lock = Lock_table();
    if (Bitmap_entry* e = Entry(st.target)) e->transform = QTransform(m11, m12, m21, m22, dx, dy);
}
