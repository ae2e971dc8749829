// Forking a test process whose other threads (job workers, watchers) run.
// A fork copies every lock as it stands: one that another thread held at that
// moment (a part of the sanitizer's heap, say) stays held in the child
// forever, and the child's next allocation that needs it never returns.
#pragma once

#include <sys/types.h>

namespace kx_test {

// Forks, as fork() does, but hands back only a child whose heap is usable:
// the child first allocates and frees through every part of the heap; one
// that is left waiting on a lock there (it has no other thread that could
// free it) is ended, and the fork is made again. Answers -1 when no child
// could be made.
pid_t Fork_child();

}  // namespace kx_test
