/*
 * Shows one agent as a clickable card that paints its own shadow, gradient and outline behind
 * child labels. The constructor creates the labels and connects the tap callback, then hands over
 * to setState, which can be called again to refresh the card in place. setState copies its
 * arguments into members, because paintEvent later takes the agent's colour from there. Hovering
 * only switches a flag that selects the shadow.
 */
#include "welcome_card.h"

#include "ui/window/line_limited_label.h"
#include "ui/window/symbol_icon.h"
#include "view_palette.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace korvantis {

WelcomeCard::WelcomeCard(const LocalAgent& agent, bool isRunning, bool isEnabled, bool pulse, AppLanguage lang,
                         std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  // As tall as its texts need at the width the grid gives it.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* column = new QVBoxLayout(this);
  // These margins include the space paintEvent leaves around the card body (3 at the sides, 2
  // above, 5 below), so the contents sit 14 inside the body on all sides. Change the two together.
  column->setContentsMargins(17, 16, 17, 19);
  column->setSpacing(10);
  auto* top = new QHBoxLayout;
  icon_ = new QLabel(this);
  icon_->setFixedSize(36, 36);
  icon_->setAlignment(Qt::AlignCenter);
  top->addWidget(icon_);
  top->addStretch(1);
  badge_ = new QLabel(this);
  badge_->setFont(theme::font(theme::TextStyle::caption2, QFont::DemiBold));
  badge_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 3px 7px;")
                            .arg(theme::css(theme::green()), theme::css(theme::withAlpha(theme::green(), 0.15))));
  top->addWidget(badge_);
  column->addLayout(top);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  name_ = new QLabel(this);
  name_->setTextFormat(Qt::PlainText);
  name_->setFont(theme::font(theme::TextStyle::headline));
  name_->setStyleSheet(QStringLiteral("color: white;"));
  texts->addWidget(name_);
  // At most two lines, the second cut at its end.
  description_ = new LineLimitedLabel(2, theme::font(theme::TextStyle::caption), theme::muted(), this);
  description_->setObjectName(QStringLiteral("agentDescription"));
  texts->addWidget(description_);
  column->addLayout(texts);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  select_ = new QLabel(this);
  select_->setFont(theme::font(theme::TextStyle::caption, QFont::DemiBold));
  bottom->addWidget(select_);
  column->addLayout(bottom);
  // Lets mouse events over the labels reach the card, so its whole surface acts as one button.
  for (QWidget* label : std::initializer_list<QWidget*>{icon_, badge_, name_, description_, select_})
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Clicked also fires on keyboard activation, so that runs the callback too. An empty callback is
  // ignored.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
  setState(agent, isRunning, isEnabled, pulse, lang);
}

// Needs the labels to exist, which is why the constructor calls it last. The members are set first
// because later steps, selectText among them, read them.
void WelcomeCard::setState(const LocalAgent& agent, bool isRunning, bool isEnabled, bool pulse,
                           AppLanguage lang) {
  agent_ = agent;
  isRunning_ = isRunning;
  isEnabled_ = isEnabled;
  pulse_ = pulse;
  lang_ = lang;
  const QColor colour = agentColor(agent_);
  icon_->setPixmap(symbolIcon(agent_.icon).pixmap(16, 16));
  // The stronger tint needs both flags: an agent that runs while pulse is false gets 0.18. The
  // radius of 18 is half of the icon's 36, giving a disc.
  icon_->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px;")
                           .arg(theme::css(theme::withAlpha(colour, isRunning_ && pulse_ ? 0.35 : 0.18))));
  badge_->setText(bilingual(lang_, QStringLiteral("Online"), QStringLiteral("Онлайн")));
  badge_->setVisible(isRunning_);
  name_->setText(agent_.name);
  description_->setText(agent_.description);
  select_->setText(selectText());
  select_->setStyleSheet(colourStyle(colour));
  setAccessibleName(agent_.name);
  setAccessibleDescription(bilingual(lang_, QStringLiteral("Select agent %1 and switch to output").arg(agent_.name),
                                     QStringLiteral("Выбрать агента %1 и перейти к выводу").arg(agent_.name)));
  // A card that is not enabled is dimmed as a whole, labels included, through an opacity effect
  // that is reused if already there. Passing nullptr removes and deletes the effect. The button's
  // own enabled state is not changed here.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
  if (!isEnabled_) {
    if (!effect) effect = new QGraphicsOpacityEffect(this), setGraphicsEffect(effect);
    effect->setOpacity(0.45);
  } else if (effect) {
    setGraphicsEffect(nullptr);
  }
  update();
}

// Asks for the badge's own hidden flag, since isVisible would also be false while the card itself
// is not on screen.
bool WelcomeCard::showsOnlineBadge() const { return !badge_->isHidden(); }

QString WelcomeCard::selectText() const {
  return bilingual(lang_, QStringLiteral("Select →"), QStringLiteral("Выбрать →"));
}

// The layout's hint includes its margins, and with them the room for the shadow.
QSize WelcomeCard::sizeHint() const { return layout()->sizeHint(); }

void WelcomeCard::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void WelcomeCard::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void WelcomeCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = agentColor(agent_);
  // Leaves room for the shadow, which falls downwards: on hover it reaches 3 + 1 = 4 below the
  // body, within the 5 kept free.
  QRectF r = QRectF(rect()).adjusted(3, 2, -3, -5);
  if (hovered_) {
    // The lift: a stronger shadow under a slightly larger card.
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(colour, 0.25));
    // Only the shadow grows, by 1 on each side with its corner radius up from 14 to 15; the body
    // keeps its size.
    p.drawRoundedRect(r.translated(0, 3).adjusted(-1, -1, 1, 1), 15, 15);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(colour, 0.08));
    p.drawRoundedRect(r.translated(0, 3), 14, 14);
  }
  // The body is painted after the shadow and covers most of it. The lower gradient colour is
  // slightly transparent, so a little of the shadow's tint shows through towards the bottom.
  QLinearGradient fill(r.topLeft(), r.bottomLeft());
  fill.setColorAt(0, theme::welcomeCardTop());
  fill.setColorAt(1, theme::welcomeCardBottom());
  p.setBrush(fill);
  p.setPen(QPen(theme::withAlpha(colour, 0.2), 1));
  p.drawRoundedRect(r, 14, 14);
}

}  // namespace korvantis
