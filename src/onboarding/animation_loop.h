#pragma once
// The endless demonstrations of the onboarding steps. A loop runs as one
// coroutine on the main thread while its step is shown: it pauses on an
// injectable clock, looks for cancellation only where its step says, and a
// new start replaces the running loop. A stopped loop changes nothing more:
// its pauses end at once and its changes are dropped, so that it runs out to
// its next cancellation point without touching the step (which may be gone).
#include "base/cancel_token.h"
#include "base/clock.h"
#include "onboarding/motion.h"

#include <QCoroTask>
#include <functional>

namespace korvantis {

// One run of a loop, handed to its body by value.
class LoopRun {
 public:
  LoopRun(Clock* clock, CancelToken token) : clock_(clock), token_(std::move(token)) {}

  bool isCancelled() const { return token_.isCancelled(); }
  // A pause of `ms` on the clock; a cancelled run's pause ends at once and
  // the cancellation is not reported.
  QCoro::Task<> pause(qint64 ms) const;
  // Runs `change` only while the run is live.
  template <typename F>
  void apply(F&& change) const {
    if (!isCancelled()) change();
  }

 private:
  Clock* clock_;
  CancelToken token_;
};

class AnimationLoop {
 public:
  using Body = std::function<QCoro::Task<>(LoopRun)>;

  explicit AnimationLoop(Clock* clock) : clock_(clock) {}
  ~AnimationLoop() { stop(); }
  AnimationLoop(const AnimationLoop&) = delete;
  AnimationLoop& operator=(const AnimationLoop&) = delete;

  // Cancels the running loop (without waiting for it) and starts `body`.
  void start(const Body& body);
  // Cancels the running loop; the owner then resets its state.
  void stop();
  // A loop has been started and not stopped since.
  bool isRunning() const { return running_; }
  Clock* clock() const { return clock_; }

 private:
  Clock* clock_;
  CancelToken token_;
  bool running_ = false;
};

}  // namespace korvantis
