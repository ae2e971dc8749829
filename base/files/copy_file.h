// Copying one file with everything it is: its bytes through the fastest way
// the kernel offers, then owner, extended attributes (ACLs are the
// "system.posix_acl_*" ones), mode and times. The copy loops of fileops/ and
// File_copy all come here; where the copy is placed (an unnamed file linked
// in, a ".part" renamed) stays theirs.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/system/os_error.h"

// What became of a copy's extended attributes.
struct Attribute_outcome {
    std::vector<std::string> refused;  // names the target did not take ("" : the source's list could not be read)
    Os_error error;                    // the first refusal
    bool Ok() const { return refused.empty(); }
    // "user.a, system.posix_acl_access not kept: Operation not supported"
    std::string Text() const;
};

struct File_copy_steps {
    int64_t from = 0;                 // bytes of the source already in the target (a resumed copy)
    int64_t block = int64_t{8} << 20;  // the most one step moves
    // Called after each step with the bytes it moved; false stops the copy (ECANCELED).
    std::function<bool(int64_t moved)> go_on;
    bool clone = true;  // may share the source's blocks (only for a copy from the start)
    // A big file's copy: the source is read ahead as a sequential one, and
    // the target's blocks start on their way to the disk as they are written,
    // so the reads and the writes overlap and the final sync has little left.
    bool write_behind = false;
};

// The bytes of `in` from `steps.from` on into `out` at the same offsets: a
// clone (FICLONE), else copy_file_range, else sendfile, else reads and
// writes; a way the file systems refuse is dropped for the rest of the file.
// Answers the offset reached (the target's length). A failure of the
// source's side has the operation "read" and names `src`, one of the
// target's side "write" and names `dst`.
Os_result<int64_t> Copy_file_data(int in, int out, const std::string& src, const std::string& dst,
                                  const File_copy_steps& steps = {});

// The extended attributes of the open `in` onto the open `out` (a file or a
// folder). Only user attributes and ACLs count as refused when the target
// won't take them; the rest (security labels, trusted ones) go where the
// target takes them, as cp -a does.
Attribute_outcome Copy_attributes_fd(int in, int out);

// Owner (where allowed), extended attributes, mode and times of the source
// (open as `in`, its status `st`) onto the open copy `out`. The attributes go
// before the mode, which may forbid writing them, and after the owner, whose
// change drops a file capability. Attributes the target refused are in
// `attributes`; the status is the failure of the rest.
Os_status Keep_everything_fd(int in, int out, const struct statx& st, const std::string& dst,
                             Attribute_outcome& attributes);
