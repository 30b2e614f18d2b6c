#include "artifact_center.h"

#include "artifacts/artifact_extraction.h"

#include <algorithm>

namespace korvantis {

QList<ArtifactCenterFilter> allArtifactCenterFilters() {
  return {ArtifactCenterFilter::all,     ArtifactCenterFilter::pinned, ArtifactCenterFilter::diff,
          ArtifactCenterFilter::command, ArtifactCenterFilter::file,   ArtifactCenterFilter::log,
          ArtifactCenterFilter::note};
}

QList<TaskArtifact> mergeArtifactCenterItems(const QList<TaskArtifact>& liveArtifacts,
                                             const QList<TaskItem>& taskQueue,
                                             const QSet<QString>& pinnedKeys) {
  struct Entry {
    TaskArtifact artifact;
    bool pinned;
  };
  QList<Entry> kept;
  QSet<QString> seen;
  auto consider = [&](const TaskArtifact& artifact) {
    QString key = artifactKey(artifact);
    if (seen.contains(key)) return;
    const bool pinned = pinnedKeys.contains(key);
    seen.insert(std::move(key));
    kept.append({artifact, pinned});
  };
  for (const TaskArtifact& artifact : liveArtifacts) consider(artifact);
  for (const TaskItem& task : taskQueue)
    for (const TaskArtifact& artifact : task.artifacts) consider(artifact);
  std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
    if (a.pinned != b.pinned) return a.pinned;
    return a.artifact.createdAt > b.artifact.createdAt;
  });
  QList<TaskArtifact> result;
  result.reserve(kept.size());
  for (Entry& entry : kept) result.append(std::move(entry.artifact));
  return result;
}

QList<TaskArtifact> filterArtifactCenterItems(const QList<TaskArtifact>& items,
                                              ArtifactCenterFilter filter,
                                              const QSet<QString>& pinnedKeys) {
  if (filter == ArtifactCenterFilter::all) return items;
  QList<TaskArtifact> result;
  for (const TaskArtifact& artifact : items) {
    bool through = false;
    switch (filter) {
      case ArtifactCenterFilter::all: through = true; break;
      case ArtifactCenterFilter::pinned: through = pinnedKeys.contains(artifactKey(artifact)); break;
      case ArtifactCenterFilter::diff: through = artifact.kind == ArtifactKind::diff; break;
      case ArtifactCenterFilter::command: through = artifact.kind == ArtifactKind::command; break;
      case ArtifactCenterFilter::file: through = artifact.kind == ArtifactKind::file; break;
      case ArtifactCenterFilter::log: through = artifact.kind == ArtifactKind::log; break;
      case ArtifactCenterFilter::note: through = artifact.kind == ArtifactKind::note; break;
    }
    if (through) result.append(artifact);
  }
  return result;
}

}  // namespace korvantis
