#include "git_command_runner.h"

#include "agents/builtin_git_server.h"
#include "agents/builtin_shell_server.h"
#include "base/background_pool.h"
#include "base/paths.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QTemporaryFile>
#include <QtConcurrent>

namespace korvantis {

namespace {

class Gate : public QObject {
  Q_OBJECT
 public:
  bool open = false;
  void release() {
    if (open) return;
    open = true;
    Q_EMIT opened();
  }
 Q_SIGNALS:
  void opened();
};

// A new empty file of this user's own, for one command's output; its path,
// or nothing when none can be made.
QString newOutputFile() {
  const QString folder = privateTempFolder() + QStringLiteral("/git-output");
  if (!ensurePrivateFolder(folder)) return QString();
  QTemporaryFile file(folder + QStringLiteral("/output-XXXXXX"));
  file.setAutoRemove(false);
  return file.open() ? file.fileName() : QString();
}

struct FileOutput {
  QByteArray bytes;
  bool cut = false;
};

// The file's first `limit` bytes, and whether there were more; the file is
// removed.
FileOutput takeOutputFile(const QString& path, qsizetype limit) {
  FileOutput output;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    output.bytes = file.read(limit + 1);
    if (output.bytes.size() > limit) {
      output.bytes.truncate(limit);
      output.cut = true;
    }
  }
  QFile::remove(path);
  return output;
}

}  // namespace

GitIndexTurns::Turn::~Turn() {
  if (gate_) static_cast<Gate*>(gate_.get())->release();
}

QCoro::Task<GitIndexTurns::Turn> GitIndexTurns::wait() {
  std::shared_ptr<QObject> previous = last_;
  auto mine = std::make_shared<Gate>();
  last_ = mine;
  auto* before = static_cast<Gate*>(previous.get());
  if (before && !before->open) co_await qCoro(before, &Gate::opened);
  co_return Turn(std::move(mine));
}

GitCommandRunner::GitCommandRunner(std::function<QString()> folder, Clock& clock)
    : folder_(std::move(folder)), clock_(&clock) {}

QByteArray GitCommandRunner::pathspec(const QByteArray& path) { return QByteArrayLiteral(":(top,literal)") + path; }

QString GitCommandRunner::commandLine(const QStringList& words, const QList<QByteArray>& paths) {
  QString line = BuiltinGitServer::gitCommandLine(words);
  if (paths.isEmpty()) return line;
  line += QStringLiteral(" --");
  for (const QByteArray& path : paths) line += QLatin1Char(' ') + BuiltinGitServer::shellQuoteBytes(pathspec(path));
  return line;
}

QCoro::Task<GitCommandResult> GitCommandRunner::runGit(QStringList words, QList<QByteArray> paths,
                                                       bool writesIndex, qint64 timeoutMs) {
  // Nothing of the runner is read after a wait: the tab may have gone.
  const QString line = commandLine(words, paths);
  const QString folder = folder_();
  Clock* clock = clock_;
  const qsizetype limit = outputLimit_;
  std::shared_ptr<GitIndexTurns> turns = turns_;
  GitIndexTurns::Turn turn;
  if (writesIndex) turn = co_await turns->wait();
  co_return co_await run(line, folder, clock, timeoutMs, limit);
}

QCoro::Task<GitCommandResult> GitCommandRunner::runGitReadingOffThread(QStringList words, QList<QByteArray> paths) {
  return run(commandLine(words, paths), folder_(), clock_, kCommandTimeoutMs, outputLimit_, true);
}

QCoro::Task<GitCommandResult> GitCommandRunner::runLine(QString line, qint64 timeoutMs) {
  return run(std::move(line), folder_(), clock_, timeoutMs, outputLimit_);
}

QCoro::Task<GitCommandResult> GitCommandRunner::run(QString line, QString folder, Clock* clock, qint64 timeoutMs,
                                                    qsizetype outputLimit, bool outputToFile) {
  QString outputFile;
  if (outputToFile) {
    // ">|" writes over the file also where the user's shell keeps existing
    // files from being overwritten (noclobber).
    QFuture<QString> making = QtConcurrent::run(&backgroundPool(), newOutputFile);
    outputFile = co_await making;
    if (!outputFile.isEmpty())
      line += QStringLiteral(" >| ") + BuiltinGitServer::shellQuoteBytes(QFile::encodeName(outputFile));
  }
  const BuiltinShellServer shell(folder);
  CancelToken stop;
  auto timedOut = std::make_shared<bool>(false);
  QObject context;
  const ScheduledCallHandle timer = clock->schedule(timeoutMs, &context, [stop, timedOut] {
    *timedOut = true;
    stop.cancel();
  });
  // One byte more than the limit is kept, to tell an output that passed it
  // from one that just fits.
  const ShellCommandRun ran = co_await shell.executeCommand(line, stop, clock, outputLimit + 1);
  timer->cancel();
  GitCommandResult result;
  result.text = ran.result.output;
  result.output = ran.standardOutput;
  if (result.output.size() > outputLimit) {
    result.output.truncate(outputLimit);
    result.outputCut = true;
  }
  result.succeeded = ran.succeeded();
  result.timedOut = *timedOut && ran.cancelled;
  if (!outputFile.isEmpty()) {
    // Read and removed whatever became of the command.
    QFuture<FileOutput> reading = QtConcurrent::run(&backgroundPool(), takeOutputFile, outputFile, outputLimit);
    FileOutput taken = co_await reading;
    result.output = std::move(taken.bytes);
    result.outputCut = taken.cut;
  }
  co_return result;
}

}  // namespace korvantis

#include "git_command_runner.moc"
