#pragma once
// Step 0 of the onboarding: a greeting and an animated diagram of five
// agents gathering around the hub that carries the product's name, with a
// result badge below, played in a loop while the diagram is on screen.
#include "base/clock.h"
#include "model/app_language.h"
#include "onboarding/welcome_step_animation.h"

#include <QPointF>
#include <QWidget>

class QLabel;

namespace korvantis {

class TweenSet;

class OnboardingWelcomeStep : public QWidget {
  Q_OBJECT
 public:
  struct Agent {
    QString name;
    QString symbol;
    QColor color;
    double angle;  // degrees
  };
  // Claude, GPT, Gemini, Codex and Aider on an arc from the lower left over
  // the top to the lower right.
  static const QList<Agent>& agents();
  // Offsets from the diagram's centre: the node's (radius 120) and the end
  // of its connector line (84 from the line's start).
  static QPointF nodeOffset(int index);
  static QPointF lineEnd(int index);
  // What agent node `index` covers in the diagram's space (320 × 300, the
  // origin at its top-left corner) while it is shown to the degree `shown`
  // (0 hidden, 1 in place; a spring passes 1 on its way).
  static QRectF nodeBounds(int index, double shown);

  explicit OnboardingWelcomeStep(AppLanguage language, Clock* clock = &Clock::system(), QWidget* parent = nullptr);
  ~OnboardingWelcomeStep() override;

  WelcomeStepAnimation& animation() { return animation_; }
  QWidget* diagram() const { return diagram_; }
  // Where the diagram's 320 × 300 lie in diagram().
  QRect diagramFrame() const;
  QLabel* titleLabel() const { return title_; }
  QLabel* summaryLabel() const { return summary_; }

 private:
  class Diagram;
  WelcomeStepAnimation animation_;
  QLabel* title_;
  QWidget* diagram_;
  QLabel* summary_;
};

}  // namespace korvantis
