#pragma once
// The processes one run has started, so that a stop ends every one of them:
// the agent, everything that descends from it, also what has gone off into
// a session or group of its own or has lost its parent on the way (the
// system's first process takes such a one in). They are found in the
// process table through their parents while these live, through the
// sessions the tree has made, and, for what was never seen before its
// parent ended, through the run's mark, an entry of the environment the
// agent is started with and hands down. Each is known by its id and start
// time, so that an id given out again is never taken for one of them.
//
// A stop takes the tree in and then gives the agent alone the interrupt,
// with time to end its own children as it does when its user presses
// Ctrl+C (an agent interrupted together with the rest of its group may end
// before it has ended what it started); what is left after that time gets
// the terminate signal, and the kill when it outlives that. Trees not yet
// settled when the program exits are ended there in the same order, the
// kill included, within a bounded time.
//
// Every call reads the whole process table: any thread, but not the
// window's; post() gives the runs a thread for it.
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>

namespace korvantis {

class RunTree {
 public:
  // A new run's mark, "NAME=value": an environment entry the agent is
  // started with, which what it starts inherits.
  static std::string newMark();
  // The variable that holds a run's mark.
  static constexpr const char* kMarkName = "KORVANTIS_RUN";

  // Right after `agent` has started with `mark` in its environment: the
  // program's exit reaches it from now on.
  static std::shared_ptr<RunTree> started(pid_t agent, std::string mark);

  // Takes the tree in, then sends the agent the interrupt. Only the first
  // call does anything.
  void interrupt();
  // The terminate signal to everything of the tree that is left, with what
  // has been started meanwhile. Only the first call does anything.
  void terminate();
  // The kill to everything of the tree that is left.
  void kill();
  // Takes in what has been started since the last look. True when nothing
  // of the tree runs any more, the agent included.
  bool isEmpty();
  // Nothing more is due to the tree (its agent ended by itself, or all of it
  // has ended): the program's exit leaves it alone.
  void settle();

  // Runs `job` on the thread of the trees' work, after the jobs posted before.
  static void post(std::function<void()> job);

  // Ends every tree that is not settled: the interrupt for those that have
  // not had it, each one's time after the interrupt waited out (less when
  // it is empty before), then the terminate signal and, what outlives it
  // by kExitKillAfterTerminateMs, the kill. Runs by itself at the program's
  // exit, once the first tree has started.
  static void endAllNow();

  static constexpr qint64 kExitKillAfterTerminateMs = 1000;

 private:
  using SteadyClock = std::chrono::steady_clock;

  RunTree(pid_t agent, quint64 agentStart, std::string mark);
  void gatherLocked();
  void signalAllLocked(int sig);
  bool hasLiveMemberLocked() const;
  // At the exit: one step for this tree; true once nothing more is due.
  bool exitStep(SteadyClock::time_point now);

  const pid_t agent_;
  const quint64 agentStart_;
  const pid_t ownSession_;
  const std::string mark_;
  std::mutex mutex_;
  // The processes of the tree seen at the last look, by id: start time and
  // whether they had ended.
  struct Member {
    quint64 startTicks = 0;
    bool ended = false;
  };
  std::map<pid_t, Member> members_;
  // The sessions the tree has made that some process still holds.
  std::set<pid_t> sessions_;
  bool interrupted_ = false;
  bool terminated_ = false;
  SteadyClock::time_point interruptedAt_;
  SteadyClock::time_point terminatedAt_;
};

}  // namespace korvantis
