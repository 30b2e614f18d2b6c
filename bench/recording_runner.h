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
  // When each streamed run ended (its last byte read), in CLOCK_MONOTONIC
  // seconds, in the order they ended.
  const QList<double>& streamedRunEnds() const { return *ends_; }

  QCoro::Task<ProcessRunOutcome> runStreaming(QString command, QStringList arguments, double timeout,
                                              ProcessOutputHandler onOutput, CancelToken cancel) override {
    calls.append({command, arguments});
    if (std::getenv("KORVANTIS_STEP_LOG")) std::fprintf(stderr, "PHASE run-start %.6f\n", monotonicSeconds());
    return endedRun(inner_->runStreaming(command, arguments, timeout, onOutput, cancel), ends_);
  }

  static double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
  }

 private:
  // Notes the end of a streamed run; with KORVANTIS_STEP_LOG set, also on
  // stderr, to match with the phases and steps.
  static QCoro::Task<ProcessRunOutcome> endedRun(QCoro::Task<ProcessRunOutcome> run,
                                                 std::shared_ptr<QList<double>> ends) {
    ProcessRunOutcome outcome = co_await std::move(run);
    const double end = monotonicSeconds();
    ends->append(end);
    if (std::getenv("KORVANTIS_STEP_LOG")) std::fprintf(stderr, "PHASE run-end %.6f\n", end);
    co_return outcome;
  }
  std::shared_ptr<ProcessRunning> inner_;
  std::shared_ptr<QList<double>> ends_ = std::make_shared<QList<double>>();
};

}  // namespace korvantis::bench
