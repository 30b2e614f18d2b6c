#include "quit_coordinator.h"

#include <QPointer>

namespace korvantis {

QuitCoordinator::QuitCoordinator(Steps steps, Clock* clock, QObject* parent)
    : QObject(parent), steps_(std::move(steps)), clock_(clock) {}

void QuitCoordinator::requestQuit() {
  if (quitting_) return;
  quitting_ = true;
  if (steps_.cancelTasks) steps_.cancelTasks();
  const bool save = steps_.saveSession && !(steps_.isRestoringSession && steps_.isRestoringSession());
  waiting_ = (save ? 1 : 0) + (steps_.stopPersistentAgents ? 1 : 0);
  deadline_ = clock_->schedule(kDeadlineMs, this, [this] { finish(true); });
  if (waiting_ == 0) {
    finish(false);
    return;
  }
  if (save) runSave();
  if (steps_.stopPersistentAgents) runStop();
}

QCoro::Task<> QuitCoordinator::runSave() {
  QPointer<QuitCoordinator> self(this);
  co_await steps_.saveSession();
  if (self) self->partDone();
}

QCoro::Task<> QuitCoordinator::runStop() {
  QPointer<QuitCoordinator> self(this);
  co_await steps_.stopPersistentAgents();
  if (self) self->partDone();
}

void QuitCoordinator::partDone() {
  if (--waiting_ <= 0) finish(false);
}

void QuitCoordinator::finish(bool byDeadline) {
  if (finished_) return;
  finished_ = true;
  byDeadline_ = byDeadline;
  if (deadline_) deadline_->cancel();
  Q_EMIT readyToQuit();
}

}  // namespace korvantis
