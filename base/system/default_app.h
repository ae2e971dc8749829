// A document's default application, as the desktop names it: the MIME type
// of the file (Qt's MIME database), the desktop entry `xdg-mime query
// default` names for it, and that entry's Exec line as an argument vector, so
// the program can be started, and waited for, like any other.
#pragma once

#include <string_view>

#include "runtime/arrays.h"
#include "runtime/str.h"

// The argument vector that opens `file` with its default application (the
// program first); none when no entry is found or it has no usable Exec line.
DynAStr Default_app_argv(const Str& file);
// The desktop entry's file for an id ("org.gnome.eog.desktop"): searched in
// $XDG_DATA_HOME and $XDG_DATA_DIRS "applications" folders, "-" in the id
// also standing for a subfolder; "" when none.
Str Desktop_entry_path(std::string_view desktop_id);
// The Exec line of an entry's text (its [Desktop Entry] group); "" when none.
Str Desktop_entry_exec(std::string_view entry_text);
// An Exec line as arguments for `file`: quoting and escapes undone, %f %F %u
// %U become the file, "%%" a "%", other field codes are dropped; the file is
// appended when no code takes it.
DynAStr Desktop_exec_argv(std::string_view exec, const Str& file);
