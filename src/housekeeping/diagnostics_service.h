#pragma once
// The diagnostics report's service. It runs the version probes and the
// service-list query through a process runner of its own.
#include "process/process_runner.h"

#include <memory>

namespace korvantis {

class DiagnosticsService {
 public:
  // Keeps the runner; has no other effect.
  explicit DiagnosticsService(std::shared_ptr<ProcessRunning> runner) : runner_(std::move(runner)) {}

  ProcessRunning& runner() const { return *runner_; }
  const std::shared_ptr<ProcessRunning>& sharedRunner() const { return runner_; }

 private:
  std::shared_ptr<ProcessRunning> runner_;
};

}  // namespace korvantis
