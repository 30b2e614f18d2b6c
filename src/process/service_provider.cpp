/*
 * Assembles the application's services into one container and hands out the network manager that
 * the API services share. live() gives the command, diagnostics, test and simulator parts a
 * process runner each, so they share no runner object, and leaves voiceService null. It must run
 * on the main thread because it calls sharedNetworkSession().
 */
#include "service_provider.h"

#include "model/app_support.h"
#include "orchestration/app_view_model.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace korvantis {

QNetworkAccessManager* sharedNetworkSession() {
  Q_ASSERT(!QCoreApplication::instance() ||
           QThread::currentThread() == QCoreApplication::instance()->thread());
  // The application object owns the manager and deletes it; QPointer then turns null instead of
  // dangling, and a later call makes a new manager.
  static QPointer<QNetworkAccessManager> session;
  if (!session) session = new QNetworkAccessManager(QCoreApplication::instance());
  return session;
}

ServiceProvider ServiceProvider::live() {
  ServiceProvider services;
  services.commandService =
      std::make_unique<AgentCommandService>(std::make_shared<ProcessRunner>());
  services.statusService = std::make_unique<AgentStatusService>();
  services.sessionStore = std::make_unique<SessionStore>();
  services.diagnosticsService =
      std::make_unique<DiagnosticsService>(std::make_shared<ProcessRunner>());
  services.apiAgentStore = std::make_unique<ApiAgentStore>();
  QNetworkAccessManager* session = sharedNetworkSession();
  services.apiAgentStatusService = std::make_unique<ApiAgentStatusService>(session);
  services.apiAgentCommandService = std::make_unique<ApiAgentCommandService>(session);
  services.openRouterModelsService = std::make_unique<OpenRouterModelsService>(session);
  services.promptStore = std::make_unique<AgentPromptStore>();
  services.sessionArchiveStore = std::make_unique<SessionArchiveStore>();
  services.qaRunner = std::make_shared<ProcessRunner>();
  services.simulatorRunner = std::make_shared<ProcessRunner>();
  services.toolRouter = std::make_unique<MCPToolRouter>();
  services.agentStore = std::make_unique<AgentStore>();
  services.developerToolsEnabled = isDeveloperUIEnabled();
  services.userDefaults = openSettings();
  return services;
}

JSONEncoder ServiceProvider::makeJSONEncoder() {
  JSONEncoder encoder;
  // Sorted keys keep the order of the output stable, so equal data gives equal text.
  encoder.prettyPrinted = true;
  encoder.sortedKeys = true;
  encoder.iso8601Dates = true;
  return encoder;
}

}  // namespace korvantis
