#pragma once
// Export of one reply of the chat to a file the user picks: Markdown or
// plain text (the reply unchanged), a standalone dark HTML page, RTF, or an
// A4 PDF with page numbers. Every file is written atomically; a format that
// cannot be produced shows the failure alert and writes nothing.
#include "model/app_language.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

class FileDialogs;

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
// Empty optional when no PDF can be produced (the reason in *error).
std::optional<QByteArray> exportPDFData(const QString& text, const QString& title,
                                        QString* error = nullptr);

// Lines per page for lines of the given heights in a frame of the given
// height: each page takes lines while they fit. Ends when every line is
// placed, or when a page would take none (a line taller than the frame).
QList<int> paginateLines(const QList<double>& lineAdvances, double frameHeight);

void exportResponse(const QString& text, const QString& title, ExportFormat format,
                    AppLanguage language, FileDialogs& dialogs);

}  // namespace korvantis
