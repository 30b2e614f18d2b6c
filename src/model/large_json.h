#pragma once
// JSON of an object that carries a few very long arrays of records (the
// session's messages and tasks). The elements are encoded and decoded in
// parallel, each by the ordinary record code, and spliced into or cut out of
// the object's text; the result is the same as encoding or decoding the whole
// object in one piece.
#include "base/json.h"
#include "base/json_text.h"
#include "model/json_records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtConcurrent/QtConcurrentMap>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace korvantis {

// Past the closing quote of the JSON string whose opening quote is at
// `quote`, found without decoding it; nullptr when it does not close before
// `end`.
const char* skipJsonString(const char* quote, const char* end);

// Lists shorter than this are handled on the calling thread.
inline constexpr qsizetype kParallelJsonThreshold = 64;

// Elements nested deeper than this are not read on their own: the whole text
// is then left to the whole-text parser, which has a nesting limit of its own.
inline constexpr int kMaxElementDepth = 256;

// The compact JSON text of `object` in which the members named in `arrays`
// (present in `object` as empty arrays) hold the given encoded elements.
// (The text that writeJsonArrayParts gives, joined.)
QByteArray spliceJsonArrays(const QJsonObject& object,
                            const QList<std::pair<QString, QList<QByteArray>>>& arrays);

// What an array source writes for a run of elements, in order: bytes of
// its own, and long texts that it has already (an element encoded at an
// earlier save, say), handed on as parts of their own rather than copied.
class JsonParts {
 public:
  // Texts at least this long go on as parts of their own.
  static constexpr qsizetype kHandedOn = 16 * 1024;

  explicit JsonParts(QByteArray first = QByteArray()) { parts_.push_back(std::move(first)); }
  // The bytes being written, after the last text handed on.
  QByteArray* text() { return &parts_.back(); }
  // Adds `element`'s text: appended when short, else shared as it is.
  void add(const QByteArray& element) {
    if (element.size() < kHandedOn) {
      parts_.back().append(element);
      return;
    }
    parts_.push_back(element);
    parts_.emplace_back();
  }
  std::vector<QByteArray>& parts() { return parts_; }

 private:
  std::vector<QByteArray> parts_;
};

// One of the long arrays of a text written in parts: how many elements it
// has, and how to write the text of elements [from, to), comma-separated.
struct JsonArraySource {
  QString key;
  qsizetype count = 0;
  std::function<void(qsizetype from, qsizetype to, JsonParts* out)> append;
};

// The elements of `records` (which must outlive the source) as a source.
template <typename T>
JsonArraySource recordArraySource(QString key, const QList<T>& records) {
  const auto append = [&records](qsizetype from, qsizetype to, JsonParts* out) {
    for (qsizetype i = from; i < to; ++i) {
      if (i > from) out->text()->append(',');
      JsonWriter::appendRecord(out->text(), records[i]);
    }
  };
  return {std::move(key), records.size(), append};
}

// Takes the next part of a text written in parts; the part may be shared
// with whoever handed it on, so its bytes are not changed. False stops the
// writing.
using JsonPartSink = std::function<bool(const QByteArray& part)>;

// The text that spliceJsonArrays gives, handed to `sink` part by part, in
// order, without joining it. The arrays' elements are encoded in batches a
// few batches ahead of the sink, on the thread pool as well as on the
// calling thread, so that the sink's work on the parts already made (sealing
// and writing them) overlaps the encoding of the next. Where the text cannot
// be spliced it comes as one part, encoded whole. False when the sink
// stopped the writing; no encoding goes on after the return.
bool writeJsonArrayParts(const QJsonObject& object, const QList<JsonArraySource>& arrays,
                         const JsonPartSink& sink);

// The text of an object cut in two: `rest`, the object with each named member
// that is an array replaced by an empty one, and the text of each element of
// those arrays. Absent when the text is not a plain JSON object of that shape
// (escaped keys, a named key twice, anything malformed): the caller then
// decodes the whole text the ordinary way, which also reports the fault.
struct JsonArrayCut {
  QByteArray rest;
  QList<std::pair<QString, QList<QByteArrayView>>> arrays;  // only the keys found as arrays
};
std::optional<JsonArrayCut> cutJsonArrays(const QByteArray& json, const QStringList& keys);

// The same cut, made while the text arrives: each element is handed on as
// soon as its text is complete, so that its reading can start before the
// rest of the text is there. The elements handed on are only good once
// finish() gives a cut; when it gives none, they are to be dropped.
class JsonArrayCutter {
 public:
  // The element's text and the index in `keys` of the array holding it.
  using ElementSink = std::function<void(qsizetype key, QByteArrayView element)>;
  explicit JsonArrayCutter(QStringList keys, ElementSink onElement = {});

  // The text's first `available` bytes are in place at `text`: the same
  // buffer on every call, never moved, filled further between calls.
  void feed(const char* text, qsizetype available);
  // All `size` bytes are in place: the cut, or absent as cutJsonArrays says.
  std::optional<JsonArrayCut> finish(const char* text, qsizetype size);

 private:
  enum class Phase { beforeObject, key, value, afterArray, done };
  void scanBlock(const char* block);
  void step(char c, qsizetype pos);
  void close(qsizetype pos);

  QStringList keys_;
  ElementSink onElement_;
  JsonArrayCut cut_;
  const char* text_ = nullptr;
  qsizetype scanned_ = 0;
  bool inString_ = false;
  bool escapeNext_ = false;
  bool failed_ = false;
  int depth_ = 0;
  Phase phase_ = Phase::beforeObject;
  bool inArray_ = false;     // depth 2 is one of the named arrays
  qsizetype mark_ = 0;       // where the current key, value or element starts
  qsizetype end_ = 0;        // past the object's closing brace
  QString key_;
  qsizetype keyIndex_ = -1;
};

// Reads the rest of an open file into *bytes with room past the end, so that
// the member search below reads them in place. The buffer's room is reused.
bool readPaddedJsonFile(QFile& file, QByteArray* bytes);

// Where the top-level object in `json` holds an object under `key`: that
// object's text, found without decoding it. Absent when the text is not such
// an object, or the key is written twice or with escapes, or anything is
// malformed: the caller then decodes the whole text the ordinary way, which
// also reports the fault. Only the extent is checked here, not the member's
// contents.
std::optional<QByteArrayView> findObjectMember(const QByteArray& json, QByteArrayView key);

template <typename T>
QList<QByteArray> encodeRecordsInParallel(const QList<T>& records) {
  const auto encodeOne = [](const T& record) {
    QByteArray text;
    JsonWriter::appendRecord(&text, record);
    return text;
  };
  if (records.size() < kParallelJsonThreshold) {
    QList<QByteArray> out;
    out.reserve(records.size());
    for (const T& record : records) out.append(encodeOne(record));
    return out;
  }
  return QtConcurrent::blockingMapped<QList<QByteArray>>(records, encodeOne);
}

// One element's text read as a record: by the direct reader, or where that
// leaves the text aside, by Qt's parser (which also explains a fault). An
// element nested deeper than kMaxElementDepth sets `tooDeep` and gives nothing.
template <typename T>
struct DecodedRecord {
  std::optional<T> record;
  QString why;
  bool tooDeep = false;
};

template <typename T>
DecodedRecord<T> decodeRecordText(QByteArrayView text) {
  DecodedRecord<T> d;
  // Each thread reuses its tree and the room it has grown.
  thread_local JsonTextTree tree;
  if (tree.read(text, kMaxElementDepth, &d.tooDeep)) {
    JsonReader reader(tree, 0);
    d.record = readRecordFrom<T>(reader, &d.why);
    tree.clear();
    return d;
  }
  if (d.tooDeep) return d;
  const QByteArray bytes = QByteArray::fromRawData(text.data(), text.size());
  const std::optional<QJsonObject> object = parseJsonObject(bytes, &d.why);
  if (!object) return d;
  d.record = T::fromJson(*object, &d.why);
  return d;
}

// Every element must decode; the error names the first that does not. An
// element nested deeper than kMaxElementDepth sets *tooDeep and gives nothing.
template <typename T>
std::optional<QList<T>> decodeRecordsInParallel(const QList<QByteArrayView>& texts,
                                                QString* error = nullptr, bool* tooDeep = nullptr) {
  using Decoded = DecodedRecord<T>;
  const auto decodeOne = [](QByteArrayView text) { return decodeRecordText<T>(text); };
  QList<Decoded> decoded;
  if (texts.size() < kParallelJsonThreshold) {
    for (QByteArrayView text : texts) decoded.append(decodeOne(text));
  } else {
    decoded = QtConcurrent::blockingMapped<QList<Decoded>>(texts, decodeOne);
  }
  if (tooDeep) *tooDeep = false;
  for (const Decoded& d : decoded) {
    if (d.tooDeep) {
      if (tooDeep) *tooDeep = true;
      return std::nullopt;
    }
  }
  QList<T> records;
  records.reserve(decoded.size());
  for (qsizetype i = 0; i < decoded.size(); ++i) {
    if (!decoded[i].record) {
      if (error) *error = QStringLiteral("element %1: %2").arg(i).arg(decoded[i].why);
      return std::nullopt;
    }
    records.append(std::move(*decoded[i].record));
  }
  return records;
}

}  // namespace korvantis
