#pragma once
// The separate live-preview window: opened and refreshed by the preview
// controller, which it tells whether it is on screen. For now it shows the
// page's source as plain text; the embedded web view replaces that body.
#include <QWidget>

class QPlainTextEdit;

namespace korvantis {

class PreviewWindowController;

class LivePreviewWindow : public QWidget {
  Q_OBJECT
 public:
  // Connects one window (made when first asked for) to the controller.
  static void install(PreviewWindowController& controller);
  static LivePreviewWindow* instance();

  QString shownPage() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  explicit LivePreviewWindow(PreviewWindowController& controller);
  void showPage(const QString& html);

  PreviewWindowController& controller_;
  QPlainTextEdit* source_;
};

}  // namespace korvantis
