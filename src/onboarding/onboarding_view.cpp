#include "onboarding_view.h"

#include <QTimer>

namespace korvantis {

OnboardingView::OnboardingView(AppViewModel*, std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent), onComplete_(std::move(onComplete)) {
  setObjectName(QStringLiteral("OnboardingView"));
}

void OnboardingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (completed_) return;
  completed_ = true;
  // Completing replaces this view, so it happens after the show returns.
  QTimer::singleShot(0, this, [this] {
    if (onComplete_) onComplete_();
  });
}

}  // namespace korvantis
