/*
 * Converts pipelines and their steps to JSON objects and back, a pipeline delegating its list to
 * the conversion of the steps.
 */
#include "pipeline.h"

#include "base/ids.h"
#include "base/json.h"
#include "model/json_records.h"

namespace korvantis {

QJsonObject PipelineStep::toJson() const {
  // The whole agent record is embedded, not just its id, so a stored step keeps its own copy when
  // the catalogue changes.
  return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                     {QStringLiteral("agent"), agent.toJson()},
                     {QStringLiteral("promptTemplate"), promptTemplate}};
}

std::optional<PipelineStep> PipelineStep::fromJson(const QJsonObject& object, QString* error) {
  JsonReader r(object);
  PipelineStep step;
  step.id = r.uuid(QStringLiteral("id"));
  step.agent = readRecord<LocalAgent>(r, QStringLiteral("agent"));
  step.promptTemplate = r.string(QStringLiteral("promptTemplate"));
  return readerResult(r, std::move(step), error);
}

QJsonObject Pipeline::toJson() const {
  return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("steps"), recordListToJson(steps)}};
}

// Key names must match those in toJson. The reader is passed on with the record, so its errors
// decide the outcome after all fields are read.
std::optional<Pipeline> Pipeline::fromJson(const QJsonObject& object, QString* error) {
  JsonReader r(object);
  Pipeline p;
  p.id = r.uuid(QStringLiteral("id"));
  p.name = r.string(QStringLiteral("name"));
  p.steps = readRecordList<PipelineStep>(r, QStringLiteral("steps"));
  return readerResult(r, std::move(p), error);
}

}  // namespace korvantis
