// The catalogue scanner: keeps the catalogue of one folder (every entry's
// name with its item) current by listing the folder again and again, a
// portion per step, and reports after each step which names are new, which
// changed and, at the end of a pass, which vanished.
//
// Two ways to read a pass:
// - with the worker (the default): a job reads the whole pass into a queue
//   and each step applies what is queued, in listing order, until its time
//   budget is spent; a hung mount blocks only the worker. A new pass starts
//   `Pass_pause_factor` times the last pass's reading time after it ended.
// - without it (the reference): each step reads the native listing itself,
//   at most `Turns_per_step` entries, and the next pass starts at once.
// Both report the same names for the same folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/text/list_str.h"
#include "base/threads/job.h"
#include "base/threads/list_fits.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"
#include "listing/native_scan_cat.h"

namespace kx_search {
struct Pass_queue;
struct Catalogue_merge;
}

class Folder_watch;

KX_DECLARE(C_Scan_cat)

class C_Scan_cat : public QX9_object {
    KX_CLASS(C_Scan_cat)
public:
    // Each entry's name and item by slot (slot 0 is never an entry's; a free
    // slot's name is ""). The one copy of the names: the catalogue below
    // holds slots, and a folder cache reads names and items here by slot.
    DynAStr Slot_names;
    DynARec<Listing_item> Items = Listing_items_new();
    DynAInt Free_slots;                                  // reused last in, first out
    Str Path;                                            // set by the owner before the first step
    int64_t Turns_per_step = 0;                          // 0: no cap (the budget alone sizes a step)
    double Time_budget = 100.0;                          // ms; 0 or less: no limit
    bool Use_worker = true;
    double Pass_pause_factor = 20.0;                     // worker only; see above
    // New names join the catalogue by a merge spread over steps: a step moves
    // at least this many entries of it, and up to two per entry it took in
    // while its time budget lasts (a merge that keeps pace more closely walks
    // the catalogue more often). The catalogue is whole again when a pass ends.
    int64_t Merge_per_step = 4096;
    int64_t Handle = -1;                                 // the native search of a pass without the worker
    DynAStr New_names;
    DynAStr Vanished_names;
    DynAStr Changed_names;
    // The slot in Items of each new and changed name, same index: an owner
    // takes the items without looking the names up in the catalogue.
    DynAInt New_slots;
    DynAInt Changed_slots;
    bool Finished = false;
    // Each entry's created field takes its last-use time (the "used" extended
    // attribute, 0 when absent) instead of its birth time. Set before the first step.
    bool Store_time_used = false;
    // Worker only: on a file system that reports changes, a pass after the
    // first waits until something changed in the folder instead of the timed
    // pause (and no longer than the last pass's reading time after it, nor
    // longer than the timed pause would). Set before the first step.
    bool Watch_changes = false;
    // errno of the folder that could not be listed, or of the read failure
    // that cut the last pass short (then nothing is reported vanished); 0
    // after a pass that read the whole folder.
    int Error_code = 0;

    KX_FIELDS(QX9_object, Slot_names, Items, Free_slots, Path, New_names, Vanished_names, Changed_names, New_slots,
              Changed_slots)

public:

    ~C_Scan_cat() override;

    // The reference way (no worker, 350 entries, 100 ms) for every scanner
    // made from now on, or the worker way again.
    static void Set_reference_listing(bool on);
    static bool Reference_listing();

    void Init() override;
    // One portion of work; afterwards read the name lists, Finished and the catalogue.
    virtual void Scan_step();
    // Lets go of the folder: the pass ends at the next step.
    virtual void Stop();
    void Release_fields() override;
    int64_t Alloc_slot();
    // Lets go of a slot no catalogued name holds.
    void Free_slot(int64_t slot);
    // Takes over the slots of the scanner it follows (which keeps none): the
    // names its owner still holds by slot stay readable until the owner
    // frees their slots. Call before the first step.
    void Adopt_slots(C_Scan_cat& before);

    // The catalogue: the catalogued names in code-point order, each with its
    // slot. Whole when a pass ends; during one, names new to it may still
    // wait for a merge (Slot_of finds them).
    int64_t Catalogue_count() const;
    const Str& Catalogue_name(int64_t index) const;  // "" out of range
    int64_t Catalogue_slot(int64_t index) const;     // 0 out of range
    int64_t Catalogue_index(std::string_view name) const;  // -1 when not catalogued
    // The slot of a name the catalogue holds or the pass met, 0 for none.
    int64_t Slot_of(std::string_view name) const;
    // True while a pass is running (a search or a worker's pass is open).
    bool In_pass() const;
    // Once the worker has read its whole pass: the catalogue's count plus the
    // entries no step has taken yet, which bounds the names the pass leaves
    // (names seen before count twice). -1 before (or without a worker).
    int64_t Known_pass_size() const;
    // The folder's guess of its entries, from its size, once a pass with the
    // worker has opened it (0 before, or when its size tells nothing): room
    // to reserve, not a count.
    int64_t Entries_hint() const { return entries_hint_; }
    // Passes begun so far (a folder's reader rests while this stays).
    int64_t Passes_started() const { return passes_started_; }
    // The folder is watched: passes wait for a change there.
    bool Watching() const;
    // Watched, between passes, with no change seen: the catalogue is the
    // folder as it stands.
    bool Resting() const { return Watching() && !pass_ && !pass_end_.waiting && !change_seen_; }

private:
    struct Step_state;
    bool Begin_pass_reference(Step_state& s);
    void Step_reference(Step_state& s);
    void Step_worker(Step_state& s);
    void Await_first_entries(Step_state& s);
    void Folder_unreadable(int error_code);
    void Begin_pass();
    void Apply(const Str& name, const Listing_item& item, Step_state& s);
    void Add_new(const Str& name, int64_t slot);
    bool Merge_some(Step_state* s);
    void Merge_all();
    void Step_done(Step_state& s, bool begun, int error, double pause_ms);
    void Finish_pass(Step_state& s);
    void Reserve_ahead(int64_t names);
    double Loop_budget() const;
    void End_pass(bool whole);
    void Cancel_worker();

    std::string_view Name_of_slot(int64_t slot) const { return Slot_names.Get(slot).View(); }
    // Slots in the code-point order of their names (see the catalogue above).
    std::vector<int32_t> catalogue_;
    // The catalogue of the scanner whose slots were taken over, until the
    // first pass ends: a name met again keeps its slot.
    std::vector<int32_t> adopted_;
    List_fits fits_;  // the lists a whole pass fits to its names
    std::shared_ptr<kx_search::Pass_queue> pass_;
    Job<int> pass_job_;  // reads pass_; its entries come through the queue
    std::shared_ptr<kx_search::Catalogue_merge> merge_;  // only this scanner holds it
    // A pass read whole whose catalogue is not whole yet ends in a later step.
    struct Pass_end {
        bool waiting = false, begun = false;
        int error = 0;
        double pause_ms = 0;
    } pass_end_;
    bool pass_begun_ = false;
    double last_flush_ms_ = 0;
    std::chrono::steady_clock::time_point next_pass_at_{};
    std::shared_ptr<Folder_watch> watch_;  // armed by the first pass's worker
    // The answers of the looks at links onto mounts that may block
    // (kx_search::Far_links) when the last pass began: a newer one brings
    // the next pass at once.
    int64_t far_answers_ = 0;
    bool change_seen_ = false;             // the watch saw a change the next pass reads
    double last_reading_ms_ = 0;
    std::chrono::steady_clock::time_point watched_pass_at_{};
    int64_t passes_started_ = 0;
    int64_t entries_hint_ = 0;
    bool reserve_ahead_ = false;  // this pass is a first listing: its lists are sized ahead
    int64_t unseen_ = -1;  // catalogued entries the running pass has not met yet (-1: not counted)
};
