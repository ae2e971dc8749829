// Renaming one entry inside its folder for the rename dialog: never replaces
// an entry already at the new name (also one made after the dialog opened),
// and answers success only when the disk shows the new name and not the old.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/system/os_error.h"

namespace kx_rename {

// Whether two paths name the same entry (device and inode, no link followed);
// tests stand in a case-folding file system's answer.
using Same_entry_test = bool (*)(const std::string& a, const std::string& b);

// Renames `from` to `to` (full paths; a trailing "/" is dropped, so a link to
// a folder is renamed, not followed). A new name that differs only in letter
// case and names the same entry (a case-folding volume) goes through
// rename(2); any other name is taken only when free. No failure when done.
Os_error Rename_entry(const std::string& from, const std::string& to, Same_entry_test same_entry = nullptr);

struct Rename_pair {
    std::string from, to;  // full paths; a folder's end with "/"
};

// A batch's journal is written every this many renames done, and at its end.
inline constexpr int kRenames_per_journal_flush = 64;

// Renames each pair in order through Rename_entry while `go_on` answers true;
// `done` hears every pair tried with its result. Each rename done gets its
// RENAME line in a journal writer of the batch's own on `log_path` (runs on
// the calling thread). The lines are written in order, every
// kRenames_per_journal_flush renames and at the end, so a process killed
// midway has journalled a prefix of the renames it did, at most that many
// short of all, and never one it did not do (a flush cut short leaves lines
// without index records, which the journal doesn't show). Answers the renames
// done whose lines could not be written, for the caller to queue elsewhere.
std::vector<Rename_pair> Rename_batch(const std::vector<Rename_pair>& pairs, const std::string& log_path,
                                      const std::function<bool()>& go_on,
                                      const std::function<void(const Rename_pair&, const Os_error&)>& done);

}  // namespace kx_rename
