/*
 * Lays out the greeting step as a column of title, animated agent diagram and summary, and paints
 * the diagram. The flags of animation_ drive the picture: on a change, Diagram::follow turns them
 * into targets of 0 or 1 in a TweenSet, and paintEvent reads the moving values as opacity, scale
 * and line length. The loop starts when the diagram is shown and stops when it is hidden or the
 * step is destroyed. nodeBounds repeats the transform of paintNode as plain arithmetic, so the two
 * have to change together.
 */
#include "onboarding_welcome_step.h"

#include "onboarding/tween_set.h"
#include "onboarding/view_buttons.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace korvantis {

namespace {

// Tween keys. The agents use their index 0 to 4 as key, so the named keys begin at 5; a sixth
// agent would share kHub's value unless this start moves up.
enum Key { kHub = 5, kArrows, kResult, kPulse };
constexpr double kPi = 3.141592653589793;
const QPointF kCentre(160, 150);
const QPointF kLineStart(160, 140);
// Room around the diagram's 320 × 300 for what a spring carries past them
// (the top node reaches above the frame); the stack's spacing gives it.
constexpr int kRoom = 16;
constexpr int kStackSpacing = 24;

// Springs carry a tween past 1, which suits a scale but not an opacity or a line's length, so
// those are limited here.
double unit(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// Angles count clockwise from straight up. The list is built on the first call, so its theme
// colours are the ones in force at that moment.
const QList<OnboardingWelcomeStep::Agent>& OnboardingWelcomeStep::agents() {
  static const QList<Agent> list = {
      {QStringLiteral("Claude"), QStringLiteral("c.circle.fill"), theme::orange(), -120},
      {QStringLiteral("GPT"), QStringLiteral("g.circle.fill"), theme::green(), -60},
      {QStringLiteral("Gemini"), QStringLiteral("star.circle.fill"), theme::accent(), 0},
      {QStringLiteral("Codex"), QStringLiteral("chevron.left.forwardslash.chevron.right"), theme::cyan(), 60},
      {QStringLiteral("Aider"), QStringLiteral("terminal"), theme::violet(), 120},
  };
  return list;
}

// The quarter turn taken off makes angle 0 point up, as y grows downwards: Gemini (0) lands at (0,
// -120), Aider (120) at 30 degrees below the horizontal, about (104, 60).
QPointF OnboardingWelcomeStep::nodeOffset(int index) {
  const double theta = agents().at(index).angle * kPi / 180 - kPi / 2;
  return {120 * std::cos(theta), 120 * std::sin(theta)};
}

namespace {

// A node's column, centred on the node: the circle (44), 4 apart, the name.
QFont nodeNameFont() { return theme::font(theme::TextStyle::caption2, QFont::DemiBold); }
// Half the column's height above the node's centre: with a name 14 high, -(44 + 4 + 14) / 2 = -31.
double nodeTop() { return -(44 + 4 + QFontMetricsF(nodeNameFont()).height()) / 2; }

}  // namespace

// The offset is scaled along with the size, because paintNode scales about the diagram's centre.
// With a name 14 high, the top node in place starts at y = 150 - 120 - 31 = -1, just above the
// frame. The width is that of the circle or of the name, whichever is larger.
QRectF OnboardingWelcomeStep::nodeBounds(int index, double shown) {
  const double half = std::max(22.0, QFontMetricsF(nodeNameFont()).horizontalAdvance(agents().at(index).name) / 2);
  const QRectF node(-half, nodeTop(), 2 * half, 44 + 4 + QFontMetricsF(nodeNameFont()).height());
  const double scale = 0.3 + 0.7 * shown;
  const QRectF placed = node.translated(nodeOffset(index));
  return QRectF(kCentre + placed.topLeft() * scale, placed.size() * scale);
}

// Relative to kLineStart, not to the centre: the top agent's line runs from (160, 140) to (160,
// 56).
QPointF OnboardingWelcomeStep::lineEnd(int index) {
  const double theta = agents().at(index).angle * kPi / 180 - kPi / 2;
  return {84 * std::cos(theta), 84 * std::sin(theta)};
}

// The diagram, 320 × 300 with room around, drawn from the step's flags as
// they move.
class OnboardingWelcomeStep::Diagram : public QWidget {
 public:
  // The step's animation_ has to exist before this runs, since its signal is connected here; as a
  // member initialised ahead of the constructor's body, it does.
  Diagram(OnboardingWelcomeStep* step, AppLanguage language)
      : QWidget(step), step_(step), language_(language), tweens_(new TweenSet(this)) {
    setFixedSize(320 + 2 * kRoom, 300 + 2 * kRoom);
    connect(tweens_, &TweenSet::stepped, this, qOverload<>(&QWidget::update));
    connect(&step->animation_, &WelcomeStepAnimation::changed, this, &Diagram::follow);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    step_->animation_.startAnimationLoop();
  }
  // The loop stops first, so that finishAll then settles whatever targets are set by that point
  // and halts the frame driver; a hidden diagram has no tween left in motion.
  void hideEvent(QHideEvent* event) override {
    step_->animation_.stopAnimationLoop();
    tweens_->finishAll();
    QWidget::hideEvent(event);
  }
  void paintEvent(QPaintEvent*) override;

 private:
  // Passes on the whole set of flags with the one motion of this change. setTarget ignores a
  // target that is already set, so a value whose flag stayed the same keeps its own course.
  void follow(const Motion& motion) {
    const WelcomeStepAnimation::Flags& f = step_->animation_.flags();
    for (int i = 0; i < WelcomeStepAnimation::kAgentCount; ++i)
      tweens_->setTarget(i, f.showAgents[size_t(i)] ? 1 : 0, motion);
    tweens_->setTarget(kHub, f.showHub ? 1 : 0, motion);
    tweens_->setTarget(kArrows, f.showArrows ? 1 : 0, motion);
    tweens_->setTarget(kResult, f.showResult ? 1 : 0, motion);
    tweens_->setTarget(kPulse, f.hubPulse ? 1 : 0, motion);
  }
  void paintNode(QPainter& p, int index);
  void paintHub(QPainter& p);
  void paintResult(QPainter& p);

  OnboardingWelcomeStep* step_;
  AppLanguage language_;
  TweenSet* tweens_;
};

void OnboardingWelcomeStep::Diagram::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // From here the coordinates are those of the 320 × 300 frame, as in nodeBounds.
  p.translate(kRoom, kRoom);
  for (int i = 0; i < WelcomeStepAnimation::kAgentCount; ++i) paintNode(p, i);
  // Connector lines grow from their start towards the agents.
  const double grown = unit(tweens_->value(kArrows));
  if (grown > 0) {
    for (int i = 0; i < WelcomeStepAnimation::kAgentCount; ++i) {
      QPen pen(theme::withAlpha(agents().at(i).color, 0.4), 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
      // Dash lengths count in pen widths, so dividing by 1.5 gives dashes of 4 and gaps of 3.
      pen.setDashPattern({4 / 1.5, 3 / 1.5});
      p.setPen(pen);
      p.drawLine(kLineStart, kLineStart + lineEnd(i) * grown);
    }
  }
  // The hub comes after the lines because they start inside its disc: 10 above the centre, where
  // the disc's radius is 41.
  paintHub(p);
  paintResult(p);
}

void OnboardingWelcomeStep::Diagram::paintNode(QPainter& p, int index) {
  const double t = tweens_->value(index);
  const double opacity = unit(t);
  if (opacity <= 0) return;
  const Agent& agent = agents().at(index);
  // Uses the raw value, so a spring shows as overshoot: at t = 1.1 the opacity stays 1 while the
  // scale is 1.07 and the node stands 128.4 from the centre.
  const double scale = 0.3 + 0.7 * t;
  p.save();
  p.setOpacity(opacity);
  p.translate(kCentre);
  // Scaling before moving to the offset makes the node travel outwards as it grows, from 36 from
  // the centre at t = 0 to 120 at t = 1. The other order would let it grow in place.
  p.scale(scale, scale);
  p.translate(nodeOffset(index));
  const QFont nameFont = nodeNameFont();
  const double nameHeight = QFontMetricsF(nameFont).height();
  const double top = nodeTop();
  const QRectF circle(-22, top, 44, 44);
  p.setPen(Qt::NoPen);
  p.setBrush(theme::withAlpha(agent.color, 0.15));
  p.drawEllipse(circle);
  const QPixmap& symbol = cachedSymbol(agent.symbol, agent.color, 18);
  // symbol.rect() is in the pixmap's own pixels, so the whole picture fills the 18 × 18 at any
  // screen scale.
  p.drawPixmap(QRectF(circle.center() - QPointF(9, 9), QSizeF(18, 18)), symbol, symbol.rect());
  p.setFont(nameFont);
  p.setPen(theme::muted());
  p.drawText(QRectF(-60, top + 48, 120, nameHeight), Qt::AlignHCenter | Qt::AlignTop, agent.name);
  p.restore();
}

// The hub's value is its scale directly, so it grows from nothing, and the early return keeps a
// zero scale out of the painter's transform. The pulse is a separate tween that only changes glow
// and ring.
void OnboardingWelcomeStep::Diagram::paintHub(QPainter& p) {
  const double shown = tweens_->value(kHub);
  if (shown <= 0) return;
  const double pulse = unit(tweens_->value(kPulse));
  const QColor indigo = theme::accent();
  p.save();
  p.setOpacity(unit(shown));
  p.translate(kCentre);
  p.scale(shown, shown);
  p.setPen(Qt::NoPen);
  // Glow, disc, ring (with its shadow while pulsed), label.
  const double glow = 48 * (1 + 0.2 * pulse);
  p.setBrush(theme::withAlpha(indigo, 0.06 + 0.09 * pulse));
  p.drawEllipse(QPointF(0, 0), glow, glow);
  p.setBrush(theme::withAlpha(indigo, 0.1));
  p.drawEllipse(QPointF(0, 0), 41, 41);
  // The ring grows from 41 to 45.1 at full pulse, while the disc keeps its 41.
  const double ring = 41 * (1 + 0.1 * pulse);
  // Imitates a blurred shadow with stacked strokes, widest and faintest first: at full pulse from
  // width 14 with alpha 0.08 down to width 5 with alpha 0.2. Their overlap is densest at the ring
  // itself.
  for (int i = 4; i >= 1 && pulse > 0; --i) {
    p.setPen(QPen(theme::withAlpha(indigo, 0.4 * pulse / (i + 1)), 2 + 3 * i));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), ring, ring);
  }
  p.setPen(QPen(theme::withAlpha(indigo, 0.5), 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(0, 0), ring, ring);
  const QFont labelFont = theme::systemFont(8, QFont::Bold);
  const double labelHeight = QFontMetricsF(labelFont).height();
  // Centres the symbol (20), a gap of 2 and the label as one column on the hub: a label 10 high
  // gives -16, and the text starts 22 below that.
  const double top = -(20 + 2 + labelHeight) / 2;
  const QPixmap& cpu = cachedSymbol(QStringLiteral("cpu"), indigo, 20);
  p.drawPixmap(QRectF(-10, top, 20, 20), cpu, cpu.rect());
  p.setFont(labelFont);
  p.setPen(indigo);
  p.drawText(QRectF(-40, top + 22, 80, labelHeight), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Korvantis"));
  p.restore();
}

void OnboardingWelcomeStep::Diagram::paintResult(QPainter& p) {
  const double t = tweens_->value(kResult);
  const double opacity = unit(t);
  if (opacity <= 0) return;
  const QColor green = theme::green();
  const double scale = 0.5 + 0.5 * t;
  p.save();
  p.setOpacity(opacity);
  p.translate(kCentre);
  p.scale(scale, scale);
  // This offset is scaled too, so the badge slides from 28 to 56 below the hub's centre while it
  // grows from half size.
  p.translate(0, 56);
  // The arrow (14) over the badge (30), 4 apart, centred.
  const double top = -(14 + 4 + 30) / 2.0;
  const QPixmap& arrow = cachedSymbol(QStringLiteral("arrow.down"), green, 14);
  p.drawPixmap(QRectF(-7, top, 14, 14), arrow, arrow.rect());
  const QRectF badge(-40, top + 18, 80, 30);
  p.setPen(QPen(theme::withAlpha(green, 0.4), 1));
  p.setBrush(theme::withAlpha(green, 0.1));
  // A stroke lies half on either side of its path; the inset of 0.5 keeps the 1-wide border within
  // the 80 × 30.
  p.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  p.setFont(theme::font(theme::TextStyle::caption, QFont::Bold));
  p.setPen(green);
  p.drawText(badge, Qt::AlignCenter, bilingual(language_, QStringLiteral("Result"), QStringLiteral("Результат")));
  p.restore();
}

OnboardingWelcomeStep::OnboardingWelcomeStep(AppLanguage language, Clock* clock, QWidget* parent)
    : QWidget(parent), animation_(clock) {
  setObjectName(QStringLiteral("OnboardingWelcomeStep"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  title_ = plainLabel(bilingual(language, QStringLiteral("Welcome to Korvantis"), QStringLiteral("Добро пожаловать в Korvantis")),
                      theme::systemFont(28, QFont::Bold), theme::primaryText(), this);
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  diagram_ = new Diagram(this, language);
  summary_ = plainLabel(bilingual(language, QStringLiteral("All agents → one control → result"),
                                  QStringLiteral("Все агенты → одно управление → результат")),
                        theme::font(theme::TextStyle::callout), theme::muted(), this);
  summary_->setAlignment(Qt::AlignHCenter);
  summary_->setWordWrap(true);
  column->addWidget(title_);
  // 24 - 16 = 8 here plus the diagram's own 16 of room gives the visible gap of 24.
  column->addSpacing(kStackSpacing - kRoom);
  column->addWidget(diagram_, 0, Qt::AlignHCenter);
  column->addSpacing(kStackSpacing - kRoom);
  column->addWidget(summary_);
}

// QWidget deletes child widgets after this body and after the members are gone, so the loop is
// stopped while both animation_ and the diagram still exist.
OnboardingWelcomeStep::~OnboardingWelcomeStep() { animation_.stopAnimationLoop(); }

// The widget measures 352 × 332, which leaves the frame (16, 16, 320, 300).
QRect OnboardingWelcomeStep::diagramFrame() const { return diagram_->rect().adjusted(kRoom, kRoom, -kRoom, -kRoom); }

}  // namespace korvantis
