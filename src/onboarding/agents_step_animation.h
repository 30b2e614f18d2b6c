#pragma once
// The agents step's stage as state: a mock terminal fades in, an install
// command is typed into it, a success line and an agent card come up, then
// both fade out and the next of four agents plays, in an endless cycle while
// the stage is on screen.
#include "onboarding/animation_loop.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

namespace korvantis {

class AgentsStepAnimation : public QObject {
  Q_OBJECT
 public:
  struct AgentDemo {
    QString name;
    QString cmd;
    QString icon;
    QColor color;
  };
  // "Claude Code", "Gemini CLI", "Codex" and "Aider", in playing order.
  static const QList<AgentDemo>& agentDemos();

  struct State {
    QString terminalText;
    bool showInstalled = false;
    bool showAgentCard = false;
    bool showTerminal = false;
    int currentAgentDemo = 0;
    bool operator==(const State&) const = default;
  };

  explicit AgentsStepAnimation(Clock* clock = &Clock::system(), QObject* parent = nullptr);
  ~AgentsStepAnimation() override;

  const State& state() const { return state_; }
  // The entry the card shows.
  const AgentDemo& currentDemo() const;
  bool isLoopRunning() const { return loop_.isRunning(); }

  void startAgentsAnimLoop();
  // Cancels the loop and clears the stage; the current entry stays.
  void stopAgentsAnimLoop();

 Q_SIGNALS:
  void changed(korvantis::Motion motion);

 private:
  QCoro::Task<> runAgentsAnimLoop(LoopRun run);
  void change(const LoopRun& run, const Motion& motion, const std::function<void(State&)>& edit);
  void assign(const State& state, const Motion& motion);

  AnimationLoop loop_;
  State state_;
};

}  // namespace korvantis
