#pragma once
// The view-model operations the main window starts. The window calls them
// through this table, which the application fills (see
// bindViewModelCommands); an empty entry does nothing.
#include "model/execution_profile.h"

#include <QUuid>
#include <functional>

namespace korvantis {

class AppViewModel;

struct WindowCommands {
  std::function<void()> sendTask;
  std::function<void()> cancelSend;
  std::function<void(QUuid)> retryFailedTask;
  std::function<void()> exportDiagnostics;
  std::function<void()> refreshDetectedProjects;
  std::function<void(ExecutionProfile)> setExecutionProfile;
};

}  // namespace korvantis
