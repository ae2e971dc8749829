// The find window's results table (rows on demand, colours, the sort
// triangle, the extraction notice), its keys, mouse and wheel, the criteria
// labels, the search-folder colour and the activity strip.
#include <algorithm>
#include <cmath>

#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "base/text/ui_texts.h"
#include "content/readable.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "draw/font.h"
#include "gui/native/window_helpers.h"
#include "gui/screen.h"
#include "panel/directory.h"
#include "panel/panel_drawing.h"
#include "panel/panel_host.h"
#include "search/find.h"
#include "search/sort_find.h"

namespace {

constexpr int64_t kKey_enter = 13, kKey_esc = 27, kKey_space = 32, kKey_page_up = 33, kKey_page_down = 34,
                  kKey_up = 38, kKey_down = 40;

// A trailing slash is what marks a folder row here: it decides the empty size cell and the text
// colour. The empty test comes first because back() on an empty view is undefined.
bool Ends_with_slash(const Str& s) { return !s.Empty() && s.View().back() == '/'; }

// Only the part after the last dot counts: "a.tar.GZ" gives "gz" and ".profile" gives "profile". A
// name without a dot, or one ending in a dot, gives an empty string.
Str Lower_ext_without_dot(const Str& name) {
    const std::string_view v = name.View();
    const size_t dot = v.rfind('.');
    if (dot == std::string_view::npos) return Str();
    return Str_lower(v.substr(dot + 1));
}

}  // namespace

void C_Find::On_activate() {
    KX_NULL_RETURN();
    C_Form_common::On_activate();
    Apply_zoom();
}

// Row supply and colours: asked for each row as the table paints or hints it
// (Hook_column -1), and for each cell (the column).
void C_Find::On_paint_table() {
    KX_NULL_RETURN();
    if (event_sender.Get() != Found_table.Get()) {
        C_Form_common::On_paint_table();
        return;
    }
    const Host_ref host = Host_of(Main_window);
    C_Canvas& cv = *Found_table->Canvas;
    const int32_t r = Found_table->Paint_state.Painted_row;
    // The header has to be dealt with and left before Rows.Get(r), as its row number is negative.
    if (r < 0) {  // the header
        cv.Fill_color = host->Theme_back_color(Color_value(0xff404040));
        // The header's cells are not filled: its print stands on the
        // table's own ground, which the window's colours may leave light.
        const int64_t ground =
            colors_set ? background_color
                       : (Found_table->Back_color_set ? Found_table->Back_color : System_color(WINDOW));
        cv.Pen_color = kx_theme::Readable_on(host->Theme_fore_color(Color_value(0xff000000)), ground);
        return;
    }
    const St_row__C_Find row = Rows.Get(r);
    // The four texts are made once for the row; calls for single cells skip this block and only
    // set colours. The append order is the column order that Header_clicked relies on: name,
    // folder, date, size.
    if (Found_table->Hook_column < 0) {
        DynAStr& cells = Found_table->Row_texts;
        cells.Clear();
        cells.Append(Visible_name(row.Name.View()));
        cells.Append(Visible_name(row.Directory.View()));
        Str date = Date_time_to_text(row.Date);
        cells.Append(Str_trim_right(date.View()));
        cells.Append(Ends_with_slash(row.Name) ? Str() : C_Directory::Size_text(row.Size));
    }
    int64_t fill = host->Dir_color(row.Directory);
    // A folder's name is drawn in that folder's own colour with its lightness inverted, a file's
    // in the colour of its extension. The folder's full path is built from both fields: "/home/a/"
    // and "docs/" give "/home/a/docs/".
    const int64_t text = Ends_with_slash(row.Name)
                             ? Color_invert_lightness(host->Dir_color(Path_add_backslash(row.Directory.View()) + row.Name))
                             : host->Extension_color_of(Lower_ext_without_dot(row.Name).View());
    // Set for every cell, not only the current one: the font belongs to the canvas, so a bold left
    // over from the current row would carry on into the next rows.
    cv.Font->Bold = r == Current_row;
    // The blend has to come before Readable_on below, so that the text colour is measured against
    // the fill really painted.
    if (r == Current_row) fill = Color_average(fill, host->Theme_back_color(Color_value(0xff000000)));
    cv.Fill_color = fill;
    // An extension's colour on a folder's colour (orange on salmon) moves
    // only as far as it must to read.
    cv.Pen_color = kx_theme::Readable_on(text, fill);
}

void C_Find::On_paint_control() {
    KX_NULL_RETURN();
    const C_Control* c = event_sender.Get();
    if (c == Spacer.Get()) return;
    if (c == Color_box.Get()) {
        Paint_activity_strip();
        return;
    }
    C_Form_common::On_paint_control();
    // The overlay goes on top of the finished table, so it must follow the base class's painting.
    if (c == Found_table.Get()) Paint_found_overlay();
}

// The sort triangle over the header, and the notice of archives that could not be extracted.
void C_Find::Paint_found_overlay() {
    C_Canvas& cv = *Found_table->Canvas;
    const int64_t saved_pen = cv.Pen_color, saved_fill = cv.Fill_color;
    const double h = Found_table->Line_height();
    double left = 0;
    for (int64_t k = 0; k < Found_table->Columns.Count(); ++k) {
        const double w = Found_table->Columns.Get(k).Width;
        // Sort_column counts from 1 and 0 means unsorted, so with 0 no column matches and no
        // triangle is drawn.
        if (k == Sort_column - 1) {
            cv.Pen_color = Color_value(0xff000000);
            cv.Fill_color = Host_of(Main_window)->Theme_back_color(Color_value(Sort_descending ? 0xff0000ff : 0xff00ff00));
            Draw_sort_arrow(k != 3, Sort_descending, cv, h, left + w, left);
        }
        left += w;
    }
    cv.Pen_color = saved_pen;
    cv.Fill_color = saved_fill;
    // The notice uses the space of the result rows, so it is left out as soon as there is one row.
    if (!Archive_failed || Rows.Count() > 0) return;
    const bool italic = cv.Font->Italic;
    cv.Font->Italic = true;
    cv.Pen_color = Color_value(0xff404040);
    cv.Text_out(Point_make(0, 2 * h), Ui_text(Ui_id("Find_files", "CouldNotExtract")));
    // Failed_archives and Failed_archive_programs run in parallel: entry i of both describes the
    // same archive, so they must be filled and cleared together. An empty program leaves just the
    // archive's path on the line.
    for (int64_t i = 0; i < Failed_archives.Count(); ++i) {
        // A missing archiver is named, with where to add its folder.
        const Str program = Failed_archive_programs.Get(i);
        const Str line = program.Empty() ? Failed_archives.Get(i)
                                         : Str(Failed_archives.Get(i).Text() + "  " + Ui_text("Setup_zip_7z_rar", "TestFail").Text() +
                                               " " + program.Text() + " " + Ui_text("Setup_zip_7z_rar", "ToPath").Text());
        cv.Text_out(Point_make(0, (3 + i) * h), line);
    }
    cv.Font->Italic = italic;
    cv.Pen_color = saved_pen;
}

void C_Find::Paint_activity_strip() {
    KX_NULL_RETURN();
    C_Canvas& cv = *Color_box->Canvas;
    const double H = Color_box->Client_height(), W = Color_box->Client_width();
    const double n = static_cast<double>(Level_count);
    if (n < 1) return;  // nothing walked yet: the box shows the folder's colour alone
    // A step is at most 10 high and shrinks so that n + 1 of them fit the box: at height 100, 4
    // levels give 10 and 19 levels give 5.
    const double step = std::min(10.0, H / (n + 1));
    const int64_t saved = cv.Fill_color;
    cv.Fill_color = Host_of(Main_window)->Theme_back_color(Color_value(0xff800000));
    // The narrow bar at the left reaches one step lower while a next level is pending. With n = 4
    // and a step of 10 it is 30 high instead of 20, beside a full-width block of 20 for the levels
    // already done.
    const double k = Next_level_pending ? n - 1 : n - 2;
    if (k > 0) cv.Rectangle(Rect_make(0, 0, step, k * step));
    if (n > 1) cv.Rectangle(Rect_make(0, 0, W, (n - 2) * step));
    // The current level's bar grows to the right with its percentage, just below the finished
    // block. For n = 1 the offset would be negative, so max keeps it at the top edge.
    cv.Rectangle(Rect_make(0, std::max(0.0, (n - 2) * step), W * Level_percent / 100, step));
    cv.Fill_color = saved;
}

void C_Find::Show_folder_color() {
    KX_NULL_RETURN();
    Color_box->Set_back_color(Host_of(Main_window)->Dir_color(Path_add_backslash(Path_search_in->Read_text().View())));
    Set_column_padding("COL_COLOR", false);
    Color_box->Invalidate();
}

// Brings both labels in line with the Name_like and Path_mask_is flags. It is called on presses,
// releases and focus changes of the pattern field, so code that changes a flag elsewhere has to
// call it too.
void C_Find::Update_criteria_labels() {
    KX_NULL_RETURN();
    Show_switch(Name_like, Label_file_like, Switch_like, true);
    Show_switch(Path_mask_is, Label_path_mask, Switch_path, false);
}

void C_Find::On_focus_enter() {
    KX_NULL_RETURN();
    if (event_sender.Get() == File_name_pattern.Get()) Update_criteria_labels();
    else C_Form_common::On_focus_enter();
}

void C_Find::On_focus_exit() {
    KX_NULL_RETURN();
    if (event_sender.Get() == File_name_pattern.Get()) Update_criteria_labels();
    else C_Form_common::On_focus_exit();
}

void C_Find::On_mouse_move() {
    KX_NULL_RETURN();
    C_Form_common::On_mouse_move();
    const St_point p = Mouse_position();
    // Compares the mouse position with a control's bounds, edges included. The tests below run in
    // order, so the first control that matches supplies the hint.
    auto inside = [&](const Ref<C_Control>& c) {
        const St_rect r = c->Bounds();
        return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
    };
    Str hint;
    if (inside(Label_file_like)) hint = Ui_text(Ui_id("Find_files", "Use_semicolon_to_separate_patterns"));
    else if (inside(Label_path_mask)) hint = Ui_text(Ui_id("Find_files", "Use_wildcards"));
    else if (inside(Text_pattern)) hint = Ui_text(Ui_id("Find_files", "PattRules"));
    // Off the three controls the text last shown stays; Status_text steps in only when there is
    // none yet.
    if (hint.Empty()) hint = Hint_text.Empty() ? Status_text : Hint_text;
    // This runs on every mouse move, so the box is repainted only when its text really changes.
    if (hint != Hint_text) {
        Hint_text = hint;
        Hints_box->Invalidate();
    }
}

void C_Find::On_mouse_down() {
    KX_NULL_RETURN();
    // Press_point and Pressed_column carry the press over to On_mouse_up. The column is reset
    // before any early return, so a press elsewhere cannot end as a click on a header.
    Press_point = Mouse_position();
    Pressed_column = -1;
    if (Ref_cast<C_Combo>(event_sender).Is_null()) Update_criteria_labels();
    if (event_sender.Get() != Found_table.Get()) return;
    const St_rect table = Found_table->Bounds();
    St_point p = Mouse_position();
    p.x -= table.x;
    p.y -= table.y;
    const int64_t line = static_cast<int64_t>(std::floor(p.y / Found_table->Line_height())) - 1;
    if (line < 0) {
        double sum = 0;
        // Finds the first column whose right edge lies beyond the mouse. A press to the right of
        // the last column leaves Pressed_column at -1, so nothing is sorted on release.
        for (int64_t k = 0; k < Found_table->Columns.Count(); ++k) {
            sum += Found_table->Columns.Get(k).Width;
            if (sum > p.x) {
                Pressed_column = k;
                break;
            }
        }
        return;
    }
    const int64_t row = line + Found_table->First_visible_line();
    // Presses beside the columns or below the last row leave the current row alone.
    if (p.x < Found_table->Columns_width(Found_table->Columns.Count()) && row < Rows.Count() && row != Current_row) {
        Current_row = static_cast<int32_t>(row);
        Found_table->Invalidate();
    }
}

void C_Find::On_mouse_up() {
    KX_NULL_RETURN();
    const St_point p = Mouse_position();
    // Horizontal and vertical travel are added: 3 and 1 still make a click, 3 and 2 do not. A
    // longer drag that began on the header therefore sorts nothing.
    const bool click = std::fabs(p.x - Press_point.x) + std::fabs(p.y - Press_point.y) < 5.0;
    if (click && Pressed_column >= 0) Header_clicked(Pressed_column);
    Pressed_column = -1;
    Update_criteria_labels();
}

// Repeated clicks on one column go through three states: ascending, descending, then no sort
// column. The third click skips the sorter and just reverses the descending rows, which puts them
// in ascending order without a triangle.
void C_Find::Header_clicked(int64_t column) {
    KX_NULL_RETURN();
    if (column == Sort_column - 1 && Sort_descending) {
        Sort_column = 0;  // Sort_descending stays set: the rows are reversed once more
    } else if (column == Sort_column - 1) {
        Sort_descending = true;
    } else {
        Sort_descending = false;
        if (column >= 0 && column <= 3) Sort_column = static_cast<int32_t>(column + 1);
    }
    // Without a sort column every key is equal: the order stays as it is.
    if (Sort_column != 0) {
        // Sort gets nothing but the row count, so the sorter has to know its owner before it is
        // called.
        const Ref<C_Sort_find> sorter = Make<C_Sort_find>();
        sorter->Owner = Ref_of(this);
        sorter->Sort(Rows.Count());
    }
    if (Sort_descending) {
        const int64_t n = Rows.Count();
        // Swaps from both ends and stops at the middle: with 5 rows it swaps 0 with 4 and 1 with
        // 3, and row 2 stays.
        for (int64_t i = 0; i < n - i - 1; ++i) {
            const St_row__C_Find a = Rows.Get(i);
            Rows.Set(i, Rows.Get(n - 1 - i));
            Rows.Set(n - 1 - i, a);
        }
    }
    Found_table->Invalidate();
}

void C_Find::On_double_click() {
    KX_NULL_RETURN();
    Open_current_result();
}

void C_Find::Open_current_result() {
    KX_NULL_RETURN();
    // Current_row may be negative or lie past the end, for instance when there are no results, so
    // it is checked here before the row is read.
    if (Current_row < 0 || Current_row >= Rows.Count()) return;
    const St_row__C_Find row = Rows.Get(Current_row);
    const Host_ref host = Host_of(Main_window);
    host->Open_path_in_tab(row.Directory, false);
    const Ref<C_Directory> dir = Ref_cast<C_Directory>(host->Current_content());
    DynAStr names;
    names.Append(row.Name);
    dir->Select_after_refresh(names);
    if (!host.Is_null()) registry->Bring_to_front(host.Form());
}

bool C_Find::On_mouse_wheel() {
    KX_NULL_RETURN(false);
    const double d = -Wheel_delta();
    int64_t steps = static_cast<int64_t>(d * 12.0);
    // A small turn that truncates to 0 still moves one line.
    if (steps == 0) steps = d > 0 ? 1 : -1;
    const int64_t visible = Found_table->Visible_line_count();
    // One turn moves at most a page less one line, so a line of the old view stays in sight: 19
    // lines when 20 are visible. The max keeps the limit at 1 or more in a very low table.
    const int64_t m = std::max<int64_t>(2, visible) - 1;
    steps = std::clamp(steps, -m, m);
    const int64_t first = Found_table->First_visible_line();
    // The view may go one line past the last row: with 100 rows and 20 visible lines the highest
    // first line is 81. When the rows do not fill the table, the outer max holds it at 0.
    const int64_t to = std::max<int64_t>(0, std::min(first + steps, Rows.Count() - visible + 1));
    if (to != first) {
        Found_table->Set_first_visible_line(to);
        Found_table->Invalidate();
        // The table's own line follows the view (as far as the table let it
        // scroll); the result row (Current_row) stays.
        Found_table->Set_current_line(Found_table->First_visible_line());
    }
    // A wheel turn over the window while another has the focus brings it up.
    if (Window_handle() != Foreground_window_native()) registry->Bring_to_front(Ref_of(this));
    return false;
}

void C_Find::Move_current_row(int64_t key) {
    KX_NULL_RETURN();
    const int64_t visible = Found_table->Visible_line_count();
    const int64_t count = Rows.Count();
    int64_t r = Current_row;
    // With no rows Page Down gives -1 and Page Up gives 0; Open_current_result turns both away.
    if (key == kKey_page_up) r = std::max<int64_t>(0, r - visible);
    else if (key == kKey_page_down) r = std::min(count - 1, r + visible);
    else if (key == kKey_up && r > 0) --r;
    else if (key == kKey_down && r < count - 1) ++r;
    if (r != Current_row) {
        Current_row = static_cast<int32_t>(r);
        Found_table->Invalidate();
    }
}

bool C_Find::On_key_down() {
    KX_NULL_RETURN(false);
    const int64_t key = key_info.key_code;
    // Esc is handled before the sender is looked at, so it works from any control. During a search
    // it stops the search and leaves the window open; otherwise it hides the window.
    if (key == kKey_esc) {
        if (Searching) Stop_search();
        else Hide();
        return false;
    }
    if (event_sender.Get() != Found_table.Get()) return C_Form_common::On_key_down();
    if (key == kKey_enter || key == kKey_space) Open_current_result();
    else Move_current_row(key);
    return false;
}

// Status and hints share one box, so a new status replaces the hint shown until the mouse next
// moves over a control that has a hint.
void C_Find::Show_status() {
    Hint_text = Status_text;
    Hints_box->Invalidate();
}
