#pragma once
// The update check of the running program, one per process. The update host
// and installer are not part of this build: a check finds nothing and leaves
// the state as it was.
#include <QCoroTask>
#include <QObject>

namespace korvantis {

class UpdateManager : public QObject {
  Q_OBJECT
 public:
  static UpdateManager& shared();

  QCoro::Task<> checkForUpdates();
  int checkCount() const { return checkCount_; }

 private:
  UpdateManager() = default;
  int checkCount_ = 0;
};

}  // namespace korvantis
