// The status line's right part: status messages (they expire on the refresh
// tick), their log for the last-messages window, and the hint about the
// control under the pointer, which scrolls when it is too long for the line.
#include "mainwin/kestrel_status.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/text/ui_text_ids.h"
#include "base/time/date_time.h"
#include "dialogs/show_last_messages.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "draw/font.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

namespace {

// Left and top edges inside, right and bottom outside: an empty rectangle holds no point.
bool Holds(const St_rect& r, const St_point& p) {
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

bool In_left_half(const St_rect& r, const St_point& p) { return p.x < r.x + r.width / 2; }

St_rect Moved(St_rect r, const St_rect& by) {
    r.x += by.x;
    r.y += by.y;
    return r;
}

}  // namespace

// The hint as drawn: without its "|" marks and without its first `skip` characters.
Str Status_hint_shown(const Str& hint, int64_t skip) {
    std::string text;
    for (const char c : hint.View())
        if (c != '|') text += c;
    const std::string_view v = text;
    size_t at = 0;
    for (int64_t dropped = 0; dropped < skip && at < v.size(); ++dropped) {
        ++at;
        while (at < v.size() && (static_cast<unsigned char>(v[at]) & 0xC0) == 0x80) ++at;  // continuation bytes
    }
    return Str(v.substr(at));
}

// ---- Messages and the log

void C_Kestrel::Status_message(const Str& text, int64_t seconds, int64_t color) {
    KX_NULL_RETURN();
    Status_text = text;
    Status_color = color;
    Status_time = Date_time_now();
    Status_seconds = seconds;
    Status_box->Invalidate();
    if (Log_status) Add_log_report(text);
}

void C_Kestrel::Add_log_report(const Str& text) {
    KX_NULL_RETURN();
    St_log_reports__C_Kestrel report;
    report.Time = Date_time_now();
    report.Text = text;
    Log_reports.Append(report);
}

void C_Kestrel::Report_message(const Str& text) {
    KX_NULL_RETURN();
    Add_log_report(text);
    Message(text);
}

void C_Kestrel::Show_last_messages() {
    KX_NULL_RETURN();
    if (Last_messages.Is_null()) Last_messages = Make<C_Show_last_messages>(registry);
    Last_messages->Show_log(Log_reports, Scale);
}

// ---- Painting

namespace {

// A colour of the status line's text, themed for the line's own background:
// an unnamed session's window keeps the system's colours whatever the theme,
// and a dark theme's light text would not show on them.
int64_t Status_text_color(const C_Kestrel& k, int64_t back, int64_t color) {
    kx_theme::Switches s = k.Theme_switches();
    s.dark = (kx_theme::Color_to_gray(back) & 0xFF) < 128;
    return kx_theme::Fore_color(s, color);
}

}  // namespace

void C_Kestrel::Paint_status_text(double x) {
    KX_NULL_RETURN();
    const Ref<C_Canvas> canvas = Status_box->Canvas;
    const Ref<C_Font> font = canvas->Font;
    const double available = std::min(Client_width() - Status_box->Bounds().x - 6, Status_box->Width());
    const int64_t pen = canvas->Pen_color;
    // The box keeps what earlier paints left: a hint that moved on, or went, must not show through.
    const int64_t back = colors_set ? background_color : System_color(BUTTON);
    canvas->Fill_color = back;
    canvas->Pen_color = back;
    canvas->Fill_style = SOLID_BRUSH;
    canvas->Rectangle(Rect_make(x, 0, Status_box->Width() - x, Status_box->Get_height()));
    canvas->Fill_style = CLEAR_BRUSH;
    if (!Status_text.Empty()) {
        // A message wins over the hint: right-aligned, never left of x.
        const uint8_t bold = font->Bold;
        font->Bold = 1;
        canvas->Pen_color = Status_text_color(*this, back, Status_color);
        const double width = canvas->Text_extent(Status_text).width;
        canvas->Text_out(Point_make(std::max(x, available - width), 0), Status_text);
        font->Bold = bold;
        canvas->Pen_color = pen;
        return;
    }
    const Str shown = Status_hint_shown(Hint_text, Hint_ticks > 0 ? Hint_ticks : 0);
    const uint8_t italic = font->Italic;
    font->Italic = 1;
    canvas->Pen_color = Status_text_color(*this, back, Color_average(Color_value(0xFF000000u), Color_value(0xFFFF0000u)));
    const double width = canvas->Text_extent(shown).width;
    if (shown.Empty() || available - x - (width + 20) > 0) {
        // The rest fits with room to spare: this scroll pass is over.
        Hint_scrolls = Hint_ticks > 0;
        Hint_ticks = -6;
    } else {
        Hint_scrolls = true;
    }
    if (shown.Empty()) {
        // Nothing else to say: the counts of the list and of its selection.
        font->Italic = 0;
        canvas->Pen_color = Status_text_color(*this, back, Color_value(0xFF000000u));
        canvas->Text_out(Point_make(x, 0), Current_content()->Count_text());
    } else {
        canvas->Text_out(Point_make(x, 0), shown);
    }
    font->Italic = italic;
    canvas->Pen_color = pen;
}

// ---- Hints

St_rect C_Kestrel::Launch_button_rect() { return St_rect(); }

DynARec<St_rect> C_Kestrel::Open_with_button_rects() { return DynARec<St_rect>(); }

Str C_Kestrel::Hint_for_point(const St_point& p) {
    KX_NULL_RETURN(Str());
    auto in = [&](const Ref<C_Control>& c) { return Holds(c->Bounds(), p); };
    const St_rect status = Status_button->Bounds();
    if (Holds(status, p))
        return In_left_half(status, p) ? Ui_text(Ui_id("Kestrel", "HintLMBstatus"))
                                       : Ui_text(Ui_id("Kestrel", "HintRMBStatus"));
    if (in(Address_label_button)) return Ui_text(Ui_id("Kestrel", "HintAddress"));
    if (in(Filters_box)) return Ui_text(Ui_id("Kestrel", "HintFilter"));
    if (in(Back_to_last_button)) return Ui_text(Ui_id("Kestrel", "HintToLastActive"));
    if (in(History_back_button))
        return Ui_text(Ui_id("Kestrel", "HintHistoryBack")) + " " + Ui_text(Ui_id("Kestrel", "HintKeyBk"));
    if (in(History_forward_button))
        return Ui_text(Ui_id("Kestrel", "HistoryForward")) + " " + Ui_text(Ui_id("Kestrel", "HintKeyShiftBk"));
    if (in(Level_up_button))
        return Ui_text(Ui_id("Kestrel", "HintLevelUp")) + " " + Ui_text(Ui_id("Kestrel", "HintEscvape"));
    if (in(Favorites_button)) return Ui_text(Ui_id("Kestrel", "HintFavorites"));
    if (in(Tabs)) return Ui_text(Ui_id("Kestrel", "HintTabs"));
    const St_rect add_close = Tab_add_close_button->Bounds();
    if (Holds(add_close, p))
        return In_left_half(add_close, p) ? Ui_text(Ui_id("Kestrel", "HintAddTab"))
                                          : Ui_text(Ui_id("Kestrel", "HintCloseTab"));
    const St_rect table = Table->Bounds();
    if (Holds(Moved(Launch_hint, table), p)) return Ui_text(Ui_id("Kestrel", "HintLaunched"));
    if (Holds(Moved(Launch_hint_2, table), p)) return Ui_text(Ui_id("Kestrel", "HintQueued"));
    if (Holds(Moved(Launch_button_rect(), table), p))
        return Launch_hint.height > 0 ? Ui_text(Ui_id("Kestrel", "HintQueuePossible"))
                                      : Ui_text(Ui_id("Kestrel", "HintLaunch"));
    const bool folder_view = !Ref_cast<C_Directory>(Current_content()).Is_null();
    if (folder_view && Holds(table, p) && p.y < table.y + Table->Line_height())
        return p.x - table.x >= Table->Columns_width(Table->Columns.Count())
                   ? Ui_text(Ui_id("Kestrel", "HintDescriptIon"))
                   : Ui_text(Ui_id("Kestrel", "HintRClickSort"));
    const DynARec<St_rect> open_with = Open_with_button_rects();
    for (int64_t i = 0; i < open_with.Count(); ++i)
        if (Holds(Moved(open_with.Get(i), table), p)) return Ui_text(Ui_id("Kestrel", "HintOpenCommand"));
    return Str();
}

void C_Kestrel::On_mouse_move() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Circle_time = Date_time_now();
    Current_content()->Mouse_move(Mouse_position());  // the filter bar follows the mouse and its drags
    const Str hint = Hint_for_point(Mouse_position());
    if (hint == Hint_text) return;  // the scroll position survives moves within one control
    Hint_text = hint;
    Hint_ticks = -6;
    Hint_time = Date_time_now();
    Status_box->Invalidate();
    if (!Hint_text.Empty() && !Timer_hint->Enabled()) Timer_hint->Set_enabled(true);
}
