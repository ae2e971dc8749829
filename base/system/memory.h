// The process's own memory.
#pragma once

// Hands the heap's free pages back to the system: after a large working set
// was freed, the process need not keep those pages resident.
void Return_free_memory();
