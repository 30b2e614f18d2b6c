#include "keychain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLibrary>
#include <QThread>
#include <QWaitCondition>
#include <QMap>
#include <QMutex>
#include <QStringDecoder>
#include <qt6keychain/keychain.h>

namespace korvantis {

struct MemorySecretBackend::Private {
  QMutex mutex;
  QMap<QString, QByteArray> items;
  bool refusingWrites = false;
};

MemorySecretBackend::MemorySecretBackend() : d_(std::make_unique<Private>()) {}
MemorySecretBackend::~MemorySecretBackend() = default;

std::optional<QByteArray> MemorySecretBackend::read(const QString& account) {
  QMutexLocker lock(&d_->mutex);
  auto it = d_->items.constFind(account);
  if (it == d_->items.constEnd()) return std::nullopt;
  return *it;
}

bool MemorySecretBackend::save(const QString& account, const QByteArray& data) {
  QMutexLocker lock(&d_->mutex);
  if (d_->refusingWrites) return false;
  d_->items.insert(account, data);
  return true;
}

bool MemorySecretBackend::remove(const QString& account) {
  QMutexLocker lock(&d_->mutex);
  d_->items.remove(account);
  return true;
}

void MemorySecretBackend::setRefusingWrites(bool refusing) {
  QMutexLocker lock(&d_->mutex);
  d_->refusingWrites = refusing;
}

int MemorySecretBackend::count() const {
  QMutexLocker lock(&d_->mutex);
  return int(d_->items.size());
}

namespace {

// Runs a QtKeychain job to its end on the calling thread (the secrets
// thread below).
template <typename Job>
bool runJob(Job& job) {
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
  return job.error() == QKeychain::NoError;
}

// Keeps calls from meeting the end of the application. Once the application
// object is gone no thread gets its events any more, D-Bus answers included,
// so a call in flight then would wait for ever, and the application waits at
// exit for the pool jobs that make such calls. So the application, as it
// closes (while events still flow), waits for the calls in flight, and calls
// made after that give the empty answer (no secret, not done) at once.
class SecretsGate {
 public:
  static SecretsGate& shared() {
    static SecretsGate gate;
    return gate;
  }
  bool enter() {
    QMutexLocker lock(&mutex_);
    if (closed_ || !QCoreApplication::instance()) return false;
    if (!watching_) {
      qAddPostRoutine(&SecretsGate::close);
      watching_ = true;
    }
    ++inFlight_;
    return true;
  }
  void leave() {
    QMutexLocker lock(&mutex_);
    if (--inFlight_ == 0) idle_.wakeAll();
  }

 private:
  static void close() {
    SecretsGate& gate = shared();
    QMutexLocker lock(&gate.mutex_);
    gate.closed_ = true;
    while (gate.inFlight_ > 0) gate.idle_.wait(&gate.mutex_);
  }
  QMutex mutex_;
  QWaitCondition idle_;
  int inFlight_ = 0;
  bool closed_ = false;
  bool watching_ = false;
};

// The Secret Service client lives on a thread of its own, whose event loop
// receives the answers. A caller on any thread, the GUI thread too, waits
// for the call without running an event loop of its own: nothing else of the
// caller's (a window event, a timer, a queued call) runs in the middle of its
// work. The thread waits for nobody, so this cannot deadlock.
class SecretsThread {
 public:
  static SecretsThread& shared() {
    static SecretsThread thread;
    return thread;
  }
  ~SecretsThread() {
    thread_.quit();
    thread_.wait();
    delete context_;
  }
  template <typename Fn>
  auto run(Fn fn) -> decltype(fn()) {
    if (QThread::currentThread() == &thread_) return fn();
    decltype(fn()) result{};
    QMetaObject::invokeMethod(context_, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
  }

 private:
  SecretsThread() {
    thread_.setObjectName(QStringLiteral("secrets"));
    context_ = new QObject;
    context_->moveToThread(&thread_);
    thread_.start();
  }
  QThread thread_;
  QObject* context_;
};

template <typename Fn>
auto onSecretsThread(Fn fn) -> decltype(fn()) {
  SecretsGate& gate = SecretsGate::shared();
  if (!gate.enter()) return {};
  auto result = SecretsThread::shared().run(std::move(fn));
  gate.leave();
  return result;
}

// QtKeychain reaches the Secret Service through libsecret, which keeps one
// connection to the service for the whole process, with the session opened
// there. Calls reuse it: opening a connection and a session costs several
// times what a call does (the session's key exchange, on both sides), and
// the session key is read at every save. A restarted keyring daemon knows
// nothing of that session, so a call made on it fails: a call that fails
// for any reason but a missing item or the user's refusal drops what
// libsecret kept and is made once more, on a connection of its own to
// whatever service answers now. libsecret is found at run time, as
// QtKeychain finds it.
void forgetSecretServiceConnection() {
  using Disconnect = void (*)();
  static const Disconnect disconnect = [] {
    QLibrary libsecret(QStringLiteral("secret-1"), 0);
    return reinterpret_cast<Disconnect>(libsecret.resolve("secret_service_disconnect"));
  }();
  if (disconnect) disconnect();
}

// A failure that a new connection may not have.
bool worthAnotherConnection(QKeychain::Error error) {
  return error != QKeychain::NoError && error != QKeychain::EntryNotFound &&
         error != QKeychain::AccessDeniedByUser;
}

// Runs `call` (which returns the error of its last job) once, and once more
// on a new connection when its failure may come from the one kept.
template <typename Call>
QKeychain::Error onLiveConnection(Call call) {
  const QKeychain::Error error = call();
  if (!worthAnotherConnection(error)) return error;
  forgetSecretServiceConnection();
  return call();
}

class SystemSecretBackend : public SecretBackend {
 public:
  std::optional<QByteArray> read(const QString& account) override {
    return onSecretsThread([&]() -> std::optional<QByteArray> {
      QByteArray data;
      const QKeychain::Error error = onLiveConnection([&] {
        QKeychain::ReadPasswordJob job(QString::fromLatin1(kKeychainService));
        prepare(job, account);
        runJob(job);
        data = job.binaryData();
        return job.error();
      });
      if (error != QKeychain::NoError) return std::nullopt;
      return data;
    });
  }
  bool save(const QString& account, const QByteArray& data) override {
    return onSecretsThread([&] {
      return onLiveConnection([&] {
               removeHere(account);
               QKeychain::WritePasswordJob job(QString::fromLatin1(kKeychainService));
               prepare(job, account);
               job.setBinaryData(data);
               runJob(job);
               return job.error();
             }) == QKeychain::NoError;
    });
  }
  bool remove(const QString& account) override {
    return onSecretsThread([&] {
      const QKeychain::Error error = onLiveConnection([&] { return removeHere(account); });
      return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
    });
  }

 private:
  static QKeychain::Error removeHere(const QString& account) {
    QKeychain::DeletePasswordJob job(QString::fromLatin1(kKeychainService));
    prepare(job, account);
    runJob(job);
    return job.error();
  }
  static void prepare(QKeychain::Job& job, const QString& account) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
  }
};

QMutex backendMutex;
std::shared_ptr<SecretBackend>& installedBackend() {
  static std::shared_ptr<SecretBackend> backend;
  return backend;
}

std::shared_ptr<SecretBackend> backend() {
  QMutexLocker lock(&backendMutex);
  if (!installedBackend()) installedBackend() = std::make_shared<SystemSecretBackend>();
  return installedBackend();
}

}  // namespace

void setSecretBackend(std::shared_ptr<SecretBackend> b) {
  QMutexLocker lock(&backendMutex);
  installedBackend() = std::move(b);
}

std::optional<QString> keychainRead(const QString& account) {
  const std::optional<QByteArray> data = backend()->read(account);
  if (!data) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(*data);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

bool keychainSave(const QString& account, const QString& value) {
  return backend()->save(account, value.toUtf8());
}

bool keychainDelete(const QString& account) { return backend()->remove(account); }

}  // namespace korvantis
