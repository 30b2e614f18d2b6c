#pragma once
// The process groups of the children that runs have started and not yet
// finished stopping, kept so that the program's exit reaches them: a group
// still running at the exit gets the interrupt, and every group that is
// still there gets the terminate signal once its grace is over, as a stop
// in the running program would have sent it. Any thread.
#include <QtGlobal>
#include <sys/types.h>

namespace korvantis::ProcessGroups {

// A child has started, the leader of the group `group`.
void started(pid_t group);
// The group got the interrupt; the terminate signal is due `graceMs` later.
void interrupted(pid_t group, qint64 graceMs);
// Nothing more is due to the group: it got the terminate signal, or its
// child ended by itself.
void settled(pid_t group);

// Sends what is still due to every group that is known and not empty,
// waiting out the graces (at most the longest one). Runs once by itself at
// the program's exit; the registry is empty afterwards.
void stopAllNow();

// Whether any process of the group is left (a zombie counts until reaped).
bool groupLives(pid_t group);

}  // namespace korvantis::ProcessGroups
