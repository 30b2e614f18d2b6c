#pragma once
// A local agent: a command-line tool started as a child process with the task
// in its arguments, plus the catalogue of the built-in agents.
#include "base/json.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvantis {

struct LocalAgent {
  QString id;             // "builtin-<name>" for the built-in agents
  QString name;           // display name
  QString binary;         // the executable to start
  QStringList arguments;  // template; an element that is exactly "{task}" stands for the task
  QString icon;           // symbol image name
  QString description;    // one line on what the agent is good at
  QStringList keywords;   // lower-case routing keywords
  bool isEnabled = true;

  bool operator==(const LocalAgent&) const = default;

  // All eight keys are written; all eight are required when reading.
  QJsonObject toJson() const;
  static std::optional<LocalAgent> fromJson(const QJsonObject& object, QString* error = nullptr);
  // The fields, written and read by the one description both of the above use.
  void write(JsonWriter& writer) const;
  static std::optional<LocalAgent> read(JsonReader& reader, QString* error = nullptr);

  // The template with every element equal to "{task}" replaced by the task
  // text as one argument; other elements (even ones containing "{task}") stay.
  QStringList buildArguments(const QString& task) const;

  // The five built-in agents, built once and shared read-only.
  static const QList<LocalAgent>& builtInAgents();
};

size_t qHash(const LocalAgent& agent, size_t seed = 0);

// The identity colour of an agent, chosen by its id alone.
QColor agentColor(const LocalAgent& agent);

}  // namespace korvantis
