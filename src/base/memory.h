#pragma once
// How freed memory goes back to the system. The C library keeps what is
// freed for later use: a large reply's copies, documents and layouts would
// otherwise stay resident long after they are gone.

namespace korvantis {

// Blocks of 128 KiB and more get pages of their own, returned when freed
// (by default that size grows with the largest block freed, up to 32 MiB,
// so that a big reply's text would stay resident after it was freed).
// Called once, first thing in main().
void tuneAllocator();

// Returns the free pages of the heap to the system, on a worker thread
// (the main thread goes on; it waits only where it allocates while the
// heap it allocates from is being trimmed).
void releaseFreedMemory();

}  // namespace korvantis
