#pragma once
// The CLI launcher: a popup at the sidebar's launcher button listing the
// catalogue of command-line agents, with what is installed and what is
// already added, the install command of the selected entry, the tools it
// needs first, and a field for adding any other executable as an agent.
// The selection, the status line and the shown flag live in the window's
// state, so they outlive the popup; the delayed effects write there too.
#include "base/clock.h"
#include "settings/cli_launcher_logic.h"

#include <QDialog>
#include <QHash>
#include <QPixmap>
#include <QPointer>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace korvantis {

class AppViewModel;
class ContentViewState;
class SymbolButton;

class CLILauncherPopover : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 310;
  // Its least height: it grows with its content up to the window's height.
  static constexpr int kHeight = 460;
  static constexpr qint64 kCloseAfterAddMs = 1500;
  static constexpr qint64 kCopiedMessageMs = 2000;
  static constexpr qint64 kNotInstalledMessageMs = 4000;

  // `lookup` finds executables (installed or not); `anchor` is the button
  // the popup opens beside (after its right edge, inside the window).
  CLILauncherPopover(AppViewModel& viewModel, ContentViewState& state, Clock& clock, ExecutableLookup lookup,
                     QWidget* anchor, QWidget* parent = nullptr);

  void closeLauncher();
  void toggleTemplateSelection(const CLIAgentTemplate& entry);
  void copyInstallCommand(const CLIAgentTemplate& entry);
  void installInTerminal(const CLIAgentTemplate& entry);
  void runInTerminal(const QString& commandLine);
  void addTemplateAgent(const CLIAgentTemplate& entry);
  void recheckAndAdd(const CLIAgentTemplate& entry);
  void addCustomAgent();

  // What is shown now, for the tests.
  enum class Mark { none, installed, added };
  enum class Detail { none, added, installed, notInstalled };
  Mark cellMark(const QString& id) const;
  Detail detail() const { return detail_; }
  const std::optional<PrerequisiteBox>& prerequisite() const { return prerequisite_; }
  QString statusText() const;
  QColor statusColor() const;
  QLineEdit* customField() const { return input_; }
  SymbolButton* customAddButton() const { return plus_; }
  // The button of the shown detail or prerequisite box with this text.
  QAbstractButton* buttonWithText(const QString& text) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // What the grid, the detail and the status line show.
  struct Facts {
    QHash<QString, Mark> marks;
    std::optional<CLIAgentTemplate> selected;
    std::optional<PrerequisiteBox> prerequisite;
    QString status;
    AppLanguage language = AppLanguage::ru;
    bool operator==(const Facts&) const = default;
  };
  Facts currentFacts() const;
  // Looks everything up again and rebuilds.
  void refresh();
  void rebuild(Facts facts);
  void retranslate();
  void fitToContent();
  QWidget* makeDetail(const CLIAgentTemplate& entry, QWidget* parent);
  // Adds the agent; on a failed save puts the list back, shows why and
  // answers false.
  bool addToStore(const LocalAgent& agent);
  void scheduleClose(bool clearSelection);
  AppLanguage language() const;

  AppViewModel& viewModel_;
  QPointer<ContentViewState> state_;
  Clock& clock_;
  ExecutableLookup lookup_;
  QPointer<QWidget> anchor_;
  QScrollArea* scroll_;
  QLabel* title_;
  QVBoxLayout* dynamicLayout_;
  QWidget* dynamic_ = nullptr;
  QLabel* customLabel_;
  QLineEdit* input_;
  SymbolButton* plus_;
  QHash<QString, Mark> marks_;
  Detail detail_ = Detail::none;
  std::optional<PrerequisiteBox> prerequisite_;
  std::optional<Facts> shown_;
  QLabel* status_ = nullptr;
  // The catalogue cells' looks, drawn once each.
  QHash<QString, QPixmap> cellPictures_;
};

}  // namespace korvantis
