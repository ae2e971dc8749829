// Test-only: answers the next file dialog the bridge shows, as a user would,
// and records what the dialog offered.
#pragma once

#include "runtime/str.h"

struct File_dialog_seen {
    bool shown = false;
    bool save = false;
    bool confirms_overwrite = false;
    Str directory;       // the folder it opened in
    Str default_suffix;  // without the leading "."
    Str name_filters;    // the toolkit's filters joined with ";;"
    int left = 0, top = 0;
};

// Once the next modal file dialog is up: records it into `seen` (which must
// outlive the dialog), then types `name` and confirms, or cancels when `name`
// is empty.
void Answer_next_file_dialog(const Str& name, File_dialog_seen* seen);
