// A document's default application, as the desktop names it: the MIME type
// of the file (Qt's MIME database, from its name and first bytes), the
// desktop entry GIO names the default for that type (mimeapps.list and the
// installed entries), and GIO's launch of that entry, which expands the Exec
// line's field codes by the desktop-entry rules (each file quoted as one
// word). A line that breaks them (a field code inside quotes, or in a shell's
// script) is expanded by the rule for names in commands instead
// (base/system/names_in_commands.h), so a name never becomes part of a command. The look-up reads the
// file and the desktop's files: run it as a job, never on the window's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/arrays.h"
#include "runtime/str.h"

// A desktop entry, as plain values (it travels from a job to the window).
struct Desktop_app {
    std::string id;          // "org.gnome.eog.desktop"
    std::string exec;        // the Exec value, its escapes undone, field codes kept
    std::string executable;  // the program the Exec line starts
    std::string name;        // Name, for %c
    std::string icon;        // Icon, for %i ("" when none)
    std::string entry_path;  // the entry's file, for %k
    bool terminal = false;   // Terminal=true: runs inside a terminal emulator
};

// The MIME type of the file by its name and content; "" for a file that
// can't be read or is of no known type.
std::string File_mime_type(const std::string& file);
// The default application for a MIME type, through GIO; false when none.
// Answers are kept per type until a mimeapps.list or an applications folder
// changes.
bool Default_app_for_type(std::string_view mime_type, Desktop_app& out);
// The default application for the file, when its entry's program is
// installed (a stale entry is no default); false when there is none.
bool Default_app_for_file(const std::string& file, Desktop_app& out);
// Opens the files (each a path) with the entry, started through GIO in
// `work_dir` (unless the entry names its own Path), stdin from /dev/null.
// Answers the ids of the started processes, not yet reaped (the first is the
// one to wait for); none when nothing started, GIO's reason in `error`, or
// when GIO started the entry through D-Bus (`error` then stays "").
std::vector<int64_t> Desktop_app_launch(const Desktop_app& app, const std::vector<std::string>& files,
                                        const std::string& work_dir, std::string& error);

// The terminal emulator that runs a command given after "-e":
// x-terminal-emulator, else $TERMINAL, else xterm; "" when none is installed.
std::string Terminal_program();

// The terminal a desktop entry with Terminal=true runs in, and the flag
// after which the entry's program and arguments follow: the first of the
// terminals GIO would choose that gives them to the program as they are
// (xterm with "-e" among them), else one that reads them again (kgx, tilix,
// x-terminal-emulator), where only plain names go. Empty when none is
// installed. Looks at no path that may block.
struct Entry_terminal_choice {
    std::string program;
    std::string flag;
};
Entry_terminal_choice Entry_terminal();
