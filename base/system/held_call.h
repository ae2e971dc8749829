// Where a call held in the kernel waits: the job pool's watcher charges a
// stall to the mounts found here.
#pragma once

#include <string>
#include <vector>

#include "base/system/os_calls.h"

// The mount points of the mounts a held call may be waiting in, from what
// its thread's watch showed (kx_os::Call_watch_seen). A descriptor's mount
// is procfs's word. A path is resolved through the kernel's caches alone
// (openat2 with RESOLVE_CACHED, which fails rather than ask a file system),
// and else by its text, whose links are read only on mounts that never
// block (as May_block reads them). What can't be told is charged to every
// mount it could be: a link on a mount that may block whose end the cache
// does not hold may lead anywhere, so every mount that may block counts.
// Where a call may wait on a mount that may block or on a local one (past
// such a link, or a copy from a local file onto a network mount), the local
// one is not charged: local mounts answer, as everywhere else the program
// decides what may block. A call that can only be on local mounts charges them.
// Empty when the watch showed nothing to go by. `before`: what the same
// call was charged on earlier looks. A call stays where it went while the
// names it passed change (a link removed, or swapped for a local entry,
// leads the caches elsewhere), so earlier answers count with this one.
std::vector<std::string> Held_call_mounts(const kx_os::Call_seen& seen,
                                          const std::vector<std::string>& before = std::vector<std::string>());
