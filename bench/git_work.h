#pragma once
// git run to its end and files written whole, for the benches that make a
// working copy to measure the git tab on.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace korvantis::bench {

// Runs git with `arguments` in `folder`, nothing on its input, and returns
// what it printed.
inline QByteArray runGit(const QStringList& arguments, const QString& folder) {
  QProcess git;
  git.setWorkingDirectory(folder);
  git.setStandardInputFile(QProcess::nullDevice());
  git.start(QStandardPaths::findExecutable(QStringLiteral("git")), arguments);
  git.waitForFinished(-1);
  return git.readAllStandardOutput();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

}  // namespace korvantis::bench
