#pragma once
// The round controls of the composer's top row: task templates, the session
// archive (a popover listing archived sessions to reopen or delete), "new
// session" and "reset everything" after a confirmation. The row also shows
// the Team-mode warning that the mode pills raise.
#include <QWidget>

class QMenu;
class QMessageBox;
class QToolButton;
class QFrame;
class QVBoxLayout;
class QLabel;

namespace korvantis {

class AppViewModel;

class ComposerSessionControls : public QWidget {
  Q_OBJECT
 public:
  explicit ComposerSessionControls(AppViewModel& viewModel, QWidget* parent = nullptr);

  QMenu* templatesMenu() const { return templatesMenu_; }
  void chooseTemplate(int index);

  // The archive popover.
  void openSessionList();
  void closeSessionList();
  bool isSessionListOpen() const;
  QStringList sessionRowTitles() const;
  QString sessionListHeaderCount() const;
  QString sessionListEmptyText() const;
  void openSession(int row);
  void deleteSession(int row);

  void newSession();
  // The confirmation of "reset everything"; `confirmReset` is its "Delete".
  void askReset();
  QMessageBox* resetAlert() const { return resetAlert_; }
  void confirmReset();

  void showTeamModeWarning(const QString& text);
  QMessageBox* teamModeAlert() const { return teamAlert_; }

 private:
  void syncTexts();
  void syncSessionList();
  void makeSessionRows();

  AppViewModel& vm_;
  QToolButton* templatesButton_ = nullptr;
  QMenu* templatesMenu_ = nullptr;
  QToolButton* archiveButton_ = nullptr;
  QToolButton* newButton_ = nullptr;
  QToolButton* resetButton_ = nullptr;
  QFrame* popover_ = nullptr;
  QLabel* popoverTitle_ = nullptr;
  QLabel* popoverCount_ = nullptr;
  QLabel* emptyText_ = nullptr;
  QWidget* listHost_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QStringList rowTitles_;
  bool rowsStale_ = true;
  QMessageBox* resetAlert_ = nullptr;
  QMessageBox* teamAlert_ = nullptr;
};

}  // namespace korvantis
