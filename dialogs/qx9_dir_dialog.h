// The folder-dialog bridge of the dialogs library: the native layer can't
// reach the window library's folder picker, so the folder chooser runs it
// through here.
#pragma once

#include "gui/form.h"

struct Qx9_dir_dialog {
    // Runs the folder picker modally over `owner`, starting at `start` ("" for
    // none); the chosen folder, or "" when cancelled. The owner's pending
    // messages are processed afterwards.
    static Str Choose_folder(const Ref<C_Form>& owner, const Str& start);
};
