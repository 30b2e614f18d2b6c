#pragma once
// One API agent: an account at an AI provider, given by its token. The token
// lives in memory and in the secret store, never in the stored file.
#include "agents/api_provider.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace korvantis {

struct ApiAgentConfig {
  QUuid id;
  ApiProvider provider = ApiProvider::unknown;
  QString token;
  bool isEnabled = true;
  QStringList selectedModels;
  QStringList disabledModels;
  QDateTime createdAt;
  QDateTime updatedAt;

  // The provider's display name, followed by " • …" and the token suffix when there is one.
  QString displayName() const;
  // The last four characters of the trimmed token, or "" when it has fewer.
  QString tokenSuffix() const;

  // All eight keys ("token" as held in memory; the store blanks it).
  QJsonObject toJson() const;
  // Lenient: a missing or invalid id becomes a new one, missing dates become
  // now; without a known "provider" and a text "token" the older form is read
  // (token under "apiKey", provider detected from it). Absent for an object
  // with a text under neither "token" nor "apiKey".
  static std::optional<ApiAgentConfig> fromJson(const QJsonObject& object);

  friend bool operator==(const ApiAgentConfig&, const ApiAgentConfig&) = default;
};

size_t qHash(const ApiAgentConfig& config, size_t seed = 0);

}  // namespace korvantis
