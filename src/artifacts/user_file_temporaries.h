#pragma once
// The temporary files that a write of a user's file (an applied patch, a
// rollback, an export) makes beside its target before renaming them over it.
// Each is named "<target name>.korvantis-tmp-<six letters or digits>" and
// noted in a small list in the data folder from before it is made until it
// is gone, so that one left by a kill is found and removed later: at the
// next write of a user's file and at the program's start. Only files of
// exactly that form that the list names are removed, never one that a write
// of this process still makes.
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace korvantis {

class UserFileTemporaries {
 public:
  // The one list of the program, in its data folder.
  static UserFileTemporaries& shared();
  // A list in the file at `listPath` (empty: the data folder's).
  explicit UserFileTemporaries(QString listPath);

  // A fresh temporary name for the file named `name`.
  static QString temporaryName(const QString& name);
  // Whether `fileName` has the form of such a name.
  static bool isTemporaryName(QStringView fileName);

  // Notes the temporary file about to be made at `path` (false when the
  // list could not be written: the write goes on, the file is then only
  // not found again should it be left).
  bool begin(const QString& path);
  // The temporary file at `path` is gone (renamed or removed).
  void end(const QString& path);
  // Removes the noted temporary files that no write of this process makes
  // now; returns how many were removed. Any thread.
  int removeLeftovers();
  // The same on a worker, for the program's start.
  void removeLeftoversInBackground();

  // Paths noted in the list (for tests).
  QStringList noted() const;

 private:
  QString listPath() const;
  QStringList read() const;
  bool write(const QStringList& paths);

  QString listPath_;
  mutable QMutex mutex_;
  QSet<QString> underWay_;
};

}  // namespace korvantis
