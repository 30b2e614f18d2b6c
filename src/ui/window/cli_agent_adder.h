#pragma once
// The agent that the main window adds for a CLI agent installed from the
// launcher: the built-in agent with the same executable, else a custom one.
#include "model/local_agent.h"
#include "settings/cli_agent_template.h"

#include <QList>

namespace korvantis {

// The built-in agent whose binary is the template's, else a new agent
// "custom-<binary>-<8 upper-case hex digits>" running "{task}".
LocalAgent agentForTemplate(const CLIAgentTemplate& cliTemplate);
// True when an agent of the list already runs that executable.
bool hasAgentWithBinary(const QList<LocalAgent>& agents, const QString& binary);

}  // namespace korvantis
