// Renaming one entry inside its folder for the rename dialog: never replaces
// an entry already at the new name (also one made after the dialog opened),
// and answers success only when the disk shows the new name and not the old.
#pragma once

#include <string>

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

}  // namespace kx_rename
