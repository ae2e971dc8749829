#include "panel/directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <vector>

#include "base/files/descriptions.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/text/text.h"
#include "draw/paint_table.h"
#include "listing/cached_dir.h"
#include "listing/scan_cat.h"
#include "panel/computer.h"

KX_DEFINE(C_Directory)

Ref<C_Directory> C_Directory::Create_for_path(const Ref<C_Form>& main_window, const Str& path) {
    Ref<C_Directory> d = Make<C_Directory>();
    d->Content_mode = 1;
    d->Main_window = main_window;
    d->Path = Clean_path(path);
    d->Table = d->Window_editor();
    d->Reset_use_times();
    d->Last_own_change_time = Date_time_now();
    d->Refresh_tick();
    return d;
}

void C_Directory::Release_fields() {
    Names.Clear();
    Items.Clear();
    Visible.Clear();
    ++visible_edits_;
    Shown_totals_drop();
    Selected.Clear();
    Marker_names.Clear();
    Marker_levels.Clear();
    Cached = Ref<C_Cached_dir>();
    Filter_letter_bitmap = Ref<C_Bitmap>();
    Preview = Ref<C_Preview>();
    name_index_.Clear();
    letter_first_.clear();
    vanished_.clear();
    row_look_.Request_stop();
    row_look_ = Job<Row_look>();
    Descr_read_job.Request_stop();
    Descr_read_job = Job<std::string>();
    sort_keys_.clear();
    sorted_.Clear();
    merged_from_ = nullptr;
    // Pending pastes are dropped with the view; a running disk command ends unreported.
    for (Job<Paste_request>& job : Paste_jobs) job.Request_stop();
    Paste_jobs.clear();
    Link_make_job = Job<Os_error>();
    Link_target_job = Job<std::string>();
    Link_made_name = Str();
    Disk_work.Drop();
    C_Prototype::Release_fields();
}

bool Is_unfinished_extension(std::string_view list, std::string_view ext) {
    if (ext.size() < 2 || ext.front() != '.') return false;
    const Str wanted = Str_lower(ext);
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && list[i] == ' ') ++i;
        const size_t end = std::min(list.find(' ', i), list.size());
        if (end > i && Str_lower(list.substr(i, end - i)) == wanted) return true;
        i = end;
    }
    return false;
}

Str Description_file_in(const Str& folder, const Str& language) {
    return Str(Description_file_of_folder(folder.Text(), language.Text()));
}

// ---- Tab-content operations

Str C_Directory::Kind_name() {
    KX_NULL_RETURN(Str());
    return Str("Directory");
}

Str C_Directory::Get_path() {
    KX_NULL_RETURN(Str());
    return Path;
}

// Over three characters: "..." and the last name; shorter paths whole, less
// a trailing "/" ("/" itself stays).
Str C_Directory::Tab_title() {
    KX_NULL_RETURN(Str());
    const std::string_view p = Path.View();
    if (Text_char_count(p) > 3) {
        std::string_view body = p;
        if (body.size() > 1 && body.back() == '/') body.remove_suffix(1);
        const size_t slash = body.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? body : body.substr(slash + 1);
        return Str("...") + Str(last);
    }
    if (p.size() > 1 && p.back() == '/') return Str(p.substr(0, p.size() - 1));
    return Path;
}

// One level up: the Computer view from "/" and from a server or network
// mount root; "" for a path that is no folder.
Str C_Directory::Parent_path() {
    KX_NULL_RETURN(Str());
    return Parent_of(Path);
}

Str C_Directory::Parent_of(const Str& path) {
    if (Is_computer_path(path)) return Str();
    std::string_view body = path.View();
    if (!body.empty() && body.back() == '/') body.remove_suffix(1);
    // Above a volume's mount point (of any kind) stands the Computer view, as above "/".
    if (body.empty() || C_Cached_dir::Is_network_root(path) || Is_computer_volume_root(path)) return Str(kComputer_path);
    const size_t slash = body.rfind('/');
    if (slash == std::string_view::npos) return Str();
    return Str(body.substr(0, slash + 1));
}

bool C_Directory::Folder_gone() {
    KX_NULL_RETURN(false);
    if (Retired || Is_computer_path(Path) || Path.View().starts_with("smb://")) return false;
    if (C_Cached_dir::Is_network_path(Path)) return !Cached.Is_null() && Cached->Error_code == ENOENT;
    // A watched folder at rest is still there: its deletion or move would
    // have ended the rest.
    if (!Cached.Is_null() && !Cached->Scan.Is_null() && Cached->Scan->Resting()) return false;
    Job_budget budget(5);
    Gone_probe.Drain(budget, [&](Job_result<bool>& r) { Gone_seen = r.value; });
    const bool gone = Gone_seen && Gone_probe_path == Path;
    if (Gone_probe.Is_finished()) {
        if (Gone_probe_path != Path) Gone_seen = false;
        Gone_probe_path = Path;
        const std::string path = Path.Text();
        Gone_probe = Job<bool>::Start(Job_lane_of_path(path), [path](Job_context<bool>& c) {
            struct stat st {};
            if (kx_os::Fstatat(AT_FDCWD, path, &st, 0) == 0)
                c.Post(!S_ISDIR(st.st_mode));
            else
                c.Post(errno == ENOENT || errno == ENOTDIR);
        });
    }
    return gone;
}

bool C_Directory::Is_top_level() {
    KX_NULL_RETURN(false);
    return Is_computer_path(Path);
}

int64_t C_Directory::Shown_count() {
    KX_NULL_RETURN(0);
    return Visible.Count();
}
bool C_Directory::Shows_filter_bar() { return !Is_null_object(); }
bool C_Directory::Uses_table_painting() { return !Is_null_object(); }
void C_Directory::Paint_custom(const Ref<C_Canvas>&, const St_rect&) {}
void C_Directory::Do_command(const Str& name) {
    KX_NULL_RETURN();
    Menu_pending = false;  // the menu's command has come: the refresh may go on
    Run_command(name);
}

// ---- Selection

DynAStr C_Directory::Selection_text() {
    KX_NULL_RETURN(DynAStr());
    DynAStr names;
    for (int64_t p : Selected) names.Append(Names.Get(p));
    return names;
}

bool C_Directory::Set_selection_text(const DynAStr& names) {
    KX_NULL_RETURN(false);
    std::unordered_set<std::string, Name_hash, std::equal_to<>> wanted;
    int64_t wanted_count = 0;
    for (const Str& n : names) {
        if (n.View().empty()) continue;  // an empty piece names nothing
        wanted.insert(std::string(n.View()));
        ++wanted_count;
    }
    bool found = false;
    for (int64_t i = 0; i < Names.Count(); ++i) {
        if (!wanted.count(Names.Get(i).View())) continue;
        if (!found) Selected.Clear();
        found = true;
        Select_item(i);
    }
    const bool all = found && wanted_count == Selected.Count();
    Window_repaint(Str("EDITOR"));
    if (Selected.Count() > 0) Scroll_to_selected();
    return all;
}

// The flags of Select_item, made again when Selected changed by other means
// (its count, its last entry or the folder's size differ from the last look)
// or when `rebuild` asks. Only the flags set since the last making are
// cleared while they are few, so a key that selects one row in a large
// folder does not clear a flag per name.
const std::vector<uint32_t>& C_Directory::Selection_flags(bool rebuild) {
    const int64_t count = Selected.Count();
    const size_t names = static_cast<size_t>(std::max<int64_t>(Names.Count(), 0));
    const bool stale = selected_at_.size() != names || count != selected_count_seen_ ||
                       (count > 0 && Selected.Get(count - 1) != selected_last_seen_);
    if (stale || rebuild) {
        if (flagged_overflow_ || selected_at_.size() > names) {
            selected_at_.assign(names, 0);
        } else {
            for (const int32_t q : flagged_) selected_at_[static_cast<size_t>(q)] = 0;
            selected_at_.resize(names, 0);
        }
        flagged_.clear();
        flagged_overflow_ = false;
        for (int64_t k = 0; k < count; ++k) {
            const int64_t q = Selected.Get(k);
            if (q >= 0 && q < Names.Count() && selected_at_[static_cast<size_t>(q)] == 0) {
                selected_at_[static_cast<size_t>(q)] = static_cast<uint32_t>(k + 1);
                Flagged(q);
            }
        }
        selected_count_seen_ = count;
        selected_last_seen_ = count > 0 ? Selected.Get(count - 1) : -1;
    }
    return selected_at_;
}

void C_Directory::Flagged(int64_t position) {
    if (flagged_.size() < kFlagged_kept) flagged_.push_back(static_cast<int32_t>(position));
    else flagged_overflow_ = true;
}

// A flag per position (its place in Selected) keeps selecting many names
// linear; the index notices a Selected changed by other means by its count
// and last entry, and is made again.
void C_Directory::Select_item(int64_t position) {
    KX_NULL_RETURN();
    if (position < 0 || position >= Names.Count()) {
        if (!Selected.Contains(position)) Selected.Append(position);
        return;
    }
    const size_t p = static_cast<size_t>(position);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Selection_flags(attempt > 0);
        const int64_t at = selected_at_[p];
        if (at == 0) break;
        if (Selected.Get(at - 1) == position) return;
    }
    Selected.Append(position);
    selected_at_[p] = static_cast<uint32_t>(Selected.Count());
    Flagged(position);
    selected_count_seen_ = Selected.Count();
    selected_last_seen_ = position;
}

void C_Directory::Select_after_refresh(const DynAStr& names) {
    KX_NULL_RETURN();
    Pending_selection = names.Copy();
    Pending_selection_time = Date_time_now();
}

void C_Directory::Reset_use_times() {
    KX_NULL_RETURN();
    Oldest_use_time = Date_time_from_ms(0);
}

void C_Directory::Store_time_used_changed() {
    KX_NULL_RETURN();
    Reset_use_times();
    if (Cached.Is_null()) return;
    Cached->Store_time_used = Options.Store_time_used;
    Invalidate_listing();
}

void C_Directory::Invalidate_listing() {
    KX_NULL_RETURN();
    Visible_changed = true;
    Cached->Invalidate();
}

void C_Directory::Refilter_and_sort() {
    KX_NULL_RETURN();
    Rebuild_filter_bar(true);
    Sort(Visible.Count());
    Window_repaint(Str("EDITOR"));
}

int64_t C_Directory::Rows_per_column() {
    KX_NULL_RETURN(0);
    if (!Compact) return Visible.Count();
    const int64_t columns = Compact_column_count > 0 ? Compact_column_count : 1;
    return (Visible.Count() + columns - 1) / columns;
}

// ---- Positions

void C_Directory::Rebuild_name_index() {
    name_index_.Clear();
    name_index_.Reserve(Names.Count());
    for (int64_t i = 0; i < Names.Count(); ++i) name_index_.Insert(Names.Get(i).View(), i);
}

int64_t C_Directory::Position_of(const Str& name) {
    KX_NULL_RETURN(-1);
    // Other parts of the panel may change Names directly: a stale index is
    // noticed by its size, or on a miss by not finding the last name where it
    // is, and rebuilt. The index reads the names from Names, so a hit is
    // always the name itself.
    const auto name_at = [this](int64_t p) { return Names.Get(p).View(); };
    const int64_t n = Names.Count();
    if (name_index_.Size() != n) Rebuild_name_index();
    const int64_t at = name_index_.Find(name.View(), name_at);
    if (at >= 0 || n == 0 || name_index_.Find(name_at(n - 1), name_at) >= 0) return at;
    Rebuild_name_index();
    return name_index_.Find(name.View(), name_at);
}

void C_Directory::Remove_positions(const DynAInt& positions) {
    KX_NULL_RETURN();
    const int64_t n = Names.Count();
    std::vector<int64_t> remap(static_cast<size_t>(n), 0);
    bool any = false;
    for (int64_t p : positions) {
        if (p >= 0 && p < n) {
            remap[static_cast<size_t>(p)] = -1;
            any = true;
        }
    }
    if (!any) return;
    // The cursor stays on its item while rows above it go; when its own item
    // goes, it stands on the row that takes the item's place.
    const Ref<C_Paint_table> table = Table.Lock();
    const int64_t cursor = table.Is_null() || Compact ? -1 : table->Current_line();
    int64_t cursor_after = -1;
    if (cursor >= 0 && cursor < Visible.Count()) {
        cursor_after = 0;
        for (int64_t r = 0; r < cursor; ++r) {
            const int64_t p = Visible.Get(r);
            if (p >= 0 && p < n && remap[static_cast<size_t>(p)] == 0) ++cursor_after;
        }
    }
    std::vector<Str>& names = Names.Kx_storage();
    std::vector<File_info_rec>& items = Items.Kx_storage();
    int64_t kept = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (remap[static_cast<size_t>(i)] < 0) continue;
        remap[static_cast<size_t>(i)] = kept;
        if (kept != i) {
            names[static_cast<size_t>(kept)] = std::move(names[static_cast<size_t>(i)]);
            if (i < static_cast<int64_t>(items.size()))
                items[static_cast<size_t>(kept)] = items[static_cast<size_t>(i)];
        }
        ++kept;
    }
    names.resize(static_cast<size_t>(kept));
    if (static_cast<int64_t>(items.size()) > kept) items.resize(static_cast<size_t>(kept));
    if (static_cast<int64_t>(sort_keys_.size()) >= n) {
        for (int64_t i = 0; i < n; ++i) {
            const int64_t to = remap[static_cast<size_t>(i)];
            if (to >= 0 && to != i) sort_keys_[static_cast<size_t>(to)] = std::move(sort_keys_[static_cast<size_t>(i)]);
        }
        sort_keys_.resize(static_cast<size_t>(kept));
    }
    sorted_.Clear();  // its positions moved
    auto fix = [&](DynAInt& list) {
        std::vector<int64_t>& v = list.Kx_storage();
        size_t out = 0;
        for (int64_t p : v) {
            if (p < 0 || p >= n || remap[static_cast<size_t>(p)] < 0) continue;
            v[out++] = remap[static_cast<size_t>(p)];
        }
        v.resize(out);
    };
    fix(Visible);
    ++visible_edits_;
    Shown_totals_drop();
    fix(Selected);
    Rebuild_name_index();
    cursor_after = std::min(cursor_after, Visible.Count() - 1);
    if (cursor_after >= 0 && cursor_after != cursor) table->Set_current_line(cursor_after);
}
