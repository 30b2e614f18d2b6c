#include "api_agent_store.h"

#include "base/ids.h"
#include "model/app_support.h"
#include "model/json_file_store.h"
#include "model/keychain.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

namespace korvantis {

ApiAgentStore::ApiAgentStore() : executor_(std::make_unique<QThreadPool>()) {
  executor_->setMaxThreadCount(1);
  executor_->setExpiryTimeout(-1);
}

ApiAgentStore::~ApiAgentStore() { executor_->waitForDone(); }

QString ApiAgentStore::tokenAccount(const QUuid& configId) {
  return QStringLiteral("korvantis.api_token.") + uuidText(configId);
}

QString ApiAgentStore::fileURL() { return appSupportFileURL(QStringLiteral("api_agents.json")); }

QByteArray ApiAgentStore::encode(const QList<ApiAgentConfig>& configs) {
  QJsonArray array;
  for (const ApiAgentConfig& c : configs) array.append(c.toJson());
  return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::optional<QList<ApiAgentConfig>> ApiAgentStore::decode(const QByteArray& bytes) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  QList<ApiAgentConfig> configs;
  for (const QJsonValue& v : doc.array()) {
    if (!v.isObject()) return std::nullopt;
    std::optional<ApiAgentConfig> config = ApiAgentConfig::fromJson(v.toObject());
    if (!config) return std::nullopt;
    configs.append(std::move(*config));
  }
  return configs;
}

namespace {

JSONFileStore<QList<ApiAgentConfig>> fileStore() {
  return JSONFileStore<QList<ApiAgentConfig>>(ApiAgentStore::fileURL(), &ApiAgentStore::encode,
                                              &ApiAgentStore::decode);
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

void ApiAgentStore::saveNow(const QList<ApiAgentConfig>& configs) {
  for (const ApiAgentConfig& c : configs)
    if (!c.token.isEmpty()) keychainSave(tokenAccount(c.id), c.token);
  fileStore().save(withBlankTokens(configs));
}

QCoro::Task<QList<ApiAgentConfig>> ApiAgentStore::load() {
  co_return co_await QtConcurrent::run(executor_.get(), &ApiAgentStore::loadNow);
}

QCoro::Task<> ApiAgentStore::save(QList<ApiAgentConfig> configs) {
  co_await QtConcurrent::run(executor_.get(), &ApiAgentStore::saveNow, std::move(configs));
}

}  // namespace korvantis
