#pragma once
// The main window's own state: the selected tab, open sheets, search texts,
// collapsed sections, the CLI template awaiting installation and the like.
// None of it is saved. The window's parts read and change it here and follow
// its change signals; every setter signals only a real change (the export
// message always signals).
#include "main_tab.h"
#include "model/chat_message.h"
#include "settings/cli_agent_template.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

class ContentViewState : public QObject {
  Q_OBJECT
 public:
  explicit ContentViewState(QObject* parent = nullptr) : QObject(parent) {}

  const bool& isMoodOpen() const { return isMoodOpen_; }
  void setIsMoodOpen(bool value) {
    if (isMoodOpen_ == value) return;
    isMoodOpen_ = std::move(value);
    Q_EMIT isMoodOpenChanged();
  }
  const bool& isApiSheetOpen() const { return isApiSheetOpen_; }
  void setIsApiSheetOpen(bool value) {
    if (isApiSheetOpen_ == value) return;
    isApiSheetOpen_ = std::move(value);
    Q_EMIT isApiSheetOpenChanged();
  }
  const QString& apiDraftToken() const { return apiDraftToken_; }
  void setApiDraftToken(QString value) {
    if (apiDraftToken_ == value) return;
    apiDraftToken_ = std::move(value);
    Q_EMIT apiDraftTokenChanged();
  }
  const bool& showCreateAgentSheet() const { return showCreateAgentSheet_; }
  void setShowCreateAgentSheet(bool value) {
    if (showCreateAgentSheet_ == value) return;
    showCreateAgentSheet_ = std::move(value);
    Q_EMIT showCreateAgentSheetChanged();
  }
  const std::optional<QUuid>& selectedAgentDetail() const { return selectedAgentDetail_; }
  void setSelectedAgentDetail(std::optional<QUuid> value) {
    if (selectedAgentDetail_ == value) return;
    selectedAgentDetail_ = std::move(value);
    Q_EMIT selectedAgentDetailChanged();
  }
  const bool& isFlowBuilderOpen() const { return isFlowBuilderOpen_; }
  void setIsFlowBuilderOpen(bool value) {
    if (isFlowBuilderOpen_ == value) return;
    isFlowBuilderOpen_ = std::move(value);
    Q_EMIT isFlowBuilderOpenChanged();
  }
  const bool& isPromptOpen() const { return isPromptOpen_; }
  void setIsPromptOpen(bool value) {
    if (isPromptOpen_ == value) return;
    isPromptOpen_ = std::move(value);
    Q_EMIT isPromptOpenChanged();
  }
  const bool& showExportPicker() const { return showExportPicker_; }
  void setShowExportPicker(bool value) {
    if (showExportPicker_ == value) return;
    showExportPicker_ = std::move(value);
    Q_EMIT showExportPickerChanged();
  }
  const bool& showShortcutsOverlay() const { return showShortcutsOverlay_; }
  void setShowShortcutsOverlay(bool value) {
    if (showShortcutsOverlay_ == value) return;
    showShortcutsOverlay_ = std::move(value);
    Q_EMIT showShortcutsOverlayChanged();
  }
  const ContentViewMainTab& mainTab() const { return mainTab_; }
  void setMainTab(ContentViewMainTab value) {
    if (mainTab_ == value) return;
    mainTab_ = std::move(value);
    Q_EMIT mainTabChanged();
  }
  const bool& localCollapsed() const { return localCollapsed_; }
  void setLocalCollapsed(bool value) {
    if (localCollapsed_ == value) return;
    localCollapsed_ = std::move(value);
    Q_EMIT localCollapsedChanged();
  }
  const bool& apiCollapsed() const { return apiCollapsed_; }
  void setApiCollapsed(bool value) {
    if (apiCollapsed_ == value) return;
    apiCollapsed_ = std::move(value);
    Q_EMIT apiCollapsedChanged();
  }
  const bool& queueCollapsed() const { return queueCollapsed_; }
  void setQueueCollapsed(bool value) {
    if (queueCollapsed_ == value) return;
    queueCollapsed_ = std::move(value);
    Q_EMIT queueCollapsedChanged();
  }
  const bool& pulse() const { return pulse_; }
  void setPulse(bool value) {
    if (pulse_ == value) return;
    pulse_ = std::move(value);
    Q_EMIT pulseChanged();
  }
  const std::optional<ChatMessage>& exportMessage() const { return exportMessage_; }
  void setExportMessage(std::optional<ChatMessage> value) {
    exportMessage_ = std::move(value);
    Q_EMIT exportMessageChanged();
  }
  const QString& promptKey() const { return promptKey_; }
  void setPromptKey(QString value) {
    if (promptKey_ == value) return;
    promptKey_ = std::move(value);
    Q_EMIT promptKeyChanged();
  }
  const QString& promptTitle() const { return promptTitle_; }
  void setPromptTitle(QString value) {
    if (promptTitle_ == value) return;
    promptTitle_ = std::move(value);
    Q_EMIT promptTitleChanged();
  }
  const int& artifactFilter() const { return artifactFilter_; }
  void setArtifactFilter(int value) {
    if (artifactFilter_ == value) return;
    artifactFilter_ = std::move(value);
    Q_EMIT artifactFilterChanged();
  }
  const QString& historySearch() const { return historySearch_; }
  void setHistorySearch(QString value) {
    if (historySearch_ == value) return;
    historySearch_ = std::move(value);
    Q_EMIT historySearchChanged();
  }
  const QString& outputSearchText() const { return outputSearchText_; }
  void setOutputSearchText(QString value) {
    if (outputSearchText_ == value) return;
    outputSearchText_ = std::move(value);
    Q_EMIT outputSearchTextChanged();
  }
  const bool& showOutputSearch() const { return showOutputSearch_; }
  void setShowOutputSearch(bool value) {
    if (showOutputSearch_ == value) return;
    showOutputSearch_ = std::move(value);
    Q_EMIT showOutputSearchChanged();
  }
  const bool& showConfetti() const { return showConfetti_; }
  void setShowConfetti(bool value) {
    if (showConfetti_ == value) return;
    showConfetti_ = std::move(value);
    Q_EMIT showConfettiChanged();
  }
  const bool& showCliLauncher() const { return showCliLauncher_; }
  void setShowCliLauncher(bool value) {
    if (showCliLauncher_ == value) return;
    showCliLauncher_ = std::move(value);
    Q_EMIT showCliLauncherChanged();
  }
  const QString& cliLaunchStatus() const { return cliLaunchStatus_; }
  void setCliLaunchStatus(QString value) {
    if (cliLaunchStatus_ == value) return;
    cliLaunchStatus_ = std::move(value);
    Q_EMIT cliLaunchStatusChanged();
  }
  const std::optional<CLIAgentTemplate>& cliSelectedAgent() const { return cliSelectedAgent_; }
  void setCliSelectedAgent(std::optional<CLIAgentTemplate> value) {
    if (cliSelectedAgent_ == value) return;
    cliSelectedAgent_ = std::move(value);
    Q_EMIT cliSelectedAgentChanged();
  }
  const QPointF& flowLogOffset() const { return flowLogOffset_; }
  void setFlowLogOffset(QPointF value) {
    if (flowLogOffset_ == value) return;
    flowLogOffset_ = std::move(value);
    Q_EMIT flowLogOffsetChanged();
  }
  const QPointF& flowLogDragBase() const { return flowLogDragBase_; }
  void setFlowLogDragBase(QPointF value) {
    if (flowLogDragBase_ == value) return;
    flowLogDragBase_ = std::move(value);
    Q_EMIT flowLogDragBaseChanged();
  }
  const bool& isFlowLogVisible() const { return isFlowLogVisible_; }
  void setIsFlowLogVisible(bool value) {
    if (isFlowLogVisible_ == value) return;
    isFlowLogVisible_ = std::move(value);
    Q_EMIT isFlowLogVisibleChanged();
  }
  const bool& showClearAllAlert() const { return showClearAllAlert_; }
  void setShowClearAllAlert(bool value) {
    if (showClearAllAlert_ == value) return;
    showClearAllAlert_ = std::move(value);
    Q_EMIT showClearAllAlertChanged();
  }
  const bool& sidebarVisible() const { return sidebarVisible_; }
  void setSidebarVisible(bool value) {
    if (sidebarVisible_ == value) return;
    sidebarVisible_ = std::move(value);
    Q_EMIT sidebarVisibleChanged();
  }

 Q_SIGNALS:
  void isMoodOpenChanged();
  void isApiSheetOpenChanged();
  void apiDraftTokenChanged();
  void showCreateAgentSheetChanged();
  void selectedAgentDetailChanged();
  void isFlowBuilderOpenChanged();
  void isPromptOpenChanged();
  void showExportPickerChanged();
  void showShortcutsOverlayChanged();
  void mainTabChanged();
  void localCollapsedChanged();
  void apiCollapsedChanged();
  void queueCollapsedChanged();
  void pulseChanged();
  void exportMessageChanged();
  void promptKeyChanged();
  void promptTitleChanged();
  void artifactFilterChanged();
  void historySearchChanged();
  void outputSearchTextChanged();
  void showOutputSearchChanged();
  void showConfettiChanged();
  void showCliLauncherChanged();
  void cliLaunchStatusChanged();
  void cliSelectedAgentChanged();
  void flowLogOffsetChanged();
  void flowLogDragBaseChanged();
  void isFlowLogVisibleChanged();
  void showClearAllAlertChanged();
  void sidebarVisibleChanged();

 private:
  bool isMoodOpen_ = false;
  bool isApiSheetOpen_ = false;
  QString apiDraftToken_ = QString();
  bool showCreateAgentSheet_ = false;
  std::optional<QUuid> selectedAgentDetail_ = std::nullopt;
  bool isFlowBuilderOpen_ = false;
  bool isPromptOpen_ = false;
  bool showExportPicker_ = false;
  bool showShortcutsOverlay_ = false;
  ContentViewMainTab mainTab_ = ContentViewMainTab::output;
  bool localCollapsed_ = false;
  bool apiCollapsed_ = false;
  bool queueCollapsed_ = false;
  bool pulse_ = false;
  std::optional<ChatMessage> exportMessage_ = std::nullopt;
  QString promptKey_ = QString();
  QString promptTitle_ = QString();
  int artifactFilter_ = 0;
  QString historySearch_ = QString();
  QString outputSearchText_ = QString();
  bool showOutputSearch_ = false;
  bool showConfetti_ = false;
  bool showCliLauncher_ = false;
  QString cliLaunchStatus_ = QString();
  std::optional<CLIAgentTemplate> cliSelectedAgent_ = std::nullopt;
  QPointF flowLogOffset_ = QPointF();
  QPointF flowLogDragBase_ = QPointF();
  bool isFlowLogVisible_ = true;
  bool showClearAllAlert_ = false;
  bool sidebarVisible_ = true;
};

}  // namespace korvantis
