#pragma once
// The set-up the team-flow benchmarks share: a process runner that records
// what it is asked to run, so that a flow's runs can be replayed through the
// runner alone as the baseline.
#include "process/process_runner.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace korvantis::bench {

// Passes every run on to the real runner and keeps what it was asked.
class RecordingRunner : public ProcessRunning {
 public:
  explicit RecordingRunner(std::shared_ptr<ProcessRunning> inner) : inner_(std::move(inner)) {}
  struct Call {
    QString command;
    QStringList arguments;
  };
  QList<Call> calls;

  QCoro::Task<ProcessRunOutcome> run(QString command, QStringList arguments, double timeout,
                                     CancelToken cancel) override {
    calls.append({command, arguments});
    return inner_->run(command, arguments, timeout, cancel);
  }
  QCoro::Task<ProcessRunOutcome> runStreaming(QString command, QStringList arguments, double timeout,
                                              ProcessOutputHandler onOutput, CancelToken cancel) override {
    calls.append({command, arguments});
    if (!std::getenv("KORVANTIS_STEP_LOG")) return inner_->runStreaming(command, arguments, timeout, onOutput, cancel);
    return loggedRun(inner_->runStreaming(command, arguments, timeout, onOutput, cancel));
  }

 private:
  // With KORVANTIS_STEP_LOG set, the end of each streamed run on
  // CLOCK_MONOTONIC, to match with the phases and steps.
  static QCoro::Task<ProcessRunOutcome> loggedRun(QCoro::Task<ProcessRunOutcome> run) {
    ProcessRunOutcome outcome = co_await std::move(run);
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    std::fprintf(stderr, "PHASE run-end %.6f\n", double(t.tv_sec) + t.tv_nsec / 1e9);
    co_return outcome;
  }
  std::shared_ptr<ProcessRunning> inner_;
};

}  // namespace korvantis::bench
