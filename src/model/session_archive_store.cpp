#include "session_archive_store.h"

#include "base/files.h"
#include "base/ids.h"
#include "base/json.h"
#include "model/app_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>

namespace korvantis {

SessionArchiveStore::SessionArchiveStore(QString directoryURL)
    : directoryURL_(directoryURL.isEmpty() ? appSupportFileURL(QStringLiteral("sessions"))
                                           : std::move(directoryURL)) {}

SessionArchiveStore::~SessionArchiveStore() { worker_.waitForIdle(); }

QString SessionArchiveStore::fileFor(const QUuid& id) const {
  return directoryURL_ + QLatin1Char('/') + uuidText(id) + QStringLiteral(".json");
}

QByteArray SessionArchiveStore::encode(const ArchivedSession& session) {
  // QJsonObject keeps its keys sorted, at every level.
  return QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact);
}

QFuture<SessionArchiveStore::Result> SessionArchiveStore::save(ArchivedSession session) {
  return worker_.run([this, session = std::move(session)] { return saveNow(session); });
}

QFuture<QList<ArchivedSession>> SessionArchiveStore::list() {
  return worker_.run([this] { return listNow(); });
}

QFuture<SessionArchiveStore::Result> SessionArchiveStore::remove(QUuid id) {
  return worker_.run([this, id] { return removeNow(id); });
}

SessionArchiveStore::Result SessionArchiveStore::saveNow(const ArchivedSession& session) const {
  Result result;
  writeFileAtomically(fileFor(session.id), encode(session), &result.error);
  return result;
}

QList<ArchivedSession> SessionArchiveStore::listNow() const {
  const QDir dir(directoryURL_);
  if (!dir.exists()) return {};
  QStringList paths;
  // Hidden entries too; the extension must be exactly "json". Only regular
  // files (or links to them): a named pipe or a device would block the read.
  for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
    if (entry.suffix() == QLatin1String("json")) paths << entry.absoluteFilePath();
  }
  // Each file is read and its keys but the snapshot decoded; the snapshot
  // is read again when used. Spread over the cores, keeping listing order.
  const QList<std::optional<ArchivedSession>> decoded = QtConcurrent::blockingMapped(
      paths, [](const QString& path) { return ArchivedSession::readFile(path); });
  QList<ArchivedSession> sessions;
  for (const auto& session : decoded)
    if (session) sessions.append(*session);
  std::stable_sort(
      sessions.begin(), sessions.end(),
      [](const ArchivedSession& a, const ArchivedSession& b) { return a.createdAt > b.createdAt; });
  return sessions;
}

SessionArchiveStore::Result SessionArchiveStore::removeNow(const QUuid& id) const {
  Result result;
  QFile file(fileFor(id));
  if (!file.exists())
    result.error = QStringLiteral("No archived session %1").arg(uuidText(id));
  else if (!file.remove())
    result.error = file.errorString();
  return result;
}

}  // namespace korvantis
