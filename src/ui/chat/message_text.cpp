/*
 * Makes the read-only plain-text widgets that show a chat reply and the output feed. Both creators
 * return the same widget type in different fonts, and both setters pass the text to its showText,
 * which inserts just the new tail when the text has grown at its end. With the scroll bars off,
 * fitHeight makes the widget as tall as its lines after a change of text, size or layout.
 */
#include "message_text.h"

#include "ui/window/theme.h"

#include "model/task_artifact.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>

namespace korvantis {

namespace {

// Read-only text that grows with its content: appended text is laid out on
// its own, so a streamed reply costs per piece, not per whole text.
class GrowingText : public QPlainTextEdit {
 public:
  explicit GrowingText(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
  }
  void showText(const QString& text) {
    if (text == shown_) return;
    // An empty shown_ is ruled out because every string starts with it. From "Hel" to "Hello" this
    // inserts "lo"; any other change replaces the whole document.
    if (!shown_.isEmpty() && text.startsWith(shown_)) {
      QTextCursor cursor(document());
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(text.mid(shown_.size()));
    } else {
      setPlainText(text);
    }
    shown_ = text;
    fitHeight();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
  }

 private:
  void fitHeight() {
    // QPlainTextEdit's layout gives its height in lines, not pixels: 3 lines at a spacing of 16
    // make 3 * 16 + 4 = 52 pixels.
    const int lines = int(document()->documentLayout()->documentSize().height());
    const int height = std::max(1, lines) * fontMetrics().lineSpacing() + 4;
    // A new height brings a resizeEvent and so this method again; the comparison ends that round.
    if (height != this->height()) setFixedHeight(height);
  }
  QString shown_;
};

}  // namespace

QWidget* createMessageTextView(QWidget* parent) {
  auto* view = new GrowingText(parent);
  view->setFont(theme::font(theme::TextStyle::body));
  view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; }"));
  return view;
}

void setMessageText(QWidget* view, const QString& text, const std::optional<PatchHighlight>&) {
  // The cast is unchecked, so `view` must come from one of the creators here.
  static_cast<GrowingText*>(view)->showText(text);
}

QWidget* createOutputFeedView(QWidget* parent) {
  auto* view = new GrowingText(parent);
  view->setFont(theme::systemFont(12, QFont::Normal, true));
  view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; }"));
  return view;
}

void setOutputFeed(QWidget* view, const QString& text, const QList<TaskArtifact>&, bool) {
  static_cast<GrowingText*>(view)->showText(text);
}

}  // namespace korvantis
