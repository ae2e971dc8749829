// The folder previewer: a summary of the folder under the cursor, read by a
// catalogue scanner one step per refresh tick. The scanner's own worker
// lists the folder, so a hung folder never holds the window.
#include <algorithm>
#include <memory>

#include "base/files/files.h"
#include "base/system/volumes.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "draw/canvas.h"
#include "listing/cached_dir.h"
#include "panel/panel_host.h"
#include "preview/preview.h"

KX_DEFINE(C_Preview_dir)

namespace {
constexpr int64_t kDir_counted_names = 1000;
constexpr double kDir_line = 12;
constexpr int64_t kDir_black = Color_value(0xFF000000);

bool Is_catalogue_folder(std::string_view name) { return !name.empty() && name.back() == '/'; }
}  // namespace

void C_Preview_dir::Start() {
    KX_NULL_RETURN();
    Is_network = C_Cached_dir::Is_network_path(Path) || Mount_type_of(Path.View()) == kDrive_cdrom;
    if (Is_network) return;
    Ref<C_Scan_cat> scan = Make<C_Scan_cat>();
    scan->Path = Path;
    scan->Time_budget = 20.0;
    // Read again only when the folder changed: an open preview of a big
    // folder would otherwise list it again and again while nothing happens.
    scan->Watch_changes = true;
    Scan = scan;
}

void C_Preview_dir::Release_fields() {
    Scan = Ref<C_Scan_cat>();
    Kept.reset();
    Ext_names.Clear();
    Ext_counts.Clear();
    Shown_texts.Clear();
    C_Preview::Release_fields();
}

void C_Preview_dir::Step() {
    Scan_started = true;
    Withdrawn = false;
    Scan->Scan_step();
}

std::shared_ptr<const C_Preview_dir::Kept_summary> C_Preview_dir::Summary_of_scan() {
    auto kept = std::make_shared<Kept_summary>();
    kept->total = Scan->Catalogue_count();
    const int64_t counted = std::min(kept->total, kDir_counted_names);
    kept->names.reserve(size_t(counted));
    kept->sizes.reserve(size_t(counted));
    for (int64_t i = 0; i < counted; ++i) {
        kept->names.push_back(Scan->Catalogue_name(i).Text());
        kept->sizes.push_back(double(Scan->Items.Get(Scan->Catalogue_slot(i)).size));
    }
    return kept;
}

void C_Preview_dir::Withdraw() {
    KX_NULL_RETURN();
    if (Is_network || Scan.Is_null() || Withdrawn) return;
    Withdrawn = true;
    if (Scan_done) {
        // Its totals stand; ticks ask for no new pass meanwhile. A large
        // folder's scanner holds every name of it while the preview waits in
        // the window's cache (often the folder the user just entered, listed
        // again by the panel): only what the paint counts is kept, and a new
        // pass starts when the row is shown again.
        // Left again before the new pass was whole: the last whole one stands.
        if (!Kept) {
            if (Scan->Catalogue_count() <= kDir_counted_names) return;
            Kept = Summary_of_scan();
        }
    }
    // A pass queued or under way on the folder's lane is given up; the next
    // paint counts the folder afresh.
    Scan->Stop();
    Start();
    Scan_started = false;
}

void C_Preview_dir::Timer_tick() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Is_network || Scan.Is_null() || Withdrawn) return;
    Step();
    bool repaint = Scan->New_names.Count() > 0 || Scan->Vanished_names.Count() > 0;
    // A pass that ended in a paint's step is seen here by the rest after it.
    if (Scan->Finished || Scan->Resting()) {
        repaint = repaint || !Scan_done || Kept;
        Scan_done = true;
        Kept.reset();
    }
    if (repaint) Invalidate();
}

Str C_Preview_dir::Count_text(int64_t n, int64_t total) {
    KX_NULL_RETURN(Str());
    if (total <= kDir_counted_names && Scan_done) return Str(std::to_string(n));
    if (n > 2) return Str("> " + std::to_string(n - 1));
    if (n >= 1) return Ui_text(Ui_id("Preview_directory", "OneOrMore"));
    return Str("?");
}

void C_Preview_dir::Paint(const Ref<C_Canvas>& canvas, const St_rect& r) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Rect = r;
    const Host_ref host = Host_of(Owner);
    const St_rect clip = canvas->Clip_rect;
    const int64_t pen = canvas->Pen_color;
    const Ref<C_Font> font = canvas->Font;
    const Str font_name = font->Name;
    const double font_size = font->Size;
    const uint8_t font_bold = font->Bold;
    struct Restore {
        const Ref<C_Canvas>& c;
        St_rect clip;
        int64_t pen;
        const Ref<C_Font>& font;
        Str name;
        double size;
        uint8_t bold;
        ~Restore() {
            c->Clip_rect = clip;
            c->Pen_color = pen;
            font->Name = name;
            font->Size = size;
            font->Bold = bold;
            c->Set_font(font);
        }
    } restore{canvas, clip, pen, font, font_name, font_size, font_bold};
    canvas->Clip_rect = r;
    canvas->Pen_color = host->Theme_fore_color(kDir_black);
    Shown_texts.Clear();
    auto out = [&](const St_point& at, const Str& text) {
        Shown_texts.Append(text);
        canvas->Text_out(at, text);
    };
    font->Name = Str("Arial");
    font->Size = 16;
    font->Bold = 1;
    canvas->Set_font(font);
    if (Is_network) {
        out(Point_make(r.x, r.y), Ui_text(Ui_id("Preview_directory", "Network_dir")));
        return;
    }
    if (!Scan_started || Withdrawn) Step();

    St_point p = Point_make(r.x + 4, r.y);
    std::string_view name = Path.View();
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    out(p, Str("[" + std::string(name.substr(name.rfind('/') + 1)) + "]"));

    // The first 1000 names in sorted order stand for the folder: the last
    // whole pass's while a new one runs after the row was left.
    const std::shared_ptr<const Kept_summary> kept = Kept;
    const int64_t total = kept ? kept->total : Scan->Catalogue_count();
    const int64_t counted =
        kept ? static_cast<int64_t>(kept->names.size()) : std::min(total, kDir_counted_names);
    int64_t folders = 0, files = 0;
    Ext_names.Clear();
    Ext_counts.Clear();
    Total_size = 0;
    for (int64_t i = 0; i < counted; ++i) {
        const Str entry = kept ? Str(kept->names[size_t(i)]) : Scan->Catalogue_name(i);
        if (Is_catalogue_folder(entry.View())) {
            ++folders;
            continue;
        }
        ++files;
        Total_size += kept ? kept->sizes[size_t(i)] : double(Scan->Items.Get(Scan->Catalogue_slot(i)).size);
        const Str ext = Str_lower(Path_ext(entry).View());
        const int64_t at = Ext_names.Index_of(ext);
        if (at < 0) {
            Ext_names.Append(ext);
            Ext_counts.Append(1);
        } else {
            Ext_counts.Set(at, Ext_counts.Get(at) + 1);
        }
    }

    font->Name = Str("Courier New");
    font->Size = 12;
    canvas->Set_font(font);
    p.y += 16;
    out(p, Ui_text(Ui_id("Preview_directory", "Dir_sInDir")) + ": " + Count_text(folders, total));
    p.y += kDir_line;
    Str size;
    if (total < kDir_counted_names) {
        size = Size_text(Total_size);
    } else {
        double reduced = Total_size;
        if (reduced > 1e9) reduced -= 1000000;
        else if (reduced > 1e6) reduced -= 1000;
        else reduced -= 1;
        size = "> " + Size_text(reduced);
    }
    out(p, Ui_text(Ui_id("Preview_directory", "FilesInDir")) + ": " + Count_text(files, total) + " (" +
                            size + ")");
    // The counts are of this folder's own entries: with subfolders, "Files: 0"
    // would read as an empty tree.
    if (folders > 0) {
        p.y += kDir_line;
        out(p, Str("(subfolders not counted)"));
    }

    // The five most frequent extensions, each in its colour, then the rest on one line.
    const double char_w = canvas->Text_extent(Str("a")).width;
    Line_no = 0;
    const int64_t kinds = Ext_names.Count();
    for (int64_t k = 0; k < kinds && Line_no < 5; ++k) {
        int64_t best = 0;
        for (int64_t j = 1; j < Ext_counts.Count(); ++j)
            if (Ext_counts.Get(j) > Ext_counts.Get(best)) best = j;
        ++Line_no;
        const Str ext = Ext_names.Get(best);
        const int64_t keep = canvas->Pen_color;
        canvas->Pen_color = host->Extension_color_of(ext.View().empty() ? std::string_view() : ext.View().substr(1));
        const Str at_least = Scan_done ? Str() : Ui_text(Ui_id("Preview_directory", "at_least")) + " ";
        out(Point_make(p.x, p.y + kDir_line * double(Line_no)),
                         ext + " ... " + at_least + Str(std::to_string(Ext_counts.Get(best))));
        canvas->Pen_color = keep;
        Ext_names.Delete_range(best, 1);
        Ext_counts.Delete_range(best, 1);
    }
    ++Line_no;
    if (Ext_names.Count() > 0) {
        const double y = p.y + kDir_line * double(Line_no);
        out(Point_make(p.x, y), Str("+"));
        double x = p.x + 2 * char_w;
        for (int64_t j = 0; j < Ext_names.Count(); ++j) {
            const Str& ext = Ext_names.Get(j);
            std::string item = std::string(ext.View());
            if (Ext_counts.Get(j) > 1) item += "(" + std::to_string(Ext_counts.Get(j)) + ")";
            item += " ";
            const int64_t keep = canvas->Pen_color;
            canvas->Pen_color = host->Extension_color_of(ext.View().empty() ? std::string_view() : ext.View().substr(1));
            out(Point_make(x, y), Str(item));
            canvas->Pen_color = keep;
            x += double(Str(item).Length()) * char_w;
        }
        ++Line_no;
    }
    const double y = p.y + kDir_line * double(Line_no);
    canvas->Line(Point_make(p.x, y), Point_make(p.x + r.width, y));
}
