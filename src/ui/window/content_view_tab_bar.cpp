/*
 * Builds a row of self-painted pills for the primary tabs and a menu button for the rest, split by
 * isPrimaryMainTab. Language, selected tab and badge inputs come in through three setters; a
 * changed value leads to refresh, which pushes title, selection and badge into the pills and
 * rebuilds the menu. A click only emits tabChosen: the highlight moves when the owner answers with
 * setSelectedTab.
 */
#include "content_view_tab_bar.h"

#include "symbol_icon.h"
#include "theme.h"
#include "window_widgets.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace korvantis {

// One pill-shaped tab button: icon, title and badge, painted by itself.
class TabPill : public QAbstractButton {
 public:
  TabPill(ContentViewMainTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
    setCursor(Qt::PointingHandCursor);
    // A click must not change the pill's look by itself; the selected look comes from setState
    // alone.
    setCheckable(false);
  }
  ContentViewMainTab tab() const { return tab_; }
  void setState(const QString& title, bool selected, const TabBadge& badge) {
    setText(title);
    setAccessibleName(title);
    selected_ = selected;
    badge_ = badge;
    // The title, its weight and the badge all affect the width, so the layout has to ask for the
    // size hint again; a repaint alone would leave the pill at its old width.
    updateGeometry();
    update();
  }
  bool isSelectedTab() const { return selected_; }
  const TabBadge& badge() const { return badge_; }

  // Adds up the same steps that paintEvent walks through, so the two must change together. A title
  // 40 pixels wide gives 14 + 12 + 6 + 40 + 14 = 86, and a dot adds 6 + 6 for 98. In paintEvent
  // that dot starts at 78 and ends at 84, which leaves the same 14 on the right.
  QSize sizeHint() const override {
    const QFontMetrics fm(titleFont());
    int w = 14 + 12 + 6 + fm.horizontalAdvance(text()) + 14;
    w += badgeWidth() ? 6 + badgeWidth() : 0;
    return {w, qMax(fm.height(), 14) + 16};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the one-pixel outline lies wholly inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    if (selected_) {
      p.fillPath(capsule, theme::withAlpha(theme::accent(), 0.18));
      p.setPen(QPen(theme::withAlpha(theme::accent(), 0.3), 1));
      p.drawPath(capsule);
    } else if (underMouse()) {
      p.fillPath(capsule, theme::withAlpha(theme::accent(), 0.06));
    }
    const QColor ink = selected_ ? QColor(Qt::white) : theme::muted();
    double x = 14;
    const double cy = height() / 2.0;
    p.drawPixmap(QPointF(x, cy - 6), tintedSymbol(mainTabSymbol(tab_), ink, 12));
    x += 12 + 6;
    const QFont f = titleFont();
    p.setFont(f);
    p.setPen(ink);
    const int tw = QFontMetrics(f).horizontalAdvance(text());
    p.drawText(QRectF(x, 0, tw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += tw + 6;
    // The kind alone decides what is drawn: a number badge paints its count as it is, even zero,
    // and any further kind paints nothing.
    if (badge_.kind == TabBadge::Kind::indicator) {
      p.setPen(Qt::NoPen);
      p.setBrush(badge_.color);
      // Centre x + 3 with radius 3 fills exactly the 6 pixels that badgeWidth reserves for the
      // dot.
      p.drawEllipse(QPointF(x + 3, cy), 3, 3);
    } else if (badge_.kind == TabBadge::Kind::number) {
      const QFont bf = theme::font(theme::TextStyle::caption2, QFont::DemiBold);
      const QString n = QString::number(badge_.count);
      const int bw = badgeWidth();
      const QFontMetrics bfm(bf);
      const QRectF br(x, cy - (bfm.height() + 4) / 2.0, bw, bfm.height() + 4);
      QPainterPath pill;
      pill.addRoundedRect(br, br.height() / 2, br.height() / 2);
      p.fillPath(pill, theme::withAlpha(badge_.color, selected_ ? 0.75 : 0.25));
      p.setFont(bf);
      p.setPen(ink);
      p.drawText(br, Qt::AlignCenter, n);
    }
  }

 private:
  // The selected title is bolder and so usually wider. Measuring and painting both take the font
  // from here, which keeps them in step.
  QFont titleFont() const { return theme::systemFont(12, selected_ ? QFont::DemiBold : QFont::Normal); }
  // Zero stands for no badge, and sizeHint then leaves out the gap as well. For a number the 10
  // extra pixels are the padding: digits 14 wide make a badge of 24.
  int badgeWidth() const {
    if (badge_.kind == TabBadge::Kind::indicator) return 6;
    if (badge_.kind != TabBadge::Kind::number) return 0;
    const QFontMetrics bfm(theme::font(theme::TextStyle::caption2, QFont::DemiBold));
    return bfm.horizontalAdvance(QString::number(badge_.count)) + 10;
  }
  ContentViewMainTab tab_;
  bool selected_ = false;
  TabBadge badge_;
};

ContentViewTabBar::ContentViewTabBar(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(4);
  for (ContentViewMainTab tab : allMainTabs()) {
    if (!isPrimaryMainTab(tab)) continue;
    auto* pill = new TabPill(tab, this);
    pill->setObjectName(QStringLiteral("tab-") + mainTabRawValue(tab));
    connect(pill, &TabPill::clicked, this, [this, tab] { Q_EMIT tabChosen(tab); });
    // The map holds primary tabs only, so a lookup for an overflow tab yields null.
    pills_.insert(int(tab), pill);
    row->addWidget(pill);
  }
  overflow_ = new QToolButton(this);
  overflow_->setObjectName(QStringLiteral("tabOverflow"));
  // The button has no action of its own; a press opens the menu at once.
  overflow_->setPopupMode(QToolButton::InstantPopup);
  overflow_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  overflow_->setCursor(Qt::PointingHandCursor);
  menu_ = new QMenu(overflow_);
  overflow_->setMenu(menu_);
  row->addWidget(overflow_);
  row->addStretch(1);
  // Fills in the starting values. The setters could not do it, since they return early when given
  // the defaults, and it has to come last because refresh uses the overflow button and its menu.
  refresh();
}

// The main panel hands over all three on each of its refreshes, which come
// with every streamed chunk: only a real change redraws the bar.
void ContentViewTabBar::setLanguage(AppLanguage language) {
  if (language == language_) return;
  language_ = language;
  refresh();
}

void ContentViewTabBar::setSelectedTab(ContentViewMainTab tab) {
  if (tab == selected_) return;
  selected_ = tab;
  refresh();
}

void ContentViewTabBar::setBadgeInputs(const TabBadgeInputs& inputs) {
  if (inputs == inputs_) return;
  inputs_ = inputs;
  refresh();
}

void ContentViewTabBar::refresh() {
  // as_const keeps the loop from detaching the hash, which would copy it if it were shared.
  for (TabPill* pill : std::as_const(pills_))
    pill->setState(mainTabTitle(pill->tab(), language_), pill->tab() == selected_, tabBadge(pill->tab(), inputs_));
  refreshOverflow();
}

void ContentViewTabBar::refreshOverflow() {
  // Clearing deletes the actions the menu owns, together with their connections, so no pointer to
  // one may be kept across a refresh.
  menu_->clear();
  for (ContentViewMainTab tab : allMainTabs()) {
    if (isPrimaryMainTab(tab)) continue;
    QAction* action = menu_->addAction(symbolIcon(mainTabSymbol(tab)), mainTabTitle(tab, language_));
    connect(action, &QAction::triggered, this, [this, tab] { Q_EMIT tabChosen(tab); });
  }
  // With an overflow tab in front, the button takes on the look of a selected pill and shows that
  // tab's symbol and title; otherwise it is a plain ellipsis.
  const bool overflowSelected = !isPrimaryMainTab(selected_);
  const QColor ink = overflowSelected ? QColor(Qt::white) : theme::muted();
  overflow_->setIcon(QIcon(tintedSymbol(overflowSymbol(), ink, 12)));
  overflow_->setText(overflowLabel());
  // Without a label the button shows only its icon, so this replaces the style set in the
  // constructor.
  overflow_->setToolButtonStyle(overflowSelected ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
  overflow_->setFont(theme::systemFont(12, QFont::DemiBold));
  // Both variants hide the arrow that a tool button with a menu would otherwise draw.
  overflow_->setStyleSheet(
      overflowSelected
          ? QStringLiteral("QToolButton{color:white;background:%1;border:1px solid %2;border-radius:14px;"
                           "padding:6px 10px;}QToolButton::menu-indicator{image:none;width:0;}")
                .arg(theme::css(theme::withAlpha(theme::accent(), 0.18)),
                     theme::css(theme::withAlpha(theme::accent(), 0.3)))
          : QStringLiteral("QToolButton{background:transparent;border:none;padding:6px 10px;}"
                           "QToolButton::menu-indicator{image:none;width:0;}"));
}

QAbstractButton* ContentViewTabBar::tabButton(ContentViewMainTab tab) const { return pills_.value(int(tab)); }

// An overflow tab has no pill, so it reports a default badge whatever the inputs say.
TabBadge ContentViewTabBar::badgeShown(ContentViewMainTab tab) const {
  TabPill* pill = pills_.value(int(tab));
  return pill ? pill->badge() : TabBadge{};
}

QString ContentViewTabBar::overflowLabel() const {
  return isPrimaryMainTab(selected_) ? QString() : mainTabTitle(selected_, language_);
}

QString ContentViewTabBar::overflowSymbol() const {
  return isPrimaryMainTab(selected_) ? QStringLiteral("ellipsis") : mainTabSymbol(selected_);
}

void ContentViewTabBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::withAlpha(theme::bar(), 0.7));
}

}  // namespace korvantis
