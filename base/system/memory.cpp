#include "base/system/memory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void Return_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
