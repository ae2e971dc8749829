// The native folder listing: one folder's entries, a portion at a time, with
// the attributes, size and times of each. Open searches are slots of the
// process-wide search table (base/system/native_os.h), guarded by one lock.
//
// Names are the entries' bytes as the folder holds them (no decoding); a
// folder, or a link to one, ends with "/". Items carry 0x10 folder, 0x01
// read-only (a regular file without any w bit), 0x02 hidden (a dot name or a
// name in the folder's ".hidden", read once per listing) and 0x400 for a
// symbolic link; times are full precision (created is the birth time, or the
// modified time where the file system keeps none).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/files/files.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

// One listed entry's attributes, size and times.
using Listing_item = File_info_rec;

// The scanner's "not seen in this pass" mark; never set by the listing.
constexpr int64_t kAttr_unseen = 0x40;
// An item known by its name's kind alone, its look still to come: it adds a
// name, never changes a known item. The scanner takes the mark off.
constexpr int64_t kAttr_kind_only = int64_t(1) << 40;
// A link whose target is not known yet (it leads onto a mount that may
// block, which a listing of a local folder does not ask): neither a file
// nor a folder until a look on that mount's lane tells.
constexpr int64_t kAttr_kind_unknown = int64_t(1) << 41;

// A record array of items with the all-zero default.
inline DynARec<Listing_item> Listing_items_new() { return DynAObj_new_records<Listing_item>(); }

namespace kx_search {

// What the looks on their mounts' lanes found of local folders' links that
// lead onto a mount that may block, kept for the process: a listing takes a
// link's kind from here (a folder entered again knows its links at once) and
// asks for a look at one it lacks. The look's job holds that mount's lane
// only, so the local listing never waits for it.
struct Far_link_kinds {
    struct Kind {
        uint32_t mode = 0;       // the target's mode; 0: the link leads nowhere
        double link_time = 0;    // the link's own modified time when looked at
        int64_t at_ms = 0;       // when (job clock): an old answer is asked again
    };
    // A look under way, withdrawn (while still queued) once no listing
    // holds the folder of its link: the mount's lane then serves what the
    // user looks at now.
    struct Look {
        Job<int> job;
        uint64_t serial = 0;
    };
    std::mutex lock;
    std::unordered_map<std::string, Kind> known;  // by the link's path
    std::unordered_map<std::string, Look> asked;   // looks under way, by the link's path
    std::unordered_map<std::string, int> held;     // the folders listings hold, by Far_folder_key
    uint64_t serial = 0;
    // Counts the answers: a listing that saw fewer is read again.
    std::atomic<int64_t> answers{0};
};
Far_link_kinds& Far_links();
// The kind of the link at `path` (modified at `link_time`): true with its
// target's mode when known; else a look is started (once, in a job on the
// lane of the mount it leads to) and false. A known answer a while old is
// still given, and looked at again meanwhile.
bool Far_link_kind(const std::string& path, double link_time, uint32_t& mode);
// A listing holds the folder (any text of it): looks asked for its links are
// wanted while any holder lets go of it.
void Far_links_hold(std::string_view folder);
// The last holder let go: the looks at its links still queued are withdrawn
// (one already at its mount answers as usual).
void Far_links_let_go(std::string_view folder);
// The folder's key: its path without trailing slashes.
std::string Far_folder_key(std::string_view folder);

// One folder read with getdents64 in large portions and statx per entry. A
// plain object with no run-time types inside, so a listing worker can own
// one on its own thread.
class Folder_listing {
public:
    Folder_listing() = default;
    ~Folder_listing() { Close(); }
    Folder_listing(const Folder_listing&) = delete;
    Folder_listing& operator=(const Folder_listing&) = delete;

    // Opens the folder ("" is the current folder); answers 0 or the errno.
    // `names_first` leaves the folder's size hint and hidden list for
    // Read_folder_details: on a slow mount the names then come with the
    // folder's first read.
    int Open(std::string_view folder, bool names_first = false);
    void Read_folder_details();
    // The next entry; false at the end, or on a read failure (then Error()
    // is its errno). An entry that vanished before it could be looked up is
    // passed over.
    bool Next(std::string& name, Listing_item& item);
    // The next entry's name and kind (a DT_ value) as the folder lists them,
    // without a look at the entry; false at the end or on a read failure.
    bool Next_name(std::string& name, unsigned char& type);
    // Whether Next_name has names left that it read without a call.
    bool Names_at_hand() const { return pos_ < len_; }
    // The entry Next_name gave, looked up: its item, and its name with "/"
    // added for a folder; false when it is gone.
    bool Item_of(std::string& name, unsigned char type, Listing_item& item);
    // What a name gives before its look: the folder mark from its kind, the
    // hidden mark and kAttr_kind_only. A link or an entry the folder does not
    // tell the kind of comes by its bare name as of a kind not known yet
    // (kAttr_kind_unknown); its look tells, and a folder's look replaces the
    // bare name by the folder's. False for "." and "..".
    bool Item_from_kind(std::string& name, unsigned char type, Listing_item& item) const;
    // The item of an entry Next gave before (`name` as it gave it) looked up
    // again; false when it is gone, is a link, changed its kind, or is the
    // root of a mount that may block (never asked).
    bool Item_again(std::string_view name, Listing_item& item);
    void Close();
    bool Is_open() const { return fd_ >= 0; }
    int Fd() const { return fd_; }  // the open folder, -1 when none
    int Error() const { return error_; }
    // About how many entries the open folder holds, from its size in bytes
    // (rounded up: most file systems spend 16 bytes or more on an entry); 0
    // where the size tells nothing. Room is reserved by it, never counted on.
    int64_t Entries_hint() const { return entries_hint_; }
    // Whether links leading onto mounts that may block take their kinds
    // from Far_links (else they stay of a kind not known yet).
    void Far_links_use(bool on) { far_links_ = on; }

private:
    bool Fill();
    void Read_hidden_list();
    // A link's kind in a local folder, by where it leads (never followed
    // onto a mount that may block: it stays of a kind not known).
    void Link_kind_look(const char* name, Listing_item& item, bool& is_folder);

    int fd_ = -1;
    int error_ = 0;
    int64_t entries_hint_ = 0;
    bool at_end_ = false;
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0, pos_ = 0;
    std::string hidden_text_;
    std::unordered_set<std::string_view> hidden_;
    // A local folder's entries that lead onto a mount that may block are
    // not asked about: the listing would wait on that mount.
    std::string folder_;
    bool folder_local_ = false;
    May_block_memo link_mounts_;  // where the folder's links lead, asked once per folder
    std::vector<std::string> blocking_mounts_;
    bool far_links_ = false;
};

// The item of one entry of an open folder (`dir_fd`); false when it is gone.
// With `follow_link` false a link is not followed (it may lead onto a mount
// that may block): its kind is not known (kAttr_kind_unknown, size 0). `lean` asks only for kind, mode,
// size and modified time, and lets a network mount answer from its cache
// (the access and creation times are then left as they are).
bool Entry_item(int dir_fd, const char* name, bool hidden_listed, Listing_item& item, bool& is_folder,
                bool follow_link = true, bool lean = false);

}  // namespace kx_search

KX_DECLARE(C_NATIVE_Scan_cat)

class C_NATIVE_Scan_cat : public QX9_object {
    KX_CLASS(C_NATIVE_Scan_cat)
public:
    // Starts listing the folder: appends the first entry's name and item and
    // answers the search's handle, or -1 with nothing appended when the
    // folder can't be listed (Last_error() tells why).
    static int64_t Open(const Str& folder, DynAStr& names, DynARec<Listing_item>& items);
    // Appends the next entry and answers false; at the end (or when the
    // search was closed, or a read failed) appends nothing, frees the slot
    // and answers true.
    static bool Read_next(DynAStr& names, DynARec<Listing_item>& items, int64_t handle);
    // Closes the folder of an open search; its slot stays until Read_next
    // finds it closed and reports the end.
    static void Close(int64_t handle);
    // The errno of this thread's last Open that failed, or of the read
    // failure that ended the last listing; 0 after a listing that reached
    // its end.
    static int Last_error();
};
