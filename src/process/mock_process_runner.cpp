/*
 * Both coroutines return a default result as success without waiting for anything; the output
 * handler is not called and a cancelled token changes nothing.
 */
#include "mock_process_runner.h"

namespace korvantis {

QCoro::Task<ProcessRunOutcome> MockProcessRunner::run(QString, QStringList, double, CancelToken) {
  co_return ProcessRunOutcome::success(ProcessCommandResult{});
}

QCoro::Task<ProcessRunOutcome> MockProcessRunner::runStreaming(QString, QStringList, double,
                                                               ProcessOutputHandler, CancelToken) {
  co_return ProcessRunOutcome::success(ProcessCommandResult{});
}

}  // namespace korvantis
