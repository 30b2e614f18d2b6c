#pragma once
// The sheet in which the user picks the file format for saving one reply.
// Choosing a format closes the sheet and, 0.2 s later, starts the export.
#include "artifacts/reply_export.h"
#include "base/clock.h"
#include "model/app_language.h"
#include "model/chat_message.h"

#include <QWidget>
#include <functional>

class QDialog;
class QLabel;

namespace korvantis {

class ExportPickerSheet : public QWidget {
  Q_OBJECT
 public:
  using ExportAction =
      std::function<void(const QString& text, const QString& title, ExportFormat format, AppLanguage lang)>;

  // `exporter` defaults to the reply export with the program's save panel
  // and a progress window of its own.
  ExportPickerSheet(const ChatMessage& message, std::function<void()> onDismiss, AppLanguage lang,
                    ExportAction exporter = {}, Clock& clock = Clock::system(), QWidget* parent = nullptr);

  // The row texts in order: title and subtitle of each format.
  QStringList rowTexts() const;
  QString headerText() const;
  void choose(ExportFormat format);
  void dismiss();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ChatMessage message_;
  std::function<void()> onDismiss_;
  AppLanguage lang_;
  ExportAction exporter_;
  Clock& clock_;
  QLabel* header_ = nullptr;
  QStringList rowTexts_;
};

// The sheet as a window-modal dialog for `message` (empty without one); it
// closes itself when the sheet is dismissed.
QDialog* makeExportPickerDialog(const std::optional<ChatMessage>& message, AppLanguage lang, QWidget* parent);

}  // namespace korvantis
