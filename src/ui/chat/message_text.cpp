#include "message_text.h"

#include "ui/window/theme.h"


#include "model/task_artifact.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace korvantis {

QWidget* createMessageTextView(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setFont(theme::font(theme::TextStyle::body));
  label->setStyleSheet(QStringLiteral("color: white;"));
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return label;
}

void setMessageText(QWidget* view, const QString& text, const std::optional<PatchHighlight>&) {
  auto* label = static_cast<QLabel*>(view);
  if (label->text() != text) label->setText(text);
}

QWidget* createOutputFeedView(QWidget* parent) {
  auto* view = new QPlainTextEdit(parent);
  view->setReadOnly(true);
  view->setFrameShape(QFrame::NoFrame);
  view->setFont(theme::systemFont(12, QFont::Normal, true));
  view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; }"));
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return view;
}

void setOutputFeed(QWidget* view, const QString& text, const QList<TaskArtifact>&, bool) {
  auto* edit = static_cast<QPlainTextEdit*>(view);
  const QString shown = edit->property("feedText").toString();
  if (shown == text) return;
  edit->setProperty("feedText", text);
  if (!shown.isEmpty() && text.startsWith(shown)) {
    // Streaming: append only the new tail.
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text.mid(shown.size()));
  } else {
    edit->setPlainText(text);
  }
  // The feed grows with its text; the tab scrolls, not the feed.
  edit->setFixedHeight(int(edit->document()->size().height() * QFontMetrics(edit->font()).lineSpacing()) + 12);
}

}  // namespace korvantis
