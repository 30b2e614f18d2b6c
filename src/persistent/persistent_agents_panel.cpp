/*
 * Shows the agents in the sidebar and turns presses into signals or into work for the view model.
 * The panel finds its rows by agent id in a hash and keeps their display order in a separate list.
 * Each change signal of the manager, and that of the language, leads to a refresh method that
 * reads the current data again and hands it to the row setters. These compare it with what the row
 * holds before they touch the widgets. A new row gets its state and last action while the list is
 * refreshed, since the signals for them may have come before the row existed.
 */
#include "persistent_agents_panel.h"

#include "orchestration/app_view_model.h"
#include "persistent/persistent_agent_manager.h"
#include "persistent_agent_view_support.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>

namespace korvantis {

namespace {

constexpr int kSymbolButtonSide = 18;
constexpr int kCaptionSymbolSize = 10;

// The cyan "CLI" capsule after a command-line agent's name.
class CliMark : public QWidget {
 public:
  explicit CliMark(QWidget* parent) : QWidget(parent) {
    setFont(theme::systemFont(8, QFont::Bold, true));
    // The metrics need the font set above. The capsule is the text plus 4 pixels on the left and
    // right and 1 above and below.
    const QFontMetrics metrics(font());
    setFixedSize(metrics.horizontalAdvance(text()) + 8, metrics.height() + 2);
    // Presses go through the capsule to the row beneath, so a tap on the mark counts as a tap on
    // the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  static QString text() { return QStringLiteral("CLI"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, theme::withAlpha(theme::cyan(), 0.12));
    p.setPen(theme::cyan());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

// A plain button showing one line of text, leading-aligned, filling its width.
class TextButton : public QAbstractButton {
 public:
  TextButton(const QFont& font, const QColor& color, QWidget* parent) : QAbstractButton(parent), color_(color) {
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    // The extra 16 by 12 pixels match the insets of 8 and 6 on each side in paintEvent. Change
    // both together, or the text is elided even at its preferred width.
    return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 12};
  }
  // The width may shrink far below the text, which paintEvent then elides; the height stays that
  // of one line.
  QSize minimumSizeHint() const override { return {16, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_);
    const QRect r = rect().adjusted(8, 6, -8, -6);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  }

 private:
  QColor color_;
};

SymbolButton* plainSymbolButton(const QString& symbol, QWidget* parent) {
  auto* button = new SymbolButton(symbol, QSize(kSymbolButtonSide, kSymbolButtonSide), 4, parent);
  button->setColors(theme::muted(), Qt::transparent, Qt::transparent);
  button->setSymbolSize(kCaptionSymbolSize);
  return button;
}

}  // namespace

// ----- row -----

PersistentAgentRow::PersistentAgentRow(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(10);
  dot_ = new Dot(8, 0, this);
  dot_->setFixedSize(8, 8);
  row->addWidget(dot_, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QHBoxLayout;
  title->setSpacing(5);
  name_ = new ElidedLabel(theme::font(theme::TextStyle::subheadline, QFont::Medium),
                          theme::withAlpha(Qt::white, 0.9), this);
  name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  title->addWidget(name_, 1);
  cliMark_ = new CliMark(this);
  // An explicit hide keeps the mark hidden when the row itself is shown. setAgent brings it up for
  // a command-line agent.
  cliMark_->hide();
  title->addWidget(cliMark_, 0, Qt::AlignVCenter);
  title->addStretch(0);
  texts->addLayout(title);
  caption_ = new ElidedLabel(theme::font(theme::TextStyle::caption), theme::withAlpha(Qt::white, 0.3), this);
  texts->addWidget(caption_);
  row->addLayout(texts, 1);

  toggle_ = plainSymbolButton(QStringLiteral("stop.fill"), this);
  connect(toggle_, &SymbolButton::clicked, this, &PersistentAgentRow::toggleRequested);
  row->addWidget(toggle_, 0, Qt::AlignVCenter);
  delete_ = plainSymbolButton(QStringLiteral("trash"), this);
  delete_->setColors(theme::withAlpha(Qt::white, 0.3), Qt::transparent, Qt::transparent);
  connect(delete_, &SymbolButton::clicked, this, &PersistentAgentRow::deleteRequested);
  row->addWidget(delete_, 0, Qt::AlignVCenter);
  // The look of the idle state, drawn once here; setState changes it.
  dot_->setColor(dotColor());
  toggle_->setColors(toggleColor(), Qt::transparent, Qt::transparent);
}

void PersistentAgentRow::setAgent(const PersistentAgentConfig& agent, AppLanguage language) {
  agentID_ = agent.id;
  if (name_->fullText() != agent.name) {
    name_->setFullText(agent.name);
    setAccessibleName(agent.name);
  }
  const bool cli = agent.backendType == AgentBackendType::cli;
  // isHidden reads the mark's own flag, so the test also holds while the row is not on screen,
  // where isVisible would be false for every mark. A hidden mark on a command-line agent gives
  // true == true and is shown; a shown mark on another agent gives false == false and is hidden.
  if (cliMark_->isHidden() == cli) cliMark_->setVisible(cli);
  // Kept for setLanguage, which gets no agent and must know whether the summary is a trigger's
  // name or the translated word.
  hasTriggers_ = !agent.triggers.isEmpty();
  const QString summary = triggerSummary(agent, language);
  // Only the first trigger counts here: adding a second one behind it leaves the summary and the
  // caption as they are.
  if (summary != triggerSummary_) {
    triggerSummary_ = summary;
    refreshCaption();
  }
}

void PersistentAgentRow::setLanguage(AppLanguage language) {
  // Only "Manual" follows the language; a trigger's own name does not.
  if (hasTriggers_) return;
  const QString summary = bilingual(language, QStringLiteral("Manual"), QStringLiteral("Ручной"));
  if (summary == triggerSummary_) return;
  triggerSummary_ = summary;
  refreshCaption();
}

void PersistentAgentRow::setState(PersistentAgentState state) {
  // A row starts as idle, so a first call with idle ends here and relies on the colours set in the
  // constructor.
  if (state == state_) return;
  // Only working has a tinted background. Idle to error needs no repaint of the row itself, while
  // working to stopped must clear the tint.
  const bool tintChanged = (state == PersistentAgentState::working) != (state_ == PersistentAgentState::working);
  // Read before state_ changes, because toggleSymbol depends on it. Idle to working keeps the
  // symbol and leaves the button alone; working to stopped turns the red stop into a green play.
  const QString oldSymbol = toggleSymbol();
  state_ = state;
  dot_->setColor(dotColor());
  if (toggleSymbol() != oldSymbol) {
    toggle_->setSymbol(toggleSymbol());
    toggle_->setColors(toggleColor(), Qt::transparent, Qt::transparent);
  }
  if (tintChanged) update();
}

void PersistentAgentRow::setLastAction(const std::optional<QString>& lastAction) {
  if (lastAction == lastAction_) return;
  lastAction_ = lastAction;
  refreshCaption();
}

void PersistentAgentRow::refreshCaption() {
  // The last action wins over the trigger summary and is drawn a little brighter. An action that
  // holds an empty string is still an action: the caption is then blank and does not fall back to
  // the summary.
  const QString text = lastAction_.value_or(triggerSummary_);
  const QColor color = theme::withAlpha(Qt::white, lastAction_ ? 0.4 : 0.3);
  if (caption_->palette().color(QPalette::WindowText) != color) setLabelColor(caption_, color);
  if (caption_->fullText() != text) {
    caption_->setFullText(text);
    caption_->setToolTip(text.toHtmlEscaped());
  }
}

QColor PersistentAgentRow::dotColor() const { return persistentAgentStateColor(state_); }

QString PersistentAgentRow::toggleSymbol() const {
  return state_ == PersistentAgentState::stopped ? QStringLiteral("play.fill") : QStringLiteral("stop.fill");
}

QColor PersistentAgentRow::toggleColor() const {
  return state_ == PersistentAgentState::stopped ? theme::green() : theme::red();
}

QColor PersistentAgentRow::backgroundColor() const {
  return state_ == PersistentAgentState::working ? theme::withAlpha(theme::violet(), 0.08) : QColor(Qt::transparent);
}

QString PersistentAgentRow::nameText() const { return name_->fullText(); }
QString PersistentAgentRow::captionText() const { return caption_->fullText(); }
bool PersistentAgentRow::showsCliMark() const { return !cliMark_->isHidden(); }

void PersistentAgentRow::paintEvent(QPaintEvent*) {
  const QColor background = backgroundColor();
  // Without a tint nothing is painted, and the background behind the row shows through.
  if (background.alpha() == 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(shape, background);
}

void PersistentAgentRow::mouseReleaseEvent(QMouseEvent* event) {
  // The tap counts on release and only inside the row, so moving the pointer off before letting go
  // cancels it. The base class is called after the signal, which means a handler of tapped must
  // not delete the row on the spot.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped();
  QWidget::mouseReleaseEvent(event);
}

// ----- panel -----

PersistentAgentsPanel::PersistentAgentsPanel(AppViewModel& viewModel, QWidget* parent)
    : SidebarSection(QString(), QStringLiteral("bolt.circle.fill"), theme::violet(), parent),
      viewModel_(&viewModel),
      language_(viewModel.appLanguage()) {
  setObjectName(QStringLiteral("PersistentAgentsPanel"));
  // Always open: the header's press changes nothing.
  setCollapsed(false);
  create_ = new SymbolButton(QStringLiteral("plus"), QSize(20, 20), 10);
  create_->setColors(theme::violet(), theme::withAlpha(theme::violet(), 0.14), Qt::transparent);
  create_->setSymbolSize(10);
  connect(create_, &SymbolButton::clicked, this, &PersistentAgentsPanel::createRequested);
  setTrailing(create_);

  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  // This button stands beside the box of rows, not in it, so that rowsLayout_ holds nothing but
  // rows when placeRows arranges them.
  empty_ = new TextButton(theme::font(theme::TextStyle::caption, QFont::Medium),
                          theme::withAlpha(theme::violet(), 0.6), content);
  connect(empty_, &QAbstractButton::clicked, this, &PersistentAgentsPanel::createRequested);
  column->addWidget(empty_);
  auto* rowsBox = new QWidget(content);
  rowsLayout_ = new QVBoxLayout(rowsBox);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(2);
  column->addWidget(rowsBox);
  setContentWidget(content);

  PersistentAgentManager& manager = viewModel.persistentAgentManager();
  connect(&manager, &PersistentAgentManager::persistentAgentsChanged, this, &PersistentAgentsPanel::refreshAgents);
  connect(&manager, &PersistentAgentManager::persistentAgentStatesChanged, this,
          &PersistentAgentsPanel::refreshStates);
  connect(&manager, &PersistentAgentManager::persistentAgentLastActionsChanged, this,
          &PersistentAgentsPanel::refreshLastActions);
  connect(&viewModel, &AppViewModel::appLanguageChanged, this, &PersistentAgentsPanel::refreshLanguage);
  // The title, the tooltip and the empty button have no text before refreshLanguage. refreshAgents
  // gives every new row its state and last action, so refreshStates is needed here for the badge,
  // and refreshLastActions need not be called.
  refreshLanguage();
  refreshAgents();
  refreshStates();
}

int PersistentAgentsPanel::workingCount(const QHash<QUuid, PersistentAgentState>& states) {
  int count = 0;
  for (PersistentAgentState state : states)
    if (state == PersistentAgentState::working) ++count;
  return count;
}

QList<PersistentAgentRow*> PersistentAgentsPanel::rows() const {
  QList<PersistentAgentRow*> out;
  // The hash has no order of its own; order_ holds the ids as the last refreshAgents met them.
  for (const QUuid& id : order_) out.append(rows_.value(id));
  return out;
}

// Reads the button's own flag, which refreshAgents sets, so the answer does not depend on the
// sidebar being on screen.
bool PersistentAgentsPanel::showsEmptyCreateButton() const { return !empty_->isHidden(); }

PersistentAgentRow* PersistentAgentsPanel::makeRow(const QUuid& agentID) {
  // The box of rows owns the row from the start; its place in the layout comes later, from
  // placeRows in refreshAgents.
  auto* row = new PersistentAgentRow(rowsLayout_->parentWidget());
  // The handlers capture the id by value and not the row, so queued work still names its agent if
  // the row is gone by then.
  connect(row, &PersistentAgentRow::tapped, this, [this, agentID] { Q_EMIT agentSelected(agentID); });
  connect(row, &PersistentAgentRow::toggleRequested, this, [this, agentID] {
    // The state decides when the task runs, not when the row was drawn.
    startOnMainThread(viewModel_, [agentID](AppViewModel& vm) {
      const auto entry = vm.persistentAgentManager().persistentAgentStates().constFind(agentID);
      // Only a stopped agent is resumed. Idle, working and error lead to a stop, and so does an id
      // without an entry, which the row shows as idle. This must agree with toggleSymbol, or the
      // button would do the opposite of its symbol. The end is tested first, because an end
      // iterator must not be dereferenced.
      if (entry != vm.persistentAgentManager().persistentAgentStates().constEnd() &&
          *entry == PersistentAgentState::stopped)
        vm.resumePersistentAgent(agentID);
      else
        vm.stopPersistentAgent(agentID);
    });
  });
  connect(row, &PersistentAgentRow::deleteRequested, this, [this, agentID] {
    // Queued, so that a change of the list that removes this row comes after its button has
    // finished with the click.
    startOnMainThread(viewModel_, [agentID](AppViewModel& vm) { vm.deletePersistentAgent(agentID); });
  });
  rows_.insert(agentID, row);
  return row;
}

void PersistentAgentsPanel::refreshAgents() {
  // viewModel_ turns null when the view model is deleted. The panel then keeps what it last
  // showed.
  if (!viewModel_) return;
  const PersistentAgentManager& manager = viewModel_->persistentAgentManager();
  const QList<PersistentAgentConfig>& agents = manager.persistentAgents();
  QSet<QUuid> keep;
  QList<QWidget*> ordered;
  // The order is built anew each time, while the rows themselves are reused. Ids 1, 2, 1 give the
  // order 1, 2, and row 1 shows the first of the two agents.
  order_.clear();
  for (const PersistentAgentConfig& agent : agents) {
    // One row per id: a second agent of the same id (a hand-edited file) has none.
    if (keep.contains(agent.id)) continue;
    keep.insert(agent.id);
    PersistentAgentRow* row = rows_.value(agent.id);
    const bool fresh = !row;
    if (fresh) row = makeRow(agent.id);
    row->setAgent(agent, language_);
    // A known row is kept current by refreshStates and refreshLastActions. A row made just now has
    // missed their earlier calls and reads both values here.
    if (fresh) {
      row->setState(shownAgentState(manager, agent.id));
      const auto action = manager.persistentAgentLastActions().constFind(agent.id);
      row->setLastAction(action != manager.persistentAgentLastActions().constEnd() ? std::optional<QString>(*action)
                                                                                   : std::nullopt);
    }
    ordered.append(row);
    order_.append(agent.id);
  }
  // `keep` and `ordered` describe the same rows, by id for the hash and by pointer for the layout.
  // Both must be complete before this step, or a row still in use would be missing from one of
  // them.
  dropRowsNotIn(rows_, keep);
  placeRows(rowsLayout_, ordered);
  empty_->setVisible(agents.isEmpty());
}

void PersistentAgentsPanel::refreshStates() {
  if (!viewModel_) return;
  const PersistentAgentManager& manager = viewModel_->persistentAgentManager();
  const QHash<QUuid, PersistentAgentState>& states = manager.persistentAgentStates();
  // A row whose id has left the map goes back to idle and does not keep its former state.
  for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
    it.value()->setState(states.value(it.key(), PersistentAgentState::idle));
  const int working = workingCount(states);
  // The count starts at -1, which no real count equals, so the first call sets the badge even for
  // zero. Later calls touch the header only when the number changes.
  if (working == workingCount_) return;
  workingCount_ = working;
  setBadge(working > 0 ? std::optional<QString>(QString::number(working)) : std::nullopt, theme::violet());
}

void PersistentAgentsPanel::refreshLastActions() {
  if (!viewModel_) return;
  const QHash<QUuid, QString>& actions = viewModel_->persistentAgentManager().persistentAgentLastActions();
  for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
    const auto action = actions.constFind(it.key());
    // Without an entry the row gets no action at all, and its caption returns to the trigger
    // summary.
    it.value()->setLastAction(action != actions.cend() ? std::optional<QString>(*action) : std::nullopt);
  }
}

void PersistentAgentsPanel::refreshLanguage() {
  if (!viewModel_) return;
  language_ = viewModel_->appLanguage();
  setTitle(bilingual(language_, QStringLiteral("Autonomous agents"), QStringLiteral("Автономные агенты")));
  const QString tip =
      bilingual(language_, QStringLiteral("Create autonomous agent"), QStringLiteral("Создать автономного агента"));
  // The button shows only a symbol, so the same text also serves as its accessible name.
  create_->setToolTip(tip);
  create_->setAccessibleName(tip);
  empty_->setText(bilingual(language_, QStringLiteral("+ Create agent"), QStringLiteral("+ Создать агента")));
  // as_const keeps the loop from detaching the hash. Each row decides for itself whether the
  // language concerns its caption.
  for (PersistentAgentRow* row : std::as_const(rows_)) row->setLanguage(language_);
}

}  // namespace korvantis
