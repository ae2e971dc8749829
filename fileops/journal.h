// C_Journal: the operations journal as a tab content ("journal:"). Its table
// runs on virtual rows: the view tells the table how many records there are
// and answers each painted row from a short cache of records read through the
// index files (one seek in the index, one in the log), so the journal is never
// read as a whole. Records are numbered from 0 over the previous pair
// ("Operations.old.log") followed by the current one: the oldest at the top.
// From a record the user opens the folder of its source or destination.
//
// Concerns by file: journal.cpp (records, refresh, painting), journal_input.cpp
// (keys, mouse, wheel, the record menu, opening folders).
#pragma once

#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <vector>

#include "base/threads/job.h"
#include "content/prototype.h"
#include "fileops/journal_scan.h"
#include "fileops/journal_writer.h"
#include "panel/panel_host.h"
#include "runtime/arrays.h"

KX_DECLARE(C_Journal)

// The journal view's path, as shown and stored.
inline constexpr const char* kJournal_path = "journal:";

// One cache entry: a row's number and the item of its record.
struct St_cached_record__C_Journal : Structure_any {
    int64_t Number = 0;
    St_journal_item Item;
};

// Reading a pair, window-free. A read takes no lock: a record whose line is
// not whole yet (a writer mid-append) reads as not found, and is read again
// when its row is painted next.
namespace kx_journal {
// Whole records in an index (its size / 16); 0 when it is missing or unreadable.
int64_t Record_count(const Str& index_path);
// Record r of a pair: false when the index can't be read there (missing,
// beyond its end, a read error) or its line is not whole yet, unless
// `damaged_ok` (the scan found it stays so: it reads as it is). A line
// beyond the log's end gives a COPY item with empty paths.
bool Read_pair_record(const Str& index_path, const Str& log_path, int64_t r, St_journal_item& out,
                      bool damaged_ok = false);

// The five cells of a record row: number and time, the kind's caption (with
// what became of the act: "Move (not done)", "Move (in part)"), the name,
// its folder and the destination.
DynAStr Row_cells(int64_t number, const St_journal_item& item, Act_state state = Act_state::Done);
const char* Kind_caption(Journal_kind kind);
Str State_caption(Journal_kind kind, Act_state state);
// A path without one trailing "/"; its last name; its folder with the "/".
Str Without_marker(const Str& path);
Str Last_name(const Str& path);
Str Folder_part(const Str& path);

// The record menu (menu-text format); "OPEN_DST" is disabled for a deletion,
// for a record without destination and for an act that never came.
Str Record_menu_text(const St_journal_item& item, Act_state state = Act_state::Done);

// What opening a record's folder aims at: the folder (ending with "/") and
// the name to select in it (a folder's with its "/").
enum class Open_entry { Source_command, Destination_command, Source_key, Destination_key };
struct Open_target {
    Str folder;
    Str name;
};
Open_target Target_of(Open_entry entry, const St_journal_item& item);

// The navigation keys' arithmetic: `current` (-1 none) and the table's
// current line before and after a key. `visible` is the table's visible line
// count; the answer keeps both when the key moves nothing.
struct Nav_state {
    int64_t current = -1;
    int64_t table_line = -1;
};
Nav_state Navigate(int64_t key_code, Nav_state s, int64_t count, int64_t visible);
bool Is_navigation_key(int64_t key_code);

// A column dragged to x from its left border: at least 10 points, at most
// the table's width.
double Dragged_width(double x, double left, double table_width);
// Rows a wheel step scrolls: three per step, at least one step whenever the wheel moved.
int64_t Wheel_rows(double delta);
}  // namespace kx_journal

class C_Journal : public C_Prototype {
    KX_CLASS(C_Journal)
public:
    // The index the cache belongs to: a switch of the pair makes a new index
    // file, which makes the cached numbers stale.
    dev_t Index_device = 0;
    ino_t Index_inode = 0;
    int64_t Record_count = 0;  // rows shown: one for each act the scan has read
    int64_t Pressed_column = -1;
    int64_t Resized_column = -1;
    DynARec<St_cached_record__C_Journal> Cache;  // by row, most recently used first
    int64_t Current = -1;
    // The widths the journal's own columns last had (points); empty until it
    // has shown them. Another view's widths never carry over.
    DynAReal Column_widths;
    // What the view asks for the log's path when no window answers it (it writes nothing).
    Ref<C_Journal_writer> Own_writer;

    void Init() override;
    void Release_fields() override;

    // ---- Tab-content operations.
    Str Kind_name() override;                                      // null-safe
    Str Tab_title() override;                                      // null-safe
    Str Get_path() override;                                       // null-safe
    bool Refresh_tick() override;                                  // null-safe
    bool Key_down() override;                                      // null-safe
    void Mouse_down(const St_point& at, int64_t button) override;  // null-safe
    void Mouse_up(const St_point& at, int64_t button) override;    // null-safe
    void Mouse_move(const St_point& at) override;                  // null-safe
    bool Double_click(const St_point& at) override;                // null-safe
    void Mouse_wheel(double delta) override;                       // null-safe
    void Scrolled() override;                                      // null-safe
    void Do_command(const Str& name) override;                     // null-safe
    void Setup_columns() override;                                 // null-safe
    bool Uses_table_painting() override;                           // null-safe
    int64_t Shown_count() override;                                // null-safe
    bool Shows_filter_bar() override;                              // null-safe
    double Paint_status_line() override;                           // null-safe
    void Prepare_row() override;                                   // null-safe

    // ---- Own operations.
    // The log's path, "" when the data folder is unusable.
    Str Log_path();
    // Makes row n's record the cache's first entry; false when it can't be read.
    bool Read_record(int64_t n);
    // The item of row n's record (an empty item when it can't be read).
    St_journal_item Record_item(int64_t n);
    // What became of row n's act; its record's number over both pairs (-1 none).
    kx_journal::Act_state Row_state(int64_t n) const;
    int64_t Row_record(int64_t n) const;
    // True while the scan of the journal runs or its answer is untaken.
    bool Scanning() const { return !scan_.Is_null(); }
    // Tests: waits at most ms for the scan to end (the next tick takes it).
    bool Wait_scan(int64_t ms) const { return scan_.Wait_ended(ms); }
    // Opens the folder a record entry aims at in a tab and selects the name.
    // A job looks whether the folder is there; the next tick opens it or
    // says it is missing.
    void Open_folder_of(kx_journal::Open_entry entry);
    // True while that look runs or its answer is untaken.
    bool Opening() const { return !folder_check_.Is_null(); }
    // Tests: waits at most ms for the look to end.
    bool Wait_opening(int64_t ms) const { return folder_check_.Wait_ended(ms); }

private:
    Host_ref Host() { return Host_of(Main_window); }
    // Takes the look's answer; true when a folder was opened.
    bool Take_folder_check();
    void Folder_missing(kx_journal::Open_entry entry, const Str& folder);
    Job<bool> folder_check_;
    // The scan of the records (a job: the window never reads the journal
    // as a whole), its state between scans, and what it found.
    struct Scan_answer {
        std::shared_ptr<kx_journal::Scan_state> state;
        kx_journal::Scan_update update;
    };
    Job<Scan_answer> scan_;
    std::shared_ptr<kx_journal::Scan_state> scan_state_;
    std::vector<int64_t> rows_;                 // row -> record number
    std::vector<kx_journal::Act_state> states_;  // by record number
    int64_t old_count_ = 0;                      // records of the old pair when scanned
    struct stat_key {
        dev_t dev = 0;
        ino_t ino = 0;
        int64_t size = -1;
    } scanned_cur_, scanned_old_;  // the indexes as the last scan began
    bool Take_scan();
    void Start_scan_if_changed(const Str& log);
    kx_journal::Open_target opening_;
    kx_journal::Open_entry opening_entry_ = kx_journal::Open_entry::Source_command;
    void Fill_row(int64_t row);
};
