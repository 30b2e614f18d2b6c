#include "animation_loop.h"

namespace korvantis {

QCoro::Task<> LoopRun::pause(qint64 ms) const {
  // The result says whether the time passed; a cancelled pause simply ends.
  co_await sleepFor(*clock_, ms, token_);
}

void AnimationLoop::start(const Body& body) {
  stop();
  token_ = CancelToken();
  running_ = true;
  // The coroutine runs on by itself; its task is not kept.
  body(LoopRun(clock_, token_));
}

void AnimationLoop::stop() {
  if (!running_) return;
  running_ = false;
  // Cancelling resumes the loop at once, which runs out to its next
  // cancellation point with every change dropped.
  token_.cancel();
}

}  // namespace korvantis
