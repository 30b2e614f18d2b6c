#include "session_archive_store.h"

#include "base/files.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/json_text.h"
#include "model/app_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>

namespace korvantis {

SessionArchiveStore::SessionArchiveStore(QString directoryURL, FileWriter writer)
    : directoryURL_(directoryURL.isEmpty() ? appSupportFileURL(QStringLiteral("sessions"))
                                           : std::move(directoryURL)),
      writer_(std::move(writer)) {}

SessionArchiveStore::~SessionArchiveStore() { worker_.waitForIdle(); }

QString SessionArchiveStore::fileFor(const QUuid& id) const {
  return directoryURL_ + QLatin1Char('/') + uuidText(id) + QStringLiteral(".json");
}

QByteArray SessionArchiveStore::encode(const ArchivedSession& session) {
  // QJsonObject keeps its keys sorted, at every level; the writer gives
  // the bytes QJsonDocument's compact form gives, in less time.
  return writeCompactJson(session.toJson());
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

QFuture<SessionArchiveStore::Read> SessionArchiveStore::read(ArchivedSession session) {
  return worker_.run([this, session = std::move(session)] { return readNow(session); });
}

QFuture<SessionArchiveStore::Update> SessionArchiveStore::update(QUuid id,
                                                                 std::function<bool(SessionSnapshot&)> change) {
  return worker_.run([this, id, change = std::move(change)] { return updateNow(id, change); });
}

SessionArchiveStore::Result SessionArchiveStore::saveNow(const ArchivedSession& session) const {
  Result result;
  const QString path = fileFor(session.id);
  const QByteArray bytes = encode(session);
  if (!(writer_ ? writer_(path, bytes, &result.error) : writeFileAtomically(path, bytes, &result.error))) {
    if (result.error.isEmpty()) result.error = QStringLiteral("The archive could not be written");
    return result;
  }
  result.written = ArchivedSnapshot::fromWrittenFile(path, bytes);
  return result;
}

SessionArchiveStore::Read SessionArchiveStore::readNow(const ArchivedSession& session) const {
  Read read;
  read.snapshot = session.snapshot.read(&read.error);
  if (read.snapshot) return read;
  // Written again since it was listed (its tasks' artifacts added, say):
  // the file as it is now, when it is still the same session.
  QString why;
  const std::optional<ArchivedSession> again = ArchivedSession::readFile(fileFor(session.id), &why);
  if (again && again->id == session.id) {
    if ((read.snapshot = again->snapshot.read(&why))) read.error.clear();
    else read.error = why;
  }
  return read;
}

SessionArchiveStore::Update SessionArchiveStore::updateNow(const QUuid& id,
                                                           const std::function<bool(SessionSnapshot&)>& change) const {
  Update update;
  std::optional<ArchivedSession> record = ArchivedSession::readFile(fileFor(id), &update.result.error);
  if (!record || record->id != id) {
    if (update.result.error.isEmpty()) update.result.error = QStringLiteral("No archived session %1").arg(uuidText(id));
    return update;
  }
  std::optional<SessionSnapshot> snapshot = record->snapshot.read(&update.result.error);
  if (!snapshot) return update;
  if (!change(*snapshot)) return update;
  update.changed = true;
  record->snapshot = std::move(*snapshot);
  update.result = saveNow(*record);
  update.record = std::move(record);
  return update;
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
