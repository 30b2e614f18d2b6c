#include "streaming_manager.h"

namespace korvantis {

void StreamingManager::updateCachedLiveOutput() { setCachedLiveOutputForDisplay(liveOutput()); }

}  // namespace korvantis
