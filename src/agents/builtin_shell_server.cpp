#include "builtin_shell_server.h"

#include "base/log.h"
#include "base/paths.h"
#include "base/regex.h"
#include "base/text.h"

#include <QCoroSignal>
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

// Each stream keeps at most this many bytes; the agent sees 8,000 characters
// at most, and the rest of a flood is read and dropped.
constexpr qsizetype kCaptureLimit = 1024 * 1024;

struct Capture {
  QByteArray out;
  QByteArray err;
  bool ended = false;
  bool failedToStart = false;
};

void appendCapped(QByteArray& into, const QByteArray& bytes) {
  const qsizetype room = kCaptureLimit - into.size();
  if (room > 0) into.append(bytes.left(room));
}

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

  const ShellRunOutput run = co_await runProcess(command, checked, cancel, allowedDirectory_.has_value());
  if (run.startError)
    co_return MCPToolResult{QStringLiteral("run_command"), false,
                            QStringLiteral("Failed to start: ") + *run.startError};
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

QCoro::Task<ShellRunOutput> BuiltinShellServer::runProcess(QString command, QString workingFolder,
                                                           CancelToken cancel, bool withoutLinks) {
  if (cancel.isCancelled())
    co_return ShellRunOutput{QString(), QStringLiteral("Command cancelled"), -1, std::nullopt};
  auto opened = openFolder(workingFolder, withoutLinks);
  if (auto* why = std::get_if<QString>(&opened)) {
    ShellRunOutput failed;
    failed.startError = *why;
    co_return failed;
  }
  std::unique_ptr<OpenFolder> folder = std::move(std::get<std::unique_ptr<OpenFolder>>(opened));

  auto capture = std::make_shared<Capture>();
  auto* process = new QProcess;
  ProcessWait wait;
  process->setProgram(QStringLiteral("/bin/zsh"));
  process->setArguments({QStringLiteral("-lc"), command});
  const int folderFd = folder->fd();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), homeFolder());
  process->setProcessEnvironment(environment);
  process->setStandardInputFile(QProcess::nullDevice());
  // Its own process group, so that cancelling reaches the commands it
  // starts; its current folder the one held open.
  process->setChildProcessModifier([folderFd] {
    ::setpgid(0, 0);
    if (::fchdir(folderFd) != 0) {
      static const char message[] = "cannot enter the working directory\n";
      [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
      ::_exit(127);
    }
  });

  QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, capture] {
    appendCapped(capture->out, process->readAllStandardOutput());
  });
  QObject::connect(process, &QProcess::readyReadStandardError, process, [process, capture] {
    appendCapped(capture->err, process->readAllStandardError());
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
    // Cancelled while the child runs: interrupt, then ask it to terminate.
    // The process object goes away once the child has ended.
    const qint64 pid = process->processId();
    if (pid > 0) {
      for (int sig : {SIGINT, SIGTERM}) {
        if (::kill(-pid_t(pid), sig) != 0) ::kill(pid_t(pid), sig);
      }
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    if (process->state() == QProcess::NotRunning) process->deleteLater();
    co_return ShellRunOutput{QString(), QStringLiteral("Command cancelled"), -1, std::nullopt};
  }

  appendCapped(capture->out, process->readAllStandardOutput());
  appendCapped(capture->err, process->readAllStandardError());
  ShellRunOutput run;
  run.exitCode = process->exitCode();
  process->deleteLater();
  run.standardOutput = QString::fromUtf8(capture->out);
  run.standardError = QString::fromUtf8(capture->err);
  co_return run;
}

}  // namespace korvantis

#include "builtin_shell_server.moc"
