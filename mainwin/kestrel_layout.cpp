// The main window's layout: which rows and controls show, the widths of the
// address row, painting handed to the tab contents, and the split view.
#include "mainwin/kestrel_layout.h"

#include <algorithm>

#include "content/readable.h"
#include "draw/colors.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/edit.h"
#include "mainwin/kestrel.h"
#include "monitor/monitor_files_changing.h"

// Decides which controls and columns of the main window show and how wide they are, and passes
// painting, selection and scrolling to the tab content concerned. The event handlers take the
// control in question from event_sender and compare it by pointer with the window's own members.
// Work on the second panel's content mostly runs inside With_second_table, while the first panel's
// content is called directly. Is_narrow is the one test behind both address layouts, so hiding and
// placing agree; a width of exactly 250 still counts as wide.
bool Is_narrow(double width) { return width < 250.0; }

bool C_Kestrel::Is_control_hidden() {
    KX_NULL_RETURN(false);
    const Ref<C_Control> c = event_sender;
    if (c.Get() == Address_edit.Get()) return Is_narrow(Width());
    if (c.Get() == Filters_box.Get()) return !Filters_shown();
    if (c.Get() == Stop_player_button.Get()) return !Audio_playing();
    // The null test comes first because the monitor window may not exist; one that exists but is
    // not visible hides the button too.
    if (c.Get() == Link_to_monitor_button.Get()) return Monitor_window.Is_null() || !Monitor_window->Is_visible();
    return false;
}

bool C_Kestrel::Is_column_hidden(const Str& name) {
    KX_NULL_RETURN(false);
    const std::string_view n = name.View();
    // The opposite of the Address_edit test in Is_control_hidden: at 249 points the edit hides and
    // this row shows, at 250 it is the other way round.
    if (n == "COL_ADDRESS2") return !Is_narrow(Width());
    if (n == "PANEL_2" || n == "SPLIT_PANELS") return !Split_view_on();
    return false;
}

void C_Kestrel::Place_address_row() {
    KX_NULL_RETURN();
    const double row = Column_width("COL_ADDRESS");
    const double fav = Favorites_button->Width();
    // With a row of 600, a left edge of 100 and a favorites button of 30 the edit gets 600 - 100 -
    // 30 - 8 = 462.
    Address_edit->Set_width(row - Address_edit->Left() - fav - 8);
    // The right edge of whatever stands left of the sizer. It is read after the edit has its new
    // width; in the narrow layout the edit is hidden, so the caption's edge counts instead.
    const double right = !Is_narrow(Width()) ? Address_edit->Left() + Address_edit->Width()
                                                  : Address_caption->Left() + Address_caption->Width();
    // The sizer fills what is left before the favorites button. Narrow, with a row of 240, a
    // button of 30 and a caption ending at 60, that is 240 - 30 - 8 - 60 = 142. The lower bound
    // keeps a very small window from giving a negative width.
    Sizer_box->Set_width(std::max(0.0, row - fav - 8 - right));
    Address_edit_2->Set_width(Column_width("COL_ADDRESS2") - 4);
    Status_box->Set_size(Column_width("COL_STATUS") - 4, Scale * 13);
    Setup_content_columns();
}

void C_Kestrel::On_resize() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // This also sets up the columns of the contents, so they are done before the base class
    // handles the resize; the compact columns are rebuilt after it.
    Place_address_row();
    Geometry_changed = true;
    Relayout_pending = true;
    C_Form_common::On_resize();
    Rebuild_compact_columns();
}

bool C_Kestrel::Filters_shown() { return Current_content()->Shows_filter_bar(); }

void C_Kestrel::Setup_content_columns() {
    Current_content()->Setup_columns();
    With_second_table([&] { Second_content()->Setup_columns(); });
}

// Controls recognized here return early, so the base class paints just the remaining ones. The
// sizer box returns with nothing painted at all.
void C_Kestrel::On_paint_control() {
    KX_NULL_RETURN();
    const Ref<C_Control> sender = event_sender;
    if (sender.Get() == Sizer_box.Get()) return;
    if (sender.Get() == Status_box.Get()) {
        // The line's text grows with the zoom, as its row does, down to the least print.
        Status_box->Canvas->Font->Size = kx_theme::Status_print_points(Scale);
        // The content paints its part first and answers where it ended; the window's status text
        // starts 10 points after that.
        const double x = Current_content()->Paint_status_line();
        Paint_status_text(x + 10);  // also when both are empty: the last text goes
        return;
    }
    if (sender.Get() == Filters_box.Get()) {
        Current_content()->Paint_filter_bar();
        return;
    }
    if (sender.Get() == Table.Get() || sender.Get() == Table_2.Get()) {
        const bool second = sender.Get() == Table_2.Get();
        const Ref<C_Prototype> content = second ? Second_content() : Current_content();
        const Ref<C_Paint_table> table = second ? Table_2 : Table;
        // A content that uses table painting gets its cells through On_paint_item; the others
        // paint the whole table area here in one go. The overlay comes last in both cases, so that
        // it lies on top.
        auto paint = [&] {
            if (!content->Uses_table_painting())
                content->Paint_custom(table->Canvas, Rect_make(0, 0, table->Get_width(), table->Get_height()));
            content->Paint_overlay();
        };
        if (second)
            With_second_table(paint);
        else {
            paint();
            Zoom_ready = true;
        }
        return;
    }
    C_Form_common::On_paint_control();
}

void C_Kestrel::On_paint_item() {
    KX_NULL_RETURN();
    const Ref<C_Control> sender = event_sender;
    if (sender.Get() == Tabs.Get()) {
        // Each tab is painted by the content stored for it, which need not be the current one. A
        // negative index names no tab, and the current content paints instead.
        const int64_t item = Tabs->Painting_item;
        const Ref<C_Prototype> content =
            item < 0 ? Current_content() : Ref_cast<C_Prototype>(Tabs->Objects.Get(item)).Lock();
        content->Paint_cell(sender->name);
    } else if (sender.Get() == Table.Get()) {
        Current_content()->Paint_cell(sender->name);
    } else if (sender.Get() == Table_2.Get()) {
        With_second_table([&] { Second_content()->Paint_cell(sender->name); });
    }
    // Unlike On_paint_control, this passes the item on to the base class even when a content has
    // painted it.
    C_Form_common::On_paint_item();
}

void C_Kestrel::On_paint_table() {
    KX_NULL_RETURN();
    const bool second = event_sender.Get() == Table_2.Get();
    auto prepare = [&](const Ref<C_Prototype>& content) {
        Table->Canvas->Clip_rect = Rect();
        // The clip is reset for each call, but the content prepares a row only while no hook
        // column is set, that is, while Hook_column is negative.
        if (Table->Hook_column < 0) content->Prepare_row();
    };
    if (second)
        With_second_table([&] { prepare(Second_content()); });
    else
        prepare(Current_content());
}

bool C_Kestrel::Is_control_disabled() {
    KX_NULL_RETURN(false);
    const Ref<C_Control> c = event_sender;
    if (c.Get() == Back_to_last_button.Get())
        return Previous_content.Is_null() || Previous_content.Get() == Last_content.Get();
    // The history belongs to the content, not to the window, so both history buttons change state
    // with the active tab.
    if (c.Get() == History_back_button.Get()) return Current_content()->History_back.Count() == 0;
    if (c.Get() == History_forward_button.Get()) return Current_content()->History_forward.Count() == 0;
    return Current_content()->Is_control_disabled(c->name);
}

void C_Kestrel::Update_controls() {
    KX_NULL_RETURN();
    C_Form_common::Update_controls();
    // Whether these buttons are enabled depends on the current content, so they are repainted
    // after the base class has updated.
    History_back_button->Invalidate();
    History_forward_button->Invalidate();
    Level_up_button->Invalidate();
}

void C_Kestrel::On_select() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Control> sender = event_sender;
    if (sender.Get() == Table.Get() || sender.Get() == Table_2.Get()) {
        const bool second = sender.Get() == Table_2.Get();
        // "from" is the panel whose selection has just changed, "to" is the one that has to follow
        // it.
        const Ref<C_Prototype> from = second ? Second_content() : Current_content();
        const Ref<C_Prototype> to = second ? Current_content() : Second_content();
        if (second)
            With_second_table([&] { from->Hover_command(sender->name); });
        else
            from->Hover_command(sender->name);
        // The hover command has already run at this point, so an echoed event still updates its
        // own panel but is not passed back to the first.
        if (!Split_view_on() || Tab_event_busy) return;
        {
            // The other panel's own select event would echo back: the guard stops it.
            Set_for_now<bool> busy(Tab_event_busy, true);
            Select_in_other_panel(from, second ? Table_2 : Table, to);
        }
        (second ? Table : Table_2)->Invalidate();
    } else if (sender.Get() == Tabs.Get()) {
        Tab_switch();
    } else if (sender->name.View() != "ADDRESS") {
        Current_content()->Hover_command(sender->name);
    }
    Repaint_status();
}

// A row already in view moves nothing. A row above the view becomes the top line, though no
// further down than the last full page: with 100 lines, 20 of them visible and the view at 90, row
// 85 gives a top line of 80.
void C_Kestrel::Scroll_to_row(int64_t row) {
    KX_NULL_RETURN();
    const int64_t first = Table->First_visible_line();
    const int64_t visible = Table->Visible_line_count();
    if (row < first)
        Table->Set_first_visible_line(std::max<int64_t>(0, std::min(row, Table->Line_count() - visible)));
    else if (row > first + visible - 1)
        Table->Set_first_visible_line(std::max<int64_t>(0, row - visible));
}

void C_Kestrel::Scroll_table_by(int64_t rows) {
    KX_NULL_RETURN();
    const St_point p = Mouse_position();
    const St_rect b = Table_2->Bounds();
    // The wheel's target is the panel under the pointer; the right and bottom edges no longer
    // belong to it. Without the split view the first table scrolls wherever the pointer is.
    const bool over_second = Split_view_on() && p.x >= b.x && p.x < b.x + b.width && p.y >= b.y && p.y < b.y + b.height;
    const Ref<C_Paint_table> table = over_second ? Table_2 : Table;
    const int64_t first = table->First_visible_line();
    int64_t n = first + rows;
    const int64_t last = table->Line_count() - table->Visible_line_count() + 1;
    // The upper limit is applied before the lower one because it can be negative: 5 lines with
    // room for 20 give 5 - 20 + 1 = -14, and the next check brings that back to 0.
    if (n > last) n = last;
    if (n < 0) n = 0;
    if (n == first) return;
    table->Set_first_visible_line(n);
    table->Invalidate();
}

void C_Kestrel::Sync_split_columns(bool from_second) {
    KX_NULL_RETURN();
    if (!Split_view_on()) return;
    const Ref<C_Paint_table> source = from_second ? Table_2 : Table;
    const Ref<C_Paint_table> target = from_second ? Table : Table_2;
    DynAReal widths;
    DynAStr captions;
    for (int64_t i = 0; i < source->Columns.Count(); ++i) {
        widths.Append(source->Columns.Get(i).Width);
        captions.Append(source->Columns.Get(i).Caption);
    }
    // A content with widths of its own overrides the source's. The captions are then cut to the
    // same count, so that both lists pair up by index: three own widths keep the first three
    // captions.
    const DynAReal own = Own_column_widths();
    if (own.Count() > 0) {
        // The folder view's own widths, with the captions the table shows for them.
        widths = own.Clone();
        DynAStr own_captions;
        for (int64_t i = 0; i < own.Count(); ++i) own_captions.Append(captions.Get(i));
        captions = own_captions;
    }
    // Widths and captions are complete copies by now, so clearing the target loses nothing that is
    // still needed.
    target->Columns.Clear();
    for (int64_t i = 0; i < widths.Count(); ++i) {
        target->Add_column(captions.Get(i), 0, widths.Get(i));
        target->Set_column_width(widths.Get(i), i);
    }
    target->Invalidate();
}

void C_Kestrel::Set_window_colors(const Ref<C_Form>& window, int64_t base) {
    KX_NULL_RETURN();
    if (Session_name.Empty()) {
        // The system's colours, through the theme: a dark theme darkens the frame too.
        window->Set_colors(Theme_fore_color(Own_system_color(BUTTON_TEXT)), Theme_back_color(Own_system_color(BUTTON)));
    } else {
        // The tint comes from the session's name, so windows coloured with the same base look
        // alike within a session.
        const int64_t mixed = Color_mix(Dir_color(Session_name), Theme_back_color(base), 70);
        window->Set_colors(Theme_fore_color(Own_system_color(BUTTON_TEXT)), mixed);
    }
    if (window.Is_null()) return;
    Tint_buttons(*window);
    // Kept for a theme switch; the place of a window gone is taken again.
    int64_t at = -1, free = -1;
    // The search stops at the window's own place and notes the first dead place on the way. With
    // A, a dead place and B stored, a new window C takes index 1, while B is found at 2 and the
    // dead place stays free.
    for (int64_t i = 0; i < Tinted_windows.Count() && at < 0; ++i) {
        const Ref<C_Form> w = Tinted_windows.Get(i).Lock();
        if (w.Get() == window.Get()) at = i;
        else if (w.Is_null() && free < 0) free = i;
    }
    if (at < 0 && free >= 0) Tinted_windows.Set(at = free, Weak<C_Form>(window));
    if (at < 0) {
        at = Tinted_windows.Count();
        Tinted_windows.Append(Weak<C_Form>(window));
        Tinted_bases.Append(base);
    }
    // Tinted_bases runs parallel to Tinted_windows. Writing the base on every path covers a reused
    // place, which still holds the old window's base, and a known window that comes with a new
    // one.
    Tinted_bases.Set(at, base);
}
