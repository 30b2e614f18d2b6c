#include "command_text_view.h"

#include "base/background_pool.h"
#include "base/after_future.h"
#include "clipboard_text_reader.h"
#include "composer_logic.h"
#include "view_palette.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QTextDocument>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>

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
  if (isBusy()) {
    if (isSubmitKey(event->key(), event->modifiers())) submitHeld_ = true;
    event->accept();
    return;
  }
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
  if (source->hasText()) {
    if (isReadOnly() || isBusy()) return;
    // The clipboard's text is read on a worker where the platform allows:
    // read here, a long text from a slow owner would hold the window.
    if (canReadClipboardTextOffThread() && source == QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)) {
      readingPaste_ = true;
      setReadOnly(true);
      afterFuture(readClipboardTextOffThread(), this, [this](const std::optional<QString>& text) {
        readingPaste_ = false;
        setReadOnly(false);
        // (None in UTF-8: the clipboard is read the usual way.)
        const QString pasted = text ? *text : QGuiApplication::clipboard()->text();
        if (!pasted.isEmpty()) insertPastedText(pasted);
        settle();
      });
      return;
    }
    insertPastedText(source->text());
  }
  // Nothing else is taken: the base class would look at the first of the
  // data's formats, also when it has none (an empty clipboard), and crash.
}

void CommandTextView::settle() {
  if (!isBusy() && std::exchange(submitHeld_, false) && submitHandler_) submitHandler_();
}

// As the base class pastes plain text, without first making a document of
// it to insert.
void CommandTextView::insertPastedText(const QString& text) {
  QTextCursor cursor = textCursor();
  cursor.insertText(text);
  setTextCursor(cursor);
  ensureCursorVisible();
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

// A long text on its way into the field: the stretch [from, to) of the
// field's text that it replaces, and what it is replaced with.
struct SendOnEnterTextView::Fill {
  qsizetype from = 0, to = 0;
  QString text;        // the new stretch, once it is known (a paste's is cleaned on a worker)
  qsizetype cursor = 0;  // where the cursor goes in it
  bool byUser = false;  // a paste (reported as an edit), not the model's text
  bool started = false;
  qsizetype done = 0;  // characters of `text` put in
  quint64 generation = 0;
};

SendOnEnterTextView::SendOnEnterTextView(QWidget* parent) : CommandTextView(parent) {
  connect(document(), &QTextDocument::contentsChange, this, &SendOnEnterTextView::onContentsChange);
  connect(this, &QPlainTextEdit::textChanged, this, &SendOnEnterTextView::onContentsChanged);
}

SendOnEnterTextView::~SendOnEnterTextView() = default;

void SendOnEnterTextView::setBoundText(const QString& text) {
  if (!fill_ && text == bound_) return;
  stopFill();
  const QString shown = fieldPlainText(text);
  quiet_ = true;
  if (shown.size() >= kLongTextCharacters) {
    setPlainText(QString());
    auto fill = std::make_unique<Fill>();
    fill->text = shown;
    fill->cursor = shown.size();
    startFill(std::move(fill));
  } else {
    setPlainText(text);
    moveCursor(QTextCursor::End);
  }
  quiet_ = false;
  text_ = shown;
  bound_ = text;
  clean_ = text.isEmpty();
  dirtyFrom_ = dirtyTo_ = -1;
}

// A long paste: the runs of characters it joins on both sides go with it to
// a worker, which makes the field's plain text of it and cleans it; the
// rest of the text holds no path already (else all of it goes).
void SendOnEnterTextView::insertPastedText(const QString& text) {
  if (fill_) return;
  if (text.size() < kLongTextCharacters) {
    CommandTextView::insertPastedText(text);
    return;
  }
  const QTextCursor cursor = textCursor();
  const qsizetype start = std::min<qsizetype>(cursor.selectionStart(), text_.size());
  const qsizetype end = std::clamp<qsizetype>(cursor.selectionEnd(), start, text_.size());
  qsizetype from = start, to = end;
  if (clean_) {
    while (from > 0 && !isPathBreak(text_.at(from - 1))) --from;
    while (to < text_.size() && !isPathBreak(text_.at(to))) ++to;
  } else {
    from = 0;
    to = text_.size();
  }
  auto fill = std::make_unique<Fill>();
  fill->from = from;
  fill->to = to;
  fill->byUser = true;
  Fill* pending = fill.get();
  startFill(std::move(fill));
  const quint64 generation = pending->generation;
  const QString before = text_.mid(from, start - from);
  const QString after = text_.mid(end, to - end);
  afterFuture(QtConcurrent::run(&backgroundPool(), [before, text, after] {
    const QString pasted = fieldPlainText(text);
    QString cleaned = redactLocalPaths(before + pasted + after);
    // The cursor goes after the paste: before what followed it, when that
    // is still there.
    const qsizetype cursor = cleaned.endsWith(after) ? cleaned.size() - after.size() : cleaned.size();
    return std::pair{cleaned, cursor};
  }), this, [this, generation](const std::pair<QString, qsizetype>& cleaned) {
    if (!fill_ || fill_->generation != generation) return;
    fill_->text = cleaned.first;
    fill_->cursor = cleaned.second;
    fillStep(generation);
  });
}

void SendOnEnterTextView::startFill(std::unique_ptr<Fill> fill) {
  fill->generation = ++fillGeneration_;
  const quint64 generation = fill->generation;
  const bool ready = !fill->byUser;
  fill_ = std::move(fill);
  setReadOnly(true);
  if (ready) QTimer::singleShot(0, this, [this, generation] { fillStep(generation); });
}

// One part of the text into the field, in place of the stretch it replaces
// (taken out with the first part): all of it is one step to undo.
void SendOnEnterTextView::fillStep(quint64 generation) {
  if (!fill_ || fill_->generation != generation) return;
  Fill& fill = *fill_;
  qsizetype part = std::min(kFillPartCharacters, fill.text.size() - fill.done);
  if (fill.done + part < fill.text.size() && fill.text.at(fill.done + part - 1).isHighSurrogate()) ++part;
  quiet_ = true;
  QTextCursor cursor(document());
  if (!fill.started) {
    cursor.setPosition(int(fill.from));
    cursor.setPosition(int(fill.to), QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    fill.started = true;
  } else {
    cursor.setPosition(int(fill.from + fill.done));
    cursor.joinPreviousEditBlock();
  }
  cursor.insertText(fill.text.mid(fill.done, part));
  cursor.endEditBlock();
  quiet_ = false;
  fill.done += part;
  if (fill.done < fill.text.size())
    QTimer::singleShot(0, this, [this, generation] { fillStep(generation); });
  else
    endFill();
}

void SendOnEnterTextView::endFill() {
  const std::unique_ptr<Fill> fill = std::move(fill_);
  setReadOnly(false);
  if (fill->byUser) {
    text_ = text_.left(fill->from) + fill->text + text_.mid(fill->to);
    clean_ = true;
  }
  // (Never out of step, unless the document took the text otherwise than
  // as planned; then it is read whole, once.)
  if (text_.size() != document()->characterCount() - 1) {
    text_ = toPlainText();
    clean_ = false;
  }
  QTextCursor cursor = textCursor();
  cursor.setPosition(int(std::min(fill->from + fill->cursor, text_.size())));
  setTextCursor(cursor);
  ensureCursorVisible();
  if (fill->byUser) {
    bound_ = text_;
    Q_EMIT textEdited(text_);
  }
  Q_EMIT filled();
  settle();
}

void SendOnEnterTextView::stopFill() {
  if (!fill_) return;
  fill_.reset();
  setReadOnly(false);
}

// Each change of the document is taken into the field's text as it comes,
// and marked for the path check that follows it.
void SendOnEnterTextView::onContentsChange(int position, int removed, int added) {
  if (quiet_ || fill_) return;
  // The document can count the end of its last paragraph in a change; the
  // text does not hold it.
  const qsizetype length = document()->characterCount() - 1;
  if (position < 0 || position > text_.size()) {
    text_ = toPlainText();
    clean_ = false;
    return;
  }
  const qsizetype gone = std::clamp<qsizetype>(removed, 0, text_.size() - position);
  const qsizetype end = std::clamp<qsizetype>(position + qsizetype(added), position, length);
  QString piece;
  if (end > position) {
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    piece = fieldPlainText(cursor.selectedText());
  }
  text_.replace(position, gone, piece);
  if (text_.size() != length) {
    text_ = toPlainText();
    clean_ = false;
    return;
  }
  const qsizetype changedTo = position + piece.size();
  if (dirtyFrom_ < 0) {
    dirtyFrom_ = position;
    dirtyTo_ = changedTo;
  } else {
    dirtyTo_ = dirtyTo_ > position ? std::max(changedTo, dirtyTo_ - gone + piece.size()) : std::max(dirtyTo_, changedTo);
    dirtyFrom_ = std::min<qsizetype>(dirtyFrom_, position);
  }
}

void SendOnEnterTextView::onContentsChanged() {
  if (quiet_ || fill_) return;
  if (!clean_) {
    // Text from the model (or read whole) was not cleaned: all of it is now.
    const QString cleaned = redactLocalPaths(text_);
    if (cleaned != text_) {
      const int position = textCursor().position();
      const int removed = int(text_.size() - cleaned.size());
      quiet_ = true;
      setPlainText(cleaned);
      QTextCursor cursor = textCursor();
      cursor.setPosition(std::clamp(position - removed, 0, int(cleaned.size())));
      setTextCursor(cursor);
      quiet_ = false;
      text_ = cleaned;
    }
  } else if (dirtyFrom_ >= 0) {
    // Only the runs that the edit touched can hold a new path.
    if (const std::optional<RedactedStretch> stretch =
            redactLocalPathsAround(text_, std::min(dirtyFrom_, text_.size()), std::min(dirtyTo_, text_.size()))) {
      quiet_ = true;
      QTextCursor cursor(document());
      cursor.setPosition(int(stretch->from));
      cursor.setPosition(int(stretch->to), QTextCursor::KeepAnchor);
      cursor.insertText(stretch->cleaned);
      quiet_ = false;
      text_.replace(stretch->from, stretch->to - stretch->from, stretch->cleaned);
    }
  }
  clean_ = true;
  dirtyFrom_ = dirtyTo_ = -1;
  bound_ = text_;
  Q_EMIT textEdited(text_);
}

}  // namespace korvantis
