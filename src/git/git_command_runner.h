#pragma once
// How the git tab runs its commands: every line goes to the built-in shell
// tool server in the tab's folder, with a time-out on the program's clock.
// Commands that write the index run one at a time, in the order asked.
#include "base/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace korvantis {

// What one command gave back.
struct GitCommandResult {
  QString text;        // the tool server's framed text ("Exit code: N" line, output, cut)
  QByteArray output;   // the command's own standard output, whole up to the limit
  bool succeeded = false;  // it ran and ended with exit code 0
  bool outputCut = false;  // the output passed the runner's limit and was cut there
  bool timedOut = false;   // stopped by its time-out
};

// Holders of the index take turns: each waits for the one before it.
class GitIndexTurns {
 public:
  class Turn {
   public:
    Turn() = default;
    explicit Turn(std::shared_ptr<QObject> gate) : gate_(std::move(gate)) {}
    Turn(Turn&&) = default;
    Turn& operator=(Turn&&) = default;
    ~Turn();

   private:
    std::shared_ptr<QObject> gate_;
  };
  // Resolves once every turn asked for before has ended.
  QCoro::Task<Turn> wait();

 private:
  std::shared_ptr<QObject> last_;
};

class GitCommandRunner {
 public:
  static constexpr qint64 kCommandTimeoutMs = 120'000;
  static constexpr qint64 kRemoteTimeoutMs = 600'000;
  // What is kept of a command's standard output.
  static constexpr qsizetype kOutputLimit = 64 * 1024 * 1024;

  // `folder` is asked for the working folder when a command starts.
  GitCommandRunner(std::function<QString()> folder, Clock& clock);

  // Runs "git", the words and, when paths are given, "--" and each path as
  // a top-relative literal pathspec. With `writesIndex` the command waits
  // for its turn at the index.
  QCoro::Task<GitCommandResult> runGit(QStringList words, QList<QByteArray> paths = {},
                                       bool writesIndex = false, qint64 timeoutMs = kCommandTimeoutMs);
  // The same for a read whose output may run to tens of megabytes (a diff):
  // git writes it to a private temporary file, which is read, up to the
  // limit, and removed off the window's thread. Where no such file can be
  // made, the output comes back as for runGit().
  QCoro::Task<GitCommandResult> runGitReadingOffThread(QStringList words, QList<QByteArray> paths = {});
  // Runs a whole command line as given.
  QCoro::Task<GitCommandResult> runLine(QString line, qint64 timeoutMs = kRemoteTimeoutMs);

  // The command line runGit() hands to the shell.
  static QString commandLine(const QStringList& words, const QList<QByteArray>& paths = {});
  // ":(top,literal)" + the path: only that file, named from the repository's top.
  static QByteArray pathspec(const QByteArray& path);

  Clock& clock() const { return *clock_; }
  qsizetype outputLimit() const { return outputLimit_; }
  void setOutputLimit(qsizetype bytes) { outputLimit_ = bytes; }

 private:
  static QCoro::Task<GitCommandResult> run(QString line, QString folder, Clock* clock, qint64 timeoutMs,
                                           qsizetype outputLimit, bool outputToFile = false);

  std::function<QString()> folder_;
  Clock* clock_;
  qsizetype outputLimit_ = kOutputLimit;
  std::shared_ptr<GitIndexTurns> turns_ = std::make_shared<GitIndexTurns>();
};

}  // namespace korvantis
