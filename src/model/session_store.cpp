#include "session_store.h"

#include "base/files.h"
#include "model/app_support.h"
#include "model/session_encryption.h"

#include <QFile>
#include <QFileInfo>

namespace korvantis {

namespace {
const QString kLogTag = QStringLiteral("[Session] ");

// Only a regular file is read: a named pipe in its place would block.
std::optional<QByteArray> readWholeFile(const QString& path) {
  QByteArray bytes;
  if (readStoredFile(path, &bytes) != StoredFileState::read) return std::nullopt;
  return bytes;
}
}  // namespace

SessionStore::SessionStore(QString fileURL)
    : fileURL_(fileURL.isEmpty() ? appSupportFileURL(QStringLiteral("session.json"))
                                 : std::move(fileURL)) {}

SessionStore::~SessionStore() { worker_.waitForIdle(); }

QFuture<void> SessionStore::save(SessionSnapshot snapshot) {
  return worker_.run([this, snapshot = std::move(snapshot), key = SessionEncryption::key()] {
    writeNow(snapshot, key);
  });
}

QFuture<std::optional<SessionSnapshot>> SessionStore::load() {
  return worker_.run([this, key = SessionEncryption::key()] { return loadNow(key); });
}

void SessionStore::waitForIdle() { worker_.waitForIdle(); }

std::optional<SessionSnapshot> SessionStore::readFileBytes(const QByteArray& bytes,
                                                           const QByteArray& key, QString* error) {
  if (std::optional<QByteArray> opened = SessionEncryption::open(bytes, key))
    return SessionSnapshot::decode(*opened, error);
  return SessionSnapshot::decode(bytes, error);
}

std::optional<SessionSnapshot> SessionStore::loadNow(const QByteArray& key) {
  existingFileChecked_ = true;
  if (!QFileInfo::exists(fileURL_)) return std::nullopt;
  const std::optional<QByteArray> bytes = readWholeFile(fileURL_);
  std::optional<SessionSnapshot> snapshot = bytes ? readFileBytes(*bytes, key) : std::nullopt;
  if (!snapshot) moveAsideUnreadable(fileURL_, kLogTag);
  return snapshot;
}

// A session file that this program cannot read (damaged, or sealed under
// another key) is kept aside rather than overwritten by the first save.
void SessionStore::checkExistingFileOnce(const QByteArray& key) {
  if (existingFileChecked_) return;
  existingFileChecked_ = true;
  if (!QFileInfo::exists(fileURL_)) return;
  const std::optional<QByteArray> bytes = readWholeFile(fileURL_);
  if (!bytes || !readFileBytes(*bytes, key)) moveAsideUnreadable(fileURL_, kLogTag);
}

void SessionStore::writeNow(const SessionSnapshot& snapshot, const QByteArray& key) {
  checkExistingFileOnce(key);
  // Sealed from the pieces of the text: no joined copy of it besides the sealed one.
  const JsonPieces json = snapshot.encodePieces();
  const std::optional<QByteArray> sealed = SessionEncryption::seal(json.pieces, key);
  writeFileAtomically(fileURL_, sealed ? *sealed : json.join());
}

}  // namespace korvantis
