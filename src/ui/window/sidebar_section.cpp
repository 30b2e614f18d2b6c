/*
 * Assembles the card from a header row and a content block, both made in the constructor. A left
 * click passes through the event filter on the header, goes out as toggleRequested and changes
 * nothing here; the owner answers with setCollapsed, which redraws the chevron and shows or hides
 * the block. Background, accent bar and outline are painted beneath the child widgets. placeRows
 * lets owners reorder row widgets without making new ones.
 */
#include "sidebar_section.h"

#include "theme.h"
#include "window_widgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace korvantis {

SidebarSection::SidebarSection(const QString& title, const QString& icon, const QColor& accentColor,
                               QWidget* parent)
    : QWidget(parent), accent_(accentColor) {
  auto* card = new QVBoxLayout(this);
  card->setContentsMargins(11, 11, 11, 11);
  card->setSpacing(8);

  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("sectionHeader"));
  header_->setCursor(Qt::PointingHandCursor);
  header_->installEventFilter(this);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(4, 0, 4, 0);
  row->setSpacing(8);
  icon_ = symbolLabel(icon, theme::muted(), 11, header_);
  title_ = plainLabel(title, theme::font(theme::TextStyle::caption, QFont::DemiBold), theme::muted(), header_);
  auto* label = new QHBoxLayout;
  label->setSpacing(5);
  label->addWidget(icon_);
  label->addWidget(title_);
  row->addLayout(label);
  row->addStretch(1);
  badge_ = plainLabel(QString(), theme::font(theme::TextStyle::caption2, QFont::DemiBold), theme::muted(), header_);
  badge_->hide();
  row->addWidget(badge_);
  trailingSlot_ = new QWidget(header_);
  auto* slot = new QHBoxLayout(trailingSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  trailingSlot_->hide();
  row->addWidget(trailingSlot_);
  chevron_ = new OneLineLabel(header_);
  chevron_->setFixedSize(10, 10);
  row->addWidget(chevron_);
  card->addWidget(header_);

  contentBlock_ = new QWidget(this);
  contentLayout_ = new QVBoxLayout(contentBlock_);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  contentLayout_->setSpacing(6);
  card->addWidget(contentBlock_);
  refreshChevron();
}

void SidebarSection::setTitle(const QString& title) { title_->setText(title); }

void SidebarSection::setBadge(std::optional<QString> badge, const QColor& badgeColor) {
  // A badge with an empty text still counts as set: only an absent value hides the label.
  badge_->setVisible(badge.has_value());
  badge_->setText(badge.value_or(QString()));
  // Sections set their badge on every refresh: a style sheet only for a new colour.
  if (badgeColor == badgeColor_) return;
  badgeColor_ = badgeColor;
  badge_->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border-radius:8px;padding:3px 7px;}")
                            .arg(theme::css(badgeColor), theme::css(theme::withAlpha(badgeColor, 0.15))));
}

void SidebarSection::setTrailing(QWidget* trailing) {
  trailing->setParent(trailingSlot_);
  trailingSlot_->layout()->addWidget(trailing);
  trailingSlot_->show();
}

void SidebarSection::setContentWidget(QWidget* content) {
  contentLayout_->addWidget(content);
}

void SidebarSection::setCollapsed(bool collapsed) {
  if (collapsed == collapsed_) return;
  collapsed_ = collapsed;
  refreshChevron();
  contentBlock_->setVisible(!collapsed_);
}

QString SidebarSection::chevronSymbol() const {
  return collapsed_ ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down");
}

std::optional<QString> SidebarSection::badge() const {
  // isHidden looks at the label's own flag; isVisible would also be false while the window is not
  // shown yet, and a set badge would read as absent.
  if (badge_->isHidden()) return std::nullopt;
  return badge_->text();
}

void SidebarSection::refreshChevron() {
  chevron_->setPixmap(tintedSymbol(chevronSymbol(), theme::muted(), 10));
  chevron_->setProperty("symbol", chevronSymbol());
}

bool SidebarSection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(event);
    // The mouse may have left the header before the release: then nothing is toggled.
    if (me->button() == Qt::LeftButton && header_->rect().contains(me->position().toPoint())) {
      Q_EMIT toggleRequested();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SidebarSection::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a unit in on each side fits the 1-wide outline to whole pixels: on a card 100 wide it
  // covers 0 to 1 at the left and 99 to 100 at the right.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath card;
  card.addRoundedRect(r, 14, 14);
  p.fillPath(card, theme::withAlpha(theme::panel(), 0.5));
  p.setClipPath(card);
  QPainterPath accentBar;
  accentBar.addRoundedRect(QRectF(r.left(), r.top() + 6, 3, r.height() - 12), 2, 2);
  p.fillPath(accentBar, theme::withAlpha(accent_, 0.5));
  // The clip cut the accent bar to the rounded corners; left on, it would also cut off the outer
  // half of the outline.
  p.setClipping(false);
  p.setPen(QPen(theme::withAlpha(theme::violet(), 0.25), 1));
  p.drawPath(card);
}

// Works from the top down, so the places before i are final. With A, B, C laid out and C, A
// wanted, C moves from 2 to 0, A is then found at 1 and stays, and B follows after them.
void placeRows(QVBoxLayout* layout, const QList<QWidget*>& ordered) {
  for (int i = 0; i < ordered.size(); ++i) {
    const int at = layout->indexOf(ordered[i]);
    if (at != i) {
      if (at >= 0) layout->takeAt(at);
      layout->insertWidget(i, ordered[i]);
    }
    ordered[i]->show();
  }
}

}  // namespace korvantis
