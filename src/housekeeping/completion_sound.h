#pragma once
// The sound played when a task ends. Implementations drop a sound that is
// asked for while the previous one still plays, and never block or fail.
namespace korvantis {

class CompletionSoundPlayer {
 public:
  virtual ~CompletionSoundPlayer() = default;
  virtual void playCompletionSound(bool success) = 0;
};

}  // namespace korvantis
