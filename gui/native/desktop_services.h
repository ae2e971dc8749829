// The desktop's own file manager. A folder opens with xdg-open; a file is
// shown selected through the freedesktop.org FileManager1 D-Bus interface,
// and where no file manager answers there, its folder opens with xdg-open.
// Names travel as argument vectors and percent-encoded file: URIs, so blanks,
// quotes or a leading "-" in a name change nothing. Nothing is waited for and
// a failure is not reported.
#pragma once

#include "runtime/str.h"

// Opens a folder in the file manager.
void Desktop_open_folder(const Str& folder);
// Shows a file selected in the file manager, else opens its folder. The
// D-Bus call is not waited for; its failure, seen later in the event loop,
// opens the folder then.
void Desktop_show_item(const Str& file);
