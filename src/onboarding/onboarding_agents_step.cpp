/*
 * Shows a title and subtitle above a stage that plays a looping demo of an agent being installed
 * from a terminal. The stage runs the step's animation while it is visible. Each change of the
 * animation's state becomes tween targets, and each tween step asks for a repaint. Painting takes
 * opacity, movement and scale from the tweens, but the typed text and the current agent straight
 * from the animation's state.
 */
#include "onboarding_agents_step.h"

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

// Keys of the stage's three tweens, each running between 0 (hidden) and 1 (shown).
enum Key { kTerminal, kInstalled, kCard };
constexpr double kTerminalWidth = 400;
constexpr double kCardWidth = 320;

// Opacities need 0 to 1, while a spring can overshoot 1. Positions and scales use the raw value,
// so the overshoot stays visible as a bounce.
double unit(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// The stage, 400 × 180: the terminal window and, over it, the agent card.
class OnboardingAgentsStep::Stage : public QWidget {
 public:
  // Reads the step's animation_ already here, so the step must have constructed that member before
  // it creates the stage.
  Stage(OnboardingAgentsStep* step, AppLanguage language)
      : QWidget(step), step_(step), language_(language), tweens_(new TweenSet(this)) {
    setFixedSize(int(kTerminalWidth), 180);
    connect(tweens_, &TweenSet::stepped, this, qOverload<>(&QWidget::update));
    connect(&step->animation_, &AgentsStepAnimation::changed, this, &Stage::follow);
  }

 protected:
  // The loop is tied to the stage's visibility, so nothing is animated before the step is first
  // shown.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    step_->animation_.startAgentsAnimLoop();
  }
  void hideEvent(QHideEvent* event) override {
    // The loop is stopped before the tweens are finished, so that it doesn't set them new targets
    // afterwards.
    step_->animation_.stopAgentsAnimLoop();
    tweens_->finishAll();
    QWidget::hideEvent(event);
  }
  void paintEvent(QPaintEvent*) override;

 private:
  void follow(const Motion& motion) {
    const AgentsStepAnimation::State& s = step_->animation_.state();
    tweens_->setTarget(kTerminal, s.showTerminal ? 1 : 0, motion);
    tweens_->setTarget(kInstalled, s.showInstalled ? 1 : 0, motion);
    tweens_->setTarget(kCard, s.showAgentCard ? 1 : 0, motion);
    // Needed besides the tweens' own repaints: the typed text can change while all three targets
    // stay the same.
    update();
  }
  double terminalHeight() const;
  void paintTerminal(QPainter& p, const QRectF& frame);
  void paintCard(QPainter& p, const QPointF& centre);

  OnboardingAgentsStep* step_;
  AppLanguage language_;
  TweenSet* tweens_;
};

// Must agree with paintTerminal(), which computes the same bar height and assumes a body of 60. A
// caption 14 high gives 26 + 60 = 86.
double OnboardingAgentsStep::Stage::terminalHeight() const {
  const QFontMetricsF caption(theme::font(theme::TextStyle::caption, QFont::Medium));
  const double bar = std::max(10.0, caption.height()) + 12;
  return bar + 60;
}

void OnboardingAgentsStep::Stage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(width() / 2.0, height() / 2.0);
  const double card = tweens_->value(kCard);
  const double h = terminalHeight();
  // The terminal is centred while alone and rises by 30 as the card comes in. With a height of 86
  // on the 180 high stage its top goes from 47 to 17, so its bottom ends at 103, just above the
  // card's top at 106.
  const QRectF terminal(centre.x() - kTerminalWidth / 2, centre.y() - h / 2 - 30 * card, kTerminalWidth, h);
  const double shown = unit(tweens_->value(kTerminal));
  if (shown > 0) {
    p.save();
    p.setOpacity(shown);
    paintTerminal(p, terminal);
    p.restore();
  }
  if (unit(card) > 0) {
    p.save();
    p.setOpacity(unit(card));
    const QPointF cardCentre = centre + QPointF(0, 50);
    const double scale = 0.8 + 0.2 * card;
    // Moving the origin to the card's centre and back makes the card grow from its middle instead
    // of from the stage's corner. Halfway through the tween the scale is 0.9.
    p.translate(cardCentre);
    p.scale(scale, scale);
    p.translate(-cardCentre);
    paintCard(p, cardCentre);
    p.restore();
  }
}

void OnboardingAgentsStep::Stage::paintTerminal(QPainter& p, const QRectF& frame) {
  QPainterPath shape;
  shape.addRoundedRect(frame, 10, 10);
  // Keeps the clip and the later opacity change local; the restore before the border brings back
  // the opacity that paintEvent() set.
  p.save();
  p.setClipPath(shape);
  p.fillPath(shape, theme::withAlpha(Qt::black, 0.85));
  // Title bar: three dots, the centred label.
  const QFont captionFont = theme::font(theme::TextStyle::caption, QFont::Medium);
  const double barHeight = std::max(10.0, QFontMetricsF(captionFont).height()) + 12;
  const QRectF bar(frame.left(), frame.top(), frame.width(), barHeight);
  p.fillRect(bar, theme::deepest());
  const QColor dots[] = {theme::red(), theme::orange(), theme::green()};
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    p.setBrush(dots[i]);
    // The dots are 10 wide with gaps of 6, so they start at 10, 26 and 42 from the left.
    p.drawEllipse(QRectF(bar.left() + 10 + 16 * i, bar.center().y() - 5, 10, 10));
  }
  p.setFont(captionFont);
  p.setPen(theme::muted());
  p.drawText(bar, Qt::AlignCenter, bilingual(language_, QStringLiteral("Terminal"), QStringLiteral("Терминал")));

  // Body: the prompt line and, once installed, the success line.
  const AgentsStepAnimation::State& s = step_->animation_.state();
  const double installed = tweens_->value(kInstalled);
  const QFont mono = theme::systemFont(12, QFont::Normal, true);
  const QFont monoSmall = theme::systemFont(11, QFont::Normal, true);
  const QFontMetricsF monoMetrics(mono), smallMetrics(monoSmall);
  const double lineHeight = std::max(14.0, monoMetrics.height());
  const double successHeight = smallMetrics.height();
  const QRectF body(frame.left() + 12, bar.bottom() + 12, frame.width() - 24, 60 - 24);
  const double contentHeight = lineHeight + (s.showInstalled ? 6 + successHeight : 0);
  double y = body.top() + std::max(0.0, (body.height() - contentHeight) / 2);
  p.setFont(mono);
  p.setPen(theme::green());
  // Drawing at a point places the baseline, so it is derived from ascent and descent to centre the
  // text in the line: height 15, ascent 12 and descent 3 give 12.
  p.drawText(QPointF(body.left(), y + (lineHeight + monoMetrics.ascent() - monoMetrics.descent()) / 2), QStringLiteral("$ "));
  double x = body.left() + monoMetrics.horizontalAdvance(QStringLiteral("$ "));
  p.setPen(theme::primaryText());
  // Eliding on the left keeps the newest characters in view; the 8 leaves room for the cursor,
  // which is 7 wide.
  const QString typed = monoMetrics.elidedText(s.terminalText, Qt::ElideLeft, body.right() - x - 8);
  p.drawText(QPointF(x, y + (lineHeight + monoMetrics.ascent() - monoMetrics.descent()) / 2), typed);
  x += monoMetrics.horizontalAdvance(typed);
  // The cursor fades out as the success line fades in.
  p.fillRect(QRectF(x, y + (lineHeight - 14) / 2, 7, 14), theme::withAlpha(theme::primaryText(), 1 - unit(installed)));
  // Testing the tween as well keeps the line painted while it fades out after the flag has been
  // cleared.
  if (s.showInstalled || installed > 0) {
    const double t = unit(installed);
    y += lineHeight + 6;
    // Multiplied, not replaced, so the line also fades with the terminal: 0.5 of 0.5 gives 0.25.
    p.setOpacity(p.opacity() * t);
    const double shift = (1 - t) * 12;
    const QPixmap& check = cachedSymbol(QStringLiteral("checkmark"), theme::green(), 11);
    p.drawPixmap(QRectF(body.left(), y + shift + (successHeight - 11) / 2, 11, 11), check, check.rect());
    p.setFont(monoSmall);
    p.setPen(theme::green());
    p.drawText(QRectF(body.left() + 17, y + shift, body.width() - 17, successHeight), Qt::AlignLeft | Qt::AlignVCenter,
               bilingual(language_, QStringLiteral("Installed successfully"), QStringLiteral("Установлено успешно")));
  }
  p.restore();
  p.setPen(QPen(theme::hairline(), 1));
  p.setBrush(Qt::NoBrush);
  // The inset of half a pixel keeps the one pixel wide stroke inside the frame.
  p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void OnboardingAgentsStep::Stage::paintCard(QPainter& p, const QPointF& centre) {
  const AgentsStepAnimation::AgentDemo& demo = step_->animation_.currentDemo();
  const QFont nameFont = theme::font(theme::TextStyle::body, QFont::Bold);
  const QFont captionFont = theme::font(theme::TextStyle::caption);
  const QFont pillFont = theme::font(theme::TextStyle::footnote, QFont::DemiBold);
  const double height = 14 + 40 + 14;
  const QRectF card(centre.x() - kCardWidth / 2, centre.y() - height / 2, kCardWidth, height);
  QPainterPath shape;
  shape.addRoundedRect(card, 12, 12);
  p.fillPath(shape, theme::deepest());
  p.setPen(QPen(theme::withAlpha(demo.color, 0.4), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

  const QRectF icon(card.left() + 14, card.top() + 14, 40, 40);
  p.setPen(Qt::NoPen);
  p.setBrush(theme::withAlpha(demo.color, 0.15));
  p.drawEllipse(icon);
  const QPixmap& symbol = cachedSymbol(demo.icon, demo.color, 18);
  p.drawPixmap(QRectF(icon.center() - QPointF(9, 9), QSizeF(18, 18)), symbol, symbol.rect());

  // The pill at the trailing edge.
  const QString online = bilingual(language_, QStringLiteral("Online"), QStringLiteral("Онлайн"));
  const QFontMetricsF pillMetrics(pillFont);
  // Padding 10, dot 7, gap 4, text, padding 10: a text 40 wide gives 71. The text below starts at
  // 21 and gets the width less 31, which is 40 again.
  const double pillWidth = 10 + 7 + 4 + pillMetrics.horizontalAdvance(online) + 10;
  const double pillHeight = std::max(7.0, pillMetrics.height()) + 10;
  const QRectF pill(card.right() - 14 - pillWidth, card.center().y() - pillHeight / 2, pillWidth, pillHeight);
  p.setBrush(theme::withAlpha(theme::green(), 0.1));
  p.drawRoundedRect(pill, pillHeight / 2, pillHeight / 2);
  p.setBrush(theme::green());
  p.drawEllipse(QRectF(pill.left() + 10, pill.center().y() - 3.5, 7, 7));
  p.setFont(pillFont);
  p.setPen(theme::green());
  p.drawText(QRectF(pill.left() + 21, pill.top(), pillWidth - 31, pillHeight), Qt::AlignVCenter | Qt::AlignLeft, online);

  const QFontMetricsF nameMetrics(nameFont), captionMetrics(captionFont);
  const double textLeft = icon.right() + 12;
  // The name and caption get what the icon and pill leave, so the pill is measured first. With a
  // pill of 71, the text runs from 66 to 223 in the 320 wide card, 157 in all.
  const double textWidth = pill.left() - 12 - textLeft;
  // Centres the two lines and their gap of 2 as one block.
  const double top = card.center().y() - (nameMetrics.height() + 2 + captionMetrics.height()) / 2;
  p.setFont(nameFont);
  p.setPen(theme::primaryText());
  p.drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             nameMetrics.elidedText(demo.name, Qt::ElideRight, textWidth));
  p.setFont(captionFont);
  p.setPen(theme::muted());
  p.drawText(QRectF(textLeft, top + nameMetrics.height() + 2, textWidth, captionMetrics.height()),
             Qt::AlignLeft | Qt::AlignVCenter, bilingual(language_, QStringLiteral("CLI Agent"), QStringLiteral("CLI агент")));
}

// The language is read only here and in the stage's constructor, so a step keeps the language it
// was created with.
OnboardingAgentsStep::OnboardingAgentsStep(AppLanguage language, Clock* clock, QWidget* parent)
    : QWidget(parent), animation_(clock) {
  setObjectName(QStringLiteral("OnboardingAgentsStep"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(24);
  title_ = plainLabel(bilingual(language, QStringLiteral("Add Agents"), QStringLiteral("Добавь агентов")),
                      theme::font(theme::TextStyle::title2, QFont::Bold), theme::primaryText(), this);
  title_->setAlignment(Qt::AlignHCenter);
  subtitle_ = plainLabel(bilingual(language, QStringLiteral("One command — and the agent is ready"),
                                   QStringLiteral("Одна команда — и агент готов к работе")),
                         theme::font(theme::TextStyle::callout), theme::muted(), this);
  subtitle_->setAlignment(Qt::AlignHCenter);
  subtitle_->setWordWrap(true);
  stage_ = new Stage(this, language);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  column->addWidget(stage_, 0, Qt::AlignHCenter);
}

// Stops the loop while animation_ still exists. The stage is deleted later, by QWidget's
// destructor, after the members are gone.
OnboardingAgentsStep::~OnboardingAgentsStep() { animation_.stopAgentsAnimLoop(); }

}  // namespace korvantis
