#pragma once
// The persistent agents' state as the window shows it. Starts empty.
#include <QObject>
#include <QStringList>

namespace korvantis {

class PersistentAgentManager : public QObject {
  Q_OBJECT
 public:
  explicit PersistentAgentManager(QObject* parent = nullptr) : QObject(parent) {}

  // Ids of the agents that are running.
  const QStringList& runningAgentIDs() const { return runningAgentIDs_; }

 private:
  QStringList runningAgentIDs_;
};

}  // namespace korvantis
