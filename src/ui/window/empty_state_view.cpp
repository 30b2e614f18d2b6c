/*
 * Draws what a pane shows when it has no content or is still waiting for it: a message with a
 * pulsing halo and an optional button, and a skeleton made of shimmering bars. Both animations
 * work alike: each tick stores one number and asks for a repaint, and paintEvent turns that number
 * into opacity or position. They start in showEvent and stop in hideEvent, so a hidden view costs
 * no repaints.
 */
#include "empty_state_view.h"

#include "theme.h"
#include "window_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace korvantis {

class EmptyStateView::Halo : public QWidget {
 public:
  // The symbol is tinted once: the halo repaints with every breath.
  Halo(const QString& icon, QWidget* parent)
      : QWidget(parent), symbol_(tintedSymbol(icon, theme::withAlpha(theme::accent(), 0.55), 26)) {
    // The side equals the diameter of the outer circle, whose radius is 50.
    setFixedSize(100, 100);
  }
  double level = 0;  // 0 faint … 1 strong

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF c = QRectF(rect()).center();
    // The level blends between two opacities: 0 gives 0.04, 0.5 gives 0.07 and 1 gives 0.10. The
    // inner circle is painted over the outer one, so the middle looks stronger than either opacity
    // alone.
    p.setBrush(theme::withAlpha(theme::accent(), 0.04 + (0.1 - 0.04) * level));
    p.drawEllipse(c, 50, 50);
    p.setBrush(theme::withAlpha(theme::accent(), 0.07 + (0.16 - 0.07) * level));
    p.drawEllipse(c, 34, 34);
    // Half of the symbol's 26 pixels, so that it sits in the centre.
    p.drawPixmap(c - QPointF(13, 13), symbol_);
  }

 private:
  QPixmap symbol_;
};

QString EmptyStateView::title() const { return title_->text(); }

QString EmptyStateView::subtitle() const { return subtitle_->text(); }

EmptyStateView::EmptyStateView(const QString& icon, const QString& title, const QString& subtitle,
                               std::optional<QString> actionLabel, std::function<void()> action,
                               QWidget* parent)
    : QWidget(parent), icon_(icon), halo_(new Halo(icon, this)), breathing_(new QVariantAnimation(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(48, 0, 48, 0);
  layout->setSpacing(20);
  // This stretch and the equal one at the end keep the content in the vertical middle.
  layout->addStretch(1);
  layout->addWidget(halo_, 0, Qt::AlignHCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  auto* titleLabel = title_ = wrappedLabel(title, theme::systemFont(16, QFont::DemiBold),
                                theme::withAlpha(theme::muted(), 0.7), this);
  titleLabel->setAlignment(Qt::AlignHCenter);
  subtitle_ = wrappedLabel(subtitle, theme::font(theme::TextStyle::callout),
                         theme::withAlpha(theme::muted(), 0.38), this);
  subtitle_->setAlignment(Qt::AlignHCenter);
  texts->addWidget(titleLabel);
  texts->addWidget(subtitle_);
  layout->addLayout(texts);
  // A button needs both its label and something to do; with only one of the two, none is made.
  if (actionLabel && action) {
    // A push button reads an ampersand as the mark of a shortcut key, so the label is passed
    // through escapeMnemonic first.
    button_ = new QPushButton(escapeMnemonic(*actionLabel), this);
    button_->setFont(theme::font(theme::TextStyle::callout, QFont::DemiBold));
    button_->setCursor(Qt::PointingHandCursor);
    button_->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border:none;"
                                          "border-radius:14px;padding:8px 18px;}")
                               .arg(theme::css(theme::withAlpha(theme::accent(), 0.85))));
    // The lambda keeps its own copy of the action, as the parameter is gone by the time of a
    // click.
    connect(button_, &QPushButton::clicked, this, [action] { action(); });
    layout->addWidget(button_, 0, Qt::AlignHCenter);
  }
  layout->addStretch(1);

  breathing_->setStartValue(0.0);
  breathing_->setEndValue(1.0);
  breathing_->setDuration(2200);
  breathing_->setEasingCurve(QEasingCurve::InOutQuad);
  // Only the halo is repainted on a tick; the labels and the button stay untouched.
  connect(breathing_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    halo_->level = v.toDouble();
    halo_->update();
  });
  // No loop count is set here: the repeating is left to this helper, and the first start to
  // showEvent.
  repeatBackAndForth(breathing_, this);
}

bool EmptyStateView::isBreathing() const { return breathing_->state() == QAbstractAnimation::Running; }

void EmptyStateView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pulse_ = true;
  if (!isBreathing()) breathing_->start();
}

void EmptyStateView::hideEvent(QHideEvent* event) {
  breathing_->stop();
  QWidget::hideEvent(event);
}

ShimmerView::ShimmerView(double height, std::optional<double> width, double cornerRadius, QWidget* parent)
    : QWidget(parent), height_(height), width_(width), radius_(cornerRadius), sweep_(new QVariantAnimation(this)) {
  setFixedHeight(qRound(height));
  // Without a width the bar takes whatever the layout offers; with one it stays fixed.
  if (width)
    setFixedWidth(qRound(*width));
  else
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The phase is the band's left edge in widths of the bar, and the band is half a bar wide. On a
  // bar of 200 it starts at -200, enters at phase -0.5, has left at phase 1 and runs on to 300. Of
  // the 1400 ms it is visible for 840, and the rest is a pause between sweeps.
  sweep_->setStartValue(-1.0);
  sweep_->setEndValue(1.5);
  sweep_->setDuration(1400);
  sweep_->setLoopCount(-1);
  connect(sweep_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    phase_ = v.toDouble();
    update();
  });
}

bool ShimmerView::isSweeping() const { return sweep_->state() == QAbstractAnimation::Running; }

void ShimmerView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = width();
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, w, height_), radius_, radius_);
  p.fillPath(path, theme::deepest());
  const double bandX = phase_ * w;
  QLinearGradient g(bandX, 0, bandX + w * 0.5, 0);
  g.setColorAt(0, QColor(255, 255, 255, 0));
  g.setColorAt(0.5, theme::withAlpha(Qt::white, 0.07));
  g.setColorAt(1, QColor(255, 255, 255, 0));
  // The clip keeps the band inside the rounded ends, which the plain rectangle would otherwise
  // paint over.
  p.setClipPath(path);
  p.fillRect(QRectF(bandX, 0, w * 0.5, height_), g);
}

void ShimmerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!isSweeping()) sweep_->start();
}

void ShimmerView::hideEvent(QHideEvent* event) {
  // The next start begins again at phase -1, with the band out of sight on the left.
  sweep_->stop();
  QWidget::hideEvent(event);
}

OutputSkeletonView::OutputSkeletonView(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  // The 16 is the inset of the card that paintEvent draws and the 20 its inner padding. The card
  // reaches the lower edge, so the bottom needs the padding only.
  outer->setContentsMargins(16 + 20, 16 + 20, 16 + 20, 20);
  outer->setSpacing(14);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(new ShimmerView(10, 80, 6, this));
  header->addWidget(new ShimmerView(10, 140, 6, this));
  header->addStretch(1);
  outer->addLayout(header);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(8);
  const std::optional<double> widths[] = {std::nullopt, 260, 310, 200, std::nullopt, 180};
  // Bars of fixed width are held to the left. The ones without a width get no alignment, because
  // an aligned item would not be stretched across the row.
  for (const auto& w : widths)
    lines->addWidget(new ShimmerView(12, w, 6, this), 0, w ? Qt::AlignLeft : Qt::Alignment());
  outer->addLayout(lines);
}

void OutputSkeletonView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The insets have to match the 16 in the constructor's margins: a view 400 wide gets a card of
  // 368, with the bars 20 inside it.
  path.addRoundedRect(QRectF(rect()).adjusted(16, 16, -16, 0), 12, 12);
  p.fillPath(path, theme::withAlpha(theme::deepest(), 0.5));
}

}  // namespace korvantis
