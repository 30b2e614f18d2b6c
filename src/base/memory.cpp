/*
 * Fixes glibc's mmap threshold; with another C library nothing is changed.
 */
#include "memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvantis {

void tuneAllocator() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace korvantis
