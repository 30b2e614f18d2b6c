#pragma once
// The user's command-line agents, kept in "local_agents.json" in the user's
// order. Used on the main thread; every change is written at once, and
// kept only when its write went through: the list is always what the file
// holds. Every save is reported (StoreReports).
#include "model/json_file_store.h"
#include "model/local_agent.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace korvantis {

class AgentStore : public QObject {
  Q_OBJECT
 public:
  // Loads the list from `fileURL` ("local_agents.json" in the data folder
  // unless given), creating the folder. A missing file gives an empty list;
  // a file that does not read is moved aside and also gives an empty list;
  // of one with agents that do not read, the others are kept.
  explicit AgentStore(QString fileURL = QString(), QObject* parent = nullptr);

  const QList<LocalAgent>& agents() const { return agents_; }
  // The reason of the last failed save; absent at start and after a good one.
  const std::optional<QString>& lastSaveError() const { return lastSaveError_; }
  const QString& fileURL() const { return fileURL_; }

  // Each change is kept only when it was saved: false when its save failed
  // (the list stays as it was, and agentsChanged tells those that showed
  // the change to show the list again).
  // Appends an agent whose id is not registered yet; else does nothing.
  bool add(const LocalAgent& agent);
  // Replaces, in place, the first agent with the same id; else does nothing.
  bool update(const LocalAgent& agent);
  // Removes every agent with this id and saves, even when none matched.
  bool remove(const QString& id);

 Q_SIGNALS:
  void agentsChanged();
  void lastSaveErrorChanged();

 private:
  bool saveAs(QList<LocalAgent> agents);

  QString fileURL_;
  JSONFileStore<QList<LocalAgent>> file_;
  QList<LocalAgent> agents_;
  std::optional<QString> lastSaveError_;
};

}  // namespace korvantis
