#include "large_json.h"

#include "base/background_pool.h"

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
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace korvantis {

const char* skipJsonString(const char* quote, const char* end) {
  const char* from = quote + 1;
  for (;;) {
    const void* hit = std::memchr(from, '"', size_t(end - from));
    if (!hit) return nullptr;
    const char* closing = static_cast<const char*>(hit);
    const char* back = closing;
    while (back > from && back[-1] == '\\') --back;
    if ((closing - back) % 2 == 0) return closing + 1;  // not escaped
    from = closing + 1;
  }
}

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
    const char* const after = skipJsonString(p_, end_);
    if (!after) return false;
    p_ = after;
    return true;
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
  std::vector<std::vector<QByteArray>> texts;  // of the batches encoded and not yet taken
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
    JsonParts out(std::move(text));
    const Batch& batch = batches[size_t(i)];
    if (batch.from > 0) out.text()->append(',');
    arrays[size_t(batch.array)].append(batch.from, batch.to, &out);
    lock.lock();
    texts[size_t(i)] = std::move(out.parts());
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

  // The parts of batch i, encoded here if no helper has done it yet.
  std::vector<QByteArray> take(qsizetype i) {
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

  // The batch's own buffers are kept for the next batches; the texts it
  // handed on belong to their owners.
  void giveBack(std::vector<QByteArray>&& parts) {
    const std::lock_guard lock(mutex);
    for (QByteArray& part : parts)
      if (part.capacity() > 0 && part.isDetached()) spare.push_back(std::move(part));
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
      for (qsizetype i = 0; i < array.count; ++i) {
        JsonParts out;
        array.append(i, i + 1, &out);
        for (const QByteArray& part : out.parts()) texts[i].append(part);
      }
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
  QThreadPool* const pool = &backgroundPool();
  const int threads = qMin(pool->maxThreadCount(), QThread::idealThreadCount());
  const qsizetype helpers = qMin(qsizetype(threads), qsizetype(state->batches.size())) - 1;
  for (qsizetype i = 0; i < helpers; ++i) pool->start([state] { state->help(); });

  bool ok = true;
  for (Part& part : parts) {
    if (part.batch < 0) {
      ok = part.text.isEmpty() || sink(part.text);
    } else {
      std::vector<QByteArray> batch = state->take(part.batch);
      for (const QByteArray& piece : batch)
        if (!piece.isEmpty() && !(ok = sink(piece))) break;
      state->giveBack(std::move(batch));
    }
    if (!ok) break;
  }
  state->close();
  return ok;
}

QByteArray spliceJsonArrays(const QJsonObject& object,
                            const QList<std::pair<QString, QList<QByteArray>>>& arrays) {
  QList<JsonArraySource> sources;
  for (const auto& array : arrays) {
    const QList<QByteArray>& elements = array.second;
    const auto append = [&elements](qsizetype from, qsizetype to, JsonParts* out) {
      for (qsizetype i = from; i < to; ++i) {
        if (i > from) out->text()->append(',');
        out->text()->append(elements[i]);
      }
    };
    sources.append({array.first, elements.size(), append});
  }
  QByteArray text;
  writeJsonArrayParts(object, sources, [&](const QByteArray& part) {
    text.append(part);
    return true;
  });
  return text;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool allBlank(const char* from, const char* to) { return std::all_of(from, to, isBlank); }

QByteArrayView trimmed(const char* from, const char* to) {
  while (from < to && isBlank(*from)) ++from;
  while (to > from && isBlank(to[-1])) --to;
  return QByteArrayView(from, to - from);
}

constexpr qsizetype kBlock = 64;

// Bit i of each mask stands for byte i of a block of 64.
struct BlockMasks {
  quint64 quote = 0, backslash = 0;
  quint64 open = 0, close = 0, separator = 0;  // { [ and } ] and , :
};

BlockMasks masksOf(const char* block) {
  BlockMasks m;
#ifdef __SSE2__
  const auto bits = [](__m128i hits, int shift) {
    return quint64(uint(_mm_movemask_epi8(hits))) << shift;
  };
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    // [ and { differ in one bit, as do ] and }.
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const int shift = 16 * i;
    m.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), shift);
    m.backslash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), shift);
    m.open |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')), shift);
    m.close |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')), shift);
    m.separator |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(':'))),
                        shift);
  }
#else
  for (int i = 0; i < kBlock; ++i) {
    const char c = block[i];
    const quint64 bit = quint64(1) << i;
    if (c == '"') m.quote |= bit;
    else if (c == '\\') m.backslash |= bit;
    else if (c == '{' || c == '[') m.open |= bit;
    else if (c == '}' || c == ']') m.close |= bit;
    else if (c == ',' || c == ':') m.separator |= bit;
  }
#endif
  return m;
}

// Bit i: the parity of the bits 0…i.
quint64 prefixXor(quint64 x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

}  // namespace

// The text is read 64 bytes at a time: which bytes are quotes, backslashes
// and structural characters is found for the whole block at once, strings
// are masked out by the parity of the quotes before each byte, and only the
// structural characters left are looked at one by one, by the walk below.
JsonArrayCutter::JsonArrayCutter(QStringList keys, ElementSink onElement)
    : keys_(std::move(keys)), onElement_(std::move(onElement)) {
  cut_.rest.reserve(1024);
}

void JsonArrayCutter::feed(const char* text, qsizetype available) {
  text_ = text;
  while (!failed_ && available - scanned_ >= kBlock) {
    scanBlock(text + scanned_);
    scanned_ += kBlock;
  }
}

std::optional<JsonArrayCut> JsonArrayCutter::finish(const char* text, qsizetype size) {
  feed(text, size);
  if (!failed_ && scanned_ < size) {
    // The last, short block, filled up with blanks.
    char last[kBlock];
    std::memset(last, ' ', sizeof last);
    std::memcpy(last, text + scanned_, size_t(size - scanned_));
    scanBlock(last);
    scanned_ = size;
  }
  if (failed_ || phase_ != Phase::done || !allBlank(text + end_, text + size)) return std::nullopt;
  return std::move(cut_);
}

void JsonArrayCutter::scanBlock(const char* block) {
  const BlockMasks m = masksOf(block);
  // A backslash escapes the byte after it, unless it is escaped itself: the
  // byte after a run of backslashes is escaped when the run is of odd
  // length. Adding a run's first bit to it carries to the byte after it;
  // done for the runs that start on even and on odd bits apart, the parity
  // of where the carry lands tells the length. A byte escaped by a run at
  // the end of the last block is taken out first, so every run here starts
  // afresh.
  constexpr quint64 kEven = 0x5555555555555555ULL, kOdd = ~kEven;
  quint64 backslashes = m.backslash;
  quint64 escaped = 0;
  if (escapeNext_) {
    escaped = 1;
    backslashes &= ~quint64(1);
  }
  const quint64 starts = backslashes & ~(backslashes << 1);
  quint64 oddStartEnds = 0;
  escapeNext_ = __builtin_add_overflow(backslashes, starts & kOdd, &oddStartEnds);
  escaped |= ((backslashes + (starts & kEven)) & ~backslashes & kOdd) |
             (oddStartEnds & ~backslashes & kEven);
  const quint64 inside = prefixXor(m.quote & ~escaped) ^ (inString_ ? ~quint64(0) : 0);
  inString_ = inside >> 63;
  const quint64 brackets = (m.open | m.close) & ~inside;
  quint64 left = brackets | (m.separator & ~inside);
  const qsizetype base = scanned_;
  while (left && !failed_) {
    // Inside an element, or another member's nested value, only the
    // brackets count, until the walk is back at the level it reads.
    if (depth_ > (inArray_ ? 2 : 1)) {
      for (quint64 b = brackets & left; b; b &= b - 1) {
        const quint64 bit = b & (~b + 1);
        depth_ += (m.open & bit) ? 1 : -1;
        if (depth_ <= (inArray_ ? 2 : 1)) {
          left &= ~((bit << 1) - 1);
          break;
        }
      }
      if (depth_ > (inArray_ ? 2 : 1)) return;
      continue;
    }
    const int i = qCountTrailingZeroBits(left);
    step(block[i], base + i);
    left &= left - 1;
  }
}

// One structural character outside strings, at `pos`: the walk through the
// top-level object (depth 1), the named arrays in it (depth 2) and whatever
// is nested deeper, which is only counted.
void JsonArrayCutter::step(char c, qsizetype pos) {
  const char* const at = text_ + pos;
  const auto fail = [this] { failed_ = true; };
  const bool opener = c == '{' || c == '[';
  if (depth_ >= 2) {  // at the level of a named array's elements
    if (opener) {
      ++depth_;
    } else if (c == ',' || c == ']') {
      const QByteArrayView element = trimmed(text_ + mark_, at);
      if (!element.isEmpty()) {
        cut_.arrays.last().second.append(element);
        if (onElement_) onElement_(keyIndex_, element);
      } else if (c == ',' || !cut_.arrays.last().second.isEmpty()) {
        return fail();  // an empty element
      }
      mark_ = pos + 1;
      if (c == ']') {
        depth_ = 1;
        inArray_ = false;
        phase_ = Phase::afterArray;
      }
    } else {
      fail();  // } or : in an array
    }
    return;
  }
  if (depth_ == 0) {
    if (phase_ != Phase::beforeObject || c != '{' || !allBlank(text_, at)) return fail();
    depth_ = 1;
    phase_ = Phase::key;
    mark_ = pos + 1;
    cut_.rest.append('{');
    return;
  }
  // Depth 1: the members of the top-level object.
  switch (phase_) {
    case Phase::key: {
      if (c == '}' && cut_.rest.size() == 1 && allBlank(text_ + mark_, at)) {
        cut_.rest.append('}');
        return close(pos);
      }
      if (c != ':') return fail();
      // Keys written with escapes are left to the whole-text parser.
      const QByteArrayView key = trimmed(text_ + mark_, at);
      const QByteArrayView inner = key.size() >= 2 ? key.sliced(1, key.size() - 2) : QByteArrayView();
      if (key.size() < 2 || key.front() != '"' || key.back() != '"' || inner.contains('"') ||
          inner.contains('\\'))
        return fail();
      cut_.rest.append(key.data(), key.size());
      cut_.rest.append(':');
      key_ = QString::fromUtf8(inner);
      phase_ = Phase::value;
      mark_ = pos + 1;
      return;
    }
    case Phase::value: {
      if (c == '[' && allBlank(text_ + mark_, at) && (keyIndex_ = keys_.indexOf(key_)) >= 0) {
        for (const auto& entry : cut_.arrays)
          if (entry.first == key_) return fail();  // named twice
        cut_.arrays.append({key_, {}});
        depth_ = 2;
        inArray_ = true;
        mark_ = pos + 1;
        return;
      }
      if (opener) {
        depth_ = 2;  // another value's nesting: only counted
        return;
      }
      if (c != ',' && c != '}') return fail();
      const QByteArrayView value = trimmed(text_ + mark_, at);
      if (value.isEmpty()) return fail();
      cut_.rest.append(value.data(), value.size());
      break;
    }
    case Phase::afterArray:
      if ((c != ',' && c != '}') || !allBlank(text_ + mark_, at)) return fail();
      cut_.rest.append("[]");
      break;
    default: return fail();
  }
  cut_.rest.append(c);
  if (c == '}') return close(pos);
  phase_ = Phase::key;
  mark_ = pos + 1;
}

void JsonArrayCutter::close(qsizetype pos) {
  depth_ = 0;
  phase_ = Phase::done;
  end_ = pos + 1;
}

// Only the structure is walked here, so the long texts inside the elements
// cost nothing; each element is read in full later, on its own.
std::optional<JsonArrayCut> cutJsonArrays(const QByteArray& json, const QStringList& keys) {
  JsonArrayCutter cutter(keys);
  return cutter.finish(json.constData(), json.size());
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
