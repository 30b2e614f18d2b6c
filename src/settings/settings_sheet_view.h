#pragma once
// The settings sheet: a window-modal sheet over the main window that opens
// on a menu of sections and shows one section at a time in the same place,
// with a back control in every section and a close button in the corner.
// The Telegram drafts belong to the sheet, so they last while it is open.
#include "model/app_language.h"

#include <QAbstractButton>
#include <QDialog>
#include <functional>

class QVBoxLayout;
class QVariantAnimation;

namespace korvantis {

class AppViewModel;
class Clock;

// The round back control at the head of a section.
class SettingsBackButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SettingsBackButton(std::function<void()> action, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {28, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The sheet's close button: a small circle that turns red under the pointer.
class SettingsCloseButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SettingsCloseButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 40}; }  // room for the glow
  bool isHovered() const { return hover_; }
  // 0 at rest, 1 under the pointer, in between while easing.
  double hoverProgress() const { return progress_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void setHover(bool hover);
  bool hover_ = false;
  double progress_ = 0;
  QVariantAnimation* ease_;
};

class SettingsSheetView : public QDialog {
  Q_OBJECT
 public:
  enum class Section { root, language, integrations, telegram, guardrails, help };

  // `setFlowBuilderOpen` raises the window's flow builder flag.
  SettingsSheetView(AppViewModel& viewModel, bool showDeveloperUI, std::function<void()> openFlowBuilder,
                    Clock& clock, QWidget* parent = nullptr);

  Section section() const { return section_; }
  void setSection(Section section);
  void goBack() { setSection(Section::root); }
  // The sections the root menu offers, in order.
  QList<Section> menuSections() const;
  QAbstractButton* menuButton(Section section) const;
  SettingsCloseButton* closeButton() const { return close_; }
  QWidget* currentPanel() const { return panel_; }

  QString tgTokenDraft;
  QString tgChatIDDraft;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void placeCloseButton();
  QWidget* makeRoot(QWidget* parent);
  QWidget* makeLanguagePanel(QWidget* parent);
  QWidget* makeHelpPanel(QWidget* parent);

  AppViewModel& viewModel_;
  bool showDeveloperUI_;
  std::function<void()> openFlowBuilder_;
  Clock& clock_;
  Section section_ = Section::root;
  QVBoxLayout* content_;
  QWidget* panel_ = nullptr;
  SettingsCloseButton* close_;
  QHash<int, QAbstractButton*> menuButtons_;
};

}  // namespace korvantis
