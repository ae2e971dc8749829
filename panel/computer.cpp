// The Computer view's volume list: the scan that follows the mounts, the
// probe worker that reads labels and sizes, selection and layout.
#include "panel/computer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <utility>

#include "base/system/volumes.h"
#include "base/text/ui_text_ids.h"
#include "draw/paint_table.h"

KX_DEFINE(C_Computer)

namespace {

// Holds an empty function until one is set; callers then fall back to System_computer_volumes.
// Being a local static, it is built on first use.
Computer_volume_source& Source() {
    static Computer_volume_source source;  // the window's thread only
    return source;
}

// Atomic, so it can be exchanged while other threads exist. Start_probe copies the value into each
// job, so a change affects only probes started later.
std::atomic<Computer_volume_prober> g_prober{nullptr};

// Runs inside a probe job, because a slow disk can hold up any of these three reads.
Volume_probe_result System_probe(const Str& root) {
    Volume_probe_result r;
    r.label = Drive_volume_label(root);
    r.total = Drive_total_size(root);
    r.free = Drive_free_space(root);
    return r;
}

// Network and CD volumes are never asked: a server or a spinning-up disc
// would keep the worker waiting.
bool Is_probed(uint8_t type) { return type != kDrive_remote && type != kDrive_cdrom; }

// The caret out of sight left of the rows: the view draws its own mark.
constexpr double kCaret_hidden = -4;

}  // namespace

void Set_computer_volume_source(Computer_volume_source source) { Source() = std::move(source); }
void Set_computer_volume_prober(Computer_volume_prober prober) { g_prober = prober; }

std::vector<Computer_volume> System_computer_volumes() {
    std::vector<Computer_volume> out;
    for (const Volume_info& v : Volume_list()) {
        // The mount table's own type, read once per change of the mounts.
        const uint8_t type = Mount_type_of(v.mount_point.View());
        // Mounts of unknown type are left out of the view altogether.
        if (type == kDrive_unknown) continue;
        out.push_back({v.mount_point, type});
    }
    return out;
}

// Trailing slashes are cut before comparing, so "/mnt/usb/" matches the root "/mnt/usb", while "/"
// alone stays as it is. The volumes are listed again on each call, so the answer follows the
// current mounts.
bool Is_computer_volume_root(const Str& path) {
    std::string_view p = path.View();
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const Computer_volume_source& source = Source();
    for (const Computer_volume& v : source ? source() : System_computer_volumes())
        if (v.root.View() == p) return true;
    return false;
}

// ---- Creation

Ref<C_Computer> C_Computer::Create(const Ref<C_Form>& main_window, const Ref<C_Paint_table>& table) {
    const Ref<C_Computer> view = Make<C_Computer>();
    view->Main_window = main_window;
    view->Table = table;
    // The first tick fills the rows at once. Labels and sizes arrive on a later tick, since their
    // probes are only started here.
    view->Refresh_tick();
    return view;
}

void C_Computer::Init() {
    C_Directory::Init();
    Content_mode = 0;
    Path = kComputer_path;
}

void C_Computer::Release_fields() {
    Drives.Clear();
    Current_drive = Str();
    // A probe stuck on a dying disk ends on its own; it is not waited for.
    for (auto& [root, job] : probes_) job.Request_stop();
    probes_.clear();
    probed_.clear();
    C_Directory::Release_fields();
}

Str C_Computer::Tab_title() {
    KX_NULL_RETURN(Str());
    return Ui_text(Ui_id("Computer_contains_disks", "Computer_label"));
}

Str C_Computer::Get_path() {
    KX_NULL_RETURN(Str());
    return Path.Empty() ? Str(kComputer_path) : Path;
}

// ---- The scan

bool C_Computer::Refresh_tick() {
    // The order matters: finished probes are taken first so that the merge can put their figures
    // into the rows, and new probes start after the merge so that a volume just mounted is asked
    // in the same tick. Returns true only when a row's shown content changed.
    KX_NULL_RETURN(false);
    if (Retired) return false;
    KX_HOLD_SELF();
    // Virtual rows switched on mean the table is not laid out for this view; Setup_columns turns
    // them off again.
    if (Table->Virtual_rows && Is_shown()) Setup_columns();
    // Must be taken before the results and the merge, or the comparison at the end would miss what
    // they changed.
    const std::vector<std::string> before = Rows_shown();
    Take_probe_results();
    Disk_work.Take(Host());
    const Computer_volume_source& source = Source();
    (void)Merge_volumes(source ? source() : System_computer_volumes());
    Start_probe();
    // A mount that came or went changes the rows the table offers.
    if (Is_shown() && Table->Line_count() != Drives.Count()) Setup_columns();
    // A tick that changed no row paints nothing: an idle window stays still.
    if (Rows_shown() == before) return false;
    if (Is_shown()) Table->Invalidate();
    return true;
}

// One string per row with what the view shows of it, for comparing two moments. With 500 bytes in
// total and 125 free the used share is 7500; an unknown total gives -1, which differs from an
// empty disk's 0.
std::vector<std::string> C_Computer::Rows_shown() {
    std::vector<std::string> rows;
    for (int64_t i = 0; i < Drives.Count(); ++i) {
        const St_disk__C_Computer d = Drives.Get(i);
        // The bar's used share to a ten-thousandth: finer than any bar's pixels.
        const long long used = d.Total_bytes > 0 ? std::llround(10000 * (1 - d.Free_bytes / d.Total_bytes)) : -1;
        rows.push_back(d.Root.Text() + '\n' + kx_computer::Label_caption(d).Text() + '\n' + Figures_text(d).Text() + '\n' +
                       std::to_string(d.Disk_type) + ' ' + std::to_string(used));
    }
    return rows;
}

// Updates the rows in place: known volumes keep their position, new ones go to the end, and those
// no longer listed are removed.
bool C_Computer::Merge_volumes(const std::vector<Computer_volume>& volumes) {
    // The cursor stays on its volume when rows above it go.
    const int64_t line = Table.Is_null() ? -1 : Table->Current_line();
    // Remembers the volume by its root, because the row number may mean another volume after the
    // merge.
    const Str at_cursor = line >= 0 && line < Drives.Count() ? Drives.Get(line).Root : Str();
    bool found = false;
    for (const Computer_volume& v : volumes) {
        St_disk__C_Computer disk;
        disk.Root = v.root;
        disk.Disk_type = v.type;
        found = false;
        for (int64_t i = 0; i < Drives.Count(); ++i) {
            // A copy that still carries the earlier label and sizes, so they stay visible when
            // there is no newer result; Set writes it back.
            St_disk__C_Computer known = Drives.Get(i);
            if (known.Root != disk.Root) continue;
            known.Disk_type = disk.Disk_type;
            Drives.Set(i, Disk_info(known));
            found = true;
            break;
        }
        if (!found) Drives.Append(Disk_info(disk));
    }
    // Unmounted volumes go, from the last row up.
    for (int64_t i = Drives.Count() - 1; i >= 0; --i) {
        // Going upwards, a deletion shifts only rows that were already checked.
        const Str root = Drives.Get(i).Root;
        bool listed = false;
        for (const Computer_volume& v : volumes) listed = listed || v.root == root;
        if (!listed) Drives.Delete_range(i, 1);
    }
    if (!at_cursor.Empty())
        for (int64_t i = 0; i < Drives.Count(); ++i)
            if (Drives.Get(i).Root == at_cursor) {
                // If the volume on row 3 moved to row 2 because one above it went, the cursor
                // follows it. When its own volume is gone, the cursor is not set here.
                if (i != line) Table->Set_current_line(i);
                break;
            }
    return found;
}

// Returns the record with the last probed label and sizes filled in. Types that are not probed,
// and volumes without a result yet, come back unchanged.
St_disk__C_Computer C_Computer::Disk_info(const St_disk__C_Computer& disk) {
    St_disk__C_Computer copy = disk;
    if (Is_null_object() || !Is_probed(copy.Disk_type)) return copy;
    for (const Probed& p : probed_) {
        if (p.root != copy.Root.View()) continue;
        copy.Label = p.result.label;
        copy.Total_bytes = p.result.total;
        copy.Free_bytes = p.result.free;
        break;
    }
    return copy;
}

// Moves posted results into probed_, one entry per root with a newer result replacing the older.
// Removing a finished job is what lets Start_probe ask that volume again.
void C_Computer::Take_probe_results() {
    const Job_budget budget(20);
    for (auto it = probes_.begin(); it != probes_.end();) {
        it->second.Drain(budget, [&](Job_result<Volume_probe_result>& r) {
            auto known = std::find_if(probed_.begin(), probed_.end(), [&](const Probed& p) { return p.root == it->first; });
            if (known == probed_.end()) known = probed_.insert(probed_.end(), Probed{it->first, {}});
            known->result = r.value;
        });
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        it = it->second.Is_finished() ? probes_.erase(it) : std::next(it);
    }
}

void C_Computer::Start_probe() {
    const Computer_volume_prober prober = g_prober.load();
    for (int64_t i = 0; i < Drives.Count(); ++i) {
        const St_disk__C_Computer d = Drives.Get(i);
        const std::string root = d.Root.Text();
        if (!Is_probed(d.Disk_type) || probes_.count(root)) continue;  // one at a time per volume
        // The job gets its own copies of the root and the prober and touches nothing of the view,
        // which may be released while the job still runs.
        probes_[root] = Job<Volume_probe_result>::Start(Job_lane_of_path(root), [root, prober](auto& c) {
            c.Post(prober ? prober(Str(root)) : System_probe(Str(root)));
        });
    }
}

// Blocks the caller until each probe has ended or its wait limit has passed. The results only
// reach probed_; the rows show them after the next merge.
void C_Computer::Finish_probe() {
    KX_NULL_RETURN();
    for (auto& [root, job] : probes_) job.Wait_ended(60000);
    Take_probe_results();
}

// ---- Selection

void C_Computer::Select_drive(const Str& root) {
    KX_NULL_RETURN();
    if (root.Empty()) return;
    for (int64_t i = 0; i < Drives.Count(); ++i) {
        if (Drives.Get(i).Root != root) continue;
        Current_drive = root;
        Table->Set_current_line(i);
        Table->Set_caret_x(kCaret_hidden);
        Table->Invalidate();
        return;
    }
}

// Uses only the first name. Both sides get a trailing delimiter, so "/mnt/usb" and "/mnt/usb/"
// name the same volume. Current_drive is not changed here, unlike in Select_drive.
bool C_Computer::Set_selection_text(const DynAStr& names) {
    KX_NULL_RETURN(false);
    if (names.Count() == 0) return false;
    const Str wanted = With_delimiter(names.Get(0));
    for (int64_t i = 0; i < Drives.Count(); ++i) {
        if (With_delimiter(Drives.Get(i).Root) != wanted) continue;
        Table->Set_current_line(i);
        Table->Set_caret_x(kCaret_hidden);
        return true;
    }
    return false;
}

// ---- Layout

double C_Computer::Row_height() {
    const Host_ref k = Host();
    return kx_computer::Row_height_for(k.Is_null() ? 1.0 : k->Zoom_scale());
}

// The view may be the content of either of the host's two panels; Refresh_tick lays out and
// repaints only when this is true.
bool C_Computer::Is_shown() {
    const Host_ref k = Host();
    if (k.Is_null()) return false;
    return k->Current_content().Get() == this || k->Second_content().Get() == this;
}

// Gives the table one line per volume and a content height to match: 4 volumes at a height of 30
// make 120. It has to run again when the number of volumes changes.
void C_Computer::Setup_columns() {
    KX_NULL_RETURN();
    const double h = Row_height();
    const Ref<C_Paint_table> table = Table.Lock();
    // A very narrow table still gets a content width of 100.
    const double width = std::max(table->Width() - 20, 100.0);
    table->Set_first_row_header(false);
    table->Set_virtual_rows(false);
    table->Set_content_size(width, static_cast<double>(Drives.Count()) * h);
    table->Set_line_count(Drives.Count());
    table->Set_line_height(h);
    table->Set_caret_x(kCaret_hidden);
    table->Invalidate();
}

bool C_Computer::Uses_table_painting() { return false; }

int64_t C_Computer::Shown_count() {
    KX_NULL_RETURN(0);
    return Drives.Count();
}

bool C_Computer::Shows_filter_bar() { return false; }

// The volume list has no level above it, so only that control is disabled.
bool C_Computer::Is_control_disabled(const Str& control_name) {
    KX_NULL_RETURN(false);
    return control_name == "LEVEL_UP";
}

void C_Computer::Paint_overlay() {}
