/*
 * Shows one agent as a row whose data comes in through setAgent and whose background, outline and
 * initial tile are painted by hand, while child widgets show the texts and the switch. Clicks on
 * the row, the pill and the menu entries go out through the callbacks last given. None of them
 * changes the row's state here: the owner answers by calling setAgent again. Hover is the one
 * state the row tracks by itself.
 */
#include "agent_row.h"

#include "base/text.h"
#include "model/app_language.h"
#include "symbol_icon.h"
#include "theme.h"
#include "window_widgets.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace korvantis {

AgentRow::AgentRow(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  // The left margin of 54 leaves room for the tile, which is no widget: paintEvent draws it 32
  // wide at x = 12, and 10 remain as the gap. Change these numbers together.
  row->setContentsMargins(12 + 32 + 10, 9, 12, 9);
  row->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  // The name is never cut: it wraps inside the sidebar's column.
  name_ = wrappedLabel(QString(), theme::font(theme::TextStyle::subheadline, QFont::Medium), theme::primaryText(), this);
  description_ = new ElidedLabel(theme::font(theme::TextStyle::caption), theme::muted(), this);
  texts->addWidget(name_);
  texts->addWidget(description_);
  row->addLayout(texts, 1);
  pill_ = new OnOffPill(this);
  // The callback is looked up at click time, so this one connection serves whatever setAgent
  // stores later.
  connect(pill_, &OnOffPill::clicked, this, [this] {
    if (actions_.onToggle) actions_.onToggle();
  });
  row->addWidget(pill_, 0, Qt::AlignVCenter);
  setMinimumHeight(32 + 18);
}

QString AgentRow::initialOf(const QString& name) { return firstGraphemes(name, 1).toUpper(); }

void AgentRow::setAgent(const LocalAgent& agent, bool isEnabled, bool isActive, Actions actions) {
  // Stored before the early return below: callbacks can't be compared, and an unchanged row must
  // still call the newest ones.
  actions_ = std::move(actions);
  // The sidebar sets its rows again whenever anything it shows changes (the
  // task queue at every streamed piece): an unchanged row is not painted again.
  if (hasAgent_ && agent == agent_ && isEnabled == enabled_ && isActive == active_) return;
  // Lets the first call through even if its values equal the members' defaults.
  hasAgent_ = true;
  agent_ = agent;
  enabled_ = isEnabled;
  active_ = isActive;
  initial_ = initialOf(agent.name);
  name_->setText(agent.name);
  description_->setFullText(agent.description);
  // Escaped, so that tags in a description aren't rendered as rich text.
  description_->setToolTip(agent.description.toHtmlEscaped());
  pill_->setOn(isEnabled);
  setAccessibleName(agent.name);
  setAccessibleDescription(agent.description);
  update();
}

// Active wins over hovered. The transparent result has alpha 0, by which paintEvent skips the
// fill.
QColor AgentRow::backgroundColor() const {
  if (active_) return theme::withAlpha(agentColor(agent_), 0.08);
  if (hovered_) return theme::withAlpha(theme::deepest(), 0.5);
  return Qt::transparent;
}

QMenu* AgentRow::buildContextMenu(QWidget* parent) const {
  const AppLanguage lang = appLanguageCurrent();
  auto* menu = new QMenu(parent);
  // Copies for the menu's lambdas: a setAgent call while the menu is open doesn't change what its
  // entries do.
  const auto toggle = actions_.onToggle, prompt = actions_.onPrompt, remove = actions_.onDelete;
  menu->addAction(symbolIcon(enabled_ ? QStringLiteral("pause.circle") : QStringLiteral("play.circle")),
                  enabled_ ? QStringLiteral("Disable") : QStringLiteral("Enable"), [toggle] {
                    if (toggle) toggle();
                  });
  menu->addAction(symbolIcon(QStringLiteral("text.quote")),
                  bilingual(lang, QStringLiteral("System prompt"), QStringLiteral("Системный промпт")), [prompt] {
                    if (prompt) prompt();
                  });
  // Tested here, as the entry exists only with a callback; the two above are always listed and
  // test theirs when chosen.
  if (remove) {
    menu->addSeparator();
    menu->addAction(symbolIcon(QStringLiteral("trash")),
                    bilingual(lang, QStringLiteral("Remove agent"), QStringLiteral("Удалить агента")),
                    [remove] { remove(); });
  }
  return menu;
}

void AgentRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath body;
  body.addRoundedRect(r, 10, 10);
  const QColor bg = backgroundColor();
  if (bg.alpha() > 0) p.fillPath(body, bg);
  const QColor colour = agentColor(agent_);
  if (active_) {
    p.setPen(QPen(theme::withAlpha(colour, 0.2), 1));
    p.drawPath(body);
  }
  // Centred by height, since a wrapped name makes the row taller: at height 70 the tile's top is
  // at 19.
  const QRectF tile(12, (height() - 32) / 2.0, 32, 32);
  QPainterPath tilePath;
  tilePath.addRoundedRect(tile, 8, 8);
  QLinearGradient g(tile.topLeft(), tile.bottomRight());
  g.setColorAt(0, colour);
  g.setColorAt(1, theme::withAlpha(colour, 0.7));
  p.fillPath(tilePath, g);
  p.setPen(Qt::white);
  p.setFont(theme::systemFont(14, QFont::Bold));
  p.drawText(tile, Qt::AlignCenter, initial_);
}

void AgentRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void AgentRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

// The widget pressed receives the release even outside its bounds, so the position is checked:
// dragging off the row before letting go selects nothing.
void AgentRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && actions_.onSelect)
    actions_.onSelect();
  QWidget::mouseReleaseEvent(event);
}

void AgentRow::contextMenuEvent(QContextMenuEvent* event) {
  // popup() returns at once, so the menu has to delete itself when closed.
  QMenu* menu = buildContextMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace korvantis
