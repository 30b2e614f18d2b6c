#pragma once
// Step 3 of the onboarding: a small animated mock of the main window (an
// agent sidebar, a chat asking for a task and its answer, a burst of
// confetti), played in a loop while the stage is shown, and two lines that
// point to the finish button.
#include "base/clock.h"
#include "model/app_language.h"
#include "onboarding/ready_step_animation.h"

#include <QWidget>

class QLabel;

namespace korvantis {

class OnboardingReadyStep : public QWidget {
  Q_OBJECT
 public:
  explicit OnboardingReadyStep(AppLanguage language, Clock* clock = &Clock::system(),
                               QRandomGenerator* random = QRandomGenerator::global(), QWidget* parent = nullptr);
  ~OnboardingReadyStep() override;

  ReadyStepAnimation& animation() { return animation_; }
  QWidget* stage() const { return stage_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* footerLabel() const { return footer_; }
  QLabel* hintLabel() const { return hint_; }

 private:
  class Stage;
  ReadyStepAnimation animation_;
  QLabel* title_;
  QWidget* stage_;
  QLabel* footer_;
  QLabel* hint_;
};

}  // namespace korvantis
