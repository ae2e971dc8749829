/*
 * Keeps an off-screen bitmap, a dirty rectangle and a scroll position for a native paint panel.
 * Invalidate and Invalidate_rect record what has to be redrawn and tell the panel; Paint_cycle
 * then makes the bitmap fit, sets Canvas and prepares the background, and End_paint drops Canvas
 * and clears the requests. The two must be paired: Whole_repaint_pending blocks further
 * invalidations until End_paint resets it. Between them Painting is set, and the width and height
 * reported are the bitmap's. The scroll position lives both in the fields and in the native bars,
 * and Visible_rect settles which one counts.
 */
#include "draw/paintbox.h"

#include <algorithm>
#include <cmath>

#include "gui/form.h"
#include "gui/native/qx9_drawing.h"

KX_DEFINE(C_Paintbox)

namespace {

// The bitmap's side fits a length (pixels) when it is at least the length and
// at most the length plus the margin.
bool Side_fits(int64_t side, int64_t length, int64_t margin) {
    // In whole pixels, rounded down: with a margin of 10, a length of 200 accepts sides from 200
    // to 220, and a length of 15 accepts 15 and 16. Margin 0 asks for an exact match.
    return side >= length && side <= length * (100 + margin) / 100;
}

bool Has_letter(const Str& s, char c) { return s.View().find(c) != std::string_view::npos; }

}  // namespace

Ref<C_Paintbox> C_Paintbox::Create_in_form(const Ref<C_Form>& form, const Str& name, const Str& options) {
    const Str lower = Str_lower(options.View());
    Ref<C_Paintbox> box = New_control<C_Paintbox>(form, name, [&](C_Paintbox& b) {
        b.Vertical_bar = Has_letter(lower, 'v');
        b.Horizontal_bar = Has_letter(lower, 'h');
    });
    // Needs the native panel, so it follows the creation. "H" asks for the width and "V" for the
    // height.
    box->Set_content_size(box->Paint_area_size(Str("H")), box->Paint_area_size(Str("V")));
    return box;
}

void C_Paintbox::Release_fields() {
    Canvas = Ref<C_Canvas>();
    Bitmap = Ref<C_Bitmap>();
    Options = Str();
    C_Control::Release_fields();
}

// The panel's options are read from the flags here, so Vertical_bar, Horizontal_bar and Focusable
// must have their values before this runs.
void C_Paintbox::Create_native() {
    KX_NULL_RETURN();
    Checkable = 1;
    Can_stretch = 1;  // a list, table or tree may take the rest of its column
    std::string letters;
    if (Vertical_bar) letters += 'V';
    if (Horizontal_bar) letters += 'H';
    if (Focusable) letters += 'F';
    native_handle = C_QX9_drawing::Create_paint_box(form.Lock()->native_handle, Ref_of(this), Str(letters));
}

double C_Paintbox::Get_width() {
    KX_NULL_RETURN(0.0);
    // The bitmap may be larger than the control by its margin, and drawing code that asks for the
    // size during a paint covers that margin too.
    return Painting ? Pixels_to_points(static_cast<double>(Bitmap->Width)) : C_Control::Get_width();
}

double C_Paintbox::Get_height() {
    KX_NULL_RETURN(0.0);
    return Painting ? Pixels_to_points(static_cast<double>(Bitmap->Height)) : C_Control::Get_height();
}

double C_Paintbox::Client_width() {
    KX_NULL_RETURN(0.0);
    return C_QX9_drawing::Paint_area_width(native_handle);
}

double C_Paintbox::Client_height() {
    KX_NULL_RETURN(0.0);
    return C_QX9_drawing::Paint_area_height(native_handle);
}

void C_Paintbox::Set_back_color(int64_t color) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    C_Control::Set_back_color(color);
    Invalidate();
}

void C_Paintbox::Repaint_on_new_ground() {
    KX_NULL_RETURN();
    // During a paint the bitmap stays, because Canvas and the reported size belong to it.
    // Otherwise dropping it makes the next Paint_cycle create a new one, which is cleared even
    // when the box has no colour of its own.
    if (!Painting) Bitmap = Ref<C_Bitmap>();
    Invalidate();
}

void C_Paintbox::Mouse_move_hook() {
    KX_NULL_RETURN();
    // Moves over a box that waits for its whole repaint don't reach the form while a button is down.
    if (Whole_repaint_pending && Mouse_button() != 0) Handled = 1;
}

void C_Paintbox::Scrolled() {
    KX_NULL_RETURN();
    Invalidate();
}

void C_Paintbox::Native_scrolled() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Scrolled();
}

void C_Paintbox::Begin_update() { C_QX9_drawing::Begin_update(native_handle); }

void C_Paintbox::End_update() { C_QX9_drawing::End_update(native_handle); }

void C_Paintbox::Refresh() {
    if (Is_null_object()) return;
    // Only the panel's repaint is wanted: the flags of a real invalidation are
    // kept as they were, so one that comes later still redraws the contents.
    const uint8_t requested = Repaint_requested, pending = Whole_repaint_pending;
    const Rect dirty = Dirty;
    Invalidate();
    Repaint_requested = requested;
    Whole_repaint_pending = pending;
    Dirty = dirty;
}

void C_Paintbox::Invalidate() {
    if (Is_null_object() || Whole_repaint_pending) return;
    Repaint_requested = 1;
    Dirty = Rect_make(0, 0, Get_width(), Get_height());
    C_QX9_drawing::Invalidate_paint_area(native_handle);
    // Widened only after the panel has been told: a box that grows before the paint still lies
    // wholly inside Dirty.
    Dirty.width = 1000000;
    Dirty.height = 1000000;
    Whole_repaint_pending = 1;
}

void C_Paintbox::Invalidate_rect(const Rect& r) {
    if (Is_null_object() || Whole_repaint_pending) return;
    // An empty rectangle is replaced, not joined, as its corner at 0,0 would stretch the union to
    // the origin. Otherwise the result spans both: (10, 10, 20, 20) and (50, 0, 10, 10) give (10,
    // 0, 50, 30).
    if (Dirty.width <= 0) {
        Dirty = r;
    } else {
        const double left = std::min(Dirty.x, r.x), top = std::min(Dirty.y, r.y);
        const double right = std::max(Rect_right(Dirty), Rect_right(r));
        const double bottom = std::max(Rect_bottom(Dirty), Rect_bottom(r));
        Dirty = Rect_make(left, top, right - left, bottom - top);
    }
    Repaint_requested = 1;
    C_QX9_drawing::Invalidate_paint_area(native_handle);
}

void C_Paintbox::Set_content_size(double width, double height) {
    if (Is_null_object()) return;
    if (width > 0) Content_width = width;
    if (height > 0) Content_height = height;
    C_QX9_drawing::Set_content_size(native_handle, Content_width, Content_height);
}

double C_Paintbox::Paint_area_size(const Str& letter) {
    if (Has_letter(letter, 'v') || Has_letter(letter, 'V')) return C_QX9_drawing::Paint_area_height(native_handle);
    if (Has_letter(letter, 'h') || Has_letter(letter, 'H')) return C_QX9_drawing::Paint_area_width(native_handle);
    return 0;
}

Rect C_Paintbox::Visible_rect() {
    // The bar holds whole pixels: within a point of it, the exact stored position stands.
    auto axis = [&](bool has_bar, const char* letter, double stored) {
        double v = stored;
        if (has_bar) {
            const double bar = C_QX9_drawing::Scroll_position(native_handle, Str(letter));
            // With 40.4 stored, a bar at 40 leaves 40.4, while a bar at 43 means the user has
            // scrolled and gives 43. An axis without a bar uses the stored value.
            if (std::fabs(bar - stored) > 1) v = bar;
        }
        return v < 0 ? 0 : v;
    };
    return Rect_make(axis(Horizontal_bar, "h", Scroll_x), axis(Vertical_bar, "v", Scroll_y), Paint_area_size(Str("h")),
                     Paint_area_size(Str("v")));
}

void C_Paintbox::Scroll_to(const Point& at) {
    KX_NULL_RETURN();
    double y = std::min(at.y, Content_height - Paint_area_size(Str("v")));
    double x = std::min(at.x, Content_width - Paint_area_size(Str("h")));
    // The lower limit is applied last. Content of 100 in an area of 150 gives an upper limit of
    // -50, which becomes 0 here; content of 500 stops at 350.
    y = std::max(y, 0.0);
    x = std::max(x, 0.0);
    Scroll_x = x;
    Scroll_y = y;
    if (Vertical_bar) C_QX9_drawing::Set_scroll_position(native_handle, Str("V"), y);
    if (Horizontal_bar) C_QX9_drawing::Set_scroll_position(native_handle, Str("H"), x);
}

void C_Paintbox::Paint_cycle() {
    KX_NULL_RETURN();
    auto fits = [&](double width_pt, double height_pt) {
        return Side_fits(Bitmap->Width, Points_to_pixels(width_pt), Bitmap_width_margin) &&
               Side_fits(Bitmap->Height, Points_to_pixels(height_pt), Bitmap_height_margin);
    };
    // 1. The bitmap must fit the whole control, then 2. the paint area.
    if (!Bitmap.Is_null() && !fits(Get_width(), Get_height())) Bitmap = Ref<C_Bitmap>();
    double w = Paint_area_size(Str("H")), h = Paint_area_size(Str("V"));
    if (!Bitmap.Is_null()) {
        if (Bitmap->Width != Points_to_pixels(w) || Bitmap->Height != Points_to_pixels(h)) {
            w = Paint_area_size(Str("H"));
            h = Paint_area_size(Str("V"));
        }
        if (!fits(w, h)) Bitmap = Ref<C_Bitmap>();
    }
    // 3. A new bitmap with the margins, wholly repainted.
    const bool made = Bitmap.Is_null();
    if (made) {
        // The margin lets the box grow for a while without a new bitmap: with 10 percent, a width
        // of 200 is made 220.
        Bitmap = C_Bitmap::Create_sized(Points_to_pixels(w * static_cast<double>(100 + Bitmap_width_margin) / 100),
                                        Points_to_pixels(h * static_cast<double>(100 + Bitmap_height_margin) / 100), 24);
        Repaint_requested = 1;
        Dirty = Rect_make(0, 0, Get_width(), Get_height());
    }
    // 4. The canvas keeps what earlier paints left in it.
    Canvas = Bitmap->Canvas();
    // 5. The background.
    if (Repaint_requested) {
        if (Back_color_set) {
            Canvas->Fill_color = Back_color;
            Canvas->Clear();
        } else {
            Ref<C_Form> f = form.Lock();
            Canvas->Fill_color = f->colors_set ? f->background_color : System_color(BUTTON);
            // A kept bitmap isn't cleared on the form's ground: only the fill colour is set, and
            // descendants paint over the old picture. A new bitmap has no picture yet and must be
            // cleared.
            if (made) Canvas->Clear();
        }
        if (Clip_rect.width > 0 && Clip_rect.height > 0) Canvas->Clip_rect = Clip_rect;
    }
    // Set last, because Get_width and Get_height above must still give the control's size; with
    // Painting set, the fit test would compare the bitmap with itself.
    Painting = 1;
}

void C_Paintbox::End_paint() {
    KX_NULL_RETURN();
    Painting = 0;
    Repaint_requested = 0;
    // The bitmap's canvas is used again by the next paint, so origin and clipping are reset while
    // Canvas still refers to it.
    Canvas->Reset_origin();
    Canvas->Clip_rect = Rect_empty();
    Canvas = Ref<C_Canvas>();
    Whole_repaint_pending = 0;
    Dirty = Rect_empty();
}

void C_Paintbox::Set_cursor(int64_t kind) {
    KX_NULL_RETURN();
    Cursor_kind = static_cast<uint8_t>(kind);
    C_QX9_drawing::Set_cursor(native_handle, kind);
}
