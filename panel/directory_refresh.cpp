// The refresh tick: throttling, vanished rows, the merge of the folder
// cache's listing, and the pending selection restored after it.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/system/memory.h"
#include "content/colors.h"
#include "listing/cached_dir.h"
#include "listing/scan_cat.h"
#include "panel/directory.h"
#include "runtime/exceptions.h"

namespace {



double Ms_between(Date_time earlier, Date_time later) { return Date_time_to_ms(later) - Date_time_to_ms(earlier); }

// The time this thread has run, in ms.
double Thread_cpu_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The cache's folder is watched, no pass runs and no change was reported.
bool Folder_rests(const Ref<C_Cached_dir>& cached) {
    return !cached.Is_null() && !cached->Scan.Is_null() && cached->Scan->Resting();
}

// A tick that takes in a large listing should use at most this much of its
// turn: a key pressed meanwhile waits for the tick and the paint after it,
// and the whole turn should stay under 50 ms, on a busy machine too. The
// work after a step grows with the names it brought (merging, keys,
// sorting), so the cache's steps are held to the names that fit, learnt from
// ticks that brought enough to tell; the step's time budget moves between
// its bounds too, from a modest first step (the tick's cost is not known yet).
constexpr double kTick_goal_ms = C_Directory::kTick_goal_ms;
constexpr double kLeast_step_budget_ms = 8.0;
constexpr double kFirst_step_budget_ms = 10.0;
constexpr int64_t kFirst_step_cap = 5000;
constexpr int64_t kLeast_step_cap = 1000;
constexpr int64_t kNames_to_learn_from = 500;
// The filter bar's numbers follow a growing listing at this pace (and at
// its end); its buttons show at once.
constexpr double kFilter_counts_ms = 1000.0;
// A folder a job of this window changes is re-listed at most this often.
constexpr double kJob_relist_ms = 1000.0;
// A new listing's ticks come sooner for this long while it has brought nothing.
constexpr double kFirst_rows_wait_ms = 1000.0;
// A listing under way counts as such until it has brought nothing for this long.
constexpr double kListing_pause_ms = 500.0;
// Ticks at least this long tell whether the machine is busy (shorter ones
// are too short to tell a wait from noise).
constexpr double kBusy_probe_ms = 15.0;

// A tick's changes of the line count leave the table's picture alone for
// their span: the tick repaints the lines that changed.
class Keep_table_picture {
public:
    explicit Keep_table_picture(Ref<C_Paint_table> table) : table_(std::move(table)) {
        if (table_.Is_null()) return;
        was_ = table_->Keep_picture;
        table_->Keep_picture = 1;
    }
    ~Keep_table_picture() {
        if (!table_.Is_null()) table_->Keep_picture = was_;
    }
    Keep_table_picture(const Keep_table_picture&) = delete;
    Keep_table_picture& operator=(const Keep_table_picture&) = delete;

private:
    Ref<C_Paint_table> table_;
    uint8_t was_ = 0;
};

}  // namespace

Str C_Directory::In_folder(const Str& folder, const Str& name) {
    if (folder.View().empty() || folder.View().back() == '/') return folder + name;
    return folder + "/" + name;
}

bool C_Directory::Refresh_tick() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (Retired) return false;
    try {
        Read_window_options();
        Take_descriptions_outcome();
        Take_description_text();
        Take_paste_names();
        Take_link_answers();
        Take_open_kind();
        Disk_work.Take(Host());
        list_fits_.Take();
        const Date_time now = Date_time_now();
        // Delete_window_shown stays while the delete window works on items
        // handed over from here: the main window's tick clears it once the
        // window is hidden, and has the folder read again.
        {
            // Names still awaited stay for the full refresh below. A selection
            // made whole is done: applied again, it would scroll to itself
            // over the first row it has just brought back.
            const DynAStr pending = Pending_selection.Copy();
            Apply_pending_selection();
            if (Pending_selection.Count() > 0) Pending_selection = pending;
        }
        if (Throttled(now)) return false;
        // A copy or move of this window is changing the folder: each pass
        // would read the whole folder beside the job, contending with it for
        // the folder, and each merge would repaint rows about to change
        // again. The rows follow at a slower pace until the job ends.
        if (Ms_between(Last_refresh_time, now) < kJob_relist_ms && Window_job_changes_folder()) return false;
        // A watched folder at rest is as the cache last read it: no row on
        // screen is looked up (the idle tick makes no file-system call).
        const bool rested = Folder_rests(Cached);
        if (!rested && Drop_vanished_rows()) Rows_memo_drop();
        if (Filter_bar_changed) {
            Filter_bar_changed = false;
            Window_repaint(Str("FILTERS"));
        }
        if (First_refresh_time.value == 0) First_refresh_time = now;
        if ((Ms_between(Last_refresh_time, now) > 2000 || Ms_between(Last_own_change_time, now) < 200) &&
            !Window_timer_is_fast()) {
            Fast_timer_requested = true;
            Window_request_fast_timer();
        }
        if (Pressed_open_with >= 0) {
            Pressed_open_with = -1;
            Window_repaint(Str("EDITOR"));
            Window_repaint(Str("STATUS"));
        }
        if (Menu_pending) {
            Apply_pending_selection();
            return false;
        }

        // Full refresh.
        Last_refresh_time = now;
        if (Cached.Is_null()) {
            Cached = Make<C_Cached_dir>();
            Cached->Path = Path;
            Cached->Store_time_used = Options.Store_time_used;
            Cached->Set_step_budget(kFirst_step_budget_ms);
            Cached->Set_step_cap(kFirst_step_cap);
            Cached->Start_listing();
            merged_from_ = nullptr;  // a new cache is read whole
        }
        // The lines are repainted below, those that changed.
        Keep_table_picture keep(Table.Lock());
        const auto work_start = std::chrono::steady_clock::now();
        const double cpu_start = Thread_cpu_ms();
        const int64_t cache_count_before = Cached->Count();
        Cached->Poll_listing();
        // The poll took the watch's news of a change: the rows on screen are
        // looked up now, so one that went is gone within this tick.
        if (rested && !Folder_rests(Cached) && Drop_vanished_rows()) Rows_memo_drop();
        bool changed = Merge_cache_listing(now);
        const bool was_complete = Listing_complete;
        if (Cached->Listing_complete()) {
            Listing_complete = true;
            // Names the cache lacks come only from a whole merge (it removed
            // some, or ours changed otherwise) or wait for its error to clear.
            const bool error_now = !Cached->Listing_error.View().empty();
            if (whole_merge_pending_ || error_now != drop_saw_error_ || !drop_ran_) {
                drop_ran_ = true;
                drop_saw_error_ = error_now;
                whole_merge_pending_ = false;
                if (Drop_names_missing_from_cache()) {
                    Rows_memo_drop();
                    changed = true;
                }
                merged_count_ = Names.Count();
            }
        }
        if (Filter_buttons.Count() == 0) Filter_bar_dirty = true;
        if (Filter_bar_dirty) {
            Update_filter_bar(true);
            Window_repaint(Str("STATUS"));
            filter_counts_stale_ = true;
        }
        if (changed || Pending_selection.Count() > 0) {
            Reset_use_times();
            // Each row's last-use stripes are measured against all items.
            if (Options.Store_time_used) Window_repaint(Str("EDITOR"));
        }
        if (filter_counts_stale_ && Window_filter_bar_is_mine() &&
            (Listing_complete || Ms_between(filter_painted_at_, now) >= kFilter_counts_ms))
            Window_repaint(Str("FILTERS"));
        // What this tick changed is known: the rows are brought up to date from it.
        tick_update_ = true;
        Update_visible_items();
        tick_update_ = false;
        listed_whole_ = listed_whole_ || Listing_complete;
        if (Listing_complete && !was_complete) Fit_lists_to_listing();
        // A first row left waits for the whole listing: this tick may have made it whole.
        if (Pending_selection.Count() > 0 || Pending_top_row >= 0) Apply_pending_selection();
        Repaint_changed_lines();
        Steer_step_budget(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - work_start).count(),
                          Thread_cpu_ms() - cpu_start, Cached->Count() - cache_count_before);
    } catch (const std::exception& e) {
        // The panel stays usable: the next tick tries again.
        tick_update_ = false;
        Error_log_add(e);
    }
    return false;
}

// Only briefly: a folder that brings nothing for a while (a slow mount, a
// hung one) is asked at the usual pace.
bool C_Directory::Awaits_first_rows() {
    KX_NULL_RETURN(false);
    if (Retired || Cached.Is_null() || Listing_complete || Names.Count() > 0) return false;
    return Ms_between(First_refresh_time, Date_time_now()) < kFirst_rows_wait_ms;
}

// A listing that stalls (a slow or hung mount) brings nothing: its ticks
// go back to the usual pace soon after. So do they on a busy machine: a
// thread that asks for more than its share of a contended core is made to
// wait the longer for it, and a tick that waits is a stalled window.
bool C_Directory::Listing_under_way() {
    KX_NULL_RETURN(false);
    if (Retired || Cached.Is_null() || Listing_complete || names_brought_at_.value == 0 || busy_machine_) return false;
    return Ms_between(names_brought_at_, Date_time_now()) < kListing_pause_ms;
}

// Listed whole, its watch resting, no change of its own just made and no
// selection waiting for names: a change on disk wakes the watch, which any
// tick takes, so the fast pace would only look at the same rows again.
bool C_Directory::Resting() {
    KX_NULL_RETURN(false);
    if (Retired || !Listing_complete || !Folder_rests(Cached) || Pending_selection.Count() > 0 || Menu_pending)
        return false;
    return Ms_between(Last_own_change_time, Date_time_now()) >= 200;
}

// A long tick shrinks the next step's budget in proportion, a short one lets
// it grow back. The cost per name brought is believed at once when it rises
// and by halves when it falls, so a busy machine's slow ticks set the pace.
// A tick that took far longer than the thread ran spent it waiting for a
// core: the machine is busy.
void C_Directory::Steer_step_budget(double tick_ms, double cpu_ms, int64_t names_brought) {
    if (names_brought > 0) names_brought_at_ = Date_time_now();
    if (tick_ms >= kBusy_probe_ms) busy_machine_ = tick_ms > 1.5 * cpu_ms + 5.0;
    if (Cached.Is_null()) return;
    const double budget = Cached->Step_budget();
    const double next = Next_step_budget(budget, tick_ms);
    if (next != budget) Cached->Set_step_budget(next);
    if (names_brought < kNames_to_learn_from) return;
    const double per_name = tick_ms / static_cast<double>(names_brought);
    tick_ms_per_name_ = per_name > tick_ms_per_name_ ? per_name : (tick_ms_per_name_ + per_name) / 2;
    Cached->Set_step_cap(std::max(kLeast_step_cap, static_cast<int64_t>(kTick_goal_ms / tick_ms_per_name_)));
}

double C_Directory::Next_step_budget(double budget, double tick_ms) {
    return std::clamp(budget * kTick_goal_ms / std::max(tick_ms, 1.0), kLeast_step_budget_ms,
                      C_Cached_dir::kStep_budget_ms);
}

// A busy interface is not slowed by refreshes: ticks wait for 500 ms of calm
// after mouse movement and the tab menu, except just after an own change.
bool C_Directory::Throttled(Date_time now) {
    if (Ms_between(Last_own_change_time, now) <= 200) return false;
    return Ms_between(Last_tab_menu_time, now) < 500 || Ms_between(Last_mouse_move_time, now) < 500;
}

// Only the rows on screen are checked, so a look costs a few look-ups however
// large the folder is. The look is a job's: a look-up may wait on a slow or
// hung disk, and the window never waits on one. Its findings are taken by a
// later tick. On a network or CD file system the cache's passes, read by a
// worker, report what vanished.
bool C_Directory::Drop_vanished_rows() {
    if (C_Cached_dir::Is_network_path(Path)) return false;
    const bool dropped = Take_row_look();
    if (row_look_.Is_null()) Start_row_look();
    return dropped;
}

bool C_Directory::Take_row_look() {
    if (row_look_.Is_null()) return false;
    Row_look found;
    bool have = false;
    Job_budget budget(2);
    row_look_.Drain(budget, [&](Job_result<Row_look>& r) {
        found = std::move(r.value);
        have = true;
    });
    if (row_look_.Is_finished()) row_look_ = Job<Row_look>();
    if (!have || row_look_path_ != Path) return false;
    // Made again: a whole merge brings them back.
    for (const std::string& n : found.back)
        if (vanished_.erase(n) > 0) merged_from_ = nullptr;
    DynAInt gone;
    for (const std::string& n : found.gone) {
        const int64_t p = Position_of(Str(n));
        if (p >= 0) gone.Append(p);
    }
    if (gone.Count() == 0) return false;
    for (int64_t p : gone) vanished_.insert(std::string(Names.Get(p).View()));
    Filter_tally_drop();
    Remove_positions(gone);
    return true;
}

void C_Directory::Start_row_look() {
    Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    const int64_t first = table->First_visible_line();
    const int64_t last = first + table->Visible_line_count() - 1;
    const int64_t per_column = Rows_per_column();
    const int64_t columns = Compact ? Compact_column_count : 1;
    std::vector<std::string> rows, again;
    for (int64_t line = first; line <= last; ++line) {
        for (int64_t k = 0; k < columns; ++k) {
            const int64_t row = line + k * per_column;
            if (row < 0 || row >= Visible.Count()) continue;
            rows.push_back(Names.Get(Visible.Get(row)).Text());
        }
    }
    // A name the cache has let go of comes back as new, if it does.
    if (!Cached.Is_null())
        for (const std::string& v : vanished_)
            if (Cached->Position_of(v) >= 0) again.push_back(v);
    if (rows.empty() && again.empty()) return;
    row_look_path_ = Path;
    std::string folder = Path.Text();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    row_look_ = Job<Row_look>::Start(
        Job_lane_of_path(folder), [folder, rows = std::move(rows), again = std::move(again)](Job_context<Row_look>& c) {
            Row_look r;
            for (const std::string& n : rows) {
                if (!c.Go_on()) return;
                if (!kx_colors::Listed_entry_exists(folder + n)) r.gone.push_back(n);
            }
            for (const std::string& n : again)
                if (kx_colors::Listed_entry_exists(folder + n)) r.back.push_back(n);
            c.Post(std::move(r));
        });
}

// Only what the cache changed since the last merge is looked at: appended
// names, items it updated, and names the on-screen check is guarding. The
// whole listing is read again when the cache moved positions (a removal) or
// this panel's own names changed by other means since.
bool C_Directory::Merge_cache_listing(Date_time now) {
    const C_Cached_dir* cache = Cached.Get();
    const bool same_source = cache == merged_from_ && Names.Count() == merged_count_;
    if (same_source && Cached->Generation() == merged_generation_ && vanished_.empty()) return false;
    Reserve_ahead(Cached->Room_ahead(), Cached->Expected_count());
    std::vector<int64_t> todo;
    const bool partial = same_source && Cached->Changes_since(merged_generation_, todo);
    bool changed = false;
    if (partial) {
        for (int64_t k = merged_cache_count_; k < Cached->Count(); ++k) todo.push_back(k);
        for (const std::string& v : vanished_) todo.push_back(Cached->Position_of(v));
        for (size_t i = 0; i < todo.size(); ++i) {
            // A look-up a few names on is started now: the reads of a large
            // index overlap instead of waiting one by one.
            if (i + 16 < todo.size()) name_index_.Prefetch(Cached->Name(todo[i + 16]).View());
            changed = Merge_cache_name(now, todo[i]) || changed;
        }
    } else {
        for (int64_t k = 0; k < Cached->Count(); ++k) changed = Merge_cache_name(now, k) || changed;
        whole_merge_pending_ = true;
        Rows_memo_drop();
    }
    merged_from_ = cache;
    merged_generation_ = Cached->Generation();
    merged_cache_count_ = Cached->Count();
    merged_count_ = Names.Count();
    return changed;
}

// The lists a large listing fills grow once, when its size is known, rather
// than doubling in whichever ticks cross a power of two.
void C_Directory::Reserve_ahead(int64_t room, int64_t expected) {
    if (room <= Names.Count()) return;
    const auto n = static_cast<size_t>(room);
    Names.Kx_storage().reserve(n);
    Items.Kx_storage().reserve(n);
    Visible.Kx_storage().reserve(n);
    // The index only to the count known (see C_Cached_dir::Reserve_ahead).
    name_index_.Reserve(expected);
    // The lists kept per name beside them, which would otherwise double
    // (a copy of the whole list inside one tick) as a large folder comes in.
    sort_leads_.reserve(n);
    row_flags_.reserve(n);
    room_ahead_ = std::max(room_ahead_, n);  // for the lists made later (Reserve_room)
}

// Once the listing is whole, the lists sized ahead of it by the folder's
// guess of its size (or grown by doubling) keep only a little spare room:
// each is copied once, here, instead of holding up to twice the folder.
void C_Directory::Fit_lists_to_listing() {
    room_ahead_ = 0;
    // The large lists are fitted by later ticks: a job makes their blocks.
    list_fits_.Cancel();
    list_fits_.Add(Names.Kx_storage(), Names);
    list_fits_.Add(Items.Kx_storage(), Items);
    list_fits_.Add(Visible.Kx_storage(), Visible);
    list_fits_.Add(row_index_.row_of);
    list_fits_.Start();
    const size_t keyed = sort_keys_.size();
    Drop_sort_keys();
    Drop_spare_room(selected_at_);
    Drop_spare_room(rows_growth_.added);
    Rows_memo_fit();
    Shown_totals_fit();
    // The keys were small blocks among the heap's live ones: a megabyte and
    // more of them is given back to the system once, by a job (a trim of a
    // large heap takes milliseconds).
    if (keyed >= kKeys_worth_returning)
        (void)Job<bool>::Start(Job_lane_local(), [](Job_context<bool>&) { Return_free_memory(); });
}

// One name of the cache's listing: its item updated, or the name appended.
bool C_Directory::Merge_cache_name(Date_time now, int64_t k) {
    if (k < 0 || k >= Cached->Count()) return false;
    const Str& name = Cached->Name(k);
    const int64_t at = Position_of(name);
    if (at >= 0) {
        const File_info_rec before = Items.Get(at);
        const File_info_rec after = Cached->Item(k);
        // A new size or time can move the row in a size or date order.
        if (before.size != after.size || before.modified.value != after.modified.value) Visible_changed = true;
        Items.Set(at, after);
        Filter_tally_item_changed(at, before);
        Shown_totals_item_changed(at, before);
        Rows_memo_item_changed(at);
        return false;
    }
    // Kept out until a look finds it made again.
    if (!vanished_.empty() && vanished_.count(name.View()) != 0) return false;
    const int64_t p = Names.Count();
    Names.Append(name);
    Items.Append(Cached->Item(k));
    // The look-up above left the index in step: one insert keeps it so,
    // where a rebuild per appended name would make a first listing quadratic.
    if (name_index_.Size() == p) name_index_.Insert(name.View(), p);
    if (Item_passes(now, p)) {
        Visible_changed = true;
        Visible.Append(p);
    }
    Filter_bar_dirty = true;
    return true;
}

// Once the cache has seen the whole folder, names it no longer lists are
// gone. A folder that can't be listed delivers nothing: its names stay.
bool C_Directory::Drop_names_missing_from_cache() {
    if (!Cached->Listing_error.View().empty()) return false;
    // The merge just took in every name the cache lists (none is held back as
    // vanished): as many names here means these are exactly the cache's.
    if (vanished_.empty() && merged_from_ == Cached.Get() && merged_cache_count_ == Cached->Count() &&
        Names.Count() == Cached->Count())
        return false;
    // The cache's own index answers: no set of its names is made here.
    const auto listed = [this](std::string_view n) { return Cached->Position_of(n) >= 0; };
    // A name the cache has let go of needs no more guarding.
    for (auto v = vanished_.begin(); v != vanished_.end();) v = listed(*v) ? std::next(v) : vanished_.erase(v);
    DynAInt gone;
    for (int64_t i = Names.Count() - 1; i >= 0; --i)
        if (!listed(Names.Get(i).View())) gone.Append(i);
    if (gone.Count() == 0) return false;
    Filter_tally_drop();
    Remove_positions(gone);
    Filter_bar_dirty = true;
    return true;
}

void C_Directory::Apply_pending_selection() {
    KX_NULL_RETURN();
    if (Pending_selection.Count() == 0) {
        Apply_pending_view();
        return;
    }
    const bool all = Set_selection_text(Pending_selection);
    if (!all && Ms_between(Pending_selection_time, Date_time_now()) <= 3000) return;

    // Names still missing stay pending until the listing is complete.
    Str last;
    std::unordered_set<std::string_view> selected;
    for (int64_t p : Selected) selected.insert(Names.Get(p).View());
    DynAStr remaining;
    for (const Str& n : Pending_selection) {
        if (n.View().empty()) continue;
        last = n;
        if (!selected.count(n.View())) remaining.Append(n);
    }
    if (Listing_complete) remaining.Clear();
    Pending_selection = remaining;

    if (Pending_filters.Count() > 0) {
        Rebuild_filter_bar(true);
        Apply_filters_text(Pending_filters);
        Pending_filters.Clear();
    }
    Ref<C_Paint_table> table = Table.Lock();
    bool centred = false;
    if (Pending_scroll_to_selected) {
        Pending_scroll_to_selected = false;
        for (int64_t r = 0; r < Visible.Count(); ++r) {
            if (Names.Get(Visible.Get(r)) == last) {
                Pending_top_row = r - table->Visible_line_count() / 2;
                centred = true;
                break;
            }
        }
    }
    // A first row left earlier waits for the whole listing, as without names
    // to wait for: a shorter list would cut it.
    if (!centred && !Listing_complete) {
        Update_visible_items();
        return;
    }
    // Forced: the selection above has just scrolled its item into view, and
    // the asked-for row must not wait out that scroll's 100 ms.
    if (Pending_top_row >= 0 && Pending_top_row != table->First_visible_line() && Pending_top_row < Visible.Count() &&
        !User_scrolled)
        Scroll_to_top_row(true, Pending_top_row);
    Pending_top_row = -1;
    Update_visible_items();
}

// Without names to wait for, the filters come back at once and the first
// row once the listing is whole (a shorter list would cut it).
void C_Directory::Apply_pending_view() {
    KX_NULL_RETURN();
    if (Pending_filters.Count() > 0) {
        Rebuild_filter_bar(true);
        const Filter_list filters = Pending_filters.Clone();
        Pending_filters.Clear();
        Apply_filters_text(filters);
    }
    if (Pending_top_row < 0 || !Listing_complete) return;
    if (Pending_top_row < Visible.Count() && !User_scrolled) Scroll_to_top_row(true, Pending_top_row);
    Pending_top_row = -1;
}

void C_Directory::Scroll_to_top_row(bool force, int64_t row) {
    KX_NULL_RETURN();
    Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null() || table->First_visible_line() == row) return;
    const Date_time now = Date_time_now();
    if (!force && Ms_between(Last_scroll_time, now) < 100) return;
    const int64_t per_column = Rows_per_column();
    const int64_t line = per_column > 0 ? row % per_column : row;
    table->Set_first_visible_line(line);
    table->Set_current_line(line);
    Window_repaint(Str("EDITOR"));
    Last_scroll_time = now;
}

void C_Directory::Scroll_to_selected() {
    KX_NULL_RETURN();
    Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null() || Selected.Count() == 0) return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int64_t r = Visible.Index_of(Selected.Get(0));
        if (r >= 0) {
            const int64_t per_column = Rows_per_column();
            const int64_t line = per_column > 0 ? r % per_column : r;
            table->Set_current_line(line);
            const int64_t first = table->First_visible_line();
            const int64_t shown = table->Visible_line_count();
            if (line < first) Scroll_to_top_row(false, r);
            if (r - first - shown > 0) Scroll_to_top_row(false, r - shown + 1 > 0 ? r - shown + 1 : 0);
            return;
        }
        if (Active_filters.Count() == 0) return;
        Active_filters.Clear();
        Update_visible_items();
    }
}
