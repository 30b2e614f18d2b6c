/*
 * Carries the stores' save outcomes and set-aside files to the window as signals of one shared
 * object, holding back files nobody listens for yet.
 */
#include "store_reports.h"

#include <QMetaMethod>

namespace korvantis {

SaveOutcome SaveOutcome::failed(QString why) {
  // An empty error means success to ok(), so a failure without a reason is given one.
  if (why.isEmpty()) why = QStringLiteral("the file could not be written");
  return SaveOutcome{std::move(why)};
}

StoreReports& StoreReports::shared() {
  static StoreReports* reports = [] {
    qRegisterMetaType<StoreKind>();
    qRegisterMetaType<SetAsideFile>();
    return new StoreReports();
  }();
  return *reports;
}

void StoreReports::saveFinished(StoreKind kind, const SaveOutcome& outcome, const QString& subject) {
  Q_EMIT saveOutcome(kind, outcome.error, subject);
}

void StoreReports::fileSetAside(const SetAsideFile& file) {
  {
    // Check and append share one lock, so a listener that connects first and then calls
    // takeWaiting() misses no file. The signal goes out after the lock is released, so a directly
    // called slot may call takeWaiting().
    QMutexLocker locked(&lock_);
    if (!isSignalConnected(QMetaMethod::fromSignal(&StoreReports::setAside))) {
      waiting_.append(file);
      return;
    }
  }
  Q_EMIT setAside(file);
}

QList<SetAsideFile> StoreReports::takeWaiting() {
  QMutexLocker locked(&lock_);
  return std::exchange(waiting_, {});
}

}  // namespace korvantis
