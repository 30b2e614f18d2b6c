#pragma once
// The application's service container: built once at start-up by live(),
// handed to the central view model, which takes the services and keeps them
// for the life of the process.
#include "agents/agent_command_service.h"
#include "agents/agent_prompt_store.h"
#include "agents/agent_status_service.h"
#include "agents/agent_store.h"
#include "agents/api_agent_command_service.h"
#include "agents/api_agent_status_service.h"
#include "agents/api_agent_store.h"
#include "agents/mcp_tool_router.h"
#include "agents/openrouter_models_service.h"
#include "integrations/voice_control_service.h"
#include "housekeeping/diagnostics_service.h"
#include "model/json_encoder.h"
#include "model/session_archive_store.h"
#include "model/session_store.h"
#include "process/process_runner.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <memory>

namespace korvantis {

// The one network access manager that the API services share, made on first
// use on the main thread and owned by the application object.
QNetworkAccessManager* sharedNetworkSession();

struct ServiceProvider {
  // Runs agents through a process runner of its own.
  std::unique_ptr<AgentCommandService> commandService;
  std::unique_ptr<AgentStatusService> statusService;
  std::unique_ptr<SessionStore> sessionStore;
  // Runs its probes through a second process runner.
  std::unique_ptr<DiagnosticsService> diagnosticsService;
  // "api_agents.json", tokens in the secret store.
  std::unique_ptr<ApiAgentStore> apiAgentStore;
  // These three share sharedNetworkSession().
  std::unique_ptr<ApiAgentStatusService> apiAgentStatusService;
  std::unique_ptr<ApiAgentCommandService> apiAgentCommandService;
  std::unique_ptr<OpenRouterModelsService> openRouterModelsService;
  std::unique_ptr<AgentPromptStore> promptStore;
  std::unique_ptr<SessionArchiveStore> sessionArchiveStore;
  // A third process runner, for the automatic test loop only.
  std::shared_ptr<ProcessRunning> qaRunner;
  // A fourth, for the simulator tools and the project generator.
  std::shared_ptr<ProcessRunning> simulatorRunner;
  // Reads "local_agents.json" when made, so it is made after everything else.
  std::unique_ptr<AgentStore> agentStore;
  // isDeveloperUIEnabled() at the time of building.
  bool developerToolsEnabled = false;
  // The program's settings (openSettings()).
  std::unique_ptr<QSettings> userDefaults;
  // The tool router, with no servers yet; the built-in ones are registered
  // by the view model at start-up.
  std::unique_ptr<MCPToolRouter> toolRouter;
  // Voice control; none here, and the view model makes the real one.
  std::unique_ptr<VoiceControlService> voiceService;

  // Builds every service once, in the order of the fields. Never fails; what
  // a store does with a missing or unreadable file is its own rule. Main
  // thread only.
  static ServiceProvider live();

  // A new encoder: indented, keys sorted, dates as ISO 8601.
  static JSONEncoder makeJSONEncoder();
};

}  // namespace korvantis
