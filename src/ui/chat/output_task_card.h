#pragma once
// A finished task's card in the output tab: a header with the agent, the
// task's text, its end state and how long it ran, then the task's output as
// a feed of prose and code (its last segments), and a hairline under it.
#include "base/clock.h"
#include "model/task_item.h"

#include <QWidget>

class QLabel;

namespace korvantis {

class LiveOutputFeedView;

class OutputTaskCard : public QWidget {
  Q_OBJECT
 public:
  OutputTaskCard(Clock& clock, QWidget* parent);

  // Redoes only what changed since the card last showed the task: a change
  // elsewhere in the queue (another task's progress, a task that ends) then
  // costs next to nothing here. Whether it filled its output anew.
  bool show(const TaskItem& task, const QDateTime& now, bool tabShown);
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

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool fillFeed();
  void fillFrom(const QString& output, const QList<TaskArtifact>& artifacts);

  bool feedStale_ = false;
  quint64 fillGeneration_ = 0;  // a feed worked out for an earlier fill is not shown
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
