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

// Renames each pair in order through Rename_entry while `go_on` answers true;
// `done` hears every pair tried with its result (runs on the calling thread,
// a job's). Record, then act (fileops/journalled_acts.h): before a rename its
// RENAME line is in the journal at `log_path` ("": the data folder's), the
// lines of the next pairs with it in one synced append; a rename that failed,
// and a pair written ahead but not taken up, gets its line closed
// (kJournal_not_renamed). A process killed midway has a standing line for
// every rename done. Answers "" or, when the journal refused the lines, the
// refusal (the log and why): nothing more was renamed.
std::string Rename_batch(const std::vector<Rename_pair>& pairs, const std::string& log_path,
                         const std::function<bool()>& go_on,
                         const std::function<void(const Rename_pair&, const Os_error&)>& done);

}  // namespace kx_rename
