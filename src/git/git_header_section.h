#pragma once
// The first row of the git tab: the checked-out branch with its pull-down
// branch picker, and the refresh button. It runs nothing itself: a pick,
// the picker's refresh item and the refresh button are signalled.
#include "model/app_language.h"

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

class QMenu;
class QToolButton;

namespace korvantis {

// The branch name (or "—") and a chevron; a click opens the branch menu.
class GitBranchPicker : public QAbstractButton {
  Q_OBJECT
 public:
  explicit GitBranchPicker(QWidget* parent = nullptr);
  void setBranchText(const QString& text);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class GitHeaderSection : public QWidget {
  Q_OBJECT
 public:
  explicit GitHeaderSection(QWidget* parent = nullptr);

  void setBranch(const QString& branch);
  void setBranches(const QStringList& branches);
  void setIsLoading(bool loading);
  void setLanguage(AppLanguage language);

  // The picker's label: the branch, or "—" when there is none.
  QString pickerText() const;
  GitBranchPicker* picker() const { return picker_; }
  QToolButton* refreshButton() const { return refresh_; }
  // The branch menu as it opens now (rebuilt from the fields).
  QMenu* branchMenu();

 Q_SIGNALS:
  void switchBranchRequested(const QString& name);
  void refreshBranchesRequested();
  void refreshRequested();

 private:
  void rebuildMenu();

  QString branch_;
  QStringList branches_;
  AppLanguage language_ = AppLanguage::ru;
  GitBranchPicker* picker_;
  QToolButton* refresh_;
  QMenu* menu_;
};

}  // namespace korvantis
