/*
 * Coalesces file writes by path: the caller's thread parks its text in a map, and one queued job
 * takes the newest when it runs.
 */
#include "preview_file_worker.h"

#include "base/files.h"

namespace korvantis {

namespace {

QMutex observerMutex;
std::function<void(const QString&)> writeObserver;

}  // namespace

PreviewFileWorker& PreviewFileWorker::shared() {
  static PreviewFileWorker worker;
  return worker;
}

void PreviewFileWorker::writeLatest(const QString& path, const QString& text) {
  {
    QMutexLocker lock(&mutex_);
    const bool queued = latest_.contains(path);
    latest_.insert(path, text);
    // The job already queued takes the text just inserted: given A, B, then C before it runs, one
    // job writes C.
    if (queued) return;
  }
  worker_.run([this, path] {
    QString newest;
    {
      QMutexLocker lock(&mutex_);
      // Taking the entry out lets a text that arrives during the write queue a job of its own.
      newest = latest_.take(path);
    }
    aboutToWrite(path);
    writeFileAtomically(path, newest.toUtf8());
  });
}

void PreviewFileWorker::aboutToWrite(const QString& path) {
  QMutexLocker lock(&observerMutex);
  if (writeObserver) writeObserver(path);
}

void PreviewFileWorker::setWriteObserver(std::function<void(const QString&)> observer) {
  QMutexLocker lock(&observerMutex);
  writeObserver = std::move(observer);
}

}  // namespace korvantis
