#pragma once
// The first-run onboarding. Its steps are not part of this build yet: the
// view completes at once when it is first shown.
#include <QWidget>
#include <functional>

namespace korvantis {

class AppViewModel;

class OnboardingView : public QWidget {
  Q_OBJECT
 public:
  OnboardingView(AppViewModel* viewModel, std::function<void()> onComplete, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::function<void()> onComplete_;
  bool completed_ = false;
};

}  // namespace korvantis
