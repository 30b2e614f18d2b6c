#pragma once
// The ready step's mock window as state: sidebar, chat, input bar and three
// messages come in one after another, 30 confetti pieces burst from the
// centre, then everything fades out, in an endless cycle of 6.7 s while the
// stage is on screen. The confetti's random source is handed in.
#include "onboarding/animation_loop.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QUuid>

namespace korvantis {

class ReadyStepAnimation : public QObject {
  Q_OBJECT
 public:
  static constexpr int kConfettiCount = 30;

  struct ConfettiParticle {
    QUuid id;
    double x = 0;  // points right of the stage's centre
    double y = 0;  // points below it
    QColor color;
    double size = 0;  // diameter in points
    double opacity = 1;
    bool operator==(const ConfettiParticle&) const = default;
  };

  struct State {
    bool showMockSidebar = false;
    bool showMockChat = false;
    bool showMockInput = false;
    bool showMockMsg1 = false;
    bool showMockMsg2 = false;
    bool showMockDone = false;
    QList<ConfettiParticle> confettiParticles;
    bool operator==(const State&) const = default;
  };

  // Indigo, green, orange, cyan, purple and red, in this order.
  static QList<QColor> confettiPalette();

  explicit ReadyStepAnimation(Clock* clock = &Clock::system(),
                              QRandomGenerator* random = QRandomGenerator::global(),
                              QObject* parent = nullptr);
  ~ReadyStepAnimation() override;

  const State& state() const { return state_; }
  bool isLoopRunning() const { return loop_.isRunning(); }

  void startReadyAnimLoop();
  // Cancels the loop, sets the six flags false and empties the confetti.
  void stopReadyAnimLoop();
  // Places 30 pieces at the centre, then sends them out in one ease-out.
  void spawnConfetti();

 Q_SIGNALS:
  void changed(korvantis::Motion motion);

 private:
  QCoro::Task<> runReadyAnimLoop(LoopRun run);
  void change(const LoopRun& run, const Motion& motion, const std::function<void(State&)>& edit);
  void assign(const State& state, const Motion& motion);
  // A uniform draw from the closed interval [low, high].
  double uniform(double low, double high);

  AnimationLoop loop_;
  QRandomGenerator* random_;
  State state_;
};

}  // namespace korvantis
