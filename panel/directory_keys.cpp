// The folder view's keyboard: moving the current row and the selection, the
// view keys, the keys that start the panel's commands, the quick filter
// typed into the filter bar, item markers and opening the current item.
#include <algorithm>
#include <string>
#include <vector>

#include "draw/colors.h"
#include "draw/paint_table.h"
#include "mainwin/kestrel.h"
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

// The flags of Select_item, made again when Selected changed by other means
// (its count, its last entry or the folder's size differ from the last look).
const std::vector<int64_t>& C_Directory::Selection_flags() {
    const int64_t count = Selected.Count();
    const bool stale = static_cast<int64_t>(selected_at_.size()) != Names.Count() || count != selected_count_seen_ ||
                       (count > 0 && Selected.Get(count - 1) != selected_last_seen_);
    if (stale) {
        selected_at_.assign(static_cast<size_t>(Names.Count()), 0);
        for (int64_t k = 0; k < count; ++k) {
            const int64_t q = Selected.Get(k);
            if (q >= 0 && q < Names.Count() && selected_at_[static_cast<size_t>(q)] == 0)
                selected_at_[static_cast<size_t>(q)] = k + 1;
        }
        selected_count_seen_ = count;
        selected_last_seen_ = count > 0 ? Selected.Get(count - 1) : -1;
    }
    return selected_at_;
}

// Both walk the rows from their end and stop at the first selected one, so a
// selection near that end costs a few rows even in a very large folder.
int64_t C_Directory::First_selected_position() {
    KX_NULL_RETURN(0);
    if (Selected.Count() == 0) return 0;
    const std::vector<int64_t>& flags = Selection_flags();
    const int64_t names = static_cast<int64_t>(flags.size());
    for (int64_t row = 0; row < Visible.Count(); ++row) {
        const int64_t p = Visible.Get(row);
        if (p >= 0 && p < names && flags[static_cast<size_t>(p)] != 0) return row;
    }
    return -1;
}

int64_t C_Directory::Last_selected_position() {
    KX_NULL_RETURN(0);
    if (Selected.Count() == 0) return 0;
    const std::vector<int64_t>& flags = Selection_flags();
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

bool C_Directory::Open_item_at(int64_t row, bool new_tab) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (row < 0 || row >= Visible.Count()) return false;
    const Ref<C_Paint_table> table = Table.Lock();
    if (!table.Is_null()) Top_row_at_open = table->First_visible_line();
    const int64_t item = Visible.Get(row);
    const Str name = Names.Get(item);
    const Ref<C_Kestrel> main = Main_window.Lock();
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
        if (!main.Is_null()) main->Open_folder(kx_launch::Item_path(Path.View(), name.View()), new_tab,
                                               Compact ? Compact_column_count : 0);
        return false;
    }
    St_application_assoc__C_Open_by app;
    if (Open_with_button_application(0, app) && app.Is_default) {
        Launch_with_association(app);
        return true;
    }
    const Ref<C_Process_queue> queue = Window_process_queue(true);
    if (queue.Is_null()) return false;
    const Str full = kx_launch::Item_path(Path.View(), name.View());
    if (full == queue->Queued_process.Program) {
        if (!main.Is_null()) main->Status_message(Str("Already queued"), 3, kOpaque_red);
        return false;
    }
    // A download still being written goes to the program of the bar's first
    // button (a player that plays while it loads), never to its own document.
    const std::string ext = Lower_dot_extension(name.View());
    if (!ext.empty() && Open_with_button_count() > 0 &&
        (" " + Options.Unfinished_extensions.Text() + " ").find(" " + ext + " ") != std::string::npos) {
        Run_open_with_button(0);
        return true;
    }
    // The working folder goes to the started process only: the program's own never changes.
    St_launch_process__C_Directory record;
    record.Program = full;
    record.State = kLaunch_waited;
    queue->Start_record(record, Path);
    // The list repaints shortly to show the waited program's box.
    if (!main.Is_null()) main->Timer_invalidate->Set_enabled(true);
    return true;
}
