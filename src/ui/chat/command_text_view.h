#pragma once
// The prompt editor. CommandTextView is the plain-text field that sends on
// Return, turns pasted files and images into files for the composer and
// takes dragged files. SendOnEnterTextView binds it to a text held
// elsewhere and strips local paths from every edit the user makes.
#include <QPlainTextEdit>
#include <QUrl>
#include <functional>
#include <memory>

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
  // Puts pasted text in at the cursor, in place of the selection.
  virtual void insertPastedText(const QString& text);
  // While busy (a paste on its way in) the field takes no key, and a Return
  // is held until settle() finds it no longer busy.
  virtual bool isBusy() const { return readingPaste_; }
  void settle();

 private:
  bool pasteImageBytes(const QByteArray& bytes);
  void handOn(const QUrl& url);

  std::function<void()> submitHandler_;
  std::function<void(const QUrl&)> fileDropHandler_;
  QString pasteFolder_;
  bool readingPaste_ = false;  // the clipboard's text is being read on a worker
  bool submitHeld_ = false;
};

// The local file URLs of a drag or paste, in order; other URLs are dropped.
QList<QUrl> localFileUrls(const QMimeData* data);

class SendOnEnterTextView : public CommandTextView {
  Q_OBJECT
 public:
  explicit SendOnEnterTextView(QWidget* parent = nullptr);
  ~SendOnEnterTextView() override;

  // The bound text arriving from the model: shown as it is, not redacted,
  // and reported by no signal.
  void setBoundText(const QString& text);
  // The field's text as toPlainText() gives it, kept in step with each
  // change rather than read out of the whole document at every key.
  const QString& text() const { return text_; }

  // A long text (a paste, or a bound text from the model) goes into the
  // field a part at each turn of the event loop, a paste after its local
  // paths were removed on a worker; meanwhile the field takes no key, and a
  // Return sends once the text is in. Put in whole, megabytes would hold
  // the window for seconds.
  bool isFilling() const { return fill_ != nullptr; }
  bool isBusy() const override { return CommandTextView::isBusy() || fill_; }
  static constexpr qsizetype kLongTextCharacters = 64 * 1024;
  static constexpr qsizetype kFillPartCharacters = 32 * 1024;

 Q_SIGNALS:
  // The user changed the text; `text` is the field's content after local
  // paths were removed.
  void textEdited(const QString& text);
  // A long text is all in the field.
  void filled();

 protected:
  void insertPastedText(const QString& text) override;

 private:
  struct Fill;
  void onContentsChange(int position, int removed, int added);
  void onContentsChanged();
  void startFill(std::unique_ptr<Fill> fill);
  void fillStep(quint64 generation);
  void endFill();
  void stopFill();

  QString text_;       // the field's plain text
  QString bound_;      // the model's text that the field last took or gave
  bool clean_ = true;  // text_ holds no local path (else the next edit cleans all of it)
  bool quiet_ = false;  // the field's own changes, not the user's
  qsizetype dirtyFrom_ = -1, dirtyTo_ = -1;  // what the user's edit changed, in text_
  std::unique_ptr<Fill> fill_;
  quint64 fillGeneration_ = 0;
};

}  // namespace korvantis
