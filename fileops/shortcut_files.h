// Links made and followed by the folder view: symbolic links stand where
// other systems keep shortcut files.
#pragma once

#include "base/system/os_error.h"
#include "runtime/str.h"

// A symbolic link at `link` to `target` (stored as given). Never replaces
// anything: EEXIST when the name is taken.
Os_error File_create_shortcut(const Str& link, const Str& target);
// The link's target, resolved against the link's folder when relative; ""
// for anything that is no symbolic link or can't be read.
Str File_shortcut_target(const Str& link);
