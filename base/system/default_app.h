// A document's default application, as the desktop names it: the MIME type
// of the file (Qt's MIME database, from its name and first bytes), the
// desktop entry GIO names the default for that type (mimeapps.list and the
// installed entries), and that entry's Exec line as an argument vector, so
// the program starts, and is waited for, like any other (no shell, no
// xdg-mime). The look-up reads the file and the desktop's files: run it as a
// job, never on the window's thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/arrays.h"
#include "runtime/str.h"

// A desktop entry, as plain values (it travels from a job to the window).
struct Desktop_app {
    std::string id;          // "org.gnome.eog.desktop"
    std::string exec;        // the Exec value, its escapes undone, field codes kept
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
// The argument vector that opens `file` with its default application (the
// program first, as found on PATH); empty when no entry is found, it has no
// usable Exec or its program is not installed. A Terminal=true entry runs as
// the terminal emulator's "-e" command.
std::vector<std::string> Default_app_command(const std::string& file);

// An entry's Exec line as arguments for `file`: quoting and escapes undone;
// %f %F %u %U become the file, %i becomes "--icon" and the icon (nothing
// without one), %c the name, %k the entry's file, "%%" a "%"; other codes are
// dropped; the file is appended when no code takes it.
std::vector<std::string> Desktop_exec_argv(const Desktop_app& app, const std::string& file);
// The terminal emulator that runs a command given after "-e":
// x-terminal-emulator, else $TERMINAL, else xterm; "" when none is installed.
std::string Terminal_program();
