#pragma once
// One copy of the program per data folder. The first start takes a lock
// (flock: a copy that crashed holds none) and listens on a local socket,
// both in the user's own runtime folder and named after the data folder's
// real path, so copies with data folders of their own (other homes, the
// tests' private ones) never meet. A later start asks that copy to bring its
// window to the front and ends; when it is on its way out, the later start
// waits for it to end and goes on.
#include <QObject>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace korvantis {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The socket's path for a data folder ("<runtime>/korvantis-<16 hex
  // digits of the SHA-256 of the folder's real path>"); the lock is the
  // same with ".lock". Empty when there is no runtime folder.
  static QString socketPath(const QString& dataFolder);

  // Once, at start, before the window: true when this process is the copy
  // for its data folder (it then listens for later starts), false when a
  // running copy took the start over and this process should end. Where
  // the lock or the socket cannot be made, the start goes on (logged).
  static bool claim();
  // This process's listener, once claimed.
  static SingleInstance* current();

  // A later start asks to bring the window to the front: the handler does
  // so and says whether it did (false: this copy is on its way out).
  void setActivationHandler(std::function<bool()> handler);

  // What a running copy answered a later start.
  enum class Answer { broughtToFront, leaving };
  // Asks the copy listening at `socketPath`; absent when none answers.
  static std::optional<Answer> ask(const QString& socketPath);

 private:
  SingleInstance(int lockFd, QObject* parent);
  ~SingleInstance() override;
  bool listen(const QString& socketPath);
  void serve(QLocalSocket* socket);

  int lockFd_;
  QLocalServer* server_ = nullptr;
  std::function<bool()> handler_;
};

}  // namespace korvantis
