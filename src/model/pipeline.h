#pragma once
// A named sequence of agent steps. Only the records and their JSON form.
#include "model/local_agent.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

struct PipelineStep {
  QUuid id;
  LocalAgent agent;
  QString promptTemplate;

  bool operator==(const PipelineStep& other) const = default;
  QJsonObject toJson() const;
  static std::optional<PipelineStep> fromJson(const QJsonObject& object, QString* error = nullptr);
};

struct Pipeline {
  QUuid id;
  QString name;
  QList<PipelineStep> steps;

  bool operator==(const Pipeline& other) const = default;
  QJsonObject toJson() const;
  static std::optional<Pipeline> fromJson(const QJsonObject& object, QString* error = nullptr);
};

}  // namespace korvantis
