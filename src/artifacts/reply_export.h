#pragma once
// Export of one reply of the chat to a file the user picks: Markdown or
// plain text (the reply unchanged), a standalone dark HTML page, RTF, or an
// A4 PDF with page numbers. The save panel is asked on the window's thread;
// rendering and writing run on a worker (ReplyExportJob). Every file is
// written atomically; a format that cannot be produced shows the failure
// alert and writes nothing.
#include "model/app_language.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QThreadPool;

namespace korvantis {

class FileDialogs;
class ReplyExportJob;

enum class ExportFormat { markdown, txt, html, rtf, pdf };

QString exportFormatRawValue(ExportFormat format);
std::optional<ExportFormat> exportFormatFromRawValue(const QString& text);
QList<ExportFormat> allExportFormats();
QString exportFormatFileExtension(ExportFormat format);
// The MIME type of the save panel's filter.
QString exportFormatContentType(ExportFormat format);

// The title with / \ : * ? " < > | turned into "_", cut to 60 characters,
// then "." and the format's extension.
QString exportDefaultFileName(const QString& title, ExportFormat format);

QString exportHTMLPage(const QString& text, const QString& title);
std::optional<QByteArray> exportRTFData(const QString& text, QString* error = nullptr);
// Told after each paragraph while a PDF is made, on the thread that makes
// it: characters of title and reply laid out so far, of `total`, and pages
// begun. Returning false stops the work.
using ExportProgress = std::function<bool(qint64 done, qint64 total, int pages)>;

// Empty optional when no PDF can be produced (the reason in *error), or when
// `progress` stopped it (*error left as it was). Uses no widget, pixmap or
// object of another thread: it may run on any thread.
std::optional<QByteArray> exportPDFData(const QString& text, const QString& title,
                                        QString* error = nullptr, const ExportProgress& progress = {});

// Places lines one after another on pages of a frame of the given height:
// a line goes on the current page while it fits, else it begins a new page.
// A line that does not fit even on an empty page (taller than the frame)
// ends the document: it and every later line are left out.
class LinePager {
 public:
  enum class Place { onPage, onNewPage, stop };
  explicit LinePager(double frameHeight) : frameHeight_(frameHeight) {}
  Place place(double advance);
  // Pages begun so far.
  int pages() const { return pages_; }
  // Where the line placed last begins, from the top of its page's frame.
  double top() const { return top_; }

 private:
  double frameHeight_;
  double used_ = 0;
  double top_ = 0;
  int pages_ = 0;
  bool stopped_ = false;
};

// Lines per page for lines of the given heights, placed by a LinePager.
QList<int> paginateLines(const QList<double>& lineAdvances, double frameHeight);

// Asks for the location with the save panel, then renders and writes the
// file on a worker: returns that export at once, running (null when the
// panel was cancelled or gave no location). A failed export shows the
// "Export error" alert once the export has finished; the job then deletes
// itself. `dialogs` must outlive the job; `pool` (the exports' own when
// null) is where the work runs.
ReplyExportJob* exportResponse(const QString& text, const QString& title, ExportFormat format,
                               AppLanguage language, FileDialogs& dialogs, QThreadPool* pool = nullptr);

}  // namespace korvantis
