#pragma once
// The artifact centre: every artifact of every task in one list, narrowed
// by filter chips, with pins; diffs as diff cards, the rest as artifact
// cards. The list, its order and the pins belong to the view model; the
// view reads them through a source and is refreshed by its owner.
#include "artifacts/artifact_center_filter.h"
#include "model/app_language.h"
#include "model/task_artifact.h"

#include <QSet>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace korvantis {

class AppViewModel;
class EmptyStateView;

// What the artifact centre reads and calls of the view model.
struct ArtifactCenterSource {
  std::function<QList<TaskArtifact>(ArtifactCenterFilter)> items;
  std::function<QSet<QString>()> pinnedKeys;
  std::function<void(const TaskArtifact&)> togglePinned;
  std::function<AppLanguage()> language;
};

class ArtifactsTabView : public QWidget {
  Q_OBJECT
 public:
  explicit ArtifactsTabView(ArtifactCenterSource source,
                            ArtifactCenterFilter filter = ArtifactCenterFilter::all,
                            QWidget* parent = nullptr);
  // Shows the view model's artifact centre and follows its changes of the
  // list, the pins and the language.
  ArtifactsTabView(AppViewModel& viewModel, ArtifactCenterFilter filter = ArtifactCenterFilter::all,
                   QWidget* parent = nullptr);

  ArtifactCenterFilter artifactFilter() const { return filter_; }
  void setArtifactFilter(ArtifactCenterFilter filter);
  // Evaluates the view again (the owner calls it on every change of the
  // artifacts, the pins or the language).
  void refresh();

  // Parts, for the window's own checks and tests.
  QString headerTitle() const;
  QString pinnedCountText() const;  // empty when hidden
  QList<QToolButton*> chips() const { return chips_; }
  QList<QWidget*> rows() const { return rows_; }
  QList<QToolButton*> pinButtons() const { return pinButtons_; }
  EmptyStateView* emptyState() const { return empty_; }

 Q_SIGNALS:
  void artifactFilterChanged(ArtifactCenterFilter filter);

 private:
  void rebuildList(AppLanguage lang);

  ArtifactCenterSource source_;
  ArtifactCenterFilter filter_;
  QLabel* title_;
  QLabel* pinnedCount_;
  QList<QToolButton*> chips_;
  QVBoxLayout* list_;
  QList<QWidget*> rows_;
  QList<QToolButton*> pinButtons_;
  EmptyStateView* empty_ = nullptr;
};

}  // namespace korvantis
