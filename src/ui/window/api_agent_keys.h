#pragma once
// The identity colours of API agents in the sidebar and the API-agents sheet:
// every configuration and every selected OpenRouter model gets a stable colour
// from a palette of ten, and the sidebar keeps the map until the list of
// configurations or a provider changes.
#include "agents/api_agent_config.h"

#include <QColor>
#include <QMap>
#include <QString>

namespace korvantis {

// Agent key → colour. Configuration keys first, then OpenRouter model keys;
// up to ten keys get distinct colours, later ones reuse their hashed index.
QMap<QString, QColor> apiAgentKeys(const QList<ApiAgentConfig>& configs);

// Every configuration's id text followed by its provider's raw value, joined.
QString apiColorMapCacheKey(const QList<ApiAgentConfig>& configs);

// The sidebar's cached map: rebuilt only when the cache key changes.
class ApiColorMapCache {
 public:
  const QMap<QString, QColor>& colorMap(const QList<ApiAgentConfig>& configs);
  const QString& lastKey() const { return lastKey_; }
  int rebuildCount() const { return rebuilds_; }

 private:
  QMap<QString, QColor> map_;
  QString lastKey_;
  int rebuilds_ = 0;
};

// The colour for a key, else the fall-back.
QColor identityColor(const QMap<QString, QColor>& map, const QString& key, const QColor& fallback);

}  // namespace korvantis
