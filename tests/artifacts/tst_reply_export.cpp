// Export of a reply: default names, the HTML page, our RTF, the A4 PDF read
// back with the poppler tools, and the export through the file-dialog seam,
// rendered and written on a worker.
#include "artifacts/file_dialogs.h"
#include "artifacts/reply_export.h"
#include "artifacts/reply_export_job.h"
#include "artifacts/rtf_writer.h"
#include "support/held_pool.h"
#include "support/write_failure.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvantis;

namespace {

// Answers the file dialogs without a user and records what was asked and shown, so that a test can
// compare the exact wording afterwards. Entries join their parts with "|".
class ScriptedDialogs : public FileDialogs {
 public:
  // Set before the export starts. Left empty, it plays a user who cancels the panel.
  QString savePath;
  QStringList panels;  // title|proposed name|filter
  QStringList alerts;  // title|text
  QString saveFileName(const QString& title, const QString& proposedName, const QString& filter) override {
    panels << title + QLatin1Char('|') + proposedName + QLatin1Char('|') + filter;
    return savePath;
  }
  bool confirm(const QString&, const QString&, const QString&) override { return true; }
  void alert(const QString& title, const QString& text) override { alerts << title + QLatin1Char('|') + text; }
};

// Runs a poppler tool on a PDF file and gives its standard output.
QString poppler(const QString& tool, const QStringList& arguments) {
  const QString program = QStandardPaths::findExecutable(tool);
  // A missing tool gives a readable text in place of output, so the check that follows fails and
  // shows the reason in its message.
  if (program.isEmpty()) return QStringLiteral("<%1 missing>").arg(tool);
  QProcess process;
  // With the null device as input, a tool that reads its standard input meets the end at once and
  // cannot wait for more.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, arguments);
  if (!process.waitForFinished(60000)) return QStringLiteral("<%1 did not finish>").arg(tool);
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The file is closed when `file` goes out of scope, so its bytes are written out by the time the
// caller uses the path.
QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
  return path;
}

// A file that cannot be opened reads as an empty string, so comparing with a text such as
// "earlier" also proves that the file is there.
QString readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The export as the picker starts it, waited for until the job is gone (its
// alert, if any, shown).
void exportAndWait(const QString& text, const QString& title, ExportFormat format, AppLanguage language,
                   FileDialogs& dialogs) {
  // The pointer turns null by itself when the job is deleted. The waiting macro runs the event
  // loop meanwhile, which lets signals from the worker arrive; if no job comes back, the wait ends
  // at once.
  const QPointer<ReplyExportJob> job = exportResponse(text, title, format, language, dialogs);
  QTRY_VERIFY_WITH_TIMEOUT(job.isNull(), 120000);
}

// The page count that pdfinfo reads, or -1.
int pdfPages(const QString& path) {
  const QRegularExpressionMatch match =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)\\n")).match(poppler(QStringLiteral("pdfinfo"), {path}));
  // The text for a missing or stuck tool does not match the pattern either, so it also gives -1.
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace

class TestReplyExport : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void formats() {
    QStringList raw;
    for (ExportFormat format : allExportFormats()) raw << exportFormatRawValue(format);
    // Both the order and the spelling are fixed here. Reading a raw value back is case-sensitive:
    // "HTML" is known and "html" is not.
    QCOMPARE(raw, (QStringList{"Markdown", "txt", "HTML", "RTF", "PDF"}));
    QCOMPARE(exportFormatFromRawValue(QStringLiteral("HTML")), std::optional(ExportFormat::html));
    QVERIFY(!exportFormatFromRawValue(QStringLiteral("html")));
  }

  void defaultFileName_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("separators") << QStringLiteral("Agent: plan/next") << int(ExportFormat::markdown)
                                << QStringLiteral("Agent_ plan_next.md");
    // Each forbidden character gives its own underscore; a run is neither merged nor dropped, so
    // the name cannot end up empty here.
    QTest::newRow("three slashes") << QStringLiteral("///") << int(ExportFormat::txt) << QStringLiteral("___.txt");
    QTest::newRow("all nine") << QStringLiteral("a/b\\c:d*e?f\"g<h>i|j") << int(ExportFormat::pdf)
                              << QStringLiteral("a_b_c_d_e_f_g_h_i_j.pdf");
    // The limit counts the title without its extension: 60 characters plus ".rtf" make a name of
    // 64.
    QTest::newRow("cut to 60") << QString(100, QLatin1Char('x')) << int(ExportFormat::rtf)
                               << QString(60, QLatin1Char('x')) + QStringLiteral(".rtf");
  }
  void defaultFileName() {
    QFETCH(QString, title);
    QFETCH(int, format);
    QFETCH(QString, expected);
    QCOMPARE(exportDefaultFileName(title, ExportFormat(format)), expected);
  }

  void htmlPage() {
    const QString page = exportHTMLPage(QStringLiteral("a<b & c>d\nsecond"), QStringLiteral("<i>Bot</i> & co"));
    // The whole page is compared, style included. The title must be escaped in both places where
    // it stands, and line feeds must become `<br>` after the escaping, or the tag itself would
    // show as text.
    QCOMPARE(page,
             QStringLiteral(
                 "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"UTF-8\">\n"
                 "<title>&lt;i&gt;Bot&lt;/i&gt; &amp; co</title>\n<style>\n"
                 "  body { font-family: -apple-system, sans-serif; max-width: 820px; margin: 40px auto; "
                 "padding: 0 20px; background: #0d0d14; color: #e0e0e8; line-height: 1.65; }\n"
                 "  h2   { color: #7b93ff; font-size: 1.1rem; margin-bottom: 8px; }\n"
                 "  pre  { background: #161622; border: 1px solid #2a2a40; border-radius: 8px; padding: 14px; "
                 "overflow-x: auto; font-size: 13px; }\n"
                 "</style>\n</head>\n<body>\n<h2>&lt;i&gt;Bot&lt;/i&gt; &amp; co</h2>\n"
                 "<p>a&lt;b &amp; c&gt;d<br>second</p>\n</body>\n</html>"));
  }

  void rtfEscapes() {
    const QByteArray rtf = writeRtf(QStringLiteral("{x}\\ \u00e9\u0416\t\U0001F600\r\nend"));
    QCOMPARE(rtf, QByteArray("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"
                             "{\\fonttbl{\\f0\\fnil\\fcharset0 DejaVu Sans;}}\n"
                             "\\pard\\f0\\fs26 \\{x\\}\\\\ \\u233?\\u1046?\\tab \\u-10179?\\u-8704?\\par\nend}\n"));
    RtfStyle colored;
    colored.color = QColor(255, 0, 16);
    // The empty entry before the first semicolon of the colour table is number 0, the default
    // colour, so the given colour is number 1 and the text selects it with `\cf1`.
    QVERIFY(writeRtf(QStringLiteral("a"), colored).contains("{\\colortbl;\\red255\\green0\\blue16;}\n\\pard\\f0\\fs26\\cf1 a}"));
  }

  void paginate_data() {
    QTest::addColumn<QList<double>>("lines");
    QTest::addColumn<QList<int>>("pages");
    QTest::newRow("fills pages") << QList<double>{10, 10, 10, 10, 10} << QList<int>{2, 2, 1};
    QTest::newRow("nothing") << QList<double>{} << QList<int>{};
    // The second line, 30 high, does not fit even an empty page of 25. Paging ends there with the
    // one line already placed, and the last line is left out too; going on to a new page would not
    // help it fit.
    QTest::newRow("a line taller than the frame stops it") << QList<double>{10, 30, 10} << QList<int>{1};
  }
  void paginate() {
    QFETCH(QList<double>, lines);
    QFETCH(QList<int>, pages);
    // The frame is 25 high: two lines of 10 take 20 and a third would reach 30, so five lines fall
    // into pages of 2, 2 and 1.
    QCOMPARE(paginateLines(lines, 25), pages);
  }

  void pdfReadBack_data() {
    QTest::addColumn<int>("paragraphs");
    QTest::addColumn<int>("pages");
    // Although `paginateLines` gives no pages for no lines, an empty reply still makes one page,
    // which carries the title and the page number.
    QTest::newRow("empty reply") << 0 << 1;
    QTest::newRow("three pages") << 110 << 3;
  }
  void pdfReadBack() {
    QFETCH(int, paragraphs);
    QFETCH(int, pages);
    QStringList body;
    for (int i = 1; i <= paragraphs; ++i) body << QStringLiteral("Абзац %1: quick brown fox").arg(i);
    QString error;
    const std::optional<QByteArray> pdf = exportPDFData(body.join(QLatin1Char('\n')), QStringLiteral("Агент Claude"), &error);
    // Must come before `*pdf` is read, since an empty optional has no bytes to write.
    QVERIFY2(pdf, qPrintable(error));
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("reply.pdf"), *pdf);
    const QString info = poppler(QStringLiteral("pdfinfo"), {path});
    // The line feed in the pattern ends the number, so an expected 3 does not match 30.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))), qPrintable(info));
    // A4 measures 210 by 297 mm, about 595 by 842 points at 72 to the inch. The decimals are
    // optional, so rounded sizes pass as well.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 842(\\.\\d+)? pts"))),
             qPrintable(info));
    for (int page = 1; page <= pages; ++page) {
      // The same number as first and last page limits the output to that page, so text that
      // slipped to a neighbouring page is noticed. The final "-" sends the text to standard
      // output.
      QString text = poppler(QStringLiteral("pdftotext"),
                                   {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                    QString::number(page), QStringLiteral("-layout"), path, QStringLiteral("-")});
      // The page number stands alone on the last line of its page.
      text.remove(QChar(0x0c));
      // Blank lines are dropped and the rest trimmed, because the layout mode pads the text with
      // spaces and empty lines; what remains last is the page number.
      QStringList lines;
      for (const QString& line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
      QVERIFY2(!lines.isEmpty() && lines.last() == QString::number(page), qPrintable(text));
      if (page == 1) QVERIFY2(text.contains(QStringLiteral("Агент Claude")), qPrintable(text));
      // Finding the last paragraph on the last page shows that the end of the reply was not cut
      // off. An empty reply has no paragraph to look for.
      if (page == pages && paragraphs > 0)
        QVERIFY2(text.contains(QStringLiteral("Абзац %1: quick brown fox").arg(paragraphs)), qPrintable(text));
    }
  }

  // Told to stop by its progress report, the PDF ends there: no bytes, no
  // further report, and no error made up.
  void pdfStopsWhenProgressSaysSo() {
    QStringList body;
    // The read-back test gets three pages from 110 such paragraphs, so 300 reach well past the
    // second page, where the report says stop.
    for (int i = 1; i <= 300; ++i) body << QStringLiteral("Абзац %1: quick brown fox").arg(i);
    QList<int> reported;
    // A text of its own shows whether the call writes to `error` at all; an empty string could not
    // tell "left alone" from "cleared".
    QString error = QStringLiteral("untouched");
    const std::optional<QByteArray> pdf =
        exportPDFData(body.join(QLatin1Char('\n')), QStringLiteral("Agent"), &error, [&](qint64, qint64, int pages) {
          reported << pages;
          // The first report with two pages returns false. It must then be the last report, which
          // the checks below confirm: the final entry is 2 and it occurs once.
          return pages < 2;
        });
    QVERIFY(!pdf);
    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(!reported.isEmpty());
    QCOMPARE(reported.last(), 2);
    QCOMPARE(reported.count(2), 1);
  }

  // A long reply becomes a PDF on a worker: the export returns before any
  // of it is rendered (the asking thread free meanwhile), reports its
  // progress to that thread and writes the whole file, the reply's last
  // line on the last page. Cancelled, it writes nothing and leaves an
  // earlier file as it was.
  void longReplyExportedOffTheAskingThread_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("whole") << false;
    QTest::newRow("cancelled") << true;
  }
  void longReplyExportedOffTheAskingThread() {
    QFETCH(bool, cancel);
    QStringList lines;
    for (int i = 1; i <= 400; ++i)
      lines << QStringLiteral("Абзац %1: the quick brown fox jumps over the lazy dog, съешь же ещё этих мягких "
                              "французских булок 🚀")
                   .arg(i);
    const QString lastLine = QStringLiteral("Последняя строка ответа: конец 4242");
    // This wording occurs nowhere else in the reply, so finding it in the PDF proves that the very
    // end was rendered.
    lines << lastLine;
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("reply.pdf"), "earlier");
    ScriptedDialogs dialogs;
    dialogs.savePath = path;
    // The job is given this pool and gets to run at `release()` below. The checks in between
    // therefore see the state before any rendering, however fast the machine is.
    test::HeldPool held;
    const QPointer<ReplyExportJob> job = exportResponse(lines.join(QLatin1Char('\n')), QStringLiteral("Агент Claude"),
                                                        ExportFormat::pdf, AppLanguage::en, dialogs, held.pool());
    QVERIFY(job);
    QVERIFY(!job->isFinished());
    QCOMPARE(readFile(path), QStringLiteral("earlier"));

    QList<double> fractions;
    // The starting values `running` and -1 differ from what the checks expect, so a `finished`
    // signal that did not come would be noticed.
    auto outcome = ReplyExportJob::Outcome::running;
    int pages = -1;
    // With `this` as context the lambdas run in the test's own thread, so the captured locals need
    // no lock.
    connect(job, &ReplyExportJob::progressChanged, this, [&] { fractions << job->fraction(); });
    connect(job, &ReplyExportJob::finished, this, [&] {
      // Outcome and page count are copied here because the job is gone once the wait below ends,
      // and `job` is null by then.
      outcome = job->outcome();
      pages = job->pages();
    });
    // Cancelling before the release makes the case the same on every run: the job is already
    // cancelled when the worker gets to it.
    if (cancel) job->cancel();
    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(job.isNull(), 120000);
    QVERIFY(dialogs.alerts.isEmpty());
    // Hidden files are listed too, so a temporary file left beside the reply would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("reply.pdf")});
    if (cancel) {
      QCOMPARE(outcome, ReplyExportJob::Outcome::cancelled);
      QCOMPARE(readFile(path), QStringLiteral("earlier"));
      return;
    }
    QCOMPARE(outcome, ReplyExportJob::Outcome::written);
    QVERIFY(!fractions.isEmpty());
    // Progress may stand still but not go back: sorted order allows equal neighbours.
    QVERIFY(std::is_sorted(fractions.cbegin(), fractions.cend()));
    const int filePages = pdfPages(path);
    // More than five pages shows that the reply really was long. If pdfinfo gave no count, -1
    // fails here and the message shows what the tool said.
    QVERIFY2(filePages > 5, qPrintable(poppler(QStringLiteral("pdfinfo"), {path})));
    QCOMPARE(pages, filePages);
    const QString lastPage =
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(filePages), QStringLiteral("-l"),
                                              QString::number(filePages), path, QStringLiteral("-")});
    QVERIFY2(lastPage.contains(lastLine), qPrintable(lastPage));
  }

  void exportThroughTheSeam_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("answer");  // file name in the folder; empty: cancel; "/": the folder itself
    QTest::addColumn<QString>("startsWith");  // expected start of the file; empty: nothing written
    QTest::newRow("cancelled") << int(ExportFormat::markdown) << QString() << QString();
    QTest::newRow("markdown unchanged") << int(ExportFormat::markdown) << QStringLiteral("r.md")
                                        << QStringLiteral("# Plan & <steps>");
    QTest::newRow("text unchanged") << int(ExportFormat::txt) << QStringLiteral("r.txt") << QStringLiteral("# Plan & <steps>");
    QTest::newRow("html page") << int(ExportFormat::html) << QStringLiteral("r.html") << QStringLiteral("<!DOCTYPE html>");
    QTest::newRow("rtf") << int(ExportFormat::rtf) << QStringLiteral("r.rtf") << QStringLiteral("{\\rtf1");
    QTest::newRow("pdf") << int(ExportFormat::pdf) << QStringLiteral("r.pdf") << QStringLiteral("%PDF");
    QTest::newRow("a folder chosen: alert") << int(ExportFormat::pdf) << QStringLiteral("/") << QString();
  }
  void exportThroughTheSeam() {
    QFETCH(int, format);
    QFETCH(QString, answer);
    QFETCH(QString, startsWith);
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    // An empty answer becomes an empty path, which cancels. "/" becomes the folder itself, a
    // target that cannot be written as a file. Other answers become a file inside the folder.
    dialogs.savePath = answer.isEmpty() ? QString() : answer == QLatin1String("/") ? dir.path() : dir.filePath(answer);
    const QString reply = QStringLiteral("# Plan & <steps>\nОдин\n");
    exportAndWait(reply, QStringLiteral("Agent: plan"), ExportFormat(format), AppLanguage::ru, dialogs);
    // The panel is shown exactly once in every row, the cancelled one included.
    QCOMPARE(dialogs.panels.size(), 1);
    const QString ext = exportFormatFileExtension(ExportFormat(format));
    // The proposed name has passed the character replacement, so "Agent: plan" gives "Agent_
    // plan". For PDF the entry ends in "Agent_ plan.pdf|PDF (*.pdf)".
    QCOMPARE(dialogs.panels.at(0), QStringLiteral("Сохранить ответ|Agent_ plan.%1|%2 (*.%1)")
                                        .arg(ext, exportFormatRawValue(ExportFormat(format))));
    if (answer == QLatin1String("/")) {
      QCOMPARE(dialogs.alerts.size(), 1);
      QVERIFY(dialogs.alerts.at(0).startsWith(QStringLiteral("Ошибка экспорта|")));
    } else {
      QVERIFY(dialogs.alerts.isEmpty());
    }
    // Covers the cancelled panel and the chosen folder. Both must leave the folder empty, and the
    // return is needed because `savePath` names no file to read in these rows.
    if (startsWith.isEmpty()) {
      QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
      return;
    }
    QVERIFY(readFile(dialogs.savePath).startsWith(startsWith));
    // Markdown and plain text carry the reply as it is, final line feed included; the other
    // formats wrap it, so just their beginning is checked.
    if (ExportFormat(format) == ExportFormat::markdown || ExportFormat(format) == ExportFormat::txt)
      QCOMPARE(readFile(dialogs.savePath), reply);
  }

  void failedWriteKeepsTheEarlierFile() {
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("old.html"), "earlier");
    // The file is read-only but its folder stays writable, so a new file could still be renamed
    // over it. The export must respect the file's own permission, show one alert and leave no
    // temporary file behind.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    ScriptedDialogs dialogs;
    dialogs.savePath = path;
    exportAndWait(QStringLiteral("new"), QStringLiteral("t"), ExportFormat::html, AppLanguage::en, dialogs);
    QCOMPARE(dialogs.alerts.size(), 1);
    QVERIFY(dialogs.alerts.at(0).startsWith(QStringLiteral("Export error|")));
    QCOMPARE(readFile(path), QStringLiteral("earlier"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.html")});
  }

  // Every format: a write that meets a full disk or a file-size limit
  // part-way shows the export error with its cause and leaves the earlier
  // file whole.
  void writeThatFailsPartWayKeepsTheEarlierFile_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("failure");
    // Five formats with two kinds of failure give ten rows, each named after its format and
    // failure.
    for (ExportFormat format : {ExportFormat::markdown, ExportFormat::txt, ExportFormat::html, ExportFormat::rtf,
                                ExportFormat::pdf})
      for (test::WriteFailure::Kind kind : {test::WriteFailure::sizeLimit, test::WriteFailure::fullDisk})
        QTest::newRow((exportFormatRawValue(format) + QStringLiteral(", ")).toUtf8() + test::WriteFailure::name(kind))
            << int(format) << int(kind);
  }
  void writeThatFailsPartWayKeepsTheEarlierFile() {
    QFETCH(int, format);
    QFETCH(int, failure);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("out"));
    // Built before `writeTemp`, which opens a file inside `out` but does not create the folder.
    test::WriteFailure limit(test::WriteFailure::Kind(failure), folder);
    // Where this kind of failure cannot be produced, the row is skipped with the reason instead of
    // failing.
    if (!limit.unavailable().isEmpty()) QSKIP(qPrintable(limit.unavailable()));
    const QString name = QStringLiteral("reply.") + exportFormatFileExtension(ExportFormat(format));
    const QString path = writeTemp(dir, QStringLiteral("out/") + name, "earlier");
    ScriptedDialogs dialogs;
    dialogs.savePath = path;
    // About 10 kB of text: less than Qt's write buffer, more than the room.
    QString reply;
    for (int i = 0; i < 500; ++i) reply += QStringLiteral("Line %1 of the reply.\n").arg(i);
    // Armed after the earlier file is written, so that this write is not hit itself. The plain
    // text is 11,390 bytes (10 lines of 21, 90 of 22 and 400 of 23), well over the 4096 allowed.
    // As it fits the write buffer, the error may appear first when the buffer is flushed, and the
    // export must notice it there too.
    QVERIFY(limit.arm(4096));
    exportAndWait(reply, QStringLiteral("Agent"), ExportFormat(format), AppLanguage::en, dialogs);
    // Lifted before the checks, so that reading back and the test's own output run without the
    // limit.
    limit.disarm();
    QCOMPARE(dialogs.alerts.size(), 1);
    // The whole alert is compared: the cause must be the one belonging to this failure, not a
    // general message.
    QCOMPARE(dialogs.alerts.at(0),
             QStringLiteral("Export error|") + test::WriteFailure::cause(test::WriteFailure::Kind(failure)));
    QCOMPARE(readFile(path), QStringLiteral("earlier"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{name});
  }
};

// This main creates the GUI application object, which the fonts and text layout of the PDF export
// rely on.
QTEST_MAIN(TestReplyExport)
#include "tst_reply_export.moc"
