#pragma once
// The History tab: a switcher between the archived sessions and the
// finished tasks, and one search field that filters whichever is shown. It
// owns no data: it follows the view model and acts through its operations.
// The search text belongs to the window (it outlives the tab); the tab
// reports its edits and follows changes from outside. Long lists build only
// the rows in view.
#include "model/app_language.h"
#include "model/task_item.h"
#include "onboarding/history_query.h"
#include "onboarding/history_session_search.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace korvantis {

class AppViewModel;
class EmptyStateView;
class HistoryCard;
class HistorySessionCard;
class LazyColumn;

class HistoryTabView : public QWidget {
  Q_OBJECT
 public:
  enum class HistorySection { sessions, tasks };
  static QString historySectionRawValue(HistorySection section);

  HistoryTabView(AppViewModel& viewModel, bool pulse, QString historySearch, QWidget* parent = nullptr);
  ~HistoryTabView() override;

  const QString& historySearch() const { return historySearch_; }
  // Follows a change of the window's search text.
  void setHistorySearch(const QString& text);
  // The query of the search text.
  QString historyQuery() const { return korvantis::historyQuery(historySearch_); }
  void clearSearch();

  HistorySection selectedSection() const { return selectedSection_; }
  void setSelectedSection(HistorySection section);
  const std::optional<QUuid>& expandedSessionID() const { return expandedSessionID_; }
  void toggleExpanded(const QUuid& sessionID);
  // Retries a failed task; otherwise puts its text in the composer.
  void reuseTask(const TaskItem& task);
  bool pulse() const { return pulse_; }
  void setPulse(bool pulse) { pulse_ = pulse; }

  // What is shown.
  QPushButton* sectionButton(HistorySection section) const;
  QLineEdit* searchField() const { return field_; }
  QPushButton* clearButton() const { return clear_; }
  // The empty state shown, or none while a list is shown.
  EmptyStateView* emptyState() const { return empty_; }
  LazyColumn* list() const { return list_; }
  // Positions in the view model's lists, in the order shown. Under a query
  // the sessions follow the search as it goes: those it has not looked at
  // yet stay, those it found not to match go.
  const QList<int>& shownTasks() const { return shownTasks_; }
  const QList<int>& shownSessions() const { return shownSessions_; }
  // Whether the sessions' search is still under way.
  bool isSearchingSessions() const { return search_->isSearching(); }
  HistoryCard* taskCard(const QUuid& taskID) const;
  HistorySessionCard* sessionCard(const QUuid& sessionID) const;

 Q_SIGNALS:
  void historySearchChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class Content { none, emptyArchive, noTasks, nothingFound, sessions, tasks };
  void scheduleRefresh();
  void refresh();
  void refreshTopBar();
  void showEmpty(Content content);
  void showList(Content content, const QStringList& keys);
  QWidget* makeTaskCard(int row, QWidget* parent);
  QWidget* makeSessionCard(int row, QWidget* parent);
  void updateTaskCard(QWidget* widget, int row);
  void updateSessionCard(QWidget* widget, int row);
  void updateSectionButtons();

  QPointer<AppViewModel> viewModel_;
  bool pulse_;
  QString historySearch_;
  HistorySection selectedSection_ = HistorySection::sessions;
  std::optional<QUuid> expandedSessionID_;
  AppLanguage lang_;
  HistorySearchIndex index_;
  // The sessions' search, off the window's thread.
  HistorySessionSearch* search_;
  QString query_;
  QList<int> shownTasks_;
  QList<int> shownSessions_;
  bool refreshPending_ = false;
  std::optional<std::pair<HistorySection, AppLanguage>> buttonsLook_;
  // The task each card shows now, read by its actions.
  QHash<QWidget*, std::shared_ptr<QUuid>> cardTasks_;

  QPushButton* sessionsButton_;
  QPushButton* tasksButton_;
  QLineEdit* field_;
  QPushButton* clear_;
  QStackedLayout* content_;
  Content shown_ = Content::none;
  EmptyStateView* empty_ = nullptr;
  QWidget* emptyBox_ = nullptr;
  LazyColumn* list_ = nullptr;
};

}  // namespace korvantis
