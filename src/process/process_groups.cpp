/*
 * Keeps a locked table of process groups that may still need signals when the program exits.
 * started() adds a group, interrupted() records when its terminate signal is due, and settled()
 * removes it. stopAllNow() empties the table and sends what remains.
 */
#include "process_groups.h"

#include "process/process_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace korvantis::ProcessGroups {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Group {
  bool interrupted = false;
  SteadyClock::time_point terminateAt;
};

struct Registry {
  std::mutex mutex;
  std::map<pid_t, Group> groups;
};

void stopAllAtExit() { stopAllNow(); }

Registry& registry() {
  // Made before its exit handler is registered, so gone only after it ran.
  static Registry* const instance = [] {
    auto* made = new Registry;
    std::atexit(stopAllAtExit);
    return made;
  }();
  return *instance;
}

}  // namespace

bool groupLives(pid_t group) {
  // Zero would make kill() address the caller's own group, and a negative id would turn into a
  // single process.
  if (group <= 0) return false;
  // EPERM: a member runs as another user (a set-user-id program), but it is there.
  return ::kill(-group, 0) == 0 || errno == EPERM;
}

void started(pid_t group) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.groups[group] = Group{};
}

void interrupted(pid_t group, qint64 graceMs) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.groups.find(group);
  // A group already settled or taken over by stopAllNow() is not entered again.
  if (found == r.groups.end()) return;
  found->second.interrupted = true;
  found->second.terminateAt = SteadyClock::now() + std::chrono::milliseconds(graceMs);
}

void settled(pid_t group) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.groups.erase(group);
}

void stopAllNow() {
  std::vector<std::pair<pid_t, Group>> due;
  {
    // The entries are copied out and the lock released before any waiting, so other threads are
    // not held up for the length of a grace.
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    due.assign(r.groups.begin(), r.groups.end());
    r.groups.clear();
  }
  // What no stop has reached yet is interrupted now, with a cancellation's grace.
  constexpr auto kGrace = std::chrono::milliseconds(ProcessRunner::kCancelGraceMs);
  for (auto& [group, state] : due) {
    if (state.interrupted || !groupLives(group)) continue;
    ::kill(-group, SIGINT);
    state.interrupted = true;
    state.terminateAt = SteadyClock::now() + kGrace;
  }
  // Earliest deadline first: with 1 s and 3 s left, the waits are 1 s and 2 s. In the other order
  // the first group would get its signal 2 s late.
  std::sort(due.begin(), due.end(),
            [](const auto& a, const auto& b) { return a.second.terminateAt < b.second.terminateAt; });
  for (const auto& [group, state] : due) {
    // Looked at again because a group may have emptied during the earlier waits; its remaining
    // grace is then not waited for.
    if (!state.interrupted || !groupLives(group)) continue;
    std::this_thread::sleep_until(state.terminateAt);
    ::kill(-group, SIGTERM);
  }
}

}  // namespace korvantis::ProcessGroups
