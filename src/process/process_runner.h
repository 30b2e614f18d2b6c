#pragma once
// Running a command-line program for a task and waiting for its outcome.
//
// A run resolves the command on the extended search path, starts it through
// "/usr/bin/env" in the home folder with an edited environment (standard input
// from /dev/null), keeps standard output and standard error apart, can hand
// each decoded chunk to the caller while the child runs, and ends exactly one
// way: the child's own end (a result), the time-out, the caller's cancellation,
// or a failed launch.
#include "base/cancel_token.h"
#include "base/clock.h"
#include "model/app_language.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace korvantis {

struct ProcessCommandResult {
  // Everything the child wrote to each stream, decoded as UTF-8; bytes that
  // are not valid UTF-8 become U+FFFD instead of the text being dropped.
  QString stdoutText;
  QString stderrText;
  // The exit status, or the signal number for a child ended by a signal.
  qint32 exitCode = 0;
};

enum class ProcessRunnerError {
  commandTimedOut,
  commandFailedToStart,
  commandCancelled,
  // An argument is longer than the system takes for one argument (128 KiB),
  // or all of them together exceed the system's limit; nothing was started.
  commandArgumentTooLong,
};

// The user-facing sentence for a run that was refused because an argument
// (usually the prompt) is too long.
QString argumentTooLongMessage(AppLanguage language);

// The outcome of a run: a result, or one error and no result.
struct ProcessRunOutcome {
  std::optional<ProcessCommandResult> result;
  std::optional<ProcessRunnerError> error;

  bool ok() const { return result.has_value(); }
  static ProcessRunOutcome success(ProcessCommandResult r) { return {std::move(r), std::nullopt}; }
  static ProcessRunOutcome failure(ProcessRunnerError e) { return {std::nullopt, e}; }
};

// Receives one decoded chunk; isStderr is false for standard output. Called on
// a background thread, one chunk at a time for a run (in the order the bytes
// were read), never after the run has ended; a chunk may be any part of a
// line. Callers move changes of shared or visible state to the main thread.
using ProcessOutputHandler = std::function<void(const QString& text, bool isStderr)>;

class ProcessRunning {
 public:
  virtual ~ProcessRunning() = default;
  // `timeout` in seconds, counted from just after the launch. Cancelling the
  // token stops the child (interrupt, a short grace, terminate).
  virtual QCoro::Task<ProcessRunOutcome> run(QString command, QStringList arguments, double timeout,
                                             CancelToken cancel = CancelToken()) = 0;
  virtual QCoro::Task<ProcessRunOutcome> runStreaming(QString command, QStringList arguments,
                                                      double timeout, ProcessOutputHandler onOutput,
                                                      CancelToken cancel = CancelToken()) = 0;
  // The same run in `workingFolder` instead of the home folder. Runners that
  // start no real process ignore the folder.
  virtual QCoro::Task<ProcessRunOutcome> runInFolder(QString workingFolder, QString command,
                                                     QStringList arguments, double timeout,
                                                     CancelToken cancel = CancelToken());
};

// How ProcessRunner::runWith starts a child. Left as they are, the options
// start it as run() does, except in the program's own current folder.
struct ProcessLaunchOptions {
  // The folder the child starts in; empty: the program's own current folder.
  QString workingFolder;
  // The program's environment unchanged, instead of the one the runs edit.
  bool inheritEnvironment = false;
  // Standard error joins standard output, in the order written; the result's
  // stdoutText holds both.
  bool mergeOutput = false;
  // Whatever the child started that is left when the child ends after a
  // stop is killed at once, instead of getting the terminate signal when
  // the grace is over.
  bool killGroupWhenStoppedChildEnds = false;
};

// Runs real child processes; the run is driven by the event loop of the thread
// that starts it, which is never blocked, and the output is decoded on a
// background thread. Any number of runs may proceed at
// once on one instance.
//
// Every child starts in a session, and so a process group, of its own: it
// has no terminal to ask on. A stop (the caller's cancellation, the
// time-out, the program's exit) ends everything the child started, also
// what has gone off into a session or group of its own (see RunTree): the
// child alone gets the interrupt at once, and time to end its own children;
// then what is left gets the terminate signal, and the kill when it
// outlives that. The stopped run reports its error at once, without
// waiting for any of this. A child that ends by itself leaves what it
// started as it is.
class ProcessRunner : public ProcessRunning {
 public:
  // Time-outs, grace periods and the last-resort kill are timed on `clock`.
  explicit ProcessRunner(Clock& clock = Clock::system());

  QCoro::Task<ProcessRunOutcome> run(QString command, QStringList arguments, double timeout,
                                     CancelToken cancel = CancelToken()) override;
  QCoro::Task<ProcessRunOutcome> runStreaming(QString command, QStringList arguments,
                                              double timeout, ProcessOutputHandler onOutput,
                                              CancelToken cancel = CancelToken()) override;
  QCoro::Task<ProcessRunOutcome> runInFolder(QString workingFolder, QString command,
                                             QStringList arguments, double timeout,
                                             CancelToken cancel = CancelToken()) override;

  // A run started as `options` says.
  QCoro::Task<ProcessRunOutcome> runWith(ProcessLaunchOptions options, QString command,
                                         QStringList arguments, double timeout,
                                         ProcessOutputHandler onOutput = ProcessOutputHandler(),
                                         CancelToken cancel = CancelToken());

  // Time the child has after its interrupt to end what it started, before
  // whatever is left gets the terminate signal.
  static constexpr qint64 kCancelGraceMs = 2000;
  static constexpr qint64 kTimeoutGraceMs = 2000;
  // Whatever of a stopped run is still alive this long after the terminate
  // signal is killed, so that every child is reaped.
  static constexpr qint64 kKillAfterTerminateMs = 5000;
  // How often a stopped run's processes are looked at (what they have
  // started meanwhile taken in) until none is left.
  static constexpr qint64 kTreeCheckMs = 100;

  // Children started by any runner and not yet reaped (for tests and shutdown).
  static int runningChildCount();
  // Runs started on this thread whose child has ended by itself while their
  // outcome (the rest of the output, the exit) is still on its way to the
  // caller: a run stopped now would lose an end that is already there.
  static int endingRunCount();

 private:
  QCoro::Task<ProcessRunOutcome> start(ProcessLaunchOptions options, QString command, QStringList arguments,
                                       double timeout, ProcessOutputHandler onOutput, CancelToken cancel);

  Clock& clock_;
};

}  // namespace korvantis
