#include "session_snapshot.h"

#include "base/background_pool.h"
#include "base/ids.h"
#include "base/json.h"
#include "model/json_records.h"
#include "model/large_json.h"

#include <QJsonDocument>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>
#include <deque>
#include <vector>

namespace korvantis {

namespace {

// A JSON object whose every member is of one type, read into a map.
template <typename V, typename Convert>
std::optional<QMap<QString, V>> readMap(JsonReader& r, const QString& key, bool required,
                                        QJsonValue::Type type, Convert convert) {
  if (!r.has(key)) {
    if (required) r.fail(QStringLiteral("missing key %1").arg(key));
    return required ? std::nullopt : std::optional(QMap<QString, V>());
  }
  const QJsonObject members = r.object(key);
  if (!r.ok()) return std::nullopt;
  QMap<QString, V> map;
  for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
    if (it.value().type() != type) {
      r.fail(QStringLiteral("wrong type in %1").arg(key));
      return std::nullopt;
    }
    map.insert(it.key(), convert(it.value()));
  }
  return map;
}

// The snapshot's object; the two long lists are left empty unless asked for.
QJsonObject snapshotJson(const SessionSnapshot& s, bool withLists) {
  QJsonObject summaries;
  for (auto it = s.contextSummaries.constBegin(); it != s.contextSummaries.constEnd(); ++it)
    summaries.insert(it.key(), it.value());
  QJsonObject enabled;
  for (auto it = s.enabledAgents.constBegin(); it != s.enabledAgents.constEnd(); ++it)
    enabled.insert(it.key(), it.value());
  QJsonObject o{
      {QStringLiteral("messages"), withLists ? recordListToJson(s.messages) : QJsonArray()},
      {QStringLiteral("taskQueue"), withLists ? recordListToJson(s.taskQueue) : QJsonArray()},
      {QStringLiteral("draftTask"), s.draftTask},
      {QStringLiteral("selectedAgentID"), s.selectedAgentID},
      {QStringLiteral("autoRoute"), s.autoRoute},
      {QStringLiteral("useTestChat"), s.useTestChat},
      {QStringLiteral("contextSummaries"), summaries},
      {QStringLiteral("appLanguage"), appLanguageRawValue(s.appLanguage)},
      {QStringLiteral("enabledAgents"), enabled},
      {QStringLiteral("executionProfile"), executionProfileRawValue(s.executionProfile)},
      {QStringLiteral("autoQALoopEnabled"), s.autoQALoopEnabled},
      {QStringLiteral("suppressArtifactsInOutput"), s.suppressArtifactsInOutput},
      {QStringLiteral("pinnedArtifactKeys"), QJsonArray::fromStringList(s.pinnedArtifactKeys)},
      {QStringLiteral("teamFlowMode"), s.teamFlowMode},
      {QStringLiteral("selectedTeamFlowTemplate"),
       teamFlowTemplateRawValue(s.selectedTeamFlowTemplate)},
      {QStringLiteral("teamFlowNodes"), recordListToJson(s.teamFlowNodes)},
      {QStringLiteral("teamFlowEdges"), recordListToJson(s.teamFlowEdges)}};
  if (s.selectedTaskID) o.insert(QStringLiteral("selectedTaskID"), uuidText(*s.selectedTaskID));
  if (s.teamFlowStartNodeID)
    o.insert(QStringLiteral("teamFlowStartNodeID"), uuidText(*s.teamFlowStartNodeID));
  return o;
}

const QString kMessages = QStringLiteral("messages");
const QString kTaskQueue = QStringLiteral("taskQueue");

// Elements are handed to the pool in batches of about this much text.
constexpr qsizetype kBatchBytes = 256 * 1024;
constexpr qsizetype kBatchElements = 64;

template <typename T>
struct PendingElement {
  QByteArrayView text;
  DecodedRecord<T> decoded;
};

}  // namespace

// The elements cut so far, each read by whichever thread takes its batch:
// the pool's runners, and at the end the thread that finishes, so that no
// thread ever waits for work that only a busy pool could start.
struct SessionSnapshot::StreamReader::State {
  JsonArrayCutter cutter{{kMessages, kTaskQueue},
                         [this](qsizetype key, QByteArrayView text) { add(key, text); }};
  const char* text = nullptr;
  // Appended to only by the feeding thread; a deque keeps its elements in
  // place, so the batches may point at them.
  std::deque<PendingElement<ChatMessage>> messages;
  std::deque<PendingElement<TaskItem>> tasks;

  struct Batch {
    qsizetype key = 0;
    std::vector<void*> elements;
  };
  Batch open;
  qsizetype openBytes = 0;

  QMutex mutex;
  std::deque<Batch> queue;  // under mutex
  int runners = 0;          // under mutex
  bool dropped = false;     // under mutex: what is queued is not read
  qsizetype handedOut = 0;  // elements queued so far (feeding thread)
  QSemaphore finished;      // one for each element read or dropped

  void add(qsizetype key, QByteArrayView element) {
    void* pending = key == 0 ? static_cast<void*>(&messages.emplace_back(PendingElement<ChatMessage>{element, {}}))
                             : static_cast<void*>(&tasks.emplace_back(PendingElement<TaskItem>{element, {}}));
    if (open.key != key) flush();
    open.key = key;
    open.elements.push_back(pending);
    openBytes += element.size();
    if (openBytes >= kBatchBytes || qsizetype(open.elements.size()) >= kBatchElements) flush();
  }

  // A runner leaves only when it finds the queue empty, under the same lock
  // that flush() takes to decide whether another runner is needed.
  static void run(const std::shared_ptr<State>& self) {
    while (self->readOne(true)) {
    }
  }

  void flush() {
    if (open.elements.empty()) return;
    handedOut += qsizetype(open.elements.size());
    QMutexLocker lock(&mutex);
    queue.push_back(std::move(open));
    open = Batch{};
    openBytes = 0;
    // One core stays with the thread that feeds the text; it reads too once
    // the text is complete.
    if (runners < qMax(1, backgroundPool().maxThreadCount() - 1)) {
      ++runners;
      std::shared_ptr<State> self = shared();
      backgroundPool().start([self] { run(self); });
    }
  }

  // Takes one queued batch and reads it; false when none is queued (and a
  // runner that finds none counts itself out).
  bool readOne(bool runner = false) {
    Batch batch;
    bool drop = false;
    {
      QMutexLocker lock(&mutex);
      if (queue.empty()) {
        if (runner) --runners;
        return false;
      }
      batch = std::move(queue.front());
      queue.pop_front();
      drop = dropped;
    }
    if (!drop) {
      for (void* element : batch.elements) {
        if (batch.key == 0) {
          auto* e = static_cast<PendingElement<ChatMessage>*>(element);
          e->decoded = decodeRecordText<ChatMessage>(e->text);
        } else {
          auto* e = static_cast<PendingElement<TaskItem>*>(element);
          e->decoded = decodeRecordText<TaskItem>(e->text);
        }
      }
    }
    finished.release(int(batch.elements.size()));
    return true;
  }

  // Reads what is still queued on this thread, then waits for the batches
  // that others are reading.
  void drain(bool drop) {
    flush();
    if (drop) {
      QMutexLocker lock(&mutex);
      dropped = true;
    }
    while (readOne()) {
    }
    finished.acquire(int(handedOut));
    handedOut = 0;
  }

  std::shared_ptr<State> shared() { return self.lock(); }
  std::weak_ptr<State> self;
};

namespace {

template <typename T>
std::optional<QList<T>> collect(std::deque<PendingElement<T>>& pending, const QString& key,
                                bool* tooDeep, QString* why) {
  QList<T> records;
  records.reserve(qsizetype(pending.size()));
  qsizetype i = 0;
  for (PendingElement<T>& e : pending) {
    if (e.decoded.tooDeep) {
      *tooDeep = true;
      return std::nullopt;
    }
    if (!e.decoded.record) {
      *why = key + QStringLiteral(": ") + QStringLiteral("element %1: %2").arg(i).arg(e.decoded.why);
      return std::nullopt;
    }
    records.append(std::move(*e.decoded.record));
    ++i;
  }
  return records;
}

}  // namespace

SessionSnapshot::StreamReader::StreamReader() : d_(std::make_shared<State>()) { d_->self = d_; }

SessionSnapshot::StreamReader::~StreamReader() { d_->drain(true); }

void SessionSnapshot::StreamReader::feed(const char* text, qsizetype available) {
  d_->text = text;
  d_->cutter.feed(text, available);
}

std::optional<SessionSnapshot> SessionSnapshot::StreamReader::finish(const QByteArray& json,
                                                                      QString* error) {
  State& d = *d_;
  const auto whole = [&]() -> std::optional<SessionSnapshot> {
    d.drain(true);
    const std::optional<QJsonObject> object = parseJsonObject(json, error);
    if (!object) return std::nullopt;
    return fromJson(*object, error);
  };
  // The text was fed from another buffer: what was read of it is of no use.
  if (d.text && d.text != json.constData()) return whole();
  const std::optional<JsonArrayCut> cut = d.cutter.finish(json.constData(), json.size());
  if (!cut) return whole();
  QString why;
  const std::optional<QJsonObject> rest = parseJsonObject(cut->rest, &why);
  std::optional<SessionSnapshot> snapshot = rest ? fromJson(*rest, &why) : std::nullopt;
  d.drain(!snapshot);
  if (snapshot) {
    bool tooDeep = false;
    for (const auto& [key, elements] : cut->arrays) {
      if (key == kMessages) {
        auto records = collect(d.messages, key, &tooDeep, &why);
        if (records) snapshot->messages = std::move(*records);
        else snapshot.reset();
      } else {
        auto records = collect(d.tasks, key, &tooDeep, &why);
        if (records) snapshot->taskQueue = std::move(*records);
        else snapshot.reset();
      }
      // An element too deep to be read alone: the whole text decides.
      if (tooDeep) return whole();
      if (!snapshot) break;
    }
  }
  if (!snapshot && error) *error = why;
  return snapshot;
}

QJsonObject SessionSnapshot::toJson() const { return snapshotJson(*this, true); }

std::optional<SessionSnapshot> SessionSnapshot::fromJson(const QJsonObject& object,
                                                         QString* error) {
  JsonReader r(object);
  SessionSnapshot s;
  s.messages = readRecordList<ChatMessage>(r, QStringLiteral("messages"));
  s.taskQueue = readRecordList<TaskItem>(r, QStringLiteral("taskQueue"));
  s.draftTask = r.string(QStringLiteral("draftTask"));
  s.selectedAgentID = r.optString(QStringLiteral("selectedAgentID")).value_or(QString());
  s.autoRoute = r.boolean(QStringLiteral("autoRoute"));
  s.useTestChat = r.boolean(QStringLiteral("useTestChat"));
  s.selectedTaskID = r.optUuid(QStringLiteral("selectedTaskID"));
  s.contextSummaries =
      readMap<QString>(r, QStringLiteral("contextSummaries"), true, QJsonValue::String,
                       [](const QJsonValue& v) { return v.toString(); })
          .value_or(QMap<QString, QString>());
  s.appLanguage =
      r.optEnumeration<AppLanguage>(QStringLiteral("appLanguage"), appLanguageFromRawValue)
          .value_or(AppLanguage::ru);
  s.enabledAgents = readMap<bool>(r, QStringLiteral("enabledAgents"), false, QJsonValue::Bool,
                                  [](const QJsonValue& v) { return v.toBool(); })
                        .value_or(QMap<QString, bool>());
  s.executionProfile = r.optEnumeration<ExecutionProfile>(QStringLiteral("executionProfile"),
                                                          executionProfileFromRawValue)
                           .value_or(ExecutionProfile::development);
  s.autoQALoopEnabled = r.optBoolean(QStringLiteral("autoQALoopEnabled")).value_or(true);
  s.suppressArtifactsInOutput =
      r.optBoolean(QStringLiteral("suppressArtifactsInOutput")).value_or(true);
  s.pinnedArtifactKeys =
      r.optStringList(QStringLiteral("pinnedArtifactKeys")).value_or(QStringList());
  s.teamFlowMode = r.optBoolean(QStringLiteral("teamFlowMode")).value_or(false);
  s.selectedTeamFlowTemplate =
      r.optEnumeration<TeamFlowTemplate>(QStringLiteral("selectedTeamFlowTemplate"),
                                         teamFlowTemplateFromRawValue)
          .value_or(TeamFlowTemplate::delivery);
  s.teamFlowNodes =
      readRecordList<TeamFlowNode>(r, QStringLiteral("teamFlowNodes"), QList<TeamFlowNode>());
  s.teamFlowEdges =
      readRecordList<TeamFlowEdge>(r, QStringLiteral("teamFlowEdges"), QList<TeamFlowEdge>());
  s.teamFlowStartNodeID = r.optUuid(QStringLiteral("teamFlowStartNodeID"));
  return readerResult(r, std::move(s), error);
}

// The long lists are encoded and decoded element by element in parallel.
QByteArray SessionSnapshot::encode() const {
  QByteArray text;
  encodeInParts([&](const QByteArray& part) {
    text.append(part);
    return true;
  });
  return text;
}

namespace {

size_t textHash(const QString& text) { return qHash(QStringView(text), 0); }

ChatMessage withoutText(const ChatMessage& message) {
  ChatMessage fields = message;
  fields.text = QString();
  return fields;
}

// The fields that are written besides the text (a time is written in UTC);
// version and isError stay in memory.
bool sameFields(const ChatMessage& a, const ChatMessage& b) {
  return a.id == b.id && a.role == b.role && a.author == b.author && a.timestamp == b.timestamp &&
         a.reaction == b.reaction && a.attachments == b.attachments;
}

// The elements of `records` as a source that takes the text of element i
// from known[i] when there is one, and keeps the text it encodes in
// fresh[i]. Long texts are handed on, not copied: the cache keeps the same
// bytes. Batches run on several threads, each on elements of its own.
template <typename T>
JsonArraySource cachingSource(QString key, const QList<T>& records, const std::vector<QByteArray>& known,
                              std::vector<QByteArray>& fresh) {
  const auto append = [&records, &known, &fresh](qsizetype from, qsizetype to, JsonParts* out) {
    for (qsizetype i = from; i < to; ++i) {
      if (i > from) out->text()->append(',');
      if (!known[size_t(i)].isEmpty()) {
        out->add(known[size_t(i)]);
        continue;
      }
      QByteArray text;
      JsonWriter::appendRecord(&text, records[i]);
      out->add(text);
      fresh[size_t(i)] = std::move(text);
    }
  };
  return {std::move(key), records.size(), append};
}

}  // namespace

void SessionEncodingCache::clear() {
  messages_.clear();
  tasks_.clear();
}

void SessionSnapshot::joinTextPieces() {
  for (auto it = textPieces.cbegin(); it != textPieces.cend(); ++it)
    if (it.key() >= 0 && it.key() < messages.size()) messages[it.key()].text = it.value().join(QString());
  textPieces.clear();
}

bool SessionSnapshot::encodeInParts(const std::function<bool(const QByteArray& part)>& sink,
                                    SessionEncodingCache* cache) const {
  if (!cache)
    return writeJsonArrayParts(
        snapshotJson(*this, false),
        {recordArraySource(kMessages, messages), recordArraySource(kTaskQueue, taskQueue)}, sink);

  // What is known already; the rest is encoded on the way.
  std::vector<QByteArray> knownMessages(size_t(messages.size())), freshMessages(size_t(messages.size()));
  std::vector<size_t> hashes(size_t(messages.size()));
  for (qsizetype i = 0; i < messages.size(); ++i) {
    const ChatMessage& message = messages[i];
    hashes[size_t(i)] = textHash(message.text);
    const auto found = cache->messages_.constFind(message.id);
    if (found != cache->messages_.cend() && found->textSize == message.text.size() &&
        found->textHash == hashes[size_t(i)] && sameFields(found->fields, message))
      knownMessages[size_t(i)] = found->json;
  }
  std::vector<QByteArray> knownTasks(size_t(taskQueue.size())), freshTasks(size_t(taskQueue.size()));
  for (qsizetype i = 0; i < taskQueue.size(); ++i) {
    const auto found = cache->tasks_.constFind(taskQueue[i].id);
    if (found != cache->tasks_.cend() && found->task == taskQueue[i]) knownTasks[size_t(i)] = found->json;
  }

  const bool written = writeJsonArrayParts(snapshotJson(*this, false),
                                           {cachingSource(kMessages, messages, knownMessages, freshMessages),
                                            cachingSource(kTaskQueue, taskQueue, knownTasks, freshTasks)},
                                           sink);
  // The cache now holds this snapshot's records (a writing stopped half
  // way leaves some unencoded: those are left out).
  cache->clear();
  for (qsizetype i = 0; i < messages.size(); ++i) {
    QByteArray json = knownMessages[size_t(i)].isEmpty() ? freshMessages[size_t(i)] : knownMessages[size_t(i)];
    if (json.isEmpty()) continue;
    cache->messages_.insert(messages[i].id, {withoutText(messages[i]), messages[i].text.size(),
                                             hashes[size_t(i)], std::move(json)});
  }
  for (qsizetype i = 0; i < taskQueue.size(); ++i) {
    QByteArray json = knownTasks[size_t(i)].isEmpty() ? freshTasks[size_t(i)] : knownTasks[size_t(i)];
    if (json.isEmpty()) continue;
    cache->tasks_.insert(taskQueue[i].id, {taskQueue[i], std::move(json)});
  }
  return written;
}

std::optional<SessionSnapshot> SessionSnapshot::decode(const QByteArray& json, QString* error) {
  StreamReader reader;
  return reader.finish(json, error);
}

}  // namespace korvantis
