#pragma once
// A finished task's card in the output tab: a header with the agent, the
// task's text, its end state and how long it ran, then the task's output as
// a feed of prose and code (its last segments), and a hairline under it.
#include "base/clock.h"
#include "model/task_item.h"

#include <QWidget>

class QAbstractScrollArea;
class QLabel;

namespace korvantis {

class LiveOutputFeedView;

class OutputTaskCard : public QWidget {
  Q_OBJECT
 public:
  OutputTaskCard(Clock& clock, QWidget* parent);

  // Shows the task, redoing only what changed since the card last showed
  // it: a change elsewhere in the queue (another task's progress, a task
  // that ends) then costs next to nothing here. Its output is filled in
  // when its owner says (fill).
  void show(const TaskItem& task, const QDateTime& now);
  // Whether its feed is yet to show the task's output (as it is now).
  bool needsFill() const { return feedStale_; }
  // Fills its feed with the task's output: now, when what it shows of it is
  // at hand (a short output, or one worked out ahead), else once worked out
  // on a worker (and then says so: filled). Whether it filled it now.
  bool fill();
  // Its output is being worked out on a worker, to be filled in.
  bool isPreparing() const { return preparing_; }
  const TaskItem& task() const { return task_; }
  QString elapsedText() const;
  const QWidget* elapsedLabel() const;
  LiveOutputFeedView* feed() const { return feed_; }
  // Fills its feed and lays its texts out now.
  void layOutTexts();
  // Given the output of a task that has not ended yet: once it has, the
  // feed is filled anew only if the task ended with other output.
  void fillAhead(const QString& output, const QList<TaskArtifact>& artifacts) { fillFrom(output, artifacts); }
  // Lays out the texts of its last sections, as many as fill `reach` points
  // up from its bottom: what a view kept at its bottom shows of it. Shown
  // and placed, the sections have their heights; a text's is known once
  // laid out.
  void layOutBottom(int reach);
  // Its texts no longer follow the scroll area they are in (the card goes).
  void stopFollowing(QAbstractScrollArea* area);

 Q_SIGNALS:
  // The output worked out on a worker is in its feed.
  void filled();

 private:
  bool fillFrom(const QString& output, const QList<TaskArtifact>& artifacts);

  bool feedStale_ = false;
  quint64 fillGeneration_ = 0;  // a feed worked out for an earlier fill is not shown
  bool preparing_ = false;
  TaskItem task_;
  bool shown_ = false;
  QLabel* icon_;
  QLabel* agent_;
  QLabel* text_;
  QLabel* state_;
  QLabel* elapsed_;
  LiveOutputFeedView* feed_;
};

}  // namespace korvantis
