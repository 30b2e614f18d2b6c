#pragma once
// Threads that work through output in bulk (decoding, cleaning, parsing,
// saving) run below the window's thread. On a machine with few cores the
// window's thread and the display server it waits on come first, and the
// bulk work takes what they leave; on an idle machine nothing changes.

namespace korvantis {

// How far below the window's thread a background thread runs, in nice
// steps.
inline constexpr int kBackgroundNiceSteps = 10;
// The same for work that a task waits for before it shows done (the end of
// a run worked out): a little below the window's thread still, but not so
// far that other busy programs on the same cores starve it (ten steps below
// them it gets about a tenth of its share).
inline constexpr int kAwaitedWorkNiceSteps = 2;

// Puts the calling thread `steps` nice steps below the window's thread (the
// process's main thread): from that thread's value, not from the caller's
// own, which it may have inherited from a background thread that started
// it. A thread can only go further down without the right to raise
// priorities: one already lower stays as it is.
void runThisThreadInBackground(int steps = kBackgroundNiceSteps);

}  // namespace korvantis
