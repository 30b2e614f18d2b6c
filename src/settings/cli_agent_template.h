#pragma once
// A catalogue entry of an installable command-line agent, as the CLI
// launcher offers it.
#include <QColor>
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
};

}  // namespace korvantis
