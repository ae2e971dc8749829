// The file-dialog bridge: the toolkit's own open and save dialogs, run
// modally over a form. Filters arrive in the "description|*.a;*.b" form
// that the windows write.
#pragma once

#include "gui/native/native_ids.h"
#include "runtime/str.h"

struct File_dialog_request {
    bool save = false;
    Str title;
    Str initial_folder;
    Str default_extension;  // with or without the leading "."
    Str filter;             // "description|*.a;*.b|description|*.c"
    Str file_name;          // proposed name
};

struct Qx9_file_dialog {
    // "Text|*.txt;*.log|All|*" -> "Text (*.txt *.log);;All (*)". A description
    // that already ends with its own pattern list keeps it once.
    static Str Qt_filter(const Str& filter);
    // The extension a save dialog adds to a typed name: the user's, else the
    // one of the first pattern of the first filter ("*.txt;*.log" -> ".txt");
    // none when that pattern has no "." or its extension is a wildcard ("*.*").
    static Str Default_extension(const Str& default_extension, const Str& filter);
    // Top-left corner of a dialog centred over the form, at least 20 pixels
    // inside the form's left and top edges (all in pixels).
    static void Centred_origin(int form_left, int form_top, int form_width, int form_height, int dialog_width,
                               int dialog_height, int& x, int& y);
    // Shows the dialog modally over `owner` (a save dialog asks before it
    // overwrites); true with the chosen full path in `chosen` when confirmed.
    static bool Execute(Form_id owner, const File_dialog_request& request, Str& chosen);
};
