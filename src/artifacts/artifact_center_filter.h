#pragma once
// The filters of the artifact centre: everything, the pinned artifacts, or
// one kind; with their titles and empty states in both languages.
#include "model/app_language.h"
#include "model/task_artifact.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

enum class ArtifactCenterFilter { all, pinned, diff, command, file, log, note };

QList<ArtifactCenterFilter> allArtifactCenterFilters();
QString artifactCenterFilterRawValue(ArtifactCenterFilter filter);
std::optional<ArtifactCenterFilter> artifactCenterFilterFromRawValue(const QString& text);
QString artifactCenterFilterTitle(ArtifactCenterFilter filter, AppLanguage lang);
QString artifactCenterFilterEmptyTitle(ArtifactCenterFilter filter, AppLanguage lang);
QString artifactCenterFilterEmptySymbol(ArtifactCenterFilter filter);
// The kind a kind filter passes; absent for all and pinned.
std::optional<ArtifactKind> artifactCenterFilterKind(ArtifactCenterFilter filter);

}  // namespace korvantis
