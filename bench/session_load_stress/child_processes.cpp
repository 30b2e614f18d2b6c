#include "child_processes.h"

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace korvantis::stress {

[[noreturn]] static void fail(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  std::exit(2);
}

// A child that dies of a signal (glibc's heap checks abort) first writes
// which thread got it and that thread's stack to its standard error, then
// dies of it as it would have (leaving a core where the limit allows one).
// Only calls that do not allocate: the heap may be what is broken.
static void writeNumber(long value) {
  char digits[24];
  int n = 0;
  do digits[sizeof digits - 1 - n++] = char('0' + value % 10);
  while ((value /= 10) > 0 && n < int(sizeof digits));
  ::write(2, digits + sizeof digits - n, size_t(n));
}

static void onFatalSignal(int sig) {
  const auto say = [](const char* text) { ::write(2, text, std::strlen(text)); };
  char thread[17] = {};
  ::prctl(PR_GET_NAME, thread, 0, 0, 0);
  say("\nfatal signal ");
  writeNumber(sig);
  say(" in thread ");
  writeNumber(long(::gettid()));
  say(" \"");
  say(thread);
  say("\":\n");
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void reportFatalSignals() {
  // backtrace() loads its unwinder on its first call, which allocates: done
  // here, not in the handler.
  void* frames[4];
  backtrace(frames, 4);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::signal(sig, onFatalSignal);
}

static QByteArray selfPath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) fail("cannot find this program's path");
  return QByteArray(path, n);
}

// The children's environment: this one's, with their data folder, the key,
// glibc's fatal messages on standard error (not the terminal), and no leak
// report at exit under ASan unless asked for.
static std::vector<QByteArray> childEnvironment(const QString& dataHome, const QByteArray& key) {
  std::map<QByteArray, QByteArray> values;
  for (char** e = environ; *e; ++e) {
    const QByteArray entry(*e);
    const qsizetype eq = entry.indexOf('=');
    if (eq > 0) values[entry.left(eq)] = entry.mid(eq + 1);
  }
  values["XDG_DATA_HOME"] = QFile::encodeName(dataHome);
  values["XDG_CONFIG_HOME"] = QFile::encodeName(dataHome + QStringLiteral("/config"));
  values["KORVANTIS_STRESS_KEY"] = key;
  values["LIBC_FATAL_STDERR_"] = "1";
  if (!values.count("ASAN_OPTIONS")) values["ASAN_OPTIONS"] = "detect_leaks=0";
  std::vector<QByteArray> out;
  for (const auto& [name, value] : values) out.push_back(name + '=' + value);
  return out;
}

Spawned spawnChild(const QList<QByteArray>& args, const QString& dataHome, const QByteArray& key,
                   const QString& outFile, const QString& errFile) {
  static const QByteArray self = selfPath();
  std::vector<QByteArray> env = childEnvironment(dataHome, key);
  std::vector<char*> envp;
  for (QByteArray& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  QList<QByteArray> argList = {self};
  argList += args;
  std::vector<char*> argv;
  for (QByteArray& a : argList) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int pipeFds[2] = {-1, -1};
  const QByteArray out = QFile::encodeName(outFile), err = QFile::encodeName(errFile);
  if (outFile.isEmpty()) {
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) fail("cannot make a pipe");
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // In its own folder, where a core it leaves goes.
  const QByteArray home = QFile::encodeName(dataHome);
  posix_spawn_file_actions_addchdir_np(&actions, home.constData());
  Spawned child;
  const int failed = ::posix_spawn(&child.pid, self.constData(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) fail("cannot start a child process");
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  child.output = pipeFds[0];
  return child;
}

QByteArray readLine(int fd, QByteArray* buffer, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    const qsizetype newline = buffer->indexOf('\n');
    if (newline >= 0) {
      const QByteArray line = buffer->left(newline);
      buffer->remove(0, newline + 1);
      return line;
    }
    const int left = timeoutMs - int(timer.elapsed());
    if (left <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    buffer->append(chunk, n);
  }
}

QString signalName(int sig) {
  const char* name = sigabbrev_np(sig);
  return name ? QStringLiteral("SIG") + QString::fromLatin1(name) : QString::number(sig);
}

QByteArray tail(const QString& path, int lines) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QList<QByteArray> all = f.readAll().split('\n');
  while (!all.isEmpty() && all.last().isEmpty()) all.removeLast();
  return all.mid(qMax<qsizetype>(0, all.size() - lines)).join("\n    ");
}

}  // namespace korvantis::stress
