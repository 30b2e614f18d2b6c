#pragma once
// The two screens of an output tab with nothing to show: the welcome screen
// while no agent is configured (how to connect one, what the product does)
// and the start screen once one is (the name, a tagline and three sample
// prompts that fill the task text).
#include "model/app_language.h"

#include <QBoxLayout>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace korvantis {

// A row of items that stands them in a column, one above the other, while
// the width it is given cannot hold them side by side at their least widths
// (with its margins and spacing): so that a narrow view (the sidebar's small
// output pane) shows whole items instead of cutting the row at its edge. Its
// owner asks it to fit each width it gets.
class FoldingRow : public QBoxLayout {
 public:
  // The margins as a row (`spread`) and as a column (`folded`).
  FoldingRow(QMargins spread, QMargins folded, int spacing);
  // Stands the items in a row or a column for `width`; whether that changed.
  bool fitTo(int width);
  // The least widths as a row and as a column.
  int spreadWidth() const;
  int foldedWidth() const;
  bool isFolded() const { return direction() == TopToBottom; }

 private:
  QMargins spread_, folded_;
};

class OutputWelcomeView : public QWidget {
  Q_OBJECT
 public:
  explicit OutputWelcomeView(QWidget* parent = nullptr);
  void setLanguage(AppLanguage lang);
  void setPulse(bool pulse);
  QStringList texts() const;
  QSize minimumSizeHint() const override;
  // Whether the two cards stand one above the other.
  bool cardsFolded() const { return cards_->isFolded(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<QLabel*> labels_;
  QWidget* icon_ = nullptr;
  FoldingRow* cards_ = nullptr;
};

class OutputStartView : public QWidget {
  Q_OBJECT
 public:
  // `onSample` receives the sample prompt's text in the language shown.
  explicit OutputStartView(std::function<void(const QString&)> onSample, QWidget* parent = nullptr);
  void setLanguage(AppLanguage lang);
  bool emptyPulse() const { return emptyPulse_; }
  QStringList sampleTexts() const;
  void pressSample(int index);
  QSize minimumSizeHint() const override;
  // Whether the sample prompts stand one above the other.
  bool samplesFolded() const { return samples_row_->isFolded(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::function<void(const QString&)> onSample_;
  AppLanguage lang_ = AppLanguage::ru;
  bool emptyPulse_ = false;
  QLabel* tagline_ = nullptr;
  QLabel* hint_ = nullptr;
  QList<QToolButton*> samples_;
  FoldingRow* samples_row_ = nullptr;
  QWidget* icon_ = nullptr;
};

}  // namespace korvantis
