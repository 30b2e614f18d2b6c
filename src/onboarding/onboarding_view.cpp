/*
 * Runs the onboarding as a sequence of four steps under a progress bar and above a row of buttons.
 * Every move goes through setStep(), which creates a fresh step widget, hands it to the Stage,
 * sets the progress and decides which buttons show. The Stage takes the new step over and disposes
 * of the one before, so only one step is live at a time and steps keep nothing between visits. A
 * change of language rebuilds the current step by the same path, without animation.
 */
#include "onboarding_view.h"

#include "onboarding/onboarding_agents_step.h"
#include "onboarding/onboarding_features_step.h"
#include "onboarding/onboarding_ready_step.h"
#include "onboarding/onboarding_welcome_step.h"
#include "onboarding/tween_set.h"
#include "onboarding/view_buttons.h"
#include "orchestration/app_view_model.h"
#include "ui/window/theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

const Motion kStepMotion = Motion::spring(0.5, 0.85);

}  // namespace

// Four segments, 4 apart, 3 high, filled with the gradient up to the step.
class OnboardingView::ProgressBar : public QWidget {
 public:
  explicit ProgressBar(QWidget* parent) : QWidget(parent), tweens_(new TweenSet(this)) {
    setFixedHeight(3);
    connect(tweens_, &TweenSet::stepped, this, qOverload<>(&QWidget::update));
  }
  // Segments up to and including `step` go to 1 and the rest to 0, so step 2 gives 1, 1, 1, 0.
  // Going back empties segments in the same way.
  void setStep(int step, bool animated) {
    for (int i = 0; i < kTotalSteps; ++i)
      tweens_->setTarget(i, i <= step ? 1 : 0, animated ? Motion::easeInOut(0.3) : Motion::none());
  }
  double fill(int index) const { return tweens_->value(index); }

 protected:
  void hideEvent(QHideEvent* event) override {
    tweens_->finishAll();
    QWidget::hideEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Three gaps of 4 are taken off first: at a width of 560 each segment is (560 - 12) / 4 = 137
    // wide.
    const double w = (width() - 4.0 * (kTotalSteps - 1)) / kTotalSteps;
    for (int i = 0; i < kTotalSteps; ++i) {
      const QRectF segment(i * (w + 4), 0, w, 3);
      QPainterPath path;
      path.addRoundedRect(segment, 2, 2);
      // The dark base is painted at full strength and the gradient fades in over it, so a segment
      // brightens as a whole rather than growing. The opacity has to return to 1 before the next
      // base is drawn.
      p.fillPath(path, theme::deepest());
      const double f = std::clamp(fill(i), 0.0, 1.0);
      if (f <= 0) continue;
      QLinearGradient gradient(segment.topLeft(), segment.topRight());
      gradient.setColorAt(0, theme::accent());
      gradient.setColorAt(1, theme::violet());
      p.setOpacity(f);
      p.fillPath(path, gradient);
      p.setOpacity(1);
    }
  }

 private:
  TweenSet* tweens_;
};

// Holds the current step, at most 500 wide and centred; during a change it
// draws the leaving step's picture sliding out towards the leading edge while
// the new step slides in from the trailing edge, both fading.
class OnboardingView::Stage : public QWidget {
 public:
  // Each tween step does two things: place() moves and fades the live step, and the repaint moves
  // the picture of the leaving one.
  explicit Stage(QWidget* parent) : QWidget(parent), tweens_(new TweenSet(this)) {
    connect(tweens_, &TweenSet::stepped, this, [this] {
      place();
      update();
    });
  }
  QWidget* current() const { return current_; }
  bool isChanging() const { return tweens_->isMoving(); }

  // Takes ownership of `next`, which becomes a child of the stage, and schedules the old step for
  // deletion. The old picture has to be taken before the hide, while the step still looks as the
  // user last saw it.
  void show(QWidget* next, bool animated) {
    QWidget* old = current_;
    if (old && animated && old->isVisible()) {
      // Its picture without a background, over the view's own.
      const qreal dpr = old->devicePixelRatioF();
      // Sized in device pixels to stay sharp: a step of 500 by 300 at a ratio of 2 gets 1000 by
      // 600, and setting the ratio makes it draw at 500 by 300 again.
      leaving_ = QPixmap(old->size() * dpr);
      leaving_.setDevicePixelRatio(dpr);
      leaving_.fill(Qt::transparent);
      old->render(&leaving_, QPoint(), QRegion(), QWidget::DrawChildren);
      leavingRect_ = old->geometry();
    } else {
      leaving_ = QPixmap();
    }
    if (old) {
      // The leaving step stops its loop as it goes.
      old->hide();
      // Deletion waits for the event loop, so a handler of the old step that is still running can
      // return first.
      old->deleteLater();
    }
    current_ = next;
    next->setParent(this);
    if (animated) {
      // The widget owns the effect, so place() needs only to unset it to have it deleted.
      auto* fade = new QGraphicsOpacityEffect(next);
      fade->setOpacity(0);
      next->setGraphicsEffect(fade);
      // The last change left the progress at 1; without the jump there would be nothing to
      // animate.
      tweens_->jump(0, 0);
      tweens_->setTarget(0, 1, kStepMotion);
    } else {
      tweens_->jump(0, 1);
    }
    // Placed before it is shown, so the step does not appear for a moment at its old geometry. The
    // explicit show is needed because setParent hides a widget.
    place();
    next->show();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }
  void hideEvent(QHideEvent* event) override {
    tweens_->finishAll();
    QWidget::hideEvent(event);
  }
  // At t = 0.25 in a stage 600 wide the picture is 150 further left, with an opacity of 0.75.
  void paintEvent(QPaintEvent*) override {
    const double t = tweens_->value(0);
    if (leaving_.isNull() || t >= 1) return;
    QPainter p(this);
    p.setOpacity(std::clamp(1 - t, 0.0, 1.0));
    p.drawPixmap(leavingRect_.topLeft() - QPointF(width() * t, 0), leaving_);
  }

 private:
  // Sets the geometry of the live step from the progress; called on show, on resize and on each
  // tween step. In a stage 680 wide a step of 500 rests at x = 90 and starts at 90 + 680 = 770,
  // beyond the right edge. The height follows the size hints but is capped at the stage's.
  void place() {
    if (!current_) return;
    const double t = tweens_->value(0);
    const int w = std::min(width(), kMaxContentWidth);
    const int h = std::min(height(), std::max(current_->sizeHint().height(), current_->minimumSizeHint().height()));
    const QRect at((width() - w) / 2 + int(std::round(width() * (1 - t))), (height() - h) / 2, w, h);
    current_->setGeometry(at);
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(current_->graphicsEffect())) {
      // Reaching 1 ends the fade: effect and old picture are dropped, and later calls skip this
      // block as no effect is left.
      if (t >= 1) {
        current_->setGraphicsEffect(nullptr);
        leaving_ = QPixmap();
      } else {
        fade->setOpacity(std::clamp(t, 0.0, 1.0));
      }
    }
  }

  TweenSet* tweens_;
  QWidget* current_ = nullptr;
  QPixmap leaving_;
  QRect leavingRect_;
};

// The language comes from the view model, or from the global setting when there is none. The
// buttons start without text, so refreshTexts() has to run before the view is shown.
OnboardingView::OnboardingView(AppViewModel* viewModel, std::function<void()> onComplete, QWidget* parent,
                               Clock* clock, QRandomGenerator* random)
    : QWidget(parent),
      viewModel_(viewModel),
      onComplete_(std::move(onComplete)),
      clock_(clock),
      random_(random),
      language_(viewModel ? viewModel->appLanguage() : appLanguageCurrent()) {
  setObjectName(QStringLiteral("OnboardingView"));
  setMinimumSize(680, 520);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  progress_ = new ProgressBar(this);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(60, 28, 60, 0);
  bar->addWidget(progress_);
  column->addLayout(bar);
  stage_ = new Stage(this);
  column->addWidget(stage_, 1);

  back_ = borderedButton(QString(), ButtonSize::regular, this);
  back_->setObjectName(QStringLiteral("backButton"));
  next_ = prominentButton(QString(), theme::accent(), ButtonSize::regular, this);
  next_->setObjectName(QStringLiteral("nextButton"));
  finish_ = prominentButton(QString(), theme::green(), ButtonSize::regular, this);
  finish_->setObjectName(QStringLiteral("finishButton"));
  auto* navigation = new QHBoxLayout;
  navigation->setContentsMargins(40, 0, 40, 32);
  navigation->addWidget(back_);
  navigation->addStretch(1);
  // Next and finish share the trailing place; setStep() shows one of them at a time.
  navigation->addWidget(next_);
  navigation->addWidget(finish_);
  column->addLayout(navigation);

  connect(back_, &QPushButton::clicked, this, &OnboardingView::goBack);
  connect(next_, &QPushButton::clicked, this, &OnboardingView::goNext);
  connect(finish_, &QPushButton::clicked, this, &OnboardingView::finish);
  if (viewModel) {
    connect(viewModel, &AppViewModel::appLanguageChanged, this, [this] {
      // If the language is the one already in use, the step is left alone, as rebuilding it would
      // restart its animation.
      if (!viewModel_ || viewModel_->appLanguage() == language_) return;
      language_ = viewModel_->appLanguage();
      refreshTexts();
      setStep(step_, false);  // the step is made anew in the language
    });
  }
  refreshTexts();
  setStep(0, false);
}

OnboardingView::~OnboardingView() = default;

double OnboardingView::segmentFill(int index) const { return progress_->fill(index); }
bool OnboardingView::isChangingStep() const { return stage_->isChanging(); }

void OnboardingView::refreshTexts() {
  back_->setText(bilingual(language_, QStringLiteral("Back"), QStringLiteral("Назад")));
  next_->setText(bilingual(language_, QStringLiteral("Next"), QStringLiteral("Далее")));
  finish_->setText(bilingual(language_, QStringLiteral("Get Started"), QStringLiteral("Начать")));
  setButtonSymbol(back_, QStringLiteral("chevron.left"), theme::primaryText());
  setButtonSymbol(next_, QStringLiteral("chevron.right"), Qt::white, true);
  setButtonSymbol(finish_, QStringLiteral("arrow.right"), Qt::white, true);
}

// The widget is returned without a parent; Stage::show() adopts it. Any number outside 0 to 2
// gives the last step, but setStep() clamps before calling.
QWidget* OnboardingView::makeStep(int step) {
  switch (step) {
    case 0: return new OnboardingWelcomeStep(language_, clock_);
    case 1: return new OnboardingFeaturesStep(language_);
    case 2: return new OnboardingAgentsStep(language_, clock_);
    default: return new OnboardingReadyStep(language_, clock_, random_);
  }
}

// Always builds a new widget, even for the step already shown, which the language change relies
// on. While the view is not visible, as in the constructor, the change is made without animation.
void OnboardingView::setStep(int step, bool animated) {
  step_ = std::clamp(step, 0, kTotalSteps - 1);
  content_ = makeStep(step_);
  stage_->show(content_, animated && isVisible());
  progress_->setStep(step_, animated && isVisible());
  back_->setVisible(step_ >= 1);
  next_->setVisible(step_ < kTotalSteps - 1);
  finish_->setVisible(step_ == kTotalSteps - 1);
}

// The guards here and in goNext() matter despite the clamp in setStep(), which would otherwise
// rebuild the end step and animate it.
void OnboardingView::goBack() {
  if (step_ >= 1) setStep(step_ - 1, true);
}

void OnboardingView::goNext() {
  if (step_ < kTotalSteps - 1) setStep(step_ + 1, true);
}

void OnboardingView::finish() {
  // An empty std::function would throw when called, so having no callback is allowed and does
  // nothing.
  if (onComplete_) onComplete_();
}

void OnboardingView::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

// Paints the background for all steps; the picture of a leaving step is transparent and relies on
// it.
void OnboardingView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::deepest());
}

}  // namespace korvantis
