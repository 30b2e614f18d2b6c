#pragma once
// How freed memory goes back to the system. The C library keeps what is
// freed for later use: a large reply's copies, documents and layouts would
// otherwise stay resident long after they are gone.
//
// The heap is never trimmed as a whole (malloc_trim): that walks each arena
// under its lock, and the window's thread, allocating from the main arena,
// would wait for the walk (hundreds of milliseconds after a long reply).
// Long texts get pages of their own instead, which go back when freed, and
// the rest is kept for the next reply.

namespace korvantis {

// Blocks of 128 KiB and more get pages of their own, returned when freed
// (by default that size grows with the largest block freed, up to 32 MiB,
// so that a big reply's text would stay resident after it was freed).
// Called once, first thing in main().
void tuneAllocator();

}  // namespace korvantis
