/*
 * Converts an API agent configuration to and from JSON and forms the label that tells accounts at
 * one provider apart. Reading accepts two shapes: the current one with "provider" and "token", and
 * an older one with just "apiKey", from which the provider is detected. Damaged optional fields
 * are replaced by defaults, so that a single bad value does not lose the agent.
 */
#include "api_agent_config.h"

#include "base/dates.h"
#include "base/ids.h"
#include "base/text.h"

#include <QJsonArray>

namespace korvantis {

// Counts graphemes and not UTF-16 units, so a combined character is not cut in half. "sk-12345"
// gives "2345", while "abc" gives an empty string and displayName() then shows the provider name
// alone.
QString ApiAgentConfig::tokenSuffix() const {
  const QString trimmed = trimmedWhitespace(token);
  if (graphemeCount(trimmed) < 4) return QString();
  return lastGraphemes(trimmed, 4);
}

QString ApiAgentConfig::displayName() const {
  const QString suffix = tokenSuffix();
  const QString name = apiProviderDisplayName(provider);
  if (suffix.isEmpty()) return name;
  return name + QStringLiteral(" \u2022 \u2026") + suffix;
}

QJsonObject ApiAgentConfig::toJson() const {
  return QJsonObject{{"id", uuidText(id)},
                     {"provider", apiProviderRawValue(provider)},
                     {"token", token},
                     {"isEnabled", isEnabled},
                     {"selectedModels", QJsonArray::fromStringList(selectedModels)},
                     {"disabledModels", QJsonArray::fromStringList(disabledModels)},
                     {"createdAt", isoDateText(createdAt)},
                     {"updatedAt", isoDateText(updatedAt)}};
}

namespace {

std::optional<QDateTime> dateAt(const QJsonObject& object, const char* key) {
  const QJsonValue v = object.value(QLatin1String(key));
  if (!v.isString()) return std::nullopt;
  return parseIsoDate(v.toString());
}

QStringList stringListAt(const QJsonObject& object, const char* key) {
  const QJsonValue v = object.value(QLatin1String(key));
  if (!v.isArray()) return {};
  QStringList list;
  for (const QJsonValue& item : v.toArray()) {
    // One item that is not a string discards the whole list: ["a", 1] reads as empty, not as
    // ["a"].
    if (!item.isString()) return {};
    list << item.toString();
  }
  return list;
}

}  // namespace

std::optional<ApiAgentConfig> ApiAgentConfig::fromJson(const QJsonObject& object) {
  ApiAgentConfig config;
  const QJsonValue id = object.value(QLatin1String("id"));
  // An id that is missing or does not parse is replaced by a fresh one, so reading such an object
  // twice gives two different ids.
  config.id = (id.isString() ? parseUuid(id.toString()) : std::nullopt).value_or(newUuid());
  config.createdAt = dateAt(object, "createdAt").value_or(nowWholeSeconds());
  // Falls back to the creation date, which therefore has to be read first.
  config.updatedAt = dateAt(object, "updatedAt").value_or(config.createdAt);

  const QJsonValue provider = object.value(QLatin1String("provider"));
  const QJsonValue token = object.value(QLatin1String("token"));
  const std::optional<ApiProvider> known =
      provider.isString() ? apiProviderFromRawValue(provider.toString()) : std::nullopt;
  // Both conditions are needed for the current form. Otherwise the older form applies, where the
  // agent is enabled and both model lists stay empty, whatever the object holds under those keys.
  if (known && token.isString()) {
    config.provider = *known;
    config.token = token.toString();
    const QJsonValue enabled = object.value(QLatin1String("isEnabled"));
    config.isEnabled = enabled.isBool() ? enabled.toBool() : true;
    config.selectedModels = stringListAt(object, "selectedModels");
    config.disabledModels = stringListAt(object, "disabledModels");
  } else {
    // An object with a token under neither key is no configuration of
    // either form (it would show as one more "Unknown API" agent).
    const QJsonValue apiKey = object.value(QLatin1String("apiKey"));
    // An empty string still counts as text here, so an object with "apiKey": "" yields a
    // configuration with an empty token.
    if (!token.isString() && !apiKey.isString()) return std::nullopt;
    config.token = apiKey.isString() ? apiKey.toString() : QString();
    config.provider = apiProviderDetect(config.token);
    config.isEnabled = true;
  }
  return config;
}

// Mixes in the same fields that the defaulted equality compares. Hashing something equality
// ignores would break lookups, because equal values must hash alike.
size_t qHash(const ApiAgentConfig& c, size_t seed) {
  return qHashMulti(seed, c.id, int(c.provider), c.token, c.isEnabled, c.selectedModels,
                    c.disabledModels, c.createdAt, c.updatedAt);
}

}  // namespace korvantis
