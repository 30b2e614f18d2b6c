#pragma once
// Two small sheets: the editor of one agent's standing instructions, and the
// read-only list of the window's keyboard shortcuts and slash commands.
#include "model/app_language.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace korvantis {

class AppViewModel;

class PromptEditorSheetView : public QDialog {
  Q_OBJECT
 public:
  // `key` names the agent ("local:…", "api:…", "model:…|…"); `title` may be empty.
  PromptEditorSheetView(AppViewModel& viewModel, QString key, QString title, QWidget* parent = nullptr);

  QPlainTextEdit* editor() const { return editor_; }
  QPushButton* clearButton() const { return clear_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* closeButton() const { return close_; }
  QString titleText() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void retranslate();
  AppViewModel& viewModel_;
  QString key_;
  QString title_;
  bool loaded_ = false;
  QLabel* heading_;
  QLabel* note_;
  QPlainTextEdit* editor_;
  QPushButton* clear_;
  QPushButton* save_;
  QPushButton* close_;
};

class ShortcutsSheetView : public QDialog {
  Q_OBJECT
 public:
  struct Row {
    QString keys;
    QString action;
  };
  // The two groups as shown: shortcuts, then slash commands.
  static QList<Row> shortcutRows(AppLanguage language, bool showDeveloperUI);
  static QList<Row> slashRows(AppLanguage language, bool showDeveloperUI);

  ShortcutsSheetView(AppLanguage language, bool showDeveloperUI, QWidget* parent = nullptr);
  QPushButton* closeButton() const { return close_; }
  // The key and action labels, in order.
  QList<QLabel*> keyLabels() const { return keys_; }
  QList<QLabel*> actionLabels() const { return actions_; }

 private:
  QPushButton* close_;
  QList<QLabel*> keys_;
  QList<QLabel*> actions_;
};

}  // namespace korvantis
