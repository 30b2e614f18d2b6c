#pragma once
// The application's way out: cancel the running work, save the session
// (unless a restore is still under way) and stop the persistent agents, then
// leave once the save is written and the agents have stopped or 3.0 seconds
// have passed, whichever comes first: the limit is for the agents, never for
// the save. Nothing blocks the event loop meanwhile; a second request while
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
    // Waited for first: the runs whose agents have just ended take their
    // end in, so that cancelling does not cut them short.
    std::function<QCoro::Task<>()> awaitEndingRuns;
    std::function<void()> cancelTasks;
    std::function<bool()> isRestoringSession;
    // Returns the save to wait for (it takes its snapshot once what the
    // cancelled runs leave behind is in).
    std::function<QCoro::Task<>()> saveSession;
    std::function<QCoro::Task<>()> stopPersistentAgents;
  };

  QuitCoordinator(Steps steps, Clock* clock = &Clock::system(), QObject* parent = nullptr);

  void requestQuit();
  bool isQuitting() const { return quitting_; }
  bool isFinished() const { return finished_; }
  // Whether the last quit left without waiting for the agents' stop, its
  // limit having passed.
  bool endedByDeadline() const { return byDeadline_; }

 Q_SIGNALS:
  // Emitted once: the application may now leave its event loop.
  void readyToQuit();

 private:
  QCoro::Task<> begin();
  void proceed();
  QCoro::Task<> runSave();
  QCoro::Task<> runStop();
  void finishIfDone();

  Steps steps_;
  Clock* clock_;
  bool quitting_ = false;
  bool finished_ = false;
  bool byDeadline_ = false;
  bool saving_ = false;
  bool stopping_ = false;
  bool pastDeadline_ = false;
  ScheduledCallHandle deadline_;
};

}  // namespace korvantis
