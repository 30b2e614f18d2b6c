#pragma once
// A runner that starts nothing: every run answers at once with empty output
// and exit code 0.
#include "process/process_runner.h"

namespace korvantis {

class MockProcessRunner : public ProcessRunning {
 public:
  QCoro::Task<ProcessRunOutcome> run(QString command, QStringList arguments, double timeout,
                                     CancelToken cancel = CancelToken()) override;
  QCoro::Task<ProcessRunOutcome> runStreaming(QString command, QStringList arguments,
                                              double timeout, ProcessOutputHandler onOutput,
                                              CancelToken cancel = CancelToken()) override;
};

}  // namespace korvantis
