#pragma once
// Helpers for tests that run children through the process runner.
#include "process/fake_agent.h"
#include "process/process_runner.h"
#include "process/search_path.h"
#include "support/test_main.h"

#include <optional>

namespace korvantis::test {

// Collects the chunks of one run by stream.
struct Chunks {
  QString out;
  QString err;
  bool sawEmptyChunk = false;
  ProcessOutputHandler handler() {
    return [this](const QString& text, bool isStderr) {
      if (text.isEmpty()) sawEmptyChunk = true;
      (isStderr ? err : out) += text;
    };
  }
};

// Awaits a run and stores its outcome, so a test can watch it end.
inline QCoro::Task<> storeOutcome(QCoro::Task<ProcessRunOutcome> task,
                                  std::optional<ProcessRunOutcome>* out) {
  *out = co_await std::move(task);
}

inline bool currentProcessPATHContains(const QString& text) {
  return currentProcessPATH().contains(text);
}

}  // namespace korvantis::test
