/*
 * Plays a looping install demonstration by editing one State value over time. Starting hands the
 * coroutine to loop_; its steps go through change, which drops an edit once the run is cancelled,
 * and then assign, which stores the new state and emits changed with the motion to animate by.
 * Stopping cancels the run first and then assigns a cleared state directly, so no late step can
 * overwrite it.
 */
#include "agents_step_animation.h"

#include "artifacts/theme.h"

namespace korvantis {

const QList<AgentsStepAnimation::AgentDemo>& AgentsStepAnimation::agentDemos() {
  static const QList<AgentDemo> demos = {
      {QStringLiteral("Claude Code"), QStringLiteral("npm install -g @anthropic-ai/claude-code"),
       QStringLiteral("c.circle.fill"), Theme::accentOrange()},
      {QStringLiteral("Gemini CLI"), QStringLiteral("npm install -g @google/gemini-cli"),
       QStringLiteral("star.circle.fill"), Theme::indigo()},
      {QStringLiteral("Codex"), QStringLiteral("npm install -g @openai/codex"),
       QStringLiteral("chevron.left.forwardslash.chevron.right"), Theme::green()},
      {QStringLiteral("Aider"), QStringLiteral("pip install aider-chat"), QStringLiteral("terminal"),
       Theme::violet()},
  };
  return demos;
}

AgentsStepAnimation::AgentsStepAnimation(Clock* clock, QObject* parent) : QObject(parent), loop_(clock) {}

// Members are destroyed in reverse order, so state_ would go before loop_ cancelled the run by
// itself; stopping here keeps both alive meanwhile.
AgentsStepAnimation::~AgentsStepAnimation() { loop_.stop(); }

const AgentsStepAnimation::AgentDemo& AgentsStepAnimation::currentDemo() const {
  const QList<AgentDemo>& demos = agentDemos();
  const int n = int(demos.size());
  // The double remainder also brings a negative index into range: with 4 entries, -1 gives (-1 +
  // 4) % 4 = 3.
  return demos.at(((state_.currentAgentDemo % n) + n) % n);
}

void AgentsStepAnimation::startAgentsAnimLoop() {
  loop_.start([this](LoopRun run) { return runAgentsAnimLoop(std::move(run)); });
}

void AgentsStepAnimation::stopAgentsAnimLoop() {
  loop_.stop();
  State cleared;
  cleared.currentAgentDemo = state_.currentAgentDemo;
  assign(cleared, Motion::none());
}

void AgentsStepAnimation::assign(const State& state, const Motion& motion) {
  if (state == state_) return;
  state_ = state;
  Q_EMIT changed(motion);
}

void AgentsStepAnimation::change(const LoopRun& run, const Motion& motion,
                                 const std::function<void(State&)>& edit) {
  run.apply([&] {
    // Edits a copy, so that assign can compare it with the old state and stay silent when nothing
    // changed.
    State next = state_;
    edit(next);
    assign(next, motion);
  });
}

QCoro::Task<> AgentsStepAnimation::runAgentsAnimLoop(LoopRun run) {
  const QList<AgentDemo>& demos = agentDemos();
  for (int k = 0;; ++k) {
    if (run.isCancelled()) co_return;
    const int index = k % int(demos.size());
    change(run, Motion::none(), [index](State& s) {
      s.currentAgentDemo = index;
      s.terminalText.clear();
      s.showInstalled = false;
      s.showAgentCard = false;
      s.showTerminal = false;
    });
    const QString cmd = demos.at(index).cmd;
    co_await run.pause(200);
    change(run, Motion::easeOut(0.3), [](State& s) { s.showTerminal = true; });
    co_await run.pause(400);
    for (const QChar c : cmd) {
      // Pauses of a cancelled run end at once, so this check leaves the typing at the current
      // character.
      if (run.isCancelled()) co_return;
      change(run, Motion::none(), [c](State& s) { s.terminalText.append(c); });
      co_await run.pause(25);
    }
    co_await run.pause(400);
    change(run, Motion::spring(0.3, 0.8), [](State& s) { s.showInstalled = true; });
    co_await run.pause(600);
    change(run, Motion::spring(0.5, 0.75), [](State& s) { s.showAgentCard = true; });
    co_await run.pause(1800);
    // The typed text and the success flag stay set during the fade-out; the next round's reset
    // clears them unseen.
    change(run, Motion::easeOut(0.4), [](State& s) {
      s.showTerminal = false;
      s.showAgentCard = false;
    });
    co_await run.pause(600);
    if (run.isCancelled()) co_return;
  }
}

}  // namespace korvantis
