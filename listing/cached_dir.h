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
    DynAStr Names;                                  // folders end with "/"
    DynARec<Listing_item> Items = Listing_items_new();  // one per name
    Ref<C_Scan_cat> Scan;
    bool Relist_requested = false;
    // Records carry last-use times in their created field (never on a network
    // file system); a change takes effect with the next listing (Invalidate).
    bool Store_time_used = false;
    // "" while the folder lists; else the translatable "Error", ": " and why.
    Str Listing_error;
    int Error_code = 0;  // errno of a folder that can't be listed; 0 otherwise
    KX_FIELDS(QX9_object, Path, Names, Items, Scan, Listing_error)

public:
    ~C_Cached_dir() override;

    // Starts listing `Path` (nothing is read before the first poll).
    virtual void Start_listing();
    // One step: afterwards Names and Items hold the best current listing.
    virtual void Poll_listing();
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
    // taken in whole, once the folder has been read (before: Names.Count()):
    // lists can be sized once ahead of them.
    int64_t Expected_count() const;
    // How many server answers were taken (each run of smbclient gives one).
    int64_t Server_answers() const { return server_answers_; }

    // Bumped by every change to Names, Items, Listing_error or completeness:
    // a reader that saw this value and sees it again has nothing to merge.
    int64_t Generation() const { return generation_; }
    // The positions whose items changed after `generation` (ascending by
    // when, repeats possible) into `changed`; names appended since then are
    // those past the reader's last Names count. False when names were removed
    // since (positions moved) or the record no longer reaches back that far:
    // the reader then reads the whole listing.
    bool Changes_since(int64_t generation, std::vector<int64_t>& changed) const;
    // Position of the name in Names, or -1.
    int64_t Position_of(std::string_view name) const;

    // "smb://" + an IPv4 address + "/", or the mount point of a network file system.
    static bool Is_network_root(const Str& path);
    // The path lies on a network or CD file system (by the longest mount
    // point of the cached mount table; the path itself is never touched).
    static bool Is_network_path(const Str& path);
    // The address of a server root ("smb://1.2.3.4/"), or "".
    static Str Server_address(const Str& path);
    // The mount point holding the path, by the cached mount table ("" when none).
    static Str Mount_point_of(const Str& path);
    // Tests: the mount table from this mountinfo text instead of the system's
    // ("" goes back to the system's).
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
    void Set_item(int64_t position, const Listing_item& item);
    void Bump();
    void Reserve_ahead();

    Position_index position_;  // name -> index in Names
    std::string_view Name_at(int64_t p) const { return Names.Get(p).View(); }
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
};
