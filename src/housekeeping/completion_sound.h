#pragma once
// The sound played when a task ends. Implementations drop a sound that is
// asked for while the previous one still plays, and never block or fail.
namespace korvantis {

class CompletionSoundPlayer {
 public:
  virtual ~CompletionSoundPlayer() = default;
  virtual void playCompletionSound(bool success) = 0;
  // A task has started: the sound at its end may be got ready now, away
  // from the main thread, so that the end does not wait for it.
  virtual void prepare() {}
};

}  // namespace korvantis
