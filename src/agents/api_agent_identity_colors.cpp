/*
 * Assigns palette colours to API agents and to the selected models of OpenRouter agents. The key
 * list fixes who chooses first; each key's hash then gives a starting index, and a taken index
 * moves the key on to the next free one. A colour thus depends on the key and also on the keys
 * ahead of it.
 */
#include "api_agent_identity_colors.h"

#include "base/ids.h"

#include <QSet>

namespace korvantis {

QString apiAgentKey(const QUuid& configId) { return QStringLiteral("api:") + uuidText(configId); }

QString apiModelAgentKey(const QUuid& configId, const QString& modelId) {
  return QStringLiteral("model:") + uuidText(configId) + QLatin1Char('|') + modelId;
}

const QList<QColor>& apiAgentIdentityPalette() {
  static const QList<QColor> palette = [] {
    const double rgb[10][3] = {{0.024, 0.714, 0.831}, {0.851, 0.467, 0.024}, {0.388, 0.4, 0.945},
                               {0.133, 0.773, 0.369}, {0.937, 0.267, 0.267}, {0.86, 0.49, 0.98},
                               {0.99, 0.86, 0.29},    {0.26, 0.88, 0.76},    {0.67, 0.78, 1.0},
                               {1.0, 0.52, 0.55}};
    QList<QColor> colors;
    for (const auto& c : rgb) colors.append(QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), 1.0f));
    return colors;
  }();
  return palette;
}

quint64 apiAgentKeyHash(const QString& key) {
  quint64 hash = 5381;
  // Unsigned arithmetic wraps on overflow, and the quint8 cast keeps bytes above 127 from being
  // sign-extended. For "a": 5381 × 33 = 177573, XOR 97 = 177604, so the starting index is 4.
  for (const char byte : key.toUtf8()) hash = (hash * 33) ^ quint64(quint8(byte));
  return hash;
}

QStringList apiAgentColorKeys(const QList<ApiAgentConfig>& configs) {
  QStringList keys;
  for (const ApiAgentConfig& c : configs) keys.append(apiAgentKey(c.id));
  for (const ApiAgentConfig& c : configs) {
    if (c.provider != ApiProvider::openrouter) continue;
    for (const QString& model : c.selectedModels) keys.append(apiModelAgentKey(c.id, model));
  }
  return keys;
}

QMap<QString, QColor> apiAgentIdentityColors(const QList<ApiAgentConfig>& configs) {
  const QStringList keys = apiAgentColorKeys(configs);
  const QList<QColor>& palette = apiAgentIdentityPalette();
  QMap<QString, QColor> result;
  QSet<int> taken{0, 1, 2, 3};
  for (const QString& key : keys) {
    // A model listed twice keeps its first colour and does not use up a second index.
    if (result.contains(key)) continue;
    int index = int(apiAgentKeyHash(key) % 10);
    // With 8 and 9 taken, a key starting at 8 wraps past the reserved 0 to 3 and lands on 4. The
    // limit of ten moves ends the search when nothing is free: the index has then come full circle
    // and its colour is shared.
    for (int moves = 0; moves < 10 && taken.contains(index); ++moves) index = (index + 1) % 10;
    taken.insert(index);
    result.insert(key, palette[index]);
  }
  return result;
}

}  // namespace korvantis
