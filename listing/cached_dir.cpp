#include "listing/cached_dir.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/system/memory.h"
#include "base/system/process.h"
#include "base/system/volumes.h"
#include "base/text/list_str.h"
#include "base/text/ui_texts.h"
#include "listing/scan_cat.h"

KX_DEFINE(C_Cached_dir)
KX_DEFINE(C_Share_list)

namespace {

// A server is asked again this long after its last answer at the earliest.
constexpr int64_t kServer_pause_ms = 2000;

// How far ahead a loop over new names asks for the index slots it will read.
constexpr int64_t kIndex_look_ahead = 16;

int64_t Now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Is_ipv4(std::string_view s) {
    int parts = 0;
    while (true) {
        size_t n = 0;
        while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
        if (n == 0 || n > 3) return false;
        ++parts;
        s.remove_prefix(n);
        if (s.empty()) return parts == 4;
        if (s[0] != '.') return false;
        s.remove_prefix(1);
    }
}

Str Error_text(int code) {
    return Ui_text("Ask_error", "ErrorCap") + ": " + Str(std::strerror(code));
}

}  // namespace

// ---------------------------------------------------------------------------
// Paths

Str C_Cached_dir::Server_address(const Str& path) {
    std::string_view p = path.View();
    if (!p.starts_with("smb://") || !p.ends_with("/")) return Str();
    p = p.substr(6, p.size() - 7);
    return Is_ipv4(p) ? Str(p) : Str();
}

bool C_Cached_dir::Is_network_root(const Str& path) {
    if (!Server_address(path).Empty()) return true;
    std::string p = path.Text();
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return Mount_type_of(p) == kDrive_remote && ::Mount_point_of(p) == p;
}

bool C_Cached_dir::Is_network_path(const Str& path) { return May_block(path.View()); }

Str C_Cached_dir::Mount_point_of(const Str& path) { return ::Mount_point_of(path.View()); }

void C_Cached_dir::Set_mountinfo_for_test(std::string_view text) { Volume_fixture_set(text); }

// ---------------------------------------------------------------------------
// Server roots

DynAStr C_Cached_dir::Shares_from_output(const Str& output) {
    DynAStr shares;
    std::istringstream in(output.Text());
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("Disk|")) continue;
        const size_t end = line.find('|', 5);
        const std::string name = line.substr(5, end == std::string::npos ? std::string::npos : end - 5);
        if (!name.empty() && name.find('/') == std::string::npos) shares.Append(Str(name + "/"));
    }
    return shares;
}

void C_Share_list::Execute() {
    KX_NULL_RETURN();
    const Str program = Program_find("smbclient");
    if (program.Empty()) {
        Missing = true;
    } else {
        DynAStr args;
        for (const char* a : {"-L", "", "-N", "-g"}) args.Append(Str(a));
        args.Set(1, Str("//") + Address);
        Exit_code = Run_capture_exit_code(program, args, Output);
    }
    C_Thread::Execute();
}

void C_Cached_dir::Poll_server(const Str& address) {
    if (!share_handle_.Is_null()) {
        if (share_handle_->Is_finished()) Take_server_answer();
        return;
    }
    if (Now_ms() < next_server_run_ms_ && !Relist_requested) return;
    Relist_requested = false;
    share_task_ = Make<C_Share_list>();
    share_task_->Address = address;
    share_handle_ = share_task_->Start();
}

// A server that does not answer keeps the shares it showed last.
void C_Cached_dir::Take_server_answer() {
    share_handle_ = Ref<C_Thread>();
    const Ref<C_Share_list> t = share_task_;
    share_task_ = Ref<C_Share_list>();
    next_server_run_ms_ = Now_ms() + kServer_pause_ms;
    complete_ = true;
    ++server_answers_;
    Bump();  // an answer may change only the error or completeness
    if (t->Missing) {
        Listing_error = Ui_text("Ask_error", "ErrorCap") + ": " + Str("smbclient is not installed");
        return;
    }
    if (t->Exit_code != 0) {
        std::string why = t->Output.Text();
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        why = why.substr(why.rfind('\n') == std::string::npos ? 0 : why.rfind('\n') + 1);
        if (why.empty()) why = "smbclient ended with code " + std::to_string(t->Exit_code);
        Listing_error = Ui_text("Ask_error", "ErrorCap") + ": " + Str(why);
        return;
    }
    Listing_error = Str();
    const DynAStr shares = Shares_from_output(t->Output);
    std::unordered_set<std::string> now;
    Listing_item folder;
    folder.attributes = kAttr_folder;
    for (const Str& s : shares) {
        now.insert(s.Text());
        if (Position_of(s.View()) < 0) Add_name(s, folder);
    }
    DynAStr gone;
    for (int64_t p = 0; p < Count(); ++p)
        if (!now.count(Name(p).Text())) gone.Append(Name(p));
    Remove_names(gone);
}

// ---------------------------------------------------------------------------
// Listing

C_Cached_dir::~C_Cached_dir() {
    if (!kept_path_.empty()) May_block_let_go(kept_path_);
    // The folder left: the looks at its links still queued give way to what the user looks at now.
    if (!far_held_.empty()) kx_search::Far_links_let_go(far_held_);
}

void C_Cached_dir::Set_step_budget(double ms) {
    KX_NULL_RETURN();
    step_budget_ = ms;
    if (!Scan.Is_null() && Scan->Use_worker) Scan->Time_budget = ms;
}

void C_Cached_dir::Set_step_cap(int64_t entries) {
    KX_NULL_RETURN();
    step_cap_ = std::max<int64_t>(entries, 0);
    if (!Scan.Is_null() && Scan->Use_worker && !C_Scan_cat::Reference_listing()) Scan->Turns_per_step = step_cap_;
}

int64_t C_Cached_dir::Expected_count() const {
    const int64_t have = Count();
    return Scan.Is_null() ? have : std::max(have, Scan->Known_pass_size());
}

int64_t C_Cached_dir::Room_ahead() const {
    const int64_t expected = Expected_count();
    // Once listed whole the names are known and the lists fitted to them: a
    // later pass's count (names met again count twice) or the folder's guess
    // would take that back; the few names a later pass brings need no room ahead.
    if (complete_) return Count();
    return Scan.Is_null() ? expected : std::max(expected, Scan->Entries_hint());
}

void C_Cached_dir::Start_listing() {
    KX_NULL_RETURN();
    if (!Server_address(Path).Empty()) return;  // the first poll asks the server
    // The folder is asked about each tick, by the window too, while its
    // listing's worker may hold it (see May_block_keep).
    if (kept_path_ != Path.View()) {
        if (!kept_path_.empty()) May_block_let_go(kept_path_);
        kept_path_ = Path.Text();
        May_block_keep(kept_path_);
    }
    if (far_held_ != Path.View()) {
        kx_search::Far_links_hold(Path.View());
        if (!far_held_.empty()) kx_search::Far_links_let_go(far_held_);
        far_held_ = Path.Text();
    }
    const Ref<C_Scan_cat> before = Scan;
    Scan = Make<C_Scan_cat>();
    // The names listed so far stay readable by slot until the new scanner
    // has met them again (or the pass ends without them).
    if (!before.Is_null()) Scan->Adopt_slots(*before);
    Share_scanner_slots();
    Scan->Path = Path;
    Scan->Time_budget = step_budget_;
    // A slow mount must never hold the window: its listing always has a worker.
    if (Is_network_path(Path)) Scan->Use_worker = true;
    else Scan->Store_time_used = Store_time_used;
    // A shown folder costs nothing while nothing changes in it.
    Scan->Watch_changes = true;
    if (!Scan->Use_worker) Scan->Time_budget = 100.0;
    else if (!C_Scan_cat::Reference_listing()) Scan->Turns_per_step = step_cap_;
}

void C_Cached_dir::Poll_listing() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    bumped_ = false;
    const Str address = Server_address(Path);
    if (!address.Empty()) {
        Poll_server(address);
        return;
    }
    Poll_folder();
}

void C_Cached_dir::Invalidate() {
    KX_NULL_RETURN();
    Relist_requested = true;
}

void C_Cached_dir::Poll_folder() {
    if (Relist_requested && !Scan.Is_null()) {
        // A new scanner lists the folder afresh; what it finds again is no news.
        Scan->Stop();
        Relist_requested = false;
        Start_listing();
    }
    Relist_requested = false;
    slot_at_fit_.Take();
    if (Scan.Is_null()) Start_listing();
    Scan->Scan_step();
    Share_scanner_slots();
    Reserve_ahead();
    Merge_reports();
    if (Scan->Finished) {
        const int before = Error_code;
        if (!complete_ || before != Scan->Error_code) Bump();
        complete_ = true;
        // Sized ahead by the folder's guess: fitted now that the pass is
        // whole, by a later poll (a job makes its block).
        if (!slot_at_fit_.Pending() && Spare_room_to_drop(slot_at_)) {
            slot_at_fit_.Add(slot_at_);
            slot_at_fit_.Start();
        }
        Error_code = Scan->Error_code;
        // A pass cut short by a read failure keeps its names but says why.
        Listing_error = Error_code != 0 ? Error_text(Error_code) : Str();
    }
}

void C_Cached_dir::Share_scanner_slots() {
    if (Scan.Is_null()) return;
    slot_names_ = Scan->Slot_names;
    slot_items_ = Scan->Items;
    free_slots_ = Scan->Free_slots;
}

Listing_item C_Cached_dir::Item(int64_t position) const {
    Listing_item item = slot_items_.Get(Slot_at(position));
    // A pass marks the entries it has not met yet: no news to a reader.
    item.attributes &= ~kAttr_unseen;
    return item;
}

void C_Cached_dir::Item_set(int64_t position, const Listing_item& item) {
    KX_NULL_RETURN();
    const int64_t slot = Slot_at(position);
    if (slot <= 0) return;
    Listing_item stored = item;
    // The scanner's mark stays: it still tells the pass what it has met.
    stored.attributes = (item.attributes & ~kAttr_unseen) | (slot_items_.Get(slot).attributes & kAttr_unseen);
    slot_items_.Set(slot, stored);
}

DynAStr C_Cached_dir::Names_copy() const {
    DynAStr names;
    for (int64_t p = 0; p < Count(); ++p) names.Append(Name(p));
    return names;
}

void C_Cached_dir::Merge_reports() {
    const int64_t slots = Scan->Items.Count();
    // The slot of a reported name, as reported with it; a slot out of step
    // (an owner's edit) sends the name through the catalogue instead.
    const auto slot_of = [&](const DynAStr& names, const DynAInt& slot_list, int64_t k) -> int64_t {
        const int64_t v = k < slot_list.Count() ? slot_list.Get(k) : -1;
        if (v > 0 && v < slots && Scan->Slot_names.Get(v) == names.Get(k)) return v;
        return Scan->Slot_of(names.Get(k).View());
    };
    // A relisting scanner reports every name new: those already here take
    // its slot and let go of the one the scanner before had given them.
    const DynAStr& added = Scan->New_names;
    for (int64_t k = 0; k < added.Count(); ++k) {
        // A look-up a few names on is started now: the reads of a large
        // index overlap instead of waiting one by one.
        if (k + kIndex_look_ahead < added.Count()) position_.Prefetch(added.Get(k + kIndex_look_ahead).View());
        const int64_t v = slot_of(added, Scan->New_slots, k);
        if (v <= 0) continue;
        const Str& n = added.Get(k);
        const int64_t at = Position_of(n.View());
        if (at < 0) {
            Add_slot(n.View(), v);
        } else {
            Take_slot(at, v);
            Note_item_changed(at);
        }
    }
    const DynAStr& changed = Scan->Changed_names;
    for (int64_t k = 0; k < changed.Count(); ++k) {
        const int64_t at = Position_of(changed.Get(k).View());
        if (at >= 0 && slot_of(changed, Scan->Changed_slots, k) > 0) Note_item_changed(at);
    }
    if (!Scan->Finished) return;
    // After a pass the listing is the catalogue: this also drops names that a
    // relisting scanner never knew, so can't report vanished. Every catalogue
    // name is here (each came as new), so equal counts mean nothing went.
    if (Count() == Scan->Catalogue_count()) return;
    DynAStr gone;
    for (int64_t p = 0; p < Count(); ++p)
        if (Scan->Catalogue_index(Name_at(p)) < 0) gone.Append(Name(p));
    Remove_names(gone);
}

// A large folder's lists grow once, when its size is first known, instead of
// doubling in whichever steps happen to cross a power of two.
void C_Cached_dir::Reserve_ahead() {
    const int64_t room = Room_ahead();
    if (room <= Count()) return;
    slot_at_.reserve(static_cast<size_t>(room));
    // The index only to the count known: a table sized by a guess would
    // have its pages faulted in all over by the first inserts.
    position_.Reserve(Expected_count());
}

void C_Cached_dir::Bump() {
    if (bumped_) return;
    ++generation_;
    bumped_ = true;
}

void C_Cached_dir::Note_item_changed(int64_t position) {
    Bump();
    // A relisting reports every name again: past the folder's size, reading
    // everything is as cheap as reading the record.
    if (static_cast<int64_t>(changed_log_.size()) > std::max<int64_t>(4096, Count())) {
        changed_log_.clear();
        horizon_ = generation_;
        return;
    }
    changed_log_.emplace_back(generation_, position);
}

bool C_Cached_dir::Changes_since(int64_t generation, std::vector<int64_t>& changed) const {
    changed.clear();
    if (generation < horizon_) return false;
    auto it = std::upper_bound(changed_log_.begin(), changed_log_.end(), generation,
                               [](int64_t g, const std::pair<int64_t, int64_t>& e) { return g < e.first; });
    for (; it != changed_log_.end(); ++it) changed.push_back(it->second);
    return true;
}

int64_t C_Cached_dir::Position_of(std::string_view name) const {
    return position_.Find(name, [this](int64_t p) { return Name_at(p); });
}

void C_Cached_dir::Add_slot(std::string_view name, int64_t slot) {
    Bump();
    position_.Insert(name, Count());
    slot_at_.push_back(static_cast<int32_t>(slot));
}

// The name at the position now lives in `slot`; the slot it had (the scanner
// before's) is let go of.
void C_Cached_dir::Take_slot(int64_t position, int64_t slot) {
    const int64_t old = Slot_at(position);
    if (old == slot) return;
    slot_at_[static_cast<size_t>(position)] = static_cast<int32_t>(slot);
    Release_slot(old);
}

void C_Cached_dir::Release_slot(int64_t slot) {
    if (slot <= 0 || slot >= slot_items_.Count()) return;
    slot_names_.Set(slot, Str());
    free_slots_.Append(slot);
}

// A server root's share: a slot of the cache's own.
void C_Cached_dir::Add_name(const Str& name, const Listing_item& item) {
    if (slot_items_.Count() == 0) {
        slot_items_.Append(Listing_item());
        slot_names_.Append(Str());
    }
    int64_t slot = 0;
    if (free_slots_.Count() > 0) {
        slot = free_slots_.Get(free_slots_.Count() - 1);
        free_slots_.Delete_range(free_slots_.Count() - 1, 1);
        slot_names_.Set(slot, name);
        slot_items_.Set(slot, item);
    } else {
        slot = slot_items_.Count();
        slot_names_.Append(name);
        slot_items_.Append(item);
    }
    Add_slot(name.View(), slot);
}

// One compaction for all the names that went, however many. A slot the
// scanner freed already (it reported the name vanished) is not freed again.
void C_Cached_dir::Remove_names(const DynAStr& gone) {
    std::unordered_set<std::string> drop;
    for (const Str& n : gone)
        if (Position_of(n.View()) >= 0) drop.insert(n.Text());
    if (drop.empty()) return;
    // Positions move: every reader reads the whole listing once more.
    Bump();
    horizon_ = generation_;
    changed_log_.clear();
    std::vector<bool> is_free(static_cast<size_t>(std::max<int64_t>(slot_items_.Count(), 0)), false);
    for (const int64_t v : free_slots_)
        if (v >= 0 && static_cast<size_t>(v) < is_free.size()) is_free[static_cast<size_t>(v)] = true;
    size_t kept = 0;
    for (size_t i = 0; i < slot_at_.size(); ++i) {
        const int32_t v = slot_at_[i];
        if (drop.count(Name(static_cast<int64_t>(i)).Text())) {
            if (v > 0 && static_cast<size_t>(v) < is_free.size() && !is_free[static_cast<size_t>(v)]) {
                is_free[static_cast<size_t>(v)] = true;
                Release_slot(v);
            } else {
                slot_names_.Set(v, Str());  // the scanner freed it: the name goes now
            }
            continue;
        }
        slot_at_[kept++] = v;
    }
    slot_at_.resize(kept);
    position_.Clear();
    position_.Reserve(Count());
    for (int64_t p = 0; p < Count(); ++p) position_.Insert(Name_at(p), p);
}
