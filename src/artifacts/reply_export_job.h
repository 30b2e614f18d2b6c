#pragma once
// One reply rendered and written to a file on a worker thread, so that the
// window answers while a long reply becomes a PDF of thousands of pages.
// The file is written atomically once whole: a failed or cancelled export
// leaves no file behind and an earlier file at the path as it was. The job
// belongs to the thread that made it; its signals and getters are for that
// thread.
#include "reply_export.h"

#include <QObject>
#include <QString>
#include <memory>

class QRunnable;
class QThreadPool;

namespace korvantis {

class ReplyExportJob : public QObject {
  Q_OBJECT
 public:
  enum class Outcome { running, written, failed, cancelled };

  // Starts at once, on `pool` (the exports' own when null).
  ReplyExportJob(const QString& text, const QString& title, ExportFormat format, const QString& path,
                 AppLanguage language, QThreadPool* pool = nullptr, QObject* parent = nullptr);
  // Cancels and waits until the worker has let go.
  ~ReplyExportJob() override;

  ExportFormat format() const { return format_; }
  const QString& path() const { return path_; }
  Outcome outcome() const { return outcome_; }
  bool isFinished() const { return outcome_ != Outcome::running; }
  // Why it failed, in the export's language (empty unless failed).
  const QString& error() const { return error_; }
  // How far the work is, as last heard: the share of the reply rendered
  // (0 to 1; formats other than PDF go from 0 to 1 at their end) and, for a
  // PDF, the pages begun.
  double fraction() const { return fraction_; }
  int pages() const { return pages_; }

  // Asks the worker to stop at its next page or paragraph; the job then
  // finishes as cancelled, unless the file was already being committed.
  void cancel();
  // Cancels and blocks until the worker is done (the program's quit).
  void stop();

 Q_SIGNALS:
  void progressChanged();
  // Once, with the outcome set.
  void finished();

 private:
  struct Shared;
  void takeProgress();
  void takeResult();

  const ExportFormat format_;
  const QString path_;
  std::shared_ptr<Shared> shared_;
  QThreadPool* pool_;
  std::unique_ptr<QRunnable> runnable_;
  bool joined_ = false;
  Outcome outcome_ = Outcome::running;
  QString error_;
  double fraction_ = 0;
  int pages_ = 0;
};

}  // namespace korvantis
