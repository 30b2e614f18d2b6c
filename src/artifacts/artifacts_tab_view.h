#pragma once
// The artifact centre: every artifact of every task in one list, narrowed
// by filter chips, with pins; diffs as diff cards, the rest as artifact
// cards. The list, its order and the pins belong to the view model; the
// view reads them through a source and is refreshed by its owner. A long
// reply leaves thousands of artifacts: the list builds cards only for the
// rows in and near sight (a lazy column), and a refresh touches no more.
#include "artifacts/artifact_center_filter.h"
#include "model/app_language.h"
#include "model/task_artifact.h"
#include "ui/common/list_place.h"
#include "ui/window/empty_state_view.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace korvantis {

class AppViewModel;
class EmptyStateView;
class LazyColumn;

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
  // The artifacts listed for the filter, in order.
  const QList<TaskArtifact>& items() const { return items_; }
  // The rows built now (those in and near sight, and cards that hold state
  // of their own), in list order; and their pin buttons.
  QList<QWidget*> rows() const;
  QList<QToolButton*> pinButtons() const;
  // The artifact a row shows.
  static TaskArtifact rowArtifact(const QWidget* row);
  EmptyStateView* emptyState() const { return empty_; }
  LazyColumn* list() const { return list_; }
  // Where the list is, and shows such a place again: a new view of the tab
  // where the user left the last one, on the same artifact at the same
  // place (or at the end).
  ListPlace shownPlace() const;
  void showPlace(const ListPlace& place);

 Q_SIGNALS:
  void artifactFilterChanged(ArtifactCenterFilter filter);

 private:
  QWidget* makeRow(int row, QWidget* parent);
  void updateRow(QWidget* widget, int row);
  void togglePin(const QWidget* row);
  QUuid emptyKey() const;
  // Takes the rows `ids` holds when they are the list's rows with one run
  // of rows more, fewer or in the place of another, without setting every
  // row again; false when they differ otherwise.
  bool takeRun(const QList<QUuid>& ids);

  ArtifactCenterSource source_;
  ArtifactCenterFilter filter_;
  bool followsViewModel_ = false;
  AppLanguage lang_ = AppLanguage::ru;
  QList<TaskArtifact> items_;
  QSet<QString> pinned_;
  LazyColumn* list_;
  QWidget* top_;  // the header and the chips: the list's first row
  QLabel* title_;
  QLabel* pinnedCount_;
  QList<QToolButton*> chips_;
  QPointer<EmptyStateView> empty_;
  QUuid emptyKey_;
  QList<QUuid> rowIds_;  // the list's rows, as ids
};

}  // namespace korvantis
