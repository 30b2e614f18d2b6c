#pragma once
// A piece of an agent's output kept apart from the reply: a command, a file,
// a diff, a log or a note.
#include "base/json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

enum class ArtifactKind { command, file, diff, log, note };

QString artifactKindRawValue(ArtifactKind kind);
std::optional<ArtifactKind> artifactKindFromRawValue(const QString& text);
QList<ArtifactKind> allArtifactKinds();

struct TaskArtifact {
  QUuid id;
  ArtifactKind kind = ArtifactKind::note;
  QString title;
  QString content;
  QDateTime createdAt;

  bool operator==(const TaskArtifact& other) const = default;

  // All five keys are written and required.
  QJsonObject toJson() const;
  static std::optional<TaskArtifact> fromJson(const QJsonObject& object, QString* error = nullptr);
  // The fields, written and read by the one description both of the above use.
  void write(JsonWriter& writer) const;
  static std::optional<TaskArtifact> read(JsonReader& reader, QString* error = nullptr);
};

size_t qHash(const TaskArtifact& artifact, size_t seed = 0);

}  // namespace korvantis
