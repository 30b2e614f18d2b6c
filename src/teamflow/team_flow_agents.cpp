/*
 * Mostly stateless mappings from agent configuration to flow options, keys, labels and request
 * images. The option list takes the local agents in their given order, then makes a sorted pass
 * over the enabled API configurations; the other functions depend on their arguments alone, except
 * flowImageList, which may read files. An empty model id is an ordinary value here: it stands for
 * a configuration without a chosen model, and the key, command line and author functions each have
 * a fallback for it.
 */
#include "team_flow_agents.h"

#include "base/ids.h"
#include "base/text.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace korvantis {

QList<TeamFlowAgent> teamFlowAgentOptions(const QList<LocalAgent>& localAgents,
                                          const QList<ApiAgentConfig>& apiAgents) {
  QList<TeamFlowAgent> options;
  for (const LocalAgent& agent : localAgents) options << TeamFlowAgent::local(agent);

  // The sort keys are worked out once per configuration, not at each comparison. The pointer
  // refers into apiAgents, which the caller keeps alive for the whole call.
  struct Entry {
    const ApiAgentConfig* config;
    QString provider;
    QString name;
  };
  std::vector<Entry> enabled;
  for (const ApiAgentConfig& config : apiAgents)
    if (config.isEnabled)
      enabled.push_back({&config, apiProviderRawValue(config.provider), config.displayName()});
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // A stable sort keeps the given order where provider and name tie, as for "Main" and "main",
  // which the collator treats as equal.
  std::stable_sort(enabled.begin(), enabled.end(), [&](const Entry& a, const Entry& b) {
    // Raw values are ASCII, so comparing code units is comparing code points.
    if (a.provider != b.provider) return a.provider < b.provider;
    return collator.compare(a.name, b.name) < 0;
  });

  for (const Entry& entry : enabled) {
    const ApiAgentConfig& config = *entry.config;
    QStringList models;
    for (const QString& model : config.selectedModels)
      if (!config.disabledModels.contains(model)) models << model;
    // With models a and b both switched off, the list is empty here and the configuration still
    // yields one option.
    if (models.isEmpty()) models << QString();
    for (const QString& model : std::as_const(models)) {
      // A model id made of spaces alone trims to empty, so its option takes the configuration's
      // name as its label.
      const QString trimmed = trimmedWhitespace(model);
      options << TeamFlowAgent::api(config.id, trimmed, trimmed.isEmpty() ? entry.name : trimmed,
                                    config.provider);
    }
  }
  return options;
}

TeamTaskPhase teamTaskPhaseForRole(TeamFlowNodeRole role) {
  switch (role) {
    case TeamFlowNodeRole::planning: return TeamTaskPhase::planning;
    case TeamFlowNodeRole::implementation:
    case TeamFlowNodeRole::fix: return TeamTaskPhase::implementation;
    case TeamFlowNodeRole::review: return TeamTaskPhase::review;
    case TeamFlowNodeRole::final: break;
  }
  return TeamTaskPhase::final;
}

std::optional<QString> representativeAgentID(ApiProvider provider) {
  switch (provider) {
    case ApiProvider::openai:
    case ApiProvider::openrouter: return QStringLiteral("builtin-codex");
    case ApiProvider::anthropic: return QStringLiteral("builtin-claude");
    case ApiProvider::googleGemini: return QStringLiteral("builtin-gemini");
    case ApiProvider::unknown: break;
  }
  return std::nullopt;
}

QString apiFlowInstructionsKey(const QUuid& configID, const QString& modelID) {
  if (modelID.isEmpty()) return QStringLiteral("api:") + uuidText(configID);
  return QStringLiteral("model:") + uuidText(configID) + QLatin1Char('|') + modelID;
}

QString apiFlowCommandLine(ApiProvider provider, const QString& modelID) {
  return QStringLiteral("api-flow:") + apiProviderRawValue(provider) + QLatin1Char(':') +
         (modelID.isEmpty() ? QStringLiteral("default") : modelID);
}

QString apiFlowMessageAuthor(const QString& modelID, const QString& displayName,
                             const QString& label) {
  if (!modelID.isEmpty()) return modelID;
  if (!displayName.isEmpty()) return displayName;
  return label;
}

QString flowImageMimeType(const QString& fileName) {
  // The suffix is the text after the last dot: "shot.v2.PNG" gives png, and a name without a dot
  // falls through to JPEG.
  const QString extension = QFileInfo(fileName).suffix().toLower();
  if (extension == QLatin1String("png")) return QStringLiteral("image/png");
  if (extension == QLatin1String("gif")) return QStringLiteral("image/gif");
  if (extension == QLatin1String("webp")) return QStringLiteral("image/webp");
  return QStringLiteral("image/jpeg");
}

QList<ApiImage> flowImageList(const QList<AttachedFile>& attachments) {
  QList<ApiImage> images;
  for (const AttachedFile& file : attachments) {
    QByteArray data;
    // An empty buffer counts as no data, so the path still gets its turn.
    if (file.imageData && !file.imageData->isEmpty()) {
      data = *file.imageData;
    } else if (file.imagePath) {
      QFile image(*file.imagePath);
      if (!image.open(QIODevice::ReadOnly)) continue;
      data = image.readAll();
      // readAll can return part of a file when reading fails, so the error is checked before the
      // bytes are used.
      if (image.error() != QFileDevice::NoError) continue;
    } else {
      continue;
    }
    images << ApiImage{data, flowImageMimeType(file.name)};
  }
  return images;
}

}  // namespace korvantis
