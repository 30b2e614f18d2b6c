#include "session_store.h"

#include "base/files.h"
#include "base/log.h"
#include "model/app_support.h"
#include "model/session_encryption.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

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
// last save before a quit with a key the next start no longer has). When
// the store cannot be asked, the key last read from it stands in (see
// SessionEncryption::sealingKey). The caller (the GUI thread, as a rule)
// never waits for the secret store.
QFuture<void> SessionStore::save(SessionSnapshot snapshot) { return QFuture<void>(saveTelling(std::move(snapshot))); }

QFuture<SessionStore::Saved> SessionStore::saveTelling(SessionSnapshot snapshot) {
  return worker_.run([this, snapshot = std::move(snapshot)]() mutable {
    const SessionEncryption::SealingKey sealing = SessionEncryption::sealingKey();
    Q_EMIT secretStoreChecked(sealing.storeAnswered);
    snapshot.joinTextPieces();
    return writeNow(snapshot, sealing.key);
  });
}

QFuture<std::optional<SessionSnapshot>> SessionStore::load() {
  return worker_.run([this] {
    const SessionEncryption::OpeningKeys keys = SessionEncryption::openingKeys();
    Q_EMIT secretStoreChecked(keys.storeAnswered);
    return loadNow(keys);
  });
}

void SessionStore::waitForIdle() { worker_.waitForIdle(); }

std::optional<SessionSnapshot> SessionStore::readFileBytes(const QByteArray& bytes,
                                                           const QByteArray& key, QString* error) {
  return readFileBytes(bytes, QList<QByteArray>{key}, error);
}

std::optional<SessionSnapshot> SessionStore::readFileBytes(const QByteArray& bytes,
                                                           const QList<QByteArray>& keys,
                                                           QString* error) {
  for (const QByteArray& key : keys)
    if (std::optional<QByteArray> opened = SessionEncryption::open(bytes, key))
      return SessionSnapshot::decode(*opened, error);
  return SessionSnapshot::decode(bytes, error);
}

namespace {

// What reading a file while deciphering it under one key gave.
struct StreamedRead {
  std::optional<SessionSnapshot> snapshot;
  // The seal held: the text is what the file holds, whether it decoded or not.
  bool opened = false;
  // Whether the file read to its end, and its bytes when the seal did not hold.
  bool read = false;
  QByteArray bytes;
  // The file changed while it was read: `bytes` were read afresh, and the
  // key was not tried on them.
  bool changed = false;
};

StreamedRead readStreamed(QFile& file, const QByteArray& key, QString* error) {
  StreamedRead result;
  const qint64 size = file.size();
  QByteArray bytes(size, Qt::Uninitialized);
  std::optional<SessionEncryption::Opener> opener;
  if (SessionEncryption::Opener::fits(key, size)) opener.emplace(key, size);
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
  if (file.error() != QFileDevice::NoError) return result;
  // A file that changed its length meanwhile is read to its end and
  // decoded afresh.
  const QByteArray more = done == size ? file.readAll() : QByteArray();
  if (done == size && more.isEmpty()) {
    if (opener && opener->finish(bytes.constData())) {
      result.opened = true;
      result.snapshot = reader.finish(opener->plain(), error);
      return result;
    }
  } else {
    bytes.truncate(done);
    bytes += more + file.readAll();
    if (file.error() != QFileDevice::NoError) return result;
    result.changed = true;
  }
  result.read = true;
  result.bytes = std::move(bytes);
  return result;
}

const QString kWaitingWord = QStringLiteral("locked");
const QString kUnreadableWord = QStringLiteral("unreadable");

// Renames `from` to "<path>.<word>-<time>" (with a number when taken), as
// the stores keep the files they cannot read.
QString moveAside(const QString& from, const QString& path, const QString& word) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString base = path + QLatin1Char('.') + word + QLatin1Char('-') + stamp;
  QString target = base;
  for (int i = 2; QFileInfo::exists(target); ++i) target = base + QLatin1Char('-') + QString::number(i);
  if (!QFile::rename(from, target)) return QString();
  logLine(kLogTag +
          (word == kWaitingWord ? QStringLiteral("Kept the session file aside until the secret store answers: ")
                                : QStringLiteral("Moved unreadable file aside: ")) +
          target);
  return target;
}

bool hasUserMessage(const SessionSnapshot& snapshot) {
  return std::any_of(snapshot.messages.cbegin(), snapshot.messages.cend(),
                     [](const ChatMessage& m) { return m.role == MessageRole::user; });
}

}  // namespace

std::optional<SessionSnapshot> SessionStore::readFile(const QString& path, const QByteArray& key,
                                                      QString* error) {
  return readFile(path, QList<QByteArray>{key}, error);
}

std::optional<SessionSnapshot> SessionStore::readFile(const QString& path, const QList<QByteArray>& keys,
                                                      QString* error) {
  QFile file(path);
  if (!openRegularFile(file)) return std::nullopt;
  StreamedRead read = readStreamed(file, keys.value(0), error);
  if (read.opened) return std::move(read.snapshot);
  if (!read.read) return std::nullopt;
  // Not sealed under the first key: another key, or plain JSON.
  return readFileBytes(read.bytes, read.changed ? keys : keys.mid(1), error);
}

SessionStore::Opened SessionStore::openFile(const QString& path,
                                            const SessionEncryption::OpeningKeys& keys) {
  Opened result;
  if (!QFileInfo::exists(path)) return result;
  result.snapshot = readFile(path, keys.keys);
  if (result.snapshot) return result;
  // Sealed under the key of a store that cannot be asked now, as like as
  // not: kept for its return, under a name no save writes.
  result.waitsForStore = !keys.storeAnswered;
  result.keptAsidePath =
      result.waitsForStore ? moveAside(path, path, kWaitingWord) : moveAsideUnreadable(path, kLogTag);
  return result;
}

SessionStore::LaunchFiles SessionStore::openAtLaunch(const QString& path,
                                                     const SessionEncryption::OpeningKeys& keys) {
  LaunchFiles result;
  static_cast<Opened&>(result) = openFile(path, keys);
  result.storeAnswered = keys.storeAnswered;
  if (!keys.storeAnswered) return result;
  const QFileInfo info(path);
  // Newest first: the names end in their time.
  const QStringList kept = info.dir().entryList({info.fileName() + QLatin1Char('.') + kWaitingWord + QStringLiteral("-*")},
                                                QDir::Files | QDir::Hidden, QDir::Name | QDir::Reversed);
  for (const QString& name : kept) {
    const QString keptPath = info.dir().filePath(name);
    std::optional<SessionSnapshot> snapshot = readFile(keptPath, keys.keys);
    if (!snapshot) {
      moveAside(keptPath, path, kUnreadableWord);
      continue;
    }
    if (!(result.snapshot && hasUserMessage(*result.snapshot)) &&
        std::rename(QFile::encodeName(keptPath).constData(), QFile::encodeName(path).constData()) == 0) {
      logLine(kLogTag + QStringLiteral("The session kept aside opens again: ") + name);
      result.snapshot = std::move(snapshot);
      continue;
    }
    result.recovered.append({keptPath, std::move(*snapshot)});
  }
  return result;
}

std::optional<SessionSnapshot> SessionStore::loadNow(const SessionEncryption::OpeningKeys& keys) {
  existingFileChecked_ = true;
  return openFile(fileURL_, keys).snapshot;
}

// A session file that this program cannot read (damaged, or sealed under
// another key) is kept aside rather than overwritten by the first save.
void SessionStore::checkExistingFileOnce() {
  if (existingFileChecked_) return;
  existingFileChecked_ = true;
  if (!QFileInfo::exists(fileURL_)) return;
  openFile(fileURL_, SessionEncryption::openingKeys());
}

SessionStore::Saved SessionStore::writeNow(const SessionSnapshot& snapshot, const QByteArray& key) {
  checkExistingFileOnce();
  QString reason;
  const bool written = writeFile(fileURL_, snapshot, key, &reason, &encodingCache_);
  if (!written) {
    // Every step of the file names its failure; only the encoding has none.
    if (reason.isEmpty()) reason = QStringLiteral("The session could not be encoded");
    logLine(kLogTag + QStringLiteral("Could not save ") + QFileInfo(fileURL_).fileName() +
            QStringLiteral(": ") + reason + QStringLiteral("; the earlier file is kept"));
  }
  Q_EMIT saveFinished(written, reason);
  return {written, reason};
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
