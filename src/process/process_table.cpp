#include "process_table.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvantis {

namespace {

// Reads /proc/<pid>/stat: "pid (name) state parent group session ... start
// ...", the start being the 22nd field. The name may hold spaces and
// parentheses, so the fields are counted from its last ")".
std::optional<ProcessEntry> parseStat(pid_t pid, const char* text, size_t length) {
  const char* end = text + length;
  const char* close = nullptr;
  for (const char* p = text; p < end; ++p)
    if (*p == ')') close = p;
  if (!close || close + 2 >= end) return std::nullopt;
  ProcessEntry entry;
  entry.pid = pid;
  entry.state = close[2];
  const char* field = close + 3;
  // Fields 4 (parent) to 22 (start time), counted from 1.
  for (int index = 4; index <= 22; ++index) {
    while (field < end && *field == ' ') ++field;
    if (field >= end) return std::nullopt;
    char* after = nullptr;
    const unsigned long long value = std::strtoull(field, &after, 10);
    if (after == field) return std::nullopt;
    switch (index) {
      case 4: entry.parent = pid_t(value); break;
      case 5: entry.group = pid_t(value); break;
      case 6: entry.session = pid_t(value); break;
      case 22: entry.startTicks = quint64(value); break;
      default: break;
    }
    field = after;
  }
  return entry;
}

std::optional<ProcessEntry> readStatAt(int procFolder, const char* name, pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "%s/stat", name);
  const int fd = ::openat(procFolder, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[1024];
  ssize_t got = 0;
  do got = ::read(fd, text, sizeof text);
  while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  return parseStat(pid, text, size_t(got));
}

pid_t pidFromName(const char* name) {
  if (*name < '1' || *name > '9') return 0;
  char* after = nullptr;
  const long value = std::strtol(name, &after, 10);
  return *after == '\0' && value > 0 ? pid_t(value) : 0;
}

}  // namespace

std::optional<ProcessEntry> readProcessEntry(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  char name[32];
  std::snprintf(name, sizeof name, "/proc/%d", int(pid));
  return readStatAt(AT_FDCWD, name, pid);
}

std::vector<ProcessEntry> readProcessTable() {
  std::vector<ProcessEntry> table;
  DIR* folder = ::opendir("/proc");
  if (!folder) return table;
  const int fd = ::dirfd(folder);
  while (const dirent* item = ::readdir(folder)) {
    const pid_t pid = pidFromName(item->d_name);
    if (pid <= 0) continue;
    // Gone since the listing: not there.
    if (const std::optional<ProcessEntry> entry = readStatAt(fd, item->d_name, pid)) table.push_back(*entry);
  }
  ::closedir(folder);
  return table;
}

bool environmentHolds(pid_t pid, const char* entry) {
  if (pid <= 0 || !entry || !*entry) return false;
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%d/environ", int(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Entries end with a NUL byte; one is compared as it streams past, so
  // that no environment, however large, is held in memory.
  const size_t length = std::strlen(entry);
  size_t matched = 0;  // bytes of `entry` matched so far in this entry
  bool atStart = true;
  bool found = false;
  char buffer[4096];
  while (!found) {
    ssize_t got = 0;
    do got = ::read(fd, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got && !found; ++i) {
      const char c = buffer[i];
      if (c == '\0') {
        found = atStart && matched == length;
        matched = 0;
        atStart = true;
      } else if (atStart && matched < length && c == entry[matched]) {
        ++matched;
      } else {
        atStart = false;
      }
    }
  }
  // The last entry may lack its NUL byte.
  if (!found && atStart && matched == length) found = true;
  ::close(fd);
  return found;
}

bool signalProcess(pid_t pid, quint64 startTicks, int sig) {
  if (pid <= 1 || pid == ::getpid()) return false;
#ifdef SYS_pidfd_open
  // A descriptor holds on to the process that has the id now; when that is
  // the one we mean, the signal reaches it even if it ends in between and
  // its id is given out again.
  const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    const std::optional<ProcessEntry> entry = readProcessEntry(pid);
    bool sent = false;
    if (entry && entry->startTicks == startTicks)
      sent = ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
    ::close(pidfd);
    return sent;
  }
  if (errno != ENOSYS) return false;  // no such process (any more)
#endif
  const std::optional<ProcessEntry> entry = readProcessEntry(pid);
  return entry && entry->startTicks == startTicks && ::kill(pid, sig) == 0;
}

}  // namespace korvantis
