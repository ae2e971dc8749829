#include "base/system/memory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void Return_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void Return_large_blocks_when_freed() {
#ifdef __GLIBC__
    // Setting either limit also stops glibc from moving them.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
}
