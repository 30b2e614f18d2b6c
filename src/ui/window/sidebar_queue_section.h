#pragma once
// The foot of the sidebar: the first eight tasks of the queue with their
// clearing menu, and, while the preview tab is open, a small live-output
// pane that leads to the output tab.
#include "base/clock.h"
#include "model/app_language.h"
#include "model/task_item.h"
#include "sidebar_section.h"

#include <QHash>
#include <QUuid>
#include <optional>

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace korvantis {

class MiniTaskRow;

class SidebarQueueSection : public SidebarSection {
  Q_OBJECT
 public:
  static constexpr int kMaxRows = 8;
  explicit SidebarQueueSection(Clock* clock = &Clock::system(), QWidget* parent = nullptr);
  void setQueue(const QList<TaskItem>& queue, std::optional<QUuid> selectedTaskId, bool isSending,
                AppLanguage language);

  QList<MiniTaskRow*> rows() const;
  QToolButton* menuButton() const { return menuButton_; }
  QMenu* actionsMenu() const { return menu_; }

 Q_SIGNALS:
  void taskChosen(const QUuid& id);
  void retryRequested(const QUuid& id);
  void clearFailedRequested();
  void clearCompletedRequested();
  void clearAllRequested();

 private:
  void rebuildMenu(AppLanguage language);

  Clock* clock_;
  std::optional<AppLanguage> menuLanguage_;
  QWidget* content_;
  QVBoxLayout* rowsLayout_;
  QToolButton* menuButton_;
  QMenu* menu_;
  QHash<QUuid, MiniTaskRow*> rows_;
  QList<QUuid> order_;
};

// The small output pane: a header with an expand button over the output
// view, 180 high. Any click on it asks for the output tab.
class SidebarMiniOutputView : public QWidget {
  Q_OBJECT
 public:
  // Takes ownership of the output view.
  SidebarMiniOutputView(QWidget* outputView, AppLanguage language, QWidget* parent = nullptr);
  QToolButton* expandButton() const { return expand_; }
  QWidget* pane() const { return pane_; }

 Q_SIGNALS:
  void expandRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolButton* expand_;
  QWidget* pane_;
};

}  // namespace korvantis
