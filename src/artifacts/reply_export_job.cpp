#include "reply_export_job.h"

#include "rtf_writer.h"
#include "user_files.h"

#include "base/thread_priority.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>

namespace korvantis {

namespace {

// The exports' own threads, a little below the window's thread. A thread
// ends as soon as it has nothing to do: the next export starts on a fresh
// one. Qt keeps font engines per thread, and a warm cache gives some glyphs
// (emoji) other advances than a cold one: a fresh thread lays the same
// reply out the same way every time, and its caches go when it ends.
Q_GLOBAL_STATIC(QThreadPool, exportPool)

QThreadPool* theExportPool() {
  static const bool configured = [] {
    exportPool()->setMaxThreadCount(4);
    exportPool()->setExpiryTimeout(0);
    return true;
  }();
  (void)configured;
  return exportPool();
}

// How often the worker tells the window's thread how far it is, at most.
constexpr qint64 kReportEveryMs = 40;

}  // namespace

// What the job and its worker share. The inputs are set before the worker
// starts; the result is set by the worker before it posts its end.
struct ReplyExportJob::Shared {
  QString text;
  QString title;
  QString path;
  ExportFormat format = ExportFormat::markdown;
  AppLanguage language = AppLanguage::ru;

  std::atomic<bool> cancelled{false};
  std::atomic<qint64> done{0};
  std::atomic<qint64> total{0};
  std::atomic<int> pages{0};
  // A progress report is posted and not yet taken: the worker posts no
  // other, so the window's thread gets at most one at a time.
  std::atomic<bool> progressPending{false};
  // Released once when the worker no longer touches the job.
  QSemaphore ended;

  Outcome outcome = Outcome::running;
  QString error;
};

namespace {

// Renders and writes; returns the outcome and sets *error when it failed.
ReplyExportJob::Outcome renderAndWrite(const QString& text, const QString& title, ExportFormat format,
                                       const QString& path, AppLanguage language, const ExportProgress& progress,
                                       const std::atomic<bool>& cancelled, QString* error) {
  using Outcome = ReplyExportJob::Outcome;
  if (cancelled) return Outcome::cancelled;
  std::optional<QByteArray> bytes;
  switch (format) {
    case ExportFormat::markdown:
    case ExportFormat::txt: bytes = text.toUtf8(); break;
    case ExportFormat::html: bytes = exportHTMLPage(text, title).toUtf8(); break;
    case ExportFormat::rtf: bytes = exportRTFData(text, error); break;
    case ExportFormat::pdf: bytes = exportPDFData(text, title, error, progress); break;
  }
  if (cancelled) return Outcome::cancelled;
  if (!bytes) return Outcome::failed;
  // From here on the file is written whole or not at all.
  if (!writeUserFile(path, *bytes, language, error)) return Outcome::failed;
  return Outcome::written;
}

}  // namespace

ReplyExportJob::ReplyExportJob(const QString& text, const QString& title, ExportFormat format, const QString& path,
                               AppLanguage language, QThreadPool* pool, QObject* parent)
    : QObject(parent), format_(format), path_(path), shared_(std::make_shared<Shared>()),
      pool_(pool ? pool : theExportPool()) {
  shared_->text = text;
  shared_->title = title;
  shared_->path = path;
  shared_->format = format;
  shared_->language = language;
  // The program's quit does not wait for a long export: it is stopped.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &ReplyExportJob::stop);

  runnable_.reset(QRunnable::create([shared = shared_, job = this] {
    runThisThreadInBackground(kAwaitedWorkNiceSteps);
    Shared& s = *shared;
    // Reported to the window's thread a few times a second, not at every
    // paragraph: each report wakes that thread.
    QElapsedTimer sinceReport;
    const ExportProgress progress = [&s, &sinceReport, job](qint64 done, qint64 total, int pages) {
      s.done = done;
      s.total = total;
      s.pages = pages;
      if ((!sinceReport.isValid() || sinceReport.elapsed() >= kReportEveryMs) && !s.progressPending.exchange(true)) {
        sinceReport.start();
        QMetaObject::invokeMethod(job, [job] { job->takeProgress(); }, Qt::QueuedConnection);
      }
      return !s.cancelled.load();
    };
    QString error;
    s.outcome = renderAndWrite(s.text, s.title, s.format, s.path, s.language, progress, s.cancelled, &error);
    if (s.outcome == Outcome::failed && error.isEmpty())
      error = bilingual(s.language, QStringLiteral("Cannot create the file"), QStringLiteral("Не удалось создать файл"));
    s.error = error;
    QMetaObject::invokeMethod(job, [job] { job->takeResult(); }, Qt::QueuedConnection);
    s.ended.release();
  }));
  runnable_->setAutoDelete(false);
  pool_->start(runnable_.get());
}

ReplyExportJob::~ReplyExportJob() { stop(); }

void ReplyExportJob::cancel() { shared_->cancelled = true; }

void ReplyExportJob::stop() {
  if (joined_) return;
  joined_ = true;
  shared_->cancelled = true;
  if (pool_->tryTake(runnable_.get())) return;  // it never started
  shared_->ended.acquire();
}

void ReplyExportJob::takeProgress() {
  shared_->progressPending = false;  // first, so that a newer report is posted again
  if (isFinished()) return;
  const qint64 total = shared_->total;
  fraction_ = total > 0 ? double(shared_->done) / double(total) : 0;
  pages_ = shared_->pages;
  Q_EMIT progressChanged();
}

void ReplyExportJob::takeResult() {
  if (isFinished()) return;
  pages_ = shared_->pages;
  if (shared_->outcome == Outcome::written) fraction_ = 1;
  error_ = shared_->error;
  outcome_ = shared_->outcome;
  Q_EMIT finished();
}

}  // namespace korvantis
