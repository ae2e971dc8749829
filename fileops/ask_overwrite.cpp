/*
 * Runs the prompt for a copy or move whose target file exists, comparing both files and leaving
 * the user's choice in Answer_text. Showing it clears the last answer and starts a job for sizes
 * and times; painting draws what has arrived, makes the previews and may start a second job for
 * the texts. The timer collects both jobs on the window's side and repaints until things are
 * quiet. The paths must be set before the prompt is shown, because On_show starts reading them at
 * once.
 */
#include "fileops/ask_overwrite.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string_view>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/text/ui_text_ids.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "draw/font.h"
#include "fileops/ask_merge_error.h"
#include "fileops/copy_move_records.h"
#include "fileops/prompt_host.h"
#include "panel/directory.h"
#include "panel/panel_host.h"

KX_DEFINE(C_Ask_overwrite)

namespace {

const Str& Text(std::string_view key) { return Ui_text(std::string_view("Ask_overwrite"), key); }

constexpr double kPreview_limit = 10000000.0;  // bytes; bigger files get no preview

// The cast to unsigned matters: where char is signed, the bytes of a non-ASCII UTF-8 character
// would be negative, count as below 33 and be cut off.
std::string_view Trim_end(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) < 33) s.remove_suffix(1);
    return s;
}

bool Is_blank(std::string_view s) {
    s = Trim_end(s);
    while (!s.empty() && static_cast<unsigned char>(s.front()) < 33) s.remove_prefix(1);
    return s.empty();
}

// The character index of byte offset `bytes` in a UTF-8 text.
int64_t Chars_before(std::string_view s, size_t bytes) {
    // Continuation bytes (10xxxxxx) are not counted, so each character counts once, at its first
    // byte. In "aéb" the b is at byte offset 3, and the result is 2.
    int64_t n = 0;
    for (size_t i = 0; i < bytes && i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    return n;
}

// Sizes and times of a file for the comparison line; runs in the prompt's job.
File_info_rec Info_of(const std::string& path) { return path.empty() ? File_info_rec() : File_info(Str(path)); }

// A regular file's first bytes up to the preview limit ("" for anything
// else, or when it can't be read); runs in the prompt's job.
std::string Text_of(const std::string& path) {
    if (path.empty()) return std::string();
    Os_result<int> opened = Open_regular_for_reading(path);
    if (!opened.Ok()) return std::string();
    const int fd = opened.Value();
    // The limit is applied again here because the file may have grown since its size was read; a
    // longer file is cut at the limit, not refused.
    std::string out = Read_fd_up_to(fd, static_cast<size_t>(kPreview_limit));
    kx_os::Close(fd);
    return out;
}

}  // namespace

Text_difference C_Ask_overwrite::First_difference(const DynAStr& a, const DynAStr& b) {
    Text_difference d;
    int64_t j = 0;
    bool skipping = false;
    // Walks the first text with i while j follows in the second. j moves only past a matched line
    // or a run of blanks, so the two indexes drift apart when the blank runs differ in length.
    for (int64_t i = 0; i < a.Count(); ++i) {
        const Str ai = a.Get(i);
        const Str bj = b.Get(j);  // past its end: "", a blank line
        // With a = x, blank, blank, y and b = x, blank, y, the first blank of a moves j on to y.
        // The second blank of a is then dropped by the skipping test below, and y meets y. A blank
        // line facing text outside such a run does count as a difference.
        if (Is_blank(ai.View()) && Is_blank(bj.View())) {
            skipping = true;
            while (j < b.Count() && Is_blank(b.Get(j).View())) ++j;
            continue;
        }
        if (skipping && Is_blank(ai.View())) continue;
        skipping = false;
        const std::string_view x = Trim_end(ai.View());
        const std::string_view y = bj.View();
        if (x != Trim_end(y)) {
            size_t k = 0;
            while (k < x.size() && k < y.size() && x[k] == y[k]) ++k;
            // When the first text's line is only the beginning of the other, there is no differing
            // character in it to point at, so the whole line is marked: "abc" against "abcd" gives
            // column 0, while "abcd" against "abc" gives column 3.
            if (k >= x.size()) k = 0;
            // Back to the start of the character the bytes differ in.
            while (k > 0 && (static_cast<unsigned char>(x[k]) & 0xC0) == 0x80) --k;
            d.found = true;
            d.line_a = i;
            d.line_b = j;
            // One column serves both sides because the lines are equal up to k. It is counted in
            // characters, not bytes.
            d.column_a = d.column_b = Chars_before(x, k);
            return d;
        }
        ++j;
    }
    return d;
}

void C_Ask_overwrite::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    St_sizes_col__C_Form top = New_sizes_col();
    top.size = 20;
    Add_column("COL_MESSAGE", 3, top);
    Set_column_arrangement(5);
    Message_label = New_label(self, "LABEL_MESSAGE");
    Message_label->Set_text(Text("File_already_exists"));
    top.size = 50;
    Add_column("COL_FILE", 3, top);
    Set_column_arrangement(5);
    File_memo = New_memo(self, "LABEL_FILE", 3);
    File_memo->Set_stretch(true);
    Add_column("COL_PREVIEW", 0, New_sizes_col());
    Preview_box = C_Paintbox::Create_in_form(self, "PREVIEW_BOX", "");
    Preview_box->Set_stretch(true);
    For_all = New_checkbox(self, "FOR_ALL_FILES", Text("Same_answer"));
    // Starts switched off; Start_infos, Start_texts and the painting of new previews turn it on,
    // and On_timer turns it off again.
    Timer_invalid = New_timer_disabled(self, "TIMER_INVALID", 100);
    St_sizes_col__C_Form bottom = New_sizes_col();
    bottom.size = 40;
    Add_column("COL_BUTTONS", 4, bottom);
    Set_column_arrangement(4);
    Overwrite_button = New_button(self, "OVERWRITE", Text("Overwrite"));
    // Is_control_disabled holds the rule for this button, as Is_control_hidden does for the
    // Rename_dest button added to the other list below.
    disable_rule_controls.Append(Overwrite_button);
    Skip_button = New_button(self, "SKIP", Text("Skip"));
    Cancel_button = New_button(self, "CANCEL", Text("Cancel"));
    Cancel_button->Make_cancel();
    Add_column("COL_BUTTONS1", 4, bottom);
    Set_column_arrangement(4);
    Rename_source_button = New_button(self, "RENAME_SOURCE", Text("Rename_src"));
    Rename_source_button->Make_default();
    Rename_dest_button = New_button(self, "RENAME_DEST", Text("Rename_dest"));
    hide_rule_controls.Append(Rename_dest_button);
    Set_size(0, 500, 430);
    Set_caption(Text("OverwriteQ"));
    Set_taskbar_button(true);
}

void C_Ask_overwrite::Release_fields() {
    Source_preview = Ref<C_Preview>();
    Target_preview = Ref<C_Preview>();
    Previews.Clear();
    Overwrite_button = Skip_button = Rename_source_button = Rename_dest_button = Cancel_button = Ref<C_Button>();
    Preview_box = Ref<C_Paintbox>();
    Timer_invalid = Ref<C_Timer>();
    // The jobs are told to stop before their handles are replaced, and the pending flags are
    // cleared with them so that no later take looks for a result.
    infos_.Request_stop();
    infos_ = Job<Overwrite_infos>();
    infos_pending_ = false;
    Stop_texts();
    Message_label = Ref<C_Label>();
    File_memo = Ref<C_Memo>();
    For_all = Ref<C_Checkbox>();
    C_Form_common::Release_fields();
}

void C_Ask_overwrite::On_show() {
    KX_NULL_RETURN();
    // The prompt is reused, so the previous answer must go before the window is seen; otherwise
    // the reader would take it for the answer to this question.
    Answer_text = Str();
    Previews.Clear();
    Source_preview = Ref<C_Preview>();
    Target_preview = Ref<C_Preview>();
    Idle_ticks = 0;
    Stop_texts();
    Start_infos();
    Preview_box->Invalidate();
    C_Form_common::On_show();
    // Works once: the flag must be set again before a later show for the focus to return to this
    // button.
    if (Focus_default) {
        Focus_default = false;
        Focus_control(Rename_source_button);
    }
    // The tint mixed into the grey tells the prompt for an empty replacing file apart from the
    // ordinary one.
    const int64_t with = Conflict_kind == REPLACE_BY_0SIZE_FILE ? Color_value(0xff800080) : Color_value(0xff00ffff);
    Prompt_show_setup(Ref_of<C_Form>(this), Main_window, {"COL_BUTTONS", "COL_BUTTONS1"},
                      Color_average(Color_value(0xffc0c0c0), with));
    Update_controls();
}

bool C_Ask_overwrite::On_close_query() {
    KX_NULL_RETURN(true);
    return true;  // only a button answers
}

bool C_Ask_overwrite::Is_column_hidden(const Str& name) {
    KX_NULL_RETURN(false);
    // One known path is enough to keep the column; it goes only when both are empty.
    if (name.View() == "COL_PREVIEW") return Source_path.Empty() && Target_path.Empty();
    return C_Form_common::Is_column_hidden(name);
}

void C_Ask_overwrite::On_click() {
    KX_NULL_RETURN();
    // Three buttons answer with their own control name, the two rename buttons with a differently
    // spelled word that readers must match exactly. Any other control goes to the base class and
    // leaves the prompt open.
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "OVERWRITE" || name == "SKIP" || name == "CANCEL")
        Answer_text = event;
    else if (name == "RENAME_SOURCE")
        Answer_text = Str("RenameSource");
    else if (name == "RENAME_DEST")
        Answer_text = Str("RenameDest");
    else
        return C_Form_common::On_click();
    Hide();
}

bool C_Ask_overwrite::On_key_down() {
    KX_NULL_RETURN(false);
    if (key_info.key_code == 65 && key_info.ctrl) For_all->Set_checked(!For_all->Checked());
    C_Form_common::On_key_down();
    return false;
}

bool C_Ask_overwrite::Is_control_disabled() {
    KX_NULL_RETURN(false);
    // Both in one folder: overwriting would put the file over itself.
    if (event_sender.Get() == Overwrite_button.Get()) return Path_dir(Source_path) == Path_dir(Target_path);
    return C_Form_common::Is_control_disabled();
}

bool C_Ask_overwrite::Is_control_hidden() {
    KX_NULL_RETURN(false);
    if (event_sender.Get() == Rename_dest_button.Get()) return !Target_under_source;
    return C_Form_common::Is_control_hidden();
}

void C_Ask_overwrite::Preset_answer(const Str& answer) {
    KX_NULL_RETURN();
    // On_show empties Answer_text, so an answer set here lasts only as long as the prompt is not
    // shown afterwards.
    Answer_text = answer;
}

bool C_Ask_overwrite::For_all_checked() {
    KX_NULL_RETURN(false);
    return For_all->Checked();
}

void C_Ask_overwrite::Set_message(const Str& text) {
    KX_NULL_RETURN();
    Message_label->Set_text(text);
}

void C_Ask_overwrite::Set_path_text(const Str& text) {
    KX_NULL_RETURN();
    File_memo->Set_text(text);
}

Ref<C_Preview> C_Ask_overwrite::Get_preview(const Str& path, const St_rect& area) {
    KX_NULL_RETURN(Ref<C_Preview>());
    if (path.Empty()) return Ref<C_Preview>();
    // The host returns an index into Previews, the list that it is handed; a negative one means
    // that this path gets no preview.
    const int64_t i = Host_handle<Prompt_host>(Main_window)->Prompt_preview(path, area, Previews);
    return i < 0 ? Ref<C_Preview>() : Previews.Get(i);
}

// ---- The comparison and the previews

void C_Ask_overwrite::On_paint_control() {
    KX_NULL_RETURN();
    if (event_sender.Get() == Preview_box.Get()) return Paint_preview_box();
    C_Form_common::On_paint_control();
}

void C_Ask_overwrite::Paint_preview_box() {
    const Ref<C_Canvas> canvas = Preview_box->Canvas;
    auto host = Host_handle<Panel_host>(Main_window);
    const double w = Preview_box->Get_width(), h = Preview_box->Get_height();
    canvas->Fill_color = Color_value(0xffc0c0c0);
    canvas->Clear();
    // Two equal halves with a gap of 10 between them: a width of 500 gives 245 each, the left from
    // 0 and the right from 255.
    const double half = (w - 10) / 2;
    St_rect left = Rect_make(0, 0, half, h), right = Rect_make(w - half, 0, half, h);
    // The window never waits on the files: it shows what the last read told it.
    if (infos_of_ != Source_path.Text() + '\n' + Target_path.Text()) Start_infos();
    Take_infos();
    const File_info_rec s = Source_info, t = Target_info;
    // The canvas is shared with the previews painted below, so the font, pen and fill changed for
    // the comparison rows are saved here and put back after them.
    const Str font_name = canvas->Font->Name;
    const uint8_t bold = canvas->Font->Bold;
    const int64_t pen = canvas->Pen_color, fill = canvas->Fill_color;
    canvas->Font->Name = Str("Arial");
    canvas->Font->Bold = 1;
    const int64_t red = host->Theme_fore_color(Color_value(0xff0000ff));
    const int64_t black = host->Theme_fore_color(Color_value(0xff000000));
    canvas->Fill_color = host->Theme_fore_color(Color_value(0xffffffff));
    double y = 0;
    // Draws one row, 12 high, across both halves. The pen is cleared for the background rectangles
    // so that they get no outline, then made solid in the row's colour for the text.
    auto band = [&](double at, const Str& a, const Str& b, int64_t color) {
        canvas->Pen_style = CLEAR_PEN;
        canvas->Rectangle(Rect_make(left.x, at, left.width, 12));
        canvas->Rectangle(Rect_make(right.x, at, right.width, 12));
        canvas->Pen_style = SOLID_PEN;
        canvas->Pen_color = color;
        canvas->Text_out(Point_make(left.x, at), a);
        canvas->Text_out(Point_make(right.x, at), b);
    };
    // Both sizes are zero until the job has answered, and also for two empty files; the row is
    // left out in either case.
    if (s.size != 0 || t.size != 0) {
        Str a = C_Directory::Size_text(s.size), b = C_Directory::Size_text(t.size);
        const Str larger = Str(" (") + Text("larger") + ")";
        if (s.size > t.size) a = a + larger;
        if (t.size > s.size) b = b + larger;
        band(y, a, b, std::fabs(s.size - t.size) < 0.5 ? black : red);
        y += 12;
    }
    // Times up to 2500 ms apart count as equal: 2000 ms gives no row, 3000 ms gives one with the
    // newer side labelled.
    if (std::fabs(Date_time_diff_ms(s.modified, t.modified)) > 2500) {
        Str a = Date_time_to_text(s.modified), b = Date_time_to_text(t.modified);
        const Str later = Str(" (") + Text("later") + ")";
        if (Date_time_diff_ms(s.modified, t.modified) > 0)
            a = a + later;
        else
            b = b + later;
        band(y, a, b, red);
        y += 12;
    }
    canvas->Font->Name = font_name;
    canvas->Font->Bold = bold;
    canvas->Pen_color = pen;
    canvas->Fill_color = fill;
    // The previews start below the rows drawn: with both rows y is 24, so a box 300 high leaves
    // 276. The maximum keeps the height from going negative in a very low box.
    if (y > 0) {
        left.y = right.y = y;
        left.height = right.height = std::max(0.0, h - y);
    }
    // Needs both files non-empty and below the limit. As the sizes are zero before the read ends,
    // this also holds the previews back until then, except for a video source.
    const bool sized = s.size > 0 && t.size > 0 && s.size < kPreview_limit && t.size < kPreview_limit;
    if (!sized && !Host_handle<Prompt_host>(Main_window)->Is_video_file(Path_ext(Source_path))) return;
    bool made = false;
    auto prompt_host = Host_handle<Prompt_host>(Main_window);
    for (int side = 0; side < 2; ++side) {
        Ref<C_Preview>& p = side == 0 ? Source_preview : Target_preview;
        const St_rect& area = side == 0 ? left : right;
        // A preview is made in one paint and drawn in a later one; the timer switched on here
        // brings that next paint.
        if (p.Is_null()) {
            p = Get_preview(side == 0 ? Source_path : Target_path, area);
            made = true;
            Timer_invalid->Set_enabled(true);
        } else {
            prompt_host->Paint_marked(p, canvas, area);
        }
    }
    // The difference is marked once a job has read both texts.
    if (made && prompt_host->Is_text_preview(Source_preview)) Start_texts();
}

void C_Ask_overwrite::Start_infos() {
    infos_.Request_stop();
    // Emptied at once, so that the former pair's sizes and times are not shown for the new paths.
    Source_info = Target_info = File_info_rec();
    infos_of_ = Source_path.Text() + '\n' + Target_path.Text();
    // The job gets its own copies of the paths and touches no member of the prompt, whose paths
    // may change while it runs.
    const std::string source = Source_path.Text(), target = Target_path.Text();
    infos_ = Job<Overwrite_infos>::Start(Job_lane_of_paths(source, target), [source, target](Job_context<Overwrite_infos>& c) {
        c.Post(Overwrite_infos{Info_of(source), Info_of(target)});
    });
    infos_pending_ = true;
    if (!Timer_invalid.Is_null()) Timer_invalid->Set_enabled(true);
}

void C_Ask_overwrite::Take_infos() {
    KX_NULL_RETURN();
    if (!infos_pending_ || !infos_.Is_ended()) return;
    infos_pending_ = false;
    // If the job ended without posting a result, the loop does nothing and both records stay
    // empty.
    for (Job_result<Overwrite_infos>& r : infos_.Take_all()) {
        Source_info = r.value.source;
        Target_info = r.value.target;
    }
    infos_ = Job<Overwrite_infos>();
    Preview_box->Invalidate();
}

void C_Ask_overwrite::Stop_texts() {
    texts_.Request_stop();
    // Dropping the handle as well as asking for a stop means that a result the old read still
    // posts is not taken for the new pair.
    texts_ = Job<Overwrite_texts>();
    texts_pending_ = false;
}

// The window never reads the files: both texts come from a job on the lane
// of either path (a target linked onto a mount that hangs holds that lane).
void C_Ask_overwrite::Start_texts() {
    Stop_texts();
    const std::string source = Source_path.Text(), target = Target_path.Text();
    texts_ = Job<Overwrite_texts>::Start(Job_lane_of_paths(source, target), [source, target](Job_context<Overwrite_texts>& c) {
        c.Post(Overwrite_texts{Text_of(source), Text_of(target)});
    });
    texts_pending_ = true;
    if (!Timer_invalid.Is_null()) Timer_invalid->Set_enabled(true);
}

void C_Ask_overwrite::Take_texts() {
    KX_NULL_RETURN();
    if (!texts_pending_ || !texts_.Is_ended()) return;
    texts_pending_ = false;
    Overwrite_texts texts;
    // Tells a read that posted nothing from one that posted two empty texts.
    bool got = false;
    for (Job_result<Overwrite_texts>& r : texts_.Take_all()) {
        texts = std::move(r.value);
        got = true;
    }
    texts_ = Job<Overwrite_texts>();
    // Previews made again meanwhile start their own read.
    if (!got || Source_preview.Is_null()) return;
    Mark_first_difference(texts);
    Preview_box->Invalidate();
}

void C_Ask_overwrite::Mark_first_difference(const Overwrite_texts& texts) {
    auto host = Host_handle<Prompt_host>(Main_window);
    const DynAStr a = host->Preview_text_lines(texts.source);
    const DynAStr b = host->Preview_text_lines(texts.target);
    const Text_difference d = First_difference(a, b);
    host->Select_to_end(Source_preview, d.line_a, d.column_a, a.Count(), std::max<int64_t>(0, d.line_a - 10));
    if (host->Is_text_preview(Target_preview))
        host->Select_to_end(Target_preview, d.line_b, d.column_b, b.Count(), std::max<int64_t>(0, d.line_b - 10));
}

void C_Ask_overwrite::On_timer() {
    KX_NULL_RETURN();
    if (event_sender.Get() != Timer_invalid.Get()) return C_Form_common::On_timer();
    // A hidden prompt needs no repainting; the next On_show turns the timer on again through
    // Start_infos.
    if (!Is_visible()) {
        Timer_invalid->Set_enabled(false);
        return;
    }
    Take_infos();
    Take_texts();
    Preview_box->Invalidate();
    // While a job or a preview is still working, the tick repaints but does not count as idle.
    if (infos_pending_ || texts_pending_ || Source_preview->Busy || Target_preview->Busy) return;
    // Three idle ticks keep the timer running and the fourth stops it, which leaves a few more
    // repaints after the work is done.
    if (++Idle_ticks > 3) {
        Timer_invalid->Set_enabled(false);
        Idle_ticks = 0;
    }
}

// ---- Dragging a selection in a preview

void C_Ask_overwrite::On_mouse_down() {
    KX_NULL_RETURN();
    Dragging = Mouse_button() == 1;
    C_Form_common::On_mouse_down();
}

void C_Ask_overwrite::On_mouse_up() {
    KX_NULL_RETURN();
    Dragging = false;
    C_Form_common::On_mouse_up();
}

void C_Ask_overwrite::On_mouse_move() {
    KX_NULL_RETURN();
    C_Form_common::On_mouse_move();
    if (!Dragging || Source_preview.Is_null()) return;
    const St_point m = Mouse_position();
    const St_rect box = Preview_box->Bounds();
    // The previews' rectangles are relative to the paintbox, so the mouse position is moved from
    // the form to the box before they are compared.
    const St_point at = Point_make(m.x - box.x, m.y - box.y);
    auto inside = [&](const St_rect& r) {
        // The right and bottom edges are outside, so a point belongs to one preview at most.
        return at.x >= r.x && at.y >= r.y && at.x < r.x + r.width && at.y < r.y + r.height;
    };
    auto host = Host_handle<Prompt_host>(Main_window);
    // The preview under the pointer is chosen afresh at each move, so a drag that crosses the gap
    // goes on in the other one.
    if (inside(Source_preview->Rect))
        host->Drag_marked(Source_preview, at, Mouse_button());
    else if (!Target_preview.Is_null() && inside(Target_preview->Rect))
        host->Drag_marked(Target_preview, at, Mouse_button());
    Preview_box->Invalidate();
}
