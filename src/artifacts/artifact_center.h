#pragma once
// The artifact centre's list: every artifact of the live output and of the
// task queue, each key once (first wins), pinned ones first, newest first.
#include "artifacts/artifact_center_filter.h"
#include "model/task_artifact.h"
#include "model/task_item.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace korvantis {

// Live artifacts first, then each task's artifacts in queue order;
// de-duplicated by key and sorted (stable) by pin, then by creation time.
QList<TaskArtifact> mergeArtifactCenterItems(const QList<TaskArtifact>& liveArtifacts,
                                             const QList<TaskItem>& taskQueue,
                                             const QSet<QString>& pinnedKeys);

// The items the filter lets through, in their order.
QList<TaskArtifact> filterArtifactCenterItems(const QList<TaskArtifact>& items,
                                              ArtifactCenterFilter filter,
                                              const QSet<QString>& pinnedKeys);

class SerialWorker;

// The artifact centre's list merged off the main thread: it holds every
// artifact of every task (thousands after a long reply), and the queue
// changes at every step of a running task. One merge at a time, on a thread
// of its own, its result handed over on the context's thread; requests
// while one runs fold into one more after it, of the inputs then. A request
// whose inputs hold the lists of the last merge (a task's progress changes
// the queue, not its artifacts) merges nothing. Main thread only.
class ArtifactCenterMerging {
 public:
  struct Inputs {
    QList<TaskArtifact> liveArtifacts;
    QList<TaskItem> taskQueue;
    QSet<QString> pinnedKeys;
  };
  using Merge = std::function<QList<TaskArtifact>(const Inputs&)>;

  // `read` gives the inputs now, `take` the merged list; `merge` defaults
  // to mergeArtifactCenterItems (tests hand in their own).
  ArtifactCenterMerging(QObject* context, std::function<Inputs()> read,
                        std::function<void(QList<TaskArtifact>)> take, Merge merge = {});
  ~ArtifactCenterMerging();  // waits for a merge still running
  ArtifactCenterMerging(const ArtifactCenterMerging&) = delete;
  ArtifactCenterMerging& operator=(const ArtifactCenterMerging&) = delete;

  void request();
  // Merges started so far, and whether one runs.
  int merges() const { return merges_; }
  bool isMerging() const { return running_; }

 private:
  static bool sameLists(const Inputs& a, const Inputs& b);
  void start(Inputs inputs);

  QObject* context_;
  std::function<Inputs()> read_;
  std::function<void(QList<TaskArtifact>)> take_;
  Merge merge_;
  std::unique_ptr<SerialWorker> worker_;
  std::optional<Inputs> last_;  // the inputs of the last merge started
  bool running_ = false;
  int merges_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvantis
