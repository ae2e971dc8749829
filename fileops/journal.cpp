// The journal view's records, refresh and painting.
#include "fileops/journal.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "base/files/data_file_problems.h"
#include "base/system/os_calls.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "content/readable.h"
#include "draw/bitmap.h"
#include "draw/canvas.h"
#include "draw/paint_table.h"
#include "draw/paintbox.h"
#include "panel/status_canvas.h"
#include "draw/colors.h"

// Shows the operation log as rows of a paint table and reads a row's record from disk when it is
// first wanted. Each refresh tick takes the answer of an ended background scan, starts another
// when an index changed, and fits the table to the rows found. The scan fills states_, with one
// state per record, and rows_, with the numbers of the records that show. A row number goes
// through rows_ to a record number, and old_count_ then decides between the old and the current
// log. Read_record leaves its record at the front of the cache, where painting and the status line
// pick it up.
KX_DEFINE(C_Journal)

namespace {

constexpr int64_t kBlack = 0xFF000000;
constexpr int64_t kWhite = 0xFFFFFFFF;
constexpr int64_t kSilver = 0xFFC0C0C0;
// The middle between the two colours above, per channel: (C0 + FF) / 2 is DF.8, rounded up to E0.
// It fills the rows while the table has no focus.
constexpr int64_t kSilver_white_mean = 0xFFE0E0E0;
constexpr int64_t kGrid = 0xFF404040;
constexpr int64_t kYellow = 0xFF00FFFF;
// Closes its descriptor at the end of the scope, so each early return in Read_pair_record releases
// what was opened. A negative value means nothing is open. Copying one would close the same
// descriptor twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) kx_os::Close(fd);
    }
};

// Whether the journal file looked at is a regular file; anything else in its
// place (a FIFO, a link to a device) is told, and read as no file.
bool Is_file(const Str& path, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return true;
    Data_file_unreadable_note(path.Text(), kJournal_subject, kJournal_instead);
    return false;
}

// A path that does not exist passes silently. The flag 0 follows links, so a link is judged by
// what it leads to.
void Note_if_no_file(const Str& path) {
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, path, &st, 0) == 0) (void)Is_file(path, st);
}

// Opens a journal file only when it is a regular file, without waiting: a
// FIFO or a device in its place is refused unopened, and told.
int Open_journal_file(const Str& path) {
    Os_result<int> fd = Data_file_open(path.Text(), kJournal_subject, kJournal_instead);
    return fd.Ok() ? fd.Value() : -1;
}

}  // namespace

// ---- Window-free rules

namespace kx_journal {

// The division drops a partly written record at the end: a file of two and a half records counts
// as 2. A file that cannot be looked at counts as 0.
int64_t Record_count(const Str& index_path) {
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, index_path, &st, 0) != 0 || !Is_file(index_path, st)) return 0;
    return int64_t(st.st_size) / kJournal_record_size;
}

// Reads record `r` of one index and log pair, counted from 0 within that pair. True means `out`
// may be shown, which includes a record that is not whole when `damaged_ok` is set, and one whose
// log lines are gone.
bool Read_pair_record(const Str& index_path, const Str& log_path, int64_t r, St_journal_item& out,
                      bool damaged_ok) {
    if (r < 0) return false;
    Fd index{Open_journal_file(index_path)};
    if (index.fd < 0) return false;
    Fd log{Open_journal_file(log_path)};
    if (log.fd < 0) return false;
    switch (Read_record_at(index.fd, log.fd, r, out)) {
        case Read_outcome::Missing: return false;
        case Read_outcome::Not_whole: return damaged_ok;
        case Read_outcome::Past_end: {
            Data_file_problem_note(index_path.View(), "The journal's index is damaged: it points at lines its log " +
                                                          log_path.Text() +
                                                          " does not hold. Those records show empty; the files are "
                                                          "left as they are.");
            // The time is saved before `out` is emptied, so the row still shows when the act took
            // place while its names and paths stay blank.
            const Date_time time = out.Time;
            out = St_journal_item();
            out.Time = time;
            return true;
        }
        case Read_outcome::Read: return true;
    }
    return false;
}

// The captions stand in the order of the enum's values, so a new kind needs its caption at the
// same place. A value outside the range gets the first caption instead of reading past the array.
const char* Kind_caption(Journal_kind kind) {
    static const char* const kCaptions[kJournal_kind_count] = {"Copy",   "Move",     "Rename",
                                                               "Delete", "New file", "Make directory"};
    const int i = static_cast<int>(kind);
    return i >= 0 && i < kJournal_kind_count ? kCaptions[i] : kCaptions[0];
}

// Takes off one "/" at most: "/a/b/" gives "/a/b", and "/" gives an empty text.
Str Without_marker(const Str& path) {
    std::string_view p = path.View();
    if (p.ends_with('/')) p.remove_suffix(1);
    return Str(p);
}

// A folder path that still has its marker gives an empty name, so callers take the marker off
// first or know the path is a file's. A path without "/" is returned whole.
Str Last_name(const Str& path) {
    const std::string_view p = path.View();
    const size_t slash = p.rfind('/');
    return slash == std::string_view::npos ? path : Str(p.substr(slash + 1));
}

// Keeps the closing "/", so this part followed by Last_name gives the path again: "/a/b.txt"
// splits into "/a/" and "b.txt".
Str Folder_part(const Str& path) {
    const std::string_view p = path.View();
    const size_t slash = p.rfind('/');
    return slash == std::string_view::npos ? Str() : Str(p.substr(0, slash + 1));
}

// States other than Not_done and In_part add nothing to the caption, so a damaged record shows its
// kind alone.
Str State_caption(Journal_kind kind, Act_state state) {
    const Str caption(Kind_caption(kind));
    if (state == Act_state::Not_done) return caption + " " + Ui_text(Ui_id("Journal_states", "NotDone"));
    if (state == Act_state::In_part) return caption + " " + Ui_text(Ui_id("Journal_states", "InPart"));
    return caption;
}

// The order of the cells is that of the captions in Setup_columns, and the status line picks a
// cell by its column number. `number` is the record's number, not the row's, so the numbers skip
// where hidden records lie between rows.
DynAStr Row_cells(int64_t number, const St_journal_item& item, Act_state state) {
    const Str source = Without_marker(item.Source);
    DynAStr cells;
    cells.Append(Int_to_text(number) + " " + Date_time_to_text(item.Time));
    cells.Append(State_caption(item.Kind, state));
    cells.Append(Last_name(source));
    cells.Append(Folder_part(source));
    cells.Append(item.Destination);
    return cells;
}

Str Record_menu_text(const St_journal_item& item, Act_state state) {
    // An act that never came put nothing there: a name alike there is another file.
    const bool no_destination =
        item.Destination.Empty() || item.Kind == Journal_kind::DELETE || state == Act_state::Not_done;
    return Str("OPEN_SRC:") + Ui_text(Ui_id("Journal_view", "OpenSrc")) + "\t[1]\r\n" + "OPEN_DST" +
           (no_destination ? ",disabled" : "") + ":" + Ui_text(Ui_id("Journal_view", "OpenDst")) + "\t[2]\r\n";
}

Open_target Target_of(Open_entry entry, const St_journal_item& item) {
    const Str src = Without_marker(item.Source);
    Str target;
    // A folder is selected by its name with the marker, as the folder view lists it.
    bool folder = item.Source.View().ends_with('/');
    switch (entry) {
        case Open_entry::Source_command:
        case Open_entry::Source_key: target = src; break;
        case Open_entry::Destination_command: {
            Str dst = Without_marker(item.Destination);
            if (Last_name(dst) == Last_name(src)) dst = Folder_part(dst);
            target = dst + Last_name(src);
            break;
        }
        case Open_entry::Destination_key:
            target = Without_marker(item.Destination);
            folder = item.Destination.View().ends_with('/');
            break;
    }
    const Str name = Last_name(target);
    // The marker is put back on a folder's name: the source "/a/dir/" gives the folder "/a/" and
    // the name "dir/". An empty name stays empty, so no lone "/" is handed on as a name.
    return {Folder_part(target), name.Empty() || !folder ? name : name + "/"};
}

// Virtual-key codes: 0x21 to 0x24 are Page Up, Page Down, End and Home, 0x26 is Up and 0x28 is
// Down. Left (0x25) and Right (0x27) are left out. Navigate handles the same six.
bool Is_navigation_key(int64_t key_code) {
    return (key_code >= 0x21 && key_code <= 0x24) || key_code == 0x26 || key_code == 0x28;
}

namespace {

// Up, Page Up and Home: to `target` when there is a row above; else the
// first key only makes row 0 current.
Nav_state Move_up(Nav_state s, int64_t cur, int64_t target, int64_t count) {
    if (cur > 0) {
        s.table_line = target;
        s.current = target;
    } else if (s.current == -1 && count > 0) {
        s.current = 0;
    }
    return s;
}

// Down, Page Down and End: as Up, downwards; with no current row yet the
// first key makes row 0 (or the table's line) current without moving.
Nav_state Move_down(Nav_state s, int64_t cur, int64_t target, int64_t count) {
    if (s.current == -1 && cur == 0 && count > 0) {
        s.current = 0;
    } else if (cur < count - 1) {
        s.table_line = target;
        s.current = target;
    } else if (s.current == -1 && count > 0 && s.table_line >= 0) {
        s.current = std::min(count - 1, s.table_line);
    }
    return s;
}

}  // namespace

Nav_state Navigate(int64_t key_code, Nav_state s, int64_t count, int64_t visible) {
    // The start is the current row, or the table's line while no row is current, held to the last
    // row in case the list became shorter. With 10 rows and a current row of 12, Up starts from 9
    // and goes to 8. With no rows this is -1 and neither move changes anything.
    const int64_t cur = std::min(count - 1, s.current >= 0 ? s.current : s.table_line);
    switch (key_code) {
        case 0x26: return Move_up(s, cur, cur - 1, count);
        case 0x28: return Move_down(s, cur, cur + 1, count);
        // Page moves stop at the ends: with 10 rows, 4 visible and row 5 current, Page Up goes to
        // 1 and Page Down to 9.
        case 0x21: return Move_up(s, cur, std::max<int64_t>(0, cur - visible), count);
        case 0x22: return Move_down(s, cur, std::min(count - 1, cur + visible), count);
        case 0x24: return Move_up(s, cur, 0, count);
        case 0x23: return Move_down(s, cur, count - 1, count);
        default: return s;
    }
}

// The table's width is applied last and so wins over the minimum of 10. With `left` at 100 and a
// table 250 wide, x = 105 gives 10 and x = 400 gives 250; a table 6 wide gives 6.
double Dragged_width(double x, double left, double table_width) {
    return std::min(std::max(x - left, 10.0), table_width);
}

// A positive delta gives negative rows, three per whole notch: 1 gives -3 and -2 gives 6. A
// fraction below one notch still counts as one, so 0.4 gives -3 and fine wheel steps are not lost;
// 0 gives 0.
int64_t Wheel_rows(double delta) {
    auto rows = -static_cast<int64_t>(std::trunc(delta));
    if (rows == 0) rows = delta < 0 ? 1 : delta > 0 ? -1 : 0;
    return 3 * rows;
}

}  // namespace kx_journal

// ---- The view

void C_Journal::Init() {
    C_Prototype::Init();
    if (Is_null_object()) return;
    Path = kJournal_path;
}

void C_Journal::Release_fields() {
    Cache.Clear();
    Own_writer = Ref<C_Journal_writer>();
    folder_check_.Request_stop();
    folder_check_ = Job<bool>();
    scan_.Request_stop();
    scan_ = Job<Scan_answer>();
    C_Prototype::Release_fields();
}

Str C_Journal::Kind_name() { return Str("Journal"); }

Str C_Journal::Tab_title() { return Ui_text(Ui_id("Journal_view", "Op_journal")); }

Str C_Journal::Get_path() { return Str(kJournal_path); }

bool C_Journal::Uses_table_painting() { return true; }

int64_t C_Journal::Shown_count() {
    KX_NULL_RETURN(0);
    return Record_count;
}

bool C_Journal::Shows_filter_bar() { return false; }

// The host's log comes first. Without a host the view makes a writer of its own on the first call
// and keeps it until Release_fields.
Str C_Journal::Log_path() {
    const Host_ref k = Host();
    if (!k.Is_null()) return k->Journal_log_path();
    if (Own_writer.Is_null()) Own_writer = Make<C_Journal_writer>();
    return Own_writer->Get_log_path();
}

bool C_Journal::Refresh_tick() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    // A folder opened from a record takes the table: this tick is done.
    if (Take_folder_check()) return true;
    const Str log = Log_path();
    if (log.Empty()) return false;
    const Str old_log = Journal_old_log_path(log);
    // A log only read once a row shows: something that is no file in its
    // place is told now, as one in place of an index (which reads as empty).
    for (const Str& path : {log, old_log}) Note_if_no_file(path);
    (void)Take_scan();
    Start_scan_if_changed(log);
    const int64_t count = int64_t(rows_.size());
    // The cache is keyed by row number, and after the list shrinks the same number may stand for
    // another record.
    if (count < Record_count) Cache.Clear();
    Record_count = count;
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return true;
    // The table counts the header as a line of its own, so 20 records make 21 lines. When that and
    // the five columns already fit, the table is left alone.
    if (table->Line_count() == count + 1 && table->Columns.Count() == 5) return true;
    table->Set_virtual_rows(true);
    table->Set_line_count(count);  // the header line comes on top
    Setup_columns();
    return true;
}

// One scan runs at a time. Device, inode and size identify an index, so a replaced file is noticed
// as well as a grown one; an index that is missing or not a regular file keeps the default key.
void C_Journal::Start_scan_if_changed(const Str& log) {
    if (!scan_.Is_null()) return;
    // The indexes as they stand now (two looks at local files): a scan runs
    // when either changed, or a record was not whole at the last one.
    const auto key_of = [](const Str& index) {
        stat_key k;
        struct stat st {};
        if (kx_os::Fstatat(AT_FDCWD, index, &st, 0) == 0 && Is_file(index, st)) k = {st.st_dev, st.st_ino, int64_t(st.st_size)};
        return k;
    };
    const stat_key cur = key_of(Journal_index_path(log));
    const stat_key old = key_of(Journal_index_path(Journal_old_log_path(log)));
    const auto same = [](const stat_key& a, const stat_key& b) { return a.dev == b.dev && a.ino == b.ino && a.size == b.size; };
    const bool stuck = scan_state_ && scan_state_->stuck_at >= 0;
    if (scan_state_ && !stuck && same(cur, scanned_cur_) && same(old, scanned_old_)) return;
    // The keys are those from before the scan starts. An index that grows while the scan runs
    // differs from them at a later tick and is scanned again.
    scanned_cur_ = cur;
    scanned_old_ = old;
    // The state is moved out, so scan_state_ is empty while the job works on it and the two
    // threads do not share it. It comes back with the answer. The first scan, or one after a scan
    // that gave no answer, starts with a new state.
    std::shared_ptr<kx_journal::Scan_state> state =
        scan_state_ ? std::move(scan_state_) : std::make_shared<kx_journal::Scan_state>();
    const std::string path = log.Text();
    scan_ = Job<Scan_answer>::Start(Job_lane_of_path(path), [path, state](Job_context<Scan_answer>& c) mutable {
        Scan_answer a;
        a.update = kx_journal::Scan_more(path, *state);
        a.state = std::move(state);
        c.Post(std::move(a));
    });
}

// Answers that the scan is still running or absent with false, without waiting. The table is
// repainted when the update changed something.
bool C_Journal::Take_scan() {
    if (scan_.Is_null() || !scan_.Is_ended()) return false;
    bool changed = false;
    for (Job_result<Scan_answer>& r : scan_.Take_all()) {
        Scan_answer& a = r.value;
        if (!a.state) continue;
        const kx_journal::Scan_update& u = a.update;
        if (u.reset) {
            rows_.clear();
            states_.clear();
            Cache.Clear();
        }
        // states_ is indexed by record number, so it is brought to length `from` before the new
        // states are added. With `from` 10 and the added states Done, Hidden, Done, states_ ends
        // with 13 entries and rows_ gains 10 and 12.
        states_.resize(size_t(u.from));
        for (size_t k = 0; k < u.added.size(); ++k) {
            states_.push_back(u.added[k]);
            if (u.added[k] != kx_journal::Act_state::Hidden) rows_.push_back(u.from + int64_t(k));
        }
        // A change replaces the state alone. The cached record stays usable, since captions are
        // built from the state at each painting.
        for (const auto& [n, state] : u.changed)
            if (n >= 0 && size_t(n) < states_.size()) states_[size_t(n)] = state;
        old_count_ = a.state->old_count;
        scan_state_ = std::move(a.state);
        changed = changed || u.reset || !u.added.empty() || !u.changed.empty();
    }
    scan_ = Job<Scan_answer>();
    if (!scan_state_) scanned_cur_ = scanned_old_ = stat_key();  // the scan failed: look again next tick
    const Ref<C_Paint_table> table = Table.Lock();
    if (changed && !table.Is_null()) table->Invalidate();
    return changed;
}

// A row outside the list counts as Done, which adds nothing to its caption.
kx_journal::Act_state C_Journal::Row_state(int64_t n) const {
    const int64_t r = Row_record(n);
    return r >= 0 && size_t(r) < states_.size() ? states_[size_t(r)] : kx_journal::Act_state::Done;
}

int64_t C_Journal::Row_record(int64_t n) const {
    return n >= 0 && size_t(n) < rows_.size() ? rows_[size_t(n)] : -1;
}

void C_Journal::Setup_columns() {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    table->Set_first_row_header(true);
    table->Set_virtual_rows(true);
    static const char* const kCaptions[5] = {" Date/time", " Operation", " File", " Source path",
                                             " Destination path"};
    // The table's columns are taken as this view's when there are five and the first caption
    // matches. Their present widths are then remembered in Column_widths; otherwise the columns
    // are built anew, with remembered widths in place of the defaults.
    const bool own = table->Columns.Count() == 5 && table->Columns.Get(0).Caption.View() == kCaptions[0];
    if (own) {
        Column_widths.Clear();
        for (int64_t i = 0; i < 5; ++i) Column_widths.Append(table->Columns.Get(i).Width);
    } else {
        // Wide enough for a long record number and date, "Make directory",
        // a file name, and the paths in full on a common screen.
        double widths[5] = {120, 95, 130, 300, 300};
        for (int64_t i = 0; i < 5 && i < Column_widths.Count(); ++i) widths[i] = Column_widths.Get(i);
        table->Columns.Clear();
        for (int i = 0; i < 5; ++i) table->Add_column(Str(kCaptions[i]), 0, widths[i]);
    }
    const double height = 14 * Host()->Zoom_scale();
    // The tolerance keeps rounding in the zoom product from setting an equal height again.
    if (std::abs(table->Line_height() - height) > 0.001) table->Set_line_height(height);
    if (table->Line_count() != Record_count + 1) table->Set_line_count(Record_count);
}

// On true the record of row `n` is at position 0 of the cache, and callers read it there straight
// away; another call may move it. On false nothing was added, so the row is tried again the next
// time it is wanted.
bool C_Journal::Read_record(int64_t n) {
    KX_NULL_RETURN(false);
    for (int64_t p = 0; p < Cache.Count(); ++p) {
        if (Cache.Get(p).Number != n) continue;
        if (p > 0) {
            // The entry is copied out before its place is deleted. Moving each hit to the front
            // keeps the cache in order of last use.
            const St_cached_record__C_Journal entry = Cache.Get(p);
            Cache.Delete_range(p, 1);
            Cache.Insert(0, entry);
        }
        return true;
    }
    const int64_t record = Row_record(n);
    const Str log = Log_path();
    if (log.Empty() || record < 0) return false;
    const Str old_log = Journal_old_log_path(log);
    St_cached_record__C_Journal entry;
    entry.Number = n;
    // A record that is not whole is accepted when the scan marked it Damaged. Otherwise it may
    // still be in the middle of being written, and it must not enter the cache in that form.
    const bool damaged_ok = Row_state(n) == kx_journal::Act_state::Damaged;
    // Record numbers run through the old log first and then the current one. With old_count_ at
    // 100, record 99 is the last of the old log and record 130 is number 30 of the current one.
    const bool found = record < old_count_
                           ? kx_journal::Read_pair_record(Journal_index_path(old_log), old_log, record, entry.Item,
                                                          damaged_ok)
                           : kx_journal::Read_pair_record(Journal_index_path(log), log, record - old_count_,
                                                          entry.Item, damaged_ok);
    if (!found) return false;
    Cache.Insert(0, entry);
    // Twice the visible lines, and at least 100, so one screen of rows fits without pushing out
    // its own records: 80 visible lines allow 160. What goes is the end of the list, the records
    // unused for longest.
    const int64_t limit = std::max<int64_t>(100, 2 * Table->Visible_line_count());
    if (Cache.Count() > limit) Cache.Delete_range(limit, Cache.Count() - limit);
    return true;
}

St_journal_item C_Journal::Record_item(int64_t n) {
    KX_NULL_RETURN(St_journal_item());
    return Read_record(n) ? Cache.Get(0).Item : St_journal_item();
}

void C_Journal::Prepare_row() {
    KX_NULL_RETURN();
    try {
        Fill_row(Table->Paint_state.Painted_row);
    } catch (const std::exception& e) {
        // The row is painted with what was set so far.
        Error_log_add(e);
    }
}

// Sets the colours, font and texts with which the table paints one line; a negative row is the
// header. A record that cannot be read leaves the texts cleared and is coloured as a file without
// an extension.
void C_Journal::Fill_row(int64_t row) {
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    const Host_ref k = Host();
    const Ref<C_Canvas> canvas = table->Canvas;
    const double pixel = Pixels_to_points(1);
    if (row < 0) {
        canvas->Fill_color = k->Theme_back_color(Color_value(kSilver));
        canvas->Pen_color = kx_theme::Readable_on(k->Theme_fore_color(Color_value(kBlack)), canvas->Fill_color);
        canvas->Font->Bold = 1;
        canvas->Font->Italic = 1;
        canvas->Font->Size = table->Line_height() - 5;
        table->Emboss_color = Color_value(kWhite);
        table->Emboss_offset = -pixel;
        return;
    }
    // The header and the folder rows leave their font settings on the same canvas, so each row
    // starts by resetting them.
    canvas->Font->Bold = 0;
    canvas->Font->Italic = 0;
    table->Row_texts.Clear();
    table->Emboss_offset = 0;
    table->Emboss_twice = 0;
    St_journal_item item;
    if (Read_record(row)) {
        item = Cache.Get(0).Item;
        // Names show their line breaks as marks, as the folder view does.
        for (const Str& cell : kx_journal::Row_cells(Row_record(row), item, Row_state(row)))
            table->Row_texts.Append(Visible_name(cell.View()));
    }
    const bool folder = item.Source.View().ends_with('/');
    int64_t pen = Color_value(kBlack);
    if (!folder) {
        // The extension is looked for in the last name, so a dot in a folder's name does not
        // count. It is lowered first: "photo.JPG" asks for the colour of "jpg".
        const Str name = kx_journal::Last_name(item.Source);
        const size_t dot = name.View().rfind('.');
        if (dot != std::string_view::npos) pen = k->Extension_color_of(Str_lower(name.View().substr(dot + 1)).View());
    }
    const bool focused = k.Form()->Focused_control().Get() == static_cast<C_Control*>(table.Get());
    int64_t fill = Color_value(focused ? kWhite : kSilver_white_mean);
    int64_t grid = Color_value(kGrid);
    // The swap comes before the folder's colours are set. In a focused table a folder row has
    // black emboss and yellow text on white; as the current row it has white emboss and yellow
    // text on black. A current file row is filled with its extension's colour.
    if (row == Current) {
        std::swap(pen, fill);
        grid = Color_value(kSilver);
    }
    if (folder) {
        table->Emboss_color = k->Theme_fore_color(pen);
        table->Emboss_offset = pixel;
        pen = Color_value(kYellow);
        canvas->Font->Bold = 1;
    }
    // Every kind of row reads on its fill (the folder rows' yellow darkens on
    // a light one, an extension colour moves where the current row's fill
    // is that colour's neighbour).
    canvas->Fill_color = k->Theme_back_color(fill);
    canvas->Pen_color = kx_theme::Readable_on(k->Theme_fore_color(pen), canvas->Fill_color);
    table->Grid_color = grid;
    canvas->Font->Size = table->Line_height() - 4;
}

// Writes the full text of the cell under the mouse and returns the width used. The canvas is
// cleared first, so the returns of 0 leave it empty.
double C_Journal::Paint_status_line() {
    KX_NULL_RETURN(0.0);
    const Host_ref k = Host();
    const Ref<C_Canvas> canvas = Status_canvas_cleared(k);
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null() || k.Is_null()) return 0;
    const St_point m = k.Form()->Mouse_position();
    const St_rect b = table->Bounds();
    // The left and top edges belong to the table, the right and bottom ones do not.
    if (m.x < b.x || m.y < b.y || m.x >= b.x + b.width || m.y >= b.y + b.height) return 0;
    const int64_t row = table->Row_at_y(m.y - b.y);
    const int64_t column = table->Column_at_x(m.x - b.x);
    if (column < 0) return 0;
    // Besides turning away rows below the last record, this call brings the record to the front of
    // the cache, where the text below takes it from.
    if (row >= 0 && !Read_record(row)) return 0;
    const Str text = row < 0 ? table->Columns.Get(column).Caption
                             : Visible_name(kx_journal::Row_cells(Row_record(row), Cache.Get(0).Item, Row_state(row))
                                                .Get(column)
                                                .View());
    canvas->Text_out(Point_make(1, 1), text);
    // The 1 is the left margin at which the text starts: a text 40 wide uses 41.
    return canvas->Text_extent(text).width + 1;
}
