#include "session_store.h"

#include "base/files.h"
#include "base/log.h"
#include "model/app_support.h"
#include "model/session_encryption.h"

#include <QFile>
#include <QFileInfo>

namespace korvantis {

namespace {
const QString kLogTag = QStringLiteral("[Session] ");

// The file is read, and deciphered, in pieces of this size.
constexpr qint64 kReadPiece = 1 << 20;
// and sealed in slices of this size.
constexpr qsizetype kSealSlice = 256 * 1024;
}  // namespace

SessionStore::SessionStore(QString fileURL)
    : fileURL_(fileURL.isEmpty() ? appSupportFileURL(QStringLiteral("session.json"))
                                 : std::move(fileURL)) {}

SessionStore::~SessionStore() { worker_.waitForIdle(); }

// The key is read on the worker, at the start of each save: the file is
// sealed with the key the secret store holds now, also when it was replaced
// or removed a moment ago (a key taken from an earlier read could seal the
// last save before a quit with a key the next start no longer has). The
// caller (the GUI thread, as a rule) never waits for the secret store.
QFuture<void> SessionStore::save(SessionSnapshot snapshot) {
  return worker_.run([this, snapshot = std::move(snapshot)]() mutable {
    const QByteArray key = SessionEncryption::key();
    snapshot.joinTextPieces();
    writeNow(snapshot, key);
  });
}

QFuture<std::optional<SessionSnapshot>> SessionStore::load() {
  return worker_.run([this] { return loadNow(SessionEncryption::key()); });
}

void SessionStore::waitForIdle() { worker_.waitForIdle(); }

std::optional<SessionSnapshot> SessionStore::readFileBytes(const QByteArray& bytes,
                                                           const QByteArray& key, QString* error) {
  if (std::optional<QByteArray> opened = SessionEncryption::open(bytes, key))
    return SessionSnapshot::decode(*opened, error);
  return SessionSnapshot::decode(bytes, error);
}

std::optional<SessionSnapshot> SessionStore::readFile(const QString& path, const QByteArray& key,
                                                      QString* error) {
  QFile file(path);
  if (!openRegularFile(file)) return std::nullopt;
  const qint64 size = file.size();
  QByteArray bytes(size, Qt::Uninitialized);
  std::optional<SessionEncryption::Opener> opener;
  if (SessionEncryption::Opener::fits(key, size)) opener.emplace(key, size);
  bool changed = false;
  {
    // Gone before the opener's text: it stops reading that text first.
    SessionSnapshot::StreamReader reader;
    qint64 done = 0;
    while (done < size) {
      const qint64 n = file.read(bytes.data() + done, qMin(kReadPiece, size - done));
      if (n <= 0) break;
      done += n;
      if (opener && opener->update(bytes.constData(), done))
        reader.feed(opener->plain().constData(), opener->ready());
    }
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // A file that changed its length meanwhile is read to its end and
    // decoded afresh below.
    const QByteArray more = done == size ? file.readAll() : QByteArray();
    if (done == size && more.isEmpty()) {
      if (opener && opener->finish(bytes.constData())) return reader.finish(opener->plain(), error);
    } else {
      bytes.truncate(done);
      bytes += more + file.readAll();
      if (file.error() != QFileDevice::NoError) return std::nullopt;
      changed = true;
    }
  }
  // Not sealed under this key: plain JSON. A changed file may be either.
  return changed ? readFileBytes(bytes, key, error) : SessionSnapshot::decode(bytes, error);
}

std::optional<SessionSnapshot> SessionStore::loadNow(const QByteArray& key) {
  existingFileChecked_ = true;
  if (!QFileInfo::exists(fileURL_)) return std::nullopt;
  std::optional<SessionSnapshot> snapshot = readFile(fileURL_, key);
  if (!snapshot) moveAsideUnreadable(fileURL_, kLogTag);
  return snapshot;
}

// A session file that this program cannot read (damaged, or sealed under
// another key) is kept aside rather than overwritten by the first save.
void SessionStore::checkExistingFileOnce(const QByteArray& key) {
  if (existingFileChecked_) return;
  existingFileChecked_ = true;
  if (!QFileInfo::exists(fileURL_)) return;
  if (!readFile(fileURL_, key)) moveAsideUnreadable(fileURL_, kLogTag);
}

void SessionStore::writeNow(const SessionSnapshot& snapshot, const QByteArray& key) {
  checkExistingFileOnce(key);
  QString reason;
  const bool written = writeFile(fileURL_, snapshot, key, &reason, &encodingCache_);
  if (!written) {
    // Every step of the file names its failure; only the encoding has none.
    if (reason.isEmpty()) reason = QStringLiteral("The session could not be encoded");
    logLine(kLogTag + QStringLiteral("Could not save ") + QFileInfo(fileURL_).fileName() +
            QStringLiteral(": ") + reason + QStringLiteral("; the earlier file is kept"));
  }
  Q_EMIT saveFinished(written, reason);
}

bool SessionStore::writeFile(const QString& path, const SessionSnapshot& snapshot,
                             const QByteArray& key, QString* error, SessionEncodingCache* cache) {
  AtomicFileWriter file(path);
  if (!file.open(error)) return false;
  // Each part is sealed and written while the next ones are encoded. The
  // parts may be the cache's own texts: they are sealed a slice at a time
  // into one buffer of this save's, which then holds the same room for every
  // slice, rather than copied whole.
  SessionEncryption::Sealer sealer;
  bool sealFailed = !sealer.start(key);
  if (!sealFailed) {
    if (!file.write(sealer.nonce(), error)) return false;
    QByteArray sealed;
    const bool written = snapshot.encodeInParts([&](const QByteArray& part) {
      for (qsizetype at = 0; at < part.size(); at += kSealSlice) {
        sealed.resize(qMin(kSealSlice, part.size() - at));
        if (!sealer.seal(QByteArrayView(part).sliced(at, sealed.size()), sealed.data())) {
          sealFailed = true;
          return false;
        }
        if (!file.write(sealed, error)) return false;
      }
      return true;
    }, cache);
    if (written) {
      if (const std::optional<QByteArray> tag = sealer.finish())
        return file.write(*tag, error) && file.commit(error);
      sealFailed = true;
    }
    if (!sealFailed) return false;
    // Sealing failed on the way: the file is written plain, from the start.
    file.cancel();
    if (!file.open(error)) return false;
  }
  return snapshot.encodeInParts([&](const QByteArray& part) { return file.write(part, error); }, cache) &&
         file.commit(error);
}

}  // namespace korvantis
