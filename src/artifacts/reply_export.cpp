#include "reply_export.h"

#include "file_dialogs.h"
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
#include <memory>
#include <vector>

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

QList<int> paginateLines(const QList<double>& lineAdvances, double frameHeight) {
  QList<int> pages;
  qsizetype next = 0;
  while (next < lineAdvances.size()) {
    double used = 0;
    int taken = 0;
    while (next < lineAdvances.size() && used + lineAdvances.at(next) <= frameHeight) {
      used += lineAdvances.at(next);
      ++taken;
      ++next;
    }
    if (taken == 0) break;  // the frame takes nothing: stop rather than loop
    pages.append(taken);
  }
  return pages;
}

std::optional<QByteArray> exportPDFData(const QString& text, const QString& title, QString* error) {
  auto fail = [&](const QString& why) -> std::optional<QByteArray> {
    if (error) *error = why;
    return std::nullopt;
  };
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return fail(buffer.errorString());
  {
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);  // one unit is one point
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Korvantis"));
    QPainter painter;
    if (!painter.begin(&writer)) return fail(QStringLiteral("Cannot create the PDF document"));

    struct Paragraph {
      std::unique_ptr<QTextLayout> layout;
      QColor color;
    };
    std::vector<Paragraph> paragraphs;
    const QFont titleFont(printFont(14, QFont::Bold), &writer);
    const QFont bodyFont(printFont(11), &writer);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    auto addParagraphs = [&](const QString& block, const QFont& font, const QColor& color) {
      for (const QString& piece : block.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(piece, font, &writer);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        paragraphs.push_back({std::move(layout), color});
      }
    };
    // The title, a blank line, then the body.
    addParagraphs(title + QLatin1Char('\n'), titleFont, Theme::exportTitle());
    addParagraphs(text, bodyFont, Theme::exportBody());

    struct Placed {
      size_t paragraph;
      int line;
    };
    std::vector<Placed> lines;
    QList<double> advances;
    for (size_t p = 0; p < paragraphs.size(); ++p) {
      QTextLayout& layout = *paragraphs[p].layout;
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(kFrameWidth);
        line.setPosition(QPointF(0, 0));
        lines.push_back({p, line.lineNumber()});
        advances.append(line.height() + kLineSpacing);
      }
      layout.endLayout();
    }

    const QList<int> pages = paginateLines(advances, kFrameHeight + kLineSpacing);
    const QFont numberFont(printFont(9), &writer);
    size_t next = 0;
    for (qsizetype page = 0; page < pages.size(); ++page) {
      if (page > 0 && !writer.newPage()) return fail(QStringLiteral("Cannot add a PDF page"));
      double y = kFrameInset;
      for (int k = 0; k < pages.at(page); ++k, ++next) {
        const Paragraph& paragraph = paragraphs[lines[next].paragraph];
        painter.setPen(paragraph.color);
        paragraph.layout->lineAt(lines[next].line).draw(&painter, QPointF(kFrameInset, y));
        y += advances.at(qsizetype(next));
      }
      painter.setFont(numberFont);
      painter.setPen(Theme::exportPageNumber());
      painter.drawText(QPointF(kPageWidth / 2 - 6, kPageHeight - 20), QString::number(page + 1));
    }
    if (!painter.end()) return fail(QStringLiteral("Cannot finish the PDF document"));
  }
  buffer.close();
  if (bytes.isEmpty()) return fail(QStringLiteral("Cannot create the PDF document"));
  return bytes;
}

void exportResponse(const QString& text, const QString& title, ExportFormat format,
                    AppLanguage language, FileDialogs& dialogs) {
  const QString filter = exportFormatRawValue(format) + QStringLiteral(" (*.") +
                         exportFormatFileExtension(format) + QLatin1Char(')');
  const QString path =
      dialogs.saveFileName(bilingual(language, QStringLiteral("Save response"),
                                     QStringLiteral("Сохранить ответ")),
                           exportDefaultFileName(title, format), filter);
  if (path.isEmpty()) return;

  QString error;
  std::optional<QByteArray> bytes;
  switch (format) {
    case ExportFormat::markdown:
    case ExportFormat::txt: bytes = text.toUtf8(); break;
    case ExportFormat::html: bytes = exportHTMLPage(text, title).toUtf8(); break;
    case ExportFormat::rtf: bytes = exportRTFData(text, &error); break;
    case ExportFormat::pdf: bytes = exportPDFData(text, title, &error); break;
  }
  if (bytes && writeUserFile(path, *bytes, &error)) return;
  dialogs.alert(bilingual(language, QStringLiteral("Export error"), QStringLiteral("Ошибка экспорта")),
                error);
}

}  // namespace korvantis
