#pragma once
// The compact row of one task in the sidebar's queue: state dot, text, agent
// and state, then a live progress ring (running), the time it took
// (finished) or nothing (queued), and a retry button on a failed task.
#include "base/clock.h"
#include "model/task_item.h"

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace korvantis {

class CircularProgress;
class Dot;
class ElidedLabel;
class Ticker;

QColor taskStateColor(TaskState state);

class MiniTaskRow : public QWidget {
  Q_OBJECT
 public:
  explicit MiniTaskRow(Clock* clock = &Clock::system(), QWidget* parent = nullptr);

  // onRetry is kept only for a failed task; without it no retry button shows.
  void setItem(const TaskItem& item, bool isSelected, std::function<void()> onRetry);
  const TaskItem& item() const { return item_; }
  bool isSelected() const { return selected_; }
  bool isHovered() const { return hovered_; }

  // What the row shows now, for the tests.
  QString elapsedText() const;
  bool showsProgressRing() const;
  bool showsProgressBar() const;
  bool showsRetry() const;
  QString stateText() const;
  // The task's text as the row holds it (before it is cut to its width).
  QString taskText() const;
  CircularProgress* ring() const { return ring_; }
  QToolButton* retryButton() const { return retry_; }

 Q_SIGNALS:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refreshProgress();
  void paintBarAtNextStep();
  bool isRunning() const { return item_.state == TaskState::running; }

  Clock* clock_;
  TaskItem item_;
  bool hasItem_ = false;
  bool selected_ = false;
  bool hovered_ = false;
  std::function<void()> onRetry_;

  Dot* dot_;
  ElidedLabel* text_;
  ElidedLabel* agent_;
  QLabel* separator_;
  QLabel* state_;
  QLabel* elapsed_;
  CircularProgress* ring_;
  QToolButton* retry_;
  QWidget* bar_;
  Ticker* ticker_;
  ScheduledCallHandle barPaint_;  // the bar's repaint, booked on the next frame step
};

}  // namespace korvantis
