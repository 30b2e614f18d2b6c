#pragma once
// Threads that work through output in bulk (decoding, cleaning, parsing,
// saving) run below the window's thread. On a machine with few cores the
// window's thread and the display server it waits on come first, and the
// bulk work takes what they leave; on an idle machine nothing changes.

namespace korvantis {

// How far below the thread that started it a background thread runs, in
// nice steps.
inline constexpr int kBackgroundNiceSteps = 10;

// Puts the calling thread that many steps below the one it was started by,
// once; later calls on the same thread do nothing.
void runThisThreadInBackground();

}  // namespace korvantis
