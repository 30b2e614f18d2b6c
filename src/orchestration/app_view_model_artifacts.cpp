// The artifact centre: one de-duplicated list of the live and the queued
// tasks' artifacts, its filters and the pins.
#include "artifacts/artifact_center.h"
#include "artifacts/artifact_extraction.h"
#include "artifacts/streaming_manager.h"
#include "orchestration/app_view_model.h"

namespace korvantis {

void AppViewModel::refreshArtifactCenterItems() {
  setCachedArtifactCenterItems(
      mergeArtifactCenterItems(streaming().liveArtifacts(), taskQueue(), pinnedArtifactKeys()));
}

QList<TaskArtifact> AppViewModel::artifactCenterItems(ArtifactCenterFilter filter) const {
  return filterArtifactCenterItems(cachedArtifactCenterItems(), filter, pinnedArtifactKeys());
}

void AppViewModel::togglePinnedArtifact(const TaskArtifact& artifact) {
  QSet<QString> pins = pinnedArtifactKeys();
  const QString key = artifactKey(artifact);
  if (!pins.remove(key)) pins.insert(key);
  setPinnedArtifactKeys(std::move(pins));
}

}  // namespace korvantis
