#pragma once
// The prompt editor. CommandTextView is the plain-text field that sends on
// Return, turns pasted files and images into files for the composer and
// takes dragged files. SendOnEnterTextView binds it to a text held
// elsewhere and strips local paths from every edit the user makes.
#include <QPlainTextEdit>
#include <QUrl>
#include <functional>

namespace korvantis {

class CommandTextView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CommandTextView(QWidget* parent = nullptr);

  // Called by Return or Enter without modifiers.
  void setSubmitHandler(std::function<void()> handler) { submitHandler_ = std::move(handler); }
  // Called once per pasted or dropped file, and for a pasted image with the
  // file it was written to (removed again once the handler returns).
  void setFileDropHandler(std::function<void(const QUrl&)> handler) {
    fileDropHandler_ = std::move(handler);
  }
  void setPlaceholder(const QString& text);

  // Where pasted images are written (a private temporary folder unless set).
  void setPasteFolder(const QString& folder) { pasteFolder_ = folder; }

  // Pastes from the given data as the clipboard's paste would.
  void pasteFrom(const QMimeData* data) { insertFromMimeData(data); }
  // Takes what a drop carries: every local file, else plain text.
  void dropFrom(const QMimeData* data);

 Q_SIGNALS:
  // A drag of text without files was dropped on the field.
  void textDropped(const QString& text);
  // A drag the field would take entered (true) or left or dropped (false).
  void dragHoverChanged(bool hovering);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool pasteImageBytes(const QByteArray& bytes);
  void handOn(const QUrl& url);

  std::function<void()> submitHandler_;
  std::function<void(const QUrl&)> fileDropHandler_;
  QString pasteFolder_;
};

// The local file URLs of a drag or paste, in order; other URLs are dropped.
QList<QUrl> localFileUrls(const QMimeData* data);

class SendOnEnterTextView : public CommandTextView {
  Q_OBJECT
 public:
  explicit SendOnEnterTextView(QWidget* parent = nullptr);

  // The bound text arriving from the model: shown as it is, not redacted,
  // and reported by no signal.
  void setBoundText(const QString& text);

 Q_SIGNALS:
  // The user changed the text; `text` is the field's content after local
  // paths were removed.
  void textEdited(const QString& text);

 private:
  void onContentsChanged();
  bool fromBinding_ = false;
};

}  // namespace korvantis
