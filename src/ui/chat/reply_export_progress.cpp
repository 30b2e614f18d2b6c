#include "reply_export_progress.h"

#include "artifacts/reply_export_job.h"
#include "artifacts/widget_file_dialogs.h"

#include <QFileInfo>
#include <QLabel>

namespace korvantis {

namespace {

// An export shorter than this shows no progress window at all.
constexpr int kShowAfterMs = 500;

}  // namespace

ReplyExportProgress::ReplyExportProgress(ReplyExportJob* job, AppLanguage lang, QWidget* parent)
    : QProgressDialog(parent), job_(job), lang_(lang), fileName_(QFileInfo(job->path()).fileName()) {
  setObjectName(QStringLiteral("ReplyExportProgress"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::NonModal);
  setWindowTitle(bilingual(lang, QStringLiteral("Export response"), QStringLiteral("Экспорт ответа")));
  // The file name comes from the user: shown as it is, never as markup.
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setLabel(label_);
  setCancelButtonText(bilingual(lang, QStringLiteral("Cancel"), QStringLiteral("Отмена")));
  setAutoReset(false);
  setAutoClose(false);
  setMinimumWidth(360);
  if (job->format() == ExportFormat::pdf)
    setRange(0, 1000);
  else
    setRange(0, 0);  // no steps to count: a busy bar
  setMinimumDuration(kShowAfterMs);
  refresh();
  connect(job, &ReplyExportJob::progressChanged, this, &ReplyExportProgress::refresh);
  connect(job, &ReplyExportJob::finished, this, &QWidget::close);
  connect(job, &QObject::destroyed, this, &QWidget::close);
  // The cancel button, Escape and the window's close all cancel the export.
  connect(this, &QProgressDialog::canceled, job, &ReplyExportJob::cancel);
}

QString ReplyExportProgress::text() const { return label_->text(); }

void ReplyExportProgress::refresh() {
  if (!job_) return;
  const bool pdf = job_->format() == ExportFormat::pdf;
  // A value at the start too: it starts the wait after which the window
  // shows itself.
  setValue(pdf ? qBound(0, int(job_->fraction() * 1000), 1000) : 0);
  QString text = fileName_;
  if (pdf && job_->pages() > 0)
    text += QLatin1Char('\n') +
            bilingual(lang_, QStringLiteral("Page %1"), QStringLiteral("Страница %1")).arg(job_->pages());
  label_->setText(text);
}

void startReplyExport(const QString& text, const QString& title, ExportFormat format, AppLanguage lang,
                      QWidget* host) {
  ReplyExportJob* job = exportResponse(text, title, format, lang, WidgetFileDialogs::shared());
  if (job) new ReplyExportProgress(job, lang, host);
}

}  // namespace korvantis
