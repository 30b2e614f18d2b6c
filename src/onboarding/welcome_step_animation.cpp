/*
 * Plays the welcome diagram as a coroutine that edits boolean flags and pauses between steps. Each
 * step passes through change, which edits a copy of the flags, to assign, which stores the copy
 * and signals the motion. Stopping also clears through assign, the one place that writes flags_.
 */
#include "welcome_step_animation.h"

namespace korvantis {

namespace {

void allFalse(WelcomeStepAnimation::Flags& f) { f = WelcomeStepAnimation::Flags(); }

}  // namespace

WelcomeStepAnimation::WelcomeStepAnimation(Clock* clock, QObject* parent) : QObject(parent), loop_(clock) {}

WelcomeStepAnimation::~WelcomeStepAnimation() { loop_.stop(); }

void WelcomeStepAnimation::startAnimationLoop() {
  loop_.start([this](LoopRun run) { return runAnimationLoop(std::move(run)); });
}

void WelcomeStepAnimation::stopAnimationLoop() {
  loop_.stop();
  assign(Flags(), Motion::none());
}

void WelcomeStepAnimation::assign(const Flags& flags, const Motion& motion) {
  if (flags == flags_) return;
  flags_ = flags;
  Q_EMIT changed(motion);
}

void WelcomeStepAnimation::change(const LoopRun& run, const Motion& motion,
                                  const std::function<void(Flags&)>& edit) {
  run.apply([&] {
    // Edited as a copy because assign compares it with flags_: an edit in place would look
    // unchanged and send no signal.
    Flags next = flags_;
    edit(next);
    assign(next, motion);
  });
}

QCoro::Task<> WelcomeStepAnimation::runAnimationLoop(LoopRun run) {
  const Motion appear = Motion::spring(0.5, 0.7);
  for (;;) {
    if (run.isCancelled()) co_return;
    // After a full cycle the flags are already false and nothing is signalled; this clears what a
    // replaced loop left showing.
    change(run, Motion::none(), allFalse);
    co_await run.pause(200);
    change(run, appear, [](Flags& f) { f.showHub = true; });
    co_await run.pause(300);
    for (int i = 0; i < kAgentCount; ++i) {
      if (run.isCancelled()) co_return;
      // Agent i appears 500 + 150 * i ms into the cycle, so the last (i = 4) at 1100 ms.
      change(run, Motion::spring(0.45, 0.7), [i](Flags& f) { f.showAgents[size_t(i)] = true; });
      co_await run.pause(150);
    }
    change(run, Motion::easeInOut(0.6), [](Flags& f) { f.showArrows = true; });
    co_await run.pause(500);
    change(run, appear, [](Flags& f) { f.showResult = true; });
    change(run, Motion::easeInOut(0.8).repeated(3, true), [](Flags& f) { f.hubPulse = true; });
    co_await run.pause(2500);
    // The hub stays 400 ms longer and goes last.
    change(run, Motion::easeOut(0.6), [](Flags& f) {
      f.showAgents.fill(false);
      f.showArrows = false;
      f.showResult = false;
      f.hubPulse = false;
    });
    co_await run.pause(400);
    change(run, Motion::easeOut(0.3), [](Flags& f) { f.showHub = false; });
    co_await run.pause(500);
  }
}

}  // namespace korvantis
