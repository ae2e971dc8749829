// The journal after a run that ended uncleanly (killed, crashed, the power
// cut): its lines written ahead of acts that never came would tell of acts
// that did not happen. Each run leaves a mark in the data folder
// ("Operations.run.<pid>": where the log stood when it began), held locked
// while the run lives and removed at its clean end. The next start finds a
// mark whose run is gone and closes, in the lines written since, each one
// whose act never came, by what the disk shows: a move's or a copy's source
// still there and its target absent or not the source's ("NOT_MOVED",
// "NOT_COPIED"); a deletion's paths there as before, and a trashed one not
// in the trash ("NOT_DELETED"); a rename's old name there and its new one
// absent ("NOT_RENAMED"); nothing at a new file's or folder's name
// ("NOT_MADE"). A line whose paths a later line of the run acted on, or
// whose path changed since it was written, stands: the disk can't tell then
// whether its act came.
#pragma once

#include <string>

// At a start, off the window's thread: marks this run (once a process),
// then closes what runs that ended uncleanly left open. A start that can't
// make its mark repairs nothing: no other start could see it live either.
void Journal_run_begins(const std::string& log);
// A clean end: this run's mark goes.
void Journal_run_ends();
