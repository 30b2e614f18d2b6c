#include "api_agent_store.h"

#include "base/ids.h"
#include "model/app_support.h"
#include "model/json_file_store.h"
#include "model/json_records.h"
#include "model/keychain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <coroutine>
#include <deque>

namespace korvantis {

// Lets one operation run at a time: the others wait in order and are resumed
// from the event loop when the one before them ends.
struct ApiAgentStore::Queue : QObject {
  bool busy = false;
  std::deque<std::coroutine_handle<>> waiting;

  struct Turn {
    Queue* queue;
    bool await_ready() {
      if (queue->busy) return false;
      queue->busy = true;
      return true;
    }
    void await_suspend(std::coroutine_handle<> handle) { queue->waiting.push_back(handle); }
    void await_resume() const {}
  };
  // Ends the current operation when destroyed.
  struct Done {
    std::shared_ptr<Queue> queue;
    ~Done() { queue->next(); }
  };

  void next() {
    if (waiting.empty()) {
      busy = false;
      return;
    }
    const std::coroutine_handle<> handle = waiting.front();
    waiting.pop_front();
    QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
  }
};

ApiAgentStore::ApiAgentStore() : queue_(std::make_shared<Queue>()) {}

ApiAgentStore::~ApiAgentStore() = default;

QString ApiAgentStore::tokenAccount(const QUuid& configId) {
  return QStringLiteral("korvantis.api_token.") + uuidText(configId);
}

QString ApiAgentStore::fileURL() { return appSupportFileURL(QStringLiteral("api_agents.json")); }

QByteArray ApiAgentStore::encode(const QList<ApiAgentConfig>& configs) {
  QJsonArray array;
  for (const ApiAgentConfig& c : configs) array.append(c.toJson());
  return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::optional<QList<ApiAgentConfig>> ApiAgentStore::decode(const QByteArray& bytes, int* leftOut) {
  return decodableRecords<ApiAgentConfig>(bytes, leftOut,
                                          [](const QJsonObject& object) { return ApiAgentConfig::fromJson(object); });
}

namespace {

JSONFileStore<QList<ApiAgentConfig>> fileStore() {
  return JSONFileStore<QList<ApiAgentConfig>>(
      ApiAgentStore::fileURL(), &ApiAgentStore::encode,
      [](const QByteArray& bytes, int* leftOut) { return ApiAgentStore::decode(bytes, leftOut); });
}

QList<ApiAgentConfig> withBlankTokens(QList<ApiAgentConfig> configs) {
  for (ApiAgentConfig& c : configs) c.token.clear();
  return configs;
}

}  // namespace

QList<ApiAgentConfig> ApiAgentStore::loadNow() {
  const auto store = fileStore();
  QList<ApiAgentConfig> configs = store.load().value_or(QList<ApiAgentConfig>());
  bool tokenLeftInFile = false;
  bool allSecured = true;
  for (ApiAgentConfig& c : configs) {
    const QString fileToken = c.token;
    if (const std::optional<QString> stored = keychainRead(tokenAccount(c.id))) {
      c.token = *stored;
    } else if (!fileToken.isEmpty() && !keychainSave(tokenAccount(c.id), fileToken)) {
      allSecured = false;
    }
    if (!fileToken.isEmpty()) tokenLeftInFile = true;
  }
  // Tokens of an older file move into the secret store; the file keeps none.
  if (tokenLeftInFile && allSecured) store.save(withBlankTokens(configs));
  return configs;
}

bool ApiAgentStore::saveTokenNow(const ApiAgentConfig& config) {
  return config.token.isEmpty() || keychainSave(tokenAccount(config.id), config.token);
}

SaveOutcome ApiAgentStore::saveNow(const QList<ApiAgentConfig>& configs) {
  for (const ApiAgentConfig& c : configs)
    if (!c.token.isEmpty()) keychainSave(tokenAccount(c.id), c.token);
  QString error;
  const SaveOutcome outcome =
      fileStore().save(withBlankTokens(configs), &error) ? SaveOutcome() : SaveOutcome::failed(error);
  StoreReports::shared().saveFinished(StoreKind::apiAgents, outcome);
  return outcome;
}

namespace {

template <typename Queue>
QCoro::Task<QList<ApiAgentConfig>> loadInTurn(std::shared_ptr<Queue> queue) {
  co_await typename Queue::Turn{queue.get()};
  const typename Queue::Done done{queue};
  co_return ApiAgentStore::loadNow();
}

template <typename Queue>
QCoro::Task<SaveOutcome> saveInTurn(std::shared_ptr<Queue> queue, QList<ApiAgentConfig> configs) {
  co_await typename Queue::Turn{queue.get()};
  const typename Queue::Done done{queue};
  co_return ApiAgentStore::saveNow(configs);
}

template <typename Queue>
QCoro::Task<> deleteTokenInTurn(std::shared_ptr<Queue> queue, QUuid configId) {
  co_await typename Queue::Turn{queue.get()};
  const typename Queue::Done done{queue};
  keychainDelete(ApiAgentStore::tokenAccount(configId));
}

}  // namespace

QCoro::Task<> ApiAgentStore::deleteToken(QUuid configId) {
  return deleteTokenInTurn(queue_, configId);
}

QCoro::Task<QList<ApiAgentConfig>> ApiAgentStore::load() { return loadInTurn(queue_); }

QCoro::Task<SaveOutcome> ApiAgentStore::save(QList<ApiAgentConfig> configs) {
  return saveInTurn(queue_, std::move(configs));
}

}  // namespace korvantis
