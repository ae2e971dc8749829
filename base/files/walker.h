// The one folder-tree walk of the base library: deleting, copying, moving
// across devices, folder totals and listings all read folders through it.
//
// It works on descriptors: each folder is opened relative to the folder that
// holds it (O_DIRECTORY | O_NOFOLLOW) and each entry is looked up relative to
// its folder, so no path handed to the system grows with the depth and no
// link is ever followed below the start. It is a loop with an explicit stack,
// so the depth of a tree is no limit; past `open_folders` levels the walk
// reads a folder's remaining names ahead and closes it, and climbs back
// through ".." (checked by device and inode). A folder of another file system
// below the start (or a bind mount) is reported as a mount point and not
// entered unless asked. A folder that can't be opened, or read to its end, is
// an error visit, never an empty or shorter folder. Every call goes through
// the system-call seam (base/system/os_calls.h).
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/system/os_error.h"

namespace kx_files {

// One folder's entries read through a descriptor, without "." and "..".
class Folder_reader {
public:
    Folder_reader() = default;
    ~Folder_reader() { Close(); }
    Folder_reader(const Folder_reader&) = delete;
    Folder_reader& operator=(const Folder_reader&) = delete;
    Folder_reader(Folder_reader&& o) noexcept;
    Folder_reader& operator=(Folder_reader&& o) noexcept;

    // Opens `name` relative to `dir_fd` (AT_FDCWD: a path). Without
    // `follow_link` a link is refused, never followed. `path` names the folder
    // in the error.
    Os_status Open(int dir_fd, const char* name, bool follow_link, const std::string& path);
    // Takes over an open folder descriptor.
    void Adopt(int fd);
    bool Is_open() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // The next entry: true with `name` and `type` set (a DT_ value; DT_UNKNOWN
    // where the file system keeps none), false at the end. A failed read is an
    // error (its path left empty for the caller to fill), never the end.
    // `name` stays valid until the next call.
    Os_result<bool> Next(const char*& name, unsigned char& type);
    void Close();

private:
    int fd_ = -1;
    DIR* dir_ = nullptr;  // made on the first read; owns fd_ from then on
};

enum class Walk_kind {
    Folder,       // a folder, before its entries
    Listing,      // (listing mode) a folder's entries, read whole: see Listing()
    Folder_done,  // the folder again after its entries; follows every Folder entered
    Other,        // not a folder: a file, link, FIFO, device or socket
    Mount_point,  // a folder where another file system is mounted; not entered
    Error,        // see `error`: a folder that could not be opened or read to
                  // its end (its Folder_done still follows), or an entry that
                  // could not be looked up
};

struct Walk_options {
    bool follow_start = false;  // a link given as the start is followed (never one below it)
    bool enter_mounts = false;  // enter file systems mounted below the start
    // Look up every entry; otherwise an entry whose type the folder gives is
    // looked up only when it is a folder the walk may enter (its `st` then
    // carries the type bits alone).
    bool stat_all = true;
    // Folders at this depth are visited but not entered (as though skipped);
    // -1: no limit. The start is at depth 0.
    int max_depth = -1;
    // Listing mode: a folder's entries are read and looked up whole and shown
    // in one Listing visit; then only its folders are visited, in the order
    // the caller left the listing in.
    bool listing = false;
    int open_folders = 48;  // folders held open at once (at least 2)
};

// One entry of a listing.
struct Listed_entry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
    Walk_kind kind = Walk_kind::Other;  // Folder, Mount_point, Other or Error
    struct statx st {};
    Os_error error;  // for Error
};

struct Walk_entry {
    Walk_kind kind = Walk_kind::Other;
    int dir_fd = -1;        // the folder holding the entry (AT_FDCWD for the start; -1 for a folder's error)
    const char* name = "";  // its name there (the start: its path)
    int depth = 0;
    struct statx st {};     // as lstat sees it (the start: stat when it is followed)
    Os_error error;         // for Error
};

class Tree_walker {
public:
    explicit Tree_walker(std::string start, Walk_options options = {});
    ~Tree_walker();
    Tree_walker(const Tree_walker&) = delete;
    Tree_walker& operator=(const Tree_walker&) = delete;

    // Moves to the next visit; false when the walk is over.
    bool Next();
    const Walk_entry& Entry() const { return entry_; }
    // The current entry's path: the start and the names below it. Only for
    // messages and for the caller's own bookkeeping; never handed to the system.
    const std::string& Path() const { return path_; }
    // After a Folder visit: do not enter it (no Folder_done follows).
    void Skip() { enter_pending_ = false; }
    // During a Listing visit: the folder's entries, which the caller may
    // reorder or thin out before the walk goes on into its folders.
    std::vector<Listed_entry>& Listing();
    bool Had_error() const { return had_error_; }

private:
    struct Frame;
    enum class Item { Entry, End, Error };

    bool Visit_start();
    bool Enter();
    bool Step();
    bool Visit_done();
    Item Take(Frame& f, Listed_entry*& from_buffer, const char*& name, unsigned char& type, Os_error& err);
    void Look_up(int dir_fd, const char* name, unsigned char type, int depth, Listed_entry& out);
    void Read_listing(Frame& f);
    void Read_ahead(Frame& f);
    void Hold_open_bounded();
    bool Reopen_parent_of_top();
    bool May_enter_at(int depth) const { return options_.max_depth < 0 || depth < options_.max_depth; }
    std::string Folder_path(const Frame& f) const;
    bool Emit_error(Os_error err, int depth, int dir_fd, const char* name);

    std::string start_;
    Walk_options options_;
    std::vector<Frame> frames_;
    std::vector<Listed_entry> spare_buffer_;  // a left folder's buffer, kept for its room
    Walk_entry entry_;
    std::string entry_name_;
    std::string path_;
    unsigned root_major_ = 0, root_minor_ = 0;
    bool started_ = false;
    bool enter_pending_ = false;
    bool pop_pending_ = false;
    bool end_after_ = false;
    bool done_ = false;
    bool had_error_ = false;
};

// Deletes a file, or a folder with everything below it, bottom-up through the
// walker: no link is followed, and a file system mounted below is left whole
// and reported. Goes on past a failure to remove what it can; answers the first.
Os_status Delete_tree(const std::string& path);

}  // namespace kx_files
