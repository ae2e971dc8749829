// The open-with bar: numbered buttons for the programs associated with the
// selection, in the side area right of the list's columns (vertical, with a
// caption) or at the left of the status line, then the built-in copy and
// move-into buttons and the box offering the single selected file.
#include <algorithm>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "base/text/ui_texts.h"
#include "content/theme.h"
#include "draw/bitmap.h"
#include "draw/canvas.h"
#include "draw/paint_table.h"
#include "gui/native/clipboard.h"
#include "draw/paintbox.h"
#include "panel/directory.h"
#include "panel/open_by.h"
#include "panel/panel_drawing.h"

namespace {

constexpr int64_t kBlack = Color_value(0xFF000000);
constexpr int64_t kWhite = Color_value(0xFFFFFFFF);
constexpr int64_t kSilver = Color_value(0xFFC0C0C0);
constexpr int64_t kYellow = Color_value(0xFF00FFFF);
constexpr int64_t kCyan = Color_value(0xFFFFFF00);
constexpr int64_t kGreen = Color_value(0xFF008000);

// The associations file, read again when its time or size changed (the
// open-with dialog's save among them); a missing file is tried at every build.
struct Association_file_cache {
    Association_sections sections = DynAObj_new_records<St_extension_app__C_Open_by>();
    Date_time modified;
    double size = -1;
    bool read = false;
};

const Association_sections& Associations() {
    static Association_file_cache* cache = new Association_file_cache;  // GUI thread only, kept to the end
    const Str folder = Data_folder_for_window();
    const Str path = kx_assoc::Associations_path();
    if (folder.Empty() || path.Empty() || !Dir_exists(folder)) {
        cache->sections.Clear();
        cache->read = false;
        return cache->sections;
    }
    const File_info_rec info = File_info(path);
    if (!cache->read || info.modified.value != cache->modified.value || info.size != cache->size) {
        C_Open_by::Read_associations(cache->sections, path);
        cache->modified = info.modified;
        cache->size = info.size;
        cache->read = info.attributes != 0;
    }
    return cache->sections;
}

// The lower-cased extension with its dot ("" for none).
std::string Lower_ext(std::string_view name) {
    if (!name.empty() && name.back() == '/') return std::string();
    const size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string();
    return Str_lower(last.substr(dot)).Text();
}

// Whether the name's lower-cased extension, without its dot, is `key`: a
// plain ASCII one is compared in place, so a large selection's names are not
// each copied.
bool Ext_is(std::string_view name, std::string_view key) {
    const size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const size_t dot = last.rfind('.');
    const std::string_view ext = dot == std::string_view::npos || dot == 0 ? std::string_view() : last.substr(dot + 1);
    for (const char ch : ext)
        if (static_cast<unsigned char>(ch) >= 0x80) {
            std::string lower = Lower_ext(name);
            if (!lower.empty()) lower.erase(0, 1);
            return lower == key;
        }
    if (ext.size() != key.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i) {
        const char c = ext[i] >= 'A' && ext[i] <= 'Z' ? static_cast<char>(ext[i] + 32) : ext[i];
        if (c != key[i]) return false;
    }
    return true;
}

// The button's text after its number: the name, or the program's file name
// without a trailing ".exe" (compared with case: "Tool.EXE" keeps it).
std::string App_label(const St_application_assoc__C_Open_by& app) {
    if (!app.Name.View().empty()) return app.Name.Text();
    std::string name = kx_assoc::Program_file_name(app.Program.View()).Text();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

Str With_trailing_slash(const Str& folder) {
    return !folder.View().empty() && folder.View().back() == '/' ? folder : folder + "/";
}

St_application_assoc__C_Open_by Builtin(std::string_view code) {
    St_application_assoc__C_Open_by a;
    a.Run_on_finish = Str(code);
    return a;
}

// A process box's width in the status line's row: its name in the box's
// font with room for the running sign on either side, at most a third of
// the row.
double Process_row_box_width(C_Canvas& c, const St_launch_process__C_Directory& record, double row) {
    const Str font = c.Font->Name;
    c.Font->Name = Str("Arial");
    const double name = c.Text_extent(Visible_name(Path_name(record.Program).View())).width;
    c.Font->Name = font;
    return std::min(name + 24, row / 3);
}

}  // namespace

struct C_Directory::Open_with_bar {
    struct Button {
        Rect rect;
        St_application_assoc__C_Open_by app;
    };
    std::vector<Button> buttons;
};

C_Directory::Open_with_bar& C_Directory::Bar() {
    if (!open_with_) open_with_ = std::make_shared<Open_with_bar>();
    return *open_with_;
}

int64_t C_Directory::Open_with_button_count() {
    KX_NULL_RETURN(0);
    return static_cast<int64_t>(Bar().buttons.size());
}

St_rect C_Directory::Open_with_button_rect(int64_t index) {
    KX_NULL_RETURN(St_rect());
    const auto& b = Bar().buttons;
    return index < 0 || index >= static_cast<int64_t>(b.size()) ? St_rect() : b[static_cast<size_t>(index)].rect;
}

bool C_Directory::Open_with_button_application(int64_t index, St_application_assoc__C_Open_by& app) {
    KX_NULL_RETURN(false);
    const auto& b = Bar().buttons;
    if (index < 0 || index >= static_cast<int64_t>(b.size())) return false;
    app = b[static_cast<size_t>(index)].app;
    return true;
}

bool C_Directory::Has_open_with_button(const St_application_assoc__C_Open_by& app) {
    KX_NULL_RETURN(false);
    for (const auto& b : Bar().buttons)
        if (b.app.Name == app.Name && b.app.Program == app.Program && b.app.Parameters == app.Parameters) return true;
    return false;
}

bool C_Directory::Clipboard_has_files_other_than(const Str& path) {
    const DynAStr files = Clipboard_files_seen();
    if (files.Count() == 0) return false;
    for (const Str& f : files)
        if (f == path) return false;
    return true;
}

double C_Directory::Paint_status_line() {
    KX_NULL_RETURN(0.0);
    const Host_ref w = Host();
    const Ref<C_Paintbox> box = w->Status_paintbox();
    if (w.Is_null() || box->Canvas.Is_null()) return 0.0;
    // The box keeps what earlier paints left: the buttons of a longer bar,
    // or of one now in the side area, must go.
    C_Canvas& c = *box->Canvas;
    const int64_t pen = c.Pen_color, fill = c.Fill_color, fill_style = c.Fill_style;
    const C_Form& form = *w.Form();
    c.Fill_color = c.Pen_color = form.colors_set ? form.background_color : System_color(BUTTON);
    c.Fill_style = SOLID_BRUSH;
    c.Rectangle(Rect_make(0, 0, box->Get_width(), box->Get_height()));
    c.Pen_color = pen;
    c.Fill_color = fill;
    c.Fill_style = fill_style;
    const double bar = Has_room_for_side_bar() ? 0.0 : Build_open_with_bar(box->Canvas, Point_make(0, 0), false, false);
    // A little room between the last button and the bold count.
    return Paint_status_texts(c, bar > 0 ? bar + 4 : 0.0, box->Get_height());
}

double C_Directory::Paint_status_texts(C_Canvas& c, double x, double height) {
    KX_NULL_RETURN(x);
    const Host_ref w = Host();
    const C_Form& form = *w.Form();
    // Themed for the line's own background: an unnamed session's window keeps
    // the system's colours whatever the theme.
    kx_theme::Switches look = w->Theme_switches();
    look.dark = (kx_theme::Color_to_gray(form.colors_set ? form.background_color : System_color(BUTTON)) & 0xFF) < 128;
    const int64_t pen = c.Pen_color, fill_style = c.Fill_style;
    const uint8_t bold = c.Font->Bold;
    const Str font = c.Font->Name;  // the bar and the window's own text keep theirs
    c.Pen_color = kx_theme::Fore_color(look, Color_value(0xFF000000));
    c.Fill_style = CLEAR_BRUSH;
    c.Font->Name = Str("Arial");
    const auto text_at = [&](const Str& text, bool in_bold) {
        c.Font->Bold = in_bold;
        const St_rect e = c.Text_extent(text);
        c.Text_out(Point_make(x, height - e.height), text);
        x += e.width;
    };
    const Ref<C_Directory> other = Other_panel.Lock();
    Str text;
    if (!Open_kind_probe.Is_null() || (!other.Is_null() && !other->Open_kind_probe.Is_null())) {
        // Enter's look under way is said in a split view too: the user waits for it.
        text = (Open_kind_probe.Is_null() ? *other : *this).Status_text(false);
    } else if (other.Is_null()) {
        const Str selected = Status_text(true);
        if (!selected.Empty()) text_at(selected, true);
        text = Status_text(false);
    } else {
        text = Ui_text(Ui_id("Directory", "UpFiles")) + " " + Split_summary() + "     |     " +
               Ui_text(Ui_id("Directory", "DownFiles")) + " " + other->Split_summary();
    }
    text_at(text, false);
    c.Font->Bold = bold;
    c.Font->Name = font;
    c.Pen_color = pen;
    c.Fill_style = fill_style;
    return x;
}

double C_Directory::Paint_open_with_button(C_Canvas& canvas, int64_t index, bool band, const Str& label, bool bold) {
    KX_NULL_RETURN(0.0);
    const Ref<C_Paint_table> table = Table.Lock();
    const Rect r = Open_with_button_rect(index);
    const double px = Pixels_to_points(1), L = table->Line_height();
    Panel_drawing& draw = Panel_drawing::Current();
    const int64_t pen = canvas.Pen_color, fill = canvas.Fill_color, pen_style = canvas.Pen_style;
    const int64_t fill_style = canvas.Fill_style;
    const Rect clip = canvas.Clip_rect;
    const bool was_bold = canvas.Font->Bold != 0;
    canvas.Pen_style = SOLID_PEN;
    canvas.Fill_style = SOLID_BRUSH;  // the status line's text leaves its canvas with a hollow brush
    if (band) {
        canvas.Fill_color = Window_dir_color(Path);
        canvas.Pen_color = canvas.Fill_color;
        draw.Rectangle(canvas, Rect_make(r.x, r.y - 1, table->Get_width() - r.x, L + 2));
    }
    const int64_t dark = Window_theme_fore_color(kBlack);
    canvas.Fill_color = Window_theme_back_color(kSilver);
    double s = 1;
    if (index == Pressed_open_with) {
        s = -1;
        canvas.Fill_color = Color_average(dark, canvas.Fill_color);
    }
    canvas.Pen_color = Window_theme_fore_color(kWhite);
    draw.Rectangle(canvas, Rect_moved(r, -s * px, -s * px));
    canvas.Pen_color = dark;
    draw.Rectangle(canvas, Rect_moved(r, s * px, s * px));
    canvas.Pen_color = kSilver;
    draw.Rectangle(canvas, r);
    canvas.Pen_color = dark;
    canvas.Font->Bold = bold;
    canvas.Clip_rect = r;
    double top = r.y + 1;
    if (!band) {
        // The status line's buttons are lower than a text line: the label is
        // centred on the button and may use its frame, so no letter loses its foot.
        top = r.y + std::min(1.0, (r.height - canvas.Text_extent(label).height) / 2);
        canvas.Clip_rect = Rect_inflate(r, 0, px);
    }
    draw.Text_out(canvas, Point_make(r.x + 5, top), label);
    canvas.Clip_rect = clip;
    canvas.Font->Bold = was_bold;
    canvas.Pen_color = pen;
    canvas.Fill_color = fill;
    canvas.Pen_style = pen_style;
    canvas.Fill_style = fill_style;
    return band ? Rect_bottom(r) + 2 : Rect_right(r) + 2;
}

Str C_Directory::Open_with_key() {
    KX_NULL_RETURN(Str());
    const int64_t n = Selected.Count();
    if (n == 0) return Str();
    const Str& first_name = Names.Get(Selected.Get(0));
    std::string ext = Lower_ext(first_name.View());
    if (Is_unfinished_extension(Options.Unfinished_extensions.View(), ext) &&
        std::count(first_name.View().begin(), first_name.View().end(), '.') >= 2) {
        // "film.mkv.part" is offered what opens ".mkv".
        const std::string_view v = first_name.View();
        const std::string_view stem = v.substr(0, v.rfind('.'));
        const size_t dot = stem.rfind('.');
        ext = std::string(stem.substr(dot));
    }
    Bar_extension = Str(ext);
    // A single folder's key is "\\" (a key of the associations file, not a path).
    std::string key = Is_folder_name(first_name.View()) ? std::string("\\") : ext.substr(ext.empty() ? 0 : 1);
    for (int64_t i = 1; i < n; ++i) {
        const std::string_view name = Names.Get(Selected.Get(i)).View();
        if (Is_folder_name(name) || !Ext_is(name, key)) return Str("*");
    }
    return Str(key);
}

void C_Directory::Open_with_dialog() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Host_ref main = Host();
    if (main.Is_null() || Selected.Count() == 0) return;
    const Ref<C_Form> form = main.Form();
    const Ref<C_Open_by> dialog = Make<C_Open_by>(form->registry);
    dialog->Main_window = form;
    dialog->Extension = Open_with_key();
    dialog->Multiselect = Selected.Count() > 1;
    const Str answer = dialog->Run_modal(form);
    // "OK" starts the chosen application on the selection.
    const St_application_assoc__C_Open_by chosen =
        answer == "OK" ? dialog->Selected_application() : St_application_assoc__C_Open_by();
    Ref_dispose_now(dialog);  // made for this one run
    // The bar is built again for what the dialog saved.
    Build_open_with_bar(Ref<C_Canvas>(), Point(), false, false);
    Window_repaint(Str("EDITOR"));
    if (chosen.Program.Empty() || Selected.Count() == 0) return;
    Touch_item(Selected.Get(0));
    Launch_with_association(chosen);
}

double C_Directory::Build_open_with_bar(const Ref<C_Canvas>& canvas, const Point& origin, bool draw_caption,
                                        bool vertical) {
    KX_NULL_RETURN(vertical ? origin.y : origin.x);
    Open_with_bar& bar = Bar();
    bar.buttons.clear();
    const double none = vertical ? origin.y : origin.x;
    const Ref<C_Paint_table> table = Table.Lock();
    if (Selected.Count() == 0 || table.Is_null()) {
        Launch_offer = St_launch_process__C_Directory();
        return none;
    }
    C_Canvas& c = *canvas;
    Panel_drawing& draw = Panel_drawing::Current();

    // The selection's key.
    const int64_t n = Selected.Count();
    const Str& first_name = Names.Get(Selected.Get(0));
    Bar_selection_count = n;
    const bool one_folder = n == 1 && Is_folder_name(first_name.View());
    const bool multiselect = n > 1;
    const std::string key = Open_with_key().Text();

    const double W = table->Client_width(), L = table->Line_height(), px = Pixels_to_points(1);
    double x = origin.x, y = origin.y;
    Bar_narrow = W - x < 100;
    double a = W - x;
    if (!Bar_narrow) a /= 2;
    const double process_x = x + std::max(20.0, a);
    const bool offered = n == 1 && !one_folder;
    const Ref<C_Process_queue> queue = Window_process_queue(false);
    const bool waiting = !queue.Is_null() && !queue->Waited_process.Program.Empty();
    const bool queued = !queue.Is_null() && !queue->Queued_process.Program.Empty() &&
                        queue->Queued_process.State == kLaunch_queued;
    const double f = !Bar_narrow && (waiting || queued || offered) ? 0.5 : 1.0;
    // A new offer on every build with one file selected and nothing queued;
    // made even when there is no room for its box, for the launch keys.
    Launch_offer = St_launch_process__C_Directory();
    if (offered && !queued) {
        Launch_offer.Program = With_trailing_slash(Path) + first_name;
        Launch_offer.State = kLaunch_offered;
    }
    const Str caption = Ui_text("Directory", Compact ? "Commands1" : "Commands_available");

    // The status line's row: its width and the height of what stands in it.
    const Host_ref window = Host();
    const double row_width = window.Is_null() ? W : window->Status_paintbox()->Get_width();
    const double row_height = (window.Is_null() ? L : window->Status_paintbox()->Get_height()) - 2;

    const int64_t pen = c.Pen_color, fill = c.Fill_color;
    const bool was_bold = c.Font->Bold != 0, was_italic = c.Font->Italic != 0;
    double far = none, step = vertical ? L + 2 : 0;
    bool caption_drawn = false;
    auto take = [&](const St_extension_app__C_Open_by& section) {
        if (draw_caption && !caption_drawn) {
            caption_drawn = true;
            c.Fill_color = Color_invert_lightness(Window_dir_color(Path));
            c.Pen_color = Window_theme_fore_color(kWhite);
            draw.Rectangle(c, Rect_make(x, 0, 300, L));
            c.Font->Bold = true;
            c.Font->Italic = true;
            c.Pen_color = Window_theme_fore_color(kBlack);
            draw.Text_out(c, Point_make(x + 26 - px, 1 - px), caption);
            c.Pen_color = Window_theme_fore_color(kWhite);
            draw.Text_out(c, Point_make(x + 25 - px, -px), caption);
            c.Font->Bold = was_bold;
            c.Font->Italic = was_italic;
        }
        for (const St_application_assoc__C_Open_by& app : section.Applications) {
            if (section.Multiselect && app.Min_files > n) continue;
            if (app.Max_files > 0 && app.Max_files < n) continue;
            if (Has_open_with_button(app)) continue;
            const Str label = Str(std::to_string(bar.buttons.size() + 1) + ": " + App_label(app));
            if (vertical)
                y += step;
            else
                x += step;
            Rect r = Rect_make(x + 2, y, std::max(20.0, (W - x) * f) - 4, L - px);
            if (vertical) {
                step = r.height + 3;
            } else {
                c.Font->Bold = app.Is_default;
                r.width = c.Text_extent(label).width + 6;
                c.Font->Bold = was_bold;
                r.height = row_height;
                r.y += px;
                step = r.width + 3;
            }
            bar.buttons.push_back({r, app});
            const double edge =
                Paint_open_with_button(c, static_cast<int64_t>(bar.buttons.size()) - 1, vertical, label, app.Is_default);
            far = std::max(far, vertical ? Rect_bottom(r) + 2 : edge);
        }
    };
    const Association_sections& sections = Associations();
    const int64_t own = kx_assoc::Find_section(sections, key, multiselect);
    if (own >= 0) take(sections.Get(own));
    if (own < 0 || !sections.Get(own).Multiselect) {
        for (const St_extension_app__C_Open_by& s : sections)
            if (s.Extension == "*" || s.Extension == Str(key)) take(s);
    }

    if (vertical) {
        // The built-in buttons, on their own line, not numbered.
        y += step;
        const double w = std::max(20.0, (W - x) * f) / 2;
        const Str copy = Ui_text("Directory", "CopyC");
        const double copy_width = std::min(std::max(w, c.Text_extent(copy).width + 12), 2 * w);
        bar.buttons.push_back({Rect_make(x + 2, y, copy_width - 4, L - px), Builtin(kBuiltin_copy_to_clipboard)});
        Paint_open_with_button(c, static_cast<int64_t>(bar.buttons.size()) - 1, true, copy, false);
        far = std::max(far, y + L - px + 2);
        if (one_folder && Clipboard_has_files_other_than(With_trailing_slash(Path) + first_name)) {
            Rect r = Rect_make(x + w + 2 + 2, y, w - 2 - 4, L - px);
            if (Rect_right(r) > Window_editor()->Get_width() - 10) r = Rect_make(x + 2 + 2, y + L + 2, copy_width - 4, L - px);
            bar.buttons.push_back({r, Builtin(kBuiltin_move_clipboard_into)});
            Paint_open_with_button(c, static_cast<int64_t>(bar.buttons.size()) - 1, true,
                                   Ui_text("Directory", "Paste_into"), false);
            far = std::max(far, Rect_bottom(r) + 2);
        }
    }

    // The process boxes: the program waited for, then the queued one or the
    // offer of the single selected file. Each keeps its box for the mouse.
    // In the status line they stand in its row after the buttons, each as
    // wide as its name needs (at most a third of the line), so the line's
    // text keeps its room; a box with no room left is not drawn.
    Process_box_top = -1;
    const double right = vertical ? W : row_width;
    double box_x = vertical ? (f == 0.5 ? process_x : x) + 5 : (bar.buttons.empty() ? origin.x : far) + 3;
    if (right - (box_x - 10) >= 0) {
        double top = origin.y + px;  // the row's, as its buttons
        if (vertical) top = f <= 0.5 ? origin.y + L + 3 : std::max(y, table->Get_height() - 4 * L) - 4;
        auto box = [&](St_launch_process__C_Directory& record, double height) {
            Rect r = Rect_make(box_x, top, right - box_x - 2, height);
            if (!vertical) r = Rect_make(box_x, top, std::min(r.width, Process_row_box_width(c, record, right)), row_height);
            const bool room = vertical ? r.width > 0 : r.width >= 20;
            record.Box = room ? r : St_rect();
            if (!room) return;
            if (Process_box_top < 0) Process_box_top = top;
            Paint_process_box(c, r, record);
            if (vertical) {
                top += height + 3;
                if (!Bar_narrow) far = std::max(far, Rect_bottom(r) + 3);
            } else {
                box_x += r.width + 3;
                far = std::max(far, Rect_right(r) + 3);
            }
        };
        if (waiting) box(queue->Waited_process, 2 * L);
        const double second = waiting ? 2 * L : 4 * L;
        if (queued)
            box(queue->Queued_process, second);
        else if (!Launch_offer.Program.Empty())
            box(Launch_offer, second);
    }
    c.Pen_color = pen;
    c.Fill_color = fill;
    return far;
}

// A raised box with the program's file name, written with a shadow and, for
// a file with an extension, in that extension's colour; the waited program's
// box has moving stripes and a small running sign, a queued one an outline.
void C_Directory::Paint_process_box(C_Canvas& c, const Rect& box, const St_launch_process__C_Directory& record) {
    Panel_drawing& draw = Panel_drawing::Current();
    const double px = Pixels_to_points(1);
    const int64_t pen = c.Pen_color, fill = c.Fill_color, pen_style = c.Pen_style, fill_style = c.Fill_style;
    const double pen_width = c.Pen_width;
    const Str font = c.Font->Name;
    const Rect clip = c.Clip_rect;
    const bool waited = record.State == kLaunch_waited;
    c.Pen_style = SOLID_PEN;
    c.Fill_style = SOLID_BRUSH;
    c.Fill_color = kSilver;
    c.Pen_color = Window_theme_fore_color(kWhite);
    draw.Rectangle(c, Rect_moved(box, -px, -px));
    c.Pen_color = Window_theme_fore_color(kBlack);
    draw.Rectangle(c, Rect_moved(box, px, px));
    c.Pen_color = kSilver;
    draw.Rectangle(c, box);
    c.Font->Name = Str("Arial");
    c.Fill_color = Color_average(c.Fill_color, Window_theme_back_color(kWhite));
    if (waited)
        Paint_process_stripes(c, box);
    else
        Paint_queued_frame(c, record, box);
    // A line break in the name shows as its mark, as in the list.
    const Str name = Visible_name(Path_name(record.Program).View());
    c.Pen_color = Window_theme_back_color(kBlack);
    Draw_button_text_on(c, name, Rect_moved(box, -px, -px));
    c.Pen_color = Window_theme_back_color(kWhite);
    Draw_button_text_on(c, name, Rect_moved(box, px, px));
    // The face always: a name without an extension (most programs here) was
    // left as its two shadows, a blurred double of itself.
    const std::string ext = Lower_ext(name.View());
    c.Pen_color = Window_extension_color(ext.empty() ? std::string_view() : std::string_view(ext).substr(1));
    Draw_button_text_on(c, name, box);
    c.Font->Name = font;
    c.Clip_rect = clip;
    if (waited) {
        c.Pen_width = 1.4;
        c.Fill_color = Window_theme_back_color(Own_system_color(BUTTON));
        c.Pen_color = Window_theme_fore_color(kBlack);
        draw.Rectangle(c, Rect_make(box.x + 2, box.y + 2, 6, 10));
        c.Pen_width = 1;
        c.Pen_color = c.Fill_color = kGreen;
        draw.Rectangle(c, Rect_make(box.x + 2, box.y + 2, 3, 5));
        draw.Rectangle(c, Rect_make(box.x + 5, box.y + 2, 3, 5));
    }
    c.Pen_width = pen_width;
    c.Pen_color = pen;
    c.Fill_color = fill;
    c.Pen_style = pen_style;
    c.Fill_style = fill_style;
}

// Diagonal stripes 16 pixels apart, in whole pixels so that each paint
// moves them by exactly two; the phase wraps by a multiple of 8 pixels of
// the box's height, where the pattern looks the same.
void C_Directory::Paint_process_stripes(C_Canvas& c, const Rect& r) {
    KX_NULL_RETURN();
    const Ref<C_Process_queue> queue = Window_process_queue(false);
    double phase = queue.Is_null() ? 0 : queue->Stripe_phase;
    const int64_t left = Points_to_pixels(r.x), top = Points_to_pixels(r.y);
    const int64_t w = Points_to_pixels(r.width), h = Points_to_pixels(r.height);
    const int64_t slant_left = Points_to_pixels(r.x - r.height), bottom = Points_to_pixels(Rect_bottom(r));
    const int64_t end = Points_to_pixels(2 * r.height + r.width);
    const auto pt = [](int64_t x, int64_t y) { return Point_make(Pixels_to_points(x), Pixels_to_points(y)); };
    const Rect clip = c.Clip_rect;
    const int64_t pen = c.Pen_color;
    const double pen_width = c.Pen_width;
    c.Clip_rect = Rect_make(Pixels_to_points(left), Pixels_to_points(top), Pixels_to_points(w), Pixels_to_points(h));
    c.Pen_width = 2;
    c.Pen_color = Window_theme_back_color(kYellow);
    Panel_drawing& draw = Panel_drawing::Current();
    int64_t step = 0;
    for (int64_t i = -static_cast<int64_t>(phase); i <= end; ++i)
        if (++step % 16 == 0) draw.Line(c, pt(slant_left + i, bottom), pt(left + i, top));
    c.Clip_rect = clip;
    c.Pen_color = pen;
    c.Pen_width = pen_width;
    phase += 2;
    if (h - phase <= 0) phase = h >= 8 ? phase - static_cast<double>(h / 8 * 8) : 0;
    if (!queue.Is_null()) queue->Stripe_phase = phase;
}

void C_Directory::Paint_queued_frame(C_Canvas& c, const St_launch_process__C_Directory& record, const Rect& r) {
    KX_NULL_RETURN();
    if (record.State != kLaunch_queued) return;
    const int64_t pen = c.Pen_color, fill_style = c.Fill_style;
    c.Pen_color = Window_theme_back_color(kCyan);
    c.Fill_style = CLEAR_BRUSH;
    Panel_drawing::Current().Rectangle(c, r);
    c.Pen_color = pen;
    c.Fill_style = fill_style;
}

void C_Directory::Draw_button_text(const Str& text, const Rect& r) {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    if (!table.Is_null()) Draw_button_text_on(*table->Canvas, text, r);
}

void Draw_button_text_on(C_Canvas& c, const Str& text, const Rect& r) {
    Panel_drawing& draw = Panel_drawing::Current();
    const Rect extent = c.Text_extent(text);
    if (extent.width <= r.width) {
        draw.Text_out(c, Point_make(r.x + std::max((r.width - extent.width) / 2, 0.0),
                                    r.y + std::max((r.height - extent.height) / 2, 0.0)),
                      text);
        return;
    }
    // Each following line shows the next piece: the text moved left by the
    // box's width, clipped to the box, while the line before ran past its edge.
    const Rect clip = c.Clip_rect;
    c.Clip_rect = r;
    Point at = Point_make(r.x, r.y);
    draw.Text_out(c, at, text);
    for (int line = 1; line < 6; ++line) {
        if (at.x + extent.width <= Rect_right(r)) break;
        at = Point_make(at.x - r.width, at.y + extent.height);
        if (at.y >= Rect_bottom(r)) break;
        draw.Text_out(c, at, text);
    }
    c.Clip_rect = clip;
}
