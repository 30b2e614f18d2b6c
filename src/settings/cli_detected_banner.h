#pragma once
// A banner telling the user that a command-line program was detected and
// offering to add it as an agent (from a template when one matches).
#include "model/app_language.h"

#include <QFrame>
#include <functional>

class QLabel;
class QToolButton;

namespace korvantis {

class CLIDetectedBanner : public QFrame {
  Q_OBJECT
 public:
  CLIDetectedBanner(const QString& binary, std::function<void()> onAdd,
                    std::function<void()> onDismiss, AppLanguage lang, QWidget* parent = nullptr);

  void setBinary(const QString& binary);
  void setLanguage(AppLanguage lang);
  QString binary() const { return binary_; }

  // The texts shown, for the tests.
  QString titleText() const;
  QString questionText() const;
  QToolButton* addButton() const { return addButton_; }
  QToolButton* closeButton() const { return closeButton_; }

 private:
  void refresh();

  QString binary_;
  AppLanguage lang_;
  QLabel* title_;
  QLabel* name_;
  QLabel* question_;
  QToolButton* addButton_;
  QToolButton* closeButton_;
};

}  // namespace korvantis
