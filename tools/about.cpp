/*
 * Reads the built-in change history into versions and shows it in a dialog that switches between a
 * painted panel and a memo. The kx_about functions work on text alone: Parse_history finds headers
 * and items, and has Item_text assemble each item's quoted pieces with Next_quoted. Init builds
 * the controls before Load_history fills Updates, Version_text and the memo from one parse. Later
 * events read that state: the check box decides which view is hidden, and Paint_info derives its
 * version line from Version_text at each paint.
 */
#include "tools/about.h"

#include <string>

#include "base/system/sysinfo.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "content/colors.h"
#include "tools/tool_host.h"

KX_DEFINE(C_About)

// ---- The history text

namespace kx_about {

namespace {

bool Starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// "ADDED", "CHANGED" or "FIXED" followed by its colon; "" otherwise.
std::string_view Item_keyword(std::string_view line) {
    // The first colon decides. On a continuation line a colon inside the quotes leaves text before
    // it that starts with a quote mark, so it matches no keyword.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    const Str keyword = Str_trim(line.substr(0, colon));
    // Returns the view of the literal, not of the local keyword, whose text is gone once the
    // function returns.
    for (const std::string_view k : {"ADDED", "CHANGED", "FIXED"})
        if (keyword.View() == k) return k;
    return {};
}

// The header as shown: the text after the keyword, its VER and BY replaced
// by the translated words.
Str Shown_header(std::string_view line, const About_words& words) {
    // CREATED and UPDATED both end in "ATED", so one search serves both. 'UPDATED (2026-12-7), VER
    // "0.2":' becomes '(2026-12-7), Version "0.2":' with the English word; the blanks around VER
    // are put back by the replacement.
    const size_t at = line.find("ATED");
    Str header = Str_trim(at == std::string_view::npos ? std::string_view() : line.substr(at + 4));
    header = Str_replace_first(header.View(), " VER ", " " + words.version.Text() + " ");
    return Str_replace_first(header.View(), " BY ", " " + words.by.Text() + " ");
}

}  // namespace

Str Next_quoted(std::string_view text, int64_t& cursor) {
    // A negative cursor counts as the start of the text.
    const size_t from = cursor < 0 ? 0 : static_cast<size_t>(cursor);
    const size_t open = from < text.size() ? text.find('"', from) : std::string_view::npos;
    // Without the test for a missing opening quote, npos + 1 would wrap to 0 and the search would
    // start over at the front.
    const size_t close = open == std::string_view::npos ? open : text.find('"', open + 1);
    if (close == std::string_view::npos) {
        cursor = static_cast<int64_t>(text.size());
        return Str();
    }
    // For the text "ab", "c" and cursor 0, the quotes stand at 0 and 3: the answer is ab and
    // cursor becomes 4. The next call finds quotes at 6 and 8, answers c and leaves 9.
    cursor = static_cast<int64_t>(close + 1);
    return Str(text.substr(open + 1, close - open - 1));
}

bool Is_russian(std::string_view language_code) { return language_code == "RU"; }

// Each pass joins pieces until a comma, semicolon or full stop follows the closing quote. With
// "con-" on the value's line and "tinued", "Russian"; on the next, the first pass builds
// "continued" and stops at the comma; if russian is set, the second pass starts behind that comma
// and returns the other text. cursor is restarted for every string read, so it carries nothing in
// from the caller.
Str Item_text(std::string_view value, const DynAStr& lines, int64_t next_line, bool russian, int64_t& cursor) {
    // The Russian text starts where the English one ends, after its comma:
    // the loop reads the English text, then once more from there.
    Str held;  // keeps the Russian part's line alive while `value` views it
    for (;;) {
        cursor = 0;
        Str text = Next_quoted(value, cursor);
        // The cursor also reaches the end when a piece closes the line and continues on the next
        // one, so only an empty text as well means there is nothing to read.
        if (cursor >= static_cast<int64_t>(value.size()) && text.Empty()) return Str();  // no piece at all
        std::string_view rest = value.substr(static_cast<size_t>(cursor));
        Str after = Str_trim(rest);
        bool english_done = Starts_with(after.View(), ",");
        if (!english_done && (Starts_with(after.View(), ";") || Starts_with(after.View(), "."))) return text;
        for (int64_t i = next_line; !english_done && i < lines.Count(); ++i) {
            const Str line = lines.Get(i);
            // The join depends on the text gathered so far and must be settled before the next
            // piece is added: "con-" loses its hyphen, "a " stays as it is, "a" gains a blank.
            if (text.View().ends_with('-'))
                text = Str(text.View().substr(0, text.Bytes() - 1));
            else if (!text.View().ends_with(' '))
                text = text + " ";
            cursor = 0;
            text = text + Next_quoted(line.View(), cursor);
            after = Str_trim(line.View().substr(static_cast<size_t>(cursor)));
            if (Starts_with(after.View(), ",")) {
                english_done = true;
                // The Russian text may run on below this line, so its continuation is looked for
                // from the following one, not from where the English text began.
                next_line = i + 1;
            } else if (Starts_with(after.View(), ";") || Starts_with(after.View(), ".")) {
                return text;
            }
        }
        // Also reached when the lines run out: without a separating comma there is no second text,
        // and what was gathered is returned even if russian is set.
        if (!english_done || !russian) return text;
        held = Str(after.View().substr(1));
        value = held.View();
        russian = false;  // the Russian text ends the item
    }
}

void Parse_history(const DynAStr& source, bool russian, const About_words& words, DynARec<St_update__C_About>& updates) {
    // The title and end lines are removed from a clone, so the caller's source keeps them.
    DynAStr lines = source.Clone();
    if (lines.Count() > 0 && lines.Get(0).View().find("HISTORY") != std::string_view::npos) lines.Delete_range(0, 1);
    // Counted after the title line may have gone; with no lines left it is -1 and the end check is
    // skipped.
    const int64_t last = lines.Count() - 1;
    if (last >= 0 && lines.Get(last).View().find("END") != std::string_view::npos) lines.Delete_range(last, 1);

    int64_t cursor = 0;
    for (int64_t i = 0; i < lines.Count();) {
        const Str line = Str_trim(lines.Get(i).View());
        ++i;
        if (!Starts_with(line.View(), "CREATED") && !Starts_with(line.View(), "UPDATED")) continue;
        St_update__C_About update;
        update.Header = Shown_header(line.View(), words);
        for (; i < lines.Count(); ++i) {
            const Str item = Str_trim(lines.Get(i).View());
            // Leaves i on the UPDATED line without passing it, so the outer loop reads that line
            // as the next version's header.
            if (Starts_with(item.View(), "UPDATED")) break;
            const std::string_view keyword = Item_keyword(item.View());
            if (keyword.empty()) continue;
            const std::string_view value = item.View().substr(item.View().find(':') + 1);
            // Item_text reads ahead from i + 1 but does not move i. The continuation lines are
            // visited again by this loop and dropped, because they have no keyword.
            const Str text = Item_text(Str_trim(value).View(), lines, i + 1, russian, cursor);
            // The first letter of the keyword, A, C or F, is stored in front of the text;
            // History_text takes it off again to choose the word.
            update.Lines.Append(Str(keyword.substr(0, 1)) + text);
        }
        updates.Append(update);
    }
}

Str History_text(const DynARec<St_update__C_About>& updates, const About_words& words) {
    std::string out;
    // Runs backwards because updates holds the oldest version first.
    for (int64_t u = updates.Count() - 1; u >= 0; --u) {
        const St_update__C_About entry = updates.Get(u);
        out += entry.Header.Text() + "\r\n";
        for (const Str& line : entry.Lines) {
            const char kind = line.Empty() ? ' ' : line.View()[0];
            // Parse_history stores only A, C or F in front, so the last choice stands for F.
            const Str& word = kind == 'A' ? words.added : kind == 'C' ? words.changed : words.fixed;
            out += "    " + word.Text() + " " + std::string(line.View().substr(1)) + "\r\n";
        }
        out += "\r\n";
    }
    return Str(out);
}

// With the word "Version", the header '(2026-12-7), Version "0.2":' gives the number 0.2, then
// brackets at 0 and 10, so 11 characters are copied: "Version 0.2 (2026-12-7)".
Str Version_line(std::string_view header, std::string_view version_word) {
    int64_t cursor = 0;
    const Str number = Next_quoted(header, cursor);
    if (number.Empty()) return Str();
    std::string line = std::string(version_word) + " " + number.Text();
    const size_t open = header.find('(');
    const size_t close = open == std::string_view::npos ? open : header.find(')', open);
    // The date leads the header, before the quoted number.
    if (close != std::string_view::npos && close < header.find('"')) line += " " + std::string(header.substr(open, close - open + 1));
    return Str(line);
}

}  // namespace kx_about

// ---- The dialog

namespace {

constexpr int64_t kSilver = Color_value(0xFFC0C0C0);

const Str& Text(int64_t id) { return Ui_text(id); }

}  // namespace

C_About::C_About(const Ref<C_Screen>& screen, const Ref<C_Form>& main_window)
    : C_Dialog(screen), Main_window(main_window) {}

About_words C_About::Words() {
    About_words w;
    w.version = Text(Ui_id("About_dialog", "Version"));
    w.by = Text(Ui_id("About_dialog", "by"));
    w.added = Text(Ui_id("About_dialog", "Added"));
    w.changed = Text(Ui_id("About_dialog", "Changed"));
    w.fixed = Text(Ui_id("About_dialog", "Fixed"));
    return w;
}

// The controls must exist before Load_history, which writes into History_memo.
void C_About::Init() {
    C_Dialog::Init();
    if (Is_null_object()) return;
    Build_controls();
    Load_history();
}

void C_About::Build_controls() {
    const Ref<C_Form> self = Ref_of<C_Form>(this);
    Add_column("A", 0, New_sizes_col());
    Info_box = C_Paintbox::Create_in_form(self, "MEMO", "");
    hide_rule_controls.Append(Info_box);
    Info_box->Set_stretch(true);
    History_memo = New_memo(self, "LIST_CHANGES", 3);
    hide_rule_controls.Append(History_memo);
    History_memo->Set_stretch(true);
    Add_column("COL_BUTTONS", 4, New_sizes_col());
    Set_column_arrangement(4);
    Ok_button = New_button(self, "OK", "OK [ENTER]");
    Ok_button->Make_default();
    Show_history_box = New_checkbox(self, "SHOW_HISTORY", Text(Ui_id("About_dialog", "Show_hist")));
    // Only a first size: Load_history, which Init calls next, sets 500 by 150 times the zoom.
    Set_size(0, 250, 120);
}

void C_About::Release_fields() {
    Info_box = Ref<C_Paintbox>();
    Ok_button = Ref<C_Button>();
    History_memo = Ref<C_Memo>();
    Show_history_box = Ref<C_Checkbox>();
    Main_window = Weak<C_Form>();
    Updates.Clear();
    C_Dialog::Release_fields();
}

void C_About::Load_history() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Tool_host_ref main = Tool_host_of(Main_window);
    main->Set_window_colors(Ref_of<C_Form>(this), kSilver);
    Set_caption(Text(Ui_id("About_dialog", "About_KZ")));
    const double scale = main.Is_null() ? 1.0 : main->Zoom_scale();
    Set_size(0, 500 * scale, 150 * scale);
    if (!main.Is_null()) {
        C_Form& form = *main.Form();
        // Centres over the main window, and so must follow Set_size, which settles Width() and
        // Height(). With Left 100, a main width of 1200 and an own width of 500, the left edge is
        // 100 + 700 / 2 = 450.
        Set_position(0, form.Left() + (form.Width() - Width()) / 2, form.Top() + (form.Height() - Height()) / 2);
    }

    DynAStr lines;
    kx_colors::History_lines(lines);
    const About_words words = Words();
    // Parse_history only appends, so loading again without this would list the versions twice.
    Updates.Clear();
    kx_about::Parse_history(lines, kx_about::Is_russian(main->Ui_language().View()), words, Updates);
    Version_text = Updates.Count() > 0 ? Updates.Get(Updates.Count() - 1).Header : Str();
    History_memo->Set_text(kx_about::History_text(Updates, words));
}

// Goes on from the Cursor member, so repeated calls on one text give its pieces in turn. Cursor
// has to be set to 0 before another text is read.
Str C_About::Next_quoted(const Str& text) {
    KX_NULL_RETURN(Str());
    return kx_about::Next_quoted(text.View(), Cursor);
}

Str C_About::Item_text(const Str& value, const DynAStr& lines, int64_t next_line) {
    KX_NULL_RETURN(Str());
    return kx_about::Item_text(value.View(), lines, next_line, kx_about::Is_russian(Tool_host_of(Main_window)->Ui_language().View()),
                               Cursor);
}

void C_About::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Event_name().View() == "OK") {
        Close_with(Str());
        return;
    }
    C_Dialog::On_click();
}

void C_About::On_mouse_up() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // The information panel goes at a click anywhere; the history stays
    // open for reading and scrolling until OK or Enter.
    if (Show_history_box->Checked()) return;
    // Without this, releasing the mouse on the check box while it reads unticked would close the
    // dialog instead of switching views.
    if (event_sender.Get() == Show_history_box.Get()) return;
    Close_with("ok");
}

void C_About::On_change() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // The new tick reverses both answers of Is_control_hidden, so the controls are updated before
    // the base class handles the change.
    if (event_sender.Get() == Show_history_box.Get()) Update_controls();
    C_Dialog::On_change();
}

// event_sender is the control being asked about. The panel and the memo get opposite answers from
// the same tick, so one of them is hidden at a time.
bool C_About::Is_control_hidden() {
    KX_NULL_RETURN(false);
    const C_Control* c = event_sender.Get();
    if (c == Info_box.Get()) return Show_history_box->Checked();
    if (c == History_memo.Get()) return !Show_history_box->Checked();
    return false;
}

void C_About::On_paint_control() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Info_box.Get()) {
        Paint_info();
        return;
    }
    C_Dialog::On_paint_control();
}

void C_About::Paint_info() {
    const Ref<C_Canvas> canvas = Info_box->Canvas;
    const Tool_host_ref main = Tool_host_of(Main_window);
    const double scale = main.Is_null() ? 1.0 : main->Zoom_scale();
    const double width = Info_box->Get_width();
    canvas->Fill_color = Color_average(Color_value(0xFF00FF00), kSilver);
    canvas->Clear();

    // The logo: Kestrel's initial, its top and bottom halves in two colours.
    const Ref<C_Font> saved_font = canvas->Font;
    const int64_t saved_pen = canvas->Pen_color;
    const Rect saved_clip = canvas->Clip_rect;
    Ref<C_Font> logo = C_Font::Create_named("Arial", 100);
    logo->Bold = 1;
    canvas->Set_font(logo);
    const Rect k = canvas->Text_extent("K");
    const double x0 = (width - k.width) / 2;
    struct Half {
        double y;
        int64_t color;
    };
    const Half halves[] = {
        {0, Color_average(Color_value(0xFFFF0000), Color_value(0xFFFFFFFF))},
        {k.height / 2, Color_value(0xFF00FFFF)},
    };
    // Both passes draw the whole letter at the same point; only the clip moves, from the upper
    // half to the lower, so the two colours meet without a seam in the shape.
    for (const Half& h : halves) {
        canvas->Clip_rect = Rect_make(x0, h.y, k.width, k.height / 2);
        canvas->Pen_color = h.color;
        canvas->Text_out(Point_make(x0, 0), Str("K"));
    }
    // Needed before the text lines, which would otherwise show only inside the logo's lower half.
    canvas->Clip_rect = saved_clip;

    // The lines, each centred.
    Ref<C_Font> face = C_Font::Create_named("Times New Roman", 12 * scale);
    canvas->Set_font(face);
    canvas->Pen_color = main->Theme_fore_color(Color_value(0xFF000000));
    const Str lines[7] = {
        "Kestrel",
        "Copyright \xC2\xA9 2026 the Kestrel developers",
        kx_about::Version_line(Version_text.View(), Words().version.View()),
        Platform_text(),
        Str(),
        Str(),
        Text(Ui_id("About_dialog", "slogan")),
    };
    for (int i = 0; i < 7; ++i) {
        // An empty entry is not drawn but keeps its row, since the height comes from i: at scale 1
        // the slogan stands at 14 * 6 = 84.
        if (lines[i].Empty()) continue;
        face->Bold = i == 0;
        face->Italic = i == 6;
        // Set again for each line, because a long line before it may have shrunk the shared face.
        // Style and size must both be in place before the width is measured.
        face->Size = 12 * scale;
        double text_width = canvas->Text_extent(lines[i]).width;
        if (text_width > width - 4 && text_width > 0) {
            // A long platform text on a window cut to a small screen: smaller, not cut off.
            face->Size = face->Size * (width - 4) / text_width;
            // Measured again for the centring. On a width of 500, a text 620 wide goes from size
            // 12 to 12 * 496 / 620 = 9.6.
            text_width = canvas->Text_extent(lines[i]).width;
        }
        canvas->Text_out(Point_make((width - text_width) / 2, 14 * scale * i), lines[i]);
    }
    canvas->Set_font(saved_font);
    canvas->Pen_color = saved_pen;
}
