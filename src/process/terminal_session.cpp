#include "terminal_session.h"

#include "base/text.h"
#include "process/terminal_pty_reader.h"

#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvantis {

// The shell's process: watches for its end without blocking (a pidfd, or
// polling where the kernel has none) and reaps it. After stop it lives on by
// itself until the shell is gone, killing it if it ignores the terminate
// request, then deletes itself.
class ShellProcess : public QObject {
 public:
  ShellProcess(pid_t pid, std::function<void(ShellProcess*)> onExit)
      : pid_(pid), onExit_(std::move(onExit)) {
#ifdef SYS_pidfd_open
    pidfd_ = int(::syscall(SYS_pidfd_open, pid, 0));
#endif
    if (pidfd_ >= 0) {
      ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
      auto* notifier = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
      connect(notifier, &QSocketNotifier::activated, this, [this] { poll(); });
    } else {
      auto* timer = new QTimer(this);
      connect(timer, &QTimer::timeout, this, [this] { poll(); });
      timer->start(100);
    }
  }
  ~ShellProcess() override {
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  pid_t pid() const { return pid_; }

  // Asks the shell to end; kills it when it is still there after a while.
  void terminate() {
    if (exited_) return;
    ::kill(pid_, SIGTERM);
    QTimer::singleShot(3000, this, [this] {
      if (!exited_) ::kill(pid_, SIGKILL);
    });
  }

  // Stops reporting to the session; the process object frees itself once
  // the child is reaped.
  void detach() {
    detached_ = true;
    if (exited_) deleteLater();
  }

 private:
  void poll() {
    if (exited_) return;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return;
    exited_ = true;
    for (QObject* child : children()) child->deleteLater();  // the notifier or the timer
    if (onExit_) onExit_(this);
    if (detached_) deleteLater();
  }

  pid_t pid_;
  int pidfd_ = -1;
  bool exited_ = false;
  bool detached_ = false;
  std::function<void(ShellProcess*)> onExit_;
};

namespace {

// How long the ended notice waits for the last output of the shell.
constexpr int kNoticeWaitMs = 250;

QString preferredLanguage() {
  const char* wanted = "en_US.UTF-8";
  locale_t probe = ::newlocale(LC_ALL_MASK, wanted, locale_t(nullptr));
  if (probe) {
    ::freelocale(probe);
    return QString::fromLatin1(wanted);
  }
  return QStringLiteral("C.UTF-8");
}

bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimmedBlanks(const QString& text) {
  qsizetype start = 0, end = text.size();
  while (start < end && isBlank(text[start])) ++start;
  while (end > start && isBlank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

// Everything the child needs, built before fork: after fork only
// async-signal-safe calls are allowed.
struct ExecPlan {
  QByteArray path;
  std::vector<QByteArray> argStore, envStore;
  std::vector<char*> argv, envp;
};

ExecPlan makeExecPlan(const QString& shell) {
  ExecPlan plan;
  plan.path = shell.toLocal8Bit();
  plan.argStore = {plan.path, QByteArrayLiteral("-l")};
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
  env.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
  env.insert(QStringLiteral("LANG"), preferredLanguage());
  for (const QString& entry : env.toStringList()) plan.envStore.push_back(entry.toLocal8Bit());
  for (QByteArray& a : plan.argStore) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  for (QByteArray& e : plan.envStore) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);
  return plan;
}

// Moves a descriptor to 3 or above (when the program was started with a
// standard stream closed, a new descriptor can be 0, 1 or 2). Keeps
// close-on-exec.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

// Starts the shell in a session of its own with the terminal as its
// controlling terminal (so that ^C reaches the foreground job): opened by
// its path right after the new session begins, the terminal becomes it.
// Signals start from their default handling and an empty mask, and no other
// descriptor of ours is inherited. The program's pages are never copied
// (the child shares them until it runs the shell), so a start costs the
// window's thread the same however large the program has grown. Returns 0
// or the error of the start.
int spawnShell(const ExecPlan& plan, const char* slavePath, pid_t& pid) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_init(&actions);
  sigset_t all, none;
  ::sigfillset(&all);
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slavePath, O_RDWR, 0);
  ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  const int error = ::posix_spawn(&pid, plan.path.constData(), &actions, &attributes,
                                  plan.argv.data(), plan.envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  return error;
}

}  // namespace

TerminalSession::TerminalSession(QObject* parent) : QObject(parent) {}

TerminalSession::~TerminalSession() {
  noticeWaiting_ = false;
  if (process_) {
    process_->terminate();
    process_->detach();
  }
  closeMaster();
}

qint64 TerminalSession::processId() const { return process_ ? process_->pid() : 0; }

QString TerminalSession::endedNotice() {
  return QStringLiteral("\n[Session ended. Press \u21B5 to restart.]\n");
}

void TerminalSession::setRunning(bool running) {
  if (isRunning_ == running) return;
  isRunning_ = running;
  Q_EMIT isRunningChanged(running);
}

void TerminalSession::emitError(const QString& text) {
  StyledText chunk;
  chunk.append(text, terminalTextFormat(QColor::fromRgbF(0.97f, 0.33f, 0.34f)));
  Q_EMIT outputChunks(chunk);
}

void TerminalSession::emitNotice(const QString& text) {
  StyledText chunk;
  chunk.append(text, terminalTextFormat(QColor::fromRgbF(0.45f, 0.45f, 0.45f)));
  Q_EMIT outputChunks(chunk);
}

void TerminalSession::start(const QString& shell) {
  if (isRunning_) return;

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    emitError(QStringLiteral("Failed to create PTY\n"));
    return;
  }
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ::close(master);
    emitError(QStringLiteral("Failed to create PTY\n"));
    return;
  }
  char nameBuffer[256];
  QStringDecoder nameDecoder(QStringDecoder::Utf8);
  const QString slavePath = ::ptsname_r(master, nameBuffer, sizeof nameBuffer) == 0
                                ? nameDecoder.decode(QByteArrayView(nameBuffer))
                                : QString();
  if (slavePath.isEmpty() || nameDecoder.hasError()) {
    ::close(master);
    emitError(QStringLiteral("Failed to get slave PTY name\n"));
    return;
  }
  const int slave = aboveStandardStreams(::open(nameBuffer, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave < 0) {
    ::close(master);
    emitError(QStringLiteral("Failed to open slave PTY: ") + slavePath + QLatin1Char('\n'));
    return;
  }
  struct winsize size;
  std::memset(&size, 0, sizeof size);
  size.ws_row = kRows;
  size.ws_col = kColumns;
  ::ioctl(master, TIOCSWINSZ, &size);

  const ExecPlan plan = makeExecPlan(shell);
  pid_t pid = 0;
  const int startError = spawnShell(plan, nameBuffer, pid);
  ::close(slave);
  if (startError != 0) {
    ::close(master);
    emitError(QStringLiteral("Failed to start %1: %2\n")
                  .arg(shell, QString::fromLocal8Bit(std::strerror(startError))));
    return;
  }

  // A shell that ended by itself left its terminal open; close it now.
  closeMaster();
  masterFD_ = master;
  ::fcntl(masterFD_, F_SETFL, ::fcntl(masterFD_, F_GETFL) | O_NONBLOCK);

  if (process_) {
    // The old shell ended, or at least left its terminal: it goes for good.
    process_->terminate();
    process_->detach();
  }
  QPointer<TerminalSession> self(this);
  process_ = new ShellProcess(pid, [self](ShellProcess* shell) {
    if (self) self->shellEnded(shell);
  });
  setRunning(true);

  readerDone_ = false;
  noticeWaiting_ = false;
  reader_ = std::make_unique<PtyReader>(
      masterFD_, this,
      [this](const QList<ANSIRendered>& parts, bool finished) { deliver(parts, finished); });
  writeNotifier_ = new QSocketNotifier(masterFD_, QSocketNotifier::Write, this);
  writeNotifier_->setEnabled(false);
  connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { flushWrites(); });
}

void TerminalSession::shellEnded(ShellProcess* shell) {
  // A shell that was stopped and has been replaced by a new one since says nothing.
  if (process_ && process_ != shell) return;
  if (process_ == shell) setRunning(false);
  if (process_ == shell && !readerDone_) {
    // Show what the shell wrote last before the notice; the reader ends
    // when the terminal has no other side any more.
    noticeWaiting_ = true;
    QTimer::singleShot(kNoticeWaitMs, this, [this] {
      if (noticeWaiting_) postNotice();
    });
    return;
  }
  emitNotice(endedNotice());
}

void TerminalSession::postNotice() {
  noticeWaiting_ = false;
  emitNotice(endedNotice());
}

void TerminalSession::deliver(const QList<ANSIRendered>& parts, bool finished) {
  for (const ANSIRendered& part : parts) {
    if (part.clearRequested) Q_EMIT clearScreen();
    if (!part.text.isEmpty()) Q_EMIT outputChunks(part.text);
  }
  if (finished) {
    readerDone_ = true;
    setRunning(false);
    if (noticeWaiting_) postNotice();
  }
}

void TerminalSession::stop() {
  if (process_) {
    process_->terminate();
    process_->detach();
  }
  closeMaster();
  // The old shell's end is still reported (as the notice) through its watcher.
  process_ = nullptr;
  setRunning(false);
}

void TerminalSession::closeMaster() {
  reader_.reset();  // stops and joins the reading thread at once
  readerDone_ = true;
  if (noticeWaiting_) postNotice();
  delete writeNotifier_;
  writeNotifier_ = nullptr;
  writeQueue_.clear();
  if (masterFD_ >= 0) {
    ::close(masterFD_);
    masterFD_ = -1;
  }
}

void TerminalSession::send(const QString& text) {
  if (masterFD_ < 0 || !isRunning_) return;
  trackInput(text);
  write(text.toUtf8());
}

void TerminalSession::write(const QByteArray& data) {
  if (masterFD_ < 0) return;
  writeQueue_ += data;
  flushWrites();
}

void TerminalSession::flushWrites() {
  // The terminal takes a limited amount at once; the rest waits until it can
  // take more, without blocking the main thread.
  while (!writeQueue_.isEmpty()) {
    const ssize_t r = ::write(masterFD_, writeQueue_.constData(), size_t(writeQueue_.size()));
    if (r > 0) {
      writeQueue_.remove(0, r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    writeQueue_.clear();  // the terminal is gone
    break;
  }
  if (writeNotifier_) writeNotifier_->setEnabled(!writeQueue_.isEmpty());
}

void TerminalSession::trackInput(const QString& text) {
  for (QChar c : text) {
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      const std::optional<QString> name = commandName(trimmedBlanks(inputLineBuffer_));
      inputLineBuffer_.clear();
      if (name && !name->isEmpty()) Q_EMIT commandEntered(*name);
    } else if (c == QChar(0x7F)) {
      if (!inputLineBuffer_.isEmpty())
        inputLineBuffer_ = firstGraphemes(inputLineBuffer_, graphemeCount(inputLineBuffer_) - 1);
    } else {
      inputLineBuffer_ += c;
    }
  }
}

std::optional<QString> TerminalSession::commandName(const QString& line) {
  QStringList pieces;
  QString current;
  for (QChar c : line) {
    if (isBlank(c)) {
      if (!current.isEmpty()) pieces << current;
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.isEmpty()) pieces << current;
  for (QString piece : pieces) {
    if (piece.contains(QLatin1Char('='))) continue;
    while (piece.size() > 1 && piece.endsWith(QLatin1Char('/'))) piece.chop(1);
    const qsizetype slash = piece.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 && piece.size() > 1 ? piece.mid(slash + 1) : piece;
  }
  return std::nullopt;
}

}  // namespace korvantis
