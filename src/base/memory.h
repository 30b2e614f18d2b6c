#pragma once
// How freed memory goes back to the system. The C library keeps what is
// freed for later use: a large reply's copies, documents and layouts would
// otherwise stay resident long after they are gone.
#include <cstddef>

namespace korvantis {

// Blocks of 128 KiB and more get pages of their own, returned when freed
// (by default that size grows with the largest block freed, up to 32 MiB,
// so that a big reply's text would stay resident after it was freed).
// Called once, first thing in main().
void tuneAllocator();

// Makes the next `bytes` the heap grows into resident, on a thread of its
// own, while the caller goes on. A page's first touch is a page fault, which
// on a virtual machine costs some 10 µs; the start of the window touches
// about a thousand new heap pages, and the thread takes those faults instead
// of the main thread. Until endHeapFaultIn(), the heap keeps `bytes` spare
// and gives nothing back. Called once, early in main().
void faultInHeapAhead(std::size_t bytes);
// The heap back to its usual settings: what the start did not use of the
// pages made resident is given back at a later free.
void endHeapFaultIn();

// Returns the free pages of the heap to the system (a few milliseconds).
void releaseFreedMemory();

}  // namespace korvantis
