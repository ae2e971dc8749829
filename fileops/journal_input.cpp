// The journal view's keys, mouse, wheel, record menu and the opening of a
// record's folder in a folder tab.
#include <cmath>

#include "base/files/files.h"
#include "base/text/ui_text_ids.h"
#include "draw/paint_table.h"
#include "fileops/journal.h"
#include "panel/directory.h"

namespace {

constexpr int64_t kKey_enter = 13;
constexpr int64_t kKey_1 = 0x31;
constexpr int64_t kKey_2 = 0x32;
constexpr int64_t kButton_right = 2;
// The test is inclusive: a border at 100 is grabbed from x = 98 to x = 102.
constexpr double kBorder_grip = 2;  // points either side of a column border

}  // namespace

// ---- Keys

bool C_Journal::Key_down() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    const Host_ref k = Host();
    const Ref<C_Paint_table> table = Table.Lock();
    const int64_t key = k.Form()->key_info.key_code;
    if (kx_journal::Is_navigation_key(key)) {
        // The record's row and the table's own line go in as a pair, since a key may move one,
        // both or neither. Only a table line that changed is written back.
        const kx_journal::Nav_state before{Current, table->Current_line()};
        const kx_journal::Nav_state after =
            kx_journal::Navigate(key, before, Record_count, table->Visible_line_count());
        if (after.table_line != before.table_line) table->Set_current_line(after.table_line);
        Current = after.current;
        if (Current >= 0) k->Scroll_to_row(Current);
        table->Invalidate();
        return true;
    }
    // Enter opens the source folder as "1" does, when a row is current.
    if (key == kKey_1 || (key == kKey_enter && Current >= 0)) {
        // Without a current row "1" opens nothing but still counts as handled, while Enter falls
        // through and returns false, so the caller can use it.
        if (Current >= 0) Open_folder_of(kx_journal::Open_entry::Source_key);
        return true;
    }
    if (key == kKey_2) {
        if (Current >= 0) Open_folder_of(kx_journal::Open_entry::Destination_key);
        return true;
    }
    return false;
}

// ---- Mouse

void C_Journal::Mouse_down(const St_point& at, int64_t /*button*/) {
    // The button isn't looked at, so a right press makes its row current too. Mouse_up relies on
    // that to show the menu for the row under the pointer.
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    const double h = table->Line_height();
    if (table.Is_null() || h <= 0) return;
    const St_rect b = table->Bounds();
    const double x = at.x - b.x;
    const double raw_y = at.y - b.y;
    // y counts from the first row and is negative over the header. With a header and lines of 20
    // points, a press at raw_y = 45 gives y = 25, the second visible row.
    const double y = table->First_row_header ? raw_y - h : raw_y;
    if (y >= 0) {
        const int64_t row = table->First_visible_line() + static_cast<int64_t>(std::trunc(y / h));
        // A press below the last record keeps the current row.
        if (row < Record_count && row != Current) {
            Current = row;
            table->Invalidate();
        }
    } else if (raw_y >= 0) {
        // This only arms a drag: Mouse_move picks the column to resize once the pointer is near a
        // border.
        Pressed_column = table->Column_at_x(x);
    }
}

void C_Journal::Mouse_move(const St_point& at) {
    KX_NULL_RETURN();
    const Host_ref k = Host();
    k->Repaint_status();
    if (Pressed_column < 0) return;
    const Ref<C_Paint_table> table = Table.Lock();
    const double x = at.x - table->Bounds().x;
    const int64_t count = table->Columns.Count();
    // The search runs only until a column is found. After that the drag keeps its column, however
    // far the pointer gets from the border. A border resizes the column on its left: with column 1
    // starting at 100, x = 101 gives column 0.
    for (int64_t i = 0; Resized_column < 0 && i < count; ++i) {
        if (i >= 1 && std::abs(x - table->Columns_width(i)) <= kBorder_grip)
            Resized_column = i - 1;
        else if (std::abs(x - table->Columns_width(i + 1)) <= kBorder_grip)
            Resized_column = i;
    }
    if (Resized_column < 0) return;
    const double left = table->Columns_width(Resized_column);
    table->Set_column_width(kx_journal::Dragged_width(x, left, table->Width()), Resized_column);
    Setup_columns();
    table->Invalidate();
}

// A button released over the table: ends a column drag; the right button
// shows the current record's menu.
void C_Journal::Mouse_up(const St_point& /*at*/, int64_t button) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Host_ref k = Host();
    // Must come before the resets below: Resized_column is what tells a finished drag from a plain
    // click, which saves nothing.
    if (Resized_column >= 0) k->Save_settings();
    Pressed_column = -1;
    Resized_column = -1;
    if (button != kButton_right || Current < 0 || !Read_record(Current)) return;
    // Read_record has just put this row's record at the front of the cache, so entry 0 is the
    // current record.
    k->Popup_menu(kx_journal::Record_menu_text(Cache.Get(0).Item, Row_state(Current)));
}

// Goes by Current, not by the point, and opens the same target as the "1" key.
bool C_Journal::Double_click(const St_point& /*at*/) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (Current < 0) return false;
    Open_folder_of(kx_journal::Open_entry::Source_key);
    return true;
}

void C_Journal::Mouse_wheel(double delta) {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    Host()->Scroll_table_by(kx_journal::Wheel_rows(delta));
    // Read after the scroll, so the table's line follows the new top row. Current stays on its
    // record even when that is scrolled out of view.
    table->Set_current_line(table->First_visible_line());
    Setup_columns();
}

void C_Journal::Scrolled() {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    table->Set_current_line(table->First_visible_line());
}

// ---- Commands and opening folders

void C_Journal::Do_command(const Str& name) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (name == "OPEN_SRC")
        Open_folder_of(kx_journal::Open_entry::Source_command);
    else if (name == "OPEN_DST")
        Open_folder_of(kx_journal::Open_entry::Destination_command);
}

void C_Journal::Open_folder_of(kx_journal::Open_entry entry) {
    KX_NULL_RETURN();
    const St_journal_item item = Current >= 0 ? Record_item(Current) : St_journal_item();
    kx_journal::Open_target target = kx_journal::Target_of(entry, item);
    // A move or copy that never came left no such item there: a name alike
    // in the target folder is another file, which is not selected.
    if ((entry == kx_journal::Open_entry::Destination_command || entry == kx_journal::Open_entry::Destination_key) &&
        Row_state(Current) == kx_journal::Act_state::Not_done)
        target.name = Str();
    if (target.folder.Empty()) return Folder_missing(entry, target.folder);
    // The window never looks at the folder itself: a job does, and the next
    // tick takes its answer. A folder that may block answers when its mount does.
    folder_check_.Request_stop();
    // The job answers with a bare bool, so the target and entry are kept here for
    // Take_folder_check. A second request replaces both along with the job.
    opening_ = target;
    opening_entry_ = entry;
    // The job captures its own copy of the path and touches no member of the view.
    const std::string folder = target.folder.Text();
    folder_check_ = Job<bool>::Start(Job_lane_of_path(folder), [folder](Job_context<bool>& c) { c.Post(Dir_exists(Str(folder))); });
}

// False means still looking, nothing asked or folder missing; only an opened folder gives true.
bool C_Journal::Take_folder_check() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (folder_check_.Is_null() || !folder_check_.Is_ended()) return false;
    // A job that ended without posting an answer counts as a missing folder.
    bool there = false;
    for (Job_result<bool>& r : folder_check_.Take_all()) there = r.value;
    // Dropping the job makes Opening() false and lets the next tick pass without taking the same
    // answer again.
    folder_check_ = Job<bool>();
    const kx_journal::Open_target target = opening_;
    if (!there) {
        Folder_missing(opening_entry_, target.folder);
        return false;
    }
    const Host_ref k = Host();
    // The tab has to be opened first: Current_content is asked for the view only afterwards, and
    // that view gets the name to select.
    k->Open_path_in_tab(target.folder, false);
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k->Current_content());
    DynAStr names;
    names.Append(target.name);
    view->Select_after_refresh(names);
    return true;
}

void C_Journal::Folder_missing(kx_journal::Open_entry entry, const Str& folder) {
    // Only the menu's source command uses the translated text; the two keys and the destination
    // command show the fixed English one.
    const Str lead = entry == kx_journal::Open_entry::Source_command ? Ui_text(Ui_id("Journal_view", "CouldNotDir")) + ": "
                                                                     : Str("Could not find directory: ");
    Host()->Status_message(lead + folder, 5, Color_value(0xFF0000FF));
}
