/*
 * Reads typed fields out of a JSON object and writes them back, each over two representations:
 * Qt's JSON classes or compact text. On the reading side find() hides which one is in use,
 * required() and optional() apply the presence and type rules, and the typed getters convert what
 * these return. Failures collect in one sticky error, so a caller can read a whole record and test
 * ok() once at the end. On the writing side each member goes into a QJsonObject or is appended to
 * a shared byte array, where finish() must follow the last member to put the keys in order and
 * close the brace.
 */
#include "json.h"

#include "dates.h"
#include "ids.h"
#include "json_text.h"

#include <QJsonDocument>
#include <algorithm>
#include <cmath>

namespace korvantis {

// Keeps the first reason, so errors that follow from it don't hide the cause. An empty `why` would
// leave ok() true.
void JsonReader::fail(const QString& why) {
  if (error_.isEmpty()) error_ = why;
}

// A key that isn't there comes back with type Undefined from either source. Only a tree member
// sets `node`, and the xxxOf() helpers choose their source by that.
JsonReader::Found JsonReader::find(const QString& key) const {
  Found f;
  if (tree_) {
    f.node = tree_->member(node_, key);
    if (f.node >= 0) f.type = tree_->at(f.node).type;
  } else {
    f.json = object_.value(key);
    f.type = f.json.type();
  }
  return f;
}

QString JsonReader::stringOf(const Found& f) const {
  return f.node >= 0 ? tree_->at(f.node).string : f.json.toString();
}
double JsonReader::numberOf(const Found& f) const {
  return f.node >= 0 ? tree_->at(f.node).toDouble() : f.json.toDouble();
}
bool JsonReader::booleanOf(const Found& f) const {
  return f.node >= 0 ? tree_->at(f.node).boolean : f.json.toBool();
}
// For a tree this builds Qt values for the whole subtree; elements(), objectReader() and
// stringListOf() walk the nodes instead.
QJsonValue JsonReader::jsonOf(const Found& f) const {
  return f.node >= 0 ? tree_->toJsonValue(f.node) : f.json;
}

// Looks at presence only: a value of the wrong type still counts, and no error is recorded.
bool JsonReader::has(const QString& key) const {
  const QJsonValue::Type type = find(key).type;
  return type != QJsonValue::Undefined && type != QJsonValue::Null;
}

// On failure the empty Found makes the getters return a default (empty string, 0, false, empty
// array or object), so the result means nothing until ok() has been checked.
JsonReader::Found JsonReader::required(const QString& key, QJsonValue::Type type) {
  const Found f = find(key);
  if (f.type == QJsonValue::Undefined || f.type == QJsonValue::Null) {
    fail(QStringLiteral("missing key %1").arg(key));
    return {};
  }
  if (f.type != type) {
    fail(QStringLiteral("wrong type for %1").arg(key));
    return {};
  }
  return f;
}

// Absent has two meanings here: a missing or null key leaves the reader ok, a wrong type fails it.
// Callers tell them apart through ok().
std::optional<JsonReader::Found> JsonReader::optional(const QString& key, QJsonValue::Type type) {
  const Found f = find(key);
  if (f.type == QJsonValue::Undefined || f.type == QJsonValue::Null) return std::nullopt;
  if (f.type != type) {
    fail(QStringLiteral("wrong type for %1").arg(key));
    return std::nullopt;
  }
  return f;
}

QString JsonReader::string(const QString& key) { return stringOf(required(key, QJsonValue::String)); }
std::optional<QString> JsonReader::optString(const QString& key) {
  auto v = optional(key, QJsonValue::String);
  return v ? std::optional<QString>(stringOf(*v)) : std::nullopt;
}
double JsonReader::number(const QString& key) { return numberOf(required(key, QJsonValue::Double)); }
std::optional<double> JsonReader::optNumber(const QString& key) {
  auto v = optional(key, QJsonValue::Double);
  return v ? std::optional<double>(numberOf(*v)) : std::nullopt;
}
namespace {
// Whole numbers that fit a 64-bit integer (2^63 itself does not).
bool isInteger(double d) { return std::floor(d) == d && d >= -0x1p63 && d < 0x1p63; }
}  // namespace

qint64 JsonReader::integer(const QString& key) {
  const double d = number(key);
  // ok() covers the whole reader, so after an earlier failure on another key this returns 0 even
  // if the present key holds a good number. uuid(), isoDate() and stringList() return their
  // defaults early in the same way.
  if (!ok()) return 0;
  if (!isInteger(d)) {
    fail(QStringLiteral("not an integer: %1").arg(key));
    return 0;
  }
  return qint64(d);
}
std::optional<qint64> JsonReader::optInteger(const QString& key) {
  auto d = optNumber(key);
  if (!d) return std::nullopt;
  // The range must be checked before the cast below, since converting a double outside qint64's
  // range is undefined behaviour.
  if (!isInteger(*d)) {
    fail(QStringLiteral("not an integer: %1").arg(key));
    return std::nullopt;
  }
  return qint64(*d);
}
bool JsonReader::boolean(const QString& key) { return booleanOf(required(key, QJsonValue::Bool)); }
std::optional<bool> JsonReader::optBoolean(const QString& key) {
  auto v = optional(key, QJsonValue::Bool);
  return v ? std::optional<bool>(booleanOf(*v)) : std::nullopt;
}
QUuid JsonReader::uuid(const QString& key) {
  const QString text = string(key);
  if (!ok()) return {};
  auto id = parseUuid(text);
  if (!id) fail(QStringLiteral("not a UUID: %1").arg(key));
  return id.value_or(QUuid());
}
std::optional<QUuid> JsonReader::optUuid(const QString& key) {
  auto text = optString(key);
  if (!text) return std::nullopt;
  auto id = parseUuid(*text);
  // Bad text also comes back as absent, but with the error set, unlike a key that was left out.
  if (!id) fail(QStringLiteral("not a UUID: %1").arg(key));
  return id;
}
QDateTime JsonReader::isoDate(const QString& key) {
  const QString text = string(key);
  if (!ok()) return {};
  auto date = parseIsoDate(text);
  if (!date) fail(QStringLiteral("not an ISO 8601 date: %1").arg(key));
  return date.value_or(QDateTime());
}
std::optional<QDateTime> JsonReader::optIsoDate(const QString& key) {
  auto text = optString(key);
  if (!text) return std::nullopt;
  auto date = parseIsoDate(*text);
  if (!date) fail(QStringLiteral("not an ISO 8601 date: %1").arg(key));
  return date;
}
QJsonArray JsonReader::array(const QString& key) {
  return jsonOf(required(key, QJsonValue::Array)).toArray();
}
std::optional<QJsonArray> JsonReader::optArray(const QString& key) {
  auto v = optional(key, QJsonValue::Array);
  return v ? std::optional<QJsonArray>(jsonOf(*v).toArray()) : std::nullopt;
}
QJsonObject JsonReader::object(const QString& key) {
  return jsonOf(required(key, QJsonValue::Object)).toObject();
}
std::optional<QJsonObject> JsonReader::optObject(const QString& key) {
  auto v = optional(key, QJsonValue::Object);
  return v ? std::optional<QJsonObject>(jsonOf(*v).toObject()) : std::nullopt;
}

// Expects `f` to be an array already checked by required() or optional(). One element that isn't a
// string rejects the whole list, and what was gathered so far is dropped.
std::optional<QStringList> JsonReader::stringListOf(const QString& key, const Found& f) {
  QStringList list;
  const auto wrongType = [&] {
    fail(QStringLiteral("wrong type in %1").arg(key));
    return std::nullopt;
  };
  if (f.node >= 0) {
    // Nodes lie in document order and `end` is the index just past a node's subtree. The first
    // child is therefore at f.node + 1, and moving to `end` skips nested content to reach the next
    // sibling. An empty array ends at f.node + 1, so the loop doesn't run.
    for (qsizetype i = f.node + 1; i < tree_->at(f.node).end; i = tree_->at(i).end) {
      if (tree_->at(i).type != QJsonValue::String) return wrongType();
      list << tree_->at(i).string;
    }
    return list;
  }
  for (const QJsonValue& v : f.json.toArray()) {
    if (!v.isString()) return wrongType();
    list << v.toString();
  }
  return list;
}
QStringList JsonReader::stringList(const QString& key) {
  const Found f = required(key, QJsonValue::Array);
  if (!ok()) return {};
  return stringListOf(key, f).value_or(QStringList());
}
std::optional<QStringList> JsonReader::optStringList(const QString& key) {
  auto f = optional(key, QJsonValue::Array);
  if (!f) return std::nullopt;
  return stringListOf(key, *f);
}

QJsonObject JsonReader::toJsonObject() const {
  return tree_ ? tree_->toJsonValue(node_).toObject() : object_;
}

// The new reader has its own error: a failure inside it doesn't reach this one unless the caller
// passes it on. Over a tree it points at the same tree, which must outlive it too.
std::optional<JsonReader> JsonReader::objectReader(const QString& key) {
  const Found f = required(key, QJsonValue::Object);
  if (!ok()) return std::nullopt;
  if (f.node >= 0) return JsonReader(*tree_, f.node);
  return JsonReader(f.json.toObject());
}

JsonReader::Elements JsonReader::elements(const QString& key) {
  const Found f = required(key, QJsonValue::Array);
  Elements e;
  if (!ok()) return e;
  if (f.node >= 0) {
    e.tree_ = tree_;
    e.node_ = f.node + 1;
    // The tree stores no child count, so the siblings are walked once here to give size() before
    // the first next().
    for (qsizetype i = f.node + 1; i < tree_->at(f.node).end; i = tree_->at(i).end) ++e.size_;
  } else {
    e.array_ = f.json.toArray();
    e.size_ = e.array_.size();
  }
  return e;
}

// Absent means either the end or an element that isn't an object, so callers should loop size()
// times rather than stop at the first absent result.
std::optional<JsonReader> JsonReader::Elements::next() {
  if (index_ >= size_) return std::nullopt;
  ++index_;
  if (tree_) {
    const qsizetype at = node_;
    // The cursor moves on before the type is checked, so an element that isn't an object is
    // skipped and the following call gets its successor.
    node_ = tree_->at(at).end;
    if (tree_->at(at).type != QJsonValue::Object) return std::nullopt;
    return JsonReader(*tree_, at);
  }
  const QJsonValue v = array_.at(index_ - 1);
  if (!v.isObject()) return std::nullopt;
  return JsonReader(v.toObject());
}

// ---- Writing ----------------------------------------------------------------

JsonWriter::JsonWriter(QByteArray* text) : text_(text), start_(text->size()) { text_->append('{'); }

// Starts a member in text mode; the caller must append exactly one value next. The key is kept as
// a view, so its characters must stay alive until finish().
void JsonWriter::member(QLatin1StringView key) {
  if (!members_.isEmpty()) text_->append(',');
  // Recorded after the comma, so the offset is that of the key's opening quote. finish() relies on
  // this when it cuts the members apart.
  members_.append({key, text_->size()});
  // Latin-1 bytes from 0x80 up need two bytes in UTF-8, so such keys take the escaping path along
  // with quotes, backslashes and controls.
  const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
    return uchar(c) >= 0x20 && uchar(c) < 0x80 && c != '"' && c != '\\';
  });
  if (plain) {
    text_->append('"').append(key.data(), key.size()).append("\":");
  } else {
    appendJsonString(*text_, QString(key));
    text_->append(':');
  }
}

void JsonWriter::string(QLatin1StringView key, const QString& value) {
  if (!text_) {
    object_.insert(key, value);
    return;
  }
  member(key);
  appendJsonString(*text_, value);
}

void JsonWriter::value(QLatin1StringView key, const QJsonValue& value) {
  if (!text_) {
    object_.insert(key, value);
    return;
  }
  member(key);
  appendCompactJson(*text_, value);
}

void JsonWriter::boolean(QLatin1StringView key, bool v) {
  if (!text_) {
    object_.insert(key, v);
    return;
  }
  member(key);
  text_->append(v ? "true" : "false");
}

// Goes through value() so that text output follows appendCompactJson()'s number rules; NaN and
// infinities become null there.
void JsonWriter::number(QLatin1StringView key, double v) { value(key, QJsonValue(v)); }
void JsonWriter::uuid(QLatin1StringView key, const QUuid& id) { string(key, uuidText(id)); }
void JsonWriter::isoDate(QLatin1StringView key, const QDateTime& when) {
  string(key, isoDateText(when));
}
void JsonWriter::stringList(QLatin1StringView key, const QStringList& list) {
  if (!text_) {
    object_.insert(key, QJsonArray::fromStringList(list));
    return;
  }
  member(key);
  text_->append('[');
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (i) text_->append(',');
    appendJsonString(*text_, list[i]);
  }
  text_->append(']');
}

void JsonWriter::appendJsonValueText(QByteArray* text, const QJsonValue& value) {
  appendCompactJson(*text, value);
}

// Call it once, after the last member. It touches only text after this object's own brace, so the
// offsets an enclosing writer has recorded stay valid.
void JsonWriter::finish() {
  if (!text_) return;
  // The members as a QJsonObject orders them: by key, each key once (the
  // last one written wins).
  const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The comparison is strict, so a repeated key also counts as out of order and takes the
  // rewriting path. Members already in order cost no copying.
  bool ordered = true;
  for (qsizetype i = 1; i < members_.size() && ordered; ++i)
    ordered = members_[i - 1].first < members_[i].first;
  if (!ordered) {
    const qsizetype end = text_->size();
    QList<std::pair<QLatin1StringView, QByteArray>> pieces;
    for (qsizetype i = 0; i < members_.size(); ++i) {
      const qsizetype from = members_[i].second;
      const qsizetype to = i + 1 < members_.size() ? members_[i + 1].second - 1 : end;  // before the comma
      // mid() copies the bytes, so they survive the truncation below. With start_ 0,
      // {"b":1,"a":2,"b":3 has members at 1, 7 and 13 and is cut into [1,6), [7,12) and [13,18).
      pieces.append({members_[i].first, text_->mid(from, to - from)});
    }
    // Must be stable: equal keys stay in the order written, so the last of a run is the latest.
    // The example sorts to a:2, b:1, b:3; b:1 is skipped and the text becomes {"a":2,"b":3}.
    std::stable_sort(pieces.begin(), pieces.end(), byKey);
    text_->truncate(start_ + 1);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      if (i + 1 < pieces.size() && pieces[i + 1].first == pieces[i].first) continue;
      // Tests the text rather than `i`, because the first piece may have been skipped as a
      // duplicate and the next one must then go without a comma.
      if (text_->size() > start_ + 1) text_->append(',');
      text_->append(pieces[i].second);
    }
  }
  text_->append('}');
}

// Well-formed JSON with another top-level value, such as [1], fails too, with its own message.
// `error` may be null and is left untouched on success.
std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes, QString* error) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    if (error) *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                     : QStringLiteral("not an object");
    return std::nullopt;
  }
  return doc.object();
}

std::optional<QJsonArray> parseJsonArray(const QByteArray& bytes, QString* error) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
    if (error) *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                     : QStringLiteral("not an array");
    return std::nullopt;
  }
  return doc.array();
}

}  // namespace korvantis
