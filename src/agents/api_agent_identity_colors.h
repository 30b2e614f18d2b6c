#pragma once
// The colours with which the interface tells API agents and their OpenRouter
// models apart: a fixed palette of ten, picked by a stable hash of the agent
// key, the first four kept back for other uses.
#include "agents/api_agent_config.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace korvantis {

// "api:" + the configuration id (upper-case UUID text).
QString apiAgentKey(const QUuid& configId);
// "model:" + the configuration id + "|" + the model id.
QString apiModelAgentKey(const QUuid& configId, const QString& modelId);

// The agent keys that get colours, in order: "api:" keys of all
// configurations, then "model:" keys of the selected models of OpenRouter
// configurations.
QStringList apiAgentColorKeys(const QList<ApiAgentConfig>& configs);
// The start index hash of a key: 5381, then (h × 33) XOR each UTF-8 byte.
quint64 apiAgentKeyHash(const QString& key);

// The ten sRGB palette colours, index 0 to 9.
const QList<QColor>& apiAgentIdentityPalette();

// Agent key → colour: "api:" keys of all configurations, then "model:" keys
// of the selected models of OpenRouter configurations.
QMap<QString, QColor> apiAgentIdentityColors(const QList<ApiAgentConfig>& configs);

}  // namespace korvantis
