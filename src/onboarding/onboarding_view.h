#pragma once
// The first-run onboarding, shown in the window until it is completed: a
// progress bar of four segments, the current step (welcome, features,
// agents, ready), which slides and fades in from the trailing edge while the
// old one leaves towards the leading edge, and Back / Next / Get Started.
// It stores nothing itself: the finish button calls the completion that the
// application hands in.
#include "base/clock.h"
#include "model/app_language.h"

#include <QPixmap>
#include <QPointer>
#include <QRandomGenerator>
#include <QWidget>
#include <functional>

class QPushButton;

namespace korvantis {

class AppViewModel;
class TweenSet;

class OnboardingView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTotalSteps = 4;
  static constexpr int kMaxContentWidth = 500;

  OnboardingView(AppViewModel* viewModel, std::function<void()> onComplete, QWidget* parent = nullptr,
                 Clock* clock = &Clock::system(), QRandomGenerator* random = QRandomGenerator::global());
  ~OnboardingView() override;

  int step() const { return step_; }
  QWidget* stepContent() const { return content_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* nextButton() const { return next_; }
  QPushButton* finishButton() const { return finish_; }
  // Whether the segment of `index` shows the gradient (its fill, 0…1).
  double segmentFill(int index) const;
  bool isChangingStep() const;

  void goBack();
  void goNext();
  void finish();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Stage;
  class ProgressBar;
  void setStep(int step, bool animated);
  QWidget* makeStep(int step);
  void refreshTexts();

  QPointer<AppViewModel> viewModel_;
  std::function<void()> onComplete_;
  Clock* clock_;
  QRandomGenerator* random_;
  AppLanguage language_;
  int step_ = 0;
  ProgressBar* progress_;
  Stage* stage_;
  QWidget* content_ = nullptr;
  QPushButton* back_;
  QPushButton* next_;
  QPushButton* finish_;
};

}  // namespace korvantis
