#pragma once
// Where the live output cleans the chunks too large to clean on the main
// thread: a job per chunk, run one at a time in the order given (a run's
// cleaning state goes from chunk to chunk), each result handed back on the
// main thread. Results may come back late; the streaming model puts them in
// order itself.
#include <QObject>
#include <QString>
#include <functional>

namespace korvantis {

// A chunk as cleaned on the worker, with its length in grapheme clusters
// (counted there as well).
struct CleanedChunk {
  QString text;
  int clusters = 0;
};

class StreamCleaningWorker {
 public:
  virtual ~StreamCleaningWorker() = default;
  // Runs `job` off the main thread after the jobs given before it, then
  // calls `done` with its result on the context's thread, unless the
  // context is gone by then.
  virtual void run(QObject* context, std::function<CleanedChunk()> job, std::function<void(CleanedChunk)> done) = 0;
  // Hands back now every result still due to the context (waiting for the
  // jobs still running).
  virtual void flush(QObject* context) = 0;

  // The program's worker: one thread of its own.
  static StreamCleaningWorker& shared();
};

}  // namespace korvantis
