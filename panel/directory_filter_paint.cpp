// The filter bar's painting: the background with the folder-colour band under
// the active tab, the layout in one line (scrolled by dragging or following
// the mouse) or several, and each button's colours, content and number.
#include <algorithm>
#include <cmath>

#include "content/readable.h"
#include "draw/bitmap.h"
#include "draw/colors.h"
#include "draw/paint_tabs.h"
#include "draw/paintbox.h"
#include "panel/directory.h"
#include "panel/filter_classes.h"
#include "panel/filter_layout.h"
#include "runtime/exceptions.h"

using namespace kx_filters;

namespace {

constexpr int64_t kBlack = Color_value(0xFF000000u);
constexpr int64_t kWhite = Color_value(0xFFFFFFFFu);
constexpr int64_t kRed = Color_value(0xFF0000FFu);     // 0xAABBGGRR
constexpr int64_t kGreen = Color_value(0xFF00FF00u);
// In the byte order noted at kRed, blue and green are full and red is zero, so a hovered button
// turns cyan.
constexpr int64_t kHover = Color_value(0xFFFFFF00u);
constexpr int64_t kNumber = Color_value(0xFF404040u);

// All four edges count as inside, so a cursor exactly on an edge shared by two rectangles is in
// both.
bool Contains(const St_rect& r, const St_point& p) {
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

// The canvas's colours, styles and font as they were, put back on every path.
class Canvas_state {
public:
    // Must be built before the first change to the canvas. Of the font only size and bold are
    // kept, so code that changes its name has to restore that itself.
    explicit Canvas_state(const Ref<C_Canvas>& c)
        : c_(c), pen_(c->Pen_color), fill_(c->Fill_color), fill_style_(c->Fill_style),
          size_(c->Font->Size), bold_(c->Font->Bold) {}
    ~Canvas_state() {
        c_->Pen_color = pen_;
        c_->Fill_color = fill_;
        c_->Fill_style = fill_style_;
        c_->Font->Size = size_;
        c_->Font->Bold = bold_;
    }
    // A copy would restore the canvas a second time, at whatever moment the copy ended.
    Canvas_state(const Canvas_state&) = delete;
    Canvas_state& operator=(const Canvas_state&) = delete;

private:
    Ref<C_Canvas> c_;
    int64_t pen_, fill_, fill_style_;
    double size_;
    uint8_t bold_;
};

// Natural width of a button's content; `extra` gets the 16 points an
// extension button adds before itself after a button of another kind.
double Natural_width(const St_filter_drawn__C_Directory& b, double fs, const Filter_text_measure& measure,
                     const Filter_age_word& age_word) {
    // Directory and letter captions are measured at full size, words at three quarters. An
    // extension is measured with a leading dot that the painting leaves out, which gives it some
    // slack. A size button reserves a square of `fs`, enough for its largest shape at 0.85 * fs.
    switch (b.Kind) {
        case FILTER_DIRECTORY:
        case FILTER_LETTER: return measure(b.Text, fs) + 4;
        case FILTER_EXT: return measure(Str(".") + b.Text, 0.75 * fs) + 4;
        default: return Is_size_kind(b.Kind) ? fs : measure(age_word(b.Kind), 0.75 * fs) + 2 + 4;
    }
}

bool Ext_after_other(const Filter_list& buttons, int64_t i) {
    return buttons.Get(i).Kind == FILTER_EXT && i > 0 && buttons.Get(i - 1).Kind != FILTER_EXT;
}

}  // namespace

// Works in two passes: the first sums the natural widths to find the gap, the second places the
// buttons from left to right and writes line, content width and rectangle back into `buttons`. The
// y it stores doesn't include the line's offset; Paint_filter_bar_with adds that once the number
// of lines is known.
Filter_layout_out Layout_filter_bar(Filter_list& buttons, const Filter_layout_in& in, const Filter_text_measure& measure,
                                    const Filter_age_word& age_word) {
    Filter_layout_out out;
    out.scroll = in.scroll;
    const int64_t n = buttons.Count();
    const double W = in.width, H = in.height, fs = 0.75 * H;
    double total = 0;
    for (int64_t i = 0; i < n; ++i)
        total += Natural_width(buttons.Get(i), fs, measure, age_word) + (Ext_after_other(buttons, i) ? 16 : 0);
    // Free space is shared over n + 2 gaps, though the bar uses n + 1. With W = 400, total = 340
    // and 4 buttons the gap is 60 / 6 = 10 and the bar is 340 + 5 * 10 = 390 wide. With total =
    // 420 the share is negative, so the one-line minimum of 2 applies and the bar becomes 430,
    // which is wider than W and scrolls.
    out.gap = std::max((W - total) / static_cast<double>(n + 2), in.multiline ? 6.0 : 2.0);
    const double gap = out.gap;
    out.bar_width = total + static_cast<double>(n + 1) * gap;
    double x = gap;
    if (!in.multiline && out.bar_width > W) {
        if (in.scrolled) {
            // The lower bound is negative because the bar is wider than W here, so the clamp's
            // range is valid. A 600 wide bar in 400 may scroll from -200 to 0.
            out.scroll = std::clamp(in.scroll, W - out.bar_width, 0.0);
            x = gap + out.scroll;
        } else if (!in.cursor_in_bar) {
            // The mouse position chooses the share of the overhang to scroll away: with W = 400, a
            // bar of 600 and mouse_x = 100 the offset is -200 * 0.25 = -50. The test on W avoids a
            // division by zero.
            x = gap + (W - out.bar_width) * (W > 0 ? in.mouse_x / W : 0);
            out.scroll = x - gap;
        } else {
            x = gap + in.scroll;
        }
    }
    const double y0 = in.multiline ? 0 : 3.5;
    int64_t line = 0;
    for (int64_t i = 0; i < n; ++i) {
        St_filter_drawn__C_Directory b = buttons.Get(i);
        double w = Natural_width(b, fs, measure, age_word);
        // For these two kinds the minimum also becomes the content width, so the caption is
        // centred in the whole button. Other kinds keep their own content width and only their
        // rectangle is widened.
        if (b.Kind == FILTER_DIRECTORY || b.Kind == FILTER_LETTER) w = std::max(w, 0.55 * H);
        const double rect_width = std::max(w, 0.55 * H);
        // The width of this layout decides the wrap, so that a first paint wraps as the later ones do.
        if (in.multiline && x > gap && x + rect_width > W) {
            ++line;
            x = gap + static_cast<double>(line % 2) * gap;
        }
        if (Ext_after_other(buttons, i)) x += 16;
        b.Line = line;
        b.Content_width = w;
        b.Drawn_rect = Rect_make(x, y0, rect_width, H - 5);
        buttons.Set(i, b);
        x += gap + rect_width;
    }
    out.lines = line + 1;
    return out;
}

// Paints with the window's current state and passes the hover result to the host, if there is one.
// When painting throws, the host isn't told and keeps its previous hover state.
void C_Directory::Paint_filter_bar() {
    KX_NULL_RETURN();
    const Host_ref w = Host();
    try {
        const bool hovered = Paint_filter_bar_with(Window_filter_env());
        if (!w.Is_null()) w->Set_filter_hover_shown(hovered);
    } catch (const std::exception& e) {
        // A paint handler ends here: the box keeps what was drawn.
        Error_log_add(e);
    }
}

// Collects what the painting needs from the window, so that Paint_filter_bar_with itself works on
// plain values. Without a host the canvas stays unset, which makes Paint_filter_bar_with return
// before drawing.
C_Directory::Filter_paint_env C_Directory::Window_filter_env() {
    Filter_paint_env e;
    KX_NULL_RETURN(e);
    const Host_ref w = Host();
    if (w.Is_null()) return e;
    const Ref<C_Paintbox> box = w->Filters_paintbox();
    e.canvas = box->Canvas;
    e.width = box->Get_width();
    e.height = box->Get_height();
    e.multiline = w->Filter_bar_multiline();
    const St_rect b = Window_filters_bounds();
    const St_point screen = C_Form::Cursor_screen_position();
    const St_point origin = w.Form()->Client_origin();
    // From screen to client to bar coordinates: screen x 500 with the client origin at 100 and the
    // bar at 250 gives 150.
    e.cursor = Point_make(screen.x - origin.x - b.x, screen.y - origin.y - b.y);
    // Right and bottom edges are excluded here, unlike in Contains.
    e.cursor_in_bar = e.cursor.x >= 0 && e.cursor.y >= 0 && e.cursor.x < b.width && e.cursor.y < b.height;
    e.mouse_y = w.Form()->Mouse_position().y - b.y;
    e.band = Is_file_panel;
    const Ref<C_Paint_tabs> tabs = w->Tab_strip();
    const int64_t active = tabs->Active_tab();
    e.tab_left = tabs->Bounds().x + tabs->Tab_left(active) - b.x;  // the bar's coordinates
    e.tab_width = tabs->Tab_width(active);
    return e;
}

// Paints in a fixed order: background and band, then a rebuild if the model is dirty, then the
// layout, then the buttons. Returns true only when a button that isn't active was drawn in the
// hover colour; an active button under the cursor doesn't count.
bool C_Directory::Paint_filter_bar_with(const Filter_paint_env& env) {
    KX_NULL_RETURN(false);
    const Ref<C_Canvas>& c = env.canvas;
    if (c.Is_null()) return false;
    Read_window_options();
    // Set after the options are read, which could otherwise overwrite it. Filter_bar_mouse_move
    // tests this option to decide whether a drag may scroll.
    Options.Filters_multiline = env.multiline;
    // Restores the canvas on the early return below and also when Rebuild_filter_bar throws, since
    // that logs and rethrows.
    Canvas_state keep(c);
    const double W = env.width, H = env.height;
    filter_counts_stale_ = false;
    filter_painted_at_ = Date_time_now();

    int64_t back = Options.Dark_theme ? Color_value(0xFF404040u) : Color_value(0xFFC0C0C0u);
    if (Active_filters.Count() > 0) back = Color_average(kRed, back);
    c->Fill_style = SOLID_BRUSH;
    c->Fill_color = back;
    c->Clear();
    if (Is_file_panel && env.band) {
        const int64_t outline = c->Pen_color;
        const int64_t folder = Window_dir_color(Path);
        // Pen and fill share the colour, so the strip and the tab's column merge without a border
        // between them. The outline is then drawn separately.
        c->Fill_color = c->Pen_color = folder;
        c->Rectangle(Rect_make(0, H - 10, W, 10));
        c->Rectangle(Rect_make(env.tab_left, 0, env.tab_width, H));
        c->Pen_color = outline;
        const double l = env.tab_left, r = env.tab_left + env.tab_width;
        // Four lines trace the joined shape and leave it open between tab and strip. With H = 40
        // and a tab from 50 to 130 they run along y = 30 from 0 to 50 and from 130 to W, then up
        // at x = 50 and x = 130.
        c->Line(Point_make(0, H - 10), Point_make(l, H - 10));
        c->Line(Point_make(r, H - 10), Point_make(W, H - 10));
        c->Line(Point_make(l, H - 10), Point_make(l, 0));
        c->Line(Point_make(r, H - 10), Point_make(r, 0));
    }
    // Comes after the background so that a bar without buttons is still painted. An unforced
    // rebuild leaves the list empty for a folder with one name or none.
    if (Filter_bar_dirty) Rebuild_filter_bar(false);
    if (Filter_buttons.Count() == 0) return false;

    const bool multiline = env.multiline;
    const double fs = 0.75 * H;
    // Leaves the font at the last measured size, so later code must set its own size before
    // measuring or drawing.
    auto measure = [&](const Str& text, double size) {
        c->Font->Size = size;
        return c->Text_extent(text).width;
    };
    Filter_layout_in in;
    in.width = W;
    in.height = H;
    in.multiline = multiline;
    in.scrolled = Filter_scrolled;
    in.scroll = Filter_scroll;
    in.cursor_in_bar = env.cursor_in_bar;
    in.mouse_x = Filter_bar_mouse.x;
    const Filter_layout_out lay =
        Layout_filter_bar(Filter_buttons, in, measure, [&](uint8_t kind) { return Date_class_word(kind); });
    Filter_bar_width = lay.bar_width;
    Filter_bar_lines = lay.lines;
    // The limited offset is stored back because Filter_bar_mouse_down takes it as the starting
    // point of the next drag.
    Filter_scroll = lay.scroll;

    const int64_t lines = Filter_bar_lines;
    const int64_t hovered_line =
        lines <= 1 ? 0 : static_cast<int64_t>(std::floor(env.mouse_y / (H / static_cast<double>(lines))));
    const int64_t black = Window_theme_fore_color(kBlack);
    const double cfs = fs - 3;
    const double px = Pixels_to_points(1);
    bool any_hover = false;
    bool counted = false;

    // Print stays at least the least readable size wherever its line has room
    // for it; over several lines a word is kept within its line, as the
    // letters are by their bitmap.
    const auto at_least = [](double size, double room) {
        return std::max(size, std::min(kx_theme::kLeast_print_points, room));
    };
    auto word_size = [&](const St_rect& r) {
        // Dividing by 1.2 leaves room for a text line taller than its point size. With H = 40 on
        // two lines, cfs is 27 and the button 17.5 high, so 0.75 * 27 = 20.25 is cut to 14.58.
        return at_least(multiline ? std::min(0.75 * cfs, r.height / 1.2) : 0.75 * cfs, r.height / 1.2);
    };
    // Each button onto its line.
    for (int64_t i = 0; i < Filter_buttons.Count(); ++i) {
        St_filter_drawn__C_Directory b = Filter_buttons.Get(i);
        b.Drawn_rect.y += H * static_cast<double>(b.Line) / static_cast<double>(lines);
        if (lines >= 2) b.Drawn_rect.height = (H - 5) / static_cast<double>(lines);
        Filter_buttons.Set(i, b);
    }
    int64_t badge_button = -1;
    auto draw_button = [&](int64_t i) {
        const bool under = env.cursor_in_bar && Contains(Filter_buttons.Get(i).Drawn_rect, env.cursor);
        // Counting walks the folder's names, so it waits until a number will be shown and runs at
        // most once per paint.
        if ((!multiline || under) && !counted) {
            Count_filter_buttons();
            counted = true;
        }
        // Read only after the count, because Count_filter_buttons writes the numbers into the
        // list; an earlier copy would draw the old number and then store it back.
        St_filter_drawn__C_Directory b = Filter_buttons.Get(i);
        St_rect r = b.Drawn_rect;
        const double label_width = multiline ? std::max(b.Content_width, 0.55 * H) : r.width;
        // Over several lines the hovered button's number is a badge right of
        // its caption, never over a caption, its own or a neighbour's: the
        // button widens into the free space before its neighbour, and where
        // that is too little the caption is squeezed (to 3/4 at most), then
        // the badge made smaller.
        const Str number = Int_to_text(b.Count);
        double badge_size = 0, badge_d = 0, label_space = label_width;
        if (multiline && under) {
            badge_size = 0.65 * H;
            c->Font->Size = badge_size;
            c->Font->Bold = true;
            const St_rect e = c->Text_extent(number);
            badge_d = std::max(e.width, e.height);
            const double room = std::max(1.0, r.height - 1);
            // Nearest button to the right on the same line, or the bar's right edge if there is
            // none.
            double next_left = W;
            for (int64_t j = 0; j < Filter_buttons.Count(); ++j) {
                const St_filter_drawn__C_Directory& o = Filter_buttons.Get(j);
                if (j != i && o.Line == b.Line && o.Drawn_rect.x > r.x) next_left = std::min(next_left, o.Drawn_rect.x);
            }
            const double reach = std::max(r.width, next_left - px - r.x);  // the widest the button may grow
            // Example: caption 30, button 17.5 high, reach 49.25 and a natural badge of 28. The
            // caption would be left 19.25 but keeps three quarters, 22.5. The badge becomes the
            // least of 28, 16.5 (the height) and 24.75, so 16.5, and the button grows to 22.5 +
            // 16.5 + 2 = 41.
            label_space = std::min(label_width, std::max(reach - badge_d - 2, 0.75 * label_width));
            const double d = std::max(1.0, std::min({badge_d, room, reach - label_space - 2}));
            // Scaled by the old diameter, so this has to come before badge_d is replaced.
            badge_size *= d / badge_d;
            badge_d = d;
            r.width = std::max(r.width, label_space + badge_d + 2);
            badge_button = i;
        }
        const double squeeze = label_space / label_width;
        // The caption's width to centre in: squeezed, the space left for it.
        const double caption_width = squeeze < 1 ? label_space : b.Content_width;
        // The widened rectangle is stored because Filter_bar_click tests clicks against it, so the
        // badge belongs to the button's clickable area.
        b.Drawn_rect = r;
        Filter_buttons.Set(i, b);
        const bool active = Is_filter_active(b);
        const bool inverted = active && Inverts(b.Kind) && Filters_inverted;
        int64_t text = black;
        int64_t fill = Window_theme_back_color(kWhite);
        // Being active takes precedence over hover: red when inverted, otherwise green.
        if (active) {
            fill = Window_theme_back_color(inverted ? kRed : kGreen);
            if (inverted) text = kWhite;
        } else if (under) {
            fill = Window_theme_back_color(kHover);
            any_hover = true;
        }
        // Every text of the button stands on its fill: the extension's colour or
        // the theme's text colour, moved as far as it takes to read on it.
        const auto readable = [fill](int64_t color) { return kx_theme::Readable_on(color, fill); };
        c->Pen_color = black;
        c->Fill_color = fill;
        c->Fill_style = SOLID_BRUSH;
        c->Rectangle(r);
        // Measuring the badge, or the previous button's number, may have left the font bold.
        c->Font->Bold = false;
        // Centres horizontally in caption_width rather than in the rectangle, so the caption of a
        // widened button stays left of its badge.
        auto centred = [&](const Str& s, double size, const St_rect& in_rect) {
            c->Font->Size = size;
            const St_rect e = c->Text_extent(s);
            c->Text_out(Point_make(in_rect.x + (caption_width - e.width) / 2, in_rect.y + (in_rect.height - e.height) / 2),
                        s);
        };
        if (b.Kind == FILTER_LETTER) {
            // This call also sets Letter_item_is_folder for the item it finds, so it must come
            // before the flag is read below.
            const int64_t color = readable(Letter_button_color(b.Text));
            const int64_t outline = readable(black);
            const bool folder = Letter_item_is_folder;
            c->Font->Size = at_least(cfs, r.height / 1.2);
            const St_rect e = c->Text_extent(b.Text);
            if (!multiline) {
                const Point at = Point_make(r.x + (b.Content_width - e.width) / 2, r.y);
                c->Pen_color = color;
                c->Text_out(at, b.Text);
                if (folder) {
                    // A folder's letter is printed a second time, one pixel right and down, in the
                    // outline colour.
                    c->Pen_color = outline;
                    c->Text_out(Point_make(at.x + px, at.y + px), b.Text);
                }
            } else {
                const int64_t bw = std::max<int64_t>(1, Points_to_pixels(b.Content_width));
                const int64_t bh = std::max<int64_t>(1, Points_to_pixels(e.height));
                // The bitmap is kept between letters and paints and replaced only when the pixel
                // size changes. The minimum of 1 above keeps a size of zero from being requested.
                if (Filter_letter_bitmap.Is_null() || Filter_letter_bitmap->Width != bw ||
                    Filter_letter_bitmap->Height != bh)
                    Filter_letter_bitmap = C_Bitmap::Create_sized(bw, bh, 32);
                const Ref<C_Canvas> lc = Filter_letter_bitmap->Canvas();
                // Cleared to the button's own fill so that the copied bitmap doesn't show as a
                // patch.
                lc->Fill_color = fill;
                lc->Clear();
                lc->Font->Name = c->Font->Name;
                lc->Font->Size = c->Font->Size;
                lc->Font->Bold = c->Font->Bold;
                const Point at = Point_make((b.Content_width - e.width) / 2, 0);
                lc->Pen_color = color;
                lc->Text_out(at, b.Text);
                if (folder) {
                    lc->Pen_color = outline;
                    lc->Text_out(Point_make(at.x + px, at.y + px), b.Text);
                }
                Filter_letter_bitmap->Draw_to_canvas(c, Rect_make(r.x + 1, r.y + 1, label_space - 2, r.height));
            }
        } else if (b.Kind == FILTER_DIRECTORY || b.Kind == FILTER_EXT) {
            // While filters are inverted the caption keeps the black or white chosen above instead
            // of the extension's colour.
            if (!Filters_inverted) text = Window_extension_color(b.Text.View());
            if (!multiline) c->Rectangle(Rect_make(r.x, r.y + 2, r.width, r.height - 4));
            c->Pen_color = readable(text);
            centred(b.Text, word_size(r) * squeeze, r);
        } else if (Is_size_kind(b.Kind)) {
            // With fs = 30 the shapes are 15, 15, 21 and 25.5 points for small, medium, large and
            // huge, before any squeeze.
            const double s = (b.Kind == FILTER_HUGE ? 0.85 * fs : b.Kind == FILTER_LARGE ? 0.7 * fs : fs / 2) * squeeze;
            const double l = r.x + (label_space - s) / 2, t = r.y + (r.height - s) / 2, rr = l + s, bb = t + s;
            DynARec<Point> p;
            auto add = [&](double x, double y) { p.Append(Point_make(x, y)); };
            // The corners grow with the size class: triangle, square, pentagon, hexagon. The
            // points go round the outline in order, as the polygon needs.
            switch (b.Kind) {
                case FILTER_SMALL: add(l + s / 2, t), add(l, bb), add(rr, bb); break;
                case FILTER_MEDIUM: add(l, t), add(rr, t), add(rr, bb), add(l, bb); break;
                case FILTER_LARGE:
                    add(l + s / 2, t), add(rr, t + 0.37 * s), add(rr - 0.2 * s, bb), add(l + 0.2 * s, bb),
                        add(l, t + 0.37 * s);
                    break;
                default:
                    add(l + 0.28 * s, t + 0.1 * s), add(rr - 0.28 * s, t + 0.1 * s), add(rr, t + s / 2),
                        add(rr - 0.28 * s, bb - 0.1 * s), add(l + 0.28 * s, bb - 0.1 * s), add(l, t + s / 2);
            }
            c->Pen_color = text;
            c->Polygon(p, true);
        } else {
            text = black;
            c->Rectangle(Rect_make(r.x + 2, r.y, r.width - 4, r.height));
            c->Pen_color = readable(text);
            centred(Date_class_word(b.Kind), word_size(r) * squeeze, r);
        }

        // The number: on every button of a one-line bar, else as a badge on the one under the cursor.
        if (multiline && !under) return;
        // With cfs = 27 a one-line bar shows the number at 20.25 under the cursor and at 13.5
        // elsewhere, before the limits on the next line.
        double size = under ? (multiline ? badge_size : 0.75 * cfs) : 0.5 * cfs;
        if (!multiline) size = at_least(std::min(size, r.height - 1), r.height / 1.2);
        c->Font->Size = size;
        c->Font->Bold = under;
        const St_rect e = c->Text_extent(number);
        const bool white_number = under && inverted;
        Point at = Point_make(r.x + 1, r.y + r.height - size - 1);
        if (multiline) {
            const double d = badge_d;
            // Sits against the right edge of the widened button, as wide as the diameter found
            // above but only as high as the text.
            const St_rect badge = Rect_make(r.x + r.width - d - 1, r.y + (r.height - e.height) / 2, d, e.height);
            c->Pen_color = black;
            c->Fill_color = fill;
            c->Ellipse(badge);
            at = Point_make(badge.x + (badge.width - e.width) / 2, badge.y);
        }
        // A contrasting copy one pixel right and up goes down first, so the number printed over it
        // stands out from the caption behind.
        c->Pen_color = Window_theme_back_color(white_number ? kBlack : kWhite);
        c->Text_out(Point_make(at.x + px, at.y - px), number);
        c->Pen_color = readable(Window_theme_back_color(white_number ? kWhite : kNumber));
        c->Text_out(at, number);
    };
    // The hovered line is drawn after the others, so where lines overlap it lies on top.
    for (int64_t i = 0; i < Filter_buttons.Count(); ++i)
        if (Filter_buttons.Get(i).Line != hovered_line) draw_button(i);
    for (int64_t i = 0; i < Filter_buttons.Count(); ++i)
        if (Filter_buttons.Get(i).Line == hovered_line) draw_button(i);
    // Drawn once more at the end, since later buttons of its line may have covered the widened
    // part. Its stored rectangle is already wide and still contains the cursor, so the badge
    // appears again.
    if (badge_button >= 0) draw_button(badge_button);
    return any_hover;
}

// Remembers where the press began and the offset at that time. Filter_bar_click compares the
// release with this point to tell a click from a drag, and ends the dragging.
void C_Directory::Filter_bar_mouse_down(const St_point& point) {
    KX_NULL_RETURN();
    Filter_dragging = true;
    Filter_drag_start = point;
    Filter_scroll_at_drag = Filter_scroll;
}

void C_Directory::Filter_bar_mouse_move(const St_point& point) {
    KX_NULL_RETURN();
    if (Filter_dragging && !Options.Filters_multiline) {
        // Computed from the start of the drag, so moves don't add up errors: pressed at 300 with
        // offset -50 and moved to 260 gives -90. The limits are applied by the next layout.
        Filter_scroll = point.x + Filter_scroll_at_drag - Filter_drag_start.x;
        // From now on the layout uses the dragged offset instead of following the mouse, until
        // Filter_bar_click resets the scrolling.
        Filter_scrolled = true;
    }
    // Repaints without a drag as well, since the hover colour and the badge depend on the cursor.
    Window_repaint(Str("FILTERS"));
}
