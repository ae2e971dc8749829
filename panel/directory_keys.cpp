// The folder view's keyboard: moving the current row and the selection, the
// view keys, the keys that start the panel's commands, the quick filter
// typed into the filter bar, item markers and opening the current item.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "draw/colors.h"
#include "draw/paint_table.h"
#include "gui/native/keys.h"
#include "panel/directory.h"
#include "panel/launch.h"
#include "panel/open_by.h"

namespace {

constexpr int64_t kOpaque_red = Color_value(0xFF0000FF);

// The lower-cased extension with its dot ("" for a folder or a name without one).
std::string Lower_dot_extension(std::string_view name) {
    if (Is_folder_name(name)) return std::string();
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return std::string();
    return Str_lower(name.substr(dot)).Text();
}

}  // namespace

// ---- Selection in row order

// A few selected items are looked up in the row index; many are found by
// walking the rows from their end, which stops at the first selected one.
namespace {
constexpr int64_t kSelected_looked_up = 64;
}

void C_Directory::Row_index_update(bool rebuild) {
    Row_index& x = row_index_;
    const std::vector<int64_t>& rows = Visible.Kx_storage();
    const int64_t names = Names.Count();
    const bool same_list = x.list == &rows && x.edits == visible_edits_ && rows.size() >= x.rows &&
                           (x.rows == 0 || (rows.front() == x.first && rows[x.rows - 1] == x.last));
    size_t from = x.rows;
    if (rebuild || !same_list) {
        x.row_of.assign(static_cast<size_t>(names), -1);
        from = 0;
    } else if (static_cast<int64_t>(x.row_of.size()) < names) {
        x.row_of.resize(static_cast<size_t>(names), -1);
    }
    for (size_t row = from; row < rows.size(); ++row) {
        const int64_t p = rows[row];
        if (p >= 0 && p < names) x.row_of[static_cast<size_t>(p)] = static_cast<int32_t>(row);
    }
    x.list = &rows;
    x.edits = visible_edits_;
    x.rows = rows.size();
    x.first = rows.empty() ? -1 : rows.front();
    x.last = rows.empty() ? -1 : rows.back();
}

int64_t C_Directory::Shown_row_of(int64_t position) {
    KX_NULL_RETURN(-1);
    if (position < 0 || position >= Names.Count()) return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Row_index_update(attempt > 0);
        const int64_t row = row_index_.row_of[static_cast<size_t>(position)];
        if (row < 0) return -1;
        if (Visible.Get(row) == position) return row;
    }
    return -1;
}

int64_t C_Directory::First_selected_position() {
    KX_NULL_RETURN(0);
    const int64_t count = Selected.Count();
    if (count == 0) return 0;
    if (count <= kSelected_looked_up) {
        int64_t first = -1;
        for (int64_t p : Selected) {
            const int64_t row = Shown_row_of(p);
            if (row >= 0 && (first < 0 || row < first)) first = row;
        }
        return first;
    }
    const std::vector<uint32_t>& flags = Selection_flags();
    const int64_t names = static_cast<int64_t>(flags.size());
    for (int64_t row = 0; row < Visible.Count(); ++row) {
        const int64_t p = Visible.Get(row);
        if (p >= 0 && p < names && flags[static_cast<size_t>(p)] != 0) return row;
    }
    return -1;
}

int64_t C_Directory::Last_selected_position() {
    KX_NULL_RETURN(0);
    const int64_t count = Selected.Count();
    if (count == 0) return 0;
    if (count <= kSelected_looked_up) {
        int64_t last = -1;
        for (int64_t p : Selected) last = std::max(last, Shown_row_of(p));
        return last;
    }
    const std::vector<uint32_t>& flags = Selection_flags();
    const int64_t names = static_cast<int64_t>(flags.size());
    for (int64_t row = Visible.Count() - 1; row >= 0; --row) {
        const int64_t p = Visible.Get(row);
        if (p >= 0 && p < names && flags[static_cast<size_t>(p)] != 0) return row;
    }
    return -1;
}

// ---- Markers

int64_t C_Directory::Marker_count(int64_t level) {
    KX_NULL_RETURN(0);
    int64_t n = 0;
    for (int64_t l : Marker_levels)
        if (l == level) ++n;
    return n;
}

void C_Directory::Prune_markers() {
    KX_NULL_RETURN();
    for (int64_t i = Marker_names.Count() - 1; i >= 0; --i) {
        if (Position_of(Marker_names.Get(i)) >= 0) continue;
        Marker_names.Delete_range(i, 1);
        if (i < Marker_levels.Count()) Marker_levels.Delete_range(i, 1);
    }
}

// ---- Opening an item

// The second panel of a split view opens a folder in place in itself; the
// window's Open_folder works on the tab's own (first) panel.
void C_Directory::Open_folder_item(Panel_host& main, const Str& folder, bool new_tab) {
    if (!new_tab && main.Current_content().Get() != this) {
        main.Open_in_second_panel(folder);
        return;
    }
    main.Open_folder(folder, new_tab, Compact ? Compact_column_count : 0);
}

bool C_Directory::Open_item_at(int64_t row, bool new_tab) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (row < 0 || row >= Visible.Count()) return false;
    const Ref<C_Paint_table> table = Table.Lock();
    if (!table.Is_null()) Top_row_at_open = table->First_visible_line();
    const int64_t item = Visible.Get(row);
    const Str name = Names.Get(item);
    const Host_ref main = Host();
    if (!Open_kind_known) Drop_open_kind();  // an earlier Enter's look: this Enter is what the user asks now
    // The bar offers the programs for the selection: made again when it was
    // built for another one, so its first button is this selection's default.
    if (Selected.Count() > 0) {
        const std::string first_ext = Lower_dot_extension(Names.Get(Selected.Get(0)).View());
        if (Open_with_button_count() == 0 || Selected.Count() != Bar_selection_count ||
            first_ext != Str_lower(Bar_extension.View()).View())
            Build_open_with_bar(Ref<C_Canvas>(), Point(), false, false);
    }
    // A folder opens in the view; several items go to their programs below.
    if (Is_folder_name(name.View()) && Selected.Count() <= 1) {
        if (!main.Is_null()) Open_folder_item(*main, kx_launch::Item_path(Path.View(), name.View()), new_tab);
        return false;
    }
    // A FIFO, a dangling link or a link loop reaches no program: the user is
    // told why. The look follows the item's links, which may lead onto a
    // mount that hangs: the start's job answers it, wherever the item lies.
    const Str full = kx_launch::Item_path(Path.View(), name.View());
    // A link onto a mount that may block is looked at first too, its kind
    // known or not: the start's own look would wait there unsaid.
    const int64_t attributes = Items.Get(item).attributes;
    const bool look_first = (attributes & kAttr_kind_unknown) != 0 ||
                            ((attributes & ::kAttr_link) != 0 && May_block(full.View()));
    if (look_first && Selected.Count() <= 1 && !Open_kind_known) {
        Open_kind_name = name;
        Open_kind_new_tab = new_tab;
        const std::string path = full.Text();
        // The user waits for it: ahead of the listing's looks queued on the
        // mount's lane (a slow mount would take them all first).
        Open_kind_probe = Job<bool>::Start(Job_lane_user_first(Job_lane_of_path(path)), [path](Job_context<bool>& c) {
            struct stat st {};
            c.Post(kx_os::Fstatat(AT_FDCWD, path, &st, 0) == 0 && S_ISDIR(st.st_mode));
        });
        if (!main.Is_null()) main->Repaint_status();  // it says the look is under way
        return false;
    }
    // The bar's buttons act on the selection: without one they are not this item's.
    const bool bar_is_this = Selected.Count() > 0;
    St_application_assoc__C_Open_by app;
    if (bar_is_this && Open_with_button_application(0, app) && app.Is_default) {
        Touch_item(item);
        Launch_with_association(app, full);
        return true;
    }
    const Ref<C_Process_queue> queue = Window_process_queue(true);
    if (queue.Is_null()) return false;
    if (full == queue->Queued_process.Program) {
        if (!main.Is_null()) main->Status_message(Str("Already queued"), 3, kOpaque_red);
        return false;
    }
    // A download still being written goes to the program of the bar's first
    // button (a player that plays while it loads), never to its own document.
    const std::string ext = Lower_dot_extension(name.View());
    if (bar_is_this && Open_with_button_count() > 0 && Is_unfinished_extension(Options.Unfinished_extensions.View(), ext)) {
        Run_open_with_button(0, full);
        return true;
    }
    // The working folder goes to the started process only: the program's own never changes.
    St_launch_process__C_Directory record;
    record.Program = full;
    record.State = kLaunch_waited;
    queue->Start_record(record, Path);
    Touch_item(item);
    // The list repaints shortly to show the waited program's box.
    if (!main.Is_null()) main->Invalidate_soon();
    return true;
}

void C_Directory::Drop_open_kind() {
    KX_NULL_RETURN();
    if (Open_kind_probe.Is_null()) return;
    Open_kind_probe.Request_stop();
    Open_kind_probe = Job<bool>();
    const Host_ref main = Host();
    if (!main.Is_null()) main->Repaint_status();  // its "Reading" note goes
}

void C_Directory::Take_open_kind() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Open_kind_probe.Is_null()) return;
    bool folder = false;
    bool answered = false;
    Job_budget budget(5);
    Open_kind_probe.Drain(budget, [&](Job_result<bool>& r) {
        folder = r.value;
        answered = true;
    });
    // Its one answer taken (its body may not have ended yet), or it ended
    // without one: either way the "Reading" note goes now, not at a later tick.
    if (!answered && !Open_kind_probe.Is_finished()) return;
    Open_kind_probe = Job<bool>();
    const Host_ref main = Host();
    if (!main.Is_null()) main->Repaint_status();
    if (!answered) return;
    if (folder) {
        if (!main.Is_null()) Open_folder_item(*main, Str(kx_launch::Item_path(Path.View(), Open_kind_name.View()).Text() + "/"), Open_kind_new_tab);
        return;
    }
    // Not a folder (or not there): it starts as a file would, with what the user meant then.
    const int64_t row = Shown_row_of(Position_of(Open_kind_name));
    if (row < 0) return;
    Open_kind_known = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{Open_kind_known};
    (void)Open_item_at(row, Open_kind_new_tab);
}

// ---- Key_down

namespace {

// The function keys the panel takes, from F1's code.
constexpr int64_t kKey_f2 = kVk_f1 + 1;
constexpr int64_t kKey_f4 = kVk_f1 + 3;
constexpr int64_t kKey_f5 = kVk_f1 + 4;
constexpr int64_t kKey_f6 = kVk_f1 + 5;
constexpr int64_t kKey_f7 = kVk_f1 + 6;
constexpr int64_t kKey_f9 = kVk_f1 + 8;

// What a movement key did: moved (consumed), did not (the Ctrl keys and the
// window's handling follow), or was no movement key.
enum class Move { kDone, kNot_consumed, kNo_move_key };

// One Key_down: the key, the rows and the steps every movement rule uses.
// Positions are rows of Visible; the table shows p on line p mod R.
struct Key_run {
    C_Directory& d;
    const C_Directory::Key_input& key;
    Ref<C_Paint_table> table;
    Host_ref main;
    int64_t count = 0;  // visible rows
    int64_t R = 1;      // rows of one column
    int64_t c = 0;      // the current position

    bool Nothing_selected() const { return d.Selected.Count() == 0; }
    bool Has_rows() const { return count > 0; }
    void Clear() {
        if (!key.shift) d.Selected.Clear();
    }
    // Positions outside the list are never selected.
    void Select(int64_t p) {
        if (p >= 0 && p < count) d.Select_item(d.Visible.Get(p));
    }
    void Select_range(int64_t from, int64_t to) {
        for (int64_t p = std::max<int64_t>(from, 0); p <= to && p < count; ++p) Select(p);
    }
    void Select_only(int64_t p) {
        d.Selected.Clear();
        Select(p);
    }
    void Sync() {
        if (!main.Is_null()) main->Sync_attributes_window();
    }
    void Scroll(int64_t p) {
        if (!main.Is_null() && p >= 0) main->Scroll_to_row(p % R);
    }
    void Set_line(int64_t p) {
        if (!table.Is_null() && p >= 0) table->Set_current_line(p % R);
    }
    void Repaint() { d.Window_repaint(Str("EDITOR")); }
    int64_t Page() const { return table.Is_null() ? 0 : table->Visible_line_count(); }
    int64_t Table_line() const { return table.Is_null() ? -1 : table->Current_line(); }
    // Select the first row when nothing is selected: the common start of many keys.
    bool Start_at_first() {
        if (!Nothing_selected() || !Has_rows()) return false;
        Select(0);
        Sync();
        Scroll(0);
        return true;
    }
    // Ctrl with Down or Up keeps half a page around the row in view.
    void Half_page_around(int64_t p) {
        const int64_t h = Page() / 2;
        Scroll(std::max<int64_t>(0, p - h));
        Scroll(std::min(count - 1, p + h));
    }
};

Move Key_down_arrow(Key_run& k) {
    k.Repaint();
    if (k.Nothing_selected() && k.c == 0 && k.Has_rows()) {
        k.Clear();
        k.Start_at_first();
    } else if (k.c < k.count - 1) {
        if (k.key.ctrl) k.Half_page_around(k.c);
        k.Set_line(k.c + 1);
        k.Clear();
        k.Select(k.c + 1);
        k.Sync();
        k.Scroll(k.c + 1);
    } else if (k.Nothing_selected() && k.c >= 0) {
        k.Clear();
        k.Select(k.c);
        k.Sync();
        k.Scroll(k.c);
    }
    return Move::kDone;
}

Move Key_up_arrow(Key_run& k) {
    k.Repaint();
    const int64_t t = k.d.First_selected_position();
    k.Clear();
    if (t < 1) return k.Start_at_first() ? Move::kDone : Move::kNot_consumed;
    k.Set_line(t - 1);
    k.Select(t - 1);
    k.Sync();
    if (k.key.ctrl) k.Half_page_around(t);
    k.Scroll(t - 1);
    k.Scroll(t);
    return Move::kDone;
}

Move Key_home(Key_run& k) {
    k.Repaint();
    if (k.c > 0) {
        k.Set_line(0);
        if (k.key.shift)
            k.Select_range(0, k.c - 1);
        else
            k.Select_only(0);
        k.Sync();
        k.Scroll(0);
        return Move::kDone;
    }
    return k.Start_at_first() ? Move::kDone : Move::kNot_consumed;
}

// End, and PageDown with its own target f.
Move Key_end_to(Key_run& k, int64_t f) {
    k.Repaint();
    if (k.Nothing_selected() && k.c == 0 && k.Has_rows()) {
        k.Select(0);
        k.Scroll(0);
        return Move::kDone;
    }
    if (k.c < k.count - 1) {
        k.Set_line(f);
        if (k.key.shift)
            k.Select_range(k.c + 1, f);
        else
            k.Select_only(f);
        k.Sync();
        k.Scroll(f);
        return Move::kDone;
    }
    const int64_t line = k.Table_line();
    if (k.Nothing_selected() && k.Has_rows() && line >= 0) {
        k.Select(line);
        k.Sync();
        k.Scroll(line);
        return Move::kDone;
    }
    return Move::kNot_consumed;
}

Move Key_page_down(Key_run& k) {
    int64_t f = k.d.Compact ? k.c + k.R - (k.c % k.R) - 1 : k.c + k.Page();
    f = std::min(f, k.count - 1);
    return Key_end_to(k, f);
}

Move Key_page_up(Key_run& k) {
    const int64_t t = k.d.First_selected_position();
    const int64_t f = k.d.Compact ? t - (t % k.R) : std::max<int64_t>(0, t - k.Page());
    k.Repaint();
    if (t < 1) return k.Start_at_first() ? Move::kDone : Move::kNot_consumed;
    k.Set_line(f);
    if (k.key.shift)
        k.Select_range(f, t - 1);
    else
        k.Select_only(f);
    k.Sync();
    k.Scroll(f);
    return Move::kDone;
}

// Left and Right move by a whole column of the compact view. A key that does
// not move (first or last column) leaves the selection as it was: the window
// then switches tabs with it.
Move Key_by_column(Key_run& k, bool right) {
    if (!k.d.Compact || !k.Has_rows()) return Move::kNot_consumed;
    const int64_t from = right ? k.c : k.d.First_selected_position();
    const bool moves = right ? (k.count - k.R > from) : (from >= k.R);
    if (!moves && !k.key.shift) return Move::kNot_consumed;
    k.Clear();
    k.d.Moved_by_column = true;
    const int64_t n = right ? from + k.R : from - k.R;
    k.Set_line(n);
    if (k.key.shift) {
        if (right)
            k.Select_range(from + 1, n);
        else
            k.Select_range(n, from - 1);
        return Move::kDone;
    }
    k.Select_only(n);
    k.Sync();
    k.Repaint();
    return Move::kDone;
}

Move Key_move(Key_run& k) {
    // In the address edit these keys move its caret.
    const int64_t code = k.key.code;
    const bool caret_key = code == kVk_home || code == kVk_end || code == kVk_left || code == kVk_right;
    if (caret_key && k.key.address_focused) return Move::kNot_consumed;
    switch (code) {
        case kVk_down: return Key_down_arrow(k);
        case kVk_up: return Key_up_arrow(k);
        case kVk_home: return Key_home(k);
        case kVk_end: return Key_end_to(k, k.count - 1);
        case kVk_next: return Key_page_down(k);
        case kVk_prior: return Key_page_up(k);
        case kVk_right: return Key_by_column(k, true);
        case kVk_left: return Key_by_column(k, false);
        default: return Move::kNo_move_key;
    }
}

}  // namespace

namespace {

// Alt with a digit, "=" or "-" picks the view; Ctrl+Alt+A opens the autostart folder.
bool Key_view(Key_run& k) {
    C_Directory& d = k.d;
    const int64_t code = k.key.code;
    const auto compact_with = [&d](int64_t columns) {
        d.Compact_column_count = columns;
        d.Switch_to_compact();
    };
    if (code == '0') {
        d.Show_detailed();
        return true;
    }
    if (code >= '1' && code <= '9') {
        compact_with(code - '0');
        return true;
    }
    if (code == kVk_oem_plus) {
        compact_with(d.Compact_column_count + 1);
        return true;
    }
    if (code == kVk_oem_minus) {
        if (d.Compact_column_count > 1) compact_with(d.Compact_column_count - 1);
        return true;
    }
    if (code == 'A' && k.key.ctrl) {
        if (!k.main.Is_null()) k.main->Open_autostart();
        return true;
    }
    return false;
}

// Delete and the function keys start the panel's commands. Answers whether
// the key is consumed; Delete, F1, F2 and F4 go on to the Ctrl keys.
bool Key_command(Key_run& k) {
    C_Directory& d = k.d;
    switch (k.key.code) {
        case kVk_delete:
            if (k.key.address_focused) return false;  // the edit deletes its text
            d.Run_command(Str(k.key.ctrl ? "WIPE" : k.key.shift ? "PERMANENT_DEL" : "RECYCLE"));
            return false;
        case kVk_f1: d.Run_command(Str("COPY")); return false;
        case kKey_f2: d.Run_command(Str("RENAME")); return false;
        case kKey_f4: d.Run_command(Str("MOVE_CLIPBOARD_INTO")); return false;
        case kKey_f5: d.Run_command(Str("COPY_TO_SEL")); return true;
        case kKey_f6: d.Run_command(Str("MOVE_TO_SEL")); return true;
        case kKey_f7: d.Run_command(Str(k.key.shift ? "MKFILE" : "MKDIR")); return true;
        case kKey_f9: d.Run_command(Str("SETCOLOR")); return true;
        default: return false;
    }
}

// The Ctrl keys of the focused list; false for any other key.
bool Key_ctrl(Key_run& k) {
    if (!k.key.list_focused || !k.key.ctrl) return false;
    C_Directory& d = k.d;
    const char* command = nullptr;
    switch (k.key.code) {
        case kVk_space:
            d.Show_item_menu(true);
            return true;
        case 'A': command = "SELALL"; break;
        case 'B':
            if (!k.main.Is_null()) k.main->Open_recycle_bin();
            break;
        case 'C':
            if (k.key.address_focused) return false;
            command = "COPY";
            break;
        case 'E': command = "EXPLORE"; break;
        case 'I': command = "SELINV"; break;
        case 'M': command = "MYCOMP"; break;
        case 'N': command = "SEL_NO"; break;
        case 'O': command = "IGNORE_ION"; break;
        case 'R':
            if (k.key.alt) return false;
            command = "RUN";
            break;
        case 'T': command = "CONSOLE"; break;
        case 'V':
            if (k.key.address_focused) return false;
            command = "PASTE";
            break;
        case 'W': command = "MOVE_CLIPBOARD_INTO"; break;
        case 'X': command = "CUT"; break;
        default: return false;
    }
    if (command != nullptr) d.Run_command(Str(command));
    d.Setup_columns();
    k.Repaint();
    d.Window_repaint(Str("STATUS"));
    return true;
}

}  // namespace

namespace {

// The main window's key record and focus.
C_Directory::Key_input Window_key(C_Form& main, const C_Paint_table* table) {
    const St_key_info__C_Form& info = main.key_info;
    C_Directory::Key_input key;
    key.code = info.key_code;
    key.text = info.key_text;
    key.shift = info.shift != 0;
    key.ctrl = info.ctrl != 0;
    key.alt = info.alt != 0;
    const Ref<C_Control> focused = main.Focused_control();
    key.list_focused = !focused.Is_null() && focused.Get() == table;
    key.address_focused = !focused.Is_null() && focused->name.View().starts_with("ADDRESS");  // either panel's
    return key;
}

}  // namespace

bool C_Directory::Key_down() {
    KX_NULL_RETURN(false);
    const Host_ref main = Host();
    if (main.Is_null()) return false;
    const Key_input key = Window_key(*main.Form(), Table.Get());
    return Key_down_with(key);
}

bool C_Directory::Key_down_with(const Key_input& key) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    Moved_by_column = false;
    Last_key_code = key.code;
    // Set also when a command raises: the window's key handler reports it.
    struct Last_key {
        C_Directory& d;
        int64_t code;
        ~Last_key() { d.Last_key_code = d.Moved_by_column ? 0 : code; }
    } last{*this, key.code};
    Select_after_refresh(DynAStr());
    Key_run k{*this, key, Table.Lock(), Host()};
    k.count = Visible.Count();
    k.R = std::max<int64_t>(1, Rows_per_column());
    k.c = k.Table_line();
    if (Selected.Count() > 0) k.c = std::max<int64_t>(0, Last_selected_position());
    if (key.ctrl && key.code >= '1' && key.code <= '9' && Open_with_button_count() > key.code - '1') {
        Run_open_with_button(key.code - '1');
        return true;
    }
    if (key.alt && Key_view(k)) return true;
    const Move moved = Key_move(k);
    if (moved == Move::kDone) return true;
    if (moved == Move::kNo_move_key) {
        if (key.code == kVk_return && key.list_focused && k.c >= 0 && k.c < k.count) Open_item_at(k.c, false);
        if (Key_command(k)) return true;
    }
    return Key_ctrl(k);
}

// ---- Key_press: the quick filter, the folder filter and markers

namespace {

constexpr int64_t kTyped_kept = 20;

// The last `n` characters (not bytes) of a UTF-8 text.
Str Last_chars(std::string_view text, int64_t n) {
    size_t at = text.size();
    for (int64_t kept = 0; at > 0 && kept < n; ++kept) {
        --at;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    }
    return Str(text.substr(at));
}

bool Is_letter_or_digit(std::string_view t) {
    if (t.empty()) return false;
    if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') return true;
    int32_t len = 0;
    const uint32_t c = Utf8_decode_at(t, 0, &len);
    return len == static_cast<int32_t>(t.size()) && Char_lower(c) != Char_upper(c);
}

void Remove_active_of_kind(C_Directory& d, uint8_t kind) {
    for (int64_t i = d.Active_filters.Count() - 1; i >= 0; --i)
        if (d.Active_filters.Get(i).Kind == kind) d.Active_filters.Delete_range(i, 1);
}

St_filter_drawn__C_Directory Folder_filter() {
    St_filter_drawn__C_Directory f;
    f.Kind = FILTER_DIRECTORY;
    f.Text = Str("<>");
    return f;
}

}  // namespace

// Typed letters pick a letter button, or an extension button once the typed
// text ends with its extension. Answers false when no button matched.
bool C_Directory::Quick_filter_type(const Key_input& key) {
    const Str upper = Str_upper(key.text.View());
    const Host_ref main = Host();
    Typed_letters = Last_chars((Typed_letters + upper).View(), kTyped_kept);
    const Str translated = main.Is_null() ? upper : main->Translate_char(upper);
    Typed_letters_translated = Last_chars((Typed_letters_translated + translated).View(), kTyped_kept);
    const Str last = Last_chars(Typed_letters.View(), 1);
    const Str last_translated = Last_chars(Typed_letters_translated.View(), 1);
    int64_t letter = -1, ext = -1;
    for (int64_t i = 0; i < Filter_buttons.Count(); ++i) {
        const St_filter_drawn__C_Directory& b = Filter_buttons.Get(i);
        if (b.Kind == FILTER_LETTER && (b.Text == last || b.Text == last_translated)) letter = i;
        if (b.Kind == FILTER_EXT && !b.Text.Empty()) {
            const Str ext_upper = Str_upper(b.Text.View());
            if (Typed_letters.View().ends_with(ext_upper.View()) ||
                Typed_letters_translated.View().ends_with(ext_upper.View()))
                ext = i;
        }
    }
    const bool ext_active = ext >= 0 && Is_filter_active(Filter_buttons.Get(ext));
    if (ext >= 0 && !ext_active) {
        const St_filter_drawn__C_Directory candidate = Filter_buttons.Get(ext);
        if (!key.shift) Active_filters.Clear();
        Remove_active_of_kind(*this, FILTER_EXT);
        Active_filters.Append(candidate);
        return true;
    }
    if (letter < 0 || ext_active) return false;
    const St_filter_drawn__C_Directory candidate = Filter_buttons.Get(letter);
    // Typing the active letter again switches it off.
    bool dropped = false;
    for (int64_t i = Active_filters.Count() - 1; i >= 0; --i) {
        const St_filter_drawn__C_Directory& f = Active_filters.Get(i);
        if (f.Kind != FILTER_LETTER) continue;
        if (f.Text == last || f.Text == last_translated) dropped = true;
        Active_filters.Delete_range(i, 1);
    }
    if (!key.shift) Active_filters.Clear();
    if (!dropped) Active_filters.Append(candidate);
    return true;
}

// "." and its neighbours switch the folder filter: on, inverted, off.
void C_Directory::Quick_filter_folders() {
    const bool only_folders = Active_filters.Count() == 1 && Active_filters.Get(0).Kind == FILTER_DIRECTORY;
    if (only_folders) {
        if (Filters_inverted) {
            Filters_inverted = false;
            Active_filters.Clear();
        } else {
            Filters_inverted = true;
        }
        return;
    }
    Active_filters.Clear();
    Active_filters.Append(Folder_filter());
}

// "+" raises the selected items' markers up to 3, "-" lowers them and
// removes a marker at 1.
void C_Directory::Change_markers(bool raise) {
    for (int64_t p : Selected) {
        if (p < 0 || p >= Names.Count()) continue;
        const Str& name = Names.Get(p);
        const int64_t at = Marker_names.Index_of(name);
        if (at < 0) {
            if (!raise) continue;
            Marker_names.Append(name);
            Marker_levels.Append(1);
        } else if (raise) {
            Marker_levels.Set(at, std::min<int64_t>(3, Marker_levels.Get(at) + 1));
        } else if (Marker_levels.Get(at) > 1) {
            Marker_levels.Set(at, Marker_levels.Get(at) - 1);
        } else {
            Marker_names.Delete_range(at, 1);
            Marker_levels.Delete_range(at, 1);
        }
    }
    Prune_markers();
}

bool C_Directory::Key_press() {
    KX_NULL_RETURN(false);
    const Host_ref main = Host();
    if (main.Is_null()) return false;
    const Key_input key = Window_key(*main.Form(), Table.Get());
    return Key_press_with(key);
}

bool C_Directory::Key_press_with(const Key_input& key) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    // Characters typed into the address edit are its text, never a filter.
    if (key.alt || key.ctrl || key.address_focused) return false;
    const std::string_view t = key.text.View();
    if (Is_letter_or_digit(t)) {
        if (!Quick_filter_type(key)) return false;
    } else if (t == "/" || t == "*" || t == "\\" || t == "|" || t == "?") {
        Typed_letters = Str();
        Typed_letters_translated = Str();
        Active_filters.Clear();
    } else if (t == "." || t == "," || t == "<" || t == ">") {
        Quick_filter_folders();
    } else if (t == "+" || t == "=" || t == "-" || t == "_") {
        Change_markers(t == "+" || t == "=");
    } else {
        return false;
    }
    Window_repaint(Str("FILTERS"));
    Update_visible_items();
    Setup_columns();
    Window_repaint(Str("EDITOR"));
    return true;
}
