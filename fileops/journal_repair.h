// The journal after a run that ended uncleanly (killed, crashed, the power
// cut): its lines written ahead of acts that never came would tell of moves
// and copies that did not happen. Each run leaves a mark in the data folder
// ("Operations.run.<pid>": where the log stood when it began), held locked
// while the run lives and removed at its clean end. The next start finds a
// mark whose run is gone and closes, in the lines written since, each one
// whose act never came: the source still there and the target absent or
// not the source's ("NOT_MOVED", "NOT_COPIED").
#pragma once

#include <string>

// At a start, off the window's thread: closes what runs that ended
// uncleanly left open, then marks this run (once a process).
void Journal_run_begins(const std::string& log);
// A clean end: this run's mark goes.
void Journal_run_ends();
