#pragma once
// Records every file the preview writes and whether it was written on the
// main thread, for as long as it lives.
#include "preview/preview_file_worker.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThread>

namespace korvantis::test {

struct FileWriteWatch {
  QMutex mutex;
  QStringList written;
  QStringList onMainThread;

  FileWriteWatch() {
    PreviewFileWorker::setWriteObserver([this](const QString& path) {
      QMutexLocker lock(&mutex);
      written << path;
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) onMainThread << path;
    });
  }
  ~FileWriteWatch() { PreviewFileWorker::setWriteObserver(nullptr); }

  // The names written so far (once every queued write has ended).
  QStringList names() {
    PreviewFileWorker::shared().waitForIdle();
    QMutexLocker lock(&mutex);
    QStringList names;
    for (const QString& path : written) names << path.section(QLatin1Char('/'), -1);
    return names;
  }
  QStringList mainThreadWrites() {
    PreviewFileWorker::shared().waitForIdle();
    QMutexLocker lock(&mutex);
    return onMainThread;
  }
};

}  // namespace korvantis::test
