/*
 * Runs the quit once, from requestQuit to a single readyToQuit. After the optional wait for ending
 * runs, proceed starts the save and the agents' stop side by side. Both endings and the deadline
 * call finishIfDone, which alone decides whether to leave.
 */
#include "quit_coordinator.h"

#include <QPointer>

namespace korvantis {

QuitCoordinator::QuitCoordinator(Steps steps, Clock* clock, QObject* parent)
    : QObject(parent), steps_(std::move(steps)), clock_(clock) {}

void QuitCoordinator::requestQuit() {
  if (quitting_) return;
  quitting_ = true;
  if (steps_.awaitEndingRuns) begin();
  else proceed();
}

QCoro::Task<> QuitCoordinator::begin() {
  QPointer<QuitCoordinator> self(this);
  co_await steps_.awaitEndingRuns();
  if (self) self->proceed();
}

void QuitCoordinator::proceed() {
  if (steps_.cancelTasks) steps_.cancelTasks();
  saving_ = steps_.saveSession && !(steps_.isRestoringSession && steps_.isRestoringSession());
  stopping_ = static_cast<bool>(steps_.stopPersistentAgents);
  deadline_ = clock_->schedule(kDeadlineMs, this, [this] {
    pastDeadline_ = true;
    finishIfDone();
  });
  // Both flags are set before either coroutine starts: one that completes without suspending calls
  // finishIfDone at once, and would end the quit while the other was still due.
  if (saving_) runSave();
  if (stopping_) runStop();
  finishIfDone();
}

QCoro::Task<> QuitCoordinator::runSave() {
  QPointer<QuitCoordinator> self(this);
  co_await steps_.saveSession();
  if (!self) co_return;
  self->saving_ = false;
  self->finishIfDone();
}

QCoro::Task<> QuitCoordinator::runStop() {
  QPointer<QuitCoordinator> self(this);
  co_await steps_.stopPersistentAgents();
  if (!self) co_return;
  self->stopping_ = false;
  self->finishIfDone();
}

void QuitCoordinator::finishIfDone() {
  if (finished_ || saving_ || (stopping_ && !pastDeadline_)) return;
  finished_ = true;
  // Still true here only when the deadline, not the agents' stop, let the quit through.
  byDeadline_ = stopping_;
  if (deadline_) deadline_->cancel();
  Q_EMIT readyToQuit();
}

}  // namespace korvantis
