/*
 * Builds a fixed-size dialog that shows one persistent agent and lets the user start a run by
 * hand. The configuration is a copy taken at construction, so the instruction, the trigger and the
 * figures are set once and do not follow later changes. The state and the last action are read
 * again from the manager when its signals arrive. refreshLanguage also paints the state dot and
 * badge, so a change of state passes through it, and state_ must be set before its first call.
 */
#include "agent_detail_view.h"

#include "orchestration/app_view_model.h"
#include "persistent/persistent_agent_manager.h"
#include "persistent_agent_view_support.h"
#include "persistent_sheet_widgets.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvantis {

namespace {

const QString kManual = QStringLiteral("Manual");

// A figure over its title on a dark rounded card.
QWidget* statCard(QLabel** value, QLabel** title, QWidget* parent) {
  // The labels start empty and go back through the two pointers: the constructor fills in the
  // value, and refreshLanguage the title. The card is their parent and deletes them with itself.
  auto* card = new RoundedFrame(parent);
  card->setFill(theme::deepest());
  card->setRadius(8);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(4, 10, 4, 10);
  column->setSpacing(4);
  *value = plainLabel(QString(), theme::systemFont(16, QFont::Bold, true), theme::withAlpha(Qt::white, 0.9), card);
  (*value)->setAlignment(Qt::AlignHCenter);
  *title = plainLabel(QString(), theme::font(theme::TextStyle::caption), theme::withAlpha(Qt::white, 0.4), card);
  (*title)->setAlignment(Qt::AlignHCenter);
  column->addWidget(*value);
  column->addWidget(*title);
  return card;
}

}  // namespace

AgentDetailView::AgentDetailView(AppViewModel& viewModel, PersistentAgentConfig agent, QWidget* parent)
    : QDialog(parent), viewModel_(&viewModel), agent_(std::move(agent)), language_(viewModel.appLanguage()) {
  setObjectName(QStringLiteral("AgentDetailView"));
  // Blocks input to the parent window while the dialog is open; unrelated top-level windows stay
  // usable.
  setWindowModality(Qt::WindowModal);
  setWindowTitle(agent_.name);
  setFixedSize(kWidth, kHeight);
  paintSheetBackground(this);

  // Header: dot, name, state badge, close.
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  dot_ = new Dot(10, 0, this);
  dot_->setFixedSize(10, 10);
  header->addWidget(dot_, 0, Qt::AlignVCenter);
  name_ = new ElidedLabel(theme::font(theme::TextStyle::headline, QFont::DemiBold), Qt::white, this);
  name_->setFullText(agent_.name);
  // A tool tip treats text that looks like HTML as rich text, so without the escaping a name
  // containing tags would lose them on display.
  name_->setToolTip(agent_.name.toHtmlEscaped());
  header->addWidget(name_, 1);
  badge_ = plainLabel(QString(), theme::font(theme::TextStyle::callout, QFont::Medium), Qt::white, this);
  header->addWidget(badge_, 0, Qt::AlignVCenter);
  // The rest of the dialog hangs on what sheetFrame returns: the sections go into blocks, and the
  // column receives the scroll area around body at the end.
  const SheetFrame frame = sheetFrame(this, header, 16);
  close_ = frame.close;
  QVBoxLayout* column = frame.column;

  // The scrolling body.
  QWidget* body = frame.body;
  QVBoxLayout* blocks = frame.blocks;
  const QColor sectionColor = theme::withAlpha(Qt::white, 0.4);
  const QFont sectionFont = theme::font(theme::TextStyle::footnote, QFont::DemiBold);

  // The line limit concerns the display only; runManually sends the whole of agent_.role.
  auto* instruction = new LineLimitedLabel(kInstructionLines, theme::systemFont(12, QFont::Normal, true),
                                           theme::withAlpha(Qt::white, 0.7), body);
  instruction->setText(agent_.role);
  blocks->addWidget(sheetSection(&instructionTitle_, sectionFont, sectionColor, instruction, body));

  trigger_ = new LineLimitedLabel(0, theme::font(theme::TextStyle::subheadline), theme::withAlpha(Qt::white, 0.7), body);
  trigger_->setText(triggerText());
  blocks->addWidget(sheetSection(&triggerTitle_, sectionFont, sectionColor, trigger_, body));

  lastAction_ = new LineLimitedLabel(kLastActionLines, theme::systemFont(12, QFont::Normal, true),
                                     theme::withAlpha(Qt::white, 0.6), body);
  // Kept as a member so that refreshLastAction can hide the title and the text together.
  lastActionSection_ = sheetSection(&lastActionTitle_, sectionFont, sectionColor, lastAction_, body);
  blocks->addWidget(lastActionSection_);

  auto* runRow = new QWidget(body);
  auto* runLine = new QHBoxLayout(runRow);
  runLine->setContentsMargins(0, 0, 0, 0);
  runLine->setSpacing(8);
  task_ = sheetTextField(theme::font(theme::TextStyle::body), theme::deepest(), 8, 8, runRow);
  runLine->addWidget(task_, 1);
  run_ = new SymbolButton(QStringLiteral("play.fill"), QSize(32, 32), 8, runRow);
  run_->setColors(Qt::white, theme::violet(), Qt::transparent);
  run_->setSymbolSize(13);
  connect(run_, &SymbolButton::clicked, this, &AgentDetailView::runManually);
  runLine->addWidget(run_, 0, Qt::AlignVCenter);
  blocks->addWidget(sheetSection(&runTitle_, sectionFont, sectionColor, runRow, body));

  auto* stats = new QHBoxLayout;
  stats->setSpacing(20);
  stats->addWidget(statCard(&iterationsValue_, &iterationsTitle_, body), 1);
  stats->addWidget(statCard(&memoryValue_, &memoryTitle_, body), 1);
  stats->addWidget(statCard(&toolsValue_, &toolsTitle_, body), 1);
  blocks->addLayout(stats);
  // Takes up the spare height, so that short content stays at the top instead of spreading out.
  blocks->addStretch(1);
  iterationsValue_->setText(iterationsText());
  memoryValue_->setText(memoryText());
  toolsValue_->setText(toolsText());
  column->addWidget(sheetScrollArea(body, this), 1);

  const PersistentAgentManager& manager = viewModel.persistentAgentManager();
  // With this as the receiver, Qt drops the connections when the dialog is destroyed, even if the
  // manager lives on.
  connect(&manager, &PersistentAgentManager::persistentAgentStatesChanged, this, &AgentDetailView::refreshState);
  connect(&manager, &PersistentAgentManager::persistentAgentLastActionsChanged, this,
          &AgentDetailView::refreshLastAction);
  connect(&viewModel, &AppViewModel::appLanguageChanged, this, &AgentDetailView::refreshLanguage);
  // Set directly, not through refreshState, which returns early on an equal state and could then
  // skip the first painting of the badge.
  state_ = shownAgentState(manager, agent_.id);
  refreshLanguage();
  // The section starts out not hidden, so this first call is what hides it for an agent without a
  // recorded action.
  refreshLastAction();
}

void AgentDetailView::runManually() {
  // An empty field runs the instruction; any other text runs as typed.
  const QString task = task_->text().isEmpty() ? agent_.role : task_->text();
  // The lambda captures copies of the id and the text, not the dialog, so it does not depend on
  // the dialog still existing when it runs.
  const QUuid agentID = agent_.id;
  startOnMainThread(viewModel_, [agentID, task](AppViewModel& vm) { vm.runPersistentAgentNow(agentID, task); });
  // The text is already copied, so clearing the field does not affect this run; pressing the
  // button again without typing runs the instruction.
  task_->clear();
}

QString AgentDetailView::stateLabelText() const { return badge_->text(); }
QColor AgentDetailView::stateColor() const { return persistentAgentStateColor(state_); }

QString AgentDetailView::triggerText() const {
  // Only the first trigger is named, even if the agent has several; an agent with none reads as
  // manual.
  return agent_.triggers.isEmpty() ? kManual : agent_.triggers.first().displayName();
}

// isHidden reports the section's own setting, whereas isVisible would also be false whenever the
// dialog itself is not on screen.
bool AgentDetailView::showsLastAction() const { return !lastActionSection_->isHidden(); }
QString AgentDetailView::lastActionText() const { return lastAction_->text(); }
QString AgentDetailView::iterationsText() const { return QString::number(agent_.maxIterationsPerRun); }
QString AgentDetailView::memoryText() const { return agent_.memoryEnabled ? QStringLiteral("ON") : QStringLiteral("OFF"); }

QString AgentDetailView::toolsText() const {
  // An empty list stands for no restriction, so it reads "All" and not 0; a list of three tools
  // reads "3".
  return agent_.allowedTools.isEmpty() ? QStringLiteral("All") : QString::number(agent_.allowedTools.size());
}

void AgentDetailView::refreshState() {
  if (!viewModel_) return;
  const PersistentAgentState state = shownAgentState(viewModel_->persistentAgentManager(), agent_.id);
  // The slot is not told which agent changed, so changes of other agents arrive here too and end
  // at this check.
  if (state == state_) return;
  state_ = state;
  refreshLanguage();
}

void AgentDetailView::refreshLastAction() {
  if (!viewModel_) return;
  const QHash<QUuid, QString>& actions = viewModel_->persistentAgentManager().persistentAgentLastActions();
  const auto action = actions.constFind(agent_.id);
  // The presence of an entry decides, not its content: an entry with empty text still shows the
  // section.
  const bool shown = action != actions.cend();
  lastAction_->setText(shown ? *action : QString());
  // Equal values mean that the section is in the wrong state: hidden and shown both true calls for
  // showing it, both false for hiding it. When they differ, nothing needs to change.
  if (lastActionSection_->isHidden() == shown) lastActionSection_->setVisible(shown);
}

void AgentDetailView::refreshLanguage() {
  if (!viewModel_) return;
  language_ = viewModel_->appLanguage();
  // The colour depends on the state, not the language, but is renewed here so that dot, badge text
  // and badge colour change together.
  const QColor color = stateColor();
  dot_->setColor(color);
  setCapsuleLabel(badge_, persistentAgentStateLabel(state_, language_), color, 8, 4);
  // The literals are decoded from UTF-8 before toUpper, so Cyrillic letters are raised as well:
  // "Триггер" becomes "ТРИГГЕР". The card titles below skip this helper and keep their case.
  const auto title = [this](QLabel* label, const char* english, const char* russian) {
    label->setText(bilingual(language_, QString::fromUtf8(english), QString::fromUtf8(russian)).toUpper());
  };
  title(instructionTitle_, "Instruction", "Инструкция");
  title(triggerTitle_, "Trigger", "Триггер");
  title(lastActionTitle_, "Last action", "Последнее действие");
  title(runTitle_, "Run manually", "Запустить вручную");
  // Only the placeholder is replaced, so a task the user has begun to type survives a change of
  // language or state.
  task_->setPlaceholderText(bilingual(language_, QStringLiteral("Task..."), QStringLiteral("Задача...")));
  iterationsTitle_->setText(bilingual(language_, QStringLiteral("Iterations"), QStringLiteral("Итераций")));
  memoryTitle_->setText(bilingual(language_, QStringLiteral("Memory"), QStringLiteral("Память")));
  toolsTitle_->setText(bilingual(language_, QStringLiteral("Tools"), QStringLiteral("Инструменты")));
}

}  // namespace korvantis
