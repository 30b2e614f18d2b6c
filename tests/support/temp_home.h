#pragma once
// A private home for one test: HOME, the XDG folders, the data folder and the
// settings file all point into a fresh temporary folder, restored afterwards.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace korvantis::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  QString path() const { return dir_.path(); }
  QString dataFolder() const;  // <home>/.local/share/Korvantis
  // Writes a file below the home (folders created); returns its absolute path.
  QString writeFile(const QString& relativePath, const QByteArray& bytes) const;

 private:
  QTemporaryDir dir_;
  QMap<QByteArray, QByteArray> saved_;
  QMap<QByteArray, bool> hadValue_;
  void setEnv(const char* name, const QString& value);
};

}  // namespace korvantis::test
