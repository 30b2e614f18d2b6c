// The artifact centre's part of the central view model.
#include "orchestration/app_view_model.h"

namespace korvantis {

// The artifact centre builds its list from the task queue when asked
// (artifactCenterItems), so there is no cached list to rebuild here.
void AppViewModel::refreshArtifactCenterItems() {}

}  // namespace korvantis
