#pragma once
// Views that later parts of the program bring: until then each is an empty
// view (or sheet) showing its own title or nothing (never the name of the
// view it stands for, which is only its object name), so that its own work
// only replaces the body of its factory here.
#include "main_tab.h"
#include "model/app_language.h"

#include <QDialog>
#include <QWidget>

namespace korvantis {

class AppViewModel;
class ContentViewState;

// An empty view showing a title (nothing when it is empty), its object name
// the view's name.
class PlaceholderView : public QWidget {
  Q_OBJECT
 public:
  PlaceholderView(const QString& viewName, const QString& title, QWidget* parent = nullptr);
  QString title() const { return title_; }

 private:
  QString title_;
};

// An empty window-modal sheet with a title and a close button.
class PlaceholderSheet : public QDialog {
  Q_OBJECT
 public:
  PlaceholderSheet(const QString& viewName, const QString& title, AppLanguage language, QWidget* parent);
  QString title() const { return title_; }

 private:
  QString title_;
};

// The body of a main-window tab other than the terminal.
QWidget* makeOutputTabView(AppViewModel* viewModel, AppLanguage language, QWidget* parent);
QWidget* makePreviewTabView(AppViewModel* viewModel, AppLanguage language, QWidget* parent);
QWidget* makeGitTabView(AppViewModel* viewModel, AppLanguage language, QWidget* parent);

// Rows of the main panel and the sidebar.
// The persistent-agents panel asks the window state for the create sheet
// and for an agent's detail sheet.
QWidget* makePersistentAgentsPanel(AppViewModel* viewModel, ContentViewState* state, QWidget* parent);
QWidget* makeFlowExecutionLog(AppViewModel* viewModel, AppLanguage language, QWidget* parent);

// Sheets and popovers, by the name of the view they stand for.
enum class WindowSheet {
  settings,           // SettingsSheetView
  apiAgents,          // ApiAgentsSheetView
  promptEditor,       // PromptEditorSheetView
  shortcuts,          // ShortcutsSheetView
  exportPicker,       // ExportPickerSheet
  flowBuilder,        // TeamFlowBuilderSheet
  createAgent,        // AgentConfigSheet
  agentDetail,        // AgentDetailView
  cliLauncher,        // CLILauncherPopover
};
QString windowSheetViewName(WindowSheet sheet);
// `subtitle` is the prompt editor's title, or the id of the agent whose
// detail sheet is asked for (none when no agent has that id).
QDialog* makeWindowSheet(WindowSheet sheet, AppViewModel* viewModel, AppLanguage language, QWidget* parent,
                         const QString& subtitle = QString());

}  // namespace korvantis
