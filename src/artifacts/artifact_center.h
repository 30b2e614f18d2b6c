#pragma once
// The artifact centre's list: every artifact of the live output and of the
// task queue, each key once (first wins), pinned ones first, newest first.
#include "artifacts/artifact_center_filter.h"
#include "model/task_artifact.h"
#include "model/task_item.h"

#include <QList>
#include <QSet>
#include <QString>

namespace korvantis {

QList<ArtifactCenterFilter> allArtifactCenterFilters();

// Live artifacts first, then each task's artifacts in queue order;
// de-duplicated by key and sorted (stable) by pin, then by creation time.
QList<TaskArtifact> mergeArtifactCenterItems(const QList<TaskArtifact>& liveArtifacts,
                                             const QList<TaskItem>& taskQueue,
                                             const QSet<QString>& pinnedKeys);

// The items the filter lets through, in their order.
QList<TaskArtifact> filterArtifactCenterItems(const QList<TaskArtifact>& items,
                                              ArtifactCenterFilter filter,
                                              const QSet<QString>& pinnedKeys);

}  // namespace korvantis
