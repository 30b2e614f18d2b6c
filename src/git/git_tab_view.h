#pragma once
// The git tab: one scrolling column with the branch header, the changed
// files in a staged and an unstaged group, the commit box, the remote
// actions and the commit log; and the diff sheet. The view only shows the
// tab's model and starts its operations.
#include "base/clock.h"
#include "git/git_tab_model.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QLabel;

namespace korvantis {

class AppViewModel;
class GitActionsSection;
class GitCommitBox;
class GitDiffSheet;
class GitEmptyChangesView;
class GitFileListModel;
class GitFileListView;
class GitHeaderSection;
class GitLoadingRow;
class GitLogSection;

class GitTabView : public QWidget {
  Q_OBJECT
 public:
  // The tab of the view model's selected project (else the home folder),
  // following its language.
  GitTabView(AppViewModel& viewModel, Clock& clock = Clock::system(), QWidget* parent = nullptr);
  // A view of a model that the caller keeps.
  GitTabView(GitTabModel& model, AppLanguage language, Clock& clock = Clock::system(), QWidget* parent = nullptr);

  GitTabModel& model() const { return *model_; }
  void setLanguage(AppLanguage language);
  AppLanguage language() const { return language_; }

  // Parts, for the window's own checks and tests.
  GitHeaderSection* header() const { return header_; }
  QLabel* changesTitle() const { return changesTitle_; }
  GitLoadingRow* loadingRow() const { return loading_; }
  GitEmptyChangesView* emptyChanges() const { return empty_; }
  GitFileListView* fileList() const { return list_; }
  GitCommitBox* commitBox() const { return commitBox_; }
  GitActionsSection* actions() const { return actions_; }
  GitLogSection* log() const { return log_; }
  GitDiffSheet* diffSheet() const;
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void connectModel();
  void showChanges();
  void showStatus();
  void presentDiff();

  GitTabModel* model_;
  Clock& clock_;
  AppLanguage language_;
  QScrollArea* scroll_ = nullptr;
  GitHeaderSection* header_ = nullptr;
  QLabel* changesTitle_ = nullptr;
  GitLoadingRow* loading_ = nullptr;
  GitEmptyChangesView* empty_ = nullptr;
  GitFileListModel* listModel_ = nullptr;
  GitFileListView* list_ = nullptr;
  GitCommitBox* commitBox_ = nullptr;
  GitActionsSection* actions_ = nullptr;
  GitLogSection* log_ = nullptr;
  QPointer<GitDiffSheet> sheet_;
};

}  // namespace korvantis
