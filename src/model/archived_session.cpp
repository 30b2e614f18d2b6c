/*
 * Reads archived chat sessions from JSON files while leaving the large snapshot on disk until it
 * is needed. readFile parses the small keys, finds where the snapshot's text lies and keeps path,
 * offset, length and file stamp, taking a short summary from the message heads on the way. The
 * first value() reads that stretch again, decodes it and keeps the result in a mutex-guarded state
 * held through a shared pointer. read() and forEachMessage() go to the file without keeping what
 * they decode. A stamp that no longer matches makes the read fail, so offsets are not applied to a
 * changed file.
 */
#include "archived_session.h"

#include "base/dates.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/text.h"
#include "model/archive_messages.h"
#include "model/json_records.h"
#include "model/large_json.h"

#include <QFile>
#include <QMutex>
#include <cstring>
#include <sys/stat.h>

namespace korvantis {

// Goes from undecoded to decoded once and not back. Before that, path, stamp, offset and length
// say where the text is; afterwards value holds the snapshot, or stays empty with the reason in
// error.
struct ArchivedSnapshot::State {
  QMutex mutex;
  bool decoded = false;
  QString path;  // where the text is, until it is decoded
  FileStamp stamp;
  qsizetype offset = 0;
  qsizetype length = 0;
  SessionSnapshot value;
  QString error;
};

ArchivedSnapshot::ArchivedSnapshot(SessionSnapshot snapshot) : state_(std::make_shared<State>()) {
  state_->decoded = true;
  state_->value = std::move(snapshot);
}

ArchivedSnapshot& ArchivedSnapshot::operator=(SessionSnapshot snapshot) {
  return *this = ArchivedSnapshot(std::move(snapshot));
}

std::optional<ArchivedSnapshot::FileStamp> ArchivedSnapshot::FileStamp::of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The modification time is folded into one count of nanoseconds: 2 s and 5 ns become 2000000005.
  // Device and inode are included so that another file put at the same path is noticed even at
  // equal size and time.
  return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                   qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Touches no file: a wrong place or an outdated stamp shows only when the snapshot is first read.
ArchivedSnapshot ArchivedSnapshot::fromFile(QString path, FileStamp stamp, qsizetype offset,
                                            qsizetype length) {
  ArchivedSnapshot s;
  s.state_ = std::make_shared<State>();
  s.state_->path = std::move(path);
  s.state_->stamp = stamp;
  s.state_->offset = offset;
  s.state_->length = length;
  return s;
}

namespace {

// A copy of the place kept in State, so that a reader can let go of the mutex before the slow file
// work.
struct FilePlace {
  QString path;
  ArchivedSnapshot::FileStamp stamp;
  qsizetype offset = 0;
  qsizetype length = 0;
};

// The snapshot of the archive file open in `file`, read whole and decoded
// the ordinary way; absent (the reason in *error) when it does not read.
std::optional<SessionSnapshot> decodeWholeFile(QFile& file, QString* error) {
  // The caller has already read from this file, so the position must go back to the start. A
  // failed seek or read leaves *error as it was, and the caller's earlier reason stands.
  if (!file.seek(0)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  QString why;
  std::optional<QJsonObject> object = parseJsonObject(bytes, &why);
  std::optional<ArchivedSession> session = object ? ArchivedSession::fromJson(*object, &why) : std::nullopt;
  if (!session) {
    if (!why.isEmpty()) *error = why;
    return std::nullopt;
  }
  // fromJson has decoded this snapshot already, so value() returns it without going back to the
  // file.
  return session->snapshot.value();
}

// Opens the file and reads the snapshot's text where it was listed; false
// (and *error says so) when the file no longer holds what was listed.
bool readPlace(const FilePlace& place, QFile& file, QByteArray* text, QString* error) {
  file.setFileName(place.path);
  // The stamp is taken from the open descriptor, not from the path, so the file checked is the
  // very one read, even if the path is replaced meanwhile.
  if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) &&
      ArchivedSnapshot::FileStamp::of(file.handle()) == place.stamp && file.seek(place.offset)) {
    *text = file.read(place.length);
    // Fewer bytes than listed means that the file shrank after the check, and is reported as a
    // change too.
    if (text->size() == place.length) return true;
  }
  *error = QStringLiteral("the archive file %1 changed since it was listed").arg(place.path);
  return false;
}

// The snapshot at its place, decoded the ordinary way.
std::optional<SessionSnapshot> readSnapshotAt(const FilePlace& place, QString* error) {
  QFile file;
  QByteArray text;
  if (!readPlace(place, file, &text, error)) return std::nullopt;
  if (std::optional<SessionSnapshot> decoded = SessionSnapshot::decode(text, error)) return decoded;
  // The place found without reading the file held more than the snapshot
  // (another member after it, in a file written elsewhere).
  text.clear();
  if (std::optional<SessionSnapshot> whole = decodeWholeFile(file, error)) {
    // The failed first decode left its reason here, and value() keeps this string: uncleared, a
    // good snapshot would count as failed.
    error->clear();
    return whole;
  }
  if (error->isEmpty()) *error = QStringLiteral("malformed snapshot");
  return std::nullopt;
}

}  // namespace

const SessionSnapshot& ArchivedSnapshot::value() const {
  static const SessionSnapshot empty;
  if (!state_) return empty;
  // Held during the whole decode, so that threads asking at the same time wait for one result
  // instead of each reading the file.
  QMutexLocker lock(&state_->mutex);
  if (!state_->decoded) {
    const FilePlace place{state_->path, state_->stamp, state_->offset, state_->length};
    if (std::optional<SessionSnapshot> decoded = readSnapshotAt(place, &state_->error))
      state_->value = std::move(*decoded);
    state_->path.clear();
    // Set after a failure as well: the file is not tried again, and later calls return the empty
    // snapshot while error() gives the reason.
    state_->decoded = true;
  }
  return state_->value;
}

// Decodes for this caller alone when the state is still undecoded: the result is not stored, so
// each such call reads the file again and the memory goes with the returned value. A snapshot
// without a state reads as an empty one.
std::optional<SessionSnapshot> ArchivedSnapshot::read(QString* error) const {
  QString why;
  std::optional<SessionSnapshot> snapshot;
  if (!state_) {
    snapshot = SessionSnapshot();
  } else {
    QMutexLocker lock(&state_->mutex);
    if (state_->decoded) {
      if (state_->error.isEmpty()) snapshot = state_->value;
      else why = state_->error;
    } else {
      const FilePlace place{state_->path, state_->stamp, state_->offset, state_->length};
      lock.unlock();
      snapshot = readSnapshotAt(place, &why);
    }
  }
  if (!snapshot && error) *error = why;
  return snapshot;
}

// False means that the messages could not be read; a visitor that stops early by returning false
// still gives true. Messages before an unreadable one have already been visited when the failure
// is returned.
bool ArchivedSnapshot::forEachMessage(const std::function<bool(const ChatMessage&)>& each, QString* error) const {
  QString why;
  const auto failed = [&] {
    if (error) *error = why;
    return false;
  };
  const auto visit = [&](const QList<ChatMessage>& messages) {
    for (const ChatMessage& message : messages)
      if (!each(message)) break;
    return true;
  };
  if (!state_) return true;
  QMutexLocker lock(&state_->mutex);
  if (state_->decoded) {
    if (!state_->error.isEmpty()) {
      why = state_->error;
      return failed();
    }
    // The list is implicitly shared, so this copy is cheap. It lets the visitor run without the
    // lock, where it may call this snapshot again without a deadlock.
    const QList<ChatMessage> messages = state_->value.messages;
    lock.unlock();
    return visit(messages);
  }
  const FilePlace place{state_->path, state_->stamp, state_->offset, state_->length};
  lock.unlock();
  QFile file;
  QByteArray text;
  if (!readPlace(place, file, &text, &why)) return failed();
  if (const std::optional<QList<QByteArrayView>> elements = archivedMessageTexts(text)) {
    for (const QByteArrayView element : *elements) {
      const std::optional<ChatMessage> message = readMessage(element, &why);
      if (!message) return failed();
      if (!each(*message)) break;
    }
    return true;
  }
  // Laid out otherwise: the snapshot is decoded whole.
  text.clear();
  // No message has been visited on this path yet, so none is seen twice.
  const std::optional<SessionSnapshot> snapshot = readSnapshotAt(place, &why);
  if (!snapshot) return failed();
  return visit(snapshot->messages);
}

SessionSnapshot* ArchivedSnapshot::operator->() {
  const SessionSnapshot& current = value();
  // Write access needs a state of its own: when others hold this one, the value is copied into a
  // new state first, so that they don't see the change. The decode error is fetched before the
  // replacement and carried over, as the new state would otherwise look like a successful read.
  if (!state_ || state_.use_count() > 1) {
    const QString error = state_ ? this->error() : QString();
    *this = ArchivedSnapshot(current);
    state_->error = error;
  }
  return &state_->value;
}

QString ArchivedSnapshot::error() const {
  if (!state_) return QString();
  // Forces the decode, without which there is no error to tell. It must come before the lock
  // below, because value() takes the same non-recursive mutex.
  value();
  QMutexLocker lock(&state_->mutex);
  return state_->error;
}

std::optional<ArchivedSnapshot::Place> ArchivedSnapshot::filePlace() const {
  if (!state_) return std::nullopt;
  QMutexLocker lock(&state_->mutex);
  // Once decoded, the state has given up its path, so there is no place to return.
  if (state_->decoded) return std::nullopt;
  return Place{state_->path, state_->stamp, state_->offset, state_->length};
}

bool ArchivedSnapshot::isDecoded() const {
  if (!state_) return true;
  QMutexLocker lock(&state_->mutex);
  // Also true after a failed decode: it says that value() will not go to the file, not that the
  // snapshot was readable.
  return state_->decoded;
}

namespace {

// Every key but the snapshot.
void readHeader(JsonReader& r, ArchivedSession& a) {
  a.id = r.uuid(QStringLiteral("id"));
  a.title = r.string(QStringLiteral("title"));
  a.createdAt = r.isoDate(QStringLiteral("createdAt"));
  a.messageCount = r.integer(QStringLiteral("messageCount"));
  a.taskCount = r.integer(QStringLiteral("taskCount"));
}

// The snapshot's place in a file as this program writes it: compact, keys
// sorted, so that only "taskCount" and "title" follow the snapshot. Found
// from both ends without reading the snapshot; absent for any other layout.
std::optional<std::pair<qsizetype, qsizetype>> compactSnapshotPlace(QByteArrayView text) {
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  const auto take = [&](QByteArrayView word) {
    if (end - p < word.size() || QByteArrayView(p, word.size()) != word) return false;
    p += word.size();
    return true;
  };
  const auto isNumberChar = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; };
  const auto skipValue = [&] {
    if (p < end && *p == '"') {
      const char* const after = skipJsonString(p, end);
      if (!after) return false;
      p = after;
      return true;
    }
    const char* start = p;
    while (p < end && isNumberChar(*p)) ++p;
    return p > start;
  };
  // Traced on {"createdAt":1,"id":2,"messageCount":3,"snapshot":{},"taskCount":0,"title":""}: the
  // words and values up to the snapshot take 50 bytes, so start is at offset 50, and the scan from
  // the end stops right after the closing brace, giving the pair (50, 2).
  if (!take("{\"createdAt\":") || !skipValue() || !take(",\"id\":") || !skipValue() ||
      !take(",\"messageCount\":") || !skipValue() || !take(",\"snapshot\":") || p >= end || *p != '{')
    return std::nullopt;
  const char* const start = p;
  // From the end: the title's text, then the task count.
  const char* q = end;
  const auto takeBack = [&](QByteArrayView word) {
    // Measured against start, so that the backward scan cannot run into the keys before the
    // snapshot.
    if (q - start < word.size() || QByteArrayView(q - word.size(), word.size()) != word) return false;
    q -= word.size();
    return true;
  };
  if (!takeBack("\"}")) return std::nullopt;
  // Inside a string every quote follows an odd run of backslashes; the
  // opening one follows an even run.
  for (;;) {
    const char* quote = static_cast<const char*>(memrchr(start, '"', size_t(q - start)));
    if (!quote) return std::nullopt;
    const char* back = quote;
    while (back > start && back[-1] == '\\') --back;
    q = quote;
    // For a title written as "a\"b" the search first meets the inner quote, with one backslash
    // before it, and goes on; the next one follows the colon with none, which is even, and so
    // opens the title.
    if ((quote - back) % 2 == 0) break;
  }
  if (!takeBack(",\"title\":")) return std::nullopt;
  const char* numberEnd = q;
  while (q > start && isNumberChar(q[-1])) --q;
  // The snapshot takes at least the two bytes of {} and must end in a brace. What lies inside is
  // not checked here; the decoder does that later.
  if (q == numberEnd || !takeBack(",\"taskCount\":") || q - start < 2 || q[-1] != '}') return std::nullopt;
  return std::pair{qsizetype(start - text.data()), qsizetype(q - start)};
}

}  // namespace

QJsonObject ArchivedSession::toJson() const {
  // QJsonObject keeps its keys sorted, whatever the order here, and compactSnapshotPlace relies on
  // that order in the written text. A new key may break its match and send readFile to the slower
  // search.
  return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("createdAt"), isoDateText(createdAt)},
                     {QStringLiteral("messageCount"), double(messageCount)},
                     {QStringLiteral("taskCount"), double(taskCount)},
                     {QStringLiteral("snapshot"), snapshot.value().toJson()}};
}

std::optional<ArchivedSession> ArchivedSession::fromJson(const QJsonObject& object,
                                                         QString* error) {
  JsonReader r(object);
  ArchivedSession a;
  readHeader(r, a);
  // Decoded at once, so a session read this way has no place in a file.
  a.snapshot = readRecord<SessionSnapshot>(r, QStringLiteral("snapshot"));
  return readerResult(r, std::move(a), error);
}

std::optional<ArchivedSession> ArchivedSession::readFile(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    if (error) *error = file.errorString();
    return std::nullopt;
  }
  // Read before the bytes, so that a change while reading shows later.
  const std::optional<ArchivedSnapshot::FileStamp> stamp = ArchivedSnapshot::FileStamp::of(file.handle());
  if (!stamp) {
    if (error) *error = QStringLiteral("not a regular file");
    return std::nullopt;
  }
  // Each thread reads into its own buffer, which keeps its room (and its
  // memory pages) from one file to the next.
  thread_local QByteArray bytes;
  if (!readPaddedJsonFile(file, &bytes)) {
    if (error) *error = file.errorString();
    return std::nullopt;
  }
  // A view into the thread's buffer, which the next file read on this thread overwrites. The
  // session therefore keeps offset and length, not the view.
  std::optional<QByteArrayView> snapshot;
  if (const auto place = compactSnapshotPlace(bytes))
    snapshot = QByteArrayView(bytes.constData() + place->first, place->second);
  else
    snapshot = findObjectMember(bytes, "snapshot");
  if (!snapshot) {
    // The snapshot could not be found alone, so the whole text is parsed, which also names the
    // fault if it is malformed.
    const std::optional<QJsonObject> object = parseJsonObject(bytes, error);
    return object ? fromJson(*object, error) : std::nullopt;
  }
  // The other keys, with an empty object standing in for the snapshot.
  const qsizetype offset = snapshot->data() - bytes.constData();
  QByteArray header;
  // Room for the text without the snapshot, plus the two bytes of the empty object: 1000 bytes
  // with a snapshot of 900 leave a header of 102.
  header.reserve(bytes.size() - snapshot->size() + 2);
  header.append(bytes.constData(), offset);
  header.append("{}");
  header.append(bytes.constData() + offset + snapshot->size(), bytes.size() - offset - snapshot->size());
  const std::optional<QJsonObject> object = parseJsonObject(header, error);
  if (!object) return std::nullopt;
  JsonReader r(*object);
  ArchivedSession a;
  readHeader(r, a);
  r.object(QStringLiteral("snapshot"));
  a.snapshot = ArchivedSnapshot::fromFile(path, *stamp, offset, snapshot->size());
  std::optional<ArchivedSession> session = readerResult(r, std::move(a), error);
  // What the history shows, read now from the heads of the messages: the
  // snapshot itself stays on disk until it is used.
  if (session) {
    // Wraps the buffer without copying it, which holds because bytes is not changed before the
    // summary is done.
    const QByteArray text = QByteArray::fromRawData(snapshot->data(), snapshot->size());
    // A summary that cannot be made does not fail the session, which is then returned without one.
    if (std::optional<ArchivedSessionSummary> summary = ArchivedSessionSummary::ofSnapshotText(text))
      session->summary = std::make_shared<const ArchivedSessionSummary>(std::move(*summary));
  }
  return session;
}

// For bytes just written to path: gives a snapshot that refers to the file, so that the decoded
// one need not be kept. The caller vouches that the file holds these bytes, as only the size is
// compared.
std::optional<ArchivedSnapshot> ArchivedSnapshot::fromWrittenFile(QString path, const QByteArray& bytes) {
  const std::optional<std::pair<qsizetype, qsizetype>> place = compactSnapshotPlace(bytes);
  if (!place) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return std::nullopt;
  const std::optional<FileStamp> stamp = FileStamp::of(file.handle());
  if (!stamp || stamp->size != bytes.size()) return std::nullopt;
  return fromFile(std::move(path), *stamp, place->first, place->second);
}

ArchivedSessionSummary ArchivedSession::conversationSummary() const {
  if (summary) return *summary;
  if (snapshot.isDecoded()) return ArchivedSessionSummary::of(snapshot.value().messages);
  // Neither summarised nor decoded: an empty summary is returned rather than reading the file
  // here.
  return {};
}

void ArchivedSessionSummary::add(const ChatMessage& head) {
  if (head.role == MessageRole::system) return;
  // Counted before the limit is tested, so the total covers the whole conversation while the
  // previews stop at kArchivedPreviewMessages.
  ++conversationMessages;
  if (firstMessages.size() >= kArchivedPreviewMessages) return;
  firstMessages.append(
      {head.id, head.role, head.author, head.timestamp, firstGraphemes(head.text, kArchivedPreviewCharacters)});
}

ArchivedSessionSummary ArchivedSessionSummary::of(const QList<ChatMessage>& messages) {
  ArchivedSessionSummary summary;
  for (const ChatMessage& message : messages) summary.add(message);
  return summary;
}

std::optional<ArchivedSessionSummary> ArchivedSessionSummary::ofSnapshotText(const QByteArray& text) {
  const std::optional<QList<QByteArrayView>> elements = archivedMessageTexts(text);
  if (!elements) {
    const std::optional<SessionSnapshot> snapshot = SessionSnapshot::decode(text);
    if (!snapshot) return std::nullopt;
    return of(snapshot->messages);
  }
  ArchivedSessionSummary summary;
  for (const QByteArrayView element : *elements) {
    // Past the previews only the roles count, read as written when they can be.
    if (summary.firstMessages.size() >= kArchivedPreviewMessages) {
      const std::optional<QByteArrayView> role = archivedMessageRole(element);
      // The role is compared as written, quotes included. Another role, or one that cannot be
      // found alone, falls through to the ordinary reader below.
      if (role == QByteArrayView("\"system\"")) continue;
      if (role == QByteArrayView("\"user\"") || role == QByteArrayView("\"assistant\"")) {
        ++summary.conversationMessages;
        continue;
      }
    }
    const std::optional<ChatMessage> head = readMessageHead(element, kArchivedPreviewCharacters);
    // One unreadable message gives up the whole summary, since its count would be wrong.
    if (!head) return std::nullopt;
    summary.add(*head);
  }
  return summary;
}

}  // namespace korvantis
