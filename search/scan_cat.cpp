#include "search/scan_cat.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/text/real_math.h"

KX_DEFINE(C_Scan_cat)

namespace kx_search {

// One pass read by a worker thread. The worker appends entries in listing
// order; steps take them out. Only plain values cross: names as bytes and
// items as records.
struct Pass_queue {
    std::mutex lock;
    std::condition_variable arrived;  // entries came, or the pass is done
    std::vector<std::pair<std::string, Listing_item>> entries;  // read, not yet taken
    bool opened = false;   // the folder opened (the pass has begun)
    bool done = false;     // no entry will follow
    int error = 0;         // open or read failure
    double reading_ms = 0;
    std::atomic<bool> cancel{false};
    // Taken out by a step and not yet applied; only the stepping thread
    // touches these (the next step goes on from `held_at`, nothing is moved back).
    std::vector<std::pair<std::string, Listing_item>> held;
    size_t held_at = 0;
};

namespace {

// The worker's body: reads the folder whole, handing entries over in batches
// so the lock is taken a few hundred times per 100,000 entries.
// With last-use times on, an entry's created field carries the time stored
// in its "used" attribute (0 when it has none) in place of its birth time.
void Take_used_time(const std::string& folder, std::string_view name, Listing_item& item) {
    if (!name.empty() && name.back() == '/') name.remove_suffix(1);
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    item.created = File_used_time(Str(std::move(path)));
}

void Read_pass(std::shared_ptr<Pass_queue> q, std::string folder, bool used_times) {
    const auto t0 = std::chrono::steady_clock::now();
    Folder_listing listing;
    const int open_error = listing.Open(folder);
    {
        std::lock_guard<std::mutex> l(q->lock);
        q->opened = open_error == 0;
        q->error = open_error;
        if (open_error != 0) {
            q->done = true;
            q->arrived.notify_all();
            return;
        }
    }
    std::vector<std::pair<std::string, Listing_item>> batch;
    std::string name;
    Listing_item item;
    bool more = true;
    while (more && !q->cancel.load(std::memory_order_relaxed)) {
        more = listing.Next(name, item);
        if (more && used_times) Take_used_time(folder, name, item);
        if (more) batch.emplace_back(std::move(name), item);
        if (batch.size() >= 512 || !more) {
            std::lock_guard<std::mutex> l(q->lock);
            if (q->entries.empty()) q->entries.swap(batch);
            else for (auto& e : batch) q->entries.push_back(std::move(e));
            batch.clear();
            q->arrived.notify_all();
        }
    }
    listing.Close();  // a stopped pass lets go of the folder here
    std::lock_guard<std::mutex> l(q->lock);
    q->error = listing.Error();
    q->reading_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    q->done = true;
    q->arrived.notify_all();
}

bool Is_dot_entry(std::string_view n) {
    if (!n.empty() && n.back() == '/') n.remove_suffix(1);
    return n == "." || n == "..";
}

// The comparison of an entry seen again: bits 0x40 (our mark) and 0x08 are
// no change; accessed times are not compared. Created times are: with
// last-use times on, opening a file stamps a new one.
bool Item_changed(const Listing_item& o, const Listing_item& t) {
    const uint64_t a = static_cast<uint64_t>(o.attributes), b = static_cast<uint64_t>(t.attributes);
    constexpr uint64_t kIgnored = static_cast<uint64_t>(kAttr_unseen | 0x08);
    if ((a >> 32) != (b >> 32)) return true;
    if (((a & 0xFFFFFFFFu) & ~kIgnored) != ((b & 0xFFFFFFFFu) & ~kIgnored)) return true;
    return !Real_approx_equal(o.size, t.size) || !Real_approx_equal(o.modified.value, t.modified.value) ||
           o.created.value != t.created.value;
}

std::atomic<bool> g_reference{false};

}  // namespace

}  // namespace kx_search

using namespace kx_search;

// What one step gathers before the catalogue takes it in: names first seen
// in this step wait here (one merge per step, not one per name).
struct C_Scan_cat::Step_state {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::vector<std::pair<Str, int64_t>> added;
    std::unordered_map<std::string, int64_t> added_slot;
    DynAStr names;
    DynARec<Listing_item> items = Listing_items_new();
    int64_t turn = 0;
    // The clock is compared only on turns r with (r AND 50) = 0.
    bool Out_of_time(double budget) const {
        if ((turn & 50) != 0 || budget <= 0) return false;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() > budget;
    }
};

void C_Scan_cat::Set_reference_listing(bool on) { g_reference = on; }
bool C_Scan_cat::Reference_listing() { return g_reference; }

C_Scan_cat::~C_Scan_cat() { Cancel_worker(); }

void C_Scan_cat::Init() {
    QX9_object::Init();
    Handle = -1;
    if (g_reference) {
        Use_worker = false;
        Turns_per_step = 350;
        Time_budget = 100.0;
    }
}

bool C_Scan_cat::In_pass() const { return Handle >= 0 || pass_ != nullptr; }

int64_t C_Scan_cat::Alloc_slot() {
    const int64_t n = Free_slots.Count();
    if (n > 0) {
        const int64_t s = Free_slots.Get(n - 1);
        Free_slots.Delete_range(n - 1, 1);
        return s;
    }
    Items.Append(Listing_item());
    return Items.Count() - 1;
}

void C_Scan_cat::Scan_step() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    New_names.Clear();
    Changed_names.Clear();
    New_slots.Clear();
    Changed_slots.Clear();
    if (Catalogue.Is_null()) {
        Catalogue = Make<C_List_str>();
        if (Items.Count() == 0) Items.Append(Listing_item());
    }
    Step_state s;
    if (Use_worker) Step_worker(s);
    else Step_reference(s);
}

// Every catalogued name is reported vanished once; the names' slots are
// free again, so the item array does not grow while a folder comes and goes.
void C_Scan_cat::Folder_unreadable(int error_code) {
    Error_code = error_code;
    std::unordered_set<std::string> reported;
    for (const Str& n : Vanished_names) reported.insert(n.Text());
    DynAStr names = Catalogue->strings;
    DynAInt slots = Catalogue->values;
    for (int64_t i = 0; i < names.Count(); ++i) {
        if (!reported.count(names.Get(i).Text())) Vanished_names.Append(names.Get(i));
        if (slots.Get(i) > 0) Free_slots.Append(slots.Get(i));
    }
    Catalogue->Clear();
    Finished = true;
}

void C_Scan_cat::Begin_pass() {
    for (int64_t v = 1; v < Items.Count(); ++v) {
        Listing_item it = Items.Get(v);
        it.attributes |= kAttr_unseen;
        Items.Set(v, it);
    }
    Vanished_names.Clear();
}

void C_Scan_cat::Apply(const Str& name, const Listing_item& item, Step_state& s) {
    if (Is_dot_entry(name.View())) return;
    int64_t v = 0;
    const int64_t at = Catalogue->Index_of(name.View());
    if (at >= 0) {
        v = Catalogue->values.Get(at);
    } else {
        auto it = s.added_slot.find(name.Text());
        if (it != s.added_slot.end()) v = it->second;
    }
    if (v != 0) {
        Listing_item o = Items.Get(v);
        if (Item_changed(o, item)) {
            Changed_names.Append(name);
            Changed_slots.Append(v);
            o = item;
        }
        o.attributes &= ~kAttr_unseen;
        Items.Set(v, o);
        return;
    }
    New_names.Append(name);
    const int64_t slot = Alloc_slot();
    New_slots.Append(slot);
    Items.Set(slot, item);
    s.added.emplace_back(name, slot);
    s.added_slot.emplace(name.Text(), slot);
}

// The step's new names join the catalogue in one merge, their slots beside
// them: no lookup per name, and the catalogue is whole again when the step ends.
void C_Scan_cat::Flush_new(Step_state& s) {
    if (s.added.empty()) return;
    const auto t0 = std::chrono::steady_clock::now();
    Flush_sorted(s);
    last_flush_ms_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The part of the budget left to reading: the merge after the loop costs
// about what it cost last time (it grows with the catalogue), and a step
// should end within its budget, merge included.
double C_Scan_cat::Loop_budget() const {
    if (Time_budget <= 0) return Time_budget;
    return std::max(Time_budget / 4, Time_budget - last_flush_ms_);
}

// The catalogue and the items grow once to the pass's known size, not by
// doubling in whichever steps cross a power of two.
void C_Scan_cat::Reserve_ahead(int64_t names) {
    (void)Catalogue->strings.Count();  // texts an owner added wait no longer
    auto& strings = Catalogue->strings.Kx_storage();
    if (static_cast<int64_t>(strings.capacity()) >= names) return;
    strings.reserve(static_cast<size_t>(names));
    Catalogue->values.Kx_storage().reserve(static_cast<size_t>(names));
    Items.Kx_storage().reserve(static_cast<size_t>(names) + 1);  // slot 0 is no entry's
}

void C_Scan_cat::Flush_sorted(Step_state& s) {
    std::sort(s.added.begin(), s.added.end(), [](const auto& a, const auto& b) { return a.first.View() < b.first.View(); });
    (void)Catalogue->strings.Count();  // texts an owner added wait no longer
    auto& names = Catalogue->strings.Kx_storage();
    auto& slots = Catalogue->values.Kx_storage();
    slots.resize(names.size());
    size_t i = names.size(), j = s.added.size(), w = names.size() + s.added.size();
    names.resize(w);
    slots.resize(w);
    while (j > 0) {
        if (i > 0 && names[i - 1].View() > s.added[j - 1].first.View()) {
            --i;
            --w;
            names[w] = std::move(names[i]);
            slots[w] = slots[i];
        } else {
            --j;
            --w;
            names[w] = std::move(s.added[j].first);
            slots[w] = s.added[j].second;
        }
    }
    s.added.clear();
    s.added_slot.clear();
}

// The end of a pass: names not seen are reported vanished (in descending
// catalogue order) and leave the catalogue in one compaction. A pass cut
// short by a read failure reports nothing vanished: what it did not see may
// still be there.
void C_Scan_cat::End_pass(bool whole) {
    Handle = -1;
    (void)Catalogue->strings.Count();
    auto& names = Catalogue->strings.Kx_storage();
    auto& slots = Catalogue->values.Kx_storage();
    slots.resize(names.size());
    size_t kept = 0;
    std::vector<bool> gone(names.size(), false);
    for (size_t i = names.size(); i-- > 0;) {
        const int64_t v = i < slots.size() ? slots[i] : 0;
        Listing_item it = Items.Get(v);
        if ((it.attributes & kAttr_unseen) == 0) continue;
        if (!whole) {
            it.attributes &= ~kAttr_unseen;
            Items.Set(v, it);
            continue;
        }
        Vanished_names.Append(names[i]);
        Free_slots.Append(v);
        gone[i] = true;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (gone[i]) continue;
        if (kept != i) {
            names[kept] = std::move(names[i]);
            slots[kept] = slots[i];
        }
        ++kept;
    }
    names.resize(kept);
    slots.resize(kept);
}

// ---------------------------------------------------------------------------
// Without the worker: the native listing, a bounded number of turns per step

bool C_Scan_cat::Begin_pass_reference(Step_state& s) {
    Handle = C_NATIVE_Scan_cat::Open(Path, s.names, s.items);
    if (Handle < 0) {
        Folder_unreadable(C_NATIVE_Scan_cat::Last_error());
        return false;
    }
    Begin_pass();
    return true;
}

void C_Scan_cat::Step_reference(Step_state& s) {
    bool first_turn = false;
    if (Handle < 0) {
        if (!Begin_pass_reference(s)) return;
        first_turn = true;
    }
    for (s.turn = 0; Turns_per_step <= 0 || s.turn < Turns_per_step; ++s.turn) {
        if (first_turn) {
            first_turn = false;
            Finished = s.names.Count() == 0;
        } else {
            s.names.Clear();
            s.items.Clear();
            Finished = C_NATIVE_Scan_cat::Read_next(s.names, s.items, Handle);
        }
        for (int64_t i = 0; i < s.names.Count(); ++i) {
            if (!Store_time_used) {
                Apply(s.names.Get(i), s.items.Get(i), s);
                continue;
            }
            Listing_item item = s.items.Get(i);
            Take_used_time(Path.Text(), s.names.Get(i).View(), item);
            Apply(s.names.Get(i), item, s);
        }
        if (Finished || s.Out_of_time(Loop_budget())) break;
    }
    Flush_new(s);
    if (!Finished) return;
    Error_code = C_NATIVE_Scan_cat::Last_error();
    End_pass(Error_code == 0);
}

// ---------------------------------------------------------------------------
// With the worker

void C_Scan_cat::Cancel_worker() {
    if (pass_) pass_->cancel = true;
    pass_.reset();
    pass_begun_ = false;
}

// A first listing shows its first names in the step that starts it: the
// step waits for the worker's first batch, at most for its own budget, so a
// hung mount costs it no more than that.
void C_Scan_cat::Await_first_entries(Step_state& s) {
    const double budget = Loop_budget();
    if (budget <= 0) return;
    const auto until = s.start + std::chrono::microseconds(static_cast<int64_t>(budget * 1000.0));
    std::unique_lock<std::mutex> l(pass_->lock);
    pass_->arrived.wait_until(l, until, [this] { return !pass_->entries.empty() || pass_->done; });
}

void C_Scan_cat::Step_worker(Step_state& s) {
    if (!pass_) {
        if (std::chrono::steady_clock::now() < next_pass_at_) {
            Finished = false;  // resting between passes: nothing to report
            return;
        }
        pass_ = std::make_shared<Pass_queue>();
        pass_begun_ = false;
        std::thread(Read_pass, pass_, Path.Text(), Store_time_used).detach();
        if (Catalogue->strings.Count() == 0) Await_first_entries(s);
    }
    if (pass_->cancel.load()) {
        // Stopped: what the worker read after the stop is not looked at, as a
        // closed search reads nothing more.
        const bool begun = pass_begun_;
        Cancel_worker();
        Finished = true;
        Error_code = 0;
        if (begun) End_pass(true);
        return;
    }
    auto& held = pass_->held;
    bool done = false;
    int error = 0;
    double reading_ms = 0;
    Finished = false;
    for (s.turn = 0; Turns_per_step <= 0 || s.turn < Turns_per_step; ++s.turn) {
        if (pass_->held_at == held.size()) {
            // Never wait for the worker: a worker descheduled while it holds
            // the lock would hold the window too. Its entries come next step.
            std::unique_lock<std::mutex> l(pass_->lock, std::try_to_lock);
            if (!l.owns_lock()) break;
            if (!pass_->opened && pass_->done) {
                const int e = pass_->error;
                l.unlock();  // the queue goes with the pass
                Cancel_worker();
                Folder_unreadable(e);
                return;
            }
            if (pass_->opened && !pass_begun_) {
                Begin_pass();
                pass_begun_ = true;
            }
            held.clear();
            held.swap(pass_->entries);
            pass_->held_at = 0;
            done = pass_->done;
            error = pass_->error;
            reading_ms = pass_->reading_ms;
            if (held.empty()) {
                Finished = done && pass_begun_;
                break;
            }
            if (done) Reserve_ahead(Catalogue->Count() + static_cast<int64_t>(held.size()));
        }
        auto& e = held[pass_->held_at++];
        Apply(Str(std::move(e.first)), e.second, s);
        if (s.Out_of_time(Loop_budget())) break;
    }
    Flush_new(s);
    if (!Finished) return;
    const bool begun = pass_begun_;
    pass_.reset();
    pass_begun_ = false;
    Error_code = error;
    if (begun) End_pass(Error_code == 0);
    next_pass_at_ = std::chrono::steady_clock::now() +
                    std::chrono::microseconds(static_cast<int64_t>(reading_ms * Pass_pause_factor * 1000.0));
}

int64_t C_Scan_cat::Known_pass_size() const {
    if (!pass_ || Catalogue.Is_null()) return -1;
    // Never wait for the worker (see Step_worker): a busy lock knows nothing yet.
    std::unique_lock<std::mutex> l(pass_->lock, std::try_to_lock);
    if (!l.owns_lock() || !pass_->done) return -1;
    return Catalogue->Count() + static_cast<int64_t>(pass_->entries.size() + pass_->held.size() - pass_->held_at);
}

void C_Scan_cat::Stop() {
    KX_NULL_RETURN();
    C_NATIVE_Scan_cat::Close(Handle);
    // The worker closes the folder at its next entry; the pass ends at the next step.
    if (pass_) pass_->cancel = true;
}

void C_Scan_cat::Release_fields() {
    C_NATIVE_Scan_cat::Close(Handle);
    // Read once more so the closed search frees its slot.
    if (Handle >= 0) {
        DynAStr n;
        DynARec<Listing_item> i = Listing_items_new();
        C_NATIVE_Scan_cat::Read_next(n, i, Handle);
    }
    Handle = -1;
    Cancel_worker();
    Catalogue = Ref<C_List_str>();
    Items.Clear();
    Free_slots.Clear();
    Path = Str();
    New_names.Clear();
    Vanished_names.Clear();
    Changed_names.Clear();
    New_slots.Clear();
    Changed_slots.Clear();
    QX9_object::Release_fields();
}
