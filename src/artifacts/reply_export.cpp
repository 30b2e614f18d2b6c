/*
 * Turns a reply into the bytes of an export format and starts the job that saves them.
 * exportResponse asks for a path and hands the inputs to a ReplyExportJob, whose worker calls the
 * HTML, RTF or PDF renderer here; Markdown and plain text need none. The PDF path lays out one
 * paragraph at a time and lets a LinePager decide on which page, and how far down it, each line
 * goes. Renderers that can fail return an empty optional, and the PDF one does so for a requested
 * stop as well.
 */
#include "reply_export.h"

#include "file_dialogs.h"
#include "reply_export_job.h"
#include "rtf_writer.h"
#include "text_styles.h"
#include "theme.h"
#include "user_files.h"

#include "base/text.h"

#include <QBuffer>
#include <QMimeDatabase>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

namespace korvantis {

namespace {

constexpr int kDefaultNameCharacters = 60;

// A4 in points and the text frame inside it.
constexpr double kPageWidth = 595;
constexpr double kPageHeight = 842;
constexpr double kFrameInset = 48;
constexpr double kFrameWidth = kPageWidth - 2 * kFrameInset;   // 499
constexpr double kFrameHeight = kPageHeight - 2 * kFrameInset;  // 746
constexpr double kLineSpacing = 4;

// The ampersand has to go first: replaced after "<", it would turn the fresh "&lt;" into
// "&amp;lt;". Line breaks go last, since the "<br>" they become must stay a real tag.
QString escapeHtml(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
  out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
  out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
  out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  return out;
}

}  // namespace

QString exportFormatRawValue(ExportFormat format) {
  switch (format) {
    case ExportFormat::markdown: return QStringLiteral("Markdown");
    case ExportFormat::txt: return QStringLiteral("txt");
    case ExportFormat::html: return QStringLiteral("HTML");
    case ExportFormat::rtf: return QStringLiteral("RTF");
    case ExportFormat::pdf: return QStringLiteral("PDF");
  }
  return QString();
}

QList<ExportFormat> allExportFormats() {
  return {ExportFormat::markdown, ExportFormat::txt, ExportFormat::html, ExportFormat::rtf,
          ExportFormat::pdf};
}

std::optional<ExportFormat> exportFormatFromRawValue(const QString& text) {
  // The comparison is exact and case-sensitive: "PDF" and "txt" are found, "pdf" and "TXT" give an
  // empty optional.
  for (ExportFormat format : allExportFormats())
    if (exportFormatRawValue(format) == text) return format;
  return std::nullopt;
}

QString exportFormatFileExtension(ExportFormat format) {
  switch (format) {
    case ExportFormat::markdown: return QStringLiteral("md");
    case ExportFormat::txt: return QStringLiteral("txt");
    case ExportFormat::html: return QStringLiteral("html");
    case ExportFormat::rtf: return QStringLiteral("rtf");
    case ExportFormat::pdf: return QStringLiteral("pdf");
  }
  return QString();
}

QString exportFormatContentType(ExportFormat format) {
  switch (format) {
    case ExportFormat::markdown: {
      const QMimeType type = QMimeDatabase().mimeTypeForName(QStringLiteral("text/markdown"));
      // A MIME database without an entry for Markdown yields an invalid type, so the filter falls
      // back to plain text.
      return type.isValid() ? type.name() : QStringLiteral("text/plain");
    }
    case ExportFormat::txt: return QStringLiteral("text/plain");
    case ExportFormat::html: return QStringLiteral("text/html");
    case ExportFormat::rtf: return QStringLiteral("text/rtf");
    case ExportFormat::pdf: return QStringLiteral("application/pdf");
  }
  return QString();
}

QString exportDefaultFileName(const QString& title, ExportFormat format) {
  QString name = title;
  // Each forbidden character becomes one "_", so the replacement leaves the length as it was
  // before the cut: "a/b" as PDF gives "a_b.pdf". The extension is added after the cut and cannot
  // be lost to it.
  for (QChar c : QStringLiteral("/\\:*?\"<>|")) name.replace(c, QLatin1Char('_'));
  return firstGraphemes(name, kDefaultNameCharacters) + QLatin1Char('.') +
         exportFormatFileExtension(format);
}

QString exportHTMLPage(const QString& text, const QString& title) {
  // The title comes from outside like the body and is escaped the same way.
  const QString safeTitle = escapeHtml(title);
  QString page;
  page += QStringLiteral(
      "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"UTF-8\">\n<title>");
  page += safeTitle;
  page += QStringLiteral(
      "</title>\n<style>\n"
      "  body { font-family: -apple-system, sans-serif; max-width: 820px; margin: 40px auto; "
      "padding: 0 20px; background: #0d0d14; color: #e0e0e8; line-height: 1.65; }\n"
      "  h2   { color: #7b93ff; font-size: 1.1rem; margin-bottom: 8px; }\n"
      "  pre  { background: #161622; border: 1px solid #2a2a40; border-radius: 8px; padding: 14px; "
      "overflow-x: auto; font-size: 13px; }\n"
      "</style>\n</head>\n<body>\n<h2>");
  page += safeTitle;
  page += QStringLiteral("</h2>\n<p>");
  page += escapeHtml(text);
  page += QStringLiteral("</p>\n</body>\n</html>");
  return page;
}

std::optional<QByteArray> exportRTFData(const QString& text, QString* error) {
  Q_UNUSED(error);
  RtfStyle style;
  style.pointSize = 13;
  return writeRtf(text, style);
}

// With a frame of 100 and three advances of 40, the first line opens page 1 at top 0, the second
// lands at 40 and fills the page to 80. The third would reach 120, so it opens page 2 at top 0. A
// stop is final: later lines get stop too, even if they would fit.
LinePager::Place LinePager::place(double advance) {
  if (stopped_) return Place::stop;
  // Before the first page is begun nothing counts as fitting, so the first line placed opens a
  // page or stops the document.
  if (pages_ > 0 && used_ + advance <= frameHeight_) {
    top_ = used_;
    used_ += advance;
    return Place::onPage;
  }
  if (advance > frameHeight_) {
    stopped_ = true;  // the frame takes nothing: stop rather than loop
    return Place::stop;
  }
  ++pages_;
  top_ = 0;
  used_ = advance;
  return Place::onNewPage;
}

QList<int> paginateLines(const QList<double>& lineAdvances, double frameHeight) {
  QList<int> pages;
  LinePager pager(frameHeight);
  for (const double advance : lineAdvances) {
    const LinePager::Place place = pager.place(advance);
    if (place == LinePager::Place::stop) break;
    // A new pager cannot answer onPage to its first line, so the list already has an entry when
    // last() is reached.
    if (place == LinePager::Place::onNewPage)
      pages.append(1);
    else
      ++pages.last();
  }
  return pages;
}

std::optional<QByteArray> exportPDFData(const QString& text, const QString& title, QString* error,
                                        const ExportProgress& progress) {
  auto fail = [&](const QString& why) -> std::optional<QByteArray> {
    if (error) *error = why;
    return std::nullopt;
  };
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return fail(buffer.errorString());
  {
    // Made here, so that the writer, its fonts and the layouts belong to
    // the thread that paints.
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // The layout constants are in points, so this resolution lets them serve as painter
    // coordinates without scaling.
    writer.setResolution(72);  // one unit is one point
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Korvantis"));
    QPainter painter;
    if (!painter.begin(&writer)) return fail(QStringLiteral("Cannot create the PDF document"));

    const QFont titleFont(printFont(14, QFont::Bold), &writer);
    const QFont bodyFont(printFont(11), &writer);
    const QFont numberFont(printFont(9), &writer);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    // One paragraph at a time is laid out, and its lines are drawn as they
    // are placed: the memory stays that of one paragraph whatever the
    // length of the reply.
    LinePager pager(kFrameHeight + kLineSpacing);
    bool ended = false;    // a line taller than the frame ended the document
    bool stopped = false;  // `progress` asked to stop
    bool pageFailed = false;
    // The extra 1 is the line break appended to the title below, so that the paragraphs' shares
    // add up to the total.
    const qint64 total = title.size() + 1 + text.size();
    qint64 done = 0;
    auto drawPageNumber = [&](int number) {
      painter.setFont(numberFont);
      painter.setPen(Theme::exportPageNumber());
      painter.drawText(QPointF(kPageWidth / 2 - 6, kPageHeight - 20), QString::number(number));
    };
    // Lays out and draws each line of `block` (paragraphs split at "\n").
    auto addParagraphs = [&](const QString& block, const QFont& font, const QColor& color) {
      qsizetype from = 0;
      // The body runs at least once even for an empty block, and an empty paragraph still yields
      // one line, which is how blank lines keep their height.
      while (!ended && !stopped) {
        const qsizetype end = block.indexOf(QLatin1Char('\n'), from);
        QTextLayout layout(block.mid(from, end < 0 ? -1 : end - from), font, &writer);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
          line.setLineWidth(kFrameWidth);
          // Every line sits at the layout's origin, because its real place comes from the pager
          // when it is drawn; lines of one paragraph may fall on different pages.
          line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        for (int k = 0; k < layout.lineCount(); ++k) {
          const QTextLine line = layout.lineAt(k);
          const LinePager::Place place = pager.place(line.height() + kLineSpacing);
          if (place == LinePager::Place::stop) {
            ended = true;
            break;
          }
          // The writer already has its first page once painting has begun, so a page is added from
          // the second one on. The number must be drawn before newPage(), as the painter cannot go
          // back to a finished page.
          if (place == LinePager::Place::onNewPage && pager.pages() > 1) {
            // The page before is whole: its number, then the next page.
            drawPageNumber(pager.pages() - 1);
            if (!writer.newPage()) {
              pageFailed = true;
              return;
            }
          }
          // Set again for each line, because drawing a page number leaves the painter with the
          // number's pen.
          painter.setPen(color);
          line.draw(&painter, QPointF(kFrameInset, kFrameInset + pager.top()));
        }
        // The line break counts with the paragraph it ends: "ab\ncd" adds 3, then 2, which is the
        // block's size of 5.
        done = end < 0 ? done + (block.size() - from) : done + (end + 1 - from);
        if (progress && !progress(std::min(done, total), total, pager.pages())) stopped = true;
        if (end < 0) break;
        from = end + 1;
      }
    };
    // The title, a blank line, then the body.
    addParagraphs(title + QLatin1Char('\n'), titleFont, Theme::exportTitle());
    // After an end or a stop this call does nothing, since the loop tests both flags. It does not
    // test pageFailed, hence the check here.
    if (!pageFailed) addParagraphs(text, bodyFont, Theme::exportBody());
    if (pageFailed) return fail(QStringLiteral("Cannot add a PDF page"));
    // A stop leaves the error text untouched, which sets it apart from a failure.
    if (stopped) return std::nullopt;
    // The loop numbers a page when the next one begins, so the last page is still without its
    // number here.
    if (pager.pages() > 0) drawPageNumber(pager.pages());
    // Ended explicitly to learn whether it succeeded. The writer is then destroyed with this
    // block, before the buffer is closed and its bytes are returned.
    if (!painter.end()) return fail(QStringLiteral("Cannot finish the PDF document"));
    if (progress) progress(total, total, pager.pages());
  }
  buffer.close();
  if (bytes.isEmpty()) return fail(QStringLiteral("Cannot create the PDF document"));
  return bytes;
}

ReplyExportJob* exportResponse(const QString& text, const QString& title, ExportFormat format,
                               AppLanguage language, FileDialogs& dialogs, QThreadPool* pool) {
  const QString filter = exportFormatRawValue(format) + QStringLiteral(" (*.") +
                         exportFormatFileExtension(format) + QLatin1Char(')');
  const QString path =
      dialogs.saveFileName(bilingual(language, QStringLiteral("Save response"),
                                     QStringLiteral("Сохранить ответ")),
                           exportDefaultFileName(title, format), filter);
  if (path.isEmpty()) return nullptr;

  // The application is the parent, so a job whose end is never handled is still deleted with it.
  // The job is also the context of the connection below: if it is deleted first, the queued call
  // is dropped.
  auto* job = new ReplyExportJob(text, title, format, path, language, pool, QCoreApplication::instance());
  // Queued: whoever follows the job (a progress window) hears of its end
  // first, and the alert comes after it is gone.
  QObject::connect(
      job, &ReplyExportJob::finished, job,
      [job, &dialogs, language] {
        // A cancelled export ends without an alert, just like a written one; both still delete the
        // job.
        if (job->outcome() == ReplyExportJob::Outcome::failed)
          dialogs.alert(bilingual(language, QStringLiteral("Export error"), QStringLiteral("Ошибка экспорта")),
                        job->error());
        job->deleteLater();
      },
      Qt::QueuedConnection);
  return job;
}

}  // namespace korvantis
