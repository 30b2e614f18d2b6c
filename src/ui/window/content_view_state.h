/*
 * Holds the values behind getters that return const references and setters that mostly go through
 * one template, assign, which compares, stores and then emits. The signals carry no arguments, so
 * a listener reads the new value back through the getter, and the store therefore has to come
 * before the emit. Two setters go their own way: the one for the export message, which skips the
 * comparison, and the one for list places, which keeps one entry per tab in a map. Nothing in here
 * reacts to a change; the effects belong to whoever is connected.
 */
#pragma once
// The main window's own state: the selected tab, open sheets, search texts,
// collapsed sections, the CLI template awaiting installation and the like.
// None of it is saved. The window's parts read and change it here and follow
// its change signals; every setter signals only a real change (the export
// message always signals).
#include "main_tab.h"
#include "model/chat_message.h"
#include "settings/cli_agent_template.h"
#include "ui/common/list_place.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <QUuid>
#include <map>
#include <optional>

namespace korvantis {

// Nothing here takes a lock, so reads and writes belong on one thread. To add a value, add the
// field with its starting value, a getter, a setter that calls assign, and a signal without
// arguments.
class ContentViewState : public QObject {
  Q_OBJECT
 public:
  explicit ContentViewState(QObject* parent = nullptr) : QObject(parent) {}

  // The getters hand out a reference to the field itself, so a kept reference shows later changes.
  // Take a copy where the old value is still needed after a setter has run.
  const bool& isMoodOpen() const { return isMoodOpen_; }
  void setIsMoodOpen(bool value) {
    assign(isMoodOpen_, value, &ContentViewState::isMoodOpenChanged);
  }
  const bool& isApiSheetOpen() const { return isApiSheetOpen_; }
  void setIsApiSheetOpen(bool value) {
    assign(isApiSheetOpen_, value, &ContentViewState::isApiSheetOpenChanged);
  }
  const QString& apiDraftToken() const { return apiDraftToken_; }
  // Text setters take their argument by value and move it on, so a caller that passes a temporary
  // pays for no copy of the characters.
  void setApiDraftToken(QString value) {
    assign(apiDraftToken_, std::move(value), &ContentViewState::apiDraftTokenChanged);
  }
  const bool& showCreateAgentSheet() const { return showCreateAgentSheet_; }
  void setShowCreateAgentSheet(bool value) {
    assign(showCreateAgentSheet_, value, &ContentViewState::showCreateAgentSheetChanged);
  }
  // nullopt means that no agent is selected. Setting the id that is already held signals nothing,
  // so showing the same agent anew takes a nullopt in between.
  const std::optional<QUuid>& selectedAgentDetail() const { return selectedAgentDetail_; }
  void setSelectedAgentDetail(std::optional<QUuid> value) {
    assign(selectedAgentDetail_, value, &ContentViewState::selectedAgentDetailChanged);
  }
  const bool& isFlowBuilderOpen() const { return isFlowBuilderOpen_; }
  void setIsFlowBuilderOpen(bool value) {
    assign(isFlowBuilderOpen_, value, &ContentViewState::isFlowBuilderOpenChanged);
  }
  const bool& isPromptOpen() const { return isPromptOpen_; }
  void setIsPromptOpen(bool value) {
    assign(isPromptOpen_, value, &ContentViewState::isPromptOpenChanged);
  }
  const bool& showExportPicker() const { return showExportPicker_; }
  void setShowExportPicker(bool value) {
    assign(showExportPicker_, value, &ContentViewState::showExportPickerChanged);
  }
  const bool& showShortcutsOverlay() const { return showShortcutsOverlay_; }
  void setShowShortcutsOverlay(bool value) {
    assign(showShortcutsOverlay_, value, &ContentViewState::showShortcutsOverlayChanged);
  }
  const ContentViewMainTab& mainTab() const { return mainTab_; }
  // Choosing the tab that is already in front ends in assign without a signal, so listeners need
  // not guard against rebuilding the same tab.
  void setMainTab(ContentViewMainTab value) {
    assign(mainTab_, value, &ContentViewState::mainTabChanged);
  }
  const bool& localCollapsed() const { return localCollapsed_; }
  void setLocalCollapsed(bool value) {
    assign(localCollapsed_, value, &ContentViewState::localCollapsedChanged);
  }
  const bool& apiCollapsed() const { return apiCollapsed_; }
  void setApiCollapsed(bool value) {
    assign(apiCollapsed_, value, &ContentViewState::apiCollapsedChanged);
  }
  const bool& queueCollapsed() const { return queueCollapsed_; }
  void setQueueCollapsed(bool value) {
    assign(queueCollapsed_, value, &ContentViewState::queueCollapsedChanged);
  }
  const bool& pulse() const { return pulse_; }
  void setPulse(bool value) {
    assign(pulse_, value, &ContentViewState::pulseChanged);
  }
  const std::optional<ChatMessage>& exportMessage() const { return exportMessage_; }
  // A request to export the same message twice in a row must reach the listeners twice, which the
  // comparison in assign would prevent. Clearing with nullopt signals as well, so a listener has
  // to check that there is a message before using it.
  void setExportMessage(std::optional<ChatMessage> value) {
    exportMessage_ = std::move(value);
    Q_EMIT exportMessageChanged();
  }
  const QString& promptKey() const { return promptKey_; }
  // Key and title change separately, each with its own signal. Between the two calls a listener
  // sees one new value beside one old one, so the order of the calls matters to anything that
  // reads both.
  void setPromptKey(QString value) {
    assign(promptKey_, std::move(value), &ContentViewState::promptKeyChanged);
  }
  const QString& promptTitle() const { return promptTitle_; }
  void setPromptTitle(QString value) {
    assign(promptTitle_, std::move(value), &ContentViewState::promptTitleChanged);
  }
  const int& artifactFilter() const { return artifactFilter_; }
  void setArtifactFilter(int value) {
    assign(artifactFilter_, value, &ContentViewState::artifactFilterChanged);
  }
  // Where the list of a tab (the chat, the Artifacts tab) was when the user
  // left the tab: its next view shows that place again.
  std::optional<ListPlace> listPlace(ContentViewMainTab tab) const {
    // Returns a copy, so the result stays valid when the entry is later replaced or erased. A tab
    // without an entry gives nullopt; the explicit optional gives both branches of the conditional
    // a common type.
    const auto found = listPlaces_.find(tab);
    return found == listPlaces_.end() ? std::nullopt : std::optional<ListPlace>(found->second);
  }
  // nullopt forgets the tab's place. For a tab without an entry it equals what listPlace returns,
  // so nothing is erased or signalled; a first place for that tab differs from nullopt, is stored
  // and signals once.
  void setListPlace(ContentViewMainTab tab, std::optional<ListPlace> value) {
    if (listPlace(tab) == value) return;
    // The subscript creates a missing entry before the assignment, so ListPlace has to be default
    // constructible.
    if (value) listPlaces_[tab] = std::move(*value);
    else listPlaces_.erase(tab);
    // The signal does not say which tab changed; a listener asks listPlace for the tab it cares
    // about.
    Q_EMIT listPlacesChanged();
  }
  const QString& historySearch() const { return historySearch_; }
  void setHistorySearch(QString value) {
    assign(historySearch_, std::move(value), &ContentViewState::historySearchChanged);
  }
  const QString& outputSearchText() const { return outputSearchText_; }
  void setOutputSearchText(QString value) {
    assign(outputSearchText_, std::move(value), &ContentViewState::outputSearchTextChanged);
  }
  const bool& showOutputSearch() const { return showOutputSearch_; }
  void setShowOutputSearch(bool value) {
    assign(showOutputSearch_, value, &ContentViewState::showOutputSearchChanged);
  }
  const bool& showConfetti() const { return showConfetti_; }
  void setShowConfetti(bool value) {
    assign(showConfetti_, value, &ContentViewState::showConfettiChanged);
  }
  const bool& showCliLauncher() const { return showCliLauncher_; }
  void setShowCliLauncher(bool value) {
    assign(showCliLauncher_, value, &ContentViewState::showCliLauncherChanged);
  }
  const QString& cliLaunchStatus() const { return cliLaunchStatus_; }
  void setCliLaunchStatus(QString value) {
    assign(cliLaunchStatus_, std::move(value), &ContentViewState::cliLaunchStatusChanged);
  }
  const std::optional<CLIAgentTemplate>& cliSelectedAgent() const { return cliSelectedAgent_; }
  // The comparison covers the whole optional, so CLIAgentTemplate needs an equality operator.
  // Setting nullopt while nothing is selected is no change.
  void setCliSelectedAgent(std::optional<CLIAgentTemplate> value) {
    assign(cliSelectedAgent_, std::move(value), &ContentViewState::cliSelectedAgentChanged);
  }
  const QPointF& flowLogOffset() const { return flowLogOffset_; }
  // QPointF compares approximately, so a shift within its tolerance is neither stored nor
  // signalled. The same holds for the drag base below.
  void setFlowLogOffset(QPointF value) {
    assign(flowLogOffset_, value, &ContentViewState::flowLogOffsetChanged);
  }
  const QPointF& flowLogDragBase() const { return flowLogDragBase_; }
  void setFlowLogDragBase(QPointF value) {
    assign(flowLogDragBase_, value, &ContentViewState::flowLogDragBaseChanged);
  }
  const bool& isFlowLogVisible() const { return isFlowLogVisible_; }
  void setIsFlowLogVisible(bool value) {
    assign(isFlowLogVisible_, value, &ContentViewState::isFlowLogVisibleChanged);
  }
  const bool& showClearAllAlert() const { return showClearAllAlert_; }
  void setShowClearAllAlert(bool value) {
    assign(showClearAllAlert_, value, &ContentViewState::showClearAllAlertChanged);
  }
  const bool& sidebarVisible() const { return sidebarVisible_; }
  void setSidebarVisible(bool value) {
    assign(sidebarVisible_, value, &ContentViewState::sidebarVisibleChanged);
  }

 Q_SIGNALS:
  // All signals share one signature, without arguments, so that assign can take any of them as the
  // same type of member pointer.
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
  void listPlacesChanged();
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
  // T is deduced from both the field and the value, so the two must have exactly the same type: a
  // bare nullopt or a string literal would not compile here. T also needs an equality operator.
  template <typename T>
  void assign(T& field, T value, void (ContentViewState::*signal)()) {
    // This return also ends feedback loops: a listener that writes the same value back causes no
    // second signal.
    if (field == value) return;
    field = std::move(value);
    // Directly connected slots run before the setter returns and may call it again. Listeners
    // later in the outer round then read the newest value, not the one that started the round.
    Q_EMIT(this->*signal)();
  }

  bool isMoodOpen_ = false;
  bool isApiSheetOpen_ = false;
  QString apiDraftToken_ = QString();
  bool showCreateAgentSheet_ = false;
  std::optional<QUuid> selectedAgentDetail_ = std::nullopt;
  bool isFlowBuilderOpen_ = false;
  bool isPromptOpen_ = false;
  bool showExportPicker_ = false;
  bool showShortcutsOverlay_ = false;
  // The tab bar starts on the same tab, so the two agree before the first change is passed on.
  ContentViewMainTab mainTab_ = ContentViewMainTab::output;
  bool localCollapsed_ = false;
  bool apiCollapsed_ = false;
  bool queueCollapsed_ = false;
  bool pulse_ = false;
  std::optional<ChatMessage> exportMessage_ = std::nullopt;
  QString promptKey_ = QString();
  QString promptTitle_ = QString();
  int artifactFilter_ = 0;
  // Holds entries only for tabs with a remembered place; clearing a place removes its entry
  // instead of leaving an empty one.
  std::map<ContentViewMainTab, ListPlace> listPlaces_;
  QString historySearch_ = QString();
  QString outputSearchText_ = QString();
  bool showOutputSearch_ = false;
  bool showConfetti_ = false;
  bool showCliLauncher_ = false;
  QString cliLaunchStatus_ = QString();
  std::optional<CLIAgentTemplate> cliSelectedAgent_ = std::nullopt;
  QPointF flowLogOffset_ = QPointF();
  QPointF flowLogDragBase_ = QPointF();
  // Visible from the start, like the sidebar below; the other flags start as false.
  bool isFlowLogVisible_ = true;
  bool showClearAllAlert_ = false;
  bool sidebarVisible_ = true;
};

}  // namespace korvantis
