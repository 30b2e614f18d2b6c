#pragma once
// The git tab's sections below the file list: the commit box, the three
// remote actions and the collapsible commit log; and the small pieces they
// are made of (a capsule button, the loading row).
#include "model/app_language.h"

#include <QAbstractButton>
#include <QColor>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QVariantAnimation;

namespace korvantis {

class ElidedLabel;

// A text, optionally after a symbol, on a capsule of its own colour.
class GitCapsuleButton : public QAbstractButton {
  Q_OBJECT
 public:
  GitCapsuleButton(const QFont& font, QWidget* parent = nullptr);
  void setSymbol(const QString& symbol);
  void setColors(const QColor& foreground, const QColor& background);
  // Drawn faded while disabled (the default); else the look stays.
  void setFadesWhenDisabled(bool fades);
  void setPadding(int horizontal, int vertical);
  void setSymbolSize(int size);
  QColor foreground() const { return foreground_; }
  QColor background() const { return background_; }
  QString symbol() const { return symbol_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  QColor foreground_ = Qt::white;
  QColor background_ = Qt::transparent;
  bool fades_ = true;
  int symbolSize_ = 12;
  int padH_ = 14;
  int padV_ = 6;
};

// The platform's circular progress indicator: an arc turning while shown.
class GitSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit GitSpinner(const QColor& color, int size, QWidget* parent = nullptr);
  bool isTurning() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor color_;
  QVariantAnimation* turn_;
};

// The row that stands in for the file list while the tab is loading.
class GitLoadingRow : public QWidget {
  Q_OBJECT
 public:
  explicit GitLoadingRow(QWidget* parent = nullptr);
  void setLanguage(AppLanguage language);
  QString text() const;

 private:
  QLabel* text_;
};

class GitCommitBox : public QWidget {
  Q_OBJECT
 public:
  explicit GitCommitBox(QWidget* parent = nullptr);

  void setMessage(const QString& message);
  void setIsLoading(bool loading);
  // The status line: hidden when empty; red when the operation failed.
  void setStatus(const QString& message, bool isError);
  void setLanguage(AppLanguage language);

  QLineEdit* field() const { return field_; }
  GitCapsuleButton* button() const { return button_; }
  QLabel* statusLine() const { return status_; }

 Q_SIGNALS:
  void messageEdited(const QString& message);
  void commitRequested();

 private:
  void updateButton();

  QLabel* title_;
  QLineEdit* field_;
  GitCapsuleButton* button_;
  QLabel* status_;
  bool loading_ = false;
};

class GitActionsSection : public QWidget {
  Q_OBJECT
 public:
  explicit GitActionsSection(QWidget* parent = nullptr);
  void setIsLoading(bool loading);
  void setLanguage(AppLanguage language);
  // Push, Pull and Pull Request, in that order.
  QList<GitCapsuleButton*> buttons() const { return buttons_; }
  static QStringList commandLines();  // "git push", "git pull", "gh pr create --fill"

 Q_SIGNALS:
  void actionRequested(const QString& commandLine);

 private:
  QList<GitCapsuleButton*> buttons_;
};

class GitLogSection : public QWidget {
  Q_OBJECT
 public:
  explicit GitLogSection(QWidget* parent = nullptr);
  void setShowLog(bool show);
  void setLogEntries(const QStringList& entries);
  void setLanguage(AppLanguage language);

  QAbstractButton* header() const { return header_; }
  // The count badge's text; empty while it is hidden.
  QString countText() const;
  QStringList shownEntries() const;

 Q_SIGNALS:
  // The header was clicked: the log should open or close.
  void showLogToggled(bool show);

 private:
  QAbstractButton* header_;
  QLabel* chevron_;
  QLabel* title_;
  QLabel* count_;
  QWidget* list_;
  QVBoxLayout* listLayout_;
  QList<ElidedLabel*> lines_;
  bool showLog_ = false;
};

}  // namespace korvantis
