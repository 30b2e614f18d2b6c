#pragma once
// One past session kept in the archive, with the counts shown in the history.
#include "model/session_snapshot.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

struct ArchivedSession {
  QUuid id;
  QString title;
  QDateTime createdAt;
  qint64 messageCount = 0;
  qint64 taskCount = 0;
  SessionSnapshot snapshot;

  // All six keys are written and required.
  QJsonObject toJson() const;
  static std::optional<ArchivedSession> fromJson(const QJsonObject& object, QString* error = nullptr);
};

}  // namespace korvantis
