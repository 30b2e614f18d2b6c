#pragma once
// The filters of the artifact centre, in the order the centre offers them.
namespace korvantis {

enum class ArtifactCenterFilter { all, pinned, diff, command, file, log, note };

}  // namespace korvantis
