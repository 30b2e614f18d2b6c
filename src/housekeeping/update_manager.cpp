#include "update_manager.h"

namespace korvantis {

UpdateManager& UpdateManager::shared() {
  static UpdateManager* manager = new UpdateManager();
  return *manager;
}

QCoro::Task<> UpdateManager::checkForUpdates() {
  ++checkCount_;
  co_return;
}

}  // namespace korvantis
