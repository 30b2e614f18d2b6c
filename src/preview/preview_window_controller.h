#pragma once
// The one live-preview window of the process: what code cards open and
// refresh while an HTML reply streams in. For now the window shows the page
// source as plain text; the embedded web view replaces that body.
#include "base/clock.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QPlainTextEdit;
class QWidget;

namespace korvantis {

class PreviewWindowController : public QObject {
  Q_OBJECT
 public:
  // Created on first use, never released; main thread only.
  static PreviewWindowController& shared();

  // Whether a text reads as a web page (see the rules in the source).
  static bool looksLikeHTML(const QString& text);

  QWidget* window() const { return window_; }
  bool isWindowVisible() const;
  const QString& lastHTML() const { return lastHTML_; }
  bool embeddedPreviewActive() const { return embeddedPreviewActive_; }
  void setEmbeddedPreviewActive(bool active) { embeddedPreviewActive_ = active; }
  std::function<void(const QString&)> onHTMLChanged;

  void showPreview(const QString& html);
  void openWindow(const QString& html);
  // Stores the page and refreshes a visible window 0.1 s later (a burst of
  // updates costs one refresh); opens the window when it is not shown.
  void scheduleUpdate(const QString& html);

  // Tests drive the refresh delay and start from a clean state.
  void setClock(Clock& clock) { clock_ = &clock; }
  void resetForTesting();
  const QString& shownHTML() const { return shownHTML_; }

 private:
  PreviewWindowController() = default;
  void refreshWindow();

  Clock* clock_ = &Clock::system();
  QPointer<QWidget> window_;
  QPlainTextEdit* source_ = nullptr;
  QString lastHTML_;
  QString shownHTML_;
  bool embeddedPreviewActive_ = false;
  ScheduledCallHandle pendingRefresh_;
};

}  // namespace korvantis
