#pragma once
// The strip of tab buttons at the top of the main panel: five everyday tabs
// as pills with icon, title and what waits in them, and the other two in an
// overflow menu. Choosing a tab reports it; the selected tab belongs to the
// window.
#include "main_tab.h"
#include "task_queue_rules.h"

#include <QHash>
#include <QWidget>

class QAbstractButton;
class QMenu;
class QToolButton;

namespace korvantis {

class TabPill;

class ContentViewTabBar : public QWidget {
  Q_OBJECT
 public:
  explicit ContentViewTabBar(QWidget* parent = nullptr);

  void setLanguage(AppLanguage language);
  void setBadgeInputs(const TabBadgeInputs& inputs);
  void setSelectedTab(ContentViewMainTab tab);
  ContentViewMainTab selectedTab() const { return selected_; }

  // What is shown now, for the tests.
  QAbstractButton* tabButton(ContentViewMainTab tab) const;
  TabBadge badgeShown(ContentViewMainTab tab) const;
  QToolButton* overflowButton() const { return overflow_; }
  QMenu* overflowMenu() const { return menu_; }
  // The overflow label: the selected overflow tab's title, else empty (the
  // ellipsis alone).
  QString overflowLabel() const;
  QString overflowSymbol() const;

 Q_SIGNALS:
  void tabChosen(ContentViewMainTab tab);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void refreshOverflow();
  AppLanguage language_ = AppLanguage::ru;
  ContentViewMainTab selected_ = ContentViewMainTab::output;
  TabBadgeInputs inputs_;
  QHash<int, TabPill*> pills_;
  QToolButton* overflow_;
  QMenu* menu_;
};

}  // namespace korvantis
