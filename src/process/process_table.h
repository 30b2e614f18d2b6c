#pragma once
// The system's table of processes as /proc shows it, and signals that reach
// one process only: a process id that another process has taken since is
// never hit. Plain system calls and no allocation of Qt's, so that the
// program's exit can use them too. Any thread.
#include <QtGlobal>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace korvantis {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  // 'Z' (or 'X'): the process has ended, its parent has not yet reaped it.
  char state = '?';
  // When it started, in clock ticks since boot: with the id, one process.
  quint64 startTicks = 0;

  bool hasEnded() const { return state == 'Z' || state == 'X'; }
};

// The process `pid`; none when there is none.
std::optional<ProcessEntry> readProcessEntry(pid_t pid);

// Every process of the system (every thread group), read in one pass.
std::vector<ProcessEntry> readProcessTable();

// Whether the environment the process `pid` started with holds the entry
// `entry` ("NAME=value") whole. False when it cannot be read (gone, or
// another user's).
bool environmentHolds(pid_t pid, const char* entry);

// Sends `sig` to the process `pid` when it is still the one that started at
// `startTicks`. True when the signal went.
bool signalProcess(pid_t pid, quint64 startTicks, int sig);

}  // namespace korvantis
