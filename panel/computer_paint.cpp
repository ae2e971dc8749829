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
#include "panel/computer.h"
#include "panel/status_canvas.h"

namespace {

Str Text_of(int64_t id) { return Ui_text(id); }
#define KX_COMPUTER_TEXT(key) Text_of(Ui_id("Computer_contains_disks", key))

// A canvas's font, colours and clip as a row found them, put back when it ends.
class Canvas_state {
public:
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
    const Str first = Text_char_at(text, 0);
    return {first, Str(text.View().substr(first.View().size()))};
}

}  // namespace

// ---- Window-free rules

namespace kx_computer {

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

Row_fonts Row_fonts_for(double h) { return {h, h / 2 - 2}; }

double Bar_factor(double total) {
    if (total < 500000000.0) return 0.25;
    if (total < 100000000000.0) return 0.5;
    if (total < 4000000000000.0) return 0.75;
    return 1.0;
}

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
        break;
    }
    return Str(text);
}

Str Free_text(double free_bytes, double total_bytes) {
    const double f = total_bytes > 0 ? free_bytes / total_bytes : 0;
    const auto percent = static_cast<int64_t>(std::trunc(f * 100));
    return KX_COMPUTER_TEXT("Free") + " " + Size_text_units(free_bytes) + " (" + Int_to_text(percent) + "%)";
}

Str Root_caption(const Str& root) {
    const std::string_view r = root.View();
    if (r == "/") return root;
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
    if (Root_caption(disk.Root) != disk.Root) text = text.Empty() ? disk.Root : text + " " + disk.Root;
    return text;
}

Str Status_text(const St_disk__C_Computer& disk) {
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
    // The columns from the widest caption and the widest figures of all rows.
    canvas->Font->Name = "Courier New";
    const kx_computer::Row_fonts fonts = kx_computer::Row_fonts_for(h);
    double caption_width = 0, figures_width = 0;
    for (int64_t i = 0; i < Drives.Count(); ++i) {
        const St_disk__C_Computer& disk = Drives.Get(i);
        canvas->Font->Bold = disk.Disk_type == kDrive_fixed;
        canvas->Font->Size = fonts.root;
        caption_width = std::max(caption_width, canvas->Text_extent(kx_computer::Root_caption(disk.Root)).width);
        canvas->Font->Bold = 1;
        canvas->Font->Size = fonts.text;
        figures_width = std::max(figures_width, canvas->Text_extent(Figures_text(disk)).width);
    }
    const double bar_x = caption_width + 10;
    // The part of the list in view: the table may stand wider than the window.
    const double shown_width = std::min(table->Width(), visible.width > 0 ? visible.width : table->Width());
    const double figures_x = std::max(bar_x, shown_width - 20 - figures_width);
    canvas->Font->Name = "Arial";
    // Every row is drawn; the control clips those out of sight.
    for (int64_t i = 0; i < Drives.Count(); ++i) Paint_row(*canvas, i, bar_x, figures_x);
}

Str C_Computer::Figures_text(const St_disk__C_Computer& disk) {
    if (disk.Disk_type == kDrive_remote || disk.Disk_type == kDrive_cdrom) return Str();
    return KX_COMPUTER_TEXT("Total") + " " + kx_computer::Size_text_units(disk.Total_bytes) + "   " +
           kx_computer::Free_text(disk.Free_bytes, disk.Total_bytes);
}

void C_Computer::Paint_row(C_Canvas& canvas, int64_t row, double bar_x, double figures_x) {
    const Canvas_state saved(canvas);
    const Host_ref k = Host();
    const Ref<C_Paint_table> table = Table.Lock();
    const St_disk__C_Computer disk = Drives.Get(row);
    const double h = table->Line_height();
    const double y = static_cast<double>(row) * h;
    const int64_t color = k->Theme_fore_color(kx_computer::Type_color(disk.Disk_type));
    canvas.Font->Name = "Courier New";
    const kx_computer::Row_fonts fonts = kx_computer::Row_fonts_for(h);
    canvas.Font->Size = fonts.root;
    canvas.Font->Bold = disk.Disk_type == kDrive_fixed;
    canvas.Pen_color = color;
    const Str caption = kx_computer::Root_caption(disk.Root);
    if (row == table->Current_line()) {
        // The current volume: its first letter in white on a three-tone disc.
        const auto [first, rest] = Split_first_char(caption);
        St_rect e = Rect_moved(canvas.Text_extent(first), 4, y);
        if (e.width < e.height) {
            e.x -= (e.height - e.width) / 2;
            e.width = e.height;
        }
        const int64_t back = k->Theme_back_color(Color_value(0xFFFFFFFF));
        canvas.Pen_style = CLEAR_PEN;
        canvas.Fill_style = SOLID_BRUSH;
        const int64_t fills[] = {Color_average(back, Color_average(back, color)), Color_average(back, color), color};
        for (int i = 0; i < 3; ++i) {
            canvas.Fill_color = fills[i];
            canvas.Ellipse(Rect_inflate(e, -(2.0 + i), -(2.0 + i)));
        }
        canvas.Pen_style = SOLID_PEN;
        canvas.Pen_color = k->Theme_fore_color(Color_value(0xFFFFFFFF));
        canvas.Text_out(Point_make(4, y), first);
        canvas.Pen_color = color;
        canvas.Text_out(Point_make(canvas.Text_extent(first).width + 4, y), rest);
    } else {
        canvas.Text_out(Point_make(4, y), caption);
    }
    const double half = fonts.text;  // the bar is as high as the small texts
    canvas.Font->Size = half;
    canvas.Text_out(Point_make(bar_x, y + h / 2), kx_computer::Label_caption(disk));
    canvas.Font->Bold = 1;
    if (disk.Total_bytes > 0) {
        const double length = std::max(0.0, figures_x - 10 - bar_x) * kx_computer::Bar_factor(disk.Total_bytes);
        const double f = disk.Free_bytes / disk.Total_bytes;
        canvas.Fill_style = SOLID_BRUSH;
        canvas.Fill_color = kx_computer::Used_color(f, color);
        canvas.Rectangle(Rect_make(bar_x, y + 2, length - length * f, half));
        canvas.Fill_style = CLEAR_BRUSH;
        canvas.Rectangle(Rect_make(bar_x, y + 2, length, half));
    }
    canvas.Pen_color = disk.Total_bytes > 0 ? k->Theme_fore_color(Color_value(0xFF000000)) : color;
    canvas.Text_out(Point_make(figures_x, y + 2), Figures_text(disk));
}

// ---- Status line

double C_Computer::Paint_status_line() {
    KX_NULL_RETURN(0.0);
    const Host_ref k = Host();
    const Ref<C_Canvas> canvas = Status_canvas_cleared(k);
    const int64_t line = Table->Current_line();
    if (!Has_drive_at(line)) return 0;
    const Str text = kx_computer::Status_text(Drives.Get(line));
    const St_rect e = canvas->Text_extent(text);
    canvas->Text_out(Point_make(4, k->Status_paintbox()->Get_height() - e.height), text);
    return e.width + 4;
}
