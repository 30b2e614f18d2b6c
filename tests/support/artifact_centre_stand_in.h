#pragma once
// The view model's artifact list in small, for the Artifacts tab's tests:
// its artifacts in order with the pinned ones first, its pins and its
// language.
#include "artifacts/artifacts_tab_view.h"
#include "orchestration/app_view_model.h"

#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>

namespace korvantis::test {

struct ArtifactCentreStandIn {
  QList<TaskArtifact> artifacts;
  QSet<QString> pins;
  AppLanguage lang = AppLanguage::ru;

  QList<TaskArtifact> items(ArtifactCenterFilter f) const {
    QList<TaskArtifact> out;
    for (const TaskArtifact& a : artifacts) {
      const bool pinned = pins.contains(AppViewModel::artifactKey(a));
      if (f == ArtifactCenterFilter::all || (f == ArtifactCenterFilter::pinned && pinned) ||
          artifactCenterFilterKind(f) == a.kind)
        out << a;
    }
    std::stable_partition(out.begin(), out.end(),
                          [this](const TaskArtifact& a) { return pins.contains(AppViewModel::artifactKey(a)); });
    return out;
  }

  ArtifactCenterSource source() {
    return {[this](ArtifactCenterFilter f) { return items(f); }, [this] { return pins; },
            [this](const TaskArtifact& a) {
              const QString key = AppViewModel::artifactKey(a);
              if (!pins.remove(key)) pins.insert(key);
            },
            [this] { return lang; }};
  }
};

}  // namespace korvantis::test
