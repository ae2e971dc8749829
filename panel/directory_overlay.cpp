// What the folder view draws over the table once its cells are painted: the
// empty-folder text, the sort arrow, marker circles and attribute pills, the
// dashes at the list's top and end with the folder-colour fills, the name
// hint, and the side area right of the columns (the open-with bar and the
// preview of the selection, or a picture named like the selected file).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/text/ui_texts.h"
#include "draw/bitmap.h"
#include "draw/canvas.h"
#include "draw/paint_table.h"
#include "listing/cached_dir.h"
#include "panel/directory.h"
#include "panel/launch.h"
#include "base/text/text.h"
#include "panel/panel_drawing.h"
#include "panel/shown_selection.h"

namespace {

constexpr int64_t kBlack = Color_value(0xFF000000);
constexpr int64_t kWhite = Color_value(0xFFFFFFFF);
constexpr int64_t kSilver = Color_value(0xFFC0C0C0);
constexpr int64_t kTeal = Color_value(0xFF808000);
constexpr int64_t kGreen = Color_value(0xFF00FF00);
constexpr int64_t kRed = Color_value(0xFF0000FF);
constexpr int64_t kBlue = Color_value(0xFFFF0000);
constexpr int64_t kNavy = Color_value(0xFF800000);
constexpr int64_t kCyan = Color_value(0xFFFFFF00);
constexpr int64_t kYellow = Color_value(0xFF00FFFF);
constexpr int64_t kPill_shade = Color_value(0xFF606060);

Panel_drawing g_canvas_drawing;
Panel_drawing* g_drawing = &g_canvas_drawing;

// The canvas state a step changes, put back when the step ends (also by an exception).
struct Canvas_keep {
    C_Canvas& c;
    int64_t pen, fill, pen_style, fill_style;
    double pen_width, size;
    bool bold, italic;
    Rect clip;
    explicit Canvas_keep(C_Canvas& canvas)
        : c(canvas),
          pen(canvas.Pen_color),
          fill(canvas.Fill_color),
          pen_style(canvas.Pen_style),
          fill_style(canvas.Fill_style),
          pen_width(canvas.Pen_width),
          size(canvas.Font->Size),
          bold(canvas.Font->Bold != 0),
          italic(canvas.Font->Italic != 0),
          clip(canvas.Clip_rect) {}
    ~Canvas_keep() {
        c.Pen_color = pen;
        c.Fill_color = fill;
        c.Pen_style = pen_style;
        c.Fill_style = fill_style;
        c.Pen_width = pen_width;
        c.Font->Size = size;
        c.Font->Bold = bold;
        c.Font->Italic = italic;
        c.Clip_rect = clip;
    }
    Canvas_keep(const Canvas_keep&) = delete;
    Canvas_keep& operator=(const Canvas_keep&) = delete;
};

bool Regular_file_exists(const Str& path) {
    const File_info_rec info = File_info(path);
    return info.attributes != 0 && (info.attributes & kAttr_folder) == 0;
}

}  // namespace

Panel_drawing& Panel_drawing::Current() { return *g_drawing; }

Panel_drawing* Panel_drawing::Set(Panel_drawing* drawing) {
    Panel_drawing* old = g_drawing == &g_canvas_drawing ? nullptr : g_drawing;
    g_drawing = drawing ? drawing : &g_canvas_drawing;
    return old;
}

void Draw_sort_arrow(bool at_right, bool descending, C_Canvas& canvas, double size, double right_x, double left_x) {
    const double q = size / 4, t = size / 2;
    const double x0 = (at_right ? right_x - size : left_x) + q, y0 = q;
    DynARec<Point> p;
    if (descending) {
        p.Append(Point_make(x0 + t / 2, y0));
        p.Append(Point_make(x0, y0 + t));
        p.Append(Point_make(x0 + t, y0 + t));
    } else {
        p.Append(Point_make(x0, y0));
        p.Append(Point_make(x0 + t, y0));
        p.Append(Point_make(x0 + t / 2, y0 + t));
    }
    Panel_drawing::Current().Polygon(canvas, p);
}

bool (*C_Directory::Cover_file_exists)(const Str& path) = &Regular_file_exists;

// ---- Folder covers

Str C_Directory::Folder_cover_file(const Str& parent, const Str& folder) {
    // A slow mount must not stall painting: its folders are never looked into.
    if (parent.View().empty() || C_Cached_dir::Is_network_path(parent)) return Str();
    const std::string inside = std::string(Path_add_backslash(parent.View()).View()) + std::string(Path_add_backslash(folder.View()).View());
    // Nor is a link that leads onto one.
    if (C_Cached_dir::Is_network_path(Str(inside))) return Str();
    std::string base(folder.View());
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Names differ by case here: the usual lower-case extension first, then upper case.
    static const char* const kExts[] = {"txt", "jpg", "jpeg", "png", "gif", "TXT", "JPG", "JPEG", "PNG", "GIF"};
    const size_t passes = base.size() + 1;
    for (size_t pass = 0; pass < passes && !base.empty(); ++pass) {
        for (const char* ext : kExts) {
            const Str candidate(inside + base + "." + ext);
            if (Cover_file_exists(candidate)) return candidate;
        }
        // "My Album 2004" -> "My Album" -> "My": cut at the last blank or dot.
        const size_t blank = base.rfind(' '), dot = base.rfind('.');
        size_t p = blank;
        if (dot != std::string::npos && (p == std::string::npos || dot > p)) p = dot;
        if (p == std::string::npos) break;
        base.resize(p);
    }
    return Str();
}

bool C_Directory::Find_folder_cover(const Str& parent, const Str& folder) {
    KX_NULL_RETURN(false);
    const std::string asked = parent.Text() + '\n' + folder.Text();
    if (asked != Folder_cover_asked) {
        Folder_cover_job.Request_stop();
        Folder_cover_asked = asked;
        Folder_cover_found.clear();
        Folder_cover_job = Job<std::string>::Start(
            Job_lane_of_path(parent.View()), [p = parent.Text(), f = folder.Text()](Job_context<std::string>& c) {
                c.Post(Folder_cover_file(Str(p), Str(f)).Text());
            });
        return false;
    }
    Job_budget budget(5);
    Folder_cover_job.Drain(budget, [&](Job_result<std::string>& r) { Folder_cover_found = r.value; });
    if (!Folder_cover_job.Is_finished() || Folder_cover_found.empty()) return false;
    Folder_cover_path = Str(Folder_cover_found);
    return true;
}

bool C_Directory::Has_room_for_side_bar() {
    KX_NULL_RETURN(false);
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return false;
    return table->Visible_rect().width - 20 > table->Columns_width(table->Columns.Count());
}

// ---- The overlay

struct C_Directory::Overlay {
    C_Directory& d;
    C_Paint_table& t;
    C_Canvas& c;
    Panel_drawing& draw = Panel_drawing::Current();
    double rh = 0, W = 0, H = 0, cw = 0, ch = 0, cols = 0, px = 0, scroll = 0;
    int64_t first = 0, lines = 0;
    bool end_drawn = false;
    double end_y = 0;

    Overlay(C_Directory& panel, C_Paint_table& table)
        : d(panel), t(table), c(*table.Canvas) {
        rh = t.Line_height();
        W = t.Get_width();
        H = t.Get_height();
        cw = t.Client_width();
        ch = t.Client_height();
        cols = t.Columns_width(t.Columns.Count());
        px = Pixels_to_points(1);
        scroll = t.Visible_rect().x;
        first = t.First_visible_line();
        lines = t.Visible_line_count();
    }

    void Run() {
        c.Clip_rect = Rect_empty();  // the last cell's clip: the overlay draws over the whole control
        c.Font->Italic = false;
        c.Font->Size = rh - 5;
        Sort_arrow();
        Row_marks();
        const int64_t dash_color = d.Window_theme_back_color(d.Names.Count() > d.Visible.Count() ? kRed : kBlue);
        if (first == 0) Dashes(d.Compact ? 0 : rh - 2, dash_color);
        List_end(dash_color);
        Empty_folder_text();  // over the list end's fill, which starts at the first row
        Name_hint();
        Side_area();
    }

    void Empty_folder_text() {
        if (d.Names.Count() != 0 || !d.Listing_complete) return;
        const Canvas_keep keep(c);
        c.Font->Size = 20 * d.Options.Scale;
        c.Pen_color = kTeal;
        // A folder that could not be listed says why instead of passing for an empty one.
        const Str error = d.Cached.Is_null() ? Str() : d.Cached->Listing_error;
        const Str text = error.View().empty() ? Ui_text("Directory", "No_items2") : error;
        draw.Text_out(c, Point_make((cols - c.Text_extent(text).width) / 2, rh), text);
    }

    void Sort_arrow() {
        const int64_t column = d.Sort_order;
        if (!t.First_row_header || column >= t.Columns.Count()) return;
        const double left = t.Columns_width(column) - scroll;
        const double right = left + t.Columns.Get(column).Width;
        const Canvas_keep keep(c);
        c.Pen_color = kBlack;
        c.Fill_color = d.Window_theme_back_color_in_colour(d.Sort_descending ? kRed : kGreen);
        c.Fill_style = SOLID_BRUSH;
        c.Pen_style = SOLID_PEN;
        const bool at_right = column == BY_NAME || column == BY_EXT || column == BY_DATE;
        Draw_sort_arrow(at_right, d.Sort_descending, c, rh, right, left);
    }

    // Marker circles and attribute pills of the rows on screen, from each
    // item's column edge leftwards. In the compact view every column's rows
    // on screen only: a long list of hidden files draws no pill out of sight.
    void Row_marks() {
        if (d.Options.Left_button_down || d.Options.Right_button_down) return;  // dragging stays fluid
        const int64_t count = d.Visible.Count();
        if (count == 0) return;
        const Canvas_keep keep(c);
        c.Font->Size = 0.85 * t.Font_size();
        c.Font->Italic = true;
        const Str read_only("R/only"), hidden("Hidden");
        const double w_read_only = rh / 2 + c.Text_extent(read_only).width;
        const double w_hidden = rh / 2 + c.Text_extent(hidden).width;
        auto row = [&](int64_t pos, int64_t column, double y) {
            double x = t.Columns_width(column + 1) - scroll - 1;
            const int64_t item = d.Visible.Get(pos);
            const int64_t level = Marker_level(d.Names.Get(item));
            if (level > 0) {
                Marker(level, x, y);
                x -= rh + 1;
            }
            const int64_t attributes = d.Items.Get(item).attributes;
            if (attributes & kAttr_read_only) {
                Pill(read_only, w_read_only, x, y);
                x -= w_read_only + 1;
            }
            if (attributes & kAttr_hidden) Pill(hidden, w_hidden, x, y);
        };
        const int64_t from = std::max<int64_t>(0, first);
        if (!d.Compact) {
            for (int64_t pos = from; pos <= std::min(count - 1, first + lines); ++pos)
                row(pos, 0, static_cast<double>(pos - first + 1) * rh);
            return;
        }
        const int64_t per_column = d.Rows_per_column();
        for (int64_t column = 0; column < t.Columns.Count(); ++column) {
            for (int64_t r = from; r <= std::min(per_column - 1, first + lines); ++r) {
                const int64_t pos = column * per_column + r;
                if (pos >= count) break;
                row(pos, column, static_cast<double>(r - first) * rh);
            }
        }
    }

    int64_t Marker_level(const Str& name) {
        for (int64_t i = 0; i < d.Marker_names.Count(); ++i)
            if (d.Marker_names.Get(i) == name) return d.Marker_levels.Get(i);
        return 0;
    }

    void Marker(int64_t level, double x, double y) {
        const Canvas_keep keep(c);
        Rect box = Rect_inflate(Rect_make(x - rh, y, rh, rh), -1, -1);
        if (level == 2) {
            c.Fill_color = kNavy;
            c.Pen_color = kCyan;
        } else if (level == 3) {
            c.Fill_color = kRed;
            c.Pen_color = kYellow;
        } else {
            c.Fill_color = d.Window_theme_back_color(kBlack);
            c.Pen_color = d.Window_theme_fore_color(kWhite);
        }
        c.Pen_style = SOLID_PEN;
        c.Fill_style = SOLID_BRUSH;
        draw.Ellipse(c, box);
        box = Rect_inflate(box, -1, -1);
        c.Pen_width = 2;
        if (level == 2) box = Rect_inflate(box, -1, -1);
        if (level == 3) box = Rect_inflate(box, -2, -2);
        auto check = [&](double dx) {
            const Point corner = Point_make(box.x + box.width / 3 + dx, Rect_bottom(box) - box.height / 6);
            draw.Line(c, Point_make(box.x + dx, box.y + box.height / 2), corner);
            draw.Line(c, Point_make(Rect_right(box) - box.width / 6 + dx, box.y + box.height / 6), corner);
        };
        if (level == 2) {
            check(-1);
            check(1);
        } else if (level == 3) {
            check(0);
            check(-2);
            check(2);
        } else {
            check(0);
        }
    }

    void Pill(const Str& text, double w, double x, double y) {
        const Canvas_keep keep(c);
        const double top = y + 0.1 * rh, height = 0.8 * rh;
        c.Pen_style = CLEAR_PEN;
        c.Fill_style = SOLID_BRUSH;
        const int64_t in_force = c.Fill_color;
        c.Fill_color = Color_average(kSilver, in_force);
        // On a light list the pill is darkened, or its white text would not read.
        if (!Color_is_dark(in_force)) c.Fill_color = Color_average(c.Fill_color, kPill_shade);
        draw.Rectangle(c, Rect_make(x - w + rh / 2, top, w - rh, height));
        draw.Ellipse(c, Rect_make(x - w, top, rh, height - px));
        draw.Ellipse(c, Rect_make(x - rh, top, rh, height - px));
        c.Pen_style = SOLID_PEN;
        c.Pen_color = d.Window_theme_fore_color(kWhite);
        draw.Text_out(c, Point_make(x - w + rh / 4, top + (rh - c.Text_extent(text).height) / 2), text);
    }

    // Dashes of 4 x 2 points every 8 points over the whole width.
    void Dashes(double y, int64_t color) {
        const Canvas_keep keep(c);
        c.Pen_color = color;
        c.Fill_color = color;
        c.Pen_style = SOLID_PEN;
        c.Fill_style = SOLID_BRUSH;
        const int64_t n = static_cast<int64_t>(std::trunc(W / 8));
        for (int64_t i = 0; i < n; ++i) draw.Rectangle(c, Rect_make(8.0 * static_cast<double>(i), y, 4, 2));
    }

    void List_end(int64_t dash_color) {
        const int64_t rows = d.Compact ? d.Rows_per_column() : d.Visible.Count();
        if (rows - first - lines > 0) return;
        end_y = static_cast<double>(rows - first + (d.Compact ? 0 : 1)) * rh;
        if (d.Is_file_panel) {
            const Canvas_keep keep(c);
            c.Fill_color = d.Window_dir_color(d.Path);
            c.Pen_color = c.Fill_color;
            c.Pen_style = SOLID_PEN;
            c.Fill_style = SOLID_BRUSH;
            draw.Rectangle(c, Rect_make(0, end_y, W, H - end_y));
        }
        Dashes(end_y, dash_color);
        end_drawn = true;
    }

    void Name_hint() {
        if (d.Name_hint_text.View().empty()) return;
        if (d.Compact) {
            if (end_drawn)
                d.Name_hint_rect = Rect_make(0, end_y + 2, t.Width(), rh);
            else
                d.Name_hint_text = Str();
        }
        if (!d.Name_hint_text.View().empty()) {
            const Canvas_keep keep(c);
            c.Font->Bold = true;
            const Rect& r = d.Name_hint_rect;
            c.Pen_color = d.Window_theme_fore_color(d.Compact ? kBlack : kSilver);
            draw.Text_out(c, Point_make(r.x + px, r.y + px), d.Name_hint_text);
            c.Pen_color = d.Name_hint_color;
            draw.Text_out(c, Point_make(r.x, r.y), d.Name_hint_text);
        }
        d.Name_hint_text = Str();
    }

    void Side_area() {
        const double mx = d.Options.Mouse_at.x - t.Left(), my = d.Options.Mouse_at.y - t.Top();
        const bool mouse_in_side = mx >= cols && mx <= W && my >= rh && my <= H;
        if ((d.Options.Right_button_down && !mouse_in_side) || !d.Has_room_for_side_bar()) return;
        d.Bar_narrow = false;
        const double b = d.Build_open_with_bar(t.Canvas, Point_make(cols, 0), true, true);
        if (Last_shown_selected(d) < 0) {
            // No row shown selected: the one left withdraws its preview's looks.
            if (!d.Preview.Is_null()) d.Preview->Withdraw();
            return;
        }
        if (H - b < 10 || cw - cols < 10) return;
        d.Preview_rect = Rect_make(cols, b, cw - cols, ch - b);
        if (d.Bar_narrow && d.Process_box_top > b + 4) d.Preview_rect.height = d.Process_box_top - b - 4;
        const Ref<C_Preview> pv = d.Choose_preview();
        // The row left: its preview's looks give the mount's lane back, also
        // when the row shown now has no preview (its own look still runs).
        if (!d.Preview.Is_null() && d.Preview.Get() != pv.Get()) d.Preview->Withdraw();
        if (pv.Is_null()) return;
        const Canvas_keep keep(c);
        pv->Rect = d.Preview_rect;
        c.Font->Size = rh - 4;
        c.Pen_color = d.Window_theme_fore_color(kBlack);
        pv->Paint_logged(t.Canvas, d.Preview_rect);
        d.Preview = pv;
    }
};

void C_Directory::Paint_overlay() {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null() || table->Canvas.Is_null()) return;
    Overlay(*this, *table).Run();
}


// The previewer of the side area: one folder's own (and the next row's made
// ready), else the selected item under the mouse or the last selected one,
// else a picture named like the last selected file. Selected items a filter
// hides are passed over: the preview shows what the list shows.
Ref<C_Preview> C_Directory::Choose_preview() {
    int64_t n = 0;
    const int64_t last = Last_shown_selected(*this, &n);
    if (last < 0) return Ref<C_Preview>();
    const Str& last_name = Names.Get(last);
    Ref<C_Preview> pv;
    if ((n < 2 || Delete_window_shown) && Is_folder_name(last_name.View()) && !Delete_window_shown) {
        const Str path = kx_launch::Item_path(Path, last_name);
        pv = Window_cached_preview(path);
        if (pv.Is_null()) {
            pv = Window_preview_for(path, Preview_rect);
            // Stepping down the list then finds the next preview ready.
            const int64_t row = Shown_row_of(last);
            if (row >= 0 && row + 1 < Visible.Count())
                Window_preview_for(kx_launch::Item_path(Path, Names.Get(Visible.Get(row + 1))), Preview_rect);
        }
    }
    if (pv.Is_null() && !Delete_window_shown) {
        int64_t current = last;
        if (Hover_row >= 0 && Hover_row < Visible.Count() && Is_selected_position(Visible.Get(Hover_row)))
            current = Visible.Get(Hover_row);
        pv = Window_preview_for(kx_launch::Item_path(Path, Names.Get(current)), Preview_rect);
    }
    if (pv.Is_null() && Options.Preview_images && !Delete_window_shown && !Is_folder_name(last_name.View()))
        pv = Cover_preview(last);
    return pv;
}

// A picture next to the file with its name ("clip.avi" -> "clip.jpg", ".gif",
// ".png"); never looked for on a network or CD file system.
Ref<C_Preview> C_Directory::Cover_preview(int64_t item) {
    // The window's thread looks at the folder's entries with lstat alone, and
    // only where the walk reaches the folder without a link; the looks act in
    // the folder it opened.
    const Walked_fd folder = Folder_walked_no_follow(Path.Text());
    if (!folder.Ok()) return Ref<C_Preview>();
    std::string stem(Names.Get(item).View());
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos) stem.resize(dot);
    size_t from = 0, to = stem.size();
    while (from < to && static_cast<unsigned char>(stem[from]) < 33) ++from;
    while (to > from && static_cast<unsigned char>(stem[to - 1]) < 33) --to;
    const std::string base = std::string(Path_add_backslash(Path.View()).View()) + stem.substr(from, to - from);
    for (const char* ext : {".jpg", ".gif", ".png"}) {
        const Str candidate(base + ext);
        // A link there counts: the previewer's look follows it, in a job.
        const File_info_rec here = File_info_at_no_follow(folder.Fd(), stem.substr(from, to - from) + ext);
        if (here.attributes == 0 || (here.attributes & kAttr_folder) != 0) continue;
        Ref<C_Preview> pv = Window_cached_preview(candidate);
        return pv.Is_null() ? Window_preview_for(candidate, Preview_rect) : pv;
    }
    return Ref<C_Preview>();
}

int64_t Last_shown_selected(C_Directory& d, int64_t* shown) {
    if (shown) *shown = 0;
    if (d.Selected.Count() == 0) return -1;
    int64_t last = -1, count = 0;
    for (int64_t i = d.Selected.Count() - 1; i >= 0 && count < 2; --i) {
        const int64_t item = d.Selected.Get(i);
        if (d.Shown_row_of(item) < 0) continue;
        if (last < 0) last = item;
        ++count;
    }
    if (shown) *shown = count;
    return last;
}
