/*
 * A row of capsule buttons, menus and agent avatars that shows and changes how tasks are
 * dispatched. The widget holds no copy of the mode, the template or the picked agent: a click
 * changes the view models, their change signals call sync(), and sync() rebuilds labels, menus and
 * avatars from what the models then hold. The pulse flag is the exception, being kept here and
 * affecting just the avatars. Since a rebuild can start inside the click that caused it, replaced
 * actions and avatars are deleted later, not at once. Opening the node builder and showing the
 * Team warning are left to callbacks supplied by the owner.
 */
#include "composer_mode_pills.h"

#include "artifacts/streaming_manager.h"
#include "composer_logic.h"
#include "orchestration/app_view_model.h"
#include "teamflow/team_flow_manager.h"
#include "teamflow/team_flow_templates.h"
#include "ui/window/symbol_icon.h"
#include "view_palette.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace korvantis {

namespace {

QColor modeColour(ComposerMode mode) {
  switch (mode) {
    case ComposerMode::flow: return theme::violet();
    case ComposerMode::team: return theme::orange();
    case ComposerMode::autoMode: break;
  }
  return theme::cyan();
}

// Team is the one mode whose symbol differs between the menu and the pill; the others ignore
// `inMenu`.
QString modeIcon(ComposerMode mode, bool inMenu) {
  switch (mode) {
    case ComposerMode::flow: return QStringLiteral("point.3.connected.trianglepath.dotted");
    case ComposerMode::team: return inMenu ? QStringLiteral("cpu") : QStringLiteral("cpu.fill");
    case ComposerMode::autoMode: break;
  }
  return QStringLiteral("arrow.triangle.branch");
}

// Qt's own menu arrow is hidden here; the mode pill carries a "▾" in its text instead.
QString capsuleStyle(const QColor& fill, const QColor& outline) {
  return QStringLiteral("QToolButton { color: white; background: %1; border: 1px solid %2; "
                        "border-radius: 12px; padding: 5px 10px; }"
                        "QToolButton::menu-indicator { image: none; width: 0; }")
      .arg(theme::css(fill), theme::css(outline));
}

// The button belongs to `parent`. The colours given here are final for the flow controls, whereas
// sync() restyles the mode button whenever it runs.
QToolButton* capsuleButton(QWidget* parent, const QColor& fill, const QColor& outline) {
  auto* button = new QToolButton(parent);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setIconSize(QSize(11, 11));
  button->setFont(theme::font(theme::TextStyle::caption, QFont::DemiBold));
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(capsuleStyle(fill, outline));
  return button;
}

// A round avatar of one agent: filled when picked, faint when idle.
class AgentAvatar : public QAbstractButton {
 public:
  // Keeps its own copy of the agent, so painting does not depend on the model's list staying
  // unchanged.
  AgentAvatar(LocalAgent agent, QWidget* parent) : QAbstractButton(parent), agent_(std::move(agent)) {
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
  }
  // Stores the flags and schedules a repaint; the enabled look comes from the agent copy instead,
  // so a change there needs a new avatar.
  void setState(bool selected, bool installed, bool pulse) {
    selected_ = selected, installed_ = installed, pulse_ = pulse;
    update();
  }
  const LocalAgent& agent() const { return agent_; }
  bool selected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = agentColor(agent_);
    const double scale = selected_ ? 1.1 : 1.0;
    // The picked disc has a radius of 13 × 1.1 = 14.3, so 28.6 across within the fixed 30; an idle
    // one is 26 across.
    const double radius = 13 * scale;
    const QPointF centre = QRectF(rect()).center();
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    if (selected_) {
      p.setPen(Qt::NoPen);
      p.setBrush(theme::withAlpha(colour, 0.4));
      // The glow is drawn before the disc, which then covers its middle and leaves a rim showing,
      // shifted down by one.
      p.drawEllipse(circle.translated(0, 1).adjusted(-1, -1, 1, 1));
      QLinearGradient fill(circle.topLeft(), circle.bottomRight());
      fill.setColorAt(0, colour);
      fill.setColorAt(1, theme::withAlpha(colour, 0.5));
      p.setBrush(fill);
      p.setPen(QPen(theme::withAlpha(colour, 0.6), 1.5));
    } else {
      p.setPen(Qt::NoPen);
      // The pulse brightens just the idle discs of installed agents, from 0.18 to 0.45; a picked
      // avatar looks the same either way.
      p.setBrush(theme::withAlpha(colour, installed_ && pulse_ ? 0.45 : 0.18));
    }
    p.drawEllipse(circle);
    // Set after the disc is drawn, so it fades the icon alone. A picked agent keeps a full icon
    // even when it is disabled.
    p.setOpacity(selected_ || agent_.isEnabled ? 1.0 : 0.35);
    const QIcon icon = symbolIcon(agent_.icon);
    icon.paint(&p, QRectF(centre.x() - 6, centre.y() - 6, 12, 12).toRect());
  }

 private:
  LocalAgent agent_;
  bool selected_ = false, installed_ = false, pulse_ = false;
};

// Empties a menu whose action may be the one being triggered right now.
void resetMenu(QMenu* menu) {
  // actions() returns a list by value, so removing entries from the menu does not disturb the
  // loop.
  for (QAction* action : menu->actions()) {
    // Taken out at once so that the menu is empty before new entries are added; the object itself
    // lives on until control is back in the event loop.
    menu->removeAction(action);
    action->deleteLater();
  }
}

// Lists the menu's texts without separators, with " ✓" after a checked entry, as in "Team ✓".
QStringList entries(const QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) texts << action->text() + (action->isChecked() ? QStringLiteral(" ✓") : QString());
  return texts;
}

}  // namespace

ComposerModePills::ComposerModePills(AppViewModel& viewModel, bool pulse, Actions actions, QWidget* parent)
    : QWidget(parent), vm_(viewModel), pulse_(pulse), actions_(std::move(actions)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(7);
  modeButton_ = capsuleButton(this, theme::cyan(), theme::cyan());
  modeButton_->setPopupMode(QToolButton::InstantPopup);
  modeMenu_ = new QMenu(modeButton_);
  modeButton_->setMenu(modeMenu_);
  row->addWidget(modeButton_);

  nodesButton_ = capsuleButton(this, theme::withAlpha(theme::accent(), 0.85), theme::accent());
  nodesButton_->setIcon(symbolIcon(QStringLiteral("square.3.stack.3d")));
  // The callback may be left unset, in which case a click does nothing.
  connect(nodesButton_, &QToolButton::clicked, this, [this] {
    if (actions_.openFlowBuilder) actions_.openFlowBuilder();
  });
  row->addWidget(nodesButton_);
  templateButton_ = capsuleButton(this, theme::withAlpha(theme::violet(), 0.85), theme::violet());
  templateButton_->setIcon(symbolIcon(QStringLiteral("square.stack.3d.up")));
  templateButton_->setPopupMode(QToolButton::InstantPopup);
  templateMenu_ = new QMenu(templateButton_);
  templateButton_->setMenu(templateMenu_);
  row->addWidget(templateButton_);

  auto* divider = new QFrame(this);
  divider->setFixedSize(1, 16);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::withAlpha(theme::muted(), 0.3))));
  row->addWidget(divider);
  // The avatars have a layout of their own, so syncAvatars() can empty it without touching the
  // buttons and the divider around it.
  avatars_ = new QHBoxLayout;
  avatars_->setSpacing(7);
  row->addLayout(avatars_);

  outputButton_ = new QToolButton(this);
  outputButton_->setFixedSize(22, 22);
  outputButton_->setIcon(symbolIcon(QStringLiteral("slider.horizontal.3")));
  outputButton_->setIconSize(QSize(11, 11));
  outputButton_->setPopupMode(QToolButton::InstantPopup);
  outputButton_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 11px; }"
                                              "QToolButton::menu-indicator { image: none; width: 0; }")
                                   .arg(theme::css(theme::deepest()), theme::css(theme::hairline())));
  outputMenu_ = new QMenu(outputButton_);
  outputButton_->setMenu(outputMenu_);
  row->addWidget(outputButton_);
  row->addStretch(1);

  AgentViewModel& agents = vm_.agentVM();
  TeamFlowManager& flow = vm_.teamFlowManager();
  // Everything sync() reads has to be connected here or below; a model value without its signal
  // would leave the row stale until some other change.
  for (auto signal : {&AgentViewModel::autoRouteChanged, &AgentViewModel::orchestratedModeChanged,
                      &AgentViewModel::selectedAgentChanged, &AgentViewModel::statusesChanged,
                      &AgentViewModel::localAgentsChanged})
    connect(&agents, signal, this, &ComposerModePills::sync);
  connect(&flow, &TeamFlowManager::teamFlowModeChanged, this, &ComposerModePills::sync);
  connect(&flow, &TeamFlowManager::selectedTeamFlowTemplateChanged, this, &ComposerModePills::sync);
  connect(&vm_, &AppViewModel::appLanguageChanged, this, &ComposerModePills::sync);
  connect(&vm_, &AppViewModel::autoQALoopEnabledChanged, this, &ComposerModePills::sync);
  connect(&vm_.streaming(), &StreamingManager::suppressArtifactsInOutputChanged, this, &ComposerModePills::sync);
  // Runs last because it uses every button, menu and layout created above; it also gives the row
  // its first texts and avatars.
  sync();
}

void ComposerModePills::setPulse(bool pulse) {
  if (pulse_ == pulse) return;
  pulse_ = pulse;
  // The pulse changes nothing but the avatars, so the menus are left alone.
  syncAvatars();
}

// Both other modes have to be switched off as well: composerMode() looks at those two flags and
// not at auto routing, so either one left on would keep its name on the pill.
void ComposerModePills::chooseAuto() {
  vm_.agentVM().setAutoRoute(true);
  vm_.agentVM().setOrchestratedMode(false);
  vm_.teamFlowManager().setTeamFlowMode(false);
}

// Works as a toggle. Switching off is allowed with any number of agents, whereas switching on
// needs two enabled ones: with one enabled agent and Team off the flag stays as it is and the
// warning callback gets the text, but with Team on the same click turns it off.
void ComposerModePills::chooseTeam() {
  AgentViewModel& agents = vm_.agentVM();
  int enabled = 0;
  for (const LocalAgent& agent : agents.localAgents())
    if (agent.isEnabled) ++enabled;
  if (agents.orchestratedMode() || enabled >= 2) {
    agents.setOrchestratedMode(!agents.orchestratedMode());
    // Reads the flag again after the toggle; auto routing and Flow are cleared only when Team has
    // just been switched on.
    if (agents.orchestratedMode()) {
      agents.setAutoRoute(false);
      vm_.teamFlowManager().setTeamFlowMode(false);
    }
    return;
  }
  if (actions_.raiseTeamModeWarning) actions_.raiseTeamModeWarning(teamModeWarningText(enabled, vm_.appLanguage()));
}

void ComposerModePills::chooseFlow() { vm_.toggleTeamFlowMode(); }

void ComposerModePills::pickAgent(const LocalAgent& agent) { vm_.selectAgentManually(agent); }

// No agent counts as picked while auto routing or Flow is on, even if the model still holds a
// selected one. The selection may be empty and is tested before it is read; agents are matched by
// id, so a differing copy of the same agent still counts.
bool ComposerModePills::isAgentSelected(const LocalAgent& agent) const {
  const AgentViewModel& agents = vm_.agentVM();
  return !agents.autoRoute() && !vm_.teamFlowManager().teamFlowMode() && agents.selectedAgent() &&
         agents.selectedAgent()->id == agent.id;
}

// Sets everything anew from the models, whichever signal called it, so it can run at any time and
// any number of times. It has to stay free of model changes, since those would call it again.
void ComposerModePills::sync() {
  const AppLanguage lang = vm_.appLanguage();
  const AgentViewModel& agents = vm_.agentVM();
  const TeamFlowManager& flow = vm_.teamFlowManager();
  const ComposerMode mode = composerMode(flow.teamFlowMode(), agents.orchestratedMode());
  const QColor colour = modeColour(mode);
  modeButton_->setText(composerModeTitle(mode, lang) + QStringLiteral("  ▾"));
  modeButton_->setIcon(symbolIcon(modeIcon(mode, false)));
  modeButton_->setStyleSheet(capsuleStyle(colour, colour));
  resetMenu(modeMenu_);
  // The check marks come from the flags themselves and not from `mode`. With auto routing off and
  // neither other flag set, the pill reads Auto while no entry is checked.
  const struct {
    ComposerMode mode;
    bool checked;
    void (ComposerModePills::*action)();
  } modes[] = {
      {ComposerMode::autoMode, agents.autoRoute() && !agents.orchestratedMode() && !flow.teamFlowMode(),
       &ComposerModePills::chooseAuto},
      {ComposerMode::team, agents.orchestratedMode(), &ComposerModePills::chooseTeam},
      {ComposerMode::flow, flow.teamFlowMode(), &ComposerModePills::chooseFlow},
  };
  for (const auto& entry : modes) {
    QAction* action = modeMenu_->addAction(symbolIcon(modeIcon(entry.mode, true)), composerModeTitle(entry.mode, lang));
    action->setCheckable(true);
    action->setChecked(entry.checked);
    // The lambda outlives the local `modes` array, so it captures a copy of the method pointer and
    // not a reference to `entry`.
    const auto method = entry.action;
    connect(action, &QAction::triggered, this, [this, method] { (this->*method)(); });
  }

  // The node and template buttons are shown in Flow mode only, but their texts and menu are kept
  // current while hidden.
  nodesButton_->setVisible(flow.teamFlowMode());
  templateButton_->setVisible(flow.teamFlowMode());
  nodesButton_->setText(bilingual(lang, QStringLiteral("Nodes"), QStringLiteral("Ноды")));
  nodesButton_->setToolTip(bilingual(lang, QStringLiteral("Open node builder"), QStringLiteral("Открыть конструктор нод")));
  nodesButton_->setAccessibleName(bilingual(lang, QStringLiteral("Node builder"), QStringLiteral("Конструктор нод")));
  const TeamFlowTemplate selected = flow.selectedTeamFlowTemplate();
  templateButton_->setText(teamFlowTemplateTitle(selected, lang));
  templateButton_->setToolTip(teamFlowTemplateSubtitle(selected, lang));
  resetMenu(templateMenu_);
  for (TeamFlowTemplate flowTemplate : allTeamFlowTemplates()) {
    QAction* action = templateMenu_->addAction(teamFlowTemplateTitle(flowTemplate, lang));
    action->setCheckable(true);
    action->setChecked(flowTemplate == selected);
    connect(action, &QAction::triggered, this, [this, flowTemplate] { vm_.applyTeamFlowTemplate(flowTemplate, true); });
  }

  outputButton_->setToolTip(bilingual(lang, QStringLiteral("Output settings"), QStringLiteral("Настройки вывода")));
  outputButton_->setAccessibleName(outputButton_->toolTip());
  resetMenu(outputMenu_);
  QAction* qa = outputMenu_->addAction(QStringLiteral("Auto-QA"));
  qa->setCheckable(true);
  qa->setChecked(vm_.autoQALoopEnabled());
  // Reads the model when triggered, so the new value is the opposite of what holds at that moment,
  // not of what held when the menu was built.
  connect(qa, &QAction::triggered, this, [this] { vm_.setAutoQALoopEnabled(!vm_.autoQALoopEnabled()); });
  const bool clean = vm_.streaming().suppressArtifactsInOutput();
  // The text names what a click leads to: while artifacts are suppressed it offers the raw output.
  QAction* output = outputMenu_->addAction(
      clean ? bilingual(lang, QStringLiteral("Show raw output"), QStringLiteral("Показать raw output"))
            : bilingual(lang, QStringLiteral("Clean output"), QStringLiteral("Чистый output")));
  output->setCheckable(true);
  output->setChecked(clean);
  connect(output, &QAction::triggered, this, [this] {
    StreamingManager& streaming = vm_.streaming();
    streaming.setSuppressArtifactsInOutput(!streaming.suppressArtifactsInOutput());
  });
  syncAvatars();
}

// Replaces all avatars instead of updating them, so added, removed, reordered or changed agents
// need no separate handling.
void ComposerModePills::syncAvatars() {
  // takeAt() hands over the layout item but leaves the widget a child of this row. The item is
  // therefore deleted by hand, and the widget is hidden so that it does not show beside its
  // replacement until it is deleted.
  while (QLayoutItem* item = avatars_->takeAt(0)) {
    // The widget may be the one whose click caused this rebuild.
    if (QWidget* widget = item->widget()) widget->hide(), widget->deleteLater();
    delete item;
  }
  const AgentViewModel& agents = vm_.agentVM();
  const AppLanguage lang = vm_.appLanguage();
  for (const LocalAgent& agent : agents.localAgents()) {
    auto* avatar = new AgentAvatar(agent, this);
    avatar->setState(isAgentSelected(agent), agents.statuses().value(agent.id).isInstalled, pulse_);
    // A disabled avatar takes no clicks, so an agent that is switched off cannot be picked here.
    avatar->setEnabled(agent.isEnabled);
    avatar->setToolTip(agent.name);
    avatar->setAccessibleName(agent.name);
    avatar->setAccessibleDescription(bilingual(lang, QStringLiteral("Select agent "), QStringLiteral("Выбрать агента ")) +
                                     agent.name);
    // The agent is captured by value; a reference into the model's list could dangle by the time
    // of the click.
    connect(avatar, &QAbstractButton::clicked, this, [this, agent] { pickAgent(agent); });
    avatars_->addWidget(avatar);
  }
}

// Worked out from the models, not read from the button, whose text also carries the "▾".
QString ComposerModePills::modeTitle() const {
  return composerModeTitle(composerMode(vm_.teamFlowManager().teamFlowMode(), vm_.agentVM().orchestratedMode()),
                           vm_.appLanguage());
}

QStringList ComposerModePills::modeMenuEntries() const { return entries(modeMenu_); }
QStringList ComposerModePills::templateMenuEntries() const { return entries(templateMenu_); }
QStringList ComposerModePills::outputMenuEntries() const { return entries(outputMenu_); }
// Uses isHidden() and not isVisible(), which would be false as long as the window itself is not on
// screen.
bool ComposerModePills::showsFlowControls() const { return !templateButton_->isHidden(); }
QString ComposerModePills::templateTooltip() const { return templateButton_->toolTip(); }
// Counts layout items, so replaced avatars still waiting for deletion are not included.
int ComposerModePills::avatarCount() const { return avatars_->count(); }

}  // namespace korvantis
