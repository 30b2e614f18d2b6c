#pragma once
// The application's way out: cancel the running work, save the session
// (unless a restore is still under way), stop the persistent agents, and
// leave when both are done or 3.0 seconds have passed, whichever comes
// first. Nothing blocks the event loop meanwhile; a second request while
// quitting does nothing.
#include "base/clock.h"

#include <QCoroTask>
#include <QObject>
#include <functional>

namespace korvantis {

class QuitCoordinator : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kDeadlineMs = 3000;

  struct Steps {
    std::function<void()> cancelTasks;
    std::function<bool()> isRestoringSession;
    // Builds the snapshot at once and returns the save to wait for.
    std::function<QCoro::Task<>()> saveSession;
    std::function<QCoro::Task<>()> stopPersistentAgents;
  };

  QuitCoordinator(Steps steps, Clock* clock = &Clock::system(), QObject* parent = nullptr);

  void requestQuit();
  bool isQuitting() const { return quitting_; }
  bool isFinished() const { return finished_; }
  // Whether the last quit ended by its deadline rather than by completion.
  bool endedByDeadline() const { return byDeadline_; }

 Q_SIGNALS:
  // Emitted once: the application may now leave its event loop.
  void readyToQuit();

 private:
  QCoro::Task<> runSave();
  QCoro::Task<> runStop();
  void partDone();
  void finish(bool byDeadline);

  Steps steps_;
  Clock* clock_;
  bool quitting_ = false;
  bool finished_ = false;
  bool byDeadline_ = false;
  int waiting_ = 0;
  ScheduledCallHandle deadline_;
};

}  // namespace korvantis
