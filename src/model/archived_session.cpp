#include "archived_session.h"

#include "base/dates.h"
#include "base/ids.h"
#include "base/json.h"
#include "model/json_records.h"
#include "model/large_json.h"

#include <QFile>
#include <QMutex>
#include <sys/stat.h>

namespace korvantis {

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
  return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                   qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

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

const SessionSnapshot& ArchivedSnapshot::value() const {
  static const SessionSnapshot empty;
  if (!state_) return empty;
  QMutexLocker lock(&state_->mutex);
  if (!state_->decoded) {
    QFile file(state_->path);
    QByteArray text;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        FileStamp::of(file.handle()) != state_->stamp || !file.seek(state_->offset) ||
        (text = file.read(state_->length)).size() != state_->length) {
      state_->error = QStringLiteral("the archive file %1 changed since it was listed").arg(state_->path);
    } else if (std::optional<SessionSnapshot> decoded = SessionSnapshot::decode(text, &state_->error)) {
      state_->value = std::move(*decoded);
    } else if (state_->error.isEmpty()) {
      state_->error = QStringLiteral("malformed snapshot");
    }
    state_->path.clear();
    state_->decoded = true;
  }
  return state_->value;
}

SessionSnapshot* ArchivedSnapshot::operator->() {
  const SessionSnapshot& current = value();
  if (!state_ || state_.use_count() > 1) {
    const QString error = state_ ? this->error() : QString();
    *this = ArchivedSnapshot(current);
    state_->error = error;
  }
  return &state_->value;
}

QString ArchivedSnapshot::error() const {
  if (!state_) return QString();
  value();
  QMutexLocker lock(&state_->mutex);
  return state_->error;
}

bool ArchivedSnapshot::isDecoded() const {
  if (!state_) return true;
  QMutexLocker lock(&state_->mutex);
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

}  // namespace

QJsonObject ArchivedSession::toJson() const {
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
  const std::optional<QByteArrayView> snapshot = findObjectMember(bytes, "snapshot");
  if (!snapshot) {
    const std::optional<QJsonObject> object = parseJsonObject(bytes, error);
    return object ? fromJson(*object, error) : std::nullopt;
  }
  // The other keys, with an empty object standing in for the snapshot.
  const qsizetype offset = snapshot->data() - bytes.constData();
  QByteArray header;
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
  return readerResult(r, std::move(a), error);
}

}  // namespace korvantis
