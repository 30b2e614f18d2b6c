/*
 * Paints an animated miniature of the main window between a title and two closing lines. The step
 * owns a ReadyStepAnimation, which holds the state, and a nested Stage, which draws it: showing
 * the stage starts the loop and hiding it stops it. Each change of state reaches follow(), which
 * turns the flags into tween targets, and each tween step repaints the whole stage from the
 * current values. The animation has to exist before the stage, which connects to it while being
 * constructed.
 */
#include "onboarding_ready_step.h"

#include "onboarding/tween_set.h"
#include "onboarding/view_buttons.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// The first six keys have to keep the order of the flags array in follow(), which uses the array
// index as the key. The confetti has its own handling and comes last.
enum Key { kSidebar, kChat, kInput, kMsg1, kMsg2, kDone, kConfetti };
constexpr double kWindowWidth = 400;
constexpr double kWindowHeight = 220;
// The stage leaves room around the mock for the confetti, which nothing clips.
constexpr int kStageWidth = 480;
// The mock is centred, which leaves (480 - 400) / 2 = 40 free at each side and (260 - 220) / 2 =
// 20 above and below.
constexpr int kStageHeight = 260;

// Limits a progress to the range valid for an opacity, since an animated value may run past its
// ends.
double unit(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// A child of the step, so its pointer back to the step holds for as long as the stage can be
// shown. It keeps no copy of the flags, only their tweens and the two confetti lists.
class OnboardingReadyStep::Stage : public QWidget {
 public:
  Stage(OnboardingReadyStep* step, AppLanguage language)
      : QWidget(step), step_(step), language_(language), tweens_(new TweenSet(this)) {
    setFixedSize(kStageWidth, kStageHeight);
    connect(tweens_, &TweenSet::stepped, this, qOverload<>(&QWidget::update));
    connect(&step->animation_, &ReadyStepAnimation::changed, this, &Stage::follow);
  }

 protected:
  // The loop runs only between a show and a hide event, so a step off screen does no work.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    step_->animation_.startReadyAnimLoop();
  }
  // The loop is stopped before the tweens are finished, so that a target set by a last change is
  // finished as well.
  void hideEvent(QHideEvent* event) override {
    step_->animation_.stopReadyAnimLoop();
    tweens_->finishAll();
    QWidget::hideEvent(event);
  }
  void paintEvent(QPaintEvent*) override;

 private:
  void follow(const Motion& motion);
  void paintSidebar(QPainter& p, const QRectF& column);
  void paintChat(QPainter& p, const QRectF& column);
  double paintBubble(QPainter& p, const QRectF& area, double bottom, const QString& text, bool isUser, bool isDone);
  void paintAgentRow(QPainter& p, const QPointF& at, double width, const QString& name, const QColor& color, bool active);

  OnboardingReadyStep* step_;
  AppLanguage language_;
  TweenSet* tweens_;
  // The confetti as it was before the last change and as it is now.
  QList<ReadyStepAnimation::ConfettiParticle> confettiFrom_;
  QList<ReadyStepAnimation::ConfettiParticle> confetti_;
};

// Passes the new state to the tweens with the motion that came with the change. For example,
// showMockMsg1 is entry 3 of the array and drives key 3, kMsg1.
void OnboardingReadyStep::Stage::follow(const Motion& motion) {
  const ReadyStepAnimation::State& s = step_->animation_.state();
  const bool flags[] = {s.showMockSidebar, s.showMockChat, s.showMockInput, s.showMockMsg1, s.showMockMsg2, s.showMockDone};
  for (int i = 0; i < 6; ++i) tweens_->setTarget(i, flags[i] ? 1 : 0, motion);
  // Changes that leave the confetti alone must not restart its movement, so the lists are compared
  // first.
  if (s.confettiParticles != confetti_) {
    // Pieces are paired by index, which works only if both lists have the same length. Otherwise,
    // as when an empty list becomes a full one, start and end are the same and the pieces appear
    // in place without travelling.
    confettiFrom_ = motion.isAnimated() && s.confettiParticles.size() == confetti_.size() ? confetti_ : s.confettiParticles;
    confetti_ = s.confettiParticles;
    // The previous run left the progress at 1, so it has to go back to 0 before it can run to 1
    // again.
    tweens_->jump(kConfetti, 0);
    tweens_->setTarget(kConfetti, 1, motion.isAnimated() ? motion : Motion::none());
  }
  update();
}

void OnboardingReadyStep::Stage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF window((width() - kWindowWidth) / 2, (height() - kWindowHeight) / 2, kWindowWidth, kWindowHeight);
  // Shadow, then the clipped columns, then the border.
  for (int i = 5; i >= 1; --i) {
    // Five nested shapes, the largest first, reach 15 down to 3 beyond the window. Each has an
    // alpha of 0.15 / 6 = 0.025, and their overlap makes the shadow denser towards the window. The
    // reach of 15 fits in the free 20 above and below.
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(theme::accent(), 0.15 / 6));
    p.drawRoundedRect(window.adjusted(-3.0 * i, -3.0 * i, 3.0 * i, 3.0 * i), 12 + 3.0 * i, 12 + 3.0 * i);
  }
  QPainterPath shape;
  shape.addRoundedRect(window, 12, 12);
  p.save();
  // The clip lasts until the restore below, so it cuts the sliding sidebar at the window's edge
  // but spares the border and the confetti.
  p.setClipPath(shape);
  // Columns of 120 + 1 + 280 = 401, centred: half a point of each outer one is cut.
  const double left = window.center().x() - 200.5;
  const QRectF sidebar(left, window.top(), 120, kWindowHeight);
  const QRectF divider(left + 120, window.top(), 1, kWindowHeight);
  const QRectF chat(left + 121, window.top(), 280, kWindowHeight);
  p.fillRect(chat, theme::deepest());
  p.fillRect(divider, theme::hairline());
  paintSidebar(p, sidebar);
  paintChat(p, chat);
  p.restore();
  p.setPen(QPen(theme::hairline(), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(window, 12, 12);

  // Confetti from where the pieces were to where they are.
  const double t = tweens_->value(kConfetti);
  const QPointF centre = window.center();
  p.setPen(Qt::NoPen);
  // Positions are offsets from the window's centre. A piece going from x = 0 to x = 50 is drawn at
  // 25 when t is 0.5. The opacity is set for each piece and not reset, which is fine only while
  // the confetti is painted last.
  for (int i = 0; i < confetti_.size(); ++i) {
    const ReadyStepAnimation::ConfettiParticle& to = confetti_.at(i);
    const ReadyStepAnimation::ConfettiParticle& from = confettiFrom_.value(i, to);
    const double opacity = unit(from.opacity + (to.opacity - from.opacity) * t);
    if (opacity <= 0) continue;
    const QPointF at = centre + QPointF(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
    p.setOpacity(opacity);
    p.setBrush(to.color);
    p.drawEllipse(at, to.size / 2, to.size / 2);
  }
}

void OnboardingReadyStep::Stage::paintAgentRow(QPainter& p, const QPointF& at, double width, const QString& name,
                                               const QColor& color, bool active) {
  const QRectF icon(at.x(), at.y(), 16, 16);
  p.setPen(Qt::NoPen);
  p.setBrush(theme::withAlpha(color, 0.3));
  p.drawEllipse(icon);
  const QPixmap& symbol = cachedSymbol(QStringLiteral("terminal"), color, 8);
  p.drawPixmap(QRectF(icon.center() - QPointF(4, 4), QSizeF(8, 8)), symbol, symbol.rect());
  const QFont font = theme::systemFont(8);
  p.setFont(font);
  p.setPen(theme::primaryText());
  // Leaves room for the icon, the dot and the gaps: in the sidebar's inner width of 100 the name
  // gets 100 - 31 = 69 and is elided beyond that.
  const double nameWidth = width - 16 - 5 - 5 - 5;
  p.drawText(QRectF(icon.right() + 5, at.y(), nameWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(font).elidedText(name, Qt::ElideRight, nameWidth));
  p.setPen(Qt::NoPen);
  p.setBrush(active ? theme::green() : theme::withAlpha(theme::muted(), 0.3));
  p.drawEllipse(QRectF(at.x() + width - 5, at.y() + 5.5, 5, 5));
}

// The column fades in while it slides from 20 to the left. The shift uses the raw progress and so
// follows a spring past its end, while the opacity is clamped.
void OnboardingReadyStep::Stage::paintSidebar(QPainter& p, const QRectF& column) {
  const double t = tweens_->value(kSidebar);
  if (unit(t) <= 0) return;
  p.save();
  p.setOpacity(unit(t));
  p.translate(-20 * (1 - t), 0);
  p.fillRect(column, theme::bar());
  const QRectF inner = column.adjusted(10, 10, -10, -10);
  const QFont header = theme::font(theme::TextStyle::caption2, QFont::Bold);
  const double headerHeight = QFontMetricsF(header).height();
  const QPixmap& cpu = cachedSymbol(QStringLiteral("cpu"), theme::accent(), 10);
  p.drawPixmap(QRectF(inner.left(), inner.top() + (headerHeight - 10) / 2, 10, 10), cpu, cpu.rect());
  p.setFont(header);
  p.setPen(theme::primaryText());
  p.drawText(QRectF(inner.left() + 16, inner.top(), inner.width() - 16, headerHeight), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Korvantis"));
  // Below the header come gaps of 4 and 8; the rows then follow every 24, an icon of 16 and a gap
  // of 8.
  double y = inner.top() + headerHeight + 4 + 8;
  const struct {
    const char* name;
    QColor color;
    bool active;
  } rows[] = {{"Claude Code", theme::orange(), true}, {"GPT-4", theme::green(), true}, {"Codex", theme::cyan(), false}};
  for (const auto& row : rows) {
    paintAgentRow(p, QPointF(inner.left(), y), inner.width(), QString::fromLatin1(row.name), row.color, row.active);
    y += 16 + 8;
  }
  p.restore();
}

// The bubble grows upwards from `bottom`, because its height is known only after wrapping. The
// returned height excludes the gap between bubbles, which the caller adds when stacking.
double OnboardingReadyStep::Stage::paintBubble(QPainter& p, const QRectF& area, double bottom, const QString& text,
                                               bool isUser, bool isDone) {
  const QFont font = theme::font(theme::TextStyle::caption);
  const QFontMetricsF metrics(font);
  // In the chat area of 260 the text wraps at 260 - 40 - 8 - 20 = 192. With 10 of padding at each
  // side a bubble is at most about 212 wide, so the user's and the agent's sides stay distinct.
  const double maxText = area.width() - 40 - 8 - 20;
  const QRectF textBox = metrics.boundingRect(QRectF(0, 0, maxText, 1000), Qt::TextWordWrap, text);
  const QSizeF size(textBox.width() + 20, textBox.height() + 12);
  const double x = isUser ? area.right() - size.width() : area.left();
  const QRectF bubble(x, bottom - size.height(), size.width(), size.height());
  p.setPen(Qt::NoPen);
  p.setBrush(isUser ? theme::withAlpha(theme::accent(), 0.15)
                    : isDone ? theme::withAlpha(theme::green(), 0.1) : theme::deepest());
  p.drawRoundedRect(bubble, 8, 8);
  if (isDone) {
    p.setPen(QPen(theme::withAlpha(theme::green(), 0.3), 1));
    // Drawn half a point inwards so that the line of width 1 lies wholly within the bubble.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(bubble.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
  p.setFont(font);
  p.setPen(isDone ? theme::green() : theme::primaryText());
  p.drawText(bubble.adjusted(10, 6, -10, -6), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
  return size.height();
}

void OnboardingReadyStep::Stage::paintChat(QPainter& p, const QRectF& column) {
  // The input bar at the bottom, the messages stacked above it from the bottom up.
  const double inputHeight = 24 + 16;
  const QRectF input(column.left(), column.bottom() - inputHeight, column.width(), inputHeight);
  const double inputShown = unit(tweens_->value(kInput));
  if (inputShown > 0) {
    p.save();
    p.setOpacity(inputShown);
    // In the column of 280 the field is 280 - 16 - 6 - 24 = 234 wide; the round button then spans
    // 248 to 272 and leaves the same 8 at the right.
    const QRectF field(input.left() + 8, input.top() + 8, input.width() - 16 - 6 - 24, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::deepest());
    p.drawRoundedRect(field, 6, 6);
    p.setFont(theme::font(theme::TextStyle::caption2));
    p.setPen(theme::withAlpha(theme::muted(), 0.5));
    p.drawText(field.adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               bilingual(language_, QStringLiteral("Enter a task..."), QStringLiteral("Введи задачу...")));
    const QRectF send(field.right() + 6, field.top(), 24, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::accent());
    p.drawEllipse(send);
    const QPixmap& arrow = cachedSymbol(QStringLiteral("arrow.up"), Qt::white, 11);
    p.drawPixmap(QRectF(send.center() - QPointF(5.5, 5.5), QSizeF(11, 11)), arrow, arrow.rect());
    p.restore();
  }
  const double chatShown = unit(tweens_->value(kChat));
  if (chatShown <= 0) return;
  p.save();
  p.setOpacity(chatShown);
  const QRectF area(column.left() + 10, column.top() + 10, column.width() - 20, input.top() - column.top() - 20);
  // Widened back to the full part of the column above the input bar, so a bubble sliding in never
  // covers the bar. It replaces the rounded window clip until the restore.
  p.setClipRect(area.adjusted(-10, -10, 10, 10));
  const bool en = language_ == AppLanguage::en;
  struct Bubble {
    int key;
    QString text;
    bool user, done;
  };
  const Bubble bubbles[] = {
      {kMsg1, en ? QStringLiteral("Create a REST API for auth") : QStringLiteral("Создай REST API для авторизации"), true, false},
      {kMsg2, en ? QStringLiteral("Analyzing task...") : QStringLiteral("Анализирую задачу..."), false, false},
      {kDone, en ? QStringLiteral("Task completed! Created 3 files.") : QStringLiteral("Задача выполнена! Создано 3 файла."),
       false, true}};
  // Heights of the shown bubbles, bottom up; each present bubble takes its
  // place as it comes in (its share grows with its progress).
  double bottom = area.bottom();
  // The newest message is placed first, at the bottom, and older ones are pushed up by it. With
  // the last bubble 30 high and half shown, the next one sits (30 + 8) * 0.5 = 19 higher, so the
  // stack rises smoothly instead of jumping.
  for (int i = 2; i >= 0; --i) {
    const Bubble& b = bubbles[i];
    const double t = tweens_->value(b.key);
    if (unit(t) <= 0) continue;
    p.save();
    // setOpacity replaces the painter's value, so the fade of the whole chat has to be multiplied
    // in.
    p.setOpacity(p.opacity() * unit(t));
    double h = 0;
    if (b.done) {
      const double scale = 0.9 + 0.1 * t;
      QPainter& painter = p;
      // The closing message grows from 0.9 to full size around a point a quarter of the way across
      // the area and 14 above its bottom edge.
      const QPointF pivot(area.left() + area.width() / 4, bottom - 14);
      painter.translate(pivot);
      painter.scale(scale, scale);
      painter.translate(-pivot);
      h = paintBubble(painter, area, bottom, b.text, b.user, b.done);
    } else {
      // The other messages rise from 20 below; the clamped progress keeps them from going above
      // their place.
      p.translate(0, (1 - unit(t)) * 20);
      h = paintBubble(p, area, bottom, b.text, b.user, b.done);
    }
    p.restore();
    bottom -= (h + 8) * unit(t);
  }
  p.restore();
}

// The animation is created in the initialiser list, so it is ready when the body makes the stage
// that connects to it. The clock and the random generator are passed in, which lets a caller
// control timing and confetti.
OnboardingReadyStep::OnboardingReadyStep(AppLanguage language, Clock* clock, QRandomGenerator* random, QWidget* parent)
    : QWidget(parent), animation_(clock, random) {
  setObjectName(QStringLiteral("OnboardingReadyStep"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const bool en = language == AppLanguage::en;
  title_ = plainLabel(en ? QStringLiteral("All Set!") : QStringLiteral("Всё готово!"),
                      theme::font(theme::TextStyle::title, QFont::Bold), theme::primaryText(), this);
  title_->setAlignment(Qt::AlignHCenter);
  stage_ = new Stage(this, language);
  footer_ = plainLabel(en ? QStringLiteral("All set! Start with your first task") : QStringLiteral("Всё готово! Начни с первой задачи"),
                       theme::font(theme::TextStyle::callout, QFont::Medium), theme::muted(), this);
  footer_->setAlignment(Qt::AlignHCenter);
  footer_->setWordWrap(true);
  hint_ = plainLabel(en ? QStringLiteral("Press \"Get Started\" ↓") : QStringLiteral("Нажми «Начать» ↓"),
                     theme::font(theme::TextStyle::caption), theme::withAlpha(theme::muted(), 0.5), this);
  hint_->setAlignment(Qt::AlignHCenter);
  // 20 between the parts; the stage's own margin of 20 around the mock counts.
  const int margin = (kStageHeight - int(kWindowHeight)) / 2;
  column->addWidget(title_);
  // The margin is (260 - 220) / 2 = 20, so this spacing is 0 now. It has to be worked out again if
  // the stage grows, as it would then turn negative.
  column->addSpacing(20 - margin);
  column->addWidget(stage_, 0, Qt::AlignHCenter);
  column->addSpacing(20 - margin);
  column->addWidget(footer_);
  column->addSpacing(6);
  column->addWidget(hint_);
}

// The step can be destroyed without being hidden first, so the loop is stopped here while the
// animation still exists.
OnboardingReadyStep::~OnboardingReadyStep() { animation_.stopReadyAnimLoop(); }

}  // namespace korvantis
