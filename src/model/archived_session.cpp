#include "archived_session.h"

#include "base/dates.h"
#include "base/ids.h"
#include "base/json.h"
#include "model/json_records.h"

namespace korvantis {

QJsonObject ArchivedSession::toJson() const {
  return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("createdAt"), isoDateText(createdAt)},
                     {QStringLiteral("messageCount"), double(messageCount)},
                     {QStringLiteral("taskCount"), double(taskCount)},
                     {QStringLiteral("snapshot"), snapshot.toJson()}};
}

std::optional<ArchivedSession> ArchivedSession::fromJson(const QJsonObject& object, QString* error) {
  JsonReader r(object);
  ArchivedSession a;
  a.id = r.uuid(QStringLiteral("id"));
  a.title = r.string(QStringLiteral("title"));
  a.createdAt = r.isoDate(QStringLiteral("createdAt"));
  a.messageCount = r.integer(QStringLiteral("messageCount"));
  a.taskCount = r.integer(QStringLiteral("taskCount"));
  a.snapshot = readRecord<SessionSnapshot>(r, QStringLiteral("snapshot"));
  return readerResult(r, std::move(a), error);
}

}  // namespace korvantis
