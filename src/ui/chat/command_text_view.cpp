#include "command_text_view.h"

#include "composer_logic.h"
#include "view_palette.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QBuffer>

namespace korvantis {

QList<QUrl> localFileUrls(const QMimeData* data) {
  QList<QUrl> urls;
  if (!data || !data->hasUrls()) return urls;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) urls << url;
  return urls;
}

CommandTextView::CommandTextView(QWidget* parent) : QPlainTextEdit(parent) {
  setAcceptDrops(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  document()->setDocumentMargin(6);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::PlaceholderText, theme::whiteAt(0.25));
  setPalette(p);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
}

void CommandTextView::setPlaceholder(const QString& text) {
  if (text == placeholderText()) return;
  setPlaceholderText(text);
  // The base class repaints only when the placeholder appears or goes, so a
  // new text (another language) would stay unseen until the next paint.
  viewport()->update();
}

void CommandTextView::keyPressEvent(QKeyEvent* event) {
  if (isSubmitKey(event->key(), event->modifiers())) {
    if (submitHandler_) submitHandler_();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // A line break with any modifier; the base class would ignore Ctrl+Return.
    textCursor().insertText(QStringLiteral("\n"));
    ensureCursorVisible();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

bool CommandTextView::canInsertFromMimeData(const QMimeData* source) const {
  return !localFileUrls(source).isEmpty() || source->hasImage() ||
         source->hasFormat(QStringLiteral("image/png")) || source->hasFormat(QStringLiteral("image/tiff")) ||
         QPlainTextEdit::canInsertFromMimeData(source);
}

void CommandTextView::handOn(const QUrl& url) {
  if (fileDropHandler_) fileDropHandler_(url);
}

bool CommandTextView::pasteImageBytes(const QByteArray& bytes) {
  const std::optional<QString> path = writePastedImage(bytes, pasteFolder_);
  if (!path) return false;
  handOn(QUrl::fromLocalFile(*path));
  // The attachment has copied the image into its own folder by now.
  QFile::remove(*path);
  return true;
}

void CommandTextView::insertFromMimeData(const QMimeData* source) {
  if (!source) return;
  const QList<QUrl> urls = localFileUrls(source);
  if (!urls.isEmpty()) {
    handOn(urls.first());
    return;
  }
  for (const QString& type : {QStringLiteral("image/png"), QStringLiteral("image/tiff")}) {
    if (source->hasFormat(type) && pasteImageBytes(source->data(type))) return;
  }
  if (source->hasImage()) {
    const QImage image = qvariant_cast<QImage>(source->imageData());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.isNull() && image.save(&buffer, "PNG") && pasteImageBytes(png)) return;
    if (!source->hasText()) return;
  }
  QPlainTextEdit::insertFromMimeData(source);
}

void CommandTextView::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (!localFileUrls(data).isEmpty() || data->hasText()) {
    event->acceptProposedAction();
    Q_EMIT dragHoverChanged(true);
  } else {
    event->ignore();
  }
}

void CommandTextView::dragMoveEvent(QDragMoveEvent* event) {
  const QMimeData* data = event->mimeData();
  if (!localFileUrls(data).isEmpty() || data->hasText())
    event->acceptProposedAction();
  else
    event->ignore();
}

void CommandTextView::dragLeaveEvent(QDragLeaveEvent* event) {
  Q_EMIT dragHoverChanged(false);
  event->accept();
}

void CommandTextView::dropEvent(QDropEvent* event) {
  Q_EMIT dragHoverChanged(false);
  dropFrom(event->mimeData());
  // A drop that carries nothing usable still counts as taken.
  event->acceptProposedAction();
}

void CommandTextView::dropFrom(const QMimeData* data) {
  const QList<QUrl> urls = localFileUrls(data);
  if (!urls.isEmpty()) {
    for (const QUrl& url : urls) handOn(url);
  } else if (data->hasText() && !data->hasUrls()) {
    // Text goes to the end of the task, as typed, with no separator.
    Q_EMIT textDropped(data->text());
  }
}

SendOnEnterTextView::SendOnEnterTextView(QWidget* parent) : CommandTextView(parent) {
  connect(this, &QPlainTextEdit::textChanged, this, &SendOnEnterTextView::onContentsChanged);
}

void SendOnEnterTextView::setBoundText(const QString& text) {
  if (toPlainText() == text) return;
  fromBinding_ = true;
  setPlainText(text);
  moveCursor(QTextCursor::End);
  fromBinding_ = false;
}

void SendOnEnterTextView::onContentsChanged() {
  if (fromBinding_) return;
  const QString current = toPlainText();
  const QString cleaned = redactLocalPaths(current);
  if (cleaned != current) {
    const int position = textCursor().position();
    const int removed = int(current.size() - cleaned.size());
    fromBinding_ = true;
    setPlainText(cleaned);
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::clamp(position - removed, 0, int(cleaned.size())));
    setTextCursor(cursor);
    fromBinding_ = false;
  }
  Q_EMIT textEdited(toPlainText());
}

}  // namespace korvantis
