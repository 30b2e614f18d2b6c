/*
 * Converts tool descriptions, calls and results to JSON and back, and turns loose JSON argument
 * values into the text that tools receive. Each fromJson() reads its fields through one JsonReader
 * and checks ok() before it returns the record, so a caller gets a complete value or nullopt.
 * Arguments have two ways in: MCPToolCall::fromJson() accepts only the string values that toJson()
 * writes, while toolArgumentsFromJson() converts values of other types as well.
 */
#include "mcp_records.h"

#include "base/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace korvantis {

QJsonObject MCPToolParam::toJson() const {
  return QJsonObject{{QStringLiteral("name"), name},
                     {QStringLiteral("type"), type},
                     {QStringLiteral("description"), description},
                     {QStringLiteral("required"), required}};
}

// The reads may run on after a bad field, because ok() is asked once at the end and the partly
// filled record is then dropped.
std::optional<MCPToolParam> MCPToolParam::fromJson(const QJsonObject& object) {
  JsonReader r(object);
  MCPToolParam p;
  p.name = r.string(QStringLiteral("name"));
  p.type = r.string(QStringLiteral("type"));
  p.description = r.string(QStringLiteral("description"));
  p.required = r.boolean(QStringLiteral("required"));
  if (!r.ok()) return std::nullopt;
  return p;
}

QJsonObject MCPTool::toJson() const {
  QJsonArray params;
  for (const MCPToolParam& p : parameters) params.append(p.toJson());
  return QJsonObject{{QStringLiteral("name"), name},
                     {QStringLiteral("description"), description},
                     {QStringLiteral("parameters"), params}};
}

// One bad parameter rejects the whole tool: with three entries of which the second is a plain
// string, the result is nullopt and not a tool with two parameters.
std::optional<MCPTool> MCPTool::fromJson(const QJsonObject& object) {
  JsonReader r(object);
  MCPTool t;
  t.name = r.string(QStringLiteral("name"));
  t.description = r.string(QStringLiteral("description"));
  const QJsonArray params = r.array(QStringLiteral("parameters"));
  if (!r.ok()) return std::nullopt;
  for (const QJsonValue& v : params) {
    if (!v.isObject()) return std::nullopt;
    std::optional<MCPToolParam> p = MCPToolParam::fromJson(v.toObject());
    if (!p) return std::nullopt;
    t.parameters.append(*p);
  }
  return t;
}

// Values are written as JSON strings even when they look like numbers, so "5" comes back from
// fromJson() as the same text.
QJsonObject MCPToolCall::toJson() const {
  QJsonObject args;
  for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) args.insert(it.key(), it.value());
  return QJsonObject{{QStringLiteral("tool"), tool}, {QStringLiteral("arguments"), args}};
}

std::optional<MCPToolCall> MCPToolCall::fromJson(const QJsonObject& object) {
  JsonReader r(object);
  MCPToolCall c;
  c.tool = r.string(QStringLiteral("tool"));
  const QJsonObject args = r.object(QStringLiteral("arguments"));
  if (!r.ok()) return std::nullopt;
  for (auto it = args.begin(); it != args.end(); ++it) {
    // Strict on purpose of the round trip: {"n": 5} is refused here, whereas
    // toolArgumentsFromJson() would turn it into "5".
    if (!it.value().isString()) return std::nullopt;
    c.arguments.insert(it.key(), it.value().toString());
  }
  return c;
}

QJsonObject MCPToolResult::toJson() const {
  return QJsonObject{{QStringLiteral("tool"), tool},
                     {QStringLiteral("success"), success},
                     {QStringLiteral("output"), output}};
}

// A result with success false is a valid record; nullopt says only that the JSON did not fit.
std::optional<MCPToolResult> MCPToolResult::fromJson(const QJsonObject& object) {
  JsonReader r(object);
  MCPToolResult res;
  res.tool = r.string(QStringLiteral("tool"));
  res.success = r.boolean(QStringLiteral("success"));
  res.output = r.string(QStringLiteral("output"));
  if (!r.ok()) return std::nullopt;
  return res;
}

QString toolArgumentText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
      const double d = value.toDouble();
      // Integers (stored exactly or as an integral double in range) print as digits.
      const qint64 asInteger = value.toInteger(0);
      // toInteger(0) gives 0 for a value that is no integer, and the comparison exposes that: 2.5
      // yields 0, which differs, so it goes on to the line below, while 5.0 yields 5 and prints
      // "5". Printing the integer and not the double keeps large values exact: 9007199254740993
      // would lose its last digit as a double.
      if (double(asInteger) == d && std::isfinite(d)) return QString::number(asInteger);
      // The shortest form is the fewest digits that read back as the same double, so 0.1 prints as
      // "0.1".
      return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // A null value becomes the word "null", so its argument stays present and differs from an
    // empty string.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      break;
  }
  return QStringLiteral("null");
}

// Nothing is rejected here: {"ids": [1, 2], "all": true} becomes "[1,2]" and "1".
MCPArguments toolArgumentsFromJson(const QJsonObject& object) {
  MCPArguments args;
  for (auto it = object.begin(); it != object.end(); ++it)
    args.insert(it.key(), toolArgumentText(it.value()));
  return args;
}

}  // namespace korvantis
