// A debate with scripted command-line agents on the manual clock: the
// participants in their finishing order, the judge and its prompt as the
// judge's command line carries it, the verdict's winner, the arena, the
// preview, the reset, and Stop.
#include "preview/preview_window_controller.h"
#include "team_flow_fixture.h"

#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

using Script = ScriptedRunner::Script;

// One scripted run that prints `out`. With a gate, the run stays unfinished until the test calls
// cancel() on it, which is how the tests fix the finishing order; without one, nothing holds it
// back.
Script answer(const QString& out, std::shared_ptr<Gate> gate = {}) {
  return Script({}, ScriptedRunner::output(out), std::move(gate));
}

// The heading carries the name, so comparing the preview with page(who) tells whose page is shown.
QString page(const QString& who) {
  return QStringLiteral("<html><body><h1>Page of ") + who + QStringLiteral(", long enough</h1></body></html>");
}
// The page sits in a fenced html block after some prose, so a test that finds exactly page(who) in
// the preview also proves that the fence and prose were cut away.
QString pageReply(const QString& who) {
  return QStringLiteral("Here:\n```html\n") + page(who) + QStringLiteral("\n```");
}

struct DebateFixture : TeamFlowFixture {
  DebateFixture() {
    // The controller is one object for the whole process: without the reset, panels and a winner
    // left by an earlier test would still be in the arena content checked here.
    PreviewWindowController::shared().resetForTesting();
    vm->agentVM().setOrchestratedMode(true);
  }
  // The coroutine runs at once up to its first suspension, so a caller can check the debate's
  // opening state right after this returns. The rest goes on detached, and the returned flag turns
  // true when it ends.
  std::shared_ptr<bool> startDebate(const QString& task) {
    auto done = std::make_shared<bool>(false);
    run(vm.get(), task, done);
    return done;
  }
  // The task and the flag are taken by value, so the coroutine keeps its own copies after
  // startDebate() has returned. `vm` is a bare pointer: the fixture has to outlive the run.
  static QCoro::Task<> run(AppViewModel* vm, QString task, std::shared_ptr<bool> done) {
    co_await vm->runDebate(task);
    *done = true;
  }
};

}  // namespace

class DebateTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void tooFewAgents() {
    DebateFixture f;
    f.vm->setAppLanguage(AppLanguage::ru);
    // Claude is switched off by the `false`, which leaves one usable agent of the two listed.
    f.vm->agentVM().setLocalAgents({f.agent("Codex"), f.agent("Claude", false)});
    const auto done = f.startDebate("task");
    QVERIFY(runOnClock(f.clock, [&] { return *done; }));
    QCOMPARE(f.texts(), QStringList{"Дебаты: Нужно минимум 2 агента для дебатов."});
    QVERIFY(f.runner->calls.isEmpty());
    QVERIFY(f.vm->taskQueue().isEmpty());
    QVERIFY(!f.vm->agentVM().debateArenaActive());
  }

  // Codex is listed first but finishes last; Claude judges, though it also
  // debated.
  void debateInFinishingOrder() {
    DebateFixture f;
    // "Off" doesn't count: the opening message says 3 agents, and the run ends with four calls,
    // three answers and one verdict.
    f.vm->agentVM().setLocalAgents({f.agent("Codex"), f.agent("Claude"), f.agent("Gemini"), f.agent("Off", false)});
    // A leftover winner, which the start of the debate has to clear before any answer arrives.
    f.vm->agentVM().setDebateWinnerName(QStringLiteral("earlier winner"));
    auto codexGate = std::make_shared<Gate>();
    auto geminiGate = std::make_shared<Gate>();
    const QString verdict = QStringLiteral("## Оценки\n- Claude: ок\n- Gemini: лучше\n- Codex: нет страницы\n\n"
                                           "## Победитель: Gemini\nКрасивее.");
    // Scripts are used up in order: Claude's first call gets the page, its second, as judge, the
    // verdict.
    f.runner->sequences["Claude"] << answer(pageReply("Claude")) << answer(verdict);
    f.runner->sequences["Gemini"] << answer(pageReply("Gemini"), geminiGate);
    f.runner->sequences["Codex"] << answer(QStringLiteral("plain text, no page"), codexGate);
    // Overwritten at each change of the winner, so the clearing at the start doesn't matter: what
    // stays is the time of the verdict.
    qint64 verdictAt = -1;
    QObject::connect(&f.vm->agentVM(), &AgentViewModel::debateWinnerNameChanged, &f.vm->agentVM(),
                     [&] { verdictAt = f.clock.monotonicMs(); });
    const auto done = f.startDebate("Build a landing page");

    QCOMPARE(f.texts().value(0), QStringLiteral("Debate: Debate: 3 agents solving the same task..."));
    QVERIFY(f.vm->agentVM().debateArenaActive());
    QVERIFY(f.vm->agentVM().debateJudgePhase());
    QVERIFY(!f.vm->agentVM().debateWinnerName());
    // Only Claude has no gate, so the one panel is Claude's. Waiting for each panel before opening
    // the next gate fixes the order Claude, Gemini, Codex.
    QVERIFY(runOnClock(f.clock, [&] { return f.vm->agentVM().debateAgentPanels().size() == 1; }));
    geminiGate->cancel();
    QVERIFY(runOnClock(f.clock, [&] { return f.vm->agentVM().debateAgentPanels().size() == 2; }));
    QVERIFY(f.vm->agentVM().debateJudgePhase());
    QCOMPARE(PreviewWindowController::shared().arenaContent().panels.size(), 2);
    QVERIFY(!PreviewWindowController::shared().arenaContent().winnerName);
    codexGate->cancel();
    QVERIFY(runOnClock(f.clock, [&] { return *done; }));

    // The judge's prompt, in Russian whatever the interface language, holds
    // the answers in finishing order.
    const QString expected =
        "Ты судья AI-дебатов. 3 агентов решали одну и ту же задачу. Оцени каждый вариант по качеству, "
        "полноте и дизайну.\n\nЗадача: Build a landing page\n\n"
        "Вариант 1 (Claude):\n" + pageReply("Claude") + "\n\n---\n\n"
        "Вариант 2 (Gemini):\n" + pageReply("Gemini") + "\n\n---\n\n"
        "Вариант 3 (Codex):\nplain text, no page"
        "\n\nФОРМАТ ОТВЕТА:\n## Оценки\n"
        "- Claude: [краткая оценка] ★★★☆☆\n- Gemini: [краткая оценка] ★★★☆☆\n- Codex: [краткая оценка] ★★★☆☆"
        "\n\n## Победитель: [имя агента]\n[Обоснование выбора]";
    // Prompt 0 is Claude's own debate task, prompt 1 the judge's.
    const QStringList claudePrompts = f.runner->promptsOf("Claude");
    QCOMPARE(claudePrompts.size(), 2);
    QVERIFY2(claudePrompts.at(1).contains(expected), qPrintable(claudePrompts.at(1).right(900)));
    QCOMPARE(f.runner->calls.size(), 4);

    QCOMPARE(f.textsBy("Debate"), (QStringList{"Debate: 3 agents solving the same task...",
                                               "Judge evaluating responses...",
                                               "Debate complete. Verdict above ⬆️"}));
    // The scores name all three agents, Claude first; the name has to come from the winner line.
    QCOMPARE(f.vm->agentVM().debateWinnerName(), QStringLiteral("Gemini"));
    QCOMPARE(PreviewWindowController::shared().arenaContent().winnerName, QStringLiteral("Gemini"));
    QCOMPARE(f.vm->previewManager().previewHTML(), page("Gemini"));
    QVERIFY(!f.vm->agentVM().debateJudgePhase());
    // Four tasks: three answers, then the judge's, which is selected.
    QCOMPARE(f.vm->taskQueue().size(), 4);
    QCOMPARE(f.vm->taskQueue().first().text, QStringLiteral("Judge: evaluating variants"));
    QCOMPARE(f.vm->selectedTaskID(), f.vm->taskQueue().first().id);

    // The arena's active state ends 2.5 s later on the clock.
    QVERIFY(f.vm->agentVM().debateArenaActive());
    // The clock may have moved on since the verdict, so only the remainder is added: with a
    // verdict at 100 and the clock at 120, it advances 2479, to 2599. One more millisecond
    // completes the 2500.
    f.clock.advance(verdictAt + 2499 - f.clock.monotonicMs());
    QCoreApplication::processEvents();
    QVERIFY(f.vm->agentVM().debateArenaActive());
    f.clock.advance(1);
    QTRY_VERIFY(!f.vm->agentVM().debateArenaActive());
    QCOMPARE(f.vm->agentVM().debateAgentPanels().size(), 2);  // kept until the next debate
  }

  // Codex judges (no Claude) and finishes after Code, whose page arrives
  // first; Codex has no page.
  void verdicts_data() {
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("judgeFails");
    QTest::addColumn<QString>("winner");  // "" for none
    QTest::addColumn<QString>("preview");
    const QString codePage = page("Code");
    // "Code" is also the start of "Codex", so names have to match as whole words. Codex has no
    // page, so the preview stays on Code's even when Codex wins.
    QTest::newRow("Codex named; Code no part of it")
        << "## Победитель: Codex\nCode was close." << false << "Codex" << codePage;
    // The winner is reported in the agent's listed spelling, not the verdict's capitals.
    QTest::newRow("every name in the scores")
        << "## Оценки\n- Code: хорошо\n- Codex: отлично\n\n## Winner: CODEX" << false << "Codex" << codePage;
    QTest::newRow("a name in any case") << "The winner is code." << false << "Code" << codePage;
    QTest::newRow("no winner line") << "Codex did best; Code was fine." << false << "" << codePage;
    // The name in the later paragraph doesn't count, as it's outside the winner line.
    QTest::newRow("winner line naming nobody") << "Winner: neither of them.\n\nCodex did well." << false << "" << codePage;
    QTest::newRow("failed judge") << "Codex crashed" << true << "" << codePage;
    // A page inside the verdict replaces the winner's own page in the preview.
    QTest::newRow("verdict with its own page")
        << "Winner: Code\n```html\n" + page("Judge") + "\n```" << false << "Code" << page("Judge");
  }
  void verdicts() {
    QFETCH(QString, verdict);
    QFETCH(bool, judgeFails);
    QFETCH(QString, winner);
    QFETCH(QString, preview);
    DebateFixture f;
    f.vm->agentVM().setLocalAgents({f.agent("Codex"), f.agent("Code")});
    auto codexGate = std::make_shared<Gate>();
    // Codex's second script is its run as judge; exit code 1 makes that run fail.
    f.runner->sequences["Codex"] << answer("no page here", codexGate)
                                 << Script({}, ScriptedRunner::output(verdict, judgeFails ? 1 : 0));
    f.runner->sequences["Code"] << answer(pageReply("Code"));
    const auto done = f.startDebate("task");
    // Code's answer is taken (its page shown) before Codex's run ends: the
    // end of a run is followed by work off the main thread (the page looked
    // for), and the answers go in the order that they are taken.
    QVERIFY(runOnClock(f.clock, [&] { return f.vm->agentVM().debateAgentPanels().size() == 1; }));
    QCOMPARE(f.runner->finished, QStringList{"Code"});
    codexGate->cancel();
    QVERIFY(runOnClock(f.clock, [&] { return *done; }));
    QCOMPARE(f.runner->promptsOf("Codex").size(), 2);
    // Code comes first in the prompt although Codex is listed first.
    QVERIFY(f.runner->promptsOf("Codex").at(1).contains("Вариант 1 (Code):\n"));
    QCOMPARE(f.vm->agentVM().debateWinnerName().value_or(QString()), winner);
    QCOMPARE(PreviewWindowController::shared().arenaContent().winnerName.value_or(QString()), winner);
    QCOMPARE(f.vm->previewManager().previewHTML(), preview);
    // The closing message is the same in every row, even with a failed judge or no winner.
    QCOMPARE(f.textsBy("Debate").last(), QStringLiteral("Debate complete. Verdict above ⬆️"));
  }

  // Stop during the answers: no judge, no verdict, the arena closes.
  void stoppedDebate() {
    DebateFixture f;
    f.vm->agentVM().setLocalAgents({f.agent("Claude"), f.agent("Gemini")});
    auto gate = std::make_shared<Gate>();
    // The verdict is scripted although it must never be used: a judge started by mistake would
    // show up as a third call.
    f.runner->sequences["Claude"] << answer(pageReply("Claude")) << answer("Winner: Claude");
    f.runner->sequences["Gemini"] << answer(pageReply("Gemini"), gate);
    f.send("Build it");
    QVERIFY(runOnClock(f.clock, [&] { return f.vm->agentVM().debateAgentPanels().size() == 1; }));
    f.vm->cancelSend();
    QVERIFY(runOnClock(f.clock, [&] { return !f.vm->agentVM().debateArenaActive(); }));
    // Gives a late judge 50 turns of the event loop and 1000 ms of clock time to appear before the
    // checks below.
    for (int i = 0; i < 50; ++i) {
      QCoreApplication::processEvents();
      f.clock.advance(20);
    }
    QCOMPARE(f.runner->calls.size(), 2);
    QCOMPARE(f.textsBy("Debate"), QStringList{"Debate: 2 agents solving the same task..."});
    QVERIFY(!f.vm->agentVM().debateJudgePhase());
    QVERIFY(!f.vm->agentVM().debateWinnerName());
  }
};

// Runs on a QCoreApplication, so no test here may create a widget.
QTEST_GUILESS_MAIN(DebateTest)
#include "tst_debate.moc"
