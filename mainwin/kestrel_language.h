// The window-free steps of the main window's language operations
// (kestrel_language.cpp): the language submenu of a folder and the restart's
// argument vector.
#pragma once

#include "runtime/arrays.h"
#include "runtime/str.h"

// The submenu for the ".lng" files of the folder, one line each:
// "LANG_" + code + ":" + language name, by file name. A code that the item's
// name could not carry whole (":", ",", a control character) is left out;
// with no file at all the one item "LANG_DEFAULT:Engligh".
Str Language_menu_text_for(const Str& folder);

// The argument vector that starts this program again on the session:
// its own path, then "/session:" + the session identifier.
DynAStr Restart_arguments(const Str& session_id);

// Starts a program from an argument vector (its path first). The restart goes
// through this so that a test can record the start instead; answers the one
// it replaces. nullptr puts back the real start.
using Restart_starter = void (*)(const DynAStr& arguments);
Restart_starter Restart_starter_set(Restart_starter starter);
// Starts a program instance from an argument vector through the current
// starter (the real start, or a test's recorder).
void Start_program_instance(const DynAStr& arguments);
