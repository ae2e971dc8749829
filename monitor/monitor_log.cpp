// The monitor's change queue, its logs and per-second counts, the operation
// filter and the log table.
#include <algorithm>
#include <cmath>

#include "base/files/files.h"
#include "base/text/ui_text_ids.h"
#include "base/threads/job.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "monitor/monitor_files_changing.h"
#include "monitor/monitor_host.h"
#include "monitor/watch_files_change.h"
#include "panel/directory.h"

namespace {

Str Log_text(int64_t id) { return Ui_text(id); }

// The order of the letters matters: On_menu rebuilds the filter in this order, so comparing it
// with this string is enough to tell that no operation is filtered out, and Filter_text uses a
// letter's position here as an index.
constexpr std::string_view kLog_all_ops = "ACDRT";

// The path of a log line: the text after its first blank.
std::string_view Log_line_path(std::string_view line) {
    // Operation names hold no blank, so blanks in the path survive: "RENAMED /a/my file.txt" gives
    // "/a/my file.txt". The result is a view into the line, so the line's string has to outlive
    // it.
    const size_t blank = line.find(' ');
    return blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
}

Date_time Log_time_at(const DynAReal& times, int64_t i) { return Date_time{times.Get(i)}; }

Date_time Log_plus_seconds(Date_time d, double s) { return Date_time_from_ms(Date_time_to_ms(d) + s * 1000.0); }

}  // namespace

// Only appends. The log entry and its time are made when Step takes the change from the queue, so
// a backlog is logged with the time of its logging, not of its arrival.
void C_Monitor_files_changing::Queue_change(uint8_t op, const Str& path) {
    KX_NULL_RETURN();
    Watch_change c;
    c.op = op;
    c.path = path;
    Change_queue.Append(c);
}

void C_Monitor_files_changing::On_timer() {
    KX_NULL_RETURN();
    if (Event_sender().Get() != Update_timer.Get()) return C_Form_common::On_timer();
    Step();
}

// The order counts: the watchers' replay fills the queue, the queue is logged, alerts matched by
// that logging are processed, and the seconds that have passed are counted last. All but the last
// two share one time budget.
void C_Monitor_files_changing::Step() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // One step never holds the window long: the rest waits for the next step.
    const Job_budget budget(kStep_budget_ms);
    for (int64_t i = 0; i < Watchers.Count() && !budget.Spent(); ++i) Watchers.Get(i)->Replay(budget);
    Take_labels(budget);
    // Changes already logged stay at the queue's head until the rest is short:
    // moving a large rest forward would cost a step more than its logging.
    const int64_t queued = Change_queue.Count();
    // The budget is tested after a change has been logged, so a step takes at least one even if
    // the replay used up the time, and the queue keeps shrinking. The change is copied and the
    // index advanced before Log_change runs, so nothing there depends on the queue's storage
    // staying put.
    while (Queue_taken < queued) {
        const Watch_change c = Change_queue.Get(Queue_taken);
        ++Queue_taken;
        Log_change(c.op, c.path);
        if (budget.Spent()) break;
    }
    // Three outcomes: an emptied queue is cleared, a short rest is moved to the front, and a long
    // one stays with Queue_taken pointing past the logged part. With 10000 queued and 7000 taken,
    // the 3000 left move forward; with 20000 queued and 1000 taken, nothing moves and the next
    // step starts at index 1000.
    if (Queue_taken >= Change_queue.Count()) {
        Change_queue.Clear();
        Queue_taken = 0;
    } else if (Change_queue.Count() - Queue_taken <= 4096) {
        Change_queue.Delete_range(0, Queue_taken);
        Queue_taken = 0;
    }
    if (Alerts_on) Process_alerts();

    const Date_time now = Date_time_now();
    bool counts_changed = false;
    for (Area_monitor& a : Areas.Kx_storage()) {
        // Whole seconds only. At 1.7 seconds since counted_to, one second is counted and
        // counted_to advances by one, so the remaining 0.7 carries over to a later step. A
        // difference below one second, or a negative one after the clock was set back, counts
        // nothing.
        double s = std::trunc(Date_time_diff_seconds(now, a.counted_to));
        // Also covers the first step, where counted_to is still empty and the difference is huge:
        // the area then starts with the last 600 seconds instead of counting from the empty date.
        // The same cap limits the catch-up after a long pause.
        if (s > kMax_counts) {
            s = kMax_counts;
            a.counted_to = Log_plus_seconds(now, -kMax_counts);
        }
        // Seconds after the newest entry hold nothing: no search for them.
        const double newest = a.log_times.Count() > 0 ? a.log_times.Get(a.log_times.Count() - 1) : -1e300;
        for (int64_t k = 0; k < static_cast<int64_t>(s); ++k) {
            const Date_time end = Log_plus_seconds(a.counted_to, 1);
            a.counts.Append(newest <= a.counted_to.value ? 0 : Count_in_second(a.counted_to, end, a.log_times));
            a.counted_to = end;
            counts_changed = true;
        }
        if (a.counts.Count() > kMax_counts) {
            a.counts.Delete_range(0, a.counts.Count() - kMax_counts);
            counts_changed = true;
        }
    }
    // The table and the chart are refreshed here only when a second was completed for some area,
    // not on each timer step.
    if (counts_changed) {
        Refresh_log();
        Chart->Invalidate();
    }
}

// A second holds the times after its start up to its end: a change logged
// exactly on a boundary is counted once, in the second it ends. The times
// are in log order (oldest first), so two binary searches find the second's
// run: a catch-up of 600 seconds over a large log stays quick.
int64_t C_Monitor_files_changing::Count_in_second(Date_time start, Date_time end, const DynAReal& times) {
    // The first index whose time is above `t`.
    const auto after = [&](double t) {
        // Ends at the number of times not above t, which is also the index of the first later one,
        // or the list's count if none is later. It relies on the list being sorted.
        int64_t lo = 0, hi = times.Count();
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (times.Get(mid) <= t)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    // With times 10, 11, 11, 12 and the second from 10 to 11, the two searches give 3 and 1, so
    // the count is 2: the entry at 10 belongs to the second before. The lower limit keeps an end
    // before the start from giving a negative count.
    return std::max<int64_t>(0, after(end.value) - after(start.value));
}

// Files the change under one area, trims that area's log, updates the table if the area is shown,
// and then either matches the alerts or colours the settings button.
void C_Monitor_files_changing::Log_change(uint8_t op, const Str& path) {
    KX_NULL_RETURN();
    // The folder: up to and including the last "/" (a folder's own path ends with one).
    // Linux names compare byte for byte (Names_case_sensitive): no case folding.
    const std::string_view folder = path.View().substr(0, path.View().rfind('/') + 1);
    int64_t index = -1;
    // The first area with a matching prefix takes the change, so the order of Areas decides when
    // prefixes overlap. An empty prefix is skipped because it would match every folder.
    for (int64_t i = 0; i < Areas.Count() && index < 0; ++i) {
        const DynAStr& paths = Areas.Get(i).paths;
        for (int64_t k = 0; k < paths.Count(); ++k) {
            const Str& p = paths.Get(k);
            if (!p.Empty() && folder.starts_with(p.View())) {
                index = i;
                break;
            }
        }
    }
    // A change outside all areas ends here: it is not logged and reaches no alert condition.
    if (index < 0) return;
    Area_monitor& a = Areas.Kx_storage()[static_cast<size_t>(index)];
    const Date_time now = Date_time_now();
    // A line and its time share one index, so both lists must be appended to and cut together.
    // Appending the current time also keeps log_times in the order that the counting searches
    // need.
    a.log_times.Append(now.value);
    a.log_lines.Append(Change_op_name(op) + " " + path);

    // Old entries go while the pointer is outside the window (a user reading the log keeps it).
    int64_t removed = 0;
    if (a.log_lines.Count() > kKept_lines && !Pointer_inside()) {
        int64_t drop = 0;
        // Both limits must be exceeded before an entry goes. With 130 entries of which 50 are
        // older than 600 seconds, the loop stops at 30, because 100 must remain; with 130 recent
        // ones it drops none.
        const int64_t n = a.log_times.Count();
        while (n - drop > kKept_lines && Date_time_diff_seconds(now, Log_time_at(a.log_times, drop)) > kKept_seconds) ++drop;
        if (drop > 0) {
            a.log_times.Delete_range(0, drop);
            a.log_lines.Delete_range(0, drop);
            removed = drop;
        }
    }

    if (index == Shown_area) {
        // The selected row is read before Refresh_log, which may change the table's row count, and
        // is set again afterwards at its new place.
        const int64_t r = Log_table->Selected_rows.Count() > 0 ? Log_table->Selected_rows.Get(0) : -1;
        Refresh_log();
        if (r >= 0) {
            int64_t row = -1;
            if (Operation_filter == Str(kLog_all_ops)) {
                // The new line went to the end, so only the trimmed head shifts the rows: row 12
                // becomes 7 after 5 were removed. If the selected entry itself was removed, the
                // result is negative and nothing is selected.
                row = r - removed;
            } else {
                // Removed log entries need not have been in the filtered view, so their number
                // says nothing about the shift here. The search goes by path from the newest line
                // back, so with several lines for one path the newest gets the selection.
                const DynAStr& lines = a.filtered_lines;
                for (int64_t i = lines.Count() - 1; i >= 0 && row < 0; --i)
                    if (Log_line_path(lines.Get(i).View()) == Selected_path.View()) row = i;
            }
            Log_table->Clear_selection();
            if (row >= 0) Log_table->Set_row_selected(true, row);
        }
    }

    if (Alerts_on) {
        const std::string_view p = path.View();
        // A folder's own path is matched whole as the folder, with an empty file name; any other
        // path is split into its folder and its name.
        const bool is_folder = !p.empty() && p.back() == '/';
        Match_alerts(Change_op_letter(op), is_folder ? path : Path_dir(path), is_folder ? Str() : Path_name(path));
    } else if (!Settings_button->Back_color_set || Settings_button->Back_color != Color_value(0xFF0000FF)) {
        Settings_button->Set_back_color(Color_value(0xFF0000FF));  // only a change repaints it
    }
}

// The reference points into the area's own lists, so don't hold it across a call that logs or
// refreshes. The filtered list is only as fresh as the last Refresh_log. Listed_times makes the
// same choice, which keeps row numbers valid for both.
const DynAStr& C_Monitor_files_changing::Listed_lines() {
    static const DynAStr none;
    if (Shown_area < 0 || Shown_area >= Areas.Count()) return none;
    const Area_monitor& a = Areas.Get(Shown_area);
    return Operation_filter == Str(kLog_all_ops) ? a.log_lines : a.filtered_lines;
}

const DynAReal& C_Monitor_files_changing::Listed_times() {
    static const DynAReal none;
    if (Shown_area < 0 || Shown_area >= Areas.Count()) return none;
    const Area_monitor& a = Areas.Get(Shown_area);
    return Operation_filter == Str(kLog_all_ops) ? a.log_times : a.filtered_times;
}

// Must run after a change of the filter, the shown area or the shown log, since the filtered lists
// are rebuilt only here. Without a filter the log itself is listed and nothing is copied.
void C_Monitor_files_changing::Refresh_log() {
    KX_NULL_RETURN();
    Filter_button->Set_text(Operation_filter.Empty()                ? Log_text(Ui_id("Monitor_files_changing", "NoOp"))
                            : Operation_filter == Str(kLog_all_ops) ? Log_text(Ui_id("Monitor_files_changing", "All_options"))
                                                                 : Operation_filter);
    if (Shown_area < 0 || Shown_area >= Areas.Count()) {
        if (Log_table->Item_count() != 0) Log_table->Set_row_count(0);
        return;
    }
    Area_monitor& a = Areas.Kx_storage()[static_cast<size_t>(Shown_area)];
    if (Operation_filter != Str(kLog_all_ops)) {
        a.filtered_lines = DynAStr();
        a.filtered_times = DynAReal();
        for (int64_t i = 0; i < a.log_lines.Count(); ++i) {
            const std::string_view line = a.log_lines.Get(i).View();
            // The first letter of each operation name is its filter letter, such as "D" for
            // "DELETED", so the line needs no further parsing. A line logged with an unknown
            // operation starts with a blank and appears only in the unfiltered list.
            if (!line.empty() && Operation_filter.View().find(line[0]) != std::string_view::npos) {
                a.filtered_lines.Append(a.log_lines.Get(i));
                a.filtered_times.Append(a.log_times.Get(i));
            }
        }
    }
    const int64_t rows = Listed_lines().Count();
    if (Log_table->Item_count() != rows) Log_table->Set_row_count(rows);
    Log_table->Invalidate();
}

Str C_Monitor_files_changing::Op_short_name(const Str& line) {
    KX_NULL_RETURN(Str());
    const std::string_view v = line.View();
    const size_t blank = v.find(' ');
    const std::string_view word = blank == std::string_view::npos ? std::string_view() : v.substr(0, blank);
    if (word == "ADDED") return Log_text(Ui_id("Monitor_files_changing", "ADD"));
    if (word == "CHANGED") return Log_text(Ui_id("Monitor_files_changing", "CHG"));
    if (word == "DELETED") return Log_text(Ui_id("Monitor_files_changing", "DEL"));
    if (word == "RENAMED") return Log_text(Ui_id("Monitor_files_changing", "REN"));
    // "TOO_MANY" has no short text and is shown as it stands; a line without a blank gives an
    // empty text.
    return Str(word);
}

Str C_Monitor_files_changing::Filter_text(const Str& filter) {
    KX_NULL_RETURN(Str());
    if (filter == Str(kLog_all_ops)) return Log_text(Ui_id("Monitor_files_changing", "HAll"));
    if (filter.Empty()) return Log_text(Ui_id("Monitor_files_changing", "HNone"));
    // The ids must stay in the order of kLog_all_ops, as one index serves both. The filter "AD"
    // gives the texts for added and deleted, joined by a comma.
    const int64_t ids[] = {Ui_id("Monitor_files_changing", "HAdd"), Ui_id("Monitor_files_changing", "HChg"),
                           Ui_id("Monitor_files_changing", "HDel"), Ui_id("Monitor_files_changing", "HRen"),
                           Ui_id("Monitor_files_changing", "HToo")};
    std::string out;
    for (size_t k = 0; k < kLog_all_ops.size(); ++k) {
        if (filter.View().find(kLog_all_ops[k]) == std::string_view::npos) continue;
        if (!out.empty()) out += ",";
        out += Log_text(ids[k]).Text();
    }
    return Str(out);
}

// The row must be a valid index into the listed lines; it isn't checked here. Painting and the
// mouse hint both use these cells.
DynAStr C_Monitor_files_changing::Row_cells(int64_t row) {
    DynAStr cells;
    KX_NULL_RETURN(cells);
    const Str line = Listed_lines().Get(row);
    const Str path(Log_line_path(line.View()));
    cells.Append(Date_time_format(Log_time_at(Listed_times(), row), "HH:mm:ss.nnn"));
    cells.Append(Op_short_name(line));
    cells.Append(Path_name(path));
    cells.Append(Path_dir(path));
    // Log_change later finds the selected entry by this path when a filter is on.
    if (Log_table->Selected_rows.Count() > 0 && Log_table->Selected_rows.Get(0) == row) Selected_path = path;
    return cells;
}

void C_Monitor_files_changing::On_paint_table() {
    KX_NULL_RETURN();
    if (Event_sender().Get() != Log_table.Get()) return C_Form_common::On_paint_table();
    C_Paint_table& t = *Log_table;
    if (t.Canvas.Is_null()) return;
    C_Canvas& cv = *t.Canvas;
    // The common handler comes first because the colours set below replace the ones it chose.
    C_Form_common::On_paint_table();
    // The first column's call (rows on demand) colours its cells as well: the
    // common colours it kept were the system's, light in the dark theme.
    if (t.Hook_column > 0) return;
    // Bold is cleared for each row before the time check at the end may set it, so it doesn't
    // carry over from a row painted earlier.
    cv.Font->Bold = 0;
    const Host_ref host = Host_of(Main_window);
    const int64_t row = t.Paint_state.Painted_row;
    // A negative row is the heading: it gets theme colours and has no log entry to read.
    if (row < 0) {
        cv.Pen_color = host->Theme_fore_color(Color_value(0xFF000000));
        cv.Fill_color = host->Theme_back_color(Color_value(0xFFC0C0C0));
        return;
    }
    const DynAStr cells = Row_cells(row);
    t.Row_texts.Clear();
    for (int64_t i = 0; i < cells.Count(); ++i) t.Row_texts.Append(cells.Get(i));
    const Str path(Log_line_path(Listed_lines().Get(row).View()));
    // The folder decides the background and the extension the text colour. The extension is looked
    // up without its first character, the dot, and in lower case.
    int64_t back = host->Dir_color(Path_dir(path));
    std::string ext = Path_ext(path).Text();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    int64_t fore = host->Extension_color_of(ext);
    // The selected row is shown with inverted lightness, and its text is then pulled toward black
    // in the dark theme or white in the light one.
    if (t.Selected_rows.Count() > 0 && t.Selected_rows.Get(0) == row) {
        back = Color_invert_lightness(back);
        fore = Color_average(Color_invert_lightness(fore),
                             Color_value(host->Theme_switches().dark ? 0xFF000000 : 0xFFFFFFFF));
    }
    cv.Fill_color = back;
    cv.Pen_color = fore;
    const double t_row = Listed_times().Get(row);
    // Rows logged within the selected time span are bold, both ends included; an end of 0 means
    // there is no span.
    if (Selection_start.value <= t_row && t_row <= Selection_end.value && Selection_end.value != 0) cv.Font->Bold = 1;
}

void C_Monitor_files_changing::On_menu() {
    KX_NULL_RETURN();
    const Str item = menu_item_name;
    std::string f = Operation_filter.Text();
    const auto toggle = [&](char letter) {
        const size_t at = f.find(letter);
        if (at == std::string::npos)
            f += letter;
        else
            f.erase(at, 1);
    };
    if (item == "ALL") f = kLog_all_ops;
    if (item == "NONE") f.clear();
    if (item == "ADD") toggle('A');
    if (item == "CHG") toggle('C');
    if (item == "DEL") toggle('D');
    if (item == "REN") toggle('R');
    if (item == "TOO") toggle('T');
    // Toggling appends a letter at the end, so the filter is put back into the fixed order: adding
    // "A" to "CDRT" gives "CDRTA" and then "ACDRT". Left as it was, it would not be recognised as
    // the full set.
    std::string normal;
    for (char c : kLog_all_ops)
        if (f.find(c) != std::string::npos) normal += c;
    Operation_filter = Str(normal);
    Refresh_log();
}

int64_t C_Monitor_files_changing::Log_row_at(double x, double y) {
    KX_NULL_RETURN(-1);
    const St_rect b = Log_table->Bounds();
    const double line = Log_table->Line_height();
    // The height check guards the division below. The right and bottom edges count as outside.
    if (line <= 0 || y < b.y || y >= b.y + b.height || x < b.x || x >= b.x + b.width) return -1;
    const int64_t row = Log_table->First_visible_line() + static_cast<int64_t>(std::trunc((y - b.y) / line)) - 1;
    if (row < 0 || row >= Log_table->Item_count()) return -1;
    return row;
}

void C_Monitor_files_changing::On_mouse_move() {
    KX_NULL_RETURN();
    const St_point m = Mouse_position();
    // The chart is asked first; if it has a hint for this point, the controls below are not tried.
    if (Chart_hint(m.x, m.y)) return;
    const auto inside = [&](const Ref<C_Control>& c) {
        const St_rect b = c->Bounds();
        return m.x >= b.x && m.x < b.x + b.width && m.y >= b.y && m.y < b.y + b.height;
    };
    Str hint;
    bool found = false;
    if (inside(Filter_button)) {
        hint = Log_text(Ui_id("Monitor_files_changing", "FilterOpsHint")) + ": " + Filter_text(Operation_filter);
        found = true;
    } else if (inside(Settings_button)) {
        hint = Log_text(Ui_id("Monitor_files_changing", "SettingsAlerts"));
        found = true;
    } else if (inside(Log_table)) {
        const int64_t row = Log_row_at(m.x, m.y);
        if (row >= 0) {
            const St_rect b = Log_table->Bounds();
            // Starts at minus the horizontal scroll offset, so that adding column widths gives
            // each column's right edge as seen in the table. Unscrolled, with widths 60 and 40 and
            // the pointer at 75, the edge 60 is passed and 100 is not, so the second cell is the
            // hint. Right of the fourth column there is none.
            double right = -Log_table->Visible_rect().x;
            for (int64_t c = 0; c < 4 && !found; ++c) {
                right += Log_table->Columns.Get(c).Width;
                if (right > m.x - b.x) {
                    hint = Row_cells(row).Get(c);
                    found = true;
                }
            }
        }
    }
    if (!found) return C_Form_common::On_mouse_move();
    Hint_text = hint;
    Hints_box->Invalidate();
}

void C_Monitor_files_changing::On_double_click() {
    KX_NULL_RETURN();
    const St_point m = Mouse_position();
    // Away from the log rows the index is -1, which Open_row ignores.
    Open_row(Log_row_at(m.x, m.y));
}

void C_Monitor_files_changing::Open_row(int64_t row) {
    KX_NULL_RETURN();
    if (row < 0) return;
    KX_HOLD_SELF();
    // The path is copied before the host is called, so it stays valid even if the log changes
    // while the folder opens.
    const Str path(Log_line_path(Listed_lines().Get(row).View()));
    const Host_ref host = Host_of(Main_window);
    host->Open_path_in_tab(Path_dir(path), true);
    const Ref<C_Directory> dir = Ref_cast<C_Directory>(host->Current_content());
    // The current content may be something other than a directory, and then the file isn't
    // selected. Otherwise the name is handed over to be selected once the listing has been
    // refreshed.
    if (!dir.Is_null()) {
        DynAStr names;
        names.Append(Path_name(path));
        dir->Select_after_refresh(names);
    }
    Monitor_host_of(Main_window)->Bring_to_front();
}
