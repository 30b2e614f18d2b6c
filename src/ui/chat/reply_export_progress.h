#pragma once
// The small window that follows a reply export while it runs: the file's
// name, for a PDF the page it has reached and a bar, and a button that
// cancels it. It shows itself only when the export takes a while, leaves
// the window free to use meanwhile, and closes when the export ends.
#include "artifacts/reply_export.h"

#include <QPointer>
#include <QProgressDialog>

class QLabel;

namespace korvantis {

class ReplyExportProgress : public QProgressDialog {
  Q_OBJECT
 public:
  // Follows `job` until it ends, then deletes itself.
  ReplyExportProgress(ReplyExportJob* job, AppLanguage lang, QWidget* parent = nullptr);

  QString text() const;

 private:
  void refresh();

  QPointer<ReplyExportJob> job_;
  AppLanguage lang_;
  QLabel* label_ = nullptr;
  QString fileName_;
};

// Asks for the location, starts the export and follows it in a progress
// window over `host` (a window of the program; null: a window of its own).
void startReplyExport(const QString& text, const QString& title, ExportFormat format, AppLanguage lang,
                      QWidget* host);

}  // namespace korvantis
