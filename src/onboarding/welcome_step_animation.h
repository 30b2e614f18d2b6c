#pragma once
// The welcome step's diagram as state: which agent nodes, hub, connector
// lines and result badge are shown and whether the hub pulses, moved through
// an endless cycle of 5.15 s while the diagram is on screen.
#include "onboarding/animation_loop.h"

#include <QObject>
#include <array>

namespace korvantis {

class WelcomeStepAnimation : public QObject {
  Q_OBJECT
 public:
  static constexpr int kAgentCount = 5;

  struct Flags {
    std::array<bool, kAgentCount> showAgents{};
    bool showHub = false;
    bool showArrows = false;
    bool showResult = false;
    bool hubPulse = false;
    bool operator==(const Flags&) const = default;
  };

  explicit WelcomeStepAnimation(Clock* clock = &Clock::system(), QObject* parent = nullptr);
  ~WelcomeStepAnimation() override;

  const Flags& flags() const { return flags_; }
  bool isLoopRunning() const { return loop_.isRunning(); }

  // When the diagram comes on screen: replaces a running loop with a new one.
  void startAnimationLoop();
  // When it leaves the screen: cancels the loop and sets all flags false.
  void stopAnimationLoop();

 Q_SIGNALS:
  // The flags changed, to be animated by `motion`.
  void changed(korvantis::Motion motion);

 private:
  QCoro::Task<> runAnimationLoop(LoopRun run);
  void change(const LoopRun& run, const Motion& motion, const std::function<void(Flags&)>& edit);
  void assign(const Flags& flags, const Motion& motion);

  AnimationLoop loop_;
  Flags flags_;
};

}  // namespace korvantis
