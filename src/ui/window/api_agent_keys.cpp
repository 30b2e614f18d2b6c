/*
 * Gives each agent key a palette colour, starting from its hash so that the choice doesn't depend
 * on chance, and rebuilds the map only when the text made from the configurations differs.
 */
#include "api_agent_keys.h"

#include "agents/api_agent_identity_colors.h"
#include "base/ids.h"

#include <array>

namespace korvantis {

QMap<QString, QColor> apiAgentKeys(const QList<ApiAgentConfig>& configs) {
  const QStringList keys = apiAgentColorKeys(configs);
  const QList<QColor>& palette = apiAgentIdentityPalette();
  QMap<QString, QColor> result;
  std::array<bool, 10> used{};
  for (const QString& key : keys) {
    if (result.contains(key)) continue;
    int index = int(apiAgentKeyHash(key) % 10);
    // A taken index moves to the next, wrapping: 9 goes to 0. With all ten taken, ten moves lead
    // back to the hashed index, so that colour repeats.
    for (int moves = 0; moves < 10 && used[size_t(index)]; ++moves) index = (index + 1) % 10;
    used[size_t(index)] = true;
    result.insert(key, palette[index]);
  }
  return result;
}

QString apiColorMapCacheKey(const QList<ApiAgentConfig>& configs) {
  QString key;
  for (const ApiAgentConfig& c : configs) key += uuidText(c.id) + apiProviderRawValue(c.provider);
  return key;
}

const QMap<QString, QColor>& ApiColorMapCache::colorMap(const QList<ApiAgentConfig>& configs) {
  const QString key = apiColorMapCacheKey(configs);
  if (key != lastKey_) {
    lastKey_ = key;
    map_ = apiAgentKeys(configs);
    ++rebuilds_;
  }
  return map_;
}

QColor identityColor(const QMap<QString, QColor>& map, const QString& key, const QColor& fallback) {
  const auto it = map.constFind(key);
  return it == map.constEnd() ? fallback : *it;
}

}  // namespace korvantis
