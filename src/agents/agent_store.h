#pragma once
// The user's command-line agents, kept in "local_agents.json" in the user's
// order. Used on the main thread; every successful change is written at once.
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
  // a file that does not read is moved aside and also gives an empty list.
  explicit AgentStore(QString fileURL = QString(), QObject* parent = nullptr);

  const QList<LocalAgent>& agents() const { return agents_; }
  // The reason of the last failed save; absent at start and after a good one.
  const std::optional<QString>& lastSaveError() const { return lastSaveError_; }
  const QString& fileURL() const { return fileURL_; }

  // Appends an agent whose id is not registered yet; else does nothing.
  void add(const LocalAgent& agent);
  // Replaces, in place, the first agent with the same id; else does nothing.
  void update(const LocalAgent& agent);
  // Removes every agent with this id and saves, even when none matched.
  void remove(const QString& id);

 Q_SIGNALS:
  void agentsChanged();
  void lastSaveErrorChanged();

 private:
  void setAgents(QList<LocalAgent> agents);
  void save();

  QString fileURL_;
  QList<LocalAgent> agents_;
  std::optional<QString> lastSaveError_;
};

}  // namespace korvantis
