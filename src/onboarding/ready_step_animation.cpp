/*
 * Plays the ready step's scene as a coroutine that edits a State and pauses between edits.
 * Scripted edits pass through change, and every write to state_ ends in assign, which stores the
 * new state and emits changed with the motion to reach it. A receiver reads state() and animates
 * towards it; nothing is drawn here.
 */
#include "ready_step_animation.h"

#include "artifacts/theme.h"
#include "base/ids.h"

namespace korvantis {

namespace {

// Leaves the confetti alone; the start of a cycle clears it separately.
void allFlagsFalse(ReadyStepAnimation::State& s) {
  s.showMockSidebar = false;
  s.showMockChat = false;
  s.showMockInput = false;
  s.showMockMsg1 = false;
  s.showMockMsg2 = false;
  s.showMockDone = false;
}

}  // namespace

QList<QColor> ReadyStepAnimation::confettiPalette() {
  // The platform's purple in the dark appearance.
  static const QColor purple = paletteColor(0.749, 0.353, 0.949);
  return {Theme::indigo(), Theme::green(), Theme::accentOrange(), Theme::cyan(), purple, Theme::red()};
}

ReadyStepAnimation::ReadyStepAnimation(Clock* clock, QRandomGenerator* random, QObject* parent)
    : QObject(parent), loop_(clock), random_(random) {}

// state_ is declared after loop_ and so is destroyed before it; stopping here cancels the run
// while state_ still exists.
ReadyStepAnimation::~ReadyStepAnimation() { loop_.stop(); }

void ReadyStepAnimation::startReadyAnimLoop() {
  loop_.start([this](LoopRun run) { return runReadyAnimLoop(std::move(run)); });
}

// The loop is cancelled before the reset, so that its next step does not bring flags back.
void ReadyStepAnimation::stopReadyAnimLoop() {
  loop_.stop();
  assign(State(), Motion::none());
}

// Stores before it emits, so a receiver that reads state() in its slot finds the new values. An
// equal state emits nothing.
void ReadyStepAnimation::assign(const State& state, const Motion& motion) {
  if (state == state_) return;
  state_ = state;
  Q_EMIT changed(motion);
}

// Edits a copy, which lets assign compare old and new and makes several flags set in one edit
// arrive as one signal.
void ReadyStepAnimation::change(const LoopRun& run, const Motion& motion,
                                const std::function<void(State&)>& edit) {
  run.apply([&] {
    State next = state_;
    edit(next);
    assign(next, motion);
  });
}

double ReadyStepAnimation::uniform(double low, double high) {
  // 53 random bits over 2^53 − 1 steps, so that both ends can come up.
  constexpr quint64 steps = (quint64(1) << 53) - 1;
  // The shift keeps the top 53 bits, which a double holds exactly: all zeros give low, all ones
  // give high, and a unit of 0.5 in uniform(3, 7) gives 5.
  const double unit = double(random_->generate64() >> 11) / double(steps);
  return low + unit * (high - low);
}

void ReadyStepAnimation::spawnConfetti() {
  const QList<QColor> palette = confettiPalette();
  State next = state_;
  next.confettiParticles.clear();
  for (int i = 0; i < kConfettiCount; ++i) {
    ConfettiParticle p;
    p.id = newUuid();
    p.color = palette.at(int(random_->bounded(quint32(palette.size()))));
    p.size = uniform(3, 7);
    p.opacity = 1;
    next.confettiParticles.append(p);
  }
  // The pieces must first be seen at the centre, opaque and without motion; the second assign then
  // gives the same ids their end points, so the burst has a place to start from.
  assign(next, Motion::none());
  next = state_;
  for (ConfettiParticle& p : next.confettiParticles) {
    p.x = uniform(-180, 180);
    p.y = uniform(-120, 120);
    p.opacity = 0;
  }
  assign(next, Motion::easeOut(1.2));
}

// Times within a cycle, in ms: sidebar 300, chat and input 600, messages 1000 and 1800, done 2800,
// confetti 3000, fade 6000, restart 6700.
QCoro::Task<> ReadyStepAnimation::runReadyAnimLoop(LoopRun run) {
  for (;;) {
    if (run.isCancelled()) co_return;
    change(run, Motion::none(), [](State& s) {
      allFlagsFalse(s);
      s.confettiParticles.clear();
    });
    co_await run.pause(300);
    change(run, Motion::easeOut(0.4), [](State& s) { s.showMockSidebar = true; });
    co_await run.pause(300);
    change(run, Motion::easeOut(0.3), [](State& s) {
      s.showMockChat = true;
      s.showMockInput = true;
    });
    co_await run.pause(400);
    change(run, Motion::spring(0.4, 0.8), [](State& s) { s.showMockMsg1 = true; });
    co_await run.pause(800);
    change(run, Motion::spring(0.4, 0.8), [](State& s) { s.showMockMsg2 = true; });
    co_await run.pause(1000);
    change(run, Motion::spring(0.5, 0.7), [](State& s) { s.showMockDone = true; });
    co_await run.pause(200);
    run.apply([this] { spawnConfetti(); });
    co_await run.pause(3000);
    // The fade takes 500 of the following 700 ms, so the stage rests empty for 200 before the next
    // cycle.
    change(run, Motion::easeOut(0.5), allFlagsFalse);
    co_await run.pause(700);
  }
}

}  // namespace korvantis
