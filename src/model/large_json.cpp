#include "large_json.h"

#include <QFile>
#include <QJsonArray>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include <simdjson.h>

namespace korvantis {

namespace {

// A cursor over JSON text that finds the extent of values without building
// them. Strings are skipped with memchr, so long texts cost little.
class Scanner {
 public:
  // Far below the parser's own limit and far above what records need.
  static constexpr int kMaxDepth = 256;

  explicit Scanner(QByteArrayView text) : p_(text.data()), end_(text.data() + text.size()) {}

  const char* pos() const { return p_; }
  bool atEnd() const { return p_ >= end_; }
  char peek() const { return p_ < end_ ? *p_ : '\0'; }

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool take(char c) {
    skipSpace();
    if (peek() != c) return false;
    ++p_;
    return true;
  }

  // At an opening quote: moves past the closing one.
  bool skipString() {
    if (peek() != '"') return false;
    const char* from = p_ + 1;
    for (;;) {
      const void* hit = std::memchr(from, '"', size_t(end_ - from));
      if (!hit) return false;
      const char* quote = static_cast<const char*>(hit);
      const char* back = quote;
      while (back > from && back[-1] == '\\') --back;
      if ((quote - back) % 2 == 0) {  // not escaped
        p_ = quote + 1;
        return true;
      }
      from = quote + 1;
    }
  }

  // Moves past one value of any kind; only its extent is checked here. Text
  // nested deeper than kMaxDepth is refused, so that the whole-text parser,
  // which has a nesting limit of its own, decides about it.
  bool skipValue() {
    skipSpace();
    const char c = peek();
    if (c == '"') return skipString();
    if (c == '{' || c == '[') {
      int depth = 0;
      while (p_ < end_) {
        const char d = *p_;
        if (d == '"') {
          if (!skipString()) return false;
          continue;
        }
        ++p_;
        if (d == '{' || d == '[') {
          if (++depth > kMaxDepth) return false;
        } else if ((d == '}' || d == ']') && --depth == 0) {
          return true;
        }
      }
      return false;
    }
    const char* start = p_;
    while (p_ < end_ && !std::strchr(",}] \t\r\n", *p_)) ++p_;
    return p_ > start;
  }

 private:
  const char* p_;
  const char* end_;
};

struct Member {
  QByteArrayView key;      // without quotes; never holds escapes
  QByteArrayView keyText;  // with quotes
  QByteArrayView value;
};

// The members of a top-level object, in text order.
std::optional<QList<Member>> topLevelMembers(QByteArrayView json) {
  Scanner s(json);
  if (!s.take('{')) return std::nullopt;
  QList<Member> members;
  s.skipSpace();
  if (!s.take('}')) {
    do {
      s.skipSpace();
      const char* keyStart = s.pos();
      if (!s.skipString()) return std::nullopt;
      Member m;
      m.keyText = QByteArrayView(keyStart, s.pos() - keyStart);
      m.key = m.keyText.sliced(1, m.keyText.size() - 2);
      if (m.key.contains('\\')) return std::nullopt;
      if (!s.take(':')) return std::nullopt;
      s.skipSpace();
      const char* valueStart = s.pos();
      if (!s.skipValue()) return std::nullopt;
      m.value = QByteArrayView(valueStart, s.pos() - valueStart);
      members.append(m);
    } while (s.take(','));
    if (!s.take('}')) return std::nullopt;
  }
  s.skipSpace();
  if (!s.atEnd()) return std::nullopt;
  return members;
}

// The whole object with the arrays filled in, encoded in one piece: the way
// taken when the text cannot be spliced.
QByteArray encodeWhole(QJsonObject object,
                       const QList<std::pair<QString, QList<QByteArray>>>& arrays) {
  for (const auto& [key, elements] : arrays) {
    QJsonArray array;
    for (const QByteArray& e : elements)
      array.append(QJsonDocument::fromJson("[" + e + "]").array().first());
    object.insert(key, array);
  }
  return writeCompactJson(object);
}

}  // namespace

QByteArray spliceJsonArrays(const QJsonObject& object,
                            const QList<std::pair<QString, QList<QByteArray>>>& arrays) {
  return spliceJsonArrayPieces(object, arrays).join();
}

JsonPieces spliceJsonArrayPieces(const QJsonObject& object,
                                 QList<std::pair<QString, QList<QByteArray>>> arrays) {
  JsonPieces out;
  const auto whole = [&] {
    out.owned = {encodeWhole(object, arrays)};
    out.pieces = {out.owned.first()};
    return out;
  };
  const QByteArray text = writeCompactJson(object);
  out.owned.append(text);
  // A key written with escapes is not matched by the splice, and a named
  // array missing from the object has nowhere to go.
  const std::optional<QList<Member>> members = topLevelMembers(text);
  if (!members) return whole();
  for (const auto& [key, elements] : arrays) {
    const QByteArray wanted = key.toUtf8();
    if (std::none_of(members->cbegin(), members->cend(), [&](const Member& m) {
          return m.key == wanted && m.value == QByteArrayView("[]");
        }))
      return whole();
  }
  const char* copied = text.constData();
  for (const Member& m : *members) {
    const auto found = std::find_if(arrays.begin(), arrays.end(), [&](const auto& entry) {
      return m.key == entry.first.toUtf8();
    });
    if (found == arrays.end()) continue;
    out.pieces.append(QByteArrayView(copied, m.value.data() - copied));
    out.pieces.append("[");
    for (qsizetype i = 0; i < found->second.size(); ++i) {
      if (i) out.pieces.append(",");
      out.pieces.append(found->second[i]);
    }
    out.pieces.append("]");
    // Moved, the elements keep their bytes where the pieces point.
    for (QByteArray& element : found->second) out.owned.append(std::move(element));
    copied = m.value.data() + m.value.size();
  }
  out.pieces.append(QByteArrayView(copied, text.constData() + text.size() - copied));
  return out;
}

namespace {

// Elements are encoded in batches: enough of them to spread over the cores
// and to start the sink early, big enough that a batch costs far more than
// handing it over.
constexpr qsizetype kBatchesPerArray = 64;
// How far the encoders may run ahead of the sink, in batches.
constexpr qsizetype kBatchesAhead = 8;

// The batches of a text written in parts, encoded by whichever thread takes
// them first: the calling thread, while it waits for the batch the sink
// needs next, and helpers on the thread pool. Shared with the helpers, which
// may start after the writing has ended: they then find it closed.
struct BatchEncoding {
  struct Batch {
    qsizetype array, from, to;
  };
  // Read by every encoder at once: never changed (nor detached) meanwhile.
  std::vector<JsonArraySource> arrays;
  std::vector<Batch> batches;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<QByteArray> texts;  // of the batches encoded and not yet taken
  std::vector<char> encoded;
  std::vector<QByteArray> spare;  // buffers given back, room kept
  qsizetype claimed = 0;          // batches given to an encoder
  qsizetype taken = 0;            // batches the sink has been given
  int working = 0;                // encoders inside a batch
  bool closed = false;

  // The next batch to encode, or -1 when none may be started now.
  qsizetype claim() {
    if (closed || claimed == qsizetype(batches.size()) || claimed >= taken + kBatchesAhead)
      return -1;
    ++working;
    return claimed++;
  }

  // Encodes a claimed batch, without the lock while at it.
  void encode(std::unique_lock<std::mutex>& lock, qsizetype i) {
    QByteArray text;
    if (!spare.empty()) {
      text = std::move(spare.back());
      spare.pop_back();
    }
    lock.unlock();
    text.truncate(0);
    const Batch& batch = batches[size_t(i)];
    if (batch.from > 0) text.append(',');
    arrays[size_t(batch.array)].append(batch.from, batch.to, &text);
    lock.lock();
    texts[size_t(i)] = std::move(text);
    encoded[size_t(i)] = true;
    --working;
    changed.notify_all();
  }

  // A helper's whole work: batches until none is left.
  void help() {
    std::unique_lock lock(mutex);
    while (!closed && claimed < qsizetype(batches.size())) {
      const qsizetype i = claim();
      if (i < 0)
        changed.wait(lock);
      else
        encode(lock, i);
    }
  }

  // The text of batch i, encoded here if no helper has done it yet.
  QByteArray take(qsizetype i) {
    std::unique_lock lock(mutex);
    while (!encoded[size_t(i)]) {
      const qsizetype next = claim();
      if (next < 0)
        changed.wait(lock);
      else
        encode(lock, next);
    }
    ++taken;
    changed.notify_all();
    return std::move(texts[size_t(i)]);
  }

  void giveBack(QByteArray&& text) {
    const std::lock_guard lock(mutex);
    spare.push_back(std::move(text));
  }

  // No batch is started after this, and none is still being encoded.
  void close() {
    std::unique_lock lock(mutex);
    closed = true;
    changed.notify_all();
    changed.wait(lock, [&] { return working == 0; });
  }
};

}  // namespace

bool writeJsonArrayParts(const QJsonObject& object, const QList<JsonArraySource>& arrays,
                         const JsonPartSink& sink) {
  const QByteArray text = writeCompactJson(object);
  const std::optional<QList<Member>> members = topLevelMembers(text);
  const auto spliceable = [&] {
    if (!members) return false;
    for (const JsonArraySource& array : arrays) {
      const QByteArray wanted = array.key.toUtf8();
      if (std::none_of(members->cbegin(), members->cend(), [&](const Member& m) {
            return m.key == wanted && m.value == QByteArrayView("[]");
          }))
        return false;
    }
    return true;
  };
  if (!spliceable()) {
    // A key written with escapes is not matched by the splice, and a named
    // array missing from the object has nowhere to go.
    QList<std::pair<QString, QList<QByteArray>>> elements;
    for (const JsonArraySource& array : arrays) {
      QList<QByteArray> texts(array.count);
      for (qsizetype i = 0; i < array.count; ++i) array.append(i, i + 1, &texts[i]);
      elements.append({array.key, texts});
    }
    QByteArray whole = encodeWhole(object, elements);
    return sink(whole);
  }

  // The text in order: runs of the object's own text, and batches.
  const auto state = std::make_shared<BatchEncoding>();
  state->arrays.assign(arrays.cbegin(), arrays.cend());
  struct Part {
    QByteArray text;
    qsizetype batch = -1;
  };
  std::vector<Part> parts(1);
  const char* copied = text.constData();
  for (const Member& m : *members) {
    const auto found = std::find_if(arrays.begin(), arrays.end(), [&](const JsonArraySource& a) {
      return m.key == a.key.toUtf8();
    });
    if (found == arrays.end()) continue;
    parts.back().text.append(copied, m.value.data() - copied).append('[');
    const qsizetype count = found->count;
    const qsizetype size = count < kParallelJsonThreshold
                               ? qMax(count, qsizetype(1))
                               : (count + kBatchesPerArray - 1) / kBatchesPerArray;
    for (qsizetype from = 0; from < count; from += size) {
      parts.push_back({QByteArray(), qsizetype(state->batches.size())});
      state->batches.push_back({found - arrays.begin(), from, qMin(from + size, count)});
      parts.emplace_back();
    }
    parts.back().text.append(']');
    copied = m.value.data() + m.value.size();
  }
  parts.back().text.append(copied, text.constData() + text.size() - copied);
  state->texts.resize(state->batches.size());
  state->encoded.resize(state->batches.size());

  // One thread for each core this process may use now, the calling one
  // included; with one core the calling thread does it all.
  QThreadPool* const pool = QThreadPool::globalInstance();
  const int threads = qMin(pool->maxThreadCount(), QThread::idealThreadCount());
  const qsizetype helpers = qMin(qsizetype(threads), qsizetype(state->batches.size())) - 1;
  for (qsizetype i = 0; i < helpers; ++i) pool->start([state] { state->help(); });

  bool ok = true;
  for (Part& part : parts) {
    if (part.batch < 0) {
      ok = part.text.isEmpty() || sink(part.text);
    } else {
      QByteArray batch = state->take(part.batch);
      ok = sink(batch);
      state->giveBack(std::move(batch));
    }
    if (!ok) break;
  }
  state->close();
  return ok;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The structural characters of a JSON text, as simdjson's first stage finds
// them (with the best kernel for this processor): the places of { } [ ] : ,
// and of the start of every other value. That stage also checks the UTF-8 and
// that every string ends; the texts between are read later by the parsers.
class Structure {
 public:
  bool index(QByteArrayView text) {
    text_ = text;
    std::unique_ptr<simdjson::internal::dom_parser_implementation> stage;
    if (simdjson::get_active_implementation()->create_dom_parser_implementation(
            size_t(text.size()), simdjson::DEFAULT_MAX_DEPTH, stage) != simdjson::SUCCESS ||
        stage->stage1(reinterpret_cast<const uint8_t*>(text.data()), size_t(text.size()),
                      simdjson::stage1_mode::regular) != simdjson::SUCCESS)
      return false;
    stage_ = std::move(stage);
    return true;
  }
  qsizetype count() const { return qsizetype(stage_->n_structural_indexes); }
  qsizetype at(qsizetype i) const { return qsizetype(stage_->structural_indexes[size_t(i)]); }
  char charAt(qsizetype i) const { return i < count() ? text_[at(i)] : '\0'; }

  // The value starting at structural i: its text (without the blanks after
  // a scalar) and the structural after it.
  std::optional<std::pair<QByteArrayView, qsizetype>> value(qsizetype i) const {
    if (i >= count()) return std::nullopt;
    const char c = charAt(i);
    if (c == '{' || c == '[') {
      int depth = 0;
      for (qsizetype j = i; j < count(); ++j) {
        const char d = charAt(j);
        if (d == '{' || d == '[') {
          ++depth;
        } else if ((d == '}' || d == ']') && --depth == 0) {
          return std::pair{text_.sliced(at(i), at(j) + 1 - at(i)), j + 1};
        }
      }
      return std::nullopt;
    }
    if (c == '}' || c == ']' || c == ',' || c == ':') return std::nullopt;
    qsizetype end = i + 1 < count() ? at(i + 1) : text_.size();
    while (end > at(i) && isBlank(text_[end - 1])) --end;
    return std::pair{text_.sliced(at(i), end - at(i)), i + 1};
  }

 private:
  QByteArrayView text_;
  std::unique_ptr<simdjson::internal::dom_parser_implementation> stage_;
};

}  // namespace

// Only the structure is walked here, so the long texts inside the elements
// cost nothing; each element is read in full later, on its own.
std::optional<JsonArrayCut> cutJsonArrays(const QByteArray& json, const QStringList& keys) {
  // Anything before the object (a byte order mark, say) is left to the
  // whole-text parser.
  const qsizetype first = std::find_if_not(json.cbegin(), json.cend(), isBlank) - json.cbegin();
  if (first >= json.size() || json[first] != '{') return std::nullopt;
  Structure s;
  if (!s.index(json) || s.count() < 2 || s.at(0) != first) return std::nullopt;
  JsonArrayCut cut;
  cut.rest.reserve(1024);
  cut.rest.append('{');
  qsizetype i = 1;
  if (s.charAt(i) != '}') {
    for (;;) {
      // The key as written, quotes included; keys with escapes are left to
      // the whole-text parser.
      if (s.charAt(i) != '"' || s.charAt(i + 1) != ':') return std::nullopt;
      qsizetype keyEnd = s.at(i + 1);
      while (keyEnd > s.at(i) && isBlank(json[keyEnd - 1])) --keyEnd;
      const QByteArrayView keyText(json.constData() + s.at(i), keyEnd - s.at(i));
      if (keyText.size() < 2 || !keyText.endsWith('"') || keyText.contains('\\')) return std::nullopt;
      const QString key = QString::fromUtf8(keyText.sliced(1, keyText.size() - 2));
      cut.rest.append(keyText.data(), keyText.size());
      cut.rest.append(':');
      i += 2;
      if (keys.contains(key) && s.charAt(i) == '[') {
        for (const auto& entry : cut.arrays)
          if (entry.first == key) return std::nullopt;  // named twice
        QList<QByteArrayView> elements;
        ++i;
        if (s.charAt(i) == ']') {
          ++i;
        } else {
          for (;;) {
            const auto element = s.value(i);
            if (!element) return std::nullopt;
            elements.append(element->first);
            i = element->second;
            const char next = s.charAt(i++);
            if (next == ']') break;
            if (next != ',') return std::nullopt;
          }
        }
        cut.arrays.append({key, std::move(elements)});
        cut.rest.append("[]");
      } else {
        const auto value = s.value(i);
        if (!value) return std::nullopt;
        cut.rest.append(value->first.data(), value->first.size());
        i = value->second;
      }
      const char next = s.charAt(i++);
      if (next == '}') break;
      if (next != ',') return std::nullopt;
      cut.rest.append(',');
    }
  } else {
    ++i;
  }
  // Nothing but blanks after the object.
  if (i != s.count() && !(i + 1 == s.count() && s.at(i) >= json.size())) return std::nullopt;
  if (std::find_if_not(json.cbegin() + s.at(i - 1) + 1, json.cend(), isBlank) != json.cend())
    return std::nullopt;
  cut.rest.append('}');
  return cut;
}

bool readPaddedJsonFile(QFile& file, QByteArray* bytes) {
  const qint64 size = file.size() - file.pos();
  bytes->resize(0);
  bytes->reserve(size + qsizetype(simdjson::SIMDJSON_PADDING));
  bytes->resize(size);
  qint64 done = 0;
  while (done < size) {
    const qint64 n = file.read(bytes->data() + done, size - done);
    if (n < 0) return false;
    if (n == 0) break;
    done += n;
  }
  bytes->truncate(done);  // shorter than its size said: keeps the room
  if (!file.atEnd()) bytes->append(file.readAll());  // grew meanwhile
  return true;
}

std::optional<QByteArrayView> findObjectMember(const QByteArray& json, QByteArrayView key) {
  namespace od = simdjson::ondemand;
  // Each thread keeps its parser and the room it has grown.
  thread_local od::parser parser;
  simdjson::padded_string copy;
  simdjson::padded_string_view input;
  if (size_t(json.capacity()) >= size_t(json.size()) + simdjson::SIMDJSON_PADDING) {
    input = simdjson::padded_string_view(json.constData(), size_t(json.size()), size_t(json.capacity()));
  } else {
    copy = simdjson::padded_string(json.constData(), size_t(json.size()));
    input = copy;
  }
  od::document doc;
  if (parser.iterate(input).get(doc) != simdjson::SUCCESS) return std::nullopt;
  od::object top;
  if (doc.get_object().get(top) != simdjson::SUCCESS) return std::nullopt;
  std::optional<QByteArrayView> found;
  for (auto member : top) {
    if (member.error() != simdjson::SUCCESS) return std::nullopt;
    od::field& field = member.value_unsafe();
    // The key as written, without its quotes.
    const char* k = field.key().raw();
    const char* kEnd = static_cast<const char*>(std::memchr(k, '"', size_t(json.constData() + json.size() - k)));
    if (!kEnd) return std::nullopt;
    const QByteArrayView written(k, kEnd - k);
    if (written.contains('\\')) return std::nullopt;
    if (written != key) continue;
    if (found) return std::nullopt;  // named twice
    od::object value;
    std::string_view text;
    if (field.value().get_object().get(value) != simdjson::SUCCESS ||
        value.raw_json().get(text) != simdjson::SUCCESS)
      return std::nullopt;
    found = QByteArrayView(text.data(), qsizetype(text.size()));
  }
  // What follows the object is left to the caller's parser, which reads
  // everything but the member found.
  if (found && (found->data() < json.constData() || found->data() + found->size() > json.constData() + json.size()))
    return std::nullopt;
  return found;
}

}  // namespace korvantis
