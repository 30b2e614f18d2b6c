#include "run_tree.h"

#include "model/serial_worker.h"
#include "process/process_runner.h"
#include "process/process_table.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvantis {

namespace {

// A look at the trees at the program's exit, this often.
constexpr auto kExitLookInterval = std::chrono::milliseconds(20);
// Rounds of "take in, then signal" per signal: a process that starts
// another just as the signal comes is reached the next round.
constexpr int kSignalRounds = 3;

struct Registry {
  std::mutex mutex;
  std::set<std::shared_ptr<RunTree>> trees;
};

void endAllAtExit() { RunTree::endAllNow(); }

Registry& registry() {
  // Made before its exit handler is registered, so gone only after it ran.
  static Registry* const instance = [] {
    auto* made = new Registry;
    std::atexit(endAllAtExit);
    return made;
  }();
  return *instance;
}

}  // namespace

RunTree::RunTree(pid_t agent, quint64 agentStart, std::string mark)
    : agent_(agent), agentStart_(agentStart), ownSession_(::getsid(0)), mark_(std::move(mark)) {
  members_[agent] = Member{agentStart, false};
  // The agent starts in a session of its own, whose id is its own.
  sessions_.insert(agent);
}

std::string RunTree::newMark() {
  static std::atomic<quint64> made{0};
  return std::string(kMarkName) + '=' + std::to_string(::getpid()) + '-' + std::to_string(++made);
}

std::shared_ptr<RunTree> RunTree::started(pid_t agent, std::string mark) {
  // The agent is the program's child and not yet reaped: its entry is there.
  const std::optional<ProcessEntry> entry = readProcessEntry(agent);
  std::shared_ptr<RunTree> tree(new RunTree(agent, entry ? entry->startTicks : 0, std::move(mark)));
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.trees.insert(tree);
  return tree;
}

void RunTree::post(std::function<void()> job) {
  // Lives as long as the program; a little below the window's thread, so
  // that a stop's signals are not held back behind bulk work.
  static SerialWorker* const worker = new SerialWorker(kAwaitedWorkNiceSteps);
  worker->run(std::move(job));
}

void RunTree::gatherLocked() {
  const std::vector<ProcessEntry> table = readProcessTable();
  std::unordered_map<pid_t, size_t> byId;
  std::unordered_multimap<pid_t, size_t> byParent;
  std::unordered_set<pid_t> heldSessions;
  byId.reserve(table.size());
  byParent.reserve(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    byId.emplace(table[i].pid, i);
    byParent.emplace(table[i].parent, i);
    heldSessions.insert(table[i].session);
  }
  const pid_t self = ::getpid();
  std::vector<size_t> found;
  std::unordered_set<pid_t> taken;
  const auto take = [&](size_t i) {
    const ProcessEntry& e = table[i];
    if (e.pid <= 1 || e.pid == self) return;
    // The program's own session holds the program and what else it runs,
    // never a process of the tree (the agent may not have left it yet).
    if (e.session == ownSession_ && e.pid != agent_) return;
    if (taken.insert(e.pid).second) found.push_back(i);
  };
  // The processes seen before, where they are still the same ones.
  for (const auto& [pid, member] : members_) {
    const auto it = byId.find(pid);
    if (it != byId.end() && table[it->second].startTicks == member.startTicks) take(it->second);
  }
  // Whatever is in a session the tree made, also when its parent is gone:
  // only the tree's processes can be in it. (A leader is known by its id:
  // a session made since under an id given out again is another one.)
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].session != table[i].pid && sessions_.count(table[i].session)) take(i);
  // Everything that descends from them.
  const auto takeDescendants = [&](size_t from) {
    for (size_t k = from; k < found.size(); ++k) {
      const auto [first, last] = byParent.equal_range(table[found[k]].pid);
      for (auto it = first; it != last; ++it) take(it->second);
    }
  };
  takeDescendants(0);
  // What was never seen and has lost its parent and left the tree's
  // sessions (a command put into a session of its own by a shell that has
  // ended since) still carries the run's mark in its environment.
  if (!mark_.empty()) {
    const size_t before = found.size();
    for (size_t i = 0; i < table.size(); ++i) {
      const ProcessEntry& e = table[i];
      if (e.hasEnded() || taken.count(e.pid) || e.session == ownSession_ || e.pid <= 1 || e.pid == self) continue;
      if (environmentHolds(e.pid, mark_.c_str())) take(i);
    }
    takeDescendants(before);
  }
  members_.clear();
  for (size_t i : found) {
    const ProcessEntry& e = table[i];
    members_[e.pid] = Member{e.startTicks, e.hasEnded()};
    if (e.session != ownSession_) sessions_.insert(e.session);
  }
  // A session that nothing holds any more is over: its id may be given out again.
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = heldSessions.count(*it) ? std::next(it) : sessions_.erase(it);
}

bool RunTree::hasLiveMemberLocked() const {
  return std::any_of(members_.cbegin(), members_.cend(), [](const auto& m) { return !m.second.ended; });
}

void RunTree::signalAllLocked(int sig) {
  // Without a process table to read, the agent's group is what can be reached.
  if (agentStart_ == 0) ::kill(-agent_, sig);
  std::set<std::pair<pid_t, quint64>> signalled;
  for (int round = 0; round < kSignalRounds; ++round) {
    gatherLocked();
    bool sent = false;
    for (const auto& [pid, member] : members_) {
      if (member.ended || !signalled.insert({pid, member.startTicks}).second) continue;
      signalProcess(pid, member.startTicks, sig);
      // A stopped process acts on the terminate signal only once it goes on.
      if (sig == SIGTERM) signalProcess(pid, member.startTicks, SIGCONT);
      sent = true;
    }
    if (!sent) break;
  }
}

void RunTree::interrupt() {
  std::lock_guard lock(mutex_);
  if (interrupted_) return;
  interrupted_ = true;
  interruptedAt_ = SteadyClock::now();
  // First the tree as it is: the agent may end at the interrupt and leave
  // its children without a parent.
  gatherLocked();
  if (agentStart_ == 0) ::kill(agent_, SIGINT);
  else signalProcess(agent_, agentStart_, SIGINT);
}

void RunTree::terminate() {
  std::lock_guard lock(mutex_);
  if (terminated_) return;
  terminated_ = true;
  terminatedAt_ = SteadyClock::now();
  signalAllLocked(SIGTERM);
}

void RunTree::kill() {
  std::lock_guard lock(mutex_);
  signalAllLocked(SIGKILL);
}

bool RunTree::isEmpty() {
  std::lock_guard lock(mutex_);
  gatherLocked();
  return !hasLiveMemberLocked();
}

void RunTree::settle() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto it = r.trees.begin(); it != r.trees.end(); ++it) {
    if (it->get() != this) continue;
    r.trees.erase(it);
    return;
  }
}

bool RunTree::exitStep(SteadyClock::time_point now) {
  std::lock_guard lock(mutex_);
  gatherLocked();
  if (!hasLiveMemberLocked()) return true;
  if (!terminated_) {
    if (now < interruptedAt_ + std::chrono::milliseconds(ProcessRunner::kCancelGraceMs)) return false;
    terminated_ = true;
    terminatedAt_ = now;
    signalAllLocked(SIGTERM);
    return false;
  }
  if (now < terminatedAt_ + std::chrono::milliseconds(kExitKillAfterTerminateMs)) return false;
  signalAllLocked(SIGKILL);
  return true;
}

void RunTree::endAllNow() {
  std::vector<std::shared_ptr<RunTree>> pending;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    pending.assign(r.trees.begin(), r.trees.end());
    r.trees.clear();
  }
  // What no stop has reached yet gets its interrupt now.
  for (const std::shared_ptr<RunTree>& tree : pending) tree->interrupt();
  while (!pending.empty()) {
    const SteadyClock::time_point now = SteadyClock::now();
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [now](const std::shared_ptr<RunTree>& tree) { return tree->exitStep(now); }),
                  pending.end());
    if (!pending.empty()) std::this_thread::sleep_for(kExitLookInterval);
  }
}

}  // namespace korvantis
