#pragma once
// Read-only, selectable, coloured code in rows of a fixed height, without
// wrapping (the text scrolls sideways), and the same with a column of line
// numbers.
#include "artifacts/syntax_highlighter.h"

#include <QTextEdit>
#include <QWidget>

namespace korvantis {

class CodeTextView : public QTextEdit {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 17;

  explicit CodeTextView(QWidget* parent = nullptr);
  // Shows the code coloured for the tag (through the highlighter's cache).
  void setCode(const QString& code, const QString& lang);
  const QString& code() const { return code_; }
  const HighlightedCode& highlighted() const { return highlighted_; }
  int rowCount() const;

 private:
  class Colours;
  QString code_;
  QString lang_;
  HighlightedCode highlighted_;
  Colours* colours_;
};

class LineNumberColumn : public QWidget {
 public:
  explicit LineNumberColumn(QWidget* parent = nullptr);
  void setLineCount(int count);
  int lineCount() const { return count_; }
  // 28 below 100 lines, else 36 (plus the insets).
  int numberWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int count_ = 0;
};

class LineNumberedCodeView : public QWidget {
  Q_OBJECT
 public:
  explicit LineNumberedCodeView(QWidget* parent = nullptr);
  void setCode(const QString& text, const QString& lang);
  LineNumberColumn* numbers() const { return numbers_; }
  CodeTextView* text() const { return text_; }

 private:
  LineNumberColumn* numbers_;
  CodeTextView* text_;
};

}  // namespace korvantis
