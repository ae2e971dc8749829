// The Computer view's face: one row per volume (name, label, usage bar and
// size texts) and its part of the status line.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/files/files.h"
#include "base/system/volumes.h"
#include "base/text/ui_text_ids.h"
#include "draw/paint_table.h"
#include "draw/paintbox.h"
#include "content/readable.h"
#include "panel/computer.h"
#include "panel/status_canvas.h"

namespace {

Str Text_of(int64_t id) { return Ui_text(id); }
#define KX_COMPUTER_TEXT(key) Text_of(Ui_id("Computer_contains_disks", key))

// A canvas's font, colours and clip as a row found them, put back when it ends.
class Canvas_state {
public:
    // Holds a reference, so the canvas must outlive this object. The origin is not among the
    // values kept: the row offset set by Paint_custom before the rows stays in effect.
    explicit Canvas_state(C_Canvas& c)
        : c_(c), name_(c.Font->Name), size_(c.Font->Size), bold_(c.Font->Bold), pen_(c.Pen_color),
          fill_(c.Fill_color), pen_style_(c.Pen_style), fill_style_(c.Fill_style), clip_(c.Clip_rect) {}
    ~Canvas_state() {
        c_.Font->Name = name_;
        c_.Font->Size = size_;
        c_.Font->Bold = bold_;
        c_.Pen_color = pen_;
        c_.Fill_color = fill_;
        c_.Pen_style = pen_style_;
        c_.Fill_style = fill_style_;
        c_.Clip_rect = clip_;
    }
    // A copy would put the same values back a second time, at a moment when the canvas may have
    // been changed on purpose.
    Canvas_state(const Canvas_state&) = delete;
    Canvas_state& operator=(const Canvas_state&) = delete;

private:
    C_Canvas& c_;
    Str name_;
    double size_;
    uint8_t bold_;
    int64_t pen_, fill_, pen_style_, fill_style_;
    St_rect clip_;
};

// The first character's bytes and the rest.
std::pair<Str, Str> Split_first_char(const Str& text) {
    // The cut is made by the byte length of the first character, so a character of several bytes
    // stays whole and the rest starts on a character boundary.
    const Str first = Text_char_at(text, 0);
    return {first, Str(text.View().substr(first.View().size()))};
}

}  // namespace

// ---- Window-free rules

namespace kx_computer {

// The low byte of these values is red and the third is blue: 0xFF0000FF is red, 0xFFFF0000 blue.
// Paint_row passes the result through Theme_fore_color before drawing with it.
int64_t Type_color(uint8_t type) {
    switch (type) {
        case kDrive_unknown: return Color_value(0xFF0000FF);     // red
        case kDrive_no_root_dir: return Color_value(0xFFC0C0C0);  // silver
        case kDrive_removable: return Color_value(0xFF008000);    // dark green
        case kDrive_remote: return Color_value(0xFF800000);       // navy
        case kDrive_cdrom: return Color_value(0xFFFF0000);        // blue
        case kDrive_ramdisk: return Color_value(0xFF008080);      // olive
        default: return Color_value(0xFF000000);                  // fixed and any other: black
    }
}

// The lower limit takes over below a zoom of about 0.92: zoom 0.5 gives 22, not 12, while zoom 2
// gives 48.
double Row_height_for(double zoom) { return std::max(24.0 * zoom, 22.0); }

// Both sizes start at an upper guess and shrink a point at a time until the measured lines fit.
// For h = 24 the gap is 1, the name starts at 24 points and the small print at 10, which stays
// only if its line is at most 10.5 high (two lines and three gaps in 24). The least size ends each
// loop even when the print still does not fit.
Row_fonts Row_fonts_for(double h, const std::function<double(double)>& root_line_of,
                        const std::function<double(double)>& text_line_of) {
    Row_fonts f{};
    f.gap = std::max(1.0, h / 24);
    // Whole points: the print is drawn in whole points.
    f.root = std::max(kLeast_text_points, std::floor(h));
    while (f.root > kLeast_text_points && root_line_of(f.root) > h) f.root -= 1;
    f.text = std::max(kLeast_text_points, std::floor(h / 2 - 2));
    while (f.text > kLeast_text_points && 2 * text_line_of(f.text) + 3 * f.gap > h) f.text -= 1;
    // Measured after the shrinking, so that Paint_row places the second line by the size really
    // used.
    f.line = text_line_of(f.text);
    return f;
}

// The limits are decimal and belong to the longer bar: 100,000,000,000 bytes exactly gives 0.75,
// one byte less gives 0.5. A volume of 256,000,000,000 bytes also gets 0.75.
double Bar_factor(double total) {
    if (total < 500000000.0) return 0.25;
    if (total < 100000000000.0) return 0.5;
    if (total < 4000000000000.0) return 0.75;
    return 1.0;
}

// The tests must run from the smallest limit up, since each one also holds for lower fractions. A
// free share of 0.03 is orange; 0.15 exactly already keeps the type's colour.
int64_t Used_color(double f, int64_t type_color) {
    if (f < 0.01) return Color_value(0xFF0000FF);  // red
    if (f < 0.05) return Color_value(0xFF3399FF);  // orange
    if (f < 0.15) return Color_value(0xFF008080);  // olive
    return type_color;
}

Str Size_text_units(double bytes) {
    std::string text = Size_text(bytes).Text();
    struct Unit {
        const char* mark;
        const char* word;
        int64_t id;
    };
    // The plain word must stay last: "Bytes" is also the end of "KBytes", and replacing it there
    // would leave the "K" before the translated word. Only the ids are kept between calls; the
    // translated word is fetched each time.
    static const Unit units[] = {
        {"KB", "KBytes", Ui_id("Computer_contains_disks", "KBytes")},
        {"MB", "MBytes", Ui_id("Computer_contains_disks", "MBytes")},
        {"GB", "GBytes", Ui_id("Computer_contains_disks", "GBytes")},
        {"TB", "TBytes", Ui_id("Computer_contains_disks", "TBytes")},
        {"PB", "PBytes", Ui_id("Computer_contains_disks", "PBytes")},
        {"HB", "HBytes", Ui_id("Computer_contains_disks", "HBytes")},
        {"", "Bytes", Ui_id("Computer_contains_disks", "Bytes")},
    };
    for (const Unit& u : units) {
        if (text.find(u.mark) == std::string::npos) continue;
        const size_t at = text.find(u.word);
        if (at != std::string::npos) text.replace(at, std::string_view(u.word).size(), Ui_text(u.id).Text());
        // The first mark found ends the search, even if its word was missing and nothing was
        // replaced, so at most one word changes.
        break;
    }
    return Str(text);
}

Str Free_text(double free_bytes, double total_bytes) {
    // An unread size has a total of 0 and gives 0% instead of a division by zero. Otherwise 999
    // free of 1000 gives 99%, not 100%.
    const double f = total_bytes > 0 ? free_bytes / total_bytes : 0;
    const auto percent = static_cast<int64_t>(std::trunc(f * 100));
    return KX_COMPUTER_TEXT("Free") + " " + Size_text_units(free_bytes) + " (" + Int_to_text(percent) + "%)";
}

Str Root_caption(const Str& root) {
    const std::string_view r = root.View();
    if (r == "/") return root;
    // "/mnt/data" gives "data". Without any "/" rfind returns npos, which plus one wraps to 0, so
    // the whole text is kept.
    return Str(r.substr(r.rfind('/') + 1));
}

Str Label_caption(const St_disk__C_Computer& disk) {
    Str text;
    if (disk.Disk_type == kDrive_cdrom)
        text = KX_COMPUTER_TEXT("Compact_disk");
    else if (disk.Disk_type == kDrive_remote)
        text = KX_COMPUTER_TEXT("Network_disk");
    else if (!disk.Label.Empty())
        text = Str("[") + disk.Label + "]";
    // The full path is added only where the large text shortened it: "/mnt/data" labelled "Data"
    // gives "[Data] /mnt/data", while "/" adds nothing.
    if (Root_caption(disk.Root) != disk.Root) text = text.Empty() ? disk.Root : text + " " + disk.Root;
    return text;
}

Str Status_text(const St_disk__C_Computer& disk) {
    // Indexed directly by Disk_type, so the order here must follow the kDrive_ codes. A code past
    // the end adds no word.
    static const int64_t words[] = {
        Ui_id("Computer_contains_disks", "status_unknown"),  Ui_id("Computer_contains_disks", "status_not_present"),
        Ui_id("Computer_contains_disks", "status_REMOVABLE"), Ui_id("Computer_contains_disks", "status_FIXED"),
        Ui_id("Computer_contains_disks", "status_REMOTE"),   Ui_id("Computer_contains_disks", "status_CD_DVD"),
        Ui_id("Computer_contains_disks", "status_RAM_disk")};
    Str text = disk.Root + " ";
    if (disk.Disk_type < std::size(words)) text = text + Ui_text(words[disk.Disk_type]);
    const bool labelled = disk.Disk_type == kDrive_removable || disk.Disk_type == kDrive_fixed ||
                          disk.Disk_type == kDrive_ramdisk;
    if (labelled && !disk.Label.Empty()) text = text + " [" + disk.Label + "]";
    return text;
}

}  // namespace kx_computer

// ---- Rows

kx_computer::Row_fonts C_Computer::Fonts_for(C_Canvas& canvas, double h) {
    // Measuring changes the canvas's own font, so its name, size and bold are kept here and put
    // back below.
    const Str name = canvas.Font->Name;
    const double size = canvas.Font->Size;
    const uint8_t bold = canvas.Font->Bold;
    const auto line_of = [&](const char* font, bool bold_print) {
        // The font name and boldness are captured by value because this function is called after
        // line_of has returned.
        return [&canvas, font, bold_print](double points) {
            canvas.Font->Name = font;
            canvas.Font->Bold = bold_print;
            canvas.Font->Size = points;
            return canvas.Text_extent(Str("Xg")).height;
        };
    };
    const kx_computer::Row_fonts fonts = kx_computer::Row_fonts_for(h, line_of("Courier New", true), line_of("Arial", true));
    canvas.Font->Name = name;
    canvas.Font->Size = size;
    canvas.Font->Bold = bold;
    return fonts;
}

void C_Computer::Paint_custom(const Ref<C_Canvas>& canvas, const St_rect& /*area*/) {
    KX_NULL_RETURN();
    const Host_ref k = Host();
    const Ref<C_Paint_table> table = Table.Lock();
    canvas->Fill_color = k->Theme_back_color(Color_value(0xFFFFFFFF));
    canvas->Fill_style = SOLID_BRUSH;
    canvas->Clear();
    canvas->Reset_origin();
    const St_rect visible = table->Visible_rect();
    const double h = table->Line_height();
    canvas->Move_origin(-visible.x, -static_cast<double>(table->First_visible_line()) * h);
    // Three columns that never meet: the names, the bars over the labels,
    // and the figures at the right, from the widest of each over all rows.
    const kx_computer::Row_fonts fonts = Fonts_for(*canvas, h);
    canvas->Font->Name = "Courier New";
    double caption_width = 0, figures_width = 0;
    for (int64_t i = 0; i < Drives.Count(); ++i) {
        const St_disk__C_Computer& disk = Drives.Get(i);
        canvas->Font->Name = "Courier New";
        // Font, size and boldness here must match those Paint_row draws with, or the measured
        // columns would not fit the text.
        canvas->Font->Bold = disk.Disk_type == kDrive_fixed;
        canvas->Font->Size = fonts.root;
        caption_width = std::max(caption_width, canvas->Text_extent(kx_computer::Root_caption(disk.Root)).width);
        canvas->Font->Name = "Arial";
        canvas->Font->Bold = 1;
        canvas->Font->Size = fonts.text;
        figures_width = std::max(figures_width, canvas->Text_extent(Figures_text(disk)).width);
    }
    Row_layout layout;
    layout.fonts = fonts;
    // Captions start at x = 4, so 6 units stay free after the widest one.
    layout.bar_x = caption_width + 10;
    // The part of the list in view: the table may stand wider than the window.
    const double shown_width = std::min(table->Width(), visible.width > 0 ? visible.width : table->Width());
    // With 600 units shown, figures 200 wide and bar_x at 90, the figures start at 380. With only
    // 250 shown they would start at 30, over the names, so they are held at 90 and Paint_row
    // leaves out the bar.
    layout.figures_x = std::max(layout.bar_x, shown_width - 20 - figures_width);
    canvas->Font->Name = "Arial";
    // Every row is drawn; the control clips those out of sight.
    for (int64_t i = 0; i < Drives.Count(); ++i) Paint_row(*canvas, i, layout);
}

Str C_Computer::Figures_text(const St_disk__C_Computer& disk) {
    // These volumes are not probed, so they have no figures; the empty text adds nothing to the
    // width of the figures column.
    if (disk.Disk_type == kDrive_remote || disk.Disk_type == kDrive_cdrom) return Str();
    // No size yet (the volume's probe has not answered, or a window's message
    // holds the ticks that take its answer), or none could be read: not 0 Bytes.
    if (disk.Total_bytes <= 0) {
        const Str unknown("unknown");
        return KX_COMPUTER_TEXT("Total") + " " + unknown + "   " + KX_COMPUTER_TEXT("Free") + " " + unknown;
    }
    return KX_COMPUTER_TEXT("Total") + " " + kx_computer::Size_text_units(disk.Total_bytes) + "   " +
           kx_computer::Free_text(disk.Free_bytes, disk.Total_bytes);
}

void C_Computer::Paint_row(C_Canvas& canvas, int64_t row, const Row_layout& layout) {
    // Fonts, colours and styles changed below go back at the end of this row, so none of them
    // reaches the next one.
    const Canvas_state saved(canvas);
    const Host_ref k = Host();
    const Ref<C_Paint_table> table = Table.Lock();
    const St_disk__C_Computer disk = Drives.Get(row);
    const double h = table->Line_height();
    const double y = static_cast<double>(row) * h;
    const kx_computer::Row_fonts& fonts = layout.fonts;
    const int64_t back = k->Theme_back_color(Color_value(0xFFFFFFFF));
    // Every text in its colour as far as it reads on what it stands on.
    const auto text_out = [&](double x, double top, const Str& text, int64_t ground) {
        // The pen is adjusted for this one text and then restored, so a change made for one ground
        // does not carry over to the next text.
        const int64_t pen = canvas.Pen_color;
        canvas.Pen_color = kx_theme::Readable_on(pen, ground);
        canvas.Text_out(Point_make(x, top), text);
        canvas.Pen_color = pen;
    };
    const int64_t color = k->Theme_fore_color(kx_computer::Type_color(disk.Disk_type));
    canvas.Font->Name = "Courier New";
    canvas.Font->Size = fonts.root;
    canvas.Font->Bold = disk.Disk_type == kDrive_fixed;
    canvas.Pen_color = color;
    const Str caption = kx_computer::Root_caption(disk.Root);
    if (row == table->Current_line()) {
        // The current volume: its first letter in white on a three-tone disc.
        const auto [first, rest] = Split_first_char(caption);
        St_rect e = Rect_moved(canvas.Text_extent(first), 4, y);
        // A narrow letter gets a square around its centre, so the disc is round: a letter 14 wide
        // and 24 high moves the left edge 5 units left and becomes 24 wide.
        if (e.width < e.height) {
            e.x -= (e.height - e.width) / 2;
            e.width = e.height;
        }
        canvas.Pen_style = CLEAR_PEN;
        canvas.Fill_style = SOLID_BRUSH;
        // From the tone nearest the background to the full colour. Each disc is smaller than the
        // one before and covers its middle, so the order of drawing matters.
        const int64_t fills[] = {Color_average(back, Color_average(back, color)), Color_average(back, color), color};
        for (int i = 0; i < 3; ++i) {
            canvas.Fill_color = fills[i];
            canvas.Ellipse(Rect_inflate(e, -(2.0 + i), -(2.0 + i)));
        }
        canvas.Pen_style = SOLID_PEN;
        canvas.Pen_color = k->Theme_fore_color(Color_value(0xFFFFFFFF));
        // The letter stands on the innermost disc, so its readability is judged against that
        // colour and not the background.
        text_out(4, y, first, color);
        canvas.Pen_color = color;
        text_out(canvas.Text_extent(first).width + 4, y, rest, back);
    } else {
        text_out(4, y, caption, back);
    }
    // The small print on two lines: the bar and the figures above, the label below.
    const double top = y + fonts.gap, below = top + fonts.line + fonts.gap;
    // Boldness still follows the volume type here, so the label of a fixed volume is bold; the
    // figures are bold in every row.
    canvas.Font->Name = "Arial";
    canvas.Font->Size = fonts.text;
    text_out(layout.bar_x, below, kx_computer::Label_caption(disk), back);
    canvas.Font->Bold = 1;
    // The bar ends short of the figures; with no room left for it, there is none.
    const double room = layout.figures_x - 10 - layout.bar_x;
    // A total above 0 also guards the division below. With room for 280 units and 500,000,000,000
    // bytes, a quarter of them free, the frame is 210 long and the used part 157.5.
    if (disk.Total_bytes > 0 && room >= 10) {
        const double length = room * kx_computer::Bar_factor(disk.Total_bytes);
        const double f = disk.Free_bytes / disk.Total_bytes;
        // Drawn one unit wider and higher than given: kept inside the line.
        const double bar_top = top + 1, bar_height = std::max(1.0, fonts.line - 3);
        canvas.Fill_style = SOLID_BRUSH;
        canvas.Fill_color = kx_computer::Used_color(f, color);
        canvas.Rectangle(Rect_make(layout.bar_x, bar_top, length - length * f, bar_height));
        // The second rectangle is hollow and spans the full length, so it frames the free part
        // without covering the used one.
        canvas.Fill_style = CLEAR_BRUSH;
        canvas.Rectangle(Rect_make(layout.bar_x, bar_top, length, bar_height));
    }
    // Known sizes are written in the theme's version of black, "unknown" in the volume's own
    // colour.
    canvas.Pen_color = disk.Total_bytes > 0 ? k->Theme_fore_color(Color_value(0xFF000000)) : color;
    text_out(layout.figures_x, top, Figures_text(disk), back);
}

// ---- Status line

double C_Computer::Paint_status_line() {
    KX_NULL_RETURN(0.0);
    const Host_ref k = Host();
    const Ref<C_Canvas> canvas = Status_canvas_cleared(k);
    const int64_t line = Table->Current_line();
    // The canvas is cleared before this test, so without a current volume the status line is left
    // empty and the width is 0.
    if (!Has_drive_at(line)) return 0;
    const Str text = kx_computer::Status_text(Drives.Get(line));
    const St_rect e = canvas->Text_extent(text);
    canvas->Text_out(Point_make(4, k->Status_paintbox()->Get_height() - e.height), text);
    // The right end of the text, counting the 4 units it is set in from the left.
    return e.width + 4;
}
