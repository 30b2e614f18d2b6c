// The diagnostics report: its sections, the version probes through the
// runner, the written file, and the view model's export with its notices.
#include "housekeeping/diagnostics_service.h"
#include "../orchestration/view_model_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// Answers by command: a result, or a failure when the script has none.
class ScriptedRunner : public ProcessRunning {
 public:
  QMap<QString, ProcessCommandResult> answers;  // "binary arg" → result
  QStringList calls;
  // Takes its arguments by value, so the coroutine's frame owns them and a suspended call can't be
  // left with dangling references. The command is recorded before the lookup, so one without an
  // answer is listed in calls too.
  QCoro::Task<ProcessRunOutcome> run(QString command, QStringList arguments, double,
                                     CancelToken) override {
    const QString key = command + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    calls.append(key);
    if (answers.contains(key)) co_return ProcessRunOutcome::success(answers.value(key));
    co_return ProcessRunOutcome::failure(ProcessRunnerError::commandFailedToStart);
  }
  // Fails without recording anything, so a streaming call leaves no trace in calls.
  QCoro::Task<ProcessRunOutcome> runStreaming(QString, QStringList, double, ProcessOutputHandler,
                                              CancelToken) override {
    co_return ProcessRunOutcome::failure(ProcessRunnerError::commandFailedToStart);
  }
};

ProcessCommandResult output(const QString& out, const QString& err = QString(), int code = 0) {
  return ProcessCommandResult{out, err, code};
}

}  // namespace

class DiagnosticsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void queueSectionLimitsAndCleansLines() {
    ManualClock clock;
    QCOMPARE(DiagnosticsService::queueSection({}, clock), QStringLiteral("## Queue snapshot\n- empty"));
    QList<TaskItem> queue;
    // Five more tasks than the report lists. The first two are then shaped to sit one past each
    // length limit and to have, or lack, the optional detail lines.
    for (int i = 0; i < 30; ++i) queue.append(makeTask(TaskState::queued, QStringLiteral("t%1").arg(i)));
    queue[0].text = QString(181, 'a');
    queue[0].progress = 0.4;
    // Without a detail, preview or artifacts a task takes a single line, so the second task's
    // heading is expected directly below, at lines[2].
    queue[0].statusDetail = QString();
    queue[1].text = QStringLiteral("line one\nline two");
    queue[1].statusDetail = QStringLiteral("В очереди");
    queue[1].outputPreview = QString(201, 'p');
    queue[1].artifacts = {TaskArtifact{}, TaskArtifact{}};
    queue[1].phase = TeamTaskPhase::review;
    const QStringList lines = DiagnosticsService::queueSection(queue, clock).split('\n');
    QCOMPARE(lines[1], QStringLiteral("- [В очереди] Agent builtin-claude phase=— progress=40% elapsed=0s eta=—: ") +
                           QString(180, 'a') + QStringLiteral("..."));
    QCOMPARE(lines[2], QStringLiteral("- [В очереди] Agent builtin-claude phase=Ревью progress=0% elapsed=0s eta=—: line one line two"));
    QCOMPARE(lines[3], QStringLiteral("  status: В очереди"));
    QCOMPARE(lines[4], QStringLiteral("  preview: ") + QString(200, 'p') + QStringLiteral("..."));
    QCOMPARE(lines[5], QStringLiteral("  artifacts: 2"));
    // Only a task's first line contains "- [", as its detail lines are indented and carry no
    // bracket. The count is thus the number of tasks listed: 25 of 30.
    QCOMPARE(lines.filter(QStringLiteral("- [")).size(), 25);
  }

  void chatLabelsAndCrashSections() {
    QList<ChatMessage> messages;
    for (int i = 1; i <= 100; ++i) messages.append(makeMessage(MessageRole::user, QString::number(i)));
    const QStringList chat = DiagnosticsService::chatSection(messages).split('\n');
    // The heading and 60 messages. The newest are the ones kept, so of 100 the first shown is
    // number 41.
    QCOMPARE(chat.size(), 61);
    QCOMPARE(chat[1], QStringLiteral("- [user] You: 41"));
    QCOMPARE(DiagnosticsService::chatSection({}), QStringLiteral("## Recent chat\n- empty"));

    // The matching line keeps its own leading blanks and its tab, which is why two more spaces
    // follow the "- ".
    QCOMPARE(DiagnosticsService::labelsSection(QStringLiteral("a.service\n  app-korvantis-12.scope\tx\nb"), QString()),
             QStringLiteral("## Launchctl labels\n-   app-korvantis-12.scope\tx"));
    QCOMPARE(DiagnosticsService::labelsSection(QStringLiteral("a\nb"), QString()),
             QStringLiteral("## Launchctl labels\n- no matching labels"));
    // std::nullopt means that the listing could not be read, and only then is the reason used. A
    // listing without a match gets the other text.
    QCOMPARE(DiagnosticsService::labelsSection(std::nullopt, QStringLiteral("why")),
             QStringLiteral("## Launchctl labels\n- failed to read launchctl: why"));

    TempHome home;
    QCOMPARE(DiagnosticsService::crashSection(home.path() + QStringLiteral("/missing")),
             QStringLiteral("## Recent crash reports\n- unavailable"));
    QCOMPARE(DiagnosticsService::crashSection(home.path()), QStringLiteral("## Recent crash reports\n- none"));
    // Seven dumps dated one day apart. The dates are set by hand because files written in quick
    // succession may get the same time, which would leave the order open. The newest five, 6 down
    // to 2, are expected.
    for (int i = 0; i < 7; ++i) {
      const QString path = home.writeFile(QStringLiteral("dumps/core.korvantis.1000.%1.zst").arg(i), "x");
      QFile file(path);
      file.open(QIODevice::ReadWrite);
      file.setFileTime(QDateTime(QDate(2025, 1, 1 + i), QTime(0, 0), Qt::UTC), QFileDevice::FileModificationTime);
    }
    // Keeps its time of writing, which is later than the dates set above, so it would head the
    // list if the name were not checked.
    home.writeFile(QStringLiteral("dumps/core.other.1000.1.zst"), "x");
    const QStringList crashes = DiagnosticsService::crashSection(home.path() + QStringLiteral("/dumps")).split('\n');
    QCOMPARE(crashes.size(), 6);
    QVERIFY(crashes[1].endsWith(QStringLiteral("core.korvantis.1000.6.zst")));
    QVERIFY(crashes[5].endsWith(QStringLiteral("core.korvantis.1000.2.zst")));
  }

  void exportWritesThePrivateReportAndTellsTheChat() {
    ViewModelFixture f;
    auto runner = std::make_shared<ScriptedRunner>();
    const QList<LocalAgent>& builtIn = LocalAgent::builtInAgents();
    QVERIFY(builtIn.size() >= 2);
    // Some tools print their version to stderr, so the report has to use that when stdout is
    // empty, and drop the line break.
    runner->answers.insert(builtIn[0].binary + QStringLiteral(" --version"), output(QString(), QStringLiteral("tool 1.2\n")));
    // The second agent fails "--version" without output, which leads to a try with "-v". That one
    // also exits with an error but prints text, and the text is used, cut from 300 to 220
    // characters.
    runner->answers.insert(builtIn[1].binary + QStringLiteral(" --version"), output(QString(), QString(), 2));
    runner->answers.insert(builtIn[1].binary + QStringLiteral(" -v"), output(QString(300, 'v'), QString(), 1));
    AppViewModel& vm = f.make(false, [&](ServiceProvider& services) {
      services.diagnosticsService = std::make_unique<DiagnosticsService>(
          runner, DiagnosticsService::Locations{f.home.path(), f.home.path() + QStringLiteral("/none")}, f.clock);
    });
    vm.setAppLanguage(AppLanguage::en);
    vm.chat().setMessages({makeMessage(MessageRole::user, QStringLiteral("hello"))});
    auto first = vm.exportDiagnostics();
    auto second = vm.exportDiagnostics();  // dropped while the first runs
    await(std::move(first));
    await(std::move(second));
    QVERIFY(!vm.isExportingDiagnostics());
    // The greeting and one notice: a second export that was not dropped would have added a third
    // message.
    QCOMPARE(vm.chat().messages().size(), 2);
    const ChatMessage notice = vm.chat().messages().last();
    QCOMPARE(notice.author, QStringLiteral("Diagnostics"));
    QVERIFY(!notice.isError);
    const QString path = *vm.lastDiagnosticsExportPath();
    QCOMPARE(notice.text, QStringLiteral("Report saved: ") + path);
    // The file name uses local time and the report's heading UTC, so the expected name is
    // converted here to hold in any time zone.
    QCOMPARE(QFileInfo(path).fileName(),
             QStringLiteral("diag-") + f.clock.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
                 QStringLiteral(".txt"));
    // The mask covers the group and other bits of Qt's permission flags, so the file, and its
    // folder below, may be open to the owner only.
    QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(QFileInfo(path).path()).permissions() & 0x0077, QFileDevice::Permissions());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(file.readAll());
    QVERIFY(report.startsWith(QStringLiteral("# Korvantis Diagnostics\nGenerated: 2025-03-01T09:30:00Z\nOS: ")));
    QVERIFY(report.contains(QStringLiteral("\nSelected agent: \nAuto route: false\nTest chat: false\n\n## Agent statuses\n\n## Agent CLI versions\n")));
    QVERIFY(report.contains(QStringLiteral(" (") + builtIn[0].binary + QStringLiteral("): tool 1.2\n")));
    QVERIFY(report.contains(QStringLiteral("): ") + QString(220, 'v') + QStringLiteral("...\n")));
    // The modulo keeps the index in range when there are just two agents. There is then no third
    // one without an answer, and the second condition lets the check pass.
    QVERIFY(report.contains(QStringLiteral(" (") + builtIn[2 % builtIn.size()].binary + QStringLiteral("): unavailable")) ||
            builtIn.size() == 2);
    QVERIFY(report.contains(QStringLiteral("## Recent chat\n- [user] You: hello\n\n## Recent crash reports\n- unavailable")));
    QVERIFY(!report.endsWith('\n'));

    // A failure: the reason in the chat and in the error, the old path kept.
    vm.setAppLanguage(AppLanguage::ru);
    QFile::remove(path);
    QDir(f.home.path()).rename(QStringLiteral("Korvantis_Builds"), QStringLiteral("moved"));
    // A plain file now has the name of the report folder, so the folder can't be created and the
    // export has to fail.
    f.home.writeFile(QStringLiteral("Korvantis_Builds"), "a file in the way");
    await(vm.exportDiagnostics());
    QVERIFY(vm.lastDiagnosticsError());
    QCOMPARE(*vm.lastDiagnosticsExportPath(), path);
    QCOMPARE(vm.chat().messages().last().author, QStringLiteral("Диагностика"));
    QCOMPARE(vm.chat().messages().last().text,
             QStringLiteral("Не удалось сохранить отчет: ") + *vm.lastDiagnosticsError());
    QVERIFY(vm.contextCache.isEmpty());
  }
};

QTEST_GUILESS_MAIN(DiagnosticsTest)
#include "tst_diagnostics_service.moc"
