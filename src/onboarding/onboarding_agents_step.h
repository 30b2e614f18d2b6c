#pragma once
// Step 2 of the onboarding: on a small stage an install command is typed
// into a mock terminal, a success line and the new agent's card come up,
// and the next of four agents follows, in a loop while the stage is shown.
#include "base/clock.h"
#include "model/app_language.h"
#include "onboarding/agents_step_animation.h"

#include <QWidget>

class QLabel;

namespace korvantis {

class OnboardingAgentsStep : public QWidget {
  Q_OBJECT
 public:
  explicit OnboardingAgentsStep(AppLanguage language, Clock* clock = &Clock::system(), QWidget* parent = nullptr);
  ~OnboardingAgentsStep() override;

  AgentsStepAnimation& animation() { return animation_; }
  QWidget* stage() const { return stage_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }

 private:
  class Stage;
  AgentsStepAnimation animation_;
  QLabel* title_;
  QLabel* subtitle_;
  QWidget* stage_;
};

}  // namespace korvantis
