#include "keychain.h"

#include "model/secret_service_gate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLibrary>
#include <QThread>
#include <QWaitCondition>
#include <QMap>
#include <QMutex>
#include <QStringDecoder>
#include <qt6keychain/keychain.h>
#include <atomic>
#include <chrono>

namespace korvantis {

struct MemorySecretBackend::Private {
  QMutex mutex;
  QMap<QString, QByteArray> items;
  bool refusingWrites = false;
  bool available = true;
};

MemorySecretBackend::MemorySecretBackend() : d_(std::make_unique<Private>()) {}
MemorySecretBackend::~MemorySecretBackend() = default;

SecretRead MemorySecretBackend::read(const QString& account) {
  QMutexLocker lock(&d_->mutex);
  if (!d_->available) return {SecretStatus::unavailable, {}};
  auto it = d_->items.constFind(account);
  if (it == d_->items.constEnd()) return {SecretStatus::missing, {}};
  return {SecretStatus::found, *it};
}

bool MemorySecretBackend::save(const QString& account, const QByteArray& data) {
  QMutexLocker lock(&d_->mutex);
  if (d_->refusingWrites || !d_->available) return false;
  d_->items.insert(account, data);
  return true;
}

bool MemorySecretBackend::remove(const QString& account) {
  QMutexLocker lock(&d_->mutex);
  if (!d_->available) return false;
  d_->items.remove(account);
  return true;
}

void MemorySecretBackend::setRefusingWrites(bool refusing) {
  QMutexLocker lock(&d_->mutex);
  d_->refusingWrites = refusing;
}

void MemorySecretBackend::setAvailable(bool available) {
  QMutexLocker lock(&d_->mutex);
  d_->available = available;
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
  bool isOpen() {
    QMutexLocker lock(&mutex_);
    return !closed_;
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
// work. The thread waits for nobody, so this cannot deadlock. The caller
// waits a few seconds at most: a store that hangs (or a call stuck behind
// one that does) gives the caller the empty answer, and the call ends on the
// thread whenever the store lets it.
class SecretsThread {
 public:
  static SecretsThread& shared() {
    static SecretsThread thread;
    return thread;
  }
  // At exit. A call still held up by a store that does not answer keeps
  // the thread: it is left to the end of the process rather than waited for.
  ~SecretsThread() {
    thread_->quit();
    if (!thread_->wait(QDeadlineTimer(kExitWaitMs))) return;
    delete context_;
    delete thread_;
  }
  // Absent when the call did not end within waitMs.
  template <typename Fn>
  auto run(Fn fn, int waitMs) -> std::optional<decltype(fn())> {
    using Result = decltype(fn());
    if (QThread::currentThread() == thread_) return fn();
    struct Pending {
      QMutex mutex;
      QWaitCondition ended;
      std::optional<Result> result;
    };
    auto pending = std::make_shared<Pending>();
    QMetaObject::invokeMethod(
        context_,
        [pending, fn = std::move(fn)]() mutable {
          Result result = fn();
          QMutexLocker lock(&pending->mutex);
          pending->result = std::move(result);
          pending->ended.wakeAll();
        },
        Qt::QueuedConnection);
    const QDeadlineTimer deadline(waitMs);
    QMutexLocker lock(&pending->mutex);
    while (!pending->result)
      if (!pending->ended.wait(&pending->mutex, deadline)) break;
    return std::move(pending->result);
  }

 private:
  SecretsThread() {
    thread_->setObjectName(QStringLiteral("secrets"));
    context_->moveToThread(thread_);
    thread_->start();
  }
  static constexpr int kExitWaitMs = 1000;
  QThread* thread_ = new QThread;
  QObject* context_ = new QObject;
};

// How long a caller waits for the store, all told, and for one answer of the
// Secret Service to the questions of SecretServiceGate.
constexpr int kCallWaitMs = 5000;
constexpr int kBusWaitMs = 2000;

// Absent when the call was refused (the application is closing) or did not
// end in time. `fn` takes what it needs by value: it may outlive the
// caller's wait.
template <typename Fn>
auto onSecretsThread(Fn fn) -> std::optional<decltype(fn())> {
  SecretsGate& gate = SecretsGate::shared();
  if (!gate.enter()) return std::nullopt;
  auto result = SecretsThread::shared().run(std::move(fn), kCallWaitMs);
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

// A store that gave no answer in time is let alone for a few seconds: the
// calls meanwhile give the empty answer at once rather than each waiting
// for it (a quit's save among them).
class Silence {
 public:
  bool holds() const { return now() < until_.load(); }
  void note() { until_ = now() + kSilenceMs; }

 private:
  static constexpr qint64 kSilenceMs = 5000;
  static qint64 now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::atomic<qint64> until_{0};
};

// Where the Secret Service stands for these calls: no call goes on to the
// client when it would prompt (a locked item or collection) or when the
// service does not answer.
using SecretServiceGate::Access;
Access itemAccess(const QString& account, Silence& silence) {
  if (!SecretServiceGate::applies()) return Access::open;
  const Access access =
      SecretServiceGate::itemAccess(QString::fromLatin1(kKeychainService), account, kBusWaitMs);
  if (access == Access::silent) silence.note();
  return access;
}
bool canWrite(const QString& account, Silence& silence) {
  if (!SecretServiceGate::applies()) return true;
  const Access item = itemAccess(account, silence);
  if (item != Access::open && item != Access::missing) return false;
  const Access collection = SecretServiceGate::defaultCollectionAccess(kBusWaitMs);
  if (collection == Access::silent) silence.note();
  return collection == Access::open;
}

class SystemSecretBackend : public SecretBackend {
 public:
  SecretRead read(const QString& account) override {
    return ask(
        [account, silence = silence_]() -> SecretRead {
          switch (itemAccess(account, *silence)) {
            case Access::missing: return {SecretStatus::missing, {}};
            case Access::wouldPrompt:
            case Access::unreachable:
            case Access::silent: return {SecretStatus::unavailable, {}};
            case Access::open: break;
          }
          QByteArray data;
          const QKeychain::Error error = onLiveConnection([&] {
            QKeychain::ReadPasswordJob job(QString::fromLatin1(kKeychainService));
            prepare(job, account);
            runJob(job);
            data = job.binaryData();
            return job.error();
          });
          if (error == QKeychain::NoError) return {SecretStatus::found, data};
          if (error == QKeychain::EntryNotFound) return {SecretStatus::missing, {}};
          return {SecretStatus::unavailable, {}};
        },
        SecretRead{});
  }
  bool save(const QString& account, const QByteArray& data) override {
    return ask(
        [account, data, silence = silence_] {
          if (!canWrite(account, *silence)) return false;
          return onLiveConnection([&] {
                   removeHere(account);
                   QKeychain::WritePasswordJob job(QString::fromLatin1(kKeychainService));
                   prepare(job, account);
                   job.setBinaryData(data);
                   runJob(job);
                   return job.error();
                 }) == QKeychain::NoError;
        },
        false);
  }
  bool remove(const QString& account) override {
    return ask(
        [account, silence = silence_] {
          switch (itemAccess(account, *silence)) {
            case Access::missing: return true;
            case Access::wouldPrompt:
            case Access::unreachable:
            case Access::silent: return false;
            case Access::open: break;
          }
          const QKeychain::Error error = onLiveConnection([&] { return removeHere(account); });
          return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        },
        false);
  }

 private:
  // `call` on the secrets thread; `unanswered` while the store is silent,
  // or when the call does not end in time (the store is silent from then).
  template <typename Call, typename Result>
  Result ask(Call call, Result unanswered) {
    if (silence_->holds()) return unanswered;
    std::optional<Result> result = onSecretsThread(std::move(call));
    if (result) return std::move(*result);
    if (SecretsGate::shared().isOpen()) silence_->note();
    return unanswered;
  }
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
  std::shared_ptr<Silence> silence_ = std::make_shared<Silence>();
};

QMutex backendMutex;
std::atomic<quint64> backendGeneration{0};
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
  ++backendGeneration;
}

quint64 secretBackendGeneration() { return backendGeneration.load(); }

SecretText keychainLookup(const QString& account) {
  const SecretRead read = backend()->read(account);
  if (read.status != SecretStatus::found) return {read.status, {}};
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(read.data);
  if (decoder.hasError()) return {SecretStatus::missing, {}};
  return {SecretStatus::found, std::move(text)};
}

std::optional<QString> keychainRead(const QString& account) {
  SecretText read = keychainLookup(account);
  if (read.status != SecretStatus::found) return std::nullopt;
  return std::move(read.text);
}

bool keychainSave(const QString& account, const QString& value) {
  return backend()->save(account, value.toUtf8());
}

bool keychainDelete(const QString& account) { return backend()->remove(account); }

}  // namespace korvantis
