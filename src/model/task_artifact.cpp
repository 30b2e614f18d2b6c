/*
 * Turns an artifact into JSON and back, and hashes it. toJson() and fromJson() only wrap write()
 * and read(), so the keys and their types are settled in those two. A kind travels as its text,
 * and the way back from text uses the same function that produced it.
 */
#include "task_artifact.h"

#include "base/dates.h"
#include "base/ids.h"
#include "base/json.h"
#include "model/json_records.h"

#include <QHashFunctions>

namespace korvantis {

using namespace Qt::StringLiterals;

QString artifactKindRawValue(ArtifactKind kind) {
  switch (kind) {
    case ArtifactKind::command:
      return QStringLiteral("command");
    case ArtifactKind::file:
      return QStringLiteral("file");
    case ArtifactKind::diff:
      return QStringLiteral("diff");
    case ArtifactKind::log:
      return QStringLiteral("log");
    case ArtifactKind::note:
      // Leaves the switch for the return below it, which also serves a value outside the
      // enumeration.
      break;
  }
  return QStringLiteral("note");
}

std::optional<ArtifactKind> artifactKindFromRawValue(const QString& text) {
  // The candidates come from allArtifactKinds(): a kind missing from that list would still be
  // written, but its text would not be recognised on reading.
  return enumerationFromRawValue<ArtifactKind>(text, allArtifactKinds(), artifactKindRawValue);
}

QList<ArtifactKind> allArtifactKinds() {
  return {ArtifactKind::command, ArtifactKind::file, ArtifactKind::diff, ArtifactKind::log,
          ArtifactKind::note};
}

QJsonObject TaskArtifact::toJson() const { return JsonWriter::recordJson(*this); }

std::optional<TaskArtifact> TaskArtifact::fromJson(const QJsonObject& object, QString* error) {
  JsonReader r(object);
  return read(r, error);
}

// Written in the order of the keys, as the compact text has them.
void TaskArtifact::write(JsonWriter& w) const {
  w.string("content"_L1, content);
  w.isoDate("createdAt"_L1, createdAt);
  w.uuid("id"_L1, id);
  w.string("kind"_L1, artifactKindRawValue(kind));
  w.string("title"_L1, title);
}

std::optional<TaskArtifact> TaskArtifact::read(JsonReader& r, QString* error) {
  TaskArtifact a;
  a.id = r.uuid(QStringLiteral("id"));
  a.kind = r.enumeration<ArtifactKind>(QStringLiteral("kind"), artifactKindFromRawValue);
  a.title = r.string(QStringLiteral("title"));
  a.content = r.string(QStringLiteral("content"));
  a.createdAt = r.isoDate(QStringLiteral("createdAt"));
  // No field is checked as it is read; the reader goes to readerResult() together with the filled
  // record, and the outcome is settled there.
  return readerResult(r, std::move(a), error);
}

size_t qHash(const TaskArtifact& a, size_t seed) {
  // Takes in the same five fields that operator== compares, so equal artifacts hash alike under
  // one seed.
  return qHashMulti(seed, a.id, int(a.kind), a.title, a.content, a.createdAt);
}

}  // namespace korvantis
