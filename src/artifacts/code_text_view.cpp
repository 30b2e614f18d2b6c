/*
 * Shows code as coloured rows of one fixed height, with line numbers beside them if wanted. The
 * text view computes the colour runs for the whole code first and then edits its document, which
 * makes the nested highlighter read those runs block by block. The numbers are painted by a
 * separate widget that knows only a line count, so the two stay level only because both use
 * kRowHeight and are given the same text.
 */
#include "code_text_view.h"

#include "artifacts/card_widgets.h"
#include "artifacts/text_styles.h"
#include "artifacts/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>

namespace korvantis {

// Paints the highlighter's runs onto each text block as it is laid out.
class CodeTextView::Colours : public QSyntaxHighlighter {
 public:
  Colours(QTextDocument* document, const HighlightedCode* code)
      : QSyntaxHighlighter(document), code_(code) {}

 protected:
  void highlightBlock(const QString& text) override {
    // The runs are counted from the start of the whole code, a block from its own start. A line
    // feed and a block break both take one position, so in "ab\ncd" the second block begins at 3.
    const int offset = currentBlock().position();
    for (const QTextLayout::FormatRange& r : code_->formats(offset, int(text.size())))
      setFormat(r.start, r.length, r.format);
  }

 private:
  const HighlightedCode* code_;
};

CodeTextView::CodeTextView(QWidget* parent) : QTextEdit(parent) {
  setUpReadOnlyText(this, false);
  setFont(monospacedFont(12));
  QPalette pal = palette();
  pal.setColor(QPalette::Text, syntaxColor(SyntaxColor::plain));
  setPalette(pal);
  // The highlighter keeps a pointer to the member, so a later assignment to highlighted_ reaches
  // it without further wiring.
  colours_ = new Colours(document(), &highlighted_);
  setFixedHeight(kRowHeight);
}

void CodeTextView::setCode(const QString& code, const QString& lang) {
  if (code == code_ && lang == lang_ && !document()->isEmpty()) return;
  // Holds for a single line that only got longer, as "let a" becoming "let ab", where just "b" is
  // inserted. With no line feed in the new code the row count stays 1, so the height and row
  // format need no change.
  const bool lineGrows = lang == lang_ && !document()->isEmpty() && code.startsWith(code_) &&
                         !code.contains(QLatin1Char('\n'));
  const qsizetype shown = code_.size();
  code_ = code;
  lang_ = lang;
  // Must come before the document is edited, since the edit sets off the colouring, which reads
  // these runs.
  highlighted_ = SyntaxHighlighter::highlight(code, lang);
  if (lineGrows) {
    // A line typed on: the new characters are appended, and the line is
    // coloured anew as a whole (its runs may change with them).
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(code.mid(shown));
    return;
  }
  setPlainText(code);  // the highlighter colours each block from the runs
  QTextCursor cursor(document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat rows;
  rows.setLineHeight(kRowHeight, QTextBlockFormat::FixedHeight);
  cursor.mergeBlockFormat(rows);
  setFixedHeight(rowCount() * kRowHeight);
}

int CodeTextView::rowCount() const { return std::max(1, document()->blockCount()); }

LineNumberColumn::LineNumberColumn(QWidget* parent) : QWidget(parent) {
  setFont(monospacedFont(11));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LineNumberColumn::setLineCount(int count) {
  count_ = count;
  // The column is 8 + 28 + 6 = 42 pixels wide below 100 lines and 50 from there on.
  setFixedSize(8 + numberWidth() + 6, count * CodeTextView::kRowHeight);
  update();
}

int LineNumberColumn::numberWidth() const { return count_ < 100 ? 28 : 36; }

void LineNumberColumn::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(withOpacity(Theme::grey(), 0.3));
  const int h = CodeTextView::kRowHeight;
  // Only rows touched by the exposed area are drawn: from 40 to 60 with rows of 17 these are rows
  // 2 and 3, labelled 3 and 4.
  const int first = std::max(0, event->rect().top() / h);
  const int last = std::min(count_ - 1, event->rect().bottom() / h);
  for (int i = first; i <= last; ++i)
    p.drawText(QRect(8, i * h, numberWidth(), h), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(i + 1));
}

LineNumberedCodeView::LineNumberedCodeView(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(0);
  numbers_ = new LineNumberColumn(this);
  numbers_->setObjectName(QStringLiteral("lineNumbers"));
  text_ = new CodeTextView(this);
  text_->setObjectName(QStringLiteral("codeText"));
  row->addWidget(numbers_, 0, Qt::AlignTop);
  row->addWidget(new RuleLine(Qt::Vertical, 0.8 * 0.4, this));
  row->addSpacing(8);
  row->addWidget(text_, 1, Qt::AlignTop);
}

void LineNumberedCodeView::setCode(const QString& text, const QString& lang) {
  text_->setCode(text, lang);
  numbers_->setLineCount(int(text.count(QLatin1Char('\n'))) + 1);
}

}  // namespace korvantis
