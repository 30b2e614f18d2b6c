#pragma once
// The deploy popover of the preview tab, anchored below its button: it
// detects the hosts that can be used for the selected project when shown,
// lists them, deploys on a click and shows the output, the outcome on the
// row and the published address as a link. Without a selected project it
// detects nothing and shows that no targets were found. It closes when the
// user clicks elsewhere; a deploy that runs then goes on, its result dropped.
#include "preview/deploy_service.h"

#include <QCoroTask>
#include <QFrame>
#include <QList>
#include <optional>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace korvantis {

class AppViewModel;

class DeployPopover : public QFrame {
  Q_OBJECT
 public:
  DeployPopover(AppViewModel& viewModel, QWidget* parent = nullptr);
  // Shows the popover below the anchor's bounds (above, or shifted, to stay
  // inside the window) and starts the detection.
  void popUp(const QWidget* anchor);

  QCoro::Task<> runDetection();
  QCoro::Task<> startDeploy(DeployTarget target);

  // The view state.
  const QList<DeployTarget>& targets() const { return targets_; }
  bool isDetecting() const { return isDetecting_; }
  bool isDeploying() const { return isDeploying_; }
  std::optional<DeployTarget> deployTarget() const { return deployTarget_; }
  const QString& deployLog() const { return deployLog_; }
  const std::optional<QString>& deployURL() const { return deployURL_; }
  std::optional<bool> deploySuccess() const { return deploySuccess_; }

  // The row of a target, when listed.
  QAbstractButton* targetRow(DeployTarget target) const;
  // The row's outcome mark: "progress", "checkmark.circle.fill",
  // "xmark.circle.fill" or "" for none.
  QString markOf(DeployTarget target) const;
  QToolButton* linkButton() const { return link_; }
  QPlainTextEdit* logView() const { return log_; }
  QLabel* statusText() const { return status_; }

  // The symbol of a target's row.
  static QString targetSymbol(DeployTarget target);
  // Where a found address leads: the address, or a placeholder when it does
  // not parse.
  static QUrl linkDestination(const QString& address);

 Q_SIGNALS:
  void closed();
  // The view state changed.
  void stateChanged();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  QString workingDirectory() const;
  void refresh();
  void rebuildRows();

  AppViewModel& vm_;
  QList<DeployTarget> targets_;
  bool isDetecting_ = true;
  bool isDeploying_ = false;
  std::optional<DeployTarget> deployTarget_;
  QString deployLog_;
  std::optional<QString> deployURL_;
  std::optional<bool> deploySuccess_;
  bool detectionStarted_ = false;

  QLabel* title_ = nullptr;
  QWidget* detectingRow_ = nullptr;
  QLabel* detectingText_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* rowsBox_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QList<QAbstractButton*> rowButtons_;
  QWidget* logDivider_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QWidget* linkDivider_ = nullptr;
  QWidget* linkRow_ = nullptr;
  QToolButton* link_ = nullptr;
};

}  // namespace korvantis
