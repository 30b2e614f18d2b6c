/*
 * Puts a temporary folder ahead of the existing PATH entries, fills it with scripts and plain
 * files on request, and reads /proc to tell whether a process has ended.
 */
#include "fake_tools.h"

#include <QFile>

namespace korvantis::test {

FakeTools::FakeTools(bool prependToPath) {
  if (prependToPath) {
    savedPath_ = qgetenv("PATH");
    changedPath_ = true;
    qputenv("PATH", dir_.path().toUtf8() + ':' + savedPath_);
  }
}

FakeTools::~FakeTools() {
  if (changedPath_) qputenv("PATH", savedPath_);
}

QString FakeTools::add(const QString& name, const QByteArray& body) const {
  const QString path = dir_.path() + QLatin1Char('/') + name;
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) {
    if (!body.startsWith("#!")) file.write("#!/bin/sh\n");
    file.write(body);
  }
  // Linux refuses to execute a file that is still open for writing, so it is closed before its
  // path is handed out.
  file.close();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::ExeGroup);
  return path;
}

QString FakeTools::addPlainFile(const QString& name, const QByteArray& body) const {
  const QString path = dir_.path() + QLatin1Char('/') + name;
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(body);
  file.close();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return path;
}

bool processHasEnded(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  // The command name in parentheses may itself hold a ')', so the state is looked for after the
  // last one: "7 (a) b) Z 1" gives Z.
  const qsizetype close = text.lastIndexOf(')');
  return close < 0 || text.mid(close + 2, 1) == "Z";
}

}  // namespace korvantis::test
