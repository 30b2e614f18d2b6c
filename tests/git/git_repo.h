#pragma once
// A real repository in a private home for one test: git configured only by
// the repository itself (no user or system configuration), files written
// by their raw names, and git run directly to set up and to check.
#include "support/temp_home.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace korvantis::test {

class GitRepo {
 public:
  GitRepo() : home_(std::make_unique<TempHome>()) {
    hadNoSystem_ = qEnvironmentVariableIsSet("GIT_CONFIG_NOSYSTEM");
    savedNoSystem_ = qgetenv("GIT_CONFIG_NOSYSTEM");
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    // The real git, also when a test puts a fake one first on PATH later.
    git_ = QStandardPaths::findExecutable(QStringLiteral("git"));
    path_ = home_->path() + QStringLiteral("/repo");
    QDir().mkpath(path_);
    git({"init", "-q", "-b", "main"});
    git({"config", "user.name", "Test"});
    git({"config", "user.email", "test@example.invalid"});
  }
  ~GitRepo() {
    // Names that are not UTF-8 are beyond the temporary folder's own clean-up.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), home_->path() + QStringLiteral("/repo")});
    if (hadNoSystem_) qputenv("GIT_CONFIG_NOSYSTEM", savedNoSystem_);
    else qunsetenv("GIT_CONFIG_NOSYSTEM");
  }

  QString path() const { return path_; }
  QString home() const { return home_->path(); }

  // Runs git (not through the shell) in the folder; its standard output.
  QByteArray git(const QStringList& args, const QString& folder = QString()) const {
    QProcess p;
    p.setWorkingDirectory(folder.isEmpty() ? path_ : folder);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(git_, args);
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
  }

  // Writes a file below the repository by its raw name (any bytes but "/" parts).
  void write(const QByteArray& relative, const QByteArray& bytes) const {
    const QByteArray full = QFile::encodeName(path_) + '/' + relative;
    const int slash = full.lastIndexOf('/');
    QDir().mkpath(QFile::decodeName(full.left(slash)));
    const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
  }
  void remove(const QByteArray& relative) const { ::unlink((QFile::encodeName(path_) + '/' + relative).constData()); }

  void commitAll(const QString& message) const {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }

  // "git status --porcelain=v1 -z", as git itself gives it.
  QByteArray status() const { return git({"status", "--porcelain=v1", "-z"}); }

 private:
  std::unique_ptr<TempHome> home_;
  QString path_;
  QString git_;
  bool hadNoSystem_ = false;
  QByteArray savedNoSystem_;
};

}  // namespace korvantis::test
