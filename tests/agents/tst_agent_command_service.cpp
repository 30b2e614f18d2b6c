/*
 * Checks the texts that go to a command-line agent and come back from it: the prompt, the command
 * line as shown, and the reply made from the program's output. Most cases are tables of inputs
 * with their exact results, so a changed blank or line break fails a row. One test then takes the
 * whole path with a fake agent: prompt, arguments, a real process run, and the response built from
 * its output. The last checks that services use the runner they were given.
 */
#include "agents/agent_command_service.h"
#include "base/dates.h"
#include "housekeeping/diagnostics_service.h"
#include "model/local_agent.h"
#include "process/mock_process_runner.h"
#include "process/process_tests_common.h"
#include "support/temp_home.h"

#include <QTest>

using namespace korvantis;

namespace {
// The rule text: everything before the task (or before the context header).
QString rulesOf(AppLanguage language) { return AgentCommandService::buildPrompt({}, {}, {}, language); }
}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the slot of
// the same name, which runs once for each row.
class AgentCommandServiceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Pins the rule text by sizes, counts and a few whole lines instead of a full copy. An intended
  // change to the wording means the numbers here have to be worked out again, for both languages.
  void ruleTextIsExact() {
    // Language block + code-writing block + one line break, in UTF-8 bytes.
    const QString english = rulesOf(AppLanguage::en);
    const QString russian = rulesOf(AppLanguage::ru);
    QCOMPARE(english.toUtf8().size(), 520 + 803 + 1);
    QCOMPARE(russian.toUtf8().size(), 782 + 1377 + 1);
    const QStringList lines = english.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4 + 19 + 2);  // the rule text ends with an empty line
    QCOMPARE(lines.first(), QStringLiteral("Reply in English only."));
    QVERIFY(lines[3].contains(QStringLiteral("```htmlpatch\\n<!--FIND-->\\n<old element>")));
    QCOMPARE(lines[4], QStringLiteral("WHEN WRITING SwiftUI CODE FROM SCRATCH:"));
    QCOMPARE(lines[22], QStringLiteral("Multiple FIND/REPLACE/END blocks allowed in one patch. "
                                       "For NEW code from scratch \u2014 full code in ```swift."));
    QVERIFY(english.endsWith(QStringLiteral(".\n\n")));
    QCOMPARE(russian.split(QLatin1Char('\n')).first(), QStringLiteral("Отвечай ТОЛЬКО на русском языке."));
    // Same-length slips the byte counts miss: the dashes are em dashes, and the
    // patch examples keep "\n" as two characters on one line.
    for (const QString& rules : {english, russian}) {
      QCOMPARE(rules.count(QChar(0x2013)), 0);
      QCOMPARE(rules.count(QStringLiteral("\\n")), 6);
    }
    QCOMPARE(english.count(QChar(0x2014)), 3 + 4);
    QCOMPARE(russian.count(QChar(0x2014)), 3 + 5);
  }

  // The expected text holds just what follows the rules. The language travels as an int and is
  // cast back in the test.
  void promptSections_data() {
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("memory");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("afterRules");
    const int en = int(AppLanguage::en);
    const int ru = int(AppLanguage::ru);
    // A null text stands for no context at all, while the next row hands over blanks. Both must
    // leave the message without any heading.
    QTest::newRow("no context") << QString() << QString() << en << QStringLiteral("Do it\n  now");
    QTest::newRow("blank context") << QStringLiteral(" \n\t") << QStringLiteral("\n") << en
                                   << QStringLiteral("Do it\n  now");
    // Blanks around the memory are cut: " M " arrives as "M".
    QTest::newRow("memory only")
        << QString() << QStringLiteral(" M ") << en
        << QStringLiteral("Continue the conversation using the context below.\n\n"
                          "Project memory:\nM\n\nUser message:\nDo it\n  now");
    // Breaks at the ends go, and the one between H1 and H2 stays.
    QTest::newRow("history only")
        << QStringLiteral("\nH1\nH2\n") << QString() << en
        << QStringLiteral("Continue the conversation using the context below.\n\n"
                          "History:\nH1\nH2\n\nUser message:\nDo it\n  now");
    QTest::newRow("both: memory first")
        << QStringLiteral("H") << QStringLiteral("M") << en
        << QStringLiteral("Continue the conversation using the context below.\n\n"
                          "Project memory:\nM\n\nHistory:\nH\n\nUser message:\nDo it\n  now");
    // The headings follow the language; the texts handed in are not touched.
    QTest::newRow("both in Russian")
        << QStringLiteral("H") << QStringLiteral("M") << ru
        << QStringLiteral("Продолжай диалог с учетом контекста ниже.\n\n"
                          "Долгосрочная память проекта:\nM\n\nИстория:\nH\n\n"
                          "Новое сообщение пользователя:\nDo it\n  now");
  }
  void promptSections() {
    QFETCH(QString, history);
    QFETCH(QString, memory);
    QFETCH(int, language);
    QFETCH(QString, afterRules);
    const auto lang = AppLanguage(language);
    // The message is trimmed at its ends but keeps its inner line break and indent, so "Do it\n
    // now" is what each row expects.
    const QString result = AgentCommandService::buildPrompt(
        QStringLiteral("\n\n  Do it\n  now \n"), history.isNull() ? std::nullopt : std::optional(history),
        memory.isNull() ? std::nullopt : std::optional(memory), lang);
    QCOMPARE(result, rulesOf(lang) + afterRules);
  }

  // A part is put in single quotes when it holds a blank or a quote mark, and is otherwise left as
  // it is.
  void commandLine_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sentence quoted") << QStringLiteral("claude")
                                     << QStringList{QStringLiteral("-p"), QStringLiteral("add a form")}
                                     << QStringLiteral("claude -p 'add a form'");
    // A single quote cannot stand inside single quotes. The quoting is closed, the mark is added
    // in double quotes, and the quoting is opened again.
    QTest::newRow("inner single quote") << QStringLiteral("claude") << QStringList{QStringLiteral("don't")}
                                        << QStringLiteral("claude 'don'\"'\"'t'");
    QTest::newRow("double quote without blank") << QStringLiteral("x") << QStringList{QStringLiteral("a\"b")}
                                                << QStringLiteral("x 'a\"b'");
    QTest::newRow("shell characters stay bare")
        << QStringLiteral("x") << QStringList{QStringLiteral("$HOME;|*\\")}
        << QStringLiteral("x $HOME;|*\\");
    // An empty argument is not quoted and shows only as two blanks side by side.
    QTest::newRow("empty argument") << QStringLiteral("x") << QStringList{QString(), QStringLiteral("y")}
                                    << QStringLiteral("x  y");
    QTest::newRow("executable with a blank")
        << QStringLiteral("/opt/my tools/agent") << QStringList{}
        << QStringLiteral("'/opt/my tools/agent'");
    QTest::newRow("line break") << QStringLiteral("x") << QStringList{QStringLiteral("a\nb")}
                                << QStringLiteral("x 'a\nb'");
    // Blanks outside ASCII count too: U+00A0 and U+3000 bring on quotes as a space does.
    QTest::newRow("no-break and ideographic spaces")
        << QStringLiteral("x") << QStringList{QStringLiteral("a\u00A0b"), QStringLiteral("c\u3000d")}
        << QStringLiteral("x 'a\u00A0b' 'c\u3000d'");
  }
  void commandLine() {
    QFETCH(QString, executable);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(AgentCommandService::commandLine(executable, arguments), expected);
  }

  // The rows fix the order of choice: cleaned standard output, then standard error with a "STDERR:
  // " prefix, then a fixed sentence in the chosen language.
  void responseText_data() {
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("expected");
    const int en = int(AppLanguage::en);
    const int ru = int(AppLanguage::ru);
    // A break within a word closes up, so "ans" and "wer" give "answer", while the break after
    // "is:" becomes a blank. The warning is dropped because there is output.
    QTest::newRow("stdout wins and is rejoined")
        << QStringLiteral("\n  The ans\nwer is:\n42 apples.\n") << QStringLiteral("warn") << en
        << QStringLiteral("The answer is: 42 apples.");
    // The reply is the cleaned output, as the chat saw it stream.
    QTest::newRow("stdout cleaned of escapes, carriage returns and noise first")
        << QStringLiteral("\x1b[1;32mBuild\x1b[0m ok\rProgress 10%\rProgress 100%\n"
                          "Thinking\n12,345\nПривет 👋 — 13 files\n\x1b[2K\rtokens used\n")
        << QString() << en << QStringLiteral("Progress 100% Привет 👋 — 13 files");
    // A line drawn again and again shows as the terminal left it.
    QTest::newRow("a progress bar shows its last drawing")
        << QStringLiteral("Indexing [##        ] 10%\rIndexing [#######   ] 70%\r"
                          "Indexing [##########] 100%\nDone.\n")
        << QString() << en << QStringLiteral("Indexing [##########] 100% Done.");
    // After "Saved 3 files." come an erase sequence, two blanks and nothing at all; none of them
    // shows anything, so the sentence stays. The carriage return after "Next." removes nothing
    // either.
    QTest::newRow("a drawing with nothing to show leaves the one before")
        << QStringLiteral("Saved 3 files.\r\x1b[2K\r  \r\r\nNext.\r") << QString() << en
        << QStringLiteral("Saved 3 files.\nNext.");
    // Each carriage return starts a new drawing of the line, so both spinner frames give way to
    // the message drawn last.
    QTest::newRow("a spinner on the standard error")
        << QString() << QStringLiteral("\x1b[36m⠋\x1b[0m working\r\x1b[36m⠙\x1b[0m working\rfailed: no key\r\n")
        << en << QStringLiteral("STDERR: failed: no key");
    // The word counts as noise once its colour codes are gone, which leaves the output empty and
    // lets the error through.
    QTest::newRow("stdout of noise only gives the standard error")
        << QStringLiteral("\x1b[33mthinking\x1b[0m\r\n") << QStringLiteral("\x1b[31mfailed\x1b[0m\r\n") << en
        << QStringLiteral("STDERR: failed");
    QTest::newRow("stderr when stdout is blank") << QStringLiteral(" \n ") << QStringLiteral("\n boom \n")
                                                 << en << QStringLiteral("STDERR: boom");
    // The break stays here, as joining broken lines is for standard output alone.
    QTest::newRow("stderr is not rejoined") << QString() << QStringLiteral("a\nb") << en
                                            << QStringLiteral("STDERR: a\nb");
    QTest::newRow("empty, English") << QString() << QString() << en
                                    << QStringLiteral("Empty response from agent.");
    // An error text of blanks counts as empty.
    QTest::newRow("empty, Russian") << QString() << QStringLiteral("  ") << ru
                                    << QStringLiteral("Пустой ответ от агента.");
  }
  void responseText() {
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, language);
    QFETCH(QString, expected);
    QCOMPARE(AgentCommandService::responseText(out, err, AppLanguage(language)), expected);
  }

  void agentRunThroughTheRunner() {
    test::TempHome home;
    test::FakeTools tools;
    test::installFakeAgent(tools, QStringLiteral("fake-claude"));
    // The fake agent takes its behaviour from these variables, so they must be set before the
    // process starts and inherits them.
    qputenv("FAKE_AGENT_MODE", "reply");
    qputenv("FAKE_AGENT_REPLY", "Here is the fi\nx for you:\n\n```\ncode\n```\n");
    qputenv("FAKE_AGENT_EXIT", "2");
    AgentCommandService service(std::make_shared<ProcessRunner>());

    LocalAgent agent = LocalAgent::builtInAgents().first();
    agent.binary = QStringLiteral("fake-claude");
    const QDateTime startedAt = nowWholeSeconds();
    const QString promptText =
        AgentCommandService::buildPrompt(QStringLiteral("fix it"), std::nullopt, std::nullopt, AppLanguage::en);
    const QStringList arguments = agent.buildArguments(promptText);
    const QString executable = resolveExecutable(agent.binary).value_or(agent.binary);
    // Shows that the search found the fake tool, and that value_or did not fall back to the bare
    // name.
    QCOMPARE(executable, tools.folder() + QStringLiteral("/fake-claude"));
    const QString line = AgentCommandService::commandLine(executable, arguments);
    // The prompt holds blanks and line breaks, so it opens with a quote right after -p.
    QVERIFY(line.startsWith(executable + QStringLiteral(" -p 'Reply in English only.\n")));

    test::Chunks chunks;
    const ProcessRunOutcome outcome =
        test::await(service.runner().runStreaming(executable, arguments, 30, chunks.handler()));
    // ok() says that the run itself worked. The agent's exit code of 2 is read from the result and
    // makes the response unsuccessful below.
    QVERIFY(outcome.ok());
    AgentResponse response{agent.id, agent.name,
                           AgentCommandService::responseText(outcome.result->stdoutText,
                                                             outcome.result->stderrText, AppLanguage::en),
                           outcome.result->exitCode == 0, outcome.result->exitCode, line, startedAt,
                           nowWholeSeconds()};
    // "fi" and "x" join to "fix", while the empty line and the breaks in the fenced code stay. The
    // closing break is cut.
    QCOMPARE(response.text, QStringLiteral("Here is the fix for you:\n\n```\ncode\n```"));
    QCOMPARE(response.exitCode, 2);
    QVERIFY(!response.success);
    // The pieces streamed to the handler add up to the same output that the result holds.
    QCOMPARE(chunks.out, outcome.result->stdoutText);
    // Cleared so that tests run later in this process do not inherit them.
    for (const char* name : {"FAKE_AGENT_MODE", "FAKE_AGENT_REPLY", "FAKE_AGENT_EXIT"}) qunsetenv(name);
  }

  // Compares addresses: both services must hand out the very runner they share, not one of their
  // own. The run then goes through the mock, with no results prepared for it, and still ends well.
  void servicesHoldTheirRunners() {
    auto runner = std::make_shared<MockProcessRunner>();
    AgentCommandService agents(runner);
    DiagnosticsService diagnostics(runner);
    QCOMPARE(&agents.runner(), runner.get());
    QCOMPARE(&diagnostics.runner(), runner.get());
    const ProcessRunOutcome outcome = test::await(diagnostics.runner().run(QStringLiteral("git"), {}, 5));
    QVERIFY(outcome.ok());
  }
};

// Runs on a QCoreApplication, which gives the process runs an event loop and needs no display.
QTEST_GUILESS_MAIN(AgentCommandServiceTest)
#include "tst_agent_command_service.moc"
