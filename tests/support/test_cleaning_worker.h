#pragma once
// A stand-in for the worker that cleans large chunks of streamed output: it
// cleans each chunk at once on the calling thread, in the order given, and
// hands the result back at once, or, while holding, keeps the results until
// the test hands them back, in whatever order it picks.
#include "artifacts/stream_cleaning_worker.h"

#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace korvantis::test {

struct TestCleaningWorker : StreamCleaningWorker {
  bool holding = false;
  std::vector<std::function<void()>> held;  // in the order the chunks were given
  int flushes = 0;

  void run(QObject*, std::function<CleanedChunk()> job, std::function<void(CleanedChunk)> done) override {
    CleanedChunk result = job();
    if (!holding) {
      done(result);
      return;
    }
    held.push_back([done = std::move(done), result = std::move(result)] { done(result); });
  }
  // Hands back every result still held, in order.
  void flush(QObject*) override {
    ++flushes;
    for (size_t i = 0; i < held.size(); ++i) handBack(i);
    held.clear();
  }
  // Hands back the result of the i-th chunk given (once).
  void handBack(size_t i) {
    if (std::function<void()> result = std::exchange(held[i], nullptr)) result();
  }
};

}  // namespace korvantis::test
