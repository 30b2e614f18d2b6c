/*
 * Turns a CLI agent template into the agent to add, and tells whether a list already has one for
 * the same executable.
 */
#include "cli_agent_adder.h"

#include "base/ids.h"

namespace korvantis {

LocalAgent agentForTemplate(const CLIAgentTemplate& t) {
  for (const LocalAgent& builtIn : LocalAgent::builtInAgents())
    if (builtIn.binary == t.binary) return builtIn;
  LocalAgent agent;
  // The random tail keeps ids apart when one binary is added twice: "foo" may become
  // "custom-foo-1A2B3C4D".
  agent.id = QStringLiteral("custom-") + t.binary + QLatin1Char('-') + uuidText(newUuid()).left(8);
  agent.name = t.name;
  agent.binary = t.binary;
  agent.arguments = {QStringLiteral("{task}")};
  agent.icon = t.icon;
  agent.description = t.description;
  agent.keywords = {t.binary};
  agent.isEnabled = true;
  return agent;
}

bool hasAgentWithBinary(const QList<LocalAgent>& agents, const QString& binary) {
  for (const LocalAgent& a : agents)
    if (a.binary == binary) return true;
  return false;
}

}  // namespace korvantis
