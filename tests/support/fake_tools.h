#pragma once
// Small fake executables in a temporary folder put first on PATH, standing in
// for agents and outside tools. Restores PATH when destroyed.
#include <QByteArray>
#include <QtGlobal>
#include <QString>
#include <QTemporaryDir>

namespace korvantis::test {

class FakeTools {
 public:
  // When prependToPath is true the folder goes first on PATH at once.
  explicit FakeTools(bool prependToPath = true);
  ~FakeTools();
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  QString folder() const { return dir_.path(); }
  // Writes an executable script named `name`; `body` follows a
  // "#!/bin/sh" line unless it starts with "#!". Returns its path.
  QString add(const QString& name, const QByteArray& body) const;
  // A file that is not executable (for negative lookups).
  QString addPlainFile(const QString& name, const QByteArray& body = {}) const;

 private:
  QTemporaryDir dir_;
  QByteArray savedPath_;
  bool changedPath_ = false;
};

// Whether a process has ended: gone, or a zombie that only its reaping is
// left of (its new parent may not have reaped it yet).
bool processHasEnded(qint64 pid);

}  // namespace korvantis::test
