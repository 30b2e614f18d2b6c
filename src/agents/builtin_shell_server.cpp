#include "builtin_shell_server.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/regex.h"
#include "base/text.h"

#include <QCoroSignal>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <variant>

namespace korvantis {

namespace {

// Each stream keeps at most `limit` bytes (for agents, who see 8,000
// characters at most, 1 MiB); the rest of a flood is read and dropped.
struct Capture {
  QByteArray out;
  QByteArray err;
  qsizetype limit = 0;
  bool ended = false;
  bool failedToStart = false;

  void append(QByteArray& into, const QByteArray& bytes) const {
    const qsizetype room = limit - into.size();
    if (room > 0) into.append(bytes.size() <= room ? bytes : bytes.left(room));
  }
};

// Released once, by the child's end, its failure to start or cancellation.
class ProcessWait : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void released();
};

// A folder held open: the child starts in it by its descriptor, so that no
// link put in place of a folder on its path after the check can lead the
// child elsewhere.
class OpenFolder {
 public:
  OpenFolder() = default;
  explicit OpenFolder(int fd) : fd_(fd) {}
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Opens the folder, or gives why it cannot. `withoutLinks`: the path has its
// links resolved already, and each of its folders is opened in the one
// before without following a link, so one that has become a link since
// fails to open.
std::variant<std::unique_ptr<OpenFolder>, QString> openFolder(const QString& path, bool withoutLinks) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  const auto failure = [&path](int error) {
    return QStringLiteral("cannot enter the working directory '") + path + QStringLiteral("': ") +
           errnoText(error);
  };
  if (!withoutLinks || !path.startsWith(QLatin1Char('/'))) {
    const int fd = ::open(QFile::encodeName(path).constData(), kFlags);
    if (fd < 0) return failure(errno);
    return std::make_unique<OpenFolder>(fd);
  }
  auto folder = std::make_unique<OpenFolder>(::open("/", kFlags));
  if (folder->fd() < 0) return failure(errno);
  for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    const int fd = ::openat(folder->fd(), QFile::encodeName(name).constData(), kFlags | O_NOFOLLOW);
    if (fd < 0) return failure(errno);
    folder = std::make_unique<OpenFolder>(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failure(errno);
    if (!S_ISDIR(info.st_mode)) return failure(ENOTDIR);
  }
  return folder;
}

// What a confined shell says, with its exit status, when its current folder
// is not the one held open for it.
const QLatin1String kFolderReplacedLine("working directory is not the folder that was checked");
constexpr int kFolderReplacedStatus = 126;

// The line a confined shell runs: first, once its profile has run and right
// before the command, the shell compares its current folder with the folder
// held open on descriptor `folderFd` (device and inode, through /proc, which
// follows no name) and runs nothing when they differ; then it closes that
// descriptor, so the command does not inherit it. The command follows on a
// line of its own, as it was given.
QString confinedLine(const QString& command, int folderFd) {
  return QStringLiteral("() { [[ . -ef /proc/self/fd/$1 ]] || { builtin print -r -u2 -- '") + kFolderReplacedLine +
         QStringLiteral("'; builtin exit ") + QString::number(kFolderReplacedStatus) +
         QStringLiteral(" }; local fd=$1; exec {fd}<&- } ") + QString::number(folderFd) + QLatin1Char('\n') +
         command;
}

bool saysFolderReplaced(int exitCode, const QString& standardError) {
  return exitCode == kFolderReplacedStatus &&
         standardError.endsWith(kFolderReplacedLine + QLatin1Char('\n'));
}

struct CompiledRule {
  QRegularExpression regex;
  QString reason;
};

const QList<CompiledRule>& compiledRules() {
  static const QList<CompiledRule> rules = [] {
    QList<CompiledRule> list;
    for (const auto& rule : BuiltinShellServer::blockedPatterns()) {
      QRegularExpression re = makeRegex(rule.pattern, QRegularExpression::CaseInsensitiveOption);
      if (!re.isValid()) continue;
      re.optimize();
      list.append({re, rule.reason});
    }
    return list;
  }();
  return rules;
}

}  // namespace

QString resolvedFolderPath(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isPathInside(const QString& path, const QString& folder) {
  if (path == folder) return true;
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(prefix);
}

BuiltinShellServer::BuiltinShellServer(QString workingDirectory,
                                       std::optional<QString> allowedDirectory)
    : workingDirectory_(std::move(workingDirectory)), allowedDirectory_(std::move(allowedDirectory)) {}

QList<MCPTool> BuiltinShellServer::tools() const {
  return {MCPTool{QStringLiteral("run_command"),
                  QStringLiteral("Execute a shell command and return output"),
                  {MCPToolParam{QStringLiteral("command"), QStringLiteral("string"),
                                QStringLiteral("Shell command to run"), true},
                   MCPToolParam{QStringLiteral("cwd"), QStringLiteral("string"),
                                QStringLiteral("Working directory (optional)"), false}}}};
}

const QList<BuiltinShellServer::BlockedPattern>& BuiltinShellServer::blockedPatterns() {
  static const QList<BlockedPattern> patterns = {
      {QStringLiteral(R"(rm\s+-rf\s+(/|~|\$HOME))"), QStringLiteral("destructive rm")},
      {QStringLiteral("mkfs"), QStringLiteral("mkfs")},
      {QStringLiteral(R"(dd\s+if=)"), QStringLiteral("dd")},
      {QStringLiteral(R"(:\(\)\{\s*:\|:&\s*\};:)"), QStringLiteral("fork bomb")},
      {QStringLiteral(R"(bash\s+-i\s+>&\s*/dev/tcp)"), QStringLiteral("reverse shell")},
      {QStringLiteral(R"(nc\s+-[ec])"), QStringLiteral("reverse shell nc")},
      {QStringLiteral(R"(chmod\s+777\s+/)"), QStringLiteral("chmod 777 /")},
      {QStringLiteral(R"(>\s*/dev/sd[a-z])"), QStringLiteral("/dev/sda write")},
      {QStringLiteral(R"(curl\s.*\|\s*sh)"), QStringLiteral("pipe curl to sh")},
      {QStringLiteral(R"(curl\s.*\|\s*bash)"), QStringLiteral("pipe curl to bash")},
      {QStringLiteral(R"(wget\s.*\|\s*sh)"), QStringLiteral("pipe wget to sh")},
      {QStringLiteral(R"(wget\s.*\|\s*bash)"), QStringLiteral("pipe wget to bash")},
  };
  return patterns;
}

std::optional<QString> BuiltinShellServer::securityCheck(const QString& command,
                                                         const QString& workingFolder,
                                                         QString* checkedFolder) const {
  const QString lowered = command.toLower();
  for (const CompiledRule& rule : compiledRules()) {
    if (!rule.regex.match(lowered).hasMatch()) continue;
    logLine(QStringLiteral("[Security] Blocked command: ") + command + QStringLiteral(" (reason: ") +
            rule.reason + QStringLiteral(")"));
    return QStringLiteral("Command blocked by security filter: ") + rule.reason;
  }
  // The system's calls end a path at a NUL character, so the folder checked
  // would not be the folder entered.
  if (workingFolder.contains(QChar(0))) {
    logLine(QStringLiteral("[Security] Blocked command: ") + command +
            QStringLiteral(" (reason: NUL character in working directory)"));
    return QStringLiteral("Command blocked: working directory contains a NUL character");
  }
  if (!allowedDirectory_) return std::nullopt;
  const QString folder = resolvedFolderPath(workingFolder);
  const QString allowed = resolvedFolderPath(*allowedDirectory_);
  if (isPathInside(folder, allowed)) {
    if (checkedFolder) *checkedFolder = folder;
    return std::nullopt;
  }
  logLine(QStringLiteral("[Security] Blocked command: ") + command +
          QStringLiteral(" (reason: outside allowed directory ") + allowed + QStringLiteral(")"));
  return QStringLiteral("Command blocked: working directory '") + folder +
         QStringLiteral("' is outside allowed project directory");
}

QString BuiltinShellServer::folderReplacedRefusal(const QString& command, const QString& folder) {
  logLine(QStringLiteral("[Security] Blocked command: ") + command +
          QStringLiteral(" (reason: working directory replaced after the check: ") + folder + QStringLiteral(")"));
  return QStringLiteral("Command blocked: working directory '") + folder +
         QStringLiteral("' was replaced after it was checked");
}

QCoro::Task<MCPToolResult> BuiltinShellServer::call(QString tool, MCPArguments arguments,
                                                    CancelToken cancel) const {
  return execute(std::move(tool), std::move(arguments), std::move(cancel));
}

QCoro::Task<MCPToolResult> BuiltinShellServer::execute(QString tool, MCPArguments arguments,
                                                       CancelToken cancel) const {
  const QString command = arguments.value(QStringLiteral("command"));
  if (tool != QLatin1String("run_command") || command.isEmpty())
    co_return MCPToolResult{tool, false, QStringLiteral("Missing command")};

  // A relative "cwd" is taken inside the working folder; an empty one means none.
  QString folder = workingDirectory_;
  const QString cwd = arguments.value(QStringLiteral("cwd"));
  if (!cwd.isEmpty()) folder = QDir::isAbsolutePath(cwd) ? cwd : workingDirectory_ + QLatin1Char('/') + cwd;

  // Confined, the child starts in the very folder that was checked, its links
  // resolved once and the folders on its path opened without following a
  // link, so that a link put in place after the check cannot lead it out.
  QString checked = folder;
  if (std::optional<QString> refusal = securityCheck(command, folder, &checked))
    co_return MCPToolResult{QStringLiteral("run_command"), false, *refusal};

  ShellRunLimits limits;
  limits.confined = allowedDirectory_.has_value();
  const ShellRunOutput run = co_await runProcess(command, checked, cancel, limits);
  if (run.startError)
    co_return MCPToolResult{QStringLiteral("run_command"), false,
                            QStringLiteral("Failed to start: ") + *run.startError};
  if (run.folderReplaced) co_return MCPToolResult{QStringLiteral("run_command"), false, folderReplacedRefusal(command, checked)};
  co_return MCPToolResult{QStringLiteral("run_command"), run.exitCode == 0, composeOutput(run)};
}

QString BuiltinShellServer::composeOutput(const ShellRunOutput& run) {
  QString text = run.standardOutput;
  if (!run.standardError.isEmpty()) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += QStringLiteral("STDERR: ") + run.standardError;
  }
  if (text.isEmpty()) text = QStringLiteral("(no output)");
  text = truncateGraphemes(text, kOutputLimit, QStringLiteral("... (truncated)"));
  return QStringLiteral("Exit code: ") + QString::number(run.exitCode) + QLatin1Char('\n') + text;
}

QCoro::Task<ShellCommandRun> BuiltinShellServer::executeCommand(QString command, CancelToken cancel,
                                                                Clock* clock, qsizetype captureLimit) const {
  ShellCommandRun outcome;
  if (command.isEmpty()) {
    outcome.result = MCPToolResult{QStringLiteral("run_command"), false, QStringLiteral("Missing command")};
    co_return outcome;
  }
  QString checked = workingDirectory_;
  if (std::optional<QString> refusal = securityCheck(command, workingDirectory_, &checked)) {
    outcome.result = MCPToolResult{QStringLiteral("run_command"), false, *refusal};
    co_return outcome;
  }
  ShellRunLimits limits;
  limits.captureLimit = captureLimit;
  limits.keepRawOutput = true;
  limits.clock = clock;
  limits.confined = allowedDirectory_.has_value();
  ShellRunOutput run = co_await runProcess(command, checked, cancel, limits);
  if (run.startError) {
    outcome.result = MCPToolResult{QStringLiteral("run_command"), false,
                                   QStringLiteral("Failed to start: ") + *run.startError};
    co_return outcome;
  }
  if (run.folderReplaced) {
    outcome.result = MCPToolResult{QStringLiteral("run_command"), false, folderReplacedRefusal(command, checked)};
    co_return outcome;
  }
  outcome.result = MCPToolResult{QStringLiteral("run_command"), run.exitCode == 0, composeOutput(run)};
  outcome.standardOutput = std::move(run.rawStandardOutput);
  outcome.standardError = run.standardError;
  outcome.exitCode = run.exitCode;
  outcome.ran = true;
  outcome.crashed = run.crashed;
  outcome.cancelled = run.cancelled;
  co_return outcome;
}

namespace {

// As much of a long standard output, decoded, as the framed text can show:
// a prefix that holds more characters than the cut keeps gives the same
// framed text as the whole.
QString framedPrefix(const QByteArray& bytes) {
  constexpr qsizetype kPrefixBytes = 64 * 1024;
  if (bytes.size() <= kPrefixBytes) return QString::fromUtf8(bytes);
  const QString prefix = QString::fromUtf8(bytes.left(kPrefixBytes));
  if (graphemeCount(prefix) > BuiltinShellServer::kOutputLimit + 1) return prefix;
  return QString::fromUtf8(bytes);
}

// Asks the child's session to stop; kills what is left of it after the
// grace, also the commands it started when the shell itself has ended (the
// session's number stays taken while any of them is alive, so it names no
// one else). The process object goes away once the child has ended.
void stopChild(QProcess* process, Clock& clock) {
  const qint64 pid = process->processId();
  auto signalSession = [](qint64 leader, int sig) {
    if (::kill(-pid_t(leader), sig) != 0) ::kill(pid_t(leader), sig);
  };
  if (pid > 0) {
    for (int sig : {SIGINT, SIGTERM}) signalSession(pid, sig);
    QPointer<QProcess> guard(process);
    QObject* context = QCoreApplication::instance() ? QCoreApplication::instance() : static_cast<QObject*>(process);
    clock.schedule(BuiltinShellServer::kKillGraceMs, context, [guard, pid] {
      if (::kill(-pid_t(pid), SIGKILL) != 0 && guard && guard->state() != QProcess::NotRunning)
        ::kill(pid_t(pid), SIGKILL);
    });
  }
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  if (process->state() == QProcess::NotRunning) process->deleteLater();
}

}  // namespace

QCoro::Task<ShellRunOutput> BuiltinShellServer::runProcess(QString command, QString workingFolder,
                                                           CancelToken cancel, ShellRunLimits limits) {
  ShellRunOutput cancelledRun;
  cancelledRun.standardError = QStringLiteral("Command cancelled");
  cancelledRun.exitCode = -1;
  cancelledRun.cancelled = true;
  if (cancel.isCancelled()) co_return cancelledRun;
  auto opened = openFolder(workingFolder, limits.confined);
  if (auto* why = std::get_if<QString>(&opened)) {
    ShellRunOutput failed;
    failed.startError = *why;
    co_return failed;
  }
  std::unique_ptr<OpenFolder> folder = std::move(std::get<std::unique_ptr<OpenFolder>>(opened));

  auto capture = std::make_shared<Capture>();
  capture->limit = limits.captureLimit;
  auto* process = new QProcess;
  ProcessWait wait;
  const int folderFd = folder->fd();
  const bool confined = limits.confined;
  process->setProgram(QStringLiteral("/bin/zsh"));
  process->setArguments({QStringLiteral("-lc"), confined ? confinedLine(command, folderFd) : command});
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), homeFolder());
  // The shell takes PWD as its folder when PWD names the folder it starts
  // in; otherwise it works its folder's name out by walking up and enters
  // it again by that name.
  environment.insert(QStringLiteral("PWD"), workingFolder);
  process->setProcessEnvironment(environment);
  process->setStandardInputFile(QProcess::nullDevice());
  // A session of its own: cancelling reaches the commands it starts, and a
  // command that would ask on the terminal (a password, a host key) finds
  // none and fails at once instead of waiting for ever. Its current folder
  // is the one held open; confined, the shell keeps that descriptor to
  // check its folder against.
  process->setChildProcessModifier([folderFd, confined] {
    ::setsid();
    if (::fchdir(folderFd) != 0 || (confined && ::fcntl(folderFd, F_SETFD, 0) != 0)) {
      static const char message[] = "cannot enter the working directory\n";
      [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
      ::_exit(127);
    }
  });

  QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, capture] {
    capture->append(capture->out, process->readAllStandardOutput());
  });
  QObject::connect(process, &QProcess::readyReadStandardError, process, [process, capture] {
    capture->append(capture->err, process->readAllStandardError());
  });
  QObject::connect(process, &QProcess::finished, &wait, [capture, &wait] {
    capture->ended = true;
    Q_EMIT wait.released();
  });
  QObject::connect(process, &QProcess::errorOccurred, &wait,
                   [capture, &wait](QProcess::ProcessError e) {
                     if (e != QProcess::FailedToStart) return;
                     capture->failedToStart = true;
                     Q_EMIT wait.released();
                   });
  const QMetaObject::Connection onCancel =
      cancel.onCancel(&wait, [&wait] { Q_EMIT wait.released(); });

  process->start();
  folder.reset();  // the child has its own copy, or there is none
  if (!capture->ended && !capture->failedToStart && !cancel.isCancelled())
    co_await qCoro(&wait, &ProcessWait::released);
  QObject::disconnect(onCancel);

  if (capture->failedToStart) {
    ShellRunOutput failed;
    failed.startError = process->errorString();
    process->deleteLater();
    co_return failed;
  }
  if (!capture->ended) {
    stopChild(process, limits.clock ? *limits.clock : Clock::system());
    co_return cancelledRun;
  }

  capture->append(capture->out, process->readAllStandardOutput());
  capture->append(capture->err, process->readAllStandardError());
  ShellRunOutput run;
  run.exitCode = process->exitCode();
  run.crashed = process->exitStatus() == QProcess::CrashExit;
  process->deleteLater();
  if (limits.keepRawOutput) {
    run.standardOutput = framedPrefix(capture->out);
    run.rawStandardOutput = std::move(capture->out);
  } else {
    run.standardOutput = QString::fromUtf8(capture->out);
  }
  run.standardError = QString::fromUtf8(capture->err);
  run.folderReplaced = confined && !run.crashed && saysFolderReplaced(run.exitCode, run.standardError);
  co_return run;
}

}  // namespace korvantis

#include "builtin_shell_server.moc"
