/*
 * Sends each diagnostic line to the installed sink or, without one, to standard error, with one
 * mutex held throughout.
 */
#include "log.h"

#include <QMutex>
#include <cstdio>

namespace korvantis {

namespace {
QMutex logMutex;
std::function<void(const QString&)>& sink() {
  static std::function<void(const QString&)> s;
  return s;
}
}  // namespace

void logLine(const QString& line) {
  QMutexLocker lock(&logMutex);
  if (sink()) {
    // The mutex is still held and not recursive, so a sink must not log.
    sink()(line);
    return;
  }
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

void setLogSink(std::function<void(const QString&)> s) {
  QMutexLocker lock(&logMutex);
  sink() = std::move(s);
}

}  // namespace korvantis
