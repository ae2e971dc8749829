// The folder cache of a folder view: the names and items of one folder, kept
// current one step per refresh tick. Every folder lists through the catalogue
// scanner (a folder on a network or CD file system always with its worker, so
// a slow mount never blocks the window); a server root ("smb://" + address +
// "/") lists its disk shares as folders through `smbclient`, run as a worker.
//
// A folder that can't be listed leaves `Listing_error` set ("Error: " and the
// system's reason) instead of passing for an empty folder; a server listing
// that fails keeps the last listing and sets it too.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text/position_index.h"
#include "base/threads/list_fits.h"
#include "base/threads/thread.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"
#include "listing/native_scan_cat.h"
#include "listing/scan_cat.h"

KX_DECLARE(C_Cached_dir)

// Name lookups by view, without a copy of the name per probe.
struct Name_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
KX_DECLARE(C_Share_list)

// The worker that asks a server for its shares: `smbclient -L //<address> -N -g`.
class C_Share_list : public C_Thread {
    KX_CLASS(C_Share_list)
public:
    Str Address;
    bool Missing = false;     // smbclient is not installed
    int64_t Exit_code = -1;
    Str Output;
    KX_FIELDS(C_Thread, Address, Output)

public:
    void Execute() override;
};

class C_Cached_dir : public QX9_object {
    KX_CLASS(C_Cached_dir)
public:
    Str Path;  // the folder, normally with a trailing "/"
    Ref<C_Scan_cat> Scan;
    bool Relist_requested = false;
    // Records carry last-use times in their created field (never on a network
    // file system); a change takes effect with the next listing (Invalidate).
    bool Store_time_used = false;
    // "" while the folder lists; else the translatable "Error", ": " and why.
    Str Listing_error;
    int Error_code = 0;  // errno of a folder that can't be listed; 0 otherwise
    KX_FIELDS(QX9_object, Path, Scan, Listing_error, slot_names_, slot_items_, free_slots_)

public:
    ~C_Cached_dir() override;

    // Starts listing `Path` (nothing is read before the first poll).
    virtual void Start_listing();
    // One step: afterwards the names and items hold the best current listing.
    virtual void Poll_listing();

    // The listing by position: names (folders end with "/") with their items.
    // Positions run from 0 to Count() - 1 in the order the names came; a
    // removal closes the gaps. The names and items are the scanner's own,
    // read by slot: the cache keeps no copy of them.
    int64_t Count() const { return static_cast<int64_t>(slot_at_.size()); }
    const Str& Name(int64_t position) const { return slot_names_.Get(Slot_at(position)); }  // "" out of range
    Listing_item Item(int64_t position) const;  // the zero record out of range
    // Replaces the item at a position in place (the next poll reports nothing of it).
    void Item_set(int64_t position, const Listing_item& item);
    // Every name, in position order (tests, small folders).
    DynAStr Names_copy() const;
    // Forces a new listing from the next poll on.
    virtual void Invalidate();
    // True after a poll that saw the listing complete (a pass's end, or a
    // server's answer).
    bool Listing_complete() const { return complete_; }
    // How long a step may read and take in entries (ms), for this listing
    // and any that follows; a folder view lowers it while its ticks run long.
    // The reference listing keeps its own.
    static constexpr double kStep_budget_ms = 25.0;  // the view paints after a step
    void Set_step_budget(double ms);
    double Step_budget() const { return step_budget_; }
    // At most this many entries per step (0: the budget alone), so a view
    // whose work grows with the names a step brings keeps its ticks short.
    // The reference listing keeps its own turns.
    void Set_step_cap(int64_t entries);
    int64_t Step_cap() const { return step_cap_; }
    // At least the names this listing will hold when its pass has been
    // taken in whole, once the folder has been read (before: Count()):
    // lists can be sized once ahead of them.
    int64_t Expected_count() const;
    // The room worth reserving ahead for this listing's names: the expected
    // count, or more while the folder's own guess of its size says so (room
    // never written costs address space, not memory); once the listing was
    // complete, none (the count).
    int64_t Room_ahead() const;
    // How many server answers were taken (each run of smbclient gives one).
    int64_t Server_answers() const { return server_answers_; }

    // Bumped by every change to the names, items, Listing_error or completeness:
    // a reader that saw this value and sees it again has nothing to merge.
    int64_t Generation() const { return generation_; }
    // The positions whose items changed after `generation` (ascending by
    // when, repeats possible) into `changed`; names appended since then are
    // those past the reader's last Count(). False when names were removed
    // since (positions moved) or the record no longer reaches back that far:
    // the reader then reads the whole listing.
    bool Changes_since(int64_t generation, std::vector<int64_t>& changed) const;
    // Position of the name, or -1.
    int64_t Position_of(std::string_view name) const;

    // "smb://" + an IPv4 address + "/", or the mount point of a network file system.
    static bool Is_network_root(const Str& path);
    // A call on the path may block (May_block: network, FUSE, autofs,
    // removable, CD, unknown), by the mount table; the path is never touched.
    static bool Is_network_path(const Str& path);
    // The address of a server root ("smb://1.2.3.4/"), or "".
    static Str Server_address(const Str& path);
    // The mount point holding the path, by the cached mount table ("" when none).
    static Str Mount_point_of(const Str& path);
    // Tests: the mount table from this mountinfo text instead of the system's
    // ("" goes back to the system's); the volumes' fixture.
    static void Set_mountinfo_for_test(std::string_view text);
    // Lines "Disk|name|comment" of `smbclient -g` as share folder names.
    static DynAStr Shares_from_output(const Str& output);

private:
    void Poll_server(const Str& address);
    void Take_server_answer();
    void Poll_folder();
    void Merge_reports();
    void Remove_names(const DynAStr& gone);
    void Add_name(const Str& name, const Listing_item& item);
    void Add_slot(std::string_view name, int64_t slot);
    void Take_slot(int64_t position, int64_t slot);
    void Release_slot(int64_t slot);
    void Note_item_changed(int64_t position);
    void Bump();
    void Reserve_ahead();
    void Share_scanner_slots();
    int64_t Slot_at(int64_t p) const {
        return static_cast<uint64_t>(p) < slot_at_.size() ? slot_at_[static_cast<size_t>(p)] : -1;
    }

    // The storage by slot: the scanner's (shared, not copied) or, for a
    // server root, the cache's own; slot 0 is no entry's.
    DynAStr slot_names_;
    DynARec<Listing_item> slot_items_ = Listing_items_new();
    DynAInt free_slots_;
    std::vector<int32_t> slot_at_;  // position -> slot
    List_fits slot_at_fit_;         // fits slot_at_ once a pass is whole
    Position_index position_;       // name -> position
    std::string_view Name_at(int64_t p) const { return Name(p).View(); }
    double step_budget_ = kStep_budget_ms;
    int64_t step_cap_ = 0;
    Ref<C_Share_list> share_task_;
    Ref<C_Thread> share_handle_;
    int64_t next_server_run_ms_ = 0;
    bool complete_ = false;
    int64_t server_answers_ = 0;
    int64_t generation_ = 0;
    bool bumped_ = false;  // this poll has bumped the generation already
    // Item changes as (generation, position); readers older than horizon_
    // read everything (a removal moved positions, or the record was cut).
    std::vector<std::pair<int64_t, int64_t>> changed_log_;
    int64_t horizon_ = 0;
    std::string kept_path_;  // whose May_block answer this cache holds kept
    std::string far_held_;   // whose links' looks this cache holds wanted (Far_links_hold)
};
