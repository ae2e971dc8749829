// The window-free rules of the folder view's file commands: the delete
// window's kind for a mode, the questions asked before a delete, a named
// target's position and the name a new link takes.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/arrays.h"
#include "runtime/str.h"

namespace kx_file_commands {

// The delete window's kind: "-" nullify, "#" wipe, "*" permanent (any mode
// starting "PERM"), "@" unfinished files, "?" empty folders, "" the recycle bin.
Str Delete_kind(std::string_view mode);
// The question a delete asks before it starts, ending in "Are you sure?";
// "" when the mode asks none. `names` are the selection's (folders end with "/").
Str Delete_question(std::string_view mode, const DynAStr& names);
// A named target's position: an optional sign and decimal digits, "_"
// skipped, reading up to the first other character; no digits give 0.
int64_t Target_index(std::string_view text);
// The name of a link to the item: " (link)" goes before the extension, so
// the link keeps the item's type ("build.sh" -> "build (link).sh"); a
// folder's "/" and a leading dot are no extension.
Str Link_name(std::string_view item_name);

}  // namespace kx_file_commands
