/*
 * Builds the feature tour: a heading, a line under it and a column of cards, one for each entry of
 * a static bilingual list. The first show event starts the entrances of the cards, staggered by
 * index. Each card keeps an entrance and a hover progress in its own TweenSet; every step of them
 * repaints the card, and paintEvent derives shift, opacity and colours from the two values.
 * Measuring and painting use the same fonts, text width and gaps, so a change to one has to be
 * made in the other.
 */
#include "onboarding_features_step.h"

#include "onboarding/tween_set.h"
#include "onboarding/view_buttons.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// Keys into a card's TweenSet; both targets lie between 0 and 1.
enum Key { kEntrance, kHover };
// The inset pads all four sides, so the text starts at 10 + 42 + 14 = 66 from the left.
constexpr int kInset = 10;
constexpr int kTile = 42;
constexpr int kGap = 14;

QFont titleFont() { return theme::font(theme::TextStyle::callout, QFont::DemiBold); }
QFont descFont() { return theme::font(theme::TextStyle::caption); }

}  // namespace

// The list is built on the first call and kept until the program ends, so the returned reference
// stays valid. Each entry carries both languages and the constructor picks one.
const QList<OnboardingFeaturesStep::Feature>& OnboardingFeaturesStep::features() {
  static const QList<Feature> list = {
      {QStringLiteral("person.3.fill"), theme::systemBlue(), QStringLiteral("Мультиагент"),
       QStringLiteral("Multi-Agent"), QStringLiteral("Несколько ИИ работают вместе над задачей"),
       QStringLiteral("Multiple AIs collaborate on a single task")},
      {QStringLiteral("rectangle.on.rectangle"), theme::systemPurple(), QStringLiteral("Live Preview"),
       QStringLiteral("Live Preview"), QStringLiteral("Мгновенный просмотр HTML/CSS прямо в приложении"),
       QStringLiteral("Instant HTML/CSS preview right in the app")},
      {QStringLiteral("paperplane.fill"), theme::systemCyan(), QStringLiteral("Telegram Bridge"),
       QStringLiteral("Telegram Bridge"), QStringLiteral("Управляй Mac удалённо через Telegram бота"),
       QStringLiteral("Control your Mac remotely via Telegram bot")},
      {QStringLiteral("bolt.fill"), theme::systemOrange(), QStringLiteral("Auto-Routing"),
       QStringLiteral("Auto-Routing"), QStringLiteral("Умный выбор лучшего агента для задачи"),
       QStringLiteral("Smart selection of the best agent for the task")},
  };
  return list;
}

OnboardingFeaturesStep::OnboardingFeaturesStep(AppLanguage language, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OnboardingFeaturesStep"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(24);
  const bool en = language == AppLanguage::en;
  // The language is read only here; after a change of language OnboardingView makes a new step
  // instead of updating this one.
  title_ = plainLabel(en ? QStringLiteral("What's Inside") : QStringLiteral("Что внутри"),
                      theme::font(theme::TextStyle::title2, QFont::Bold), theme::primaryText(), this);
  title_->setAlignment(Qt::AlignHCenter);
  subtitle_ = plainLabel(en ? QStringLiteral("Powerful tools for working with AI agents")
                            : QStringLiteral("Мощные инструменты для работы с ИИ-агентами"),
                         theme::font(theme::TextStyle::callout), theme::muted(), this);
  subtitle_->setAlignment(Qt::AlignHCenter);
  subtitle_->setWordWrap(true);
  subtitle_->setContentsMargins(20, 0, 20, 0);
  auto* list = new QVBoxLayout;
  list->setContentsMargins(8, 0, 8, 0);
  list->setSpacing(12);
  for (const Feature& f : features()) {
    auto* card = new FeatureRowCard(f.icon, f.color, en ? f.enTitle : f.ruTitle, en ? f.enDesc : f.ruDesc, this);
    cards_.append(card);
    list->addWidget(card);
  }
  column->addWidget(title_);
  column->addWidget(subtitle_);
  column->addLayout(list);
}

// Show events can come repeatedly; appeared_ lets only the first start the entrances, at 0, 120,
// 240 and 360 ms.
void OnboardingFeaturesStep::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (appeared_) return;
  appeared_ = true;
  for (int i = 0; i < cards_.size(); ++i) cards_[i]->enter(120 * i);
}

FeatureRowCard::FeatureRowCard(const QString& icon, const QColor& color, const QString& title, const QString& desc,
                               QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color), title_(title), desc_(desc), tweens_(new TweenSet(this)) {
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  connect(tweens_, &TweenSet::stepped, this, qOverload<>(&QWidget::update));
}

void FeatureRowCard::enter(qint64 delayMs) { tweens_->setTarget(kEntrance, 1, Motion::spring(0.5, 0.7), delayMs); }

// Only the left edge and the width matter, the height stays 0. A card 440 wide gives 440 - 66 - 10
// = 364; the floor of 40 keeps the wrapping width positive on a very narrow card.
QRectF FeatureRowCard::textRect(int width) const {
  const double left = kInset + kTile + kGap;
  return QRectF(left, kInset, std::max(40.0, width - left - kInset), 0);
}

// One title line, a gap of 2 and the wrapped description, but never less than the tile, so the
// result is at least 42 + 20 = 62. The 10000 only stands for unlimited height while wrapping. The
// layout asks for this because hasHeightForWidth is true.
int FeatureRowCard::heightForWidth(int width) const {
  const QRectF text = textRect(width);
  const QFontMetrics title(titleFont()), desc(descFont());
  const int textHeight = title.height() + 2 +
                         desc.boundingRect(QRect(0, 0, int(text.width()), 10000), Qt::TextWordWrap, desc_).height();
  return 2 * kInset + std::max(kTile, textHeight);
}

QSize FeatureRowCard::sizeHint() const { return QSize(440, heightForWidth(440)); }
QSize FeatureRowCard::minimumSizeHint() const { return QSize(200, heightForWidth(440)); }

// Without the early return a repeated event would start the hover tween again.
void FeatureRowCard::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  tweens_->setTarget(kHover, hovered ? 1 : 0, Motion::easeOut(0.15));
}

void FeatureRowCard::enterEvent(QEnterEvent* event) {
  setHovered(true);
  QWidget::enterEvent(event);
}

void FeatureRowCard::leaveEvent(QEvent* event) {
  setHovered(false);
  QWidget::leaveEvent(event);
}

// A card that has not begun to enter keeps its place in the layout but paints nothing.
void FeatureRowCard::paintEvent(QPaintEvent*) {
  const double entrance = tweens_->value(kEntrance);
  const double opacity = std::clamp(entrance, 0.0, 1.0);
  if (opacity <= 0) return;
  const double hover = tweens_->value(kHover);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity);
  // The shift uses the unclamped value: 30 at 0, 15 at 0.5, 0 at 1, and slightly to the left if
  // the spring passes 1. Opacity has to stay within 0 to 1, hence its clamp.
  p.translate(30 * (1 - entrance), 0);
  const QRectF card = QRectF(rect());
  QPainterPath shape;
  shape.addRoundedRect(card, 12, 12);
  p.setClipPath(shape);
  p.fillPath(shape, theme::withAlpha(theme::deepest(), 0.5 + 0.3 * hover));
  // The border: only its inner half shows inside the clip.
  p.setPen(QPen(theme::withAlpha(color_, 0.2 * hover), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(card, 12, 12);

  // Centred on the real height, since a long description makes the card taller than the tile
  // needs.
  const QRectF tile(kInset, (height() - kTile) / 2.0, kTile, kTile);
  p.setPen(Qt::NoPen);
  p.setBrush(theme::withAlpha(color_, 0.12 + 0.08 * hover));
  p.drawRoundedRect(tile, 10, 10);
  // The whole pixmap is scaled into an 18 by 18 box, so its own pixel size does not affect the
  // layout.
  const QPixmap& symbol = cachedSymbol(icon_, color_, 18);
  p.drawPixmap(QRectF(tile.center() - QPointF(9, 9), QSizeF(18, 18)), symbol, symbol.rect());

  const QRectF text = textRect(width());
  const QFontMetrics title(titleFont()), desc(descFont());
  // Has to match the measurement in heightForWidth, or the description would be cut off or sit off
  // centre.
  const int descHeight =
      desc.boundingRect(QRect(0, 0, int(text.width()), 10000), Qt::TextWordWrap, desc_).height();
  const double top = (height() - (title.height() + 2 + descHeight)) / 2.0;
  p.setFont(titleFont());
  p.setPen(Qt::white);
  // The title is cut with an ellipsis rather than wrapped, because the height calculation allows
  // it a single line.
  p.drawText(QRectF(text.left(), top, text.width(), title.height()), Qt::AlignLeft | Qt::AlignVCenter,
             title.elidedText(title_, Qt::ElideRight, int(text.width())));
  p.setFont(descFont());
  p.setPen(theme::muted());
  p.drawText(QRectF(text.left(), top + title.height() + 2, text.width(), descHeight),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, desc_);
}

}  // namespace korvantis
