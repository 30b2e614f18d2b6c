/*
 * Builds the bodies of the window's tabs, its panels and its sheets behind factory functions, so
 * that callers hold plain QWidget or QDialog pointers. Some factories return working views bound
 * to the view model, which they dereference and so need non-null; the others return a titled
 * blank. For sheets, makeWindowSheet settles the two agent sheets first, then picks a title and
 * wraps it in a PlaceholderSheet named by windowSheetViewName. The new widgets are not shown here:
 * that is left to the caller.
 */
#include "placeholder_views.h"

#include "theme.h"
#include "window_widgets.h"
#include "ui/chat/output_logic.h"
#include "ui/chat/output_tab_view.h"
#include "preview/preview_tab_view.h"
#include "base/clock.h"
#include "git/git_tab_view.h"
#include "base/ids.h"
#include "content_view_state.h"
#include "orchestration/app_view_model.h"
#include "persistent/agent_config_sheet.h"
#include "persistent/agent_detail_view.h"
#include "persistent/persistent_agents_panel.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace korvantis {

PlaceholderView::PlaceholderView(const QString& viewName, const QString& title, QWidget* parent)
    : QWidget(parent), title_(title) {
  setObjectName(viewName);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  // The name and layout are set before this return, so a view without a title is blank but can
  // still be found by its object name.
  if (title.isEmpty()) return;
  auto* label = plainLabel(title, theme::systemFont(16, QFont::DemiBold), theme::withAlpha(theme::muted(), 0.7), this);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
}

PlaceholderSheet::PlaceholderSheet(const QString& viewName, const QString& title, AppLanguage, QWidget* parent)
    : QDialog(parent), title_(title) {
  setObjectName(viewName);
  setWindowTitle(title);
  setWindowModality(Qt::WindowModal);
  setMinimumSize(420, 240);
  auto* layout = new QVBoxLayout(this);
  // The body needs a name of its own, so a lookup tells it from the sheet: SettingsSheetView holds
  // SettingsSheetViewBody. The stretch of 1 gives it the spare height and keeps the button row at
  // the bottom.
  layout->addWidget(new PlaceholderView(viewName + QStringLiteral("Body"), title, this), 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Qt gives the standard Close button the reject role, so the box emits rejected for it and the
  // sheet ends with QDialog::Rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

QWidget* makeOutputTabView(AppViewModel* viewModel, AppLanguage, QWidget* parent) {
  // An embedded output view keeps a search state of its own.
  auto* search = new OutputSearchState;
  auto* view = new OutputTabView(*viewModel, false, *search, Clock::system(), parent);
  // The state had to exist before the view, which takes it in its constructor, so it gets its
  // parent only now. Qt deletes children in the base destructor, so the state is still alive while
  // OutputTabView's own destructor runs.
  search->setParent(view);
  return view;
}
QWidget* makePreviewTabView(AppViewModel* viewModel, AppLanguage, QWidget* parent) {
  return new PreviewTabView(*viewModel, parent);
}
QWidget* makeGitTabView(AppViewModel* viewModel, AppLanguage, QWidget* parent) {
  return new GitTabView(*viewModel, Clock::system(), parent);
}

QWidget* makePersistentAgentsPanel(AppViewModel* viewModel, ContentViewState* state, QWidget* parent) {
  auto* panel = new PersistentAgentsPanel(*viewModel, parent);
  // With state as the context object, Qt drops the connection when either end is destroyed, so the
  // captured raw pointer is not used after state is gone.
  QObject::connect(panel, &PersistentAgentsPanel::createRequested, state,
                   [state] { state->setShowCreateAgentSheet(true); });
  QObject::connect(panel, &PersistentAgentsPanel::agentSelected, state,
                   [state](const QUuid& agentID) { state->setSelectedAgentDetail(agentID); });
  return panel;
}

QWidget* makeFlowExecutionLog(AppViewModel*, AppLanguage language, QWidget* parent) {
  auto* view = new PlaceholderView(QStringLiteral("FlowExecutionLog"),
                                   bilingual(language, QStringLiteral("Flow"), QStringLiteral("Поток")), parent);
  // Sets minimum and maximum alike, so a parent's layout can neither stretch nor squeeze the view.
  view->setFixedSize(320, 200);
  return view;
}

QString windowSheetViewName(WindowSheet sheet) {
  // There is no default case, so a compiler with switch warnings on can point out an enumerator
  // added without a name.
  switch (sheet) {
    case WindowSheet::settings: return QStringLiteral("SettingsSheetView");
    case WindowSheet::apiAgents: return QStringLiteral("ApiAgentsSheetView");
    case WindowSheet::promptEditor: return QStringLiteral("PromptEditorSheetView");
    case WindowSheet::shortcuts: return QStringLiteral("ShortcutsSheetView");
    case WindowSheet::exportPicker: return QStringLiteral("ExportPickerSheet");
    case WindowSheet::flowBuilder: return QStringLiteral("TeamFlowBuilderSheet");
    case WindowSheet::createAgent: return QStringLiteral("AgentConfigSheet");
    case WindowSheet::agentDetail: return QStringLiteral("AgentDetailView");
    case WindowSheet::cliLauncher: return QStringLiteral("CLILauncherPopover");
  }
  // Reached only by a value that matches no enumerator.
  return QString();
}

QDialog* makeWindowSheet(WindowSheet sheet, AppViewModel* viewModel, AppLanguage language, QWidget* parent,
                         const QString& subtitle) {
  if (sheet == WindowSheet::createAgent) return new AgentConfigSheet(*viewModel, std::nullopt, parent);
  if (sheet == WindowSheet::agentDetail) {
    // The sheet shows a copy of the agent taken now.
    const std::optional<QUuid> agentID = parseUuid(subtitle);
    // An empty agentID matches no agent, so the loop ends and the result is null, as it is for an
    // id missing from the list. Callers must check for null before using the sheet.
    for (const PersistentAgentConfig& agent : viewModel->persistentAgentManager().persistentAgents())
      if (agentID && agent.id == *agentID) return new AgentDetailView(*viewModel, agent, parent);
    return nullptr;
  }
  QString title;
  switch (sheet) {
    case WindowSheet::settings: title = bilingual(language, QStringLiteral("Settings"), QStringLiteral("Настройки")); break;
    case WindowSheet::apiAgents: title = bilingual(language, QStringLiteral("API agents"), QStringLiteral("API агенты")); break;
    case WindowSheet::promptEditor: title = subtitle; break;
    case WindowSheet::shortcuts:
      title = bilingual(language, QStringLiteral("Keyboard Shortcuts"), QStringLiteral("Горячие клавиши"));
      break;
    case WindowSheet::exportPicker:
      title = bilingual(language, QStringLiteral("Export response"), QStringLiteral("Экспорт ответа"));
      break;
    case WindowSheet::flowBuilder:
      title = bilingual(language, QStringLiteral("Flow Builder"), QStringLiteral("Конструктор Flow"));
      break;
    // Both have returned above; they are listed so that the switch still names each enumerator.
    case WindowSheet::createAgent:
    case WindowSheet::agentDetail: break;
    case WindowSheet::cliLauncher:
      title = bilingual(language, QStringLiteral("Launch CLI agent"), QStringLiteral("Запустить CLI агента"));
      break;
  }
  return new PlaceholderSheet(windowSheetViewName(sheet), title, language, parent);
}

}  // namespace korvantis
