/*
 * Shows the queue of a running copy as a table and lets the user mark, drop and reorder what still
 * waits. Cells are made from the copy window's lists as each row is painted, and a timer compares
 * the row count and the first record last seen to know when to repaint. Commands come from a menu
 * whose opening pauses the copy; the chosen item changes the lists, then the copy resumes unless
 * it was paused before. List entries are changed by taking a copy, editing it and setting it back,
 * so an edit without the final Set is lost.
 */
#include "fileops/copy_details.h"

#include <string>
#include <type_traits>
#include <vector>

#include "base/files/files.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"

KX_DEFINE(C_Copy_details)

namespace {

const Str& Text(std::string_view key) { return Ui_text(std::string_view("Copy_details"), key); }

using Op = St_copy_move_op__C_Copy_move;
using Task = St_copy_move_task__C_Copy_move;

// The bytes of one UTF-8 character starting at `i`.
size_t Char_length(std::string_view s, size_t i) {
    // Starts at 1, so a caller always moves on. Bytes of the form 10xxxxxx continue a character:
    // for "é" (C3 A9) the result is 2.
    size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// A cheap test of whether the first item needs a repaint. Marked is not compared, as Run_command
// repaints after changing marks itself.
bool Same_first(const Op& a, const Op& b) {
    return a.Source == b.Source && a.Target_dir == b.Target_dir && a.Answer == b.Answer && a.Started == b.Started &&
           a.Counted == b.Counted;
}

// The marked entries, taken from the last to the first, go to the end (so
// in reverse order) or to the front (in the order taken).
template <class List>
void Move_marked_in(List& list, bool to_front) {
    std::vector<std::decay_t<decltype(list.Get(0))>> moved;
    // Going down keeps the indices still to be visited valid after a deletion. With A and C marked
    // in A b C d, moved becomes C, A; the list ends as C A b d at the front or b d C A at the end.
    for (int64_t i = list.Count() - 1; i >= 0; --i) {
        if (!list.Get(i).Marked) continue;
        moved.push_back(list.Get(i));
        list.Delete_range(i, 1);
    }
    // Marks travel with the copies, so the same command given twice turns the moved entries round
    // again.
    for (size_t i = 0; i < moved.size(); ++i) list.Insert(to_front ? static_cast<int64_t>(i) : 2147483647, moved[i]);
}

}  // namespace

// ---- Window

void C_Copy_details::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    ++creating;
    Add_fill_column();
    List = C_Paint_table::Create_in_form(self, "LIST", "VF");
    List->Set_stretch(true);
    // The table gets just a row count; On_paint_table supplies the texts of a row when it is
    // painted.
    List->Set_virtual_rows(true);
    List->Set_multi_select(true);
    List->Set_columns_text(Text("Sel") + ":20C\r\n" + Text("Path_name") + ":150\r\n" + Text("Target_dir") + ":150\r\n" +
                           Text("Status") + ":170\r\n" + Text("Size") + ":70\r\n" + Text("Modified") + ":100");
    Refresh_timer = New_timer(self, "TIMER_1", 100);
    Add_column("COL_1", 4, New_sizes_col());
    Set_column_arrangement(4);
    Info_label = New_control<C_Label>(self, "I");
    Info_label->Set_text(Str("Total in queue:        Marked:"));
    Info_label->Set_width(520);
    Hide_button = New_button(self, "HIDE_B", Text("Hide"));
    Add_column("COL_2", 4, New_sizes_col());
    Select_button = New_button(self, "SELECT", Text("Select_by_filter"));
    Filter_label = New_control<C_Label>(self, "LABEL_FILTER");
    Filter_label->Set_text(Text("Filter_by"));
    Filter_edit = New_edit(self, "FILTER");
    Filter_edit->Set_width(150);
    Spacer = C_Paintbox::Create_in_form(self, "PAINTBOX_1", "");
    Spacer->Set_width(10);
    Hints_box = C_Paintbox::Create_in_form(self, "P_HINTS", "");
    Hints_box->Set_font_size(14);
    Set_size(0, 650, 400);
    Set_caption(Text("DetailsOnCopy"));
    --creating;
}

void C_Copy_details::Release_fields() {
    List = Ref<C_Paint_table>();
    Hide_button = Select_button = Ref<C_Button>();
    Refresh_timer = Ref<C_Timer>();
    Copy_window = Weak<C_Copy_move>();
    Filter_edit = Ref<C_Edit>();
    Info_label = Filter_label = Ref<C_Label>();
    Hints_box = Spacer = Ref<C_Paintbox>();
    C_Form_common::Release_fields();
}

void C_Copy_details::On_show() {
    KX_NULL_RETURN();
    C_Form_common::On_show();
    // Refresh switches the timer off once either window is hidden, so showing this one must switch
    // it on again.
    Refresh_timer->Set_enabled(true);
}

void C_Copy_details::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const QX9_object* c = event_sender.Get();
    if (c == Select_button.Get()) {
        const Ref<C_Copy_move> w = Copy_window.Lock();
        // Must be read before Pause, since On_menu uses it to tell a copy the user had paused from
        // one paused here.
        Was_paused = w->Paused;
        w->Pause();
        // A dismissed menu leaves the copy paused.
        Popup_menu(Queue_menu_text());
    } else if (c == Hide_button.Get()) {
        Hide();
    } else if (c == Filter_label.Get()) {
        Apply_filter();
    } else {
        C_Form_common::On_click();
    }
}

void C_Copy_details::On_change() {
    KX_NULL_RETURN();
    if (event_sender.Get() == Filter_edit.Get()) {
        Apply_filter();
        return;
    }
    C_Form_common::On_change();
}

void C_Copy_details::On_menu() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Run_command(menu_item_name);  // the sender may still be the button that opened the menu
    const Ref<C_Copy_move> w = Copy_window.Lock();
    // The copy window is weakly held and may be gone by now; a copy that was already paused stays
    // so.
    if (!Was_paused && !w.Is_null()) w->Resume();
}

void C_Copy_details::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Refresh_timer.Get()) {
        Refresh();
        return;
    }
    C_Form_common::On_timer();
}

void C_Copy_details::On_mouse_move() {
    KX_NULL_RETURN();
    if (event_sender.Get() == Filter_label.Get()) {
        Hint_text = Text("ClickRefreshSel");
        Hints_box->Invalidate();
        return;
    }
    C_Form_common::On_mouse_move();
}

void C_Copy_details::On_mouse_up() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == List.Get()) {
        Select_whole_items();
        List->Invalidate();
    }
    C_Form_common::On_mouse_up();
}

bool C_Copy_details::On_key_up() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (event_sender.Get() == List.Get()) {
        Select_whole_items();
        List->Invalidate();
    }
    return C_Form_common::On_key_up();
}

void C_Copy_details::On_select() {
    KX_NULL_RETURN();
    if (event_sender.Get() == List.Get()) Update_info();
    C_Form_common::On_select();
}

void C_Copy_details::On_paint_table() {
    KX_NULL_RETURN();
    if (event_sender.Get() != List.Get() || List->Hook_column != -1 || List->Paint_state.Painted_row < 0) {
        C_Form_common::On_paint_table();
        return;
    }
    List->Row_texts = Row_cells(List->Paint_state.Painted_row);
}

// ---- The table

int64_t C_Copy_details::Item_count() {
    KX_NULL_RETURN(0);
    const Ref<C_Copy_move> w = Copy_window.Lock();
    return w->Operations.Count() + w->Tasks.Count();
}

Str C_Copy_details::Path_line(const Str& path, int64_t line) {
    std::vector<std::string_view> c;
    std::string_view rest = path.View();
    const bool folder = rest.size() > 1 && rest.back() == '/';
    if (folder) rest.remove_suffix(1);
    for (;;) {
        const size_t slash = rest.find('/');
        c.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    const size_t n = c.size();
    std::string s;
    const auto more = [&](size_t than) { return n > than ? std::string(" /") : std::string(); };
    switch (line) {
    case 0:
        // The root's empty name shows as the bare "/".
        s = c[0].empty() ? "/" : std::string(c[0]) + " /";
        if (n > 1) s += " " + std::string(c[1]) + more(2);
        break;
    case 1:
        if (n > 2) s = "  " + std::string(c[2]) + more(3);
        break;
    case 2:
        if (n > 3) s = "    " + std::string(c[3]) + more(4);
        break;
    case 3:
        if (n > 4) {
            s = "      " + std::string(c[4]);
            for (size_t i = 5; i < n; ++i) s += " / " + std::string(c[i]);
        }
        break;
    default:
        break;
    }
    // A folder's "/" follows its own name, wherever that shows.
    if (folder && line == std::max<int64_t>(0, std::min<int64_t>(3, static_cast<int64_t>(n) - 2))) s += "/";
    return Str(s);
}

bool C_Copy_details::Mask_match(std::string_view text, std::string_view mask) {
    // Greedy with one step back to the last "*": linear in practice.
    size_t t = 0, m = 0, star = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        if (m < mask.size() && mask[m] == '*') {
            // Remembers where the star stands and first lets it take nothing; a later mismatch
            // comes back here. Only the latest star matters, since the text matched before it need
            // never be matched differently.
            star = m++;
            star_t = t;
        } else if (m < mask.size() && mask[m] == '?') {
            // Steps over a whole UTF-8 character, so "?" does not stop inside one.
            t += Char_length(text, t);
            ++m;
        } else if (m < mask.size() && mask[m] == text[t]) {
            ++t;
            ++m;
        } else if (star != std::string_view::npos) {
            // The star takes one character more and the mask after it is tried again: "*AC" on
            // "ABAC" fails at B, fails again from star_t = 1, and matches from star_t = 2.
            m = star + 1;
            star_t += Char_length(text, star_t);
            t = star_t;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // The text is used up, so what is left of the mask may be stars alone: "A*" matches "A", "A?"
    // does not.
    return m == mask.size();
}

DynAStr C_Copy_details::Row_cells(int64_t row) {
    KX_NULL_RETURN(DynAStr());
    DynAStr cells;
    const Ref<C_Copy_move> w = Copy_window.Lock();
    const int64_t records = w->Operations.Count();
    // Sync_rows gives the table a single row in this case, and the two must agree.
    if (records == 0) {
        cells.Append(Str());
        cells.Append(row == 0 ? Text("No_items") : Str());
        for (int i = 0; i < 4; ++i) cells.Append(Str());
        return cells;
    }
    const int64_t k = row / 4, j = row % 4;
    const bool is_task = k >= records;
    const Task task = is_task ? w->Tasks.Get(k - records) : Task();
    // Needs a task with at least one record; Exclude_marked deletes a task it empties.
    const Op op = is_task ? task.Ops.Get(0) : w->Operations.Get(k);
    const bool marked = is_task ? task.Marked : op.Marked;
    cells.Append(j == 0 && marked ? Str("+") : Str());
    cells.Append(Path_line(op.Source, j));
    cells.Append(Path_line(op.Target_dir, j));
    if (j != 0) {
        for (int i = 0; i < 3; ++i) cells.Append(Str());
        return cells;
    }
    // The first case that holds wins: a started record whose source is being deleted shows the
    // deletion.
    if (is_task)
        cells.Append(Text("TaskWaitingStatus") + " (" + Str(std::to_string(task.Ops.Count())) + " " +
                     Text("OperationsInTaskStatus") + ")");
    else if (op.Delete_source)
        cells.Append(Text("DeletingSrcStatus"));
    else if (op.Started)
        cells.Append(Text("StartedStatus"));
    else if (op.Answer != Copy_answer::None)
        cells.Append(Text("AnswerStatus") + ": " + Str(Copy_answer_name(op.Answer)));
    else
        cells.Append(Str("..."));
    cells.Append(op.Source.View().ends_with("/") ? Str() : Size_text(op.Size));
    cells.Append(Date_time_year(op.Modified) > 1900 ? Date_time_to_text(op.Modified) : Str());
    return cells;
}

void C_Copy_details::Refresh() {
    KX_NULL_RETURN();
    const Ref<C_Copy_move> w = Copy_window.Lock();
    if (!Is_visible() || w.Is_null() || !w->Is_visible()) {
        Refresh_timer->Set_enabled(false);
        return;
    }
    Sync_rows();
}

void C_Copy_details::Sync_rows() {
    KX_NULL_RETURN();
    const Ref<C_Copy_move> w = Copy_window.Lock();
    if (w.Is_null()) return;
    const int64_t records = w->Operations.Count();
    const int64_t rows = records == 0 ? 1 : 4 * Item_count();
    if (List->Item_count() == rows) {
        // An equal count does not mean an equal queue: one record may finish while another joins,
        // or the order may change. So the first record is compared too.
        if (records == 0 || Same_first(w->Operations.Get(0), First_record)) return;
        First_record = w->Operations.Get(0);
        List->Invalidate();
        return;
    }
    List->Set_row_count(rows);
    Update_info();
    List->Invalidate();
}

void C_Copy_details::Select_whole_items() {
    KX_NULL_RETURN();
    const DynAInt selected = List->Selected_rows.Clone();
    for (int64_t i = 0; i < selected.Count(); ++i) {
        // Set_marks looks at the first row of an item alone, so a click on row 6 must select the
        // whole item: 6 / 4 * 4 is 4, which gives rows 4 to 7.
        const int64_t first = selected.Get(i) / 4 * 4;
        for (int64_t r = first; r < first + 4; ++r)
            if (!List->Is_row_selected(r)) List->Set_row_selected(true, r);
    }
}

void C_Copy_details::Update_info() {
    KX_NULL_RETURN();
    const Ref<C_Copy_move> w = Copy_window.Lock();
    std::string s = Text("TotalItems").Text() + ": " + std::to_string(w->Operations.Count());
    if (w->Tasks.Count() > 0) s += " " + Text("Tasks_Waiting").Text() + ": " + std::to_string(w->Tasks.Count());
    if (List->Selected_rows.Count() > 0)
        s += " " + Text("SeItems").Text() + ": " + std::to_string(List->Selected_rows.Count());
    int64_t marked = 0;
    for (const Op& op : w->Operations) marked += op.Marked;
    for (const Task& t : w->Tasks) marked += t.Marked;
    if (marked > 0) s += " " + Text("Marked_count").Text() + ": " + std::to_string(marked);
    Info_label->Set_text(Str(s));
}

void C_Copy_details::Apply_filter() {
    KX_NULL_RETURN();
    // Both sides are put in upper case, so case does not matter. The mask has to cover the whole
    // path: "*.txt" finds text files, "txt" alone does not.
    const Str mask = Str_upper(Str_trim(Filter_edit->Text().View()).View());
    if (mask.Empty()) return;
    const Ref<C_Copy_move> w = Copy_window.Lock();
    List->Clear_selection();
    const auto match = [&](Op& op) { op.Filter_match = Mask_match(Str_upper(op.Source.View()).View(), mask.View()); };
    for (int64_t i = 0; i < w->Operations.Count(); ++i) {
        Op op = w->Operations.Get(i);
        match(op);
        w->Operations.Set(i, op);
    }
    for (int64_t t = 0; t < w->Tasks.Count(); ++t) {
        Task task = w->Tasks.Get(t);
        for (int64_t i = 0; i < task.Ops.Count(); ++i) {
            Op op = task.Ops.Get(i);
            match(op);
            task.Ops.Set(i, op);
        }
        w->Tasks.Set(t, task);
    }
    List->Invalidate();
    Update_info();
}

// ---- The queue commands

Str C_Copy_details::Queue_menu_text() {
    KX_NULL_RETURN(Str());
    // The word before each colon comes back as menu_item_name and must be one that Run_command
    // knows.
    return Str("MARK_F:" + Text("MarkFiltered").Text() + "\r\nMARK_S:" + Text("MarkSel").Text() + "\r\nUNMARK:" +
               Text("UnmarkSel").Text() + "\r\n-\r\nEXCLUDE:" + Text("ExcludeMarked").Text() +
               "\r\nLATER:" + Text("MoveEnd").Text() + "\r\nFIRST:" + Text("MoveBegin").Text() + "\r\n");
}

void C_Copy_details::Set_marks(bool on) {
    const Ref<C_Copy_move> w = Copy_window.Lock();
    const int64_t records = w->Operations.Count();
    for (int64_t i = 0; i < List->Selected_rows.Count(); ++i) {
        const int64_t r = List->Selected_rows.Get(i);
        if (r % 4 != 0) continue;
        // Records come first, then tasks: with 3 records, row 16 gives k = 4, which is task 1. A
        // row past both lists, left from a longer queue, is passed over.
        const int64_t k = r / 4;
        if (k < records) {
            Op op = w->Operations.Get(k);
            op.Marked = on;
            w->Operations.Set(k, op);
        } else if (k - records < w->Tasks.Count()) {
            Task task = w->Tasks.Get(k - records);
            task.Marked = on;
            w->Tasks.Set(k - records, task);
        }
    }
}

void C_Copy_details::Exclude_marked() {
    const Ref<C_Copy_move> w = Copy_window.Lock();
    for (int64_t i = w->Operations.Count() - 1; i >= 0; --i) {
        const Op op = w->Operations.Get(i);
        // One handed to the batch in progress is being written: it stays.
        if (!op.Marked || op.Started || op.Counted) continue;
        w->Operations.Delete_range(i, 1);
        // The totals counted this record, so they must drop with it.
        --w->Files_found;
        w->Bytes_found -= op.Size;
        w->Total_weight -= op.Weight;
    }
    for (int64_t t = w->Tasks.Count() - 1; t >= 0; --t) {
        Task task = w->Tasks.Get(t);
        for (int64_t i = task.Ops.Count() - 1; i >= 0; --i)
            if (task.Ops.Get(i).Marked) task.Ops.Delete_range(i, 1);
        // Row_cells reads the first record of a task, so an empty one must not stay.
        if (task.Ops.Count() == 0)
            w->Tasks.Delete_range(t, 1);
        else
            w->Tasks.Set(t, task);
    }
}

void C_Copy_details::Move_marked(bool to_front) {
    const Ref<C_Copy_move> w = Copy_window.Lock();
    // Records keep their identity (a copy of the record is moved), so the
    // batch in progress still finds its own.
    Move_marked_in(w->Operations, to_front);
    Move_marked_in(w->Tasks, to_front);
}

void C_Copy_details::Run_command(const Str& id) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Copy_move> w = Copy_window.Lock();
    if (w.Is_null()) return;
    const std::string_view c = id.View();
    if (c == "MARK_F") {
        for (int64_t i = 0; i < w->Operations.Count(); ++i) {
            Op op = w->Operations.Get(i);
            // Filter marks are added to the marks already set; a record that does not match keeps
            // its own.
            if (!op.Filter_match) continue;
            op.Marked = true;
            w->Operations.Set(i, op);
        }
        for (int64_t t = 0; t < w->Tasks.Count(); ++t) {
            Task task = w->Tasks.Get(t);
            for (int64_t i = 0; i < task.Ops.Count(); ++i) {
                Op op = task.Ops.Get(i);
                op.Marked = op.Marked || op.Filter_match;
                task.Ops.Set(i, op);
            }
            w->Tasks.Set(t, task);
        }
    } else if (c == "MARK_S" || c == "UNMARK") {
        Set_marks(c == "MARK_S");
    } else if (c == "EXCLUDE") {
        Exclude_marked();
        // After the deletions the selected row numbers would stand for other items.
        List->Clear_selection();
    } else if (c == "LATER" || c == "FIRST") {
        Move_marked(c == "FIRST");
    } else {
        return;
    }
    // Sync_rows returns without repainting when the count and the first record are unchanged, so
    // the info line and the table are refreshed here in any case.
    Sync_rows();
    Update_info();
    List->Invalidate();
}
