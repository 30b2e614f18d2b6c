#pragma once
// The values in which tools, tool calls and tool results travel between the
// agents, the router and the tool servers.
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace korvantis {

// Argument values by parameter name; every value is text.
using MCPArguments = QMap<QString, QString>;

struct MCPToolParam {
  QString name;
  QString type;
  QString description;
  bool required = false;

  QJsonObject toJson() const;
  static std::optional<MCPToolParam> fromJson(const QJsonObject& object);
  bool operator==(const MCPToolParam&) const = default;
};

struct MCPTool {
  QString name;
  QString description;
  QList<MCPToolParam> parameters;

  QJsonObject toJson() const;
  static std::optional<MCPTool> fromJson(const QJsonObject& object);
  bool operator==(const MCPTool&) const = default;
};

struct MCPToolCall {
  QString tool;
  MCPArguments arguments;

  QJsonObject toJson() const;
  static std::optional<MCPToolCall> fromJson(const QJsonObject& object);
  bool operator==(const MCPToolCall&) const = default;
};

struct MCPToolResult {
  QString tool;
  bool success = false;
  QString output;

  QJsonObject toJson() const;
  static std::optional<MCPToolResult> fromJson(const QJsonObject& object);
  bool operator==(const MCPToolResult&) const = default;
};

// The text of one JSON argument value as a tool receives it: a string as it
// stands, an integer as its decimal digits (5, not 5.0), true/false as "1"/"0",
// a fraction in its shortest form, null as "null", arrays and objects as
// compact JSON.
QString toolArgumentText(const QJsonValue& value);
// Every member of the object as one argument entry (see toolArgumentText).
MCPArguments toolArgumentsFromJson(const QJsonObject& object);

}  // namespace korvantis
