#include "listing/scan_cat.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/files/folder_watch.h"
#include "base/system/memory.h"
#include "base/system/volumes.h"
#include "base/text/position_index.h"
#include "base/text/real_math.h"

KX_DEFINE(C_Scan_cat)

namespace kx_search {

// One pass read by a job. The job appends entries in listing
// order; steps take them out. Only plain values cross: names as bytes and
// items as records.
struct Pass_queue {
    std::mutex lock;
    std::condition_variable arrived;  // entries came, or the pass is done
    std::vector<std::pair<std::string, Listing_item>> entries;  // read, not yet taken
    bool opened = false;   // the folder opened (the pass has begun)
    int64_t entries_hint = 0;  // the folder's own guess of its entries (Folder_listing::Entries_hint)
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
    // Read through a link: never where it leads onto a mount that may block.
    if ((item.attributes & kAttr_link) != 0 && May_block(path)) {
        item.created = Date_time{};
        return;
    }
    item.created = File_used_time(Str(std::move(path)));
}

bool Item_changed(const Listing_item& o, const Listing_item& t);

// A mount that may wait answers each call slowly: the names come with each
// read of the folder and show at once (their kind from the listing, no other
// details), then each entry's look brings its item, met again as a change.
// Links and entries of unknown kind come with their look only: what a link
// leads to decides its name. A long folder hands its looks over every
// tenth of a second.
void Read_names_first(Pass_queue& q, Folder_listing& listing, const std::string& folder, bool used_times,
                      std::vector<std::pair<std::string, Listing_item>>& batch, const std::function<void()>& hand_over,
                      const std::function<void()>& watch_entries) {
    std::vector<std::pair<std::string, unsigned char>> names;
    std::string name;
    unsigned char type = 0;
    while (!q.cancel.load(std::memory_order_relaxed) && listing.Next_name(name, type)) {
        std::string shown = name;
        Listing_item item;
        if (listing.Item_from_kind(shown, type, item)) batch.emplace_back(std::move(shown), item);
        names.emplace_back(std::move(name), type);
        if (!listing.Names_at_hand()) hand_over();  // the next name waits for another read
    }
    hand_over();
    watch_entries();  // the looks below see every entry after it
    listing.Read_folder_details();
    auto handed = std::chrono::steady_clock::now();
    for (auto& [n, t] : names) {
        if (q.cancel.load(std::memory_order_relaxed)) break;
        Listing_item item;
        if (!listing.Item_of(n, t, item)) continue;  // gone since: the next pass drops its name
        if (used_times) Take_used_time(folder, n, item);
        batch.emplace_back(std::move(n), item);
        const auto now = std::chrono::steady_clock::now();
        if (batch.size() < 512 && now - handed < std::chrono::milliseconds(100)) continue;
        hand_over();
        handed = now;
    }
}

void Read_pass(std::shared_ptr<Pass_queue> q, std::string folder, bool used_times,
               std::shared_ptr<Folder_watch> watch) {
    const auto t0 = std::chrono::steady_clock::now();
    Folder_listing listing;
    listing.Far_links_use(true);
    const bool names_first = May_block(folder);
    const int open_error = listing.Open(folder, names_first);
    // Armed before the folder is read: a change made while it is read is
    // seen. A watch armed now covers the entries' own changes only once the
    // first batch is handed over (that takes a while in a large folder):
    // then that batch's entries are looked at again.
    bool widen = open_error == 0 && watch && watch->Arm(listing.Fd(), folder) && !watch->Entries_watched();
    {
        std::lock_guard<std::mutex> l(q->lock);
        q->opened = open_error == 0;
        q->entries_hint = listing.Entries_hint();
        q->error = open_error;
        if (open_error != 0) {
            q->done = true;
            q->arrived.notify_all();
            return;
        }
    }
    std::vector<std::pair<std::string, Listing_item>> batch, first;
    const auto hand_over = [&] {
        std::lock_guard<std::mutex> l(q->lock);
        if (q->entries.empty()) q->entries.swap(batch);
        else for (auto& e : batch) q->entries.push_back(std::move(e));
        batch.clear();
        q->arrived.notify_all();
    };
    std::string name;
    Listing_item item;
    bool more = !names_first;
    if (names_first)
        Read_names_first(*q, listing, folder, used_times, batch, hand_over, [&] {
            if (widen) (void)watch->Watch_entries(listing.Fd(), folder);
            widen = false;
        });
    while (more && !q->cancel.load(std::memory_order_relaxed)) {
        more = listing.Next(name, item);
        if (more && used_times) Take_used_time(folder, name, item);
        if (more) batch.emplace_back(std::move(name), item);
        if (batch.size() < 512 && more) continue;
        if (widen) first = batch;
        hand_over();
        if (!widen) continue;
        widen = false;
        if (!watch->Watch_entries(listing.Fd(), folder)) continue;  // timed passes read it again
        // An entry changed in place before the widening: the pass meets it
        // again with its new item, which it takes as a change.
        for (const auto& [n, before] : first) {
            Listing_item again;
            if (!listing.Item_again(n, again)) continue;
            if (used_times) Take_used_time(folder, n, again);
            if (Item_changed(before, again)) batch.emplace_back(n, again);
        }
        first = {};
    }
    if (!batch.empty()) hand_over();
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

// A pass that brought new names into a catalogue at least this large hands
// the memory its taking-in freed back to the system.
constexpr int64_t kLarge_listing = 100000;

// How far ahead a walk asks for memory it will read at random.
constexpr size_t kMerge_look_ahead = 16;

}  // namespace

// Names first seen in a pass wait here until a merge brings them into the
// catalogue. Each step sorts its own new slots into a run; a merge moves the
// catalogue and the runs waiting when it began into a second buffer, a
// portion per step, so no step pays for the whole catalogue or sorts more
// than it took in. While it runs, the catalogue's entries before `at` have
// moved to `out`. Runs and buffers hold slots; the names stay in Slot_names.
struct Catalogue_merge {
    std::vector<int32_t> fresh;                 // this step's, in arrival order
    std::vector<std::vector<int32_t>> waiting;  // sorted runs for the next merge
    // The slots of the names new to the catalogue since this merge state was
    // made, merged or not, found by name (an entry whose slot now holds
    // another name finds nothing): a name met again is found by one probe,
    // and a new one, most of a first listing, costs no search of the catalogue.
    Position_index met_index;
    // Catalogued names the index does not hold (those catalogued before it
    // began; an upper bound): none, and a name the index lacks is new.
    size_t unindexed = 0;
    size_t unmerged = 0;
    std::vector<std::vector<int32_t>> runs;     // the running merge's
    std::vector<size_t> run_at;
    std::vector<size_t> heap;                   // runs not used up, smallest head on top
    std::vector<int32_t> out;
    size_t at = 0;
    bool active = false;
    size_t Unmerged() const { return unmerged; }
};

}  // namespace kx_search

using namespace kx_search;

// One step's clock and the listing it reads without the worker.
struct C_Scan_cat::Step_state {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int64_t applied = 0;  // entries taken in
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
    Slot_names.Append(Str());
    return Items.Count() - 1;
}

// The name stays until the slot is taken again: an owner reading names by
// slot finds the name it is about to drop (and may let go of it sooner).
void C_Scan_cat::Free_slot(int64_t slot) {
    if (slot <= 0 || slot >= Items.Count()) return;
    Free_slots.Append(slot);
}

void C_Scan_cat::Adopt_slots(C_Scan_cat& before) {
    KX_NULL_RETURN();
    before.Merge_all();
    Slot_names = before.Slot_names;
    Items = before.Items;
    Free_slots = before.Free_slots;
    adopted_.swap(before.catalogue_);
    // The one before lets go of nothing when it is released.
    before.Slot_names = DynAStr();
    before.Items = Listing_items_new();
    before.Free_slots = DynAInt();
}

int64_t C_Scan_cat::Catalogue_count() const {
    if (merge_ && merge_->active)
        return static_cast<int64_t>(merge_->out.size() + (catalogue_.size() - merge_->at));
    return static_cast<int64_t>(catalogue_.size());
}

int64_t C_Scan_cat::Catalogue_slot(int64_t index) const {
    if (index < 0) return 0;
    auto i = static_cast<size_t>(index);
    if (merge_ && merge_->active) {
        if (i < merge_->out.size()) return merge_->out[i];
        i = i - merge_->out.size() + merge_->at;
    }
    return i < catalogue_.size() ? catalogue_[i] : 0;
}

const Str& C_Scan_cat::Catalogue_name(int64_t index) const {
    const int64_t slot = Catalogue_slot(index);
    return Slot_names.Get(slot > 0 ? slot : -1);
}

int64_t C_Scan_cat::Catalogue_index(std::string_view name) const {
    const auto by_name = [this](int32_t slot, std::string_view n) { return Name_of_slot(slot) < n; };
    if (merge_ && merge_->active) {
        const Catalogue_merge& m = *merge_;
        const auto o = std::lower_bound(m.out.begin(), m.out.end(), name, by_name);
        if (o != m.out.end() && Name_of_slot(*o) == name) return o - m.out.begin();
        const auto c = std::lower_bound(catalogue_.begin() + static_cast<std::ptrdiff_t>(m.at), catalogue_.end(), name,
                                        by_name);
        if (c != catalogue_.end() && Name_of_slot(*c) == name)
            return static_cast<int64_t>(m.out.size()) + (c - catalogue_.begin()) - static_cast<int64_t>(m.at);
        return -1;
    }
    const auto c = std::lower_bound(catalogue_.begin(), catalogue_.end(), name, by_name);
    return c != catalogue_.end() && Name_of_slot(*c) == name ? c - catalogue_.begin() : -1;
}

void C_Scan_cat::Scan_step() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    New_names.Clear();
    Changed_names.Clear();
    New_slots.Clear();
    Changed_slots.Clear();
    fits_.Take();
    // Between passes the reports of a large pass's steps keep no room.
    if (!In_pass()) {
        Drop_spare_room(New_names.Kx_storage());
        Drop_spare_room(Changed_names.Kx_storage());
        Drop_spare_room(New_slots.Kx_storage());
        Drop_spare_room(Changed_slots.Kx_storage());
    }
    if (Items.Count() == 0) {
        Items.Append(Listing_item());
        Slot_names.Append(Str());
    }
    Step_state s;
    if (pass_end_.waiting) Finish_pass(s);
    else if (Use_worker) Step_worker(s);
    else Step_reference(s);
}

// Every catalogued name is reported vanished once; the names' slots are
// free again, so the item array does not grow while a folder comes and goes.
void C_Scan_cat::Folder_unreadable(int error_code) {
    Merge_all();
    adopted_.clear();
    Error_code = error_code;
    std::unordered_set<std::string> reported;
    for (const Str& n : Vanished_names) reported.insert(n.Text());
    for (const int32_t v : catalogue_) {
        const Str& name = Slot_names.Get(v);
        if (!reported.count(name.Text())) Vanished_names.Append(name);
        Free_slot(v);
    }
    catalogue_.clear();
    merge_.reset();  // its index names the slots just freed
    Finished = true;
}

// Only catalogued slots are marked: slots taken over from the scanner before
// belong to the owner's names until it frees them.
void C_Scan_cat::Begin_pass() {
    Merge_all();
    auto& items = Items.Kx_storage();
    unseen_ = 0;
    for (const int32_t v : catalogue_) {
        if (static_cast<size_t>(v) >= items.size()) continue;
        int64_t& a = items[static_cast<size_t>(v)].attributes;
        if ((a & kAttr_unseen) == 0) ++unseen_;
        a |= kAttr_unseen;
    }
    Vanished_names.Clear();
}

void C_Scan_cat::Apply(const Str& name, const Listing_item& item, Step_state& s) {
    if (Is_dot_entry(name.View())) return;
    ++s.applied;
    const int64_t v = Slot_of(name.View());
    // A name ahead of its look brings a name, never a change.
    const bool kind_only = (item.attributes & kAttr_kind_only) != 0;
    const std::string_view n = name.View();
    if (kind_only && v == 0 && (item.attributes & kAttr_kind_unknown) != 0 && Slot_of(std::string(n) + "/") != 0)
        return;  // a bare name of unknown kind whose look found a folder before: the folder's name stands
    if (!kind_only && n.size() > 1 && n.back() == '/') {
        // The look found a folder: the bare name its kind-less name came by
        // leaves with this pass.
        const int64_t bare = Slot_of(n.substr(0, n.size() - 1));
        if (bare != 0) {
            Listing_item b = Items.Get(bare);
            if ((b.attributes & kAttr_kind_unknown) != 0 && (b.attributes & kAttr_unseen) == 0) {
                b.attributes |= kAttr_unseen;
                Items.Set(bare, b);
                ++unseen_;
            }
        }
    }
    if (v != 0) {
        Listing_item o = Items.Get(v);
        if (!kind_only && Item_changed(o, item)) {
            Changed_names.Append(name);
            Changed_slots.Append(v);
            o = item;
        }
        if ((o.attributes & kAttr_unseen) != 0) --unseen_;
        o.attributes &= ~kAttr_unseen;
        Items.Set(v, o);
        return;
    }
    New_names.Append(name);
    int64_t slot = 0;
    if (!adopted_.empty()) {
        const auto a = std::lower_bound(adopted_.begin(), adopted_.end(), name.View(),
                                        [this](int32_t v, std::string_view n) { return Name_of_slot(v) < n; });
        if (a != adopted_.end() && Name_of_slot(*a) == name.View()) slot = *a;
    }
    // A slot taken over from the scanner before keeps its item until the look.
    const bool keep = slot != 0 && kind_only;
    if (slot == 0) slot = Alloc_slot();
    New_slots.Append(slot);
    Listing_item stored = item;
    stored.attributes &= ~kAttr_kind_only;
    if (!keep) Items.Set(slot, stored);
    Slot_names.Set(slot, name);
    Add_new(name, slot);
}

void C_Scan_cat::Add_new(const Str& name, int64_t slot) {
    if (!merge_) {
        merge_ = std::make_shared<Catalogue_merge>();
        merge_->unindexed = static_cast<size_t>(Catalogue_count());
    }
    merge_->fresh.push_back(static_cast<int32_t>(slot));
    merge_->met_index.Insert(name.View(), slot);
    ++merge_->unmerged;
}

// The slot of a name the pass has met, 0 for one it has not: the names new
// since the merge state was made, then the catalogue (both halves while a
// merge runs) where it holds others.
int64_t C_Scan_cat::Slot_of(std::string_view name) const {
    if (merge_) {
        const int64_t slot = merge_->met_index.Find(name, [this](int64_t v) { return Name_of_slot(v); });
        if (slot > 0) return slot;
        if (merge_->unindexed == 0) return 0;
    }
    const int64_t at = Catalogue_index(name);
    return at >= 0 ? Catalogue_slot(at) : 0;
}

// Moves the merge on (all of it without a step): by Merge_per_step entries,
// then up to the step's share while its budget lasts; a pass read to its end
// goes on while the budget lasts, as it ends only once the catalogue is
// whole. The step's new names become a sorted run first; a merge of the
// waiting runs starts when none runs. Answers whether the catalogue is whole.
bool C_Scan_cat::Merge_some(Step_state* s) {
    if (!merge_) return true;
    Catalogue_merge& m = *merge_;
    const auto t0 = std::chrono::steady_clock::now();
    const auto by_name = [this](int32_t a, int32_t b) { return Name_of_slot(a) < Name_of_slot(b); };
    if (!m.fresh.empty()) {
        std::sort(m.fresh.begin(), m.fresh.end(), by_name);
        m.waiting.push_back(std::move(m.fresh));
        m.fresh.clear();
    }
    const int64_t share = s ? std::max<int64_t>(Merge_per_step, 2 * s->applied) : 0;
    const auto within_budget = [&] {
        return Time_budget <= 0 ||
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s->start).count() <
                   Time_budget;
    };
    const auto may_go_on = [&](int64_t moved) {
        if (!s || moved < Merge_per_step) return true;
        return (pass_end_.waiting || moved < share) && within_budget();
    };
    // The heap holds run numbers, the run with the smallest head on top.
    const auto later_head = [this, &m](size_t a, size_t b) {
        return Name_of_slot(m.runs[b][m.run_at[b]]) < Name_of_slot(m.runs[a][m.run_at[a]]);
    };
    int64_t moved = 0;
    while (m.active || !m.waiting.empty()) {
        if (!may_go_on(moved)) break;
        auto& names = catalogue_;
        if (!m.active) {
            m.runs.swap(m.waiting);
            m.waiting.clear();
            m.run_at.assign(m.runs.size(), 0);
            m.heap.clear();
            size_t need = names.size();
            for (size_t r = 0; r < m.runs.size(); ++r) {
                need += m.runs[r].size();
                if (!m.runs[r].empty()) m.heap.push_back(r);
            }
            std::make_heap(m.heap.begin(), m.heap.end(), later_head);
            m.out.clear();
            // Grown by halves: the buffer is reused by the merges to come.
            if (m.out.capacity() < need) m.out.reserve(need + need / 2);
            m.at = 0;
            m.active = true;
        }
        // A portion (up to the step's next bound, if nearer), then the clock again.
        const size_t n = names.size();
        int64_t portion = 4096;
        if (s && moved < Merge_per_step) portion = std::min<int64_t>(portion, Merge_per_step - moved);
        else if (s && !pass_end_.waiting) portion = std::min<int64_t>(portion, share - moved);
        for (int64_t k = 0; k < portion && (m.at < n || !m.heap.empty()); ++k, ++moved) {
            if (!m.heap.empty()) {
                const size_t r = m.heap.front();
                const int32_t e = m.runs[r][m.run_at[r]];
                if (m.at == n || Name_of_slot(e) < Name_of_slot(names[m.at])) {
                    --m.unmerged;
                    m.out.push_back(e);
                    std::pop_heap(m.heap.begin(), m.heap.end(), later_head);
                    if (++m.run_at[r] < m.runs[r].size()) std::push_heap(m.heap.begin(), m.heap.end(), later_head);
                    else m.heap.pop_back();
                    continue;
                }
            }
            // The catalogue is walked in name order, its names lie by slot:
            // the names a few entries on are asked for ahead (the text of a
            // long name once its Str has come).
            if (m.at + 2 * kMerge_look_ahead < n) __builtin_prefetch(&Slot_names.Get(names[m.at + 2 * kMerge_look_ahead]));
            if (m.at + kMerge_look_ahead < n) __builtin_prefetch(Slot_names.Get(names[m.at + kMerge_look_ahead]).Data());
            m.out.push_back(names[m.at++]);
        }
        if (m.at < n || !m.heap.empty()) continue;
        // Whole: the merged buffer becomes the catalogue, the old one waits
        // for the next merge.
        names.swap(m.out);
        m.out.clear();
        m.runs.clear();
        m.active = false;
    }
    last_flush_ms_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return !m.active && m.waiting.empty();
}

void C_Scan_cat::Merge_all() { Merge_some(nullptr); }

// A pass read to its end: it ends once the catalogue is whole, in this step
// or a later one that only merges.
void C_Scan_cat::Step_done(Step_state& s, bool begun, int error, double pause_ms) {
    Handle = -1;  // a finished search is closed
    pass_end_ = Pass_end{true, begun, error, pause_ms};
    Finish_pass(s);
}

void C_Scan_cat::Finish_pass(Step_state& s) {
    Finished = false;
    if (!Merge_some(&s)) return;
    const Pass_end e = pass_end_;
    pass_end_ = Pass_end();
    Finished = true;
    Error_code = e.error;
    if (e.begun) End_pass(e.error == 0);
    // The room reserved ahead by the folder's guess of its size (often twice
    // its entries) goes once the pass knows them all; the lists are shared
    // with the folder cache, which reads them by slot, never keeping a view
    // of a name across steps. A later step fits them (List_fits: a job makes
    // their blocks), so this step stays short.
    const bool trimmed = Spare_room_to_drop(Slot_names.Kx_storage()) ||
                         Spare_room_to_drop(Items.Kx_storage()) || Spare_room_to_drop(catalogue_);
    fits_.Cancel();
    fits_.Add(Slot_names.Kx_storage(), Slot_names);
    fits_.Add(Items.Kx_storage(), Items);
    fits_.Add(catalogue_);
    fits_.Start();
    // The catalogue is whole: the merge's second buffer and look-up table
    // (as large as the catalogue) go until names come again. A pass that
    // finds nothing new makes none.
    if (merge_ || trimmed) {
        const bool large = Catalogue_count() >= kLarge_listing;
        merge_.reset();
        // A large first listing leaves the heap full of freed entries (the
        // worker's queue, the names waiting for a merge): the system gets
        // those pages back once, here, rather than the process keeping them.
        // A job gives them back: a trim of a large heap takes milliseconds.
        if (large) (void)Job<bool>::Start(Job_lane_local(), [](Job_context<bool>&) { Return_free_memory(); });
    }
    const auto now = std::chrono::steady_clock::now();
    next_pass_at_ = now + std::chrono::microseconds(static_cast<int64_t>(e.pause_ms * 1000.0));
    // A watched folder changing all the time is read at most half the time.
    const double watched_pause_ms = last_reading_ms_ * std::min(1.0, Pass_pause_factor);
    watched_pass_at_ = now + std::chrono::microseconds(static_cast<int64_t>(watched_pause_ms * 1000.0));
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
    if (static_cast<int64_t>(catalogue_.capacity()) >= names) return;
    catalogue_.reserve(static_cast<size_t>(names));
    Items.Kx_storage().reserve(static_cast<size_t>(names) + 1);  // slot 0 is no entry's
    Slot_names.Kx_storage().reserve(static_cast<size_t>(names) + 1);
    if (merge_) merge_->out.reserve(static_cast<size_t>(names));
}

// The end of a pass: names not seen are reported vanished (in descending
// catalogue order) and leave the catalogue in one compaction. A pass cut
// short by a read failure reports nothing vanished: what it did not see may
// still be there.
void C_Scan_cat::End_pass(bool whole) {
    Handle = -1;
    Merge_all();
    adopted_.clear();
    adopted_.shrink_to_fit();
    // Every entry met again: nothing vanished and no mark is left, so a
    // large catalogue is not walked (at random, by slot) at each pass's end.
    if (unseen_ == 0) return;
    unseen_ = 0;
    auto& slots = catalogue_;
    size_t kept = 0;
    std::vector<bool> gone(slots.size(), false);
    for (size_t i = slots.size(); i-- > 0;) {
        const int32_t v = slots[i];
        Listing_item it = Items.Get(v);
        if ((it.attributes & kAttr_unseen) == 0) continue;
        if (!whole) {
            it.attributes &= ~kAttr_unseen;
            Items.Set(v, it);
            continue;
        }
        Vanished_names.Append(Slot_names.Get(v));
        Free_slot(v);
        gone[i] = true;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        if (gone[i]) continue;
        slots[kept++] = slots[i];
    }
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
    if (Finished) Step_done(s, true, C_NATIVE_Scan_cat::Last_error(), 0);
    else Merge_some(&s);
}

// ---------------------------------------------------------------------------
// With the worker

void C_Scan_cat::Cancel_worker() {
    if (pass_) pass_->cancel = true;
    pass_job_.Request_stop();  // one still queued behind a hung pass never starts
    pass_job_ = Job<int>();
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
        const auto now = std::chrono::steady_clock::now();
        // A watched folder is read again once something changed there; any
        // other after the timed pause.
        bool rest = now < next_pass_at_;
        if (watch_ && watch_->Armed()) {
            change_seen_ = change_seen_ || watch_->Changed();
            rest = !change_seen_ || now < watched_pass_at_;
        }
        // A link's kind came from its mount: the folder is read again for it.
        if (rest && Far_links().answers.load() != far_answers_) rest = false;
        if (rest) {
            Finished = false;  // resting between passes: nothing to report
            return;
        }
        change_seen_ = false;
        far_answers_ = Far_links().answers.load();
        if (Watch_changes && !watch_) watch_ = std::make_shared<Folder_watch>();
        pass_ = std::make_shared<Pass_queue>();
        pass_begun_ = false;
        ++passes_started_;
        // A job on the folder's lane: a hung mount holds one worker, and the
        // next pass there waits behind it instead of hanging another.
        // The first pass of a folder just entered is what the user waits
        // for: ahead of the work queued there for places left.
        const Job_lane lane = Job_lane_of_path(Path.View());
        const bool entered = passes_started_ == 1 && adopted_.empty() && Catalogue_count() == 0;
        pass_job_ = Job<int>::Start(entered ? Job_lane_ahead(lane) : lane,
                                    [q = pass_, folder = Path.Text(), used = Store_time_used,
                                     watch = watch_](Job_context<int>&) { Read_pass(q, folder, used, watch); });
        if (Catalogue_count() == 0) Await_first_entries(s);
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
                // Sized once ahead of a large folder: growing by doubling
                // would copy (and fault in) the whole catalogue inside one step.
                entries_hint_ = pass_->entries_hint;
                // Only ahead of a first listing: a later pass finds the room
                // fitted after the first, which a guess (often twice the
                // entries) or the pass's count (names met again count twice)
                // would take back.
                reserve_ahead_ = Catalogue_count() == 0;
                if (reserve_ahead_) Reserve_ahead(entries_hint_);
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
            if (done && reserve_ahead_) {
                const size_t waiting = merge_ ? merge_->Unmerged() : 0;
                Reserve_ahead(Catalogue_count() + static_cast<int64_t>(waiting + held.size()));
            }
        }
        // The look-up of a name a few entries on is started now: a large
        // index is read at random, and the reads overlap.
        if (merge_ && pass_->held_at + kMerge_look_ahead < held.size())
            merge_->met_index.Prefetch(held[pass_->held_at + kMerge_look_ahead].first);
        auto& e = held[pass_->held_at++];
        Apply(Str(std::move(e.first)), e.second, s);
        if (s.Out_of_time(Loop_budget())) break;
    }
    if (!Finished) {
        Merge_some(&s);
        return;
    }
    const bool begun = pass_begun_;
    pass_.reset();
    pass_begun_ = false;
    last_reading_ms_ = reading_ms;
    Step_done(s, begun, error, reading_ms * Pass_pause_factor);
}

bool C_Scan_cat::Watching() const { return watch_ && watch_->Armed(); }

int64_t C_Scan_cat::Known_pass_size() const {
    if (!pass_) return -1;
    // Never wait for the worker (see Step_worker): a busy lock knows nothing yet.
    std::unique_lock<std::mutex> l(pass_->lock, std::try_to_lock);
    if (!l.owns_lock() || !pass_->done) return -1;
    const size_t waiting = merge_ ? merge_->Unmerged() : 0;
    return Catalogue_count() +
           static_cast<int64_t>(waiting + pass_->entries.size() + pass_->held.size() - pass_->held_at);
}

void C_Scan_cat::Stop() {
    KX_NULL_RETURN();
    C_NATIVE_Scan_cat::Close(Handle);
    // The worker closes the folder at its next entry; the pass ends at the next step.
    if (pass_) pass_->cancel = true;
    pass_job_.Request_stop();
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
    merge_.reset();
    pass_end_ = Pass_end();
    catalogue_.clear();
    catalogue_.shrink_to_fit();
    adopted_.clear();
    Slot_names.Clear();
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
