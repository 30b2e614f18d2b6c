// The terminal session against a real pseudo-terminal and real shells.
#include "process/terminal_session.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace korvantis;

namespace {

// Runs the pending deleteLater() calls first, since an object waiting for its deletion may still
// hold a descriptor. The number means something only beside another one from this same function.
int openDescriptorCount() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return int(QDir(QStringLiteral("/proc/self/fd")).count());
}

// The count once shells of earlier tests have been reaped.
int settledDescriptorCount() {
  // Samples every 50 ms until two neighbouring samples agree. Agreement counts only from the third
  // round on, so a count that has not begun to fall yet is not taken as settled: with 14, 14, 12,
  // 12 the first match is passed over and 12 is returned. After 50 rounds, about 2.5 s, the last
  // sample is returned as it is.
  int count = openDescriptorCount();
  for (int i = 0; i < 50; ++i) {
    QTest::qWait(50);
    const int next = openDescriptorCount();
    if (next == count && i >= 2) break;
    count = next;
  }
  return count;
}

// A process that has ended keeps its /proc entry until its parent reaps it, so true here means
// reaped and not merely dead. A pid of 0 or less gives false, so a shell that never started cannot
// pass for one that is gone.
bool processGone(qint64 pid) {
  return pid > 0 && !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Collects everything a session shows.
struct Screen {
  QString text;
  int notices = 0;
  explicit Screen(TerminalSession& session) {
    QObject::connect(&session, &TerminalSession::outputChunks, [this](const StyledText& chunk) {
      const QString plain = chunk.plainText();
      text += plain;
      // Only a chunk that consists of the notice alone is counted; a notice joined to other output
      // would be missed.
      if (plain == TerminalSession::endedNotice()) ++notices;
    });
  }
};

}  // namespace

// Most tests start a real shell and wait on its output with a timeout. Markers are written as
// shell arithmetic, such as $((40+2)), because the terminal echoes the typed line: the computed
// form can only come from the command having run.
class TestTerminalSession : public QObject {
  Q_OBJECT
  std::unique_ptr<test::TempHome> home_;

 private Q_SLOTS:
  void init() {
    home_ = std::make_unique<test::TempHome>();
    // A home of its own: no start-up files but an empty one, so zsh asks nothing.
    home_->writeFile(QStringLiteral(".zshrc"), "PS1='$ '\n");
  }
  void cleanup() { home_.reset(); }

  // Both rows run the same checks, so nothing here may depend on one shell's own syntax.
  void shellSeesItsEnvironmentAndWindow_data() {
    QTest::addColumn<QString>("shell");
    QTest::newRow("zsh") << QStringLiteral("/bin/zsh");
    QTest::newRow("sh") << QStringLiteral("/bin/sh");
  }
  void shellSeesItsEnvironmentAndWindow() {
    QFETCH(QString, shell);
    // TERM and COLORTERM get values the session has to replace, the probe one it has to pass on.
    // All three are set before start(), so the shell could inherit them.
    qputenv("TERM", "dumb");
    qputenv("COLORTERM", "none");
    qputenv("KORVANTIS_PROBE", "kept");
    TerminalSession session;
    Screen screen(session);
    session.start(shell);
    QVERIFY(session.isRunning());
    QVERIFY(session.masterFD() >= 0);
    // The echoed line still holds "$TERM" and the other names unexpanded, so the values looked for
    // below come from the shell. stty prints rows before columns.
    session.send(
        QStringLiteral("echo \"T=$TERM C=$COLORTERM P=$KORVANTIS_PROBE L=$LANG\"; stty size\n"));
    // The size is printed last, so once it is there the line with the variables has arrived too
    // and needs no wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(screen.text.contains(QStringLiteral("50 220")), 10000);
    QVERIFY2(screen.text.contains(QStringLiteral("T=xterm-256color C=truecolor P=kept L=")),
             qPrintable(screen.text));
    QVERIFY(
        QRegularExpression(QStringLiteral("L=(en_US|C)\\.UTF-8")).match(screen.text).hasMatch());
    session.stop();
    qunsetenv("KORVANTIS_PROBE");
  }

  // ^C reaches the foreground job: the shell owns the terminal as its
  // controlling terminal.
  void interruptStopsForegroundJob() {
    TerminalSession session;
    Screen screen(session);
    session.start(QStringLiteral("/bin/zsh"));
    session.send(QStringLiteral("sleep 30\n"));
    // Gives the shell time to make sleep the foreground job; an interrupt sent earlier would hit
    // the shell itself.
    QTest::qWait(300);
    session.send(QStringLiteral("\x03"));
    session.send(QStringLiteral("echo done-$((40+2))\n"));
    // The limit is far below the 30 seconds of the sleep, so the marker cannot appear just because
    // the sleep ran out.
    QTRY_VERIFY_WITH_TIMEOUT(screen.text.contains(QStringLiteral("done-42")), 5000);
    session.stop();
  }

  void shellExitPostsNoticeOnce() {
    TerminalSession session;
    Screen screen(session);
    // Connected before start(), so that the change to running is counted as well.
    QSignalSpy running(&session, &TerminalSession::isRunningChanged);
    session.start(QStringLiteral("/bin/zsh"));
    const qint64 pid = session.processId();
    // The output (unlike the echoed command line) holds "last-42-words".
    session.send(QStringLiteral("echo last-$((6*7))-words\nexit\n"));
    QTRY_COMPARE_WITH_TIMEOUT(screen.notices, 1, 10000);
    QVERIFY(!session.isRunning());
    // Only the text in front of the notice is searched: the shell's last output has to be shown
    // before the session reports its end.
    const qsizetype notice = screen.text.indexOf(TerminalSession::endedNotice());
    QVERIFY2(screen.text.left(notice).contains(QStringLiteral("last-42-words")),
             qPrintable(screen.text));
    QTRY_VERIFY(processGone(pid));
    // Input after the end is dropped and not tracked.
    session.send(QStringLiteral("abc"));
    QVERIFY(session.inputLineBuffer().isEmpty());
    // Leaves time for a second notice to turn up before the counts are compared.
    QTest::qWait(100);
    QCOMPARE(screen.notices, 1);
    QCOMPARE(running.count(), 2);  // true, then false once
  }

  void startWhileRunningChangesNothing() {
    TerminalSession session;
    session.start(QStringLiteral("/bin/sh"));
    const int fd = session.masterFD();
    const qint64 pid = session.processId();
    // Made after the first start(), so it sees the chunks delivered from the second start() on.
    // The same descriptor and pid show that neither the terminal nor the shell was replaced.
    QSignalSpy chunks(&session, &TerminalSession::outputChunks);
    session.start(QStringLiteral("/bin/sh"));
    QCOMPARE(session.masterFD(), fd);
    QCOMPARE(session.processId(), pid);
    for (const QList<QVariant>& args : chunks)
      QVERIFY(!args.first().value<StyledText>().plainText().contains(QStringLiteral("Failed")));
    session.stop();
  }

  // Stop twice, restart after the shell ended, start and stop again: every
  // terminal and watcher is closed and every shell reaped.
  void stopAndRestartLeakNothing() {
    // Taken before the session exists and after earlier shells have settled, so the final
    // comparison can ask for exactly this number.
    const int before = settledDescriptorCount();
    QList<qint64> pids;
    {
      // The inner scope destroys the session before the descriptors are counted; the pids are kept
      // outside it to be checked afterwards.
      TerminalSession session;
      Screen screen(session);
      session.start(QStringLiteral("/bin/sh"));
      pids << session.processId();
      session.stop();
      session.stop();
      QCOMPARE(session.masterFD(), -1);
      QVERIFY(!session.isRunning());

      session.start(QStringLiteral("/bin/sh"));
      pids << session.processId();
      session.send(QStringLiteral("exit\n"));
      // Although a stop() came before, the count is 1 here, and it is 2 after the last stop():
      // three shells, two notices. The stop() that is followed at once by a restart adds none.
      QTRY_VERIFY_WITH_TIMEOUT(!session.isRunning() && screen.notices == 1, 10000);
      QVERIFY(session.masterFD() >= 0);  // an ended session keeps its terminal until restart

      session.start(QStringLiteral("/bin/sh"));
      pids << session.processId();
      QVERIFY(session.isRunning());
      session.stop();
      QTRY_COMPARE_WITH_TIMEOUT(screen.notices, 2, 10000);
    }
    for (qint64 pid : pids) QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 5000);
    QTRY_COMPARE(openDescriptorCount(), before);
  }

  // No stop() is called, so the destructor alone has to end the shell and close the terminal.
  void releasingARunningSessionEndsTheShell() {
    const int before = settledDescriptorCount();
    qint64 pid = 0;
    {
      TerminalSession session;
      session.start(QStringLiteral("/bin/zsh"));
      pid = session.processId();
    }
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 5000);
    QTRY_COMPARE(openDescriptorCount(), before);
  }

  void missingShellIsReportedAndNotRunning() {
    const int before = settledDescriptorCount();
    TerminalSession session;
    Screen screen(session);
    // The checks below do not wait: the failure must be shown as output, and what was opened for
    // the attempt closed, by the time start() returns.
    session.start(QStringLiteral("/nonexistent/shell"));
    QVERIFY(!session.isRunning());
    QCOMPARE(session.masterFD(), -1);
    QVERIFY(screen.text.startsWith(QStringLiteral("Failed to start /nonexistent/shell: ")));
    QCOMPARE(openDescriptorCount(), before);
    session.send(QStringLiteral("ls\n"));  // dropped
    QVERIFY(session.inputLineBuffer().isEmpty());
  }

  void clearSequenceAsksToClear() {
    TerminalSession session;
    QSignalSpy clears(&session, &TerminalSession::clearScreen);
    session.start(QStringLiteral("/bin/sh"));
    // The backslash is doubled for C++, so the shell's printf receives \033 and makes the escape
    // byte. The echoed line holds only the printable characters.
    session.send(QStringLiteral("printf '\\033[2J'\n"));
    QTRY_VERIFY_WITH_TIMEOUT(clears.count() >= 1, 10000);
    session.stop();
  }

  // A character whose bytes arrive in two reads is shown whole.
  void characterSplitBetweenReadsSurvives() {
    test::FakeTools tools(false);
    // Octal 303 and 251 are the bytes C3 and A9, which together are U+00E9 in UTF-8. The pause
    // puts them into separate reads, so the session must hold C3 back until A9 arrives.
    const QString shell = tools.add(QStringLiteral("split-shell"),
                                    "printf 'a\\303'; sleep 0.3; printf '\\251b\\n'\n");
    TerminalSession session;
    Screen screen(session);
    QSignalSpy chunks(&session, &TerminalSession::outputChunks);
    session.start(shell);
    QTRY_VERIFY_WITH_TIMEOUT(screen.text.contains(QStringLiteral("b")), 5000);
    QVERIFY2(screen.text.startsWith(QStringLiteral("a\u00e9b")), qPrintable(screen.text));
    QVERIFY(chunks.count() >= 2);  // it did arrive in two pieces
    session.stop();
  }

  // Output made only of a clear-screen sequence asks to clear and shows nothing.
  void pureEscapeOutputSendsOnlyClear() {
    test::FakeTools tools(false);
    // Replacing the script by sleep keeps the session alive, so no ended notice adds a chunk to
    // the count of zero below.
    const QString shell =
        tools.add(QStringLiteral("clear-shell"), "printf '\\033[2J'; exec sleep 5\n");
    TerminalSession session;
    QSignalSpy clears(&session, &TerminalSession::clearScreen);
    QSignalSpy chunks(&session, &TerminalSession::outputChunks);
    session.start(shell);
    QTRY_COMPARE_WITH_TIMEOUT(clears.count(), 1, 5000);
    QCOMPARE(chunks.count(), 0);
    session.stop();
  }

  // A clear erases what came before it: output read before the read that
  // holds the clear sequence is never shown after the clear, however fast
  // it arrives.
  void clearErasesEarlierReads() {
    test::FakeTools tools(false);
    // At 4096 bytes a read, 60000 characters take at least 15 reads, all but the last of which
    // must be gone after the clear. That last read also holds the sequence itself, which is why
    // fewer than 4096 are allowed.
    const QString shell = tools.add(
        QStringLiteral("flood-shell"),
        "x=$(head -c 60000 /dev/zero | tr '\\0' x); printf '%s\\033[2Jafter' \"$x\"; exec sleep 5\n");
    TerminalSession session;
    QString shown;
    int clears = 0;
    // Empties the collected text as a view would, so the order in which the two signals arrive
    // decides what is left.
    connect(&session, &TerminalSession::clearScreen, this, [&] {
      shown.clear();
      ++clears;
    });
    connect(&session, &TerminalSession::outputChunks, this,
            [&](const StyledText& chunk) { shown += chunk.plainText(); });
    session.start(shell);
    QTRY_VERIFY_WITH_TIMEOUT(shown.endsWith(QStringLiteral("after")), 5000);
    QCOMPARE(clears, 1);
    // At most the one read of 4096 bytes that holds the sequence.
    QVERIFY2(shown.count(QLatin1Char('x')) < 4096, qPrintable(QString::number(shown.size())));
    session.stop();
  }

  void typedLinesReportTheirProgram() {
    TerminalSession session;
    QSignalSpy entered(&session, &TerminalSession::commandEntered);
    session.start(QStringLiteral("/bin/sh"));
    // Assignments are skipped and the path is cut, leaving "true". The checks do not wait for the
    // shell: send() tracks the line itself.
    session.send(QStringLiteral("A=1 B=2 /usr/bin/true -x\r"));
    QVERIFY(session.inputLineBuffer().isEmpty());
    // An empty line, a blank one and one with only an assignment name no program. The backspace
    // that follows meets an empty buffer, and the next one turns "lsx" into "ls".
    session.send(QStringLiteral("\r   \rA=1\r"));
    session.send(QStringLiteral("\x7f"));
    session.send(QStringLiteral("lsx\x7f\r"));
    session.send(QStringLiteral("l"));
    QCOMPARE(session.inputLineBuffer(), QStringLiteral("l"));
    session.send(QStringLiteral("\x7f"));
    QStringList names;
    for (const QList<QVariant>& args : entered) names << args.first().toString();
    QCOMPARE(names, (QStringList{QStringLiteral("true"), QStringLiteral("ls")}));
    session.stop();
  }

  void commandName_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");  // "-" for none
    QTest::newRow("plain") << "git status"
                           << "git";
    QTest::newRow("assignments and path") << "A=1 B=2 /usr/local/bin/claude --x"
                                          << "claude";
    QTest::newRow("tabs") << "\tcodex\t-h"
                          << "codex";
    QTest::newRow("trailing slash") << "./tools/run/"
                                    << "run";
    QTest::newRow("assignments only") << "A=1 B=2"
                                      << "-";
    QTest::newRow("empty") << ""
                           << "-";
    QTest::newRow("blanks") << "   "
                            << "-";
  }
  void commandName() {
    QFETCH(QString, line);
    QFETCH(QString, name);
    // A missing name becomes "-" so that one column can hold both outcomes; no row may therefore
    // expect a program called "-".
    const std::optional<QString> got = TerminalSession::commandName(line);
    QCOMPARE(got.value_or(QStringLiteral("-")), name);
  }
};

QTEST_GUILESS_MAIN(TestTerminalSession)
#include "tst_terminal_session.moc"
