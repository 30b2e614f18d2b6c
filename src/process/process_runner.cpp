#include "process_runner.h"

#include "base/paths.h"
#include "process/output_assembler.h"
#include "process/pipe_reader.h"
#include "process/run_tree.h"
#include "process/search_path.h"

#include <QCoroSignal>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvantis {

class ProcessRun;

namespace {

const QString kLauncher = QStringLiteral("/usr/bin/env");
// The kernel's limit for one argument or environment string, NUL included.
constexpr qsizetype kMaxArgumentBytes = 128 * 1024;

std::atomic<int> runningChildren{0};

// Every run not yet deleted, for the look at the runs that are ending.
QMutex allRunsLock;
QSet<ProcessRun*> allRuns;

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

// A pipe whose ends are closed on exec; false when the system has none left.
// Its ends are above standard error, so that putting one in the child's
// standard output cannot overwrite the other (the program may have been
// started with its own standard streams closed).
bool makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd.reset(ends[0]);
  writeEnd.reset(ends[1]);
  for (FileDescriptor* end : {&readEnd, &writeEnd}) {
    if (end->get() > STDERR_FILENO) continue;
    end->reset(::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!end->isValid()) return false;
  }
  return true;
}

// In the child, before exec: `fd` becomes `target`, open across the exec.
void placeDescriptor(int fd, int target) {
  if (fd == target) ::fcntl(fd, F_SETFD, 0);
  else ::dup2(fd, target);
}

qint64 timeoutMs(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return 0;
  if (seconds > 1e9) return -1;  // effectively no time-out
  return qint64(std::ceil(seconds * 1000));
}

}  // namespace

// One run: owns the QProcess and lives until the child has been reaped and
// the awaiting side has taken the outcome (or gone away), then deletes itself.
// The process is driven on the thread that created the run. Its output goes
// to pipes of the run's own, which the shared PipeReader reads and an
// OutputAssembler decodes on the reader's thread, so that the driving thread
// is woken only for the child's start and end.
class ProcessRun : public QObject {
  Q_OBJECT
 public:
  ProcessRun(Clock& clock, QString program, QStringList arguments, QString home, ProcessLaunchOptions options,
             double timeout, ProcessOutputHandler onOutput, CancelToken cancel)
      : clock_(clock),
        program_(std::move(program)),
        arguments_(std::move(arguments)),
        home_(std::move(home)),
        options_(std::move(options)),
        timeout_(timeout),
        assembler_(std::make_shared<OutputAssembler>(std::move(onOutput))),
        reader_(PipeReader::shared()),
        cancel_(std::move(cancel)) {
    treeCheckTimer_.setSingleShot(true);
    QObject::connect(&treeCheckTimer_, &QTimer::timeout, this, [this] { checkTree(); });
    QMutexLocker locker(&allRunsLock);
    allRuns.insert(this);
  }

  ~ProcessRun() override {
    {
      QMutexLocker locker(&allRunsLock);
      allRuns.remove(this);
    }
    // Only reached once the child is gone (or never started).
    Q_ASSERT(!childAlive_);
    if (childAlive_) --runningChildren;
    settleTree();
    closePipes();
  }

  void start() {
    if (cancel_.isCancelled()) return complete(ProcessRunOutcome::failure(ProcessRunnerError::commandCancelled));
    QStringList argv{kLauncher, program_};
    argv += arguments_;
    QProcessEnvironment env =
        options_.inheritEnvironment ? QProcessEnvironment::systemEnvironment() : childEnvironment(home_);
    // What the child starts carries the run's mark, so that a stop finds it
    // wherever it has gone.
    const std::string mark = RunTree::newMark();
    const size_t equals = mark.find('=');
    env.insert(QString::fromLatin1(mark.substr(0, equals)), QString::fromLatin1(mark.substr(equals + 1)));
    if (!fitsExecLimits(argv, env.toStringList()))
      return complete(ProcessRunOutcome::failure(ProcessRunnerError::commandArgumentTooLong));

    FileDescriptor outRead, outWrite, errRead, errWrite;
    if (!makePipe(outRead, outWrite) || (!options_.mergeOutput && !makePipe(errRead, errWrite)))
      return complete(ProcessRunOutcome::failure(ProcessRunnerError::commandFailedToStart));

    process_ = new QProcess(this);
    process_->setProgram(kLauncher);
    process_->setArguments(argv.mid(1));
    process_->setProcessEnvironment(env);
    process_->setWorkingDirectory(options_.workingFolder);
    process_->setStandardInputFile(QProcess::nullDevice());
    // QProcess leaves standard output and error alone; the child puts the
    // run's own pipes there before it executes the program.
    process_->setProcessChannelMode(QProcess::ForwardedChannels);
    const int outFd = outWrite.get();
    const int errFd = options_.mergeOutput ? outFd : errWrite.get();
    process_->setChildProcessModifier([outFd, errFd] {
      // A session of its own, and so a group whose id is the child's.
      ::setsid();
      placeDescriptor(outFd, STDOUT_FILENO);
      placeDescriptor(errFd, STDERR_FILENO);
    });
    connect(process_, &QProcess::finished, this, &ProcessRun::onFinished);
    connect(process_, &QProcess::errorOccurred, this, &ProcessRun::onError);
    cancelConnection_ = cancel_.onCancel(this, [this] {
      stop(ProcessRunnerError::commandCancelled, ProcessRunner::kCancelGraceMs);
    });
    process_->start();
    // Only the child writes to the pipes; their ends here go now, so that
    // the pipes end once the child and whatever it started are gone.
    outWrite.reset();
    errWrite.reset();
    // The child exists from here on (its pid is known even before Qt reports
    // the start), so signals and the time-out do not wait for that report.
    if (process_->state() == QProcess::NotRunning) return;
    const std::shared_ptr<OutputAssembler> assembler = assembler_;
    outWatch_ = reader_.watch(std::move(outRead), [assembler](QByteArray bytes) { assembler->append(bytes, false); });
    if (errRead.isValid())
      errWatch_ = reader_.watch(std::move(errRead), [assembler](QByteArray bytes) { assembler->append(bytes, true); });
    pid_ = process_->processId();
    childAlive_ = true;
    ++runningChildren;
    tree_ = RunTree::started(pid_, mark);
    const qint64 ms = timeoutMs(timeout_);
    if (ms >= 0 && phase_ == Phase::running)
      timeoutCall_ = clock_.schedule(ms, this, [this] {
        stop(ProcessRunnerError::commandTimedOut, ProcessRunner::kTimeoutGraceMs);
      });
  }

  bool isDone() const { return done_; }

  // The child has ended by itself (also when Qt has not taken its exit in
  // yet) and the outcome has not yet been handed to the awaiting side.
  bool isEnding() const {
    if (released_ || stopRequested_) return false;
    if (phase_ != Phase::running) return true;
    if (!childAlive_ || pid_ <= 0) return false;
    siginfo_t info{};
    // Looked at, not reaped: QProcess reaps it as usual.
    if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid_;
    return errno == ECHILD;  // already reaped, its end on the way
  }

  ProcessRunOutcome takeOutcome() {
    released_ = true;
    maybeDelete();
    return std::move(outcome_);
  }

  // The awaiting side is gone before the end: stop the child quietly.
  void abandon() {
    released_ = true;
    if (phase_ == Phase::running) stop(ProcessRunnerError::commandCancelled, ProcessRunner::kCancelGraceMs);
    maybeDelete();
  }

 Q_SIGNALS:
  void finishedRun();

 private:
  // running: the child runs and output flows; finishing: the child has ended
  // and the assembler builds the result; stopping: interrupted, in its grace.
  enum class Phase { running, finishing, stopping, ended };

  // Has the reader stop reading the run's pipes and close them, after
  // handing on what they hold by then when `drain` is set.
  void closePipes(bool drain = false) {
    if (!outWatch_ && !errWatch_) return;
    reader_.post([&reader = reader_, out = outWatch_, err = errWatch_, drain] {
      for (quint64 id : {out, err})
        if (id) reader.close(id, drain);
    });
    outWatch_ = errWatch_ = 0;
  }

  void childGone() {
    if (childAlive_) --runningChildren;
    childAlive_ = false;
  }

  void onFinished(int exitCode, QProcess::ExitStatus) {
    childGone();
    if (stopRequested_) {
      // Helpers it started that ignored the earlier signals go with it.
      if (options_.killGroupWhenStoppedChildEnds) treeJob([](RunTree& tree) {
        tree.kill();
        return true;
      }, [](bool) {});
    } else {
      // Ended by itself: what it started is left as it is.
      settleTree();
    }
    if (phase_ == Phase::running) {
      phase_ = Phase::finishing;
      QObject::disconnect(cancelConnection_);
      if (timeoutCall_) timeoutCall_->cancel();
      // Whatever is still in the pipes comes first, then the texts.
      closePipes(true);
      // exitCode is the signal number for a child ended by a signal.
      reader_.post([this, exitCode, assembler = assembler_] {
        auto [out, err] = assembler->finish();
        QMetaObject::invokeMethod(this, [this, exitCode, out = std::move(out), err = std::move(err)]() mutable {
          ProcessCommandResult result;
          result.stdoutText = std::move(out);
          result.stderrText = std::move(err);
          result.exitCode = exitCode;
          complete(ProcessRunOutcome::success(std::move(result)));
          maybeDelete();
        }, Qt::QueuedConnection);
      });
    }
    // A stopped child's pipes are read (and dropped) until it has ended, so
    // that its last writes do not fail.
    closePipes();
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

  // The interrupt to the child alone now, after its processes have been
  // taken in; the error goes to the caller as soon as the output side has
  // let go of the handler. What is left of the child's processes when the
  // grace is over gets the terminate signal, and the kill later; they are
  // looked at until none is left, and the run stays until then.
  void stop(ProcessRunnerError error, qint64 graceMs) {
    if (phase_ != Phase::running) return;
    phase_ = Phase::stopping;
    stopError_ = error;
    stopRequested_ = true;
    if (timeoutCall_) timeoutCall_->cancel();
    QObject::disconnect(cancelConnection_);
    if (tree_) {
      treeWatched_ = true;
      treeJob([](RunTree& tree) {
        tree.interrupt();
        return false;
      }, [](bool) {});
      graceCall_ = clock_.schedule(graceMs, this, [this] { terminateTree(); });
      scheduleTreeCheck();
    }
    reader_.post([this, assembler = assembler_] {
      assembler->stop();
      QMetaObject::invokeMethod(this, [this] {
        complete(ProcessRunOutcome::failure(stopError_));
        maybeDelete();
      }, Qt::QueuedConnection);
    });
  }

  void terminateTree() {
    if (!treeWatched_) return;
    treeJob([](RunTree& tree) {
      tree.terminate();
      return false;
    }, [](bool) {});
    killCall_ = clock_.schedule(ProcessRunner::kKillAfterTerminateMs, this, [this] {
      if (!treeWatched_) return;
      treeJob([](RunTree& tree) {
        tree.kill();
        return true;
      }, [this](bool) { endTreeWatch(); });
    });
  }

  // A look at whether the tree is empty yet, on the wall clock: the run's
  // clock times the stop's steps, and a test's clock may be gone while the
  // tree is still being watched.
  void scheduleTreeCheck() {
    treeCheckTimer_.start(int(ProcessRunner::kTreeCheckMs));
  }

  void checkTree() {
    if (!treeWatched_) return;
    treeJob([](RunTree& tree) { return tree.isEmpty(); }, [this](bool empty) {
      if (!treeWatched_) return;
      // The child itself is reaped through its own end.
      if (empty && !childAlive_) return endTreeWatch();
      scheduleTreeCheck();
    });
  }

  void endTreeWatch() {
    if (!treeWatched_) return;
    treeWatched_ = false;
    for (const ScheduledCallHandle& call : {graceCall_, killCall_})
      if (call) call->cancel();
    treeCheckTimer_.stop();
    settleTree();
    maybeDelete();
  }

  // Runs `work` on the trees' thread and `done` with its result back here;
  // the run stays until `done` has run.
  void treeJob(std::function<bool(RunTree&)> work, std::function<void(bool)> done) {
    if (!tree_ || deleting_) return;
    ++treeJobs_;
    RunTree::post([this, tree = tree_, work = std::move(work), done = std::move(done)]() mutable {
      const bool result = work(*tree);
      QMetaObject::invokeMethod(this, [this, result, done = std::move(done)] {
        --treeJobs_;
        done(result);
        maybeDelete();
      }, Qt::QueuedConnection);
    });
  }

  // Nothing more is due to the child's processes at the program's exit.
  void settleTree() {
    if (!tree_ || treeSettled_) return;
    treeSettled_ = true;
    tree_->settle();
  }

  void complete(ProcessRunOutcome outcome) {
    if (done_) return;
    done_ = true;
    phase_ = Phase::ended;
    QObject::disconnect(cancelConnection_);
    if (timeoutCall_) timeoutCall_->cancel();
    outcome_ = std::move(outcome);
    Q_EMIT finishedRun();
  }

  void maybeDelete() {
    const bool childGone = !childAlive_ && (!process_ || process_->state() == QProcess::NotRunning);
    if (released_ && done_ && childGone && !treeWatched_ && treeJobs_ == 0 && !deleting_) {
      deleting_ = true;
      deleteLater();
    }
  }

  Clock& clock_;
  QString program_;
  QStringList arguments_;
  QString home_;
  ProcessLaunchOptions options_;
  double timeout_;
  std::shared_ptr<OutputAssembler> assembler_;
  PipeReader& reader_;
  quint64 outWatch_ = 0;
  quint64 errWatch_ = 0;
  CancelToken cancel_;
  QMetaObject::Connection cancelConnection_;
  QProcess* process_ = nullptr;
  ScheduledCallHandle timeoutCall_;
  ScheduledCallHandle graceCall_;
  ScheduledCallHandle killCall_;
  QTimer treeCheckTimer_;
  Phase phase_ = Phase::running;
  ProcessRunnerError stopError_ = ProcessRunnerError::commandCancelled;
  ProcessRunOutcome outcome_;
  pid_t pid_ = 0;  // also the id of its session and group
  // The child and what it starts; none before the launch.
  std::shared_ptr<RunTree> tree_;
  bool stopRequested_ = false;
  // After a stop: the child's processes are looked at until none is left.
  bool treeWatched_ = false;
  int treeJobs_ = 0;
  bool treeSettled_ = false;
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

int ProcessRunner::endingRunCount() {
  QMutexLocker locker(&allRunsLock);
  int count = 0;
  for (ProcessRun* run : std::as_const(allRuns))
    if (run->thread() == QThread::currentThread() && run->isEnding()) ++count;
  return count;
}

QCoro::Task<ProcessRunOutcome> ProcessRunner::run(QString command, QStringList arguments,
                                                  double timeout, CancelToken cancel) {
  return runStreaming(std::move(command), std::move(arguments), timeout, ProcessOutputHandler(),
                      std::move(cancel));
}

QCoro::Task<ProcessRunOutcome> ProcessRunner::runStreaming(QString command, QStringList arguments,
                                                           double timeout,
                                                           ProcessOutputHandler onOutput,
                                                           CancelToken cancel) {
  ProcessLaunchOptions options;
  options.workingFolder = homeFolder();
  return start(std::move(options), std::move(command), std::move(arguments), timeout, std::move(onOutput),
               std::move(cancel));
}

QCoro::Task<ProcessRunOutcome> ProcessRunner::runInFolder(QString workingFolder, QString command,
                                                          QStringList arguments, double timeout,
                                                          CancelToken cancel) {
  ProcessLaunchOptions options;
  options.workingFolder = std::move(workingFolder);
  return start(std::move(options), std::move(command), std::move(arguments), timeout, ProcessOutputHandler(),
               std::move(cancel));
}

QCoro::Task<ProcessRunOutcome> ProcessRunner::runWith(ProcessLaunchOptions options, QString command,
                                                      QStringList arguments, double timeout,
                                                      ProcessOutputHandler onOutput, CancelToken cancel) {
  return start(std::move(options), std::move(command), std::move(arguments), timeout, std::move(onOutput),
               std::move(cancel));
}

QCoro::Task<ProcessRunOutcome> ProcessRunner::start(ProcessLaunchOptions options, QString command,
                                                    QStringList arguments, double timeout,
                                                    ProcessOutputHandler onOutput, CancelToken cancel) {
  const QString home = homeFolder();
  const QString program = resolveExecutable(command, currentProcessPATH(), home).value_or(command);
  auto* run = new ProcessRun(clock_, program, std::move(arguments), home, std::move(options), timeout,
                             std::move(onOutput), std::move(cancel));
  RunHandle handle(run);
  run->start();
  if (!run->isDone()) co_await qCoro(run, &ProcessRun::finishedRun);
  co_return handle.take();
}

QCoro::Task<ProcessRunOutcome> ProcessRunning::runInFolder(QString, QString command, QStringList arguments,
                                                           double timeout, CancelToken cancel) {
  return run(std::move(command), std::move(arguments), timeout, std::move(cancel));
}

}  // namespace korvantis

#include "process_runner.moc"
