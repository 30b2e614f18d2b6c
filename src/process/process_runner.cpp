#include "process_runner.h"

#include "base/paths.h"
#include "process/search_path.h"
#include "process/utf8_stream_decoder.h"

#include <QCoroSignal>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <unistd.h>

namespace korvantis {

namespace {

const QString kLauncher = QStringLiteral("/usr/bin/env");
// The kernel's limit for one argument or environment string, NUL included.
constexpr qsizetype kMaxArgumentBytes = 128 * 1024;

std::atomic<int> runningChildren{0};

// True when the argument vector and environment fit what exec accepts.
bool fitsExecLimits(const QStringList& argv, const QStringList& environment) {
  const long systemLimit = ::sysconf(_SC_ARG_MAX);
  qint64 total = 0;
  for (const QString& argument : argv) {
    const qsizetype bytes = QFile::encodeName(argument).size() + 1;
    if (bytes > kMaxArgumentBytes) return false;
    total += bytes + qint64(sizeof(char*));
  }
  for (const QString& entry : environment) total += entry.toUtf8().size() + 1 + qint64(sizeof(char*));
  return systemLimit <= 0 || total + qint64(sizeof(char*)) * 2 <= systemLimit;
}

QProcessEnvironment childEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PATH"),
             searchPathDirectories(env.value(QStringLiteral("PATH")), home).join(QLatin1Char(':')));
  env.insert(QStringLiteral("COLUMNS"), QStringLiteral("500"));
  env.insert(QStringLiteral("LINES"), QStringLiteral("50"));
  env.insert(QStringLiteral("HOME"), home);
  env.remove(QStringLiteral("CLAUDECODE"));
  env.remove(QStringLiteral("CLAUDE_CODE_ENTRYPOINT"));
  return env;
}

qint64 timeoutMs(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return 0;
  if (seconds > 1e9) return -1;  // effectively no time-out
  return qint64(std::ceil(seconds * 1000));
}

}  // namespace

// One run: owns the QProcess and lives until the child has been reaped and
// the awaiting side has taken the outcome (or gone away), then deletes itself.
// Everything happens on the thread that created it.
class ProcessRun : public QObject {
  Q_OBJECT
 public:
  ProcessRun(Clock& clock, QString program, QStringList arguments, QString home, double timeout,
             ProcessOutputHandler onOutput, CancelToken cancel)
      : clock_(clock),
        program_(std::move(program)),
        arguments_(std::move(arguments)),
        home_(std::move(home)),
        timeout_(timeout),
        onOutput_(std::move(onOutput)),
        cancel_(std::move(cancel)) {}

  ~ProcessRun() override {
    // Only reached once the child is gone (or never started).
    Q_ASSERT(!childAlive_);
    if (childAlive_) --runningChildren;
  }

  void start() {
    if (cancel_.isCancelled()) return complete(ProcessRunOutcome::failure(ProcessRunnerError::commandCancelled));
    QStringList argv{kLauncher, program_};
    argv += arguments_;
    const QProcessEnvironment env = childEnvironment(home_);
    if (!fitsExecLimits(argv, env.toStringList()))
      return complete(ProcessRunOutcome::failure(ProcessRunnerError::commandArgumentTooLong));

    process_ = new QProcess(this);
    process_->setProgram(kLauncher);
    process_->setArguments(argv.mid(1));
    process_->setProcessEnvironment(env);
    process_->setWorkingDirectory(home_);
    process_->setStandardInputFile(QProcess::nullDevice());
    connect(process_, &QProcess::readyReadStandardOutput, this, [this] { readChunk(false); });
    connect(process_, &QProcess::readyReadStandardError, this, [this] { readChunk(true); });
    connect(process_, &QProcess::finished, this, &ProcessRun::onFinished);
    connect(process_, &QProcess::errorOccurred, this, &ProcessRun::onError);
    cancelConnection_ = cancel_.onCancel(this, [this] {
      stop(ProcessRunnerError::commandCancelled, ProcessRunner::kCancelGraceMs);
    });
    process_->start();
    // The child exists from here on (its pid is known even before Qt reports
    // the start), so signals and the time-out do not wait for that report.
    if (process_->state() == QProcess::NotRunning) return;
    childAlive_ = true;
    ++runningChildren;
    const qint64 ms = timeoutMs(timeout_);
    if (ms >= 0 && phase_ == Phase::running)
      timeoutCall_ = clock_.schedule(ms, this, [this] {
        stop(ProcessRunnerError::commandTimedOut, ProcessRunner::kTimeoutGraceMs);
      });
  }

  bool isDone() const { return done_; }

  ProcessRunOutcome takeOutcome() {
    released_ = true;
    maybeDelete();
    return std::move(outcome_);
  }

  // The awaiting side is gone before the end: stop the child quietly.
  void abandon() {
    onOutput_ = nullptr;
    released_ = true;
    if (!done_) stop(ProcessRunnerError::commandCancelled, ProcessRunner::kCancelGraceMs);
    maybeDelete();
  }

 Q_SIGNALS:
  void finishedRun();

 private:
  enum class Phase { running, stopping, ended };

  void readChunk(bool isStderr) {
    const QByteArray bytes =
        isStderr ? process_->readAllStandardError() : process_->readAllStandardOutput();
    if (phase_ != Phase::running || bytes.isEmpty()) return;  // readers stopped: drop
    deliver(isStderr ? stderrDecoder_.decode(bytes) : stdoutDecoder_.decode(bytes), isStderr);
  }

  void deliver(const QString& text, bool isStderr) {
    if (text.isEmpty()) return;
    (isStderr ? stderr_ : stdout_) += text;
    if (onOutput_) onOutput_(text, isStderr);
  }

  void childGone() {
    if (childAlive_) --runningChildren;
    childAlive_ = false;
  }

  void onFinished(int exitCode, QProcess::ExitStatus) {
    childGone();
    if (phase_ == Phase::running) {
      // What is still in the pipes, then any unfinished character.
      readChunk(false);
      readChunk(true);
      deliver(stdoutDecoder_.finish(), false);
      deliver(stderrDecoder_.finish(), true);
      ProcessCommandResult result;
      result.stdoutText = std::move(stdout_);
      result.stderrText = std::move(stderr_);
      result.exitCode = exitCode;  // the signal number for a child ended by a signal
      complete(ProcessRunOutcome::success(std::move(result)));
    }
    maybeDelete();
  }

  void onError(QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    childGone();
    if (phase_ == Phase::running) {
      const bool tooLong = process_->errorString().contains(qt_error_string(E2BIG));
      complete(ProcessRunOutcome::failure(tooLong ? ProcessRunnerError::commandArgumentTooLong
                                                  : ProcessRunnerError::commandFailedToStart));
    }
    maybeDelete();
  }

  // Interrupt now; after the grace, terminate if still alive and report the
  // error; a child that outlives the terminate signal is killed later.
  void stop(ProcessRunnerError error, qint64 graceMs) {
    if (phase_ != Phase::running) return;
    phase_ = Phase::stopping;
    if (timeoutCall_) timeoutCall_->cancel();
    QObject::disconnect(cancelConnection_);
    stdout_.clear();
    stderr_.clear();
    if (childAlive_) ::kill(pid_t(process_->processId()), SIGINT);
    graceCall_ = clock_.schedule(graceMs, this, [this, error] {
      if (childAlive_) terminateChild();
      complete(ProcessRunOutcome::failure(error));
      maybeDelete();
    });
  }

  void terminateChild() {
    process_->terminate();
    killCall_ = clock_.schedule(ProcessRunner::kKillAfterTerminateMs, this, [this] {
      if (childAlive_) process_->kill();
    });
  }

  void complete(ProcessRunOutcome outcome) {
    if (done_) return;
    done_ = true;
    phase_ = Phase::ended;
    QObject::disconnect(cancelConnection_);
    if (timeoutCall_) timeoutCall_->cancel();
    outcome_ = std::move(outcome);
    onOutput_ = nullptr;
    Q_EMIT finishedRun();
  }

  void maybeDelete() {
    const bool childGone = !childAlive_ && (!process_ || process_->state() == QProcess::NotRunning);
    if (released_ && done_ && childGone && !deleting_) {
      deleting_ = true;
      deleteLater();
    }
  }

  Clock& clock_;
  QString program_;
  QStringList arguments_;
  QString home_;
  double timeout_;
  ProcessOutputHandler onOutput_;
  CancelToken cancel_;
  QMetaObject::Connection cancelConnection_;
  QProcess* process_ = nullptr;
  Utf8StreamDecoder stdoutDecoder_;
  Utf8StreamDecoder stderrDecoder_;
  QString stdout_;
  QString stderr_;
  ScheduledCallHandle timeoutCall_;
  ScheduledCallHandle graceCall_;
  ScheduledCallHandle killCall_;
  Phase phase_ = Phase::running;
  ProcessRunOutcome outcome_;
  bool childAlive_ = false;
  bool done_ = false;
  bool released_ = false;
  bool deleting_ = false;
};

namespace {

// Hands the run back to itself when the awaiting coroutine goes away early.
class RunHandle {
 public:
  explicit RunHandle(ProcessRun* run) : run_(run) {}
  ~RunHandle() {
    if (run_ && !taken_) run_->abandon();
  }
  RunHandle(const RunHandle&) = delete;
  RunHandle& operator=(const RunHandle&) = delete;
  ProcessRunOutcome take() {
    taken_ = true;
    return run_->takeOutcome();
  }

 private:
  QPointer<ProcessRun> run_;
  bool taken_ = false;
};

}  // namespace

QString argumentTooLongMessage(AppLanguage language) {
  return bilingual(language,
                   QStringLiteral("The prompt is too long to pass to the agent as one command-line "
                                  "argument (the system limit is 128 KiB). Shorten the message, "
                                  "the history or the project memory."),
                   QStringLiteral("Запрос слишком длинный, чтобы передать его агенту одним "
                                  "аргументом командной строки (системный предел 128 КиБ). "
                                  "Сократите сообщение, историю или память проекта."));
}

ProcessRunner::ProcessRunner(Clock& clock) : clock_(clock) {}

int ProcessRunner::runningChildCount() { return runningChildren.load(); }

QCoro::Task<ProcessRunOutcome> ProcessRunner::run(QString command, QStringList arguments,
                                                  double timeout, CancelToken cancel) {
  return runStreaming(std::move(command), std::move(arguments), timeout, ProcessOutputHandler(),
                      std::move(cancel));
}

QCoro::Task<ProcessRunOutcome> ProcessRunner::runStreaming(QString command, QStringList arguments,
                                                           double timeout,
                                                           ProcessOutputHandler onOutput,
                                                           CancelToken cancel) {
  const QString home = homeFolder();
  const QString program = resolveExecutable(command, currentProcessPATH(), home).value_or(command);
  auto* run = new ProcessRun(clock_, program, std::move(arguments), home, timeout,
                             std::move(onOutput), std::move(cancel));
  RunHandle handle(run);
  run->start();
  if (!run->isDone()) co_await qCoro(run, &ProcessRun::finishedRun);
  co_return handle.take();
}

}  // namespace korvantis

#include "process_runner.moc"
