// Exporting a long reply while the window goes on: the longest step of the
// main thread (a probe timer asking to run every millisecond) from the
// export's start (a scripted save panel) until its file is written.
//
// pdf_export_waits: a 20 MB Markdown reply (KORVANTIS_EXPORT_MB to change
// it) exported as PDF, against the main thread left idle for as long as the
// export took, in the same rounds: the waits the export adds to what the
// machine itself causes. For information, the same reply in the other
// formats (each once), and the same PDF rendered on the main thread itself,
// as the export did before it had a worker: the wait the window then saw.
#include "artifacts/file_dialogs.h"
#include "artifacts/reply_export.h"
#include "artifacts/reply_export_job.h"
#include "bench.h"
#include "fake_agent_home.h"
#include "main_thread_steps.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <malloc.h>

using namespace korvantis;

namespace {

class ScriptedSavePanel : public FileDialogs {
 public:
  QString path;
  QStringList alerts;
  QString saveFileName(const QString&, const QString&, const QString&) override { return path; }
  bool confirm(const QString&, const QString&, const QString&) override { return true; }
  void alert(const QString& title, const QString& text) override { alerts << title + QStringLiteral(": ") + text; }
};

// Gives what earlier rounds freed back to the system and restarts the peak,
// so that each round's growth is its own.
void resetPeak() {
  malloc_trim(0);
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

struct Round {
  double longestStepMs = 0;
  double longestStepCpuMs = 0;
  double totalMs = 0;
  double growthMb = 0;
  qint64 fileBytes = 0;
};

// One export through exportResponse, waited for in an event loop until the
// job is gone (its file written).
Round exportOnce(const QString& text, ExportFormat format, ScriptedSavePanel& panel) {
  QFile::remove(panel.path);
  resetPeak();
  const qint64 before = bench::statusKb("VmRSS:");
  Round round;
  QElapsedTimer timer;
  timer.start();
  {
    bench::MainThreadSteps steps;
    const QPointer<ReplyExportJob> job = exportResponse(text, QStringLiteral("Claude"), format, AppLanguage::en, panel);
    if (job) {
      QEventLoop loop;
      QObject::connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
      loop.exec();
    }
    round.longestStepMs = steps.longestMs();
    round.longestStepCpuMs = steps.longestCpuMs();
  }
  round.totalMs = double(timer.nsecsElapsed()) / 1e6;
  round.growthMb = double(bench::statusKb("VmHWM:") - before) / 1024.0;
  round.fileBytes = QFileInfo(panel.path).size();
  return round;
}

// The probe alone on an idle main thread for `ms`.
double idleLongestStep(double ms) {
  bench::MainThreadSteps steps;
  QEventLoop loop;
  QTimer::singleShot(qMax(1, qRound(ms)), &loop, &QEventLoop::quit);
  loop.exec();
  return steps.longestMs();
}

}  // namespace

KORVANTIS_BENCH(pdf_export_waits) {
  const int megabytes = qEnvironmentVariableIsSet("KORVANTIS_EXPORT_MB")
                            ? std::max(1, qEnvironmentVariableIntValue("KORVANTIS_EXPORT_MB"))
                            : 20;
  const QString reply = QString::fromUtf8(bench::makeMarkdownReply(qsizetype(megabytes) * 1024 * 1024)) +
                        QStringLiteral("\nThe last line of the reply.\n");
  QTemporaryDir dir;
  ScriptedSavePanel panel;

  std::vector<Round> pdfRounds;
  double lastPdfMs = 0;
  const bench::Pair pair = bench::measurePairTimed(
      bench::kMinRounds,
      [&] {
        panel.path = dir.filePath(QStringLiteral("reply.pdf"));
        pdfRounds.push_back(exportOnce(reply, ExportFormat::pdf, panel));
        lastPdfMs = pdfRounds.back().totalMs;
        return pdfRounds.back().longestStepMs;
      },
      [&] { return idleLongestStep(lastPdfMs > 0 ? lastPdfMs : 30000); });
  auto figures = [](const std::vector<Round>& rounds, double Round::*field) {
    std::vector<double> values;
    for (const Round& round : rounds) values.push_back(round.*field);
    return bench::figuresOf(values);
  };
  const bench::Figures pdfTotal = figures(pdfRounds, &Round::totalMs);
  const bench::Figures pdfCpu = figures(pdfRounds, &Round::longestStepCpuMs);
  const bench::Figures pdfGrowth = figures(pdfRounds, &Round::growthMb);
  std::printf("  reply %d MB (%lld characters), PDF %.1f MB; export to the file written median %.0f ms (%.0f-%.0f)\n",
              megabytes, (long long)reply.size(), pdfRounds.back().fileBytes / 1048576.0, pdfTotal.median,
              pdfTotal.min, pdfTotal.max);
  std::printf("  PDF: the main thread's most CPU time between two probe turns median %.2f ms; memory growth median "
              "%.0f MB (%.0f-%.0f)\n",
              pdfCpu.median, pdfGrowth.median, pdfGrowth.min, pdfGrowth.max);
  // For information: the other formats, once each.
  for (ExportFormat format : {ExportFormat::markdown, ExportFormat::txt, ExportFormat::html, ExportFormat::rtf}) {
    panel.path = dir.filePath(QStringLiteral("reply.") + exportFormatFileExtension(format));
    const Round round = exportOnce(reply, format, panel);
    std::printf("  for information: %s export: longest main-thread step %.1f ms, file written after %.0f ms\n",
                qPrintable(exportFormatRawValue(format)), round.longestStepMs, round.totalMs);
  }
  if (!panel.alerts.isEmpty()) std::printf("  unexpected alerts: %s\n", qPrintable(panel.alerts.join(QStringLiteral("; "))));
  {
    // For information: the render on the main thread, as it ran before.
    bench::MainThreadSteps steps;
    const std::optional<QByteArray> pdf = exportPDFData(reply, QStringLiteral("Claude"));
    QEventLoop().processEvents();  // the probe's next turn closes the step
    std::printf("  for information: the same PDF rendered on the main thread: longest step %.0f ms, %lld pages\n",
                steps.longestMs(),
                pdf ? (long long)(pdf->count("/Type /Page") - pdf->count("/Type /Pages")) : -1LL);
  }
  bench::report(QStringLiteral("pdf_export_waits: longest main-thread step, %1 MB reply to PDF vs the main thread "
                               "idle as long")
                    .arg(megabytes),
                pair, QStringLiteral("ms"), 2,
                QStringLiteral("the probe alone on an idle main thread for as long as the export took"));
}
