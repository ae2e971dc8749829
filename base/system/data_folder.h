// The program's data folder ($XDG_DATA_HOME/Kestrel/) as the window's thread
// may touch it. A user's folder is often a link (a dotfile manager links it
// into a repository) and may lie on a mount that hangs: the window never
// follows a link there and never waits on such a mount. The folder is
// resolved once, by a job: a start waits for it at most a bound, and not at
// all where the folder lies on a mount that may block (its look's answer is
// taken by a later settle, kUnanswered until then); the window
// touches its files directly only when the resolved folder has no link on
// the way and lies on a mount that does not May_block. Otherwise the window
// reads nothing there (its built-in defaults stand) and what it saves goes in
// a job on the folder's lane; a folder that did not answer at start takes no
// write at all this run, so nothing of the user's is overwritten with defaults.
// The settings database's folder passes the same gate (Config_folder_settle).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/str.h"

enum class Data_folder_way {
    kDirect,      // local, no link on the way: the window uses the resolved folder itself
    kJobs,        // it lies on a mount that may block: reads and saves go in jobs
    kUnanswered,  // the start's look did not answer in time: defaults, and nothing written this run
    kRefused,     // it could not be decided (no home, a job that gave no answer): as kUnanswered
};

// How long a start waits for the folder's look, by the job clock.
constexpr int64_t kData_folder_start_wait_ms = 3000;

// Decides the way for the current Program_user_data_dir(), once: the first
// call (the start) starts the look and waits for it at most `wait_ms` (by the
// job clock); later calls answer at once. Past the bound the folder counts as
// unanswered for the rest of the run (a later answer changes nothing), and
// the user is told once. The window's thread calls this before it touches a
// data file.
Data_folder_way Data_folder_settle(int64_t wait_ms = kData_folder_start_wait_ms);

// The folder the window's thread may touch directly (resolved, ends with
// "/"; it may not exist yet: the window may make it), else "" (the window
// then reads no data file and uses its defaults).
Str Data_folder_for_window();

// The full path of a data file in that folder for the window to read or
// write directly, else "": no direct folder, or the entry at the name is a
// link (its target may lie anywhere; the user is told once, naming it, that
// `subject` is not read: `instead`).
Str Data_file_for_window(std::string_view name, std::string_view subject, std::string_view instead);

// The folder as the user named it (unresolved), for jobs on the folder's
// lane, which may follow its links: Program_user_data_dir().
Str Data_folder_named();

// Whether saves may reach the folder at all this run (by the window or by a job).
bool Data_folder_writes_allowed();

// Whether this process decided, at its start, that the folder takes no write
// this run (it did not answer, or can't be used). It never looks itself, so
// a job may ask it: work that writes there on its own (the journal) stops.
bool Data_folder_writes_refused();

// Tells the user once (a data-file note) that `subject` is not saved this
// run, because the folder did not answer or can't be used.
void Data_folder_save_refused(std::string_view subject);

// Forgets the decision: the next settle looks again (tests that point the
// data folder elsewhere, or the settable clock at a new time).
void Data_folder_forget();

// The same gate for the settings database's folder (`named`: its store's
// $XDG_CONFIG_HOME/Kestrel/, which any thread may open): the first call for
// a name looks at it by a job and waits at most `wait_ms` (by the job
// clock), or answers kJobs at once, looking at nothing, where the folder
// lies on a mount that may block; later calls answer at once. `resolved` receives the folder to open
// the database in when the way is kDirect, else "". It tells the user
// nothing: the store does, in its own words; any way but kDirect leaves the
// settings at their defaults for the run.
Data_folder_way Config_folder_settle(const std::string& named, std::string& resolved,
                                     int64_t wait_ms = kData_folder_start_wait_ms);

// Forgets that decision (tests that point the config folder elsewhere).
void Config_folder_forget();
// The settings database's folder as named: $XDG_CONFIG_HOME/Kestrel/ (an
// absolute one), else ~/.config/Kestrel/.
std::string Config_folder_named();
