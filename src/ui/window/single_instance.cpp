#include "single_instance.h"

#include "base/log.h"
#include "base/paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvantis {

namespace {

const QString kLogTag = QStringLiteral("[App] ");
const QByteArray kRequest = "activate\n";
const QByteArray kFront = "front\n";
const QByteArray kLeaving = "leaving\n";
// The longest line either side sends.
constexpr qint64 kLineLimit = 64;
// A copy that holds the lock but does not answer yet is starting: its
// answer is waited for this long in all.
constexpr qint64 kStartingCopyLimitMs = 30000;
constexpr int kAnswerLimitMs = 10000;

SingleInstance*& currentInstance() {
  static SingleInstance* instance = nullptr;
  return instance;
}

// Whether the peer of a connected local socket runs as this user.
bool peerIsThisUser(qintptr fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::getuid();
}

}  // namespace

QString SingleInstance::socketPath(const QString& dataFolder) {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return QString();
  // The folder's real path: the same folder reached through a link is the
  // same home.
  const QFileInfo info(dataFolder);
  const QString real = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
  const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(real), QCryptographicHash::Sha256);
  return runtime + QStringLiteral("/korvantis-") + QString::fromLatin1(digest.toHex().left(16));
}

SingleInstance* SingleInstance::current() { return currentInstance(); }

bool SingleInstance::claim() {
  const QString folder = dataFolder();
  ensurePrivateFolder(folder);
  const QString socket = socketPath(folder);
  if (socket.isEmpty() || QFile::encodeName(socket).size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
    logLine(kLogTag + QStringLiteral("No runtime folder for the one-copy check; starting anyway"));
    return true;
  }
  const QByteArray lock = QFile::encodeName(socket + QStringLiteral(".lock"));
  const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    logLine(kLogTag + QStringLiteral("Cannot open the one-copy lock (") + qt_error_string(errno) +
            QStringLiteral("); starting anyway"));
    return true;
  }
  const QDeadlineTimer starting(kStartingCopyLimitMs);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      logLine(kLogTag + QStringLiteral("Cannot take the one-copy lock (") + qt_error_string(errno) +
              QStringLiteral("); starting anyway"));
      ::close(fd);
      return true;
    }
    // Another copy of this data folder runs.
    const std::optional<Answer> answer = ask(socket);
    if (answer == Answer::broughtToFront) {
      ::close(fd);
      logLine(kLogTag + QStringLiteral("Korvantis already runs with this data folder: its window was brought to "
                                       "the front"));
      return false;
    }
    if (answer == Answer::leaving) {
      // On its way out: this start goes on once it has ended.
      logLine(kLogTag + QStringLiteral("Waiting for the copy that is quitting to end"));
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      break;
    }
    // Not listening yet (starting), or not answering.
    if (starting.hasExpired()) {
      ::close(fd);
      logLine(kLogTag + QStringLiteral("Korvantis already runs with this data folder but does not answer; this "
                                       "start ends"));
      return false;
    }
    QThread::msleep(100);
  }
  auto* instance = new SingleInstance(fd, QCoreApplication::instance());
  if (!instance->listen(socket)) {
    logLine(kLogTag + QStringLiteral("Cannot listen for later starts: ") + instance->server_->errorString());
  }
  return true;
}

std::optional<SingleInstance::Answer> SingleInstance::ask(const QString& socketPath) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(kAnswerLimitMs)) return std::nullopt;
  socket.write(kRequest);
  if (!socket.waitForBytesWritten(kAnswerLimitMs)) return std::nullopt;
  const QDeadlineTimer deadline(kAnswerLimitMs);
  while (!socket.canReadLine() && socket.bytesAvailable() < kLineLimit) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
      return std::nullopt;
  }
  const QByteArray line = socket.readLine(kLineLimit);
  if (line == kFront) return Answer::broughtToFront;
  if (line == kLeaving) return Answer::leaving;
  return std::nullopt;
}

SingleInstance::SingleInstance(int lockFd, QObject* parent) : QObject(parent), lockFd_(lockFd) {
  currentInstance() = this;
}

SingleInstance::~SingleInstance() {
  if (currentInstance() == this) currentInstance() = nullptr;
  if (server_) server_->close();
  // The lock goes with the process too; closed here, a copy started now
  // finds it free.
  ::close(lockFd_);
}

void SingleInstance::setActivationHandler(std::function<bool()> handler) { handler_ = std::move(handler); }

bool SingleInstance::listen(const QString& socketPath) {
  server_ = new QLocalServer(this);
  // Only this user may connect (and the runtime folder is this user's).
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // The lock is ours: a socket file left there is a crashed copy's.
  QLocalServer::removeServer(socketPath);
  if (!server_->listen(socketPath)) return false;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
  });
  return true;
}

void SingleInstance::serve(QLocalSocket* socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  if (!peerIsThisUser(socket->socketDescriptor())) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  // A peer that says nothing is let go after a while.
  QTimer::singleShot(kAnswerLimitMs, socket, [socket] { socket->abort(); });
  auto read = [this, socket] {
    if (!socket->canReadLine() && socket->bytesAvailable() < kLineLimit) return;
    const QByteArray line = socket->readLine(kLineLimit);
    if (line != kRequest) {
      socket->abort();
      return;
    }
    // Without a handler the window is still being made: it shows anyway.
    const bool shown = !handler_ || handler_();
    socket->write(shown ? kFront : kLeaving);
    socket->disconnectFromServer();
  };
  connect(socket, &QLocalSocket::readyRead, this, read);
  read();
}

}  // namespace korvantis
