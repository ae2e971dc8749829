// A careful save: the new content of a file replaces the old one whole, or
// the old one stays as it was.
//
//   Replace_file("/home/u/notes.txt", bytes);            // the usual case
//   Replace_file_with(path, [&](int fd) { return Write_all(fd, part1, path); });
//
// Steps: a link is resolved to the file it names (a chain of at most 40
// links; the link itself stays); an existing target that we may not write,
// or that is no regular file, is refused before anything is made; the new
// content goes into a temporary file created 0600 beside the target, which
// then gets the target's mode (and owner, when asked and allowed; set-user-ID
// and set-group-ID bits are dropped where the owner can't be kept), is
// synced, and renamed over the target; then the folder is synced. Any failure
// before the rename removes the temporary file and leaves the target
// untouched. A failure of the folder sync after the rename is reported too:
// the new content is then in place but may not survive a crash.
//
// Two choices of the caller write the target in place instead (open,
// truncate, write, sync), which is not atomic (a failure part-way leaves it
// partly written) and is therefore never taken on its own:
// - `direct_write_fallback`: when the folder refuses a new file (EACCES,
//   EPERM, EROFS) but the target itself may be written, as for a user's
//   document in a folder that belongs to someone else;
// - `in_place_for_hard_links`: when the target has other hard links, which a
//   rename would part from the new content.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/system/os_error.h"

struct Replace_options {
    bool keep_owner = true;                 // the target's owner and group, where we may set them
    bool in_place_for_hard_links = false;   // see above
    bool direct_write_fallback = false;     // see above
    mode_t new_file_mode = 0666;            // for a target that doesn't exist yet (less the umask)
    // A target that doesn't exist yet holds nothing to lose, so a caller whose
    // source stays (a copy) may skip the file and folder syncs there: a crash
    // can then leave a short new file, never a lost old one.
    bool sync_when_new = true;
};

// Produces the new content into `fd` (a fresh empty file); answers a failure
// to abandon the save. Use Write_all (base/files/fs_helpers.h) for the bytes.
using Replace_writer = std::function<Os_status(int fd)>;

// A file that doesn't exist yet, written under its own name: created with
// O_EXCL (so nothing that appears meanwhile is overwritten) with
// `options.new_file_mode` less the umask, filled by `writer`, synced when
// `options.sync_when_new`. A failure removes the file again. Answers EEXIST,
// touching nothing, when the name is taken: the caller then replaces. Cheaper
// than a replace (no temporary name, no rename) but not atomic: a process
// that ends part-way leaves a short file, so only a caller whose source stays
// (a copy) takes it.
Os_status Write_new_file(const std::string& target, const Replace_writer& writer, const Replace_options& options = {});

Os_status Replace_file(const std::string& target, std::string_view bytes, const Replace_options& options = {});
Os_status Replace_file_with(const std::string& target, const Replace_writer& writer,
                            const Replace_options& options = {});
