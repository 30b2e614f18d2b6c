#pragma once
// A catalogue entry of an installable command-line agent, as the CLI
// launcher offers it.
#include <QColor>
#include <QList>
#include <QString>

namespace korvantis {

struct CLIAgentTemplate {
  QString id;
  QString name;
  QString binary;
  QString icon;
  QColor color;
  QString description;
  QString installCmd;
  bool operator==(const CLIAgentTemplate&) const = default;

  // The fixed catalogue of eight agents, in the order the launcher shows them.
  static const QList<CLIAgentTemplate>& all();
};

}  // namespace korvantis
