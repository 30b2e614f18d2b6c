// The road of a task through the view model, with scripted agents: sending,
// slash commands, execution outcomes, tool calls, the test loop and the
// debate's operations.
#include "agents/mcp_server.h"
#include "base/frame_step.h"
#include "base/ids.h"
#include "base/text.h"
#include "orchestration/reply_worker.h"
#include "road_fixture.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTest>
#include <algorithm>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// A tool server that records its calls.
class RecordingServer : public MCPServer {
 public:
  // The router is offered "echo" and "run_shell" and nothing else, so a call to "missing" has no
  // server to go to, while "run_shell" is a known tool that a guardrail can still refuse.
  QList<MCPTool> tools() const override {
    return {MCPTool{QStringLiteral("echo"), QStringLiteral("Echo"), {}},
            MCPTool{QStringLiteral("run_shell"), QStringLiteral("Shell"), {}}};
  }
  // The call is recorded before the reply is made, so a tool refused earlier on the road leaves no
  // trace in calls. The parameters are taken by value, which keeps them alive in the coroutine's
  // own frame.
  QCoro::Task<MCPToolResult> call(QString tool, MCPArguments arguments, CancelToken) const override {
    calls->append(MCPToolCall{tool, arguments});
    co_return MCPToolResult{tool, true, QStringLiteral("echoed ") + arguments.value("text")};
  }
  // Held through a pointer because call() is const: the pointer may not change there, but the list
  // it points to may. A test reads the list through its own handle on the server after the run.
  std::shared_ptr<QList<MCPToolCall>> calls = std::make_shared<QList<MCPToolCall>>();
};

// Despite the name, the state is the caller's choice: slashCommands also makes a running task with
// it, to show that "/retry" passes over one.
TaskItem finishedTask(TaskState state, const QString& text, const LocalAgent& agent) {
  TaskItem t = makeTask(state, text);
  t.agent = agent;
  return t;
}

// Holds the reply worker busy from its making until letGo(): what the run
// hands it waits meanwhile.
class HeldReplyWorker {
 public:
  // Both semaphores start at zero. The job handed to the worker releases held_ to say it has
  // begun, then blocks on release_. It captures this, so the object must stay alive until letGo()
  // has been called and the worker has left the job; the tests call replyWorker().waitForIdle()
  // for that.
  HeldReplyWorker() {
    replyWorker().run([this] {
      held_.release();
      release_.acquire();
    });
    // Returns once the worker is inside the job. From here on, whatever a run hands to the worker
    // finds it occupied, with no race between the test and the worker's thread.
    held_.acquire();
  }
  // Gives the single permit that the blocked job waits for. It does not wait for the job or for
  // the work queued behind it; a caller that needs those done waits for the worker to be idle.
  void letGo() { release_.release(); }

 private:
  QSemaphore held_, release_;
};

}  // namespace

// Each test builds its own RoadFixture and scripts its agents by name: the pieces to stream, the
// outcome, and optionally a gate that holds the end of the run until cancel() is called on it.
// Time is the fixture's clock, moved by advance() or by runUntil(); the QTRY macros turn the event
// loop in real time and leave that clock where it is. A wait for something paced by the clock
// therefore needs runUntil().
class RoadViewModelTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // One draft is followed to three places that treat it differently. The chat trims the blanks at
  // its ends but keeps the colour codes and the NUL; the agent's prompt has those removed and the
  // attachment added; the queue keeps the raw text with the attachment.
  void sendRoutesCleansAndRecords() {
    RoadFixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    const LocalAgent writer = RoadFixture::agent("writer", {"docs"});
    const LocalAgent coder = RoadFixture::agent("coder", {"refactor"});
    f.vm->agentVM().setLocalAgents({writer, coder});
    // The word "refactor" in the draft matches the coder's list. The writer stands first among the
    // agents, so simply taking the first one would fail the test.
    f.vm->agentVM().setAutoRoute(true);
    // The streamed pieces differ from the output on purpose: the chat must end with "Done
    // refactoring.", which shows that the final output replaces what was streamed.
    f.runner->scripts["coder"] = {{"Working", " on it\n"}, ScriptedRunner::output("Done refactoring.")};
    f.vm->chat().setAttachedFiles({AttachedFile{newUuid(), "notes.md", 5, QStringLiteral("hello"), std::nullopt, std::nullopt}});
    f.vm->chat().setDraftTask(QStringLiteral("  refactor \x1B[31mthis\x1B[0m") + QChar(u'\0') + QStringLiteral(" \n"));
    f.vm->sendTask();
    // Waits for the sending flag and the task's state together, as either alone could be seen too
    // early. The queue is tested for emptiness before first(), which must not be called on an
    // empty list.
    QVERIFY(runUntil(f.clock, [&] {
      return !f.vm->isSending() && !f.vm->taskQueue().isEmpty() &&
             f.vm->taskQueue().first().state == TaskState::done;
    }));

    const QList<ChatMessage> messages = f.vm->chat().messages();
    QCOMPARE(messages.at(0).author, QStringLiteral("You"));
    QCOMPARE(messages.at(0).text, QStringLiteral("refactor \x1B[31mthis\x1B[0m") + QChar(u'\0'));
    QCOMPARE(messages.at(0).attachments.size(), 1);
    QCOMPARE(messages.at(1).text, QStringLiteral("Task routed to coder."));
    QCOMPARE(messages.at(2).author, QStringLiteral("coder"));
    QCOMPARE(messages.at(2).text, QStringLiteral("Done refactoring."));
    QCOMPARE(f.vm->chat().draftTask(), QString());
    QVERIFY(f.vm->chat().attachedFiles().isEmpty());

    // The agent got the cleaned text with the attachments block, once.
    QCOMPARE(f.runner->calls.size(), 1);
    // The prompt is the last argument of the agent's command line; the other tests that look into
    // a prompt read it from there too.
    const QString prompt = f.runner->calls.first().arguments.last();
    QVERIFY(prompt.contains(QStringLiteral("refactor this\n\n--- notes.md (5 B) ---\nhello\n---")));
    QCOMPARE(f.runner->calls.first().timeout, 600.0);
    // The queue names the task with the raw text and the block.
    QVERIFY(f.vm->taskQueue().first().text.startsWith(QStringLiteral("refactor \x1B[31mthis")));
  }

  // Three sends that must not start a run: one blocked by a guardrail, one with a blank draft, and
  // one made while another is running. In the first and the last the draft must survive, so that
  // the user loses nothing typed.
  void blockedOrIgnoredSendsChangeNothing() {
    RoadFixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    f.vm->agentVM().setLocalAgents({RoadFixture::agent("coder")});
    // The secret is in the attached file and not in the draft, so the guardrail has to look at the
    // attachments as well as at the typed text.
    const QList<AttachedFile> files{AttachedFile{newUuid(), "env.txt", 20, QStringLiteral("password = hunter2!"), std::nullopt, std::nullopt}};
    f.vm->chat().setAttachedFiles(files);
    f.vm->chat().setDraftTask(QStringLiteral("deploy it"));
    f.vm->sendTask();
    QTRY_VERIFY(!f.vm->chat().messages().isEmpty());
    QCOMPARE(f.texts(), QStringList{"Guardrails: Guardrail: secret detected (credential value). Task blocked."});
    QCOMPARE(f.vm->chat().draftTask(), QStringLiteral("deploy it"));
    QCOMPARE(f.vm->chat().attachedFiles(), files);
    QVERIFY(!f.vm->isSending());
    QVERIFY(f.runner->calls.isEmpty());

    // A blank draft sends nothing.
    f.vm->chat().setAttachedFiles({});
    // The attachments were cleared just before, so whitespace is all this send has.
    f.vm->chat().setDraftTask(QStringLiteral(" \n "));
    f.vm->sendTask();
    // Gives a send that wrongly started a turn of the event loop in which to show itself. The one
    // message counted next is the guardrail's from the case above.
    QCoreApplication::processEvents();
    QCOMPARE(f.vm->chat().messages().size(), 1);

    // While a send runs, another is ignored and its draft stays.
    auto gate = std::make_shared<Gate>();
    // The gate keeps this run unfinished, so the sending flag is still set when the second send is
    // tried.
    f.runner->scripts["coder"] = {{}, ScriptedRunner::output("ok"), gate};
    f.vm->chat().setDraftTask(QStringLiteral("first"));
    f.vm->sendTask();
    QTRY_COMPARE(f.runner->calls.size(), 1);
    f.vm->chat().setDraftTask(QStringLiteral("second"));
    f.vm->sendTask();
    QCOMPARE(f.vm->chat().draftTask(), QStringLiteral("second"));
    // Opens the gate and lets the first run end. The call count stays at one afterwards, so the
    // second send was dropped and not put aside for later.
    gate->cancel();
    QTRY_VERIFY(!f.vm->isSending());
    QCOMPARE(f.runner->calls.size(), 1);
  }

  // The commands here take effect inside sendTask() itself, so their results are compared straight
  // after it, without waiting. The unknown command at the end becomes a real run and needs a wait.
  void slashCommands() {
    RoadFixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    const LocalAgent coder = RoadFixture::agent("coder");
    f.vm->agentVM().setLocalAgents({coder});
    // Capitals and trailing words are both accepted: "/CLEAR everything" is still the clear
    // command. The notice is written after the clearing, which is why it is the one message left.
    f.vm->chat().setDraftTask(QStringLiteral("/CLEAR everything"));
    f.vm->sendTask();
    QCOMPARE(f.texts(), QStringList{"System: Chat cleared."});
    QCOMPARE(f.vm->chat().draftTask(), QString());

    // "/retry" loads the newest finished task.
    f.vm->setTaskQueue({finishedTask(TaskState::running, "now", coder), finishedTask(TaskState::failed, "newest", coder),
                        finishedTask(TaskState::done, "oldest", coder)});
    // The queue holds its newest task first. The running task at the front is skipped, and the
    // failed one behind it is taken before the older done one. Its text goes into the draft
    // without being sent, hence the empty list of calls.
    f.vm->chat().setDraftTask(QStringLiteral("/retry"));
    f.vm->sendTask();
    QCOMPARE(f.vm->chat().draftTask(), QStringLiteral("newest"));
    QCOMPARE(f.texts().last(), QStringLiteral("System: Task loaded — press Enter."));
    QVERIFY(f.runner->calls.isEmpty());

    // "/prod" switches to development too; "/dev" without developer tools does not.
    f.vm->assignExecutionProfile(ExecutionProfile::production);
    f.vm->chat().setDraftTask(QStringLiteral("/prod"));
    f.vm->sendTask();
    QCOMPARE(f.vm->executionProfile(), ExecutionProfile::development);
    QCOMPARE(f.texts().last(), QStringLiteral("Guardrails: Development mode enabled."));
    f.vm->setAppLanguage(AppLanguage::ru);
    f.vm->assignExecutionProfile(ExecutionProfile::production);
    // The profile was put back to production just before, because "/prod" had moved it to
    // development. The refusal must leave it at production and be worded in the language chosen
    // above.
    f.vm->chat().setDraftTask(QStringLiteral("/dev"));
    f.vm->sendTask();
    QCOMPARE(f.vm->executionProfile(), ExecutionProfile::production);
    QCOMPARE(f.texts().last(), QStringLiteral("System: Команда недоступна в пользовательском режиме."));

    // An unknown command is an ordinary task, slash included.
    f.runner->scripts["coder"] = {{}, ScriptedRunner::output("ok")};
    // The language is Russian since the "/dev" case, so the user's message is found below under
    // the author "Вы".
    f.vm->chat().setDraftTask(QStringLiteral("/deploy now"));
    f.vm->sendTask();
    QTRY_VERIFY(!f.vm->isSending() && f.runner->calls.size() == 1);
    QVERIFY(f.texts().contains(QStringLiteral("Вы: /deploy now")));
  }

  // Retrying leaves the old entry in the queue and adds a new one in front with the same text,
  // attachment block included. A queue of failed and done thus becomes new, failed, done.
  void retryOfAFailedTaskSendsItAgain() {
    RoadFixture f;
    const LocalAgent coder = RoadFixture::agent("coder");
    f.vm->agentVM().setLocalAgents({coder});
    const TaskItem failed = finishedTask(TaskState::failed, "fix it\n\n--- a.txt (1 B) ---\na\n---", coder);
    const TaskItem done = finishedTask(TaskState::done, "done one", coder);
    f.vm->setTaskQueue({failed, done});
    f.vm->chat().setDraftTask(QStringLiteral("draft"));
    // A task that did not fail is not retried: the call is ignored and the draft stays. The queue
    // size of three awaited below confirms it, as only one of the two calls added a task.
    f.vm->retryFailedTask(done.id);
    QCOMPARE(f.vm->chat().draftTask(), QStringLiteral("draft"));
    f.vm->retryFailedTask(failed.id);
    QTRY_VERIFY(!f.vm->isSending() && f.vm->taskQueue().size() == 3);
    QCOMPARE(f.vm->taskQueue().at(1).id, failed.id);
    QCOMPARE(f.vm->taskQueue().first().text, failed.text);
  }

  // After Stop nothing more of that send runs, and only the send that set
  // the sending flag clears it.
  void stoppedSendGoesNoFurther() {
    // The API agent answers in the chat under its display name, so counting messages by that
    // author tells how many sends got as far as the API agents.
    const ApiAgentConfig api = unknownProviderAgent();
    RoadFixture f({api});
    f.useCoderBesideApiAgents();
    // This gate is never opened. The first run can end through cancelSend() alone, and not because
    // its script came to its end.
    auto first = std::make_shared<Gate>();
    f.runner->scripts["coder"] = {{"partial"}, ScriptedRunner::output("ok"), first};
    f.vm->chat().setDraftTask(QStringLiteral("one"));
    f.vm->sendTask();
    QTRY_COMPARE(f.runner->calls.size(), 1);
    // The flag falls within this call, which is what lets a new send start at once. The stopped
    // run's own end, a failed task and the "Stopped by user." message, arrives later and is waited
    // for below.
    f.vm->cancelSend();
    QVERIFY(!f.vm->isSending());
    QVERIFY(runUntil(f.clock, [&] {
      return !f.vm->taskQueue().isEmpty() && f.vm->taskQueue().first().state == TaskState::failed &&
             f.texts().contains(QStringLiteral("coder: Stopped by user."));
    }));

    auto second = std::make_shared<Gate>();
    // Gated, so that the second send is still under way while what remains of the first one gets
    // its chance to run.
    f.runner->scripts["coder"] = {{}, ScriptedRunner::output("two done"), second};
    f.vm->chat().setDraftTask(QStringLiteral("two"));
    f.vm->sendTask();
    QTRY_COMPARE(f.runner->calls.size(), 2);
    // Lets leftover steps of the stopped send run. If one of them cleared the sending flag, the
    // flag checked next would be down although the second send is still waiting at its gate.
    QCoreApplication::processEvents();
    QVERIFY(f.vm->isSending());
    // No API agent ran for the stopped send.
    for (const ChatMessage& m : f.vm->chat().messages()) QVERIFY(m.author != api.displayName());
    second->cancel();
    QTRY_VERIFY(!f.vm->isSending());
    // The finished send went on to the API agents.
    int apiMessages = 0;
    // Each comparison adds 0 or 1. The total covers both sends, so 1 means that the second reached
    // the API agent and the stopped one did not.
    for (const ChatMessage& m : f.vm->chat().messages()) apiMessages += m.author == api.displayName();
    QCOMPARE(apiMessages, 1);
  }

  // A team flow is not followed by the API agents; a debate is.
  void dispatchToTeamFlowOrDebate_data() {
    QTest::addColumn<bool>("teamFlow");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("apiRuns");
    QTest::newRow("team flow") << true << "Flow: Flow is empty. Open builder and add nodes." << 0;
    QTest::newRow("debate") << false << "Debate: At least 2 agents required for debate." << 1;
  }
  // Both rows end early with a notice, so no agent process is started: the flow has no nodes, and
  // the debate lacks its second agent. What differs is whether the API agents still run
  // afterwards.
  void dispatchToTeamFlowOrDebate() {
    QFETCH(bool, teamFlow);
    QFETCH(QString, notice);
    QFETCH(int, apiRuns);
    const ApiAgentConfig api = unknownProviderAgent();
    RoadFixture f({api});
    f.useCoderBesideApiAgents();
    // The row switches on exactly one of the two modes, as the second setter gets the opposite
    // value.
    f.vm->teamFlowManager().setTeamFlowMode(teamFlow);
    f.vm->agentVM().setOrchestratedMode(!teamFlow);
    f.vm->chat().setDraftTask(QStringLiteral("plan it"));
    f.vm->sendTask();
    QVERIFY(runUntil(f.clock, [&] { return !f.vm->isSending(); }));
    // The notice comes right after the user's message, at index 1. With value() a list that is too
    // short gives an empty string and a failed comparison, where at() would be out of range.
    QCOMPARE(f.texts().value(1), notice);
    int runs = 0;
    for (const ChatMessage& m : f.vm->chat().messages()) runs += m.author == api.displayName();
    QCOMPARE(runs, apiRuns);
    QVERIFY(f.runner->calls.isEmpty());
  }

  // A task longer than the agents take reaches them cut to its first 50000
  // characters (an emoji is one), and the chat says so right after the
  // user's message: how many of how many, and the line of the cut.
  void longTaskGoesCutAndTheChatSaysWhere_data() {
    QTest::addColumn<AppLanguage>("language");
    // A length of 0 selects the text of exactly 50000 characters, built separately below.
    QTest::addColumn<int>("lineLength");  // characters of each line, its line feed not counted
    QTest::addColumn<QString>("note");     // empty: no note
    // 980 lines of 51 characters with their line feeds, then 20 of line 981.
    QTest::newRow("cut inside a line")
        << AppLanguage::en << 50
        << QStringLiteral("System: The task is too long for the agents: they get its first 50,000 characters of "
                          "61,199. It is cut in line 981 after character 20 of that line (“…0981 🙂 xxxxxxxxxxxxx”).");
    // 1000 lines of 50 characters with their line feeds, exactly.
    QTest::newRow("cut where a line begins")
        << AppLanguage::ru << 49
        << QStringLiteral("Система: Задача слишком длинная для агентов: они получают первые 50\u00a0000 символов из "
                          "59\u00a0999. Она обрезана после строки 1\u00a0000.");
    // Exactly at the limit nothing is cut and no note is written; the limit itself still counts as
    // fitting.
    QTest::newRow("whole") << AppLanguage::en << 0 << QString();
  }
  void longTaskGoesCutAndTheChatSaysWhere() {
    QFETCH(AppLanguage, language);
    QFETCH(int, lineLength);
    QFETCH(QString, note);
    RoadFixture f;
    f.vm->setAppLanguage(language);
    f.vm->agentVM().setLocalAgents({RoadFixture::agent("coder")});
    // Lines of the given length: their number, an emoji and x's; 1200 of
    // them, or exactly 50000 characters in all.
    QStringList lines;
    // Must be at least 7, the characters that the four-digit number, the emoji and the two spaces
    // take; the x's fill the rest of the line.
    const int length = lineLength > 0 ? lineLength : 49;
    const int count = lineLength > 0 ? 1200 : 1000;
    for (int i = 1; i <= count; ++i)
      lines << QStringLiteral("%1 🙂 ").arg(i, 4, 10, QLatin1Char('0')) + QString(length - 7, QLatin1Char('x'));
    QString text = lines.join(QLatin1Char('\n'));
    // 1000 lines of 49 characters and 999 line feeds make 49999, so a single y is added. The count
    // is by grapheme because size() counts UTF-16 units, of which each emoji takes two: it would
    // give 50999 here and a negative number to add.
    if (lineLength == 0) text += QString(50000 - graphemeCount(text), QLatin1Char('y'));
    f.vm->chat().setDraftTask(text);
    f.vm->sendTask();
    QVERIFY(runUntil(f.clock, [&] { return !f.vm->isSending(); }));
    const QStringList texts = f.texts();
    // The cut concerns what the agents get; the user's message in the chat keeps the full text.
    QCOMPARE(f.vm->chat().messages().first().text, text);
    if (note.isEmpty())
      QVERIFY2(!texts.at(1).startsWith(QStringLiteral("System:")), qPrintable(texts.at(1).left(200)));
    else
      QCOMPARE(texts.at(1), note);
    // The agent got the first 50000 characters.
    QCOMPARE(f.runner->calls.size(), 1);
    const QString prompt = f.runner->calls.first().arguments.last();
    // (The prompt around it may trim the line break it ends with.)
    const QString sent = firstGraphemes(text, 50000);
    QVERIFY(prompt.contains(trimmedWhitespace(sent)));
  }

  // The one agent is switched off, so there is nobody to route to. The user's message is still
  // recorded, followed by the notice, which makes the two messages waited for. No language is set
  // here, and the fixture's texts are Russian.
  void noAgentToRun() {
    RoadFixture f;
    f.vm->agentVM().setLocalAgents({RoadFixture::agent("off", {}, false)});
    f.vm->chat().setDraftTask(QStringLiteral("anything"));
    f.vm->sendTask();
    QTRY_VERIFY(!f.vm->isSending() && f.vm->chat().messages().size() == 2);
    QCOMPARE(f.texts().last(), QStringLiteral(
        "Система: Нет активных CLI агентов. Установите агента через кнопку терминала в боковой панели (раздел «CLI агенты»)."));
    QVERIFY(f.runner->calls.isEmpty());
  }

  // The exit code tells the cases apart: 0 and 3 come from the process itself, -1 stands for a run
  // that timed out or failed to launch, and -3 for an agent that is off.
  void executionOutcomes_data() {
    QTest::addColumn<int>("mode");  // 0 outcome, 1 disabled, 2 test chat
    QTest::addColumn<int>("error");  // -1: the outcome is a result
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("queued");
    QTest::newRow("exit 0") << 0 << -1 << 0 << "all good" << true;
    // -2 marks a result as well, but one with exit code 3. The agent's own output remains the
    // response text although the task fails.
    QTest::newRow("exit 3") << 0 << -2 << 3 << "all good" << true;
    QTest::newRow("time-out") << 0 << int(ProcessRunnerError::commandTimedOut) << -1
                              << "Command timed out. Clarify the task or break it into smaller parts." << true;
    QTest::newRow("launch failure") << 0 << int(ProcessRunnerError::commandFailedToStart) << -1
                                    << "Failed to launch coder. Check CLI installation and authorization." << true;
    QTest::newRow("disabled") << 1 << -1 << -3 << "Agent is disabled." << false;
    QTest::newRow("test chat") << 2 << -1 << 0 << "[Test mode: coder]\nTask: \"the task\"" << true;
  }
  // Calls executeTask() directly, without the sending and routing around it, to compare the
  // response with what is left in the queue. A disabled agent leaves no task and never reaches the
  // runner; the test chat leaves a done task, also without the runner.
  void executionOutcomes() {
    QFETCH(int, mode);
    QFETCH(int, error);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    QFETCH(bool, queued);
    RoadFixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    f.vm->setUseTestChat(mode == 2);
    LocalAgent coder = RoadFixture::agent("coder", {}, mode != 1);
    // Zero or more is read as a ProcessRunnerError, so that the negative marks -1 and -2 can share
    // the column with it.
    if (error >= 0)
      f.runner->scripts["coder"] = {{}, ProcessRunOutcome::failure(ProcessRunnerError(error))};
    else
      f.runner->scripts["coder"] = {{}, ScriptedRunner::output("all good", error == -2 ? 3 : 0)};
    AgentResponse response = await(f.vm->executeTask("the task", "the task", coder, std::nullopt, false, false, true));
    QCOMPARE(response.exitCode, exitCode);
    QCOMPARE(response.text, text);
    QCOMPARE(response.success, exitCode == 0 && mode != 1);
    QCOMPARE(f.vm->taskQueue().size(), queued ? 1 : 0);
    if (queued) QCOMPARE(f.vm->taskQueue().first().state, response.success ? TaskState::done : TaskState::failed);
    QCOMPARE(f.runner->calls.size(), mode == 0 ? 1 : 0);
    if (mode == 1) QCOMPARE(f.texts(), QStringList{"Status: coder is disabled (OFF)."});
    if (mode == 2) {
      QCOMPARE(response.commandLine, QStringLiteral("test-chat:agent-coder"));
      QVERIFY(!f.vm->liveTaskID() && !f.vm->liveMessageID());
    }
    QVERIFY(!f.vm->selectedTaskID());
  }

  // The end of a run works on the reply off the main thread; its effects
  // keep their order: the final text, the tool results, the artifacts, the
  // live run let go, then the task's end.
  void theEndOfARunKeepsItsOrder() {
    // Signals append to one list as each effect is seen, and the list is compared as a whole at
    // the end. The reply carries both a diff and a tool call, so that one run yields artifacts as
    // well as a tool result.
    RoadFixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    // Keeps the test loop from adding messages of its own after the run.
    f.vm->setAutoQALoopEnabled(false);
    auto server = std::make_shared<RecordingServer>();
    f.vm->toolRouter().registerServer(server);
    const LocalAgent coder = RoadFixture::agent("coder");
    const QString reply = QStringLiteral(
        "Changed it:\n```diff\n--- a/x.c\n+++ b/x.c\n@@ -1 +1 @@\n-a\n+b\n```\n"
        "<tool_call>{\"tool\":\"echo\",\"arguments\":{\"text\":\"hi\"}}</tool_call>");
    // Just the first line is streamed. The message can equal the whole reply only once the final
    // text has been set, so streaming cannot pass for that event.
    f.runner->scripts["coder"] = {{QStringLiteral("Changed it:\n")}, ScriptedRunner::output(reply)};
    QStringList events;
    std::optional<QUuid> replyID;
    QObject::connect(&f.vm->chat(), &ChatViewModel::messagesChanged, [&] {
      const QList<ChatMessage>& messages = f.vm->chat().messages();
      // The id is taken while the coder's message is the last one. The tool result is appended
      // after it, and from then on the message can be found by its id but no longer by its place.
      if (!replyID && !messages.isEmpty() && messages.last().author == QStringLiteral("coder"))
        replyID = messages.last().id;
      if (replyID && f.vm->messageText(*replyID) == reply && !events.contains(QStringLiteral("final text")))
        events << QStringLiteral("final text");
      if (messages.last().author == QStringLiteral("Tool")) events << QStringLiteral("tool result");
    });
    QObject::connect(&f.vm->streaming(), &StreamingManager::liveArtifactsChanged, [&] {
      // A change that leaves the list empty is not the event looked for, and is ignored.
      if (!f.vm->streaming().liveArtifacts().isEmpty()) events << QStringLiteral("artifacts");
    });
    QObject::connect(f.vm.get(), &AppViewModel::liveTaskIDChanged, [&] {
      // The id is set when the run goes live and empty once it is let go; only the change to empty
      // counts.
      if (!f.vm->liveTaskID()) events << QStringLiteral("live run let go");
    });
    QObject::connect(f.vm.get(), &AppViewModel::taskQueueChanged, [&] {
      if (!f.vm->taskQueue().isEmpty() && f.vm->taskQueue().first().state == TaskState::done)
        events << QStringLiteral("task done");
    });
    // The run is kept as a task and not awaited at once, because the clock has to move for the
    // streamed piece to drain. Once it is ready, await() below merely collects the response.
    QCoro::Task<AgentResponse> run =
        f.vm->executeTask("the task", "the task", coder, std::nullopt, false, false, true);
    QVERIFY(runUntil(f.clock, [&] { return run.isReady(); }));  // the chunk drains on the clock
    const AgentResponse response = await(std::move(run));
    QCOMPARE(response.text, reply);
    // Several signals may report the same state again. Keeping the first occurrence of each event
    // leaves the order in which they first came true.
    events.removeDuplicates();
    QCOMPARE(events, QStringList({"final text", "tool result", "artifacts", "live run let go", "task done"}));
    QCOMPARE(f.vm->taskQueue().first().artifacts, f.vm->streaming().liveArtifacts());
  }

  // A run's pieces move its task's progress at most once a frame step
  // (FrameStep's grid, 33 ms). Pieces that come before the main thread
  // takes the first reach it together, in one update, and leave none due.
  void progressFollowsThePiecesOnceAFrame() {
    // The clock stands at 0 while four pieces arrive, so they fall into one frame step. The test
    // then moves the clock by exactly one step and expects no further update, as none may have
    // been put off.
    RoadFixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    f.vm->setAutoQALoopEnabled(false);
    auto gate = std::make_shared<Gate>();
    // The gate keeps the run from ending after its pieces. Without it the end of the run could
    // change the queue and blur the count.
    f.runner->scripts["coder"] = {{"one ", "two ", "three ", "four"}, ScriptedRunner::output("one two three four"), gate};
    int updates = 0;
    QObject::connect(f.vm.get(), &AppViewModel::taskQueueChanged, [&] {
      if (!f.vm->taskQueue().isEmpty() && f.vm->taskQueue().first().state == TaskState::running) ++updates;
    });
    QCoro::Task<AgentResponse> run =
        f.vm->executeTask("the task", "the task", RoadFixture::agent("coder"), std::nullopt, false, false, true);
    QTRY_COMPARE(f.runner->calls.size(), 1);
    // Lets the pieces already handed over reach the main thread before the count is taken as the
    // base for comparison.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const int afterPieces = updates;
    QCOMPARE(f.vm->taskQueue().first().state, TaskState::running);
    QCOMPARE(f.clock.monotonicMs(), 0);
    f.clock.advance(FrameStep::kStepMs);
    QCOMPARE(updates, afterPieces);
    gate->cancel();
    QVERIFY(runUntil(f.clock, [&] { return run.isReady(); }));
    await(std::move(run));
    QCOMPARE(f.vm->taskQueue().first().state, TaskState::done);
  }

  // While the reply is worked on off the main thread, the view model may be
  // closed or its session reset: nothing is written to what is gone.
  void whatIsGoneWhileTheEndIsWorkedOutStaysGone_data() {
    QTest::addColumn<bool>("close");
    QTest::newRow("view model closed") << true;
    QTest::newRow("session reset") << false;
  }
  // The order matters: the agent's process has finished, the run waits for the held worker, the
  // view model or the session goes, and only then may the worker deliver. The run must still
  // complete, so that whoever awaits it is not left hanging.
  void whatIsGoneWhileTheEndIsWorkedOutStaysGone() {
    QFETCH(bool, close);
    RoadFixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    f.vm->setAutoQALoopEnabled(false);
    f.runner->scripts["coder"] = {{QStringLiteral("part")}, ScriptedRunner::output(QStringLiteral("the whole reply"))};
    // The worker is held, so the run waits for it.
    HeldReplyWorker worker;
    QCoro::Task<AgentResponse> run =
        f.vm->executeTask("the task", "the task", RoadFixture::agent("coder"), std::nullopt, false, false, true);
    QVERIFY(runUntil(f.clock, [&] { return f.runner->finished.size() == 1; }));
    // Gives the run time to get as far as it can. Its task is still running afterwards, which
    // shows that the end really waits for the worker.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    QCOMPARE(f.vm->taskQueue().size(), 1);
    QCOMPARE(f.vm->taskQueue().first().state, TaskState::running);
    if (close) {
      f.vm.reset();
    } else {
      // The queue is empty at once, before the worker is let go; the checks after the run make
      // sure the late result does not fill it again.
      f.vm->newSession();
      QCOMPARE(f.vm->taskQueue().size(), 0);
    }
    worker.letGo();
    // The worker being idle means its work is done, not that the run has taken the result; that
    // needs the event loop, turned by the wait that follows.
    replyWorker().waitForIdle();
    QVERIFY(runUntil(f.clock, [&] { return run.isReady(); }));
    // After reset() f.vm is null, so the checks below apply to the session case alone. For the
    // closed view model, getting this far is the test.
    if (close) return;
    QCOMPARE(f.vm->taskQueue().size(), 0);
    QCOMPARE(f.texts(), QStringList{"Session: New session started."});
  }

  // A run's stream ends (its message whole, its last text drained) while
  // the run's output is still being cleaned on the worker: what the views
  // work out of the message ahead begins without waiting for the cleaning.
  void theStreamEndsWhileTheOutputIsCleaned() {
    RoadFixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    f.vm->setAutoQALoopEnabled(false);
    f.runner->scripts["coder"] = {{QStringLiteral("part one, "), QStringLiteral("part two")},
                                  ScriptedRunner::output(QStringLiteral("part one, part two"))};
    QList<QUuid> finished;
    QObject::connect(&f.vm->streaming(), &StreamingManager::streamFinished,
                     [&](const QUuid& id) { finished << id; });
    HeldReplyWorker worker;
    QCoro::Task<AgentResponse> run =
        f.vm->executeTask("the task", "the task", RoadFixture::agent("coder"), std::nullopt, false, false, true);
    QVERIFY(runUntil(f.clock, [&] { return f.runner->finished.size() == 1; }));
    // The outcome is stored and verified later because QVERIFY returns from the test on failure.
    // Returning here would leave the worker blocked on a semaphore that is about to be destroyed.
    const bool ended = runUntil(f.clock, [&] { return finished.size() == 1; });
    // Read while the worker is still held, so this text can come only from the stream and not from
    // the cleaned output.
    const QString streamed = f.vm->chat().messages().last().text;
    QCOMPARE(f.vm->taskQueue().first().state, TaskState::running);
    worker.letGo();
    replyWorker().waitForIdle();
    QVERIFY(runUntil(f.clock, [&] { return run.isReady(); }));
    QVERIFY2(ended, "the stream waited for the cleaning");
    QCOMPARE(streamed, QStringLiteral("part one, part two"));
    QCOMPARE(f.vm->taskQueue().first().state, TaskState::done);
  }

  // Two runs in a row: the first leaves its SwiftUI block with the preview, the second must find
  // that code in its prompt. The block is tagged "swiftui" in the reply and quoted under "swift"
  // in the prompt.
  void swiftCodeOfAReplyGoesToTheSimulatorPreview() {
    RoadFixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    f.vm->setAutoQALoopEnabled(false);
    // Set to a value other than zero so that the reset is visible: new code from a reply starts
    // the count of fix attempts afresh.
    f.vm->autoFixAttempts = 3;
    const LocalAgent coder = RoadFixture::agent("coder");
    f.runner->scripts["coder"] = {{}, ScriptedRunner::output("Here:\n```swiftui\nText(\"hi\")\n```")};
    await(f.vm->executeTask("one", "one", coder, std::nullopt, false, false, false));
    // The fenced body ends before the closing fence's line break.
    QCOMPARE(f.vm->previewManager().lastDetectedSwiftCode().value_or("none"), QStringLiteral("Text(\"hi\")"));
    QCOMPARE(f.vm->autoFixAttempts, 0);
    // The next run is told which code the simulator runs, without context.
    f.runner->scripts["coder"] = {{}, ScriptedRunner::output("ok")};
    await(f.vm->executeTask("two", "two", coder, std::nullopt, false, false, true));
    QVERIFY(f.runner->calls.last().arguments.last().contains(
        "Current SwiftUI code running on simulator:\n```swift\nText(\"hi\")\n```"));
    QVERIFY(!f.runner->calls.last().arguments.last().contains("Recent messages:"));
  }

  void patchSectionsAppliedWhileStreamingAreNotAppliedAgain() {
    // An insert-style section (its FIND text survives the replacement) is
    // applied once while the reply streams; the pass after the run must
    // not insert it a second time.
    RoadFixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    f.vm->setAutoQALoopEnabled(false);
    // The page to patch is in an earlier message. The patch rewrites that message in place, which
    // is why the result is read from the first message below.
    f.vm->chat().setMessages({makeMessage(MessageRole::assistant,
                                          "```html\n<html><body>\n<p>old</p>\n</body></html>\n```")});
    const LocalAgent coder = RoadFixture::agent("coder", {"page"});
    f.vm->agentVM().setLocalAgents({coder});
    f.vm->agentVM().setAutoRoute(true);
    // The text to find, "<body>", is also the start of its replacement. A second pass would find
    // it again and insert the new paragraph twice, giving a count of 2.
    const QString reply = QStringLiteral(
        "```htmlpatch\n<!--FIND-->\n<body>\n<!--REPLACE-->\n<body>\n<p>new</p>\n<!--END-->\n```\n");
    // The same reply is both streamed and returned as the output, so the section passes through
    // the streaming and through the pass after the run.
    f.runner->scripts["coder"] = {{reply}, ScriptedRunner::output(reply)};
    f.vm->chat().setDraftTask(QStringLiteral("update the page"));
    f.vm->sendTask();
    QVERIFY(runUntil(f.clock, [&] {
      return !f.vm->isSending() && !f.vm->taskQueue().isEmpty() &&
             f.vm->taskQueue().first().state == TaskState::done;
    }));
    const QString page = f.vm->chat().messages().first().text;
    QCOMPARE(page.count(QStringLiteral("<p>new</p>")), 1);
    QVERIFY(page.contains(QStringLiteral("<p>old</p>")));
  }

  // The calls are handled in the order they have in the reply, and a failed one does not stop
  // those after it: an unknown tool, a refused command, then one that runs.
  void toolCallsRunAfterTheGuardrails() {
    RoadFixture f;
    auto server = std::make_shared<RecordingServer>();
    f.vm->toolRouter().registerServer(server);
    const QString reply = QStringLiteral(
        "<tool_call>{\"tool\":\"missing\"}</tool_call>\n"
        "<tool_call>{\"tool\":\"run_shell\",\"arguments\":{\"command\":\"rm -rf /\"}}</tool_call>\n"
        "<tool_call>{\"tool\":\"echo\",\"arguments\":{\"text\":\"%1\"}}</tool_call>").arg(QString(600, 'x'));
    await(f.vm->executeToolCalls(reply));
    // The echo result is cut to 500 characters: "echoed " takes 7, leaving 493 of the 600 x's.
    QCOMPARE(f.texts(), QStringList({
        "Tool: ❌ missing: Unknown tool: missing",
        "Tool: ❌ run_shell: Guardrail: обнаружена деструктивная команда (rm -rf /). Задача заблокирована.",
        "Tool: ✅ echo: echoed " + QString(493, 'x')}));
    // The server does offer run_shell, so the single recorded call shows that the guardrail
    // stepped in before the server was reached.
    QCOMPARE(server->calls->size(), 1);
    QCOMPARE(server->calls->first().tool, QStringLiteral("echo"));
  }

  // The loop is tried with no project selected, within the cooldown, after it, and while
  // suppressed. The one recorded test command must come from the third of these.
  void testLoopAfterASuccessfulRun() {
    RoadFixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    const QString folder = f.home.path() + "/pkg";
    f.home.writeFile("pkg/Package.swift", "");
    DetectedProject project{newUuid(), "pkg", folder, "Swift"};
    // Only the selected project is tested, never the first detected one.
    f.vm->setDetectedProjects({project});
    f.runner->scripts["coder"] = {{}, ScriptedRunner::output("done")};
    f.qaRunner->scripts["swift"] = {{}, ScriptedRunner::output("Test Suite passed")};
    const LocalAgent coder = RoadFixture::agent("coder");
    await(f.vm->executeTask("task one", "task one", coder, std::nullopt, true, false, true));
    // The loop goes on after executeTask() has returned, so its summary is waited for.
    QTRY_VERIFY(f.vm->autoQALastSummary().has_value());
    QCOMPARE(*f.vm->autoQALastSummary(),
             QStringLiteral("Auto-QA: no steps found. Select a project or add a supported test runner."));
    QVERIFY(f.qaRunner->calls.isEmpty());

    // Within the cooldown nothing runs; after it the selected project is tested.
    f.vm->setSelectedProject(project);
    // The clock has not moved since the loop that found no steps, and even that one counts for the
    // cooldown: selecting a project does not lift it.
    await(f.vm->runAutoQA("again"));
    QVERIFY(f.qaRunner->calls.isEmpty());
    f.clock.advance(60'000);
    const int before = int(f.vm->chat().messages().size());
    // The line break in the task becomes a space in the summary, "Fix the build", which keeps the
    // notice on one line.
    await(f.vm->runAutoQA("Fix\nthe build"));
    QCOMPARE(f.qaRunner->calls.size(), 1);
    QCOMPARE(f.qaRunner->calls.first().arguments, QStringList({"test", "--package-path", folder}));
    QCOMPARE(f.texts().mid(before), QStringList({"Auto-QA: Auto-QA started: 1 steps", "Auto-QA: [1/1] swift test…",
                                                 "Auto-QA: [OK] swift test • 0.0s",
                                                 "Auto-QA: Auto-QA: 1/1 steps passed in 0.0s. Task: Fix the build"}));
    QVERIFY(!f.vm->autoQAIsRunning());

    // Inside a team flow (suppression) and in test-chat mode no loop starts.
    f.clock.advance(60'000);
    // The clock was moved past the cooldown just before, so suppression is what keeps the loop
    // from starting here.
    f.vm->autoQASuppressionDepth = 1;
    await(f.vm->executeTask("task two", "task two", coder, std::nullopt, true, false, true));
    QCoreApplication::processEvents();
    QCOMPARE(f.qaRunner->calls.size(), 1);
  }

  // The gates fix the order of the ends as b, c, a, while the agents are listed as a, b, c. An
  // answer list in the order of the agents would therefore fail.
  void debateAnswersInCompletionOrder() {
    RoadFixture f;
    auto slow = std::make_shared<Gate>();
    auto slower = std::make_shared<Gate>();
    f.runner->scripts["a"] = {{}, ScriptedRunner::output("plain answer"), slow};
    f.runner->scripts["b"] = {{}, ScriptedRunner::output("```html\n<html><body>page of b, long enough to count</body></html>\n```")};
    f.runner->scripts["c"] = {{}, ScriptedRunner::output("```html\n<html><body>page of c, long enough to count</body></html>\n```"), slower};
    f.vm->agentVM().setDebateAgentPanels({});
    QList<std::pair<QString, QString>> answers;
    bool done = false;
    const QList<LocalAgent> agents{RoadFixture::agent("a"), RoadFixture::agent("b"), RoadFixture::agent("c")};
    // The coroutine reaches the captured variables through the closure object, so run must be a
    // named variable that outlives it; a temporary lambda would be gone at the first suspension.
    auto run = [&]() -> QCoro::Task<> {
      answers = co_await f.vm->runDebateAgents(agents, QStringLiteral("task"));
      done = true;
    };
    auto running = run();
    QTRY_COMPARE(f.runner->finished, QStringList{"b"});
    // b's answer is complete (its reply read, its task done) before c ends.
    QTRY_VERIFY(std::any_of(f.vm->taskQueue().cbegin(), f.vm->taskQueue().cend(), [](const TaskItem& t) {
      return t.agent.name == QStringLiteral("b") && t.state == TaskState::done;
    }));
    slower->cancel();
    // a is released only after c has finished. Opening both gates together would leave their order
    // to chance.
    QTRY_COMPARE(f.runner->finished.size(), 2);
    slow->cancel();
    QTRY_VERIFY(done);
    QCOMPARE(answers.size(), 3);
    QCOMPARE(answers.at(0).first, QStringLiteral("b"));
    QCOMPARE(answers.at(1).first, QStringLiteral("c"));
    QCOMPARE(answers.at(2), std::make_pair(QStringLiteral("a"), QStringLiteral("plain answer")));
    // Two of three: b and c answered with an html block, a with plain text, which gets no panel.
    QCOMPARE(f.vm->agentVM().debateAgentPanels().size(), 2);
    QCOMPARE(f.vm->agentVM().debateAgentPanels().first().name, QStringLiteral("b"));
    // Each participant got its own task, none selected.
    QCOMPARE(f.vm->taskQueue().size(), 3);
    QVERIFY(!f.vm->selectedTaskID());
  }

  // The delay is 2500 ms: at 2499 the arena is still open, and one more millisecond closes it.
  void arenaClosesAfterItsDelay() {
    RoadFixture f;
    f.vm->agentVM().setDebateArenaActive(true);
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
      co_await f.vm->closeDebateArenaAfterDelay();
      done = true;
    };
    auto running = run();
    f.clock.advance(2499);
    QVERIFY(f.vm->agentVM().debateArenaActive());
    f.clock.advance(1);
    QTRY_VERIFY(done);
    QVERIFY(!f.vm->agentVM().debateArenaActive());

    // Stopping the send cuts the wait short; the arena still closes.
    f.vm->agentVM().setDebateArenaActive(true);
    // cancelSend() needs a send to stop. No real one is running, so a fresh token is put in its
    // place for the wait to listen to.
    f.vm->activeSendTask = CancelToken();
    done = false;
    auto again = run();
    // The clock is not moved after this, so the wait can end through the cancellation alone.
    f.vm->cancelSend();
    QTRY_VERIFY(done);
    QVERIFY(!f.vm->agentVM().debateArenaActive());
  }

  // The reply's text fills the waiting message, found by its id, and the image follows as an
  // attachment of a second message, backed by a file on disk.
  void apiReplyImageIsSaved() {
    RoadFixture f;
    const ChatMessage placeholder{newUuid(), MessageRole::assistant, "Gemini", "", QDateTime::currentDateTimeUtc(), std::nullopt, {}, 0, false};
    f.vm->chat().setMessages({placeholder});
    ApiAgentResponse response;
    response.text = QStringLiteral("Here it is");
    response.success = true;
    // The length is given explicitly: the byte 0x89, the letters PNG, a carriage return and a line
    // feed make 6.
    response.imageData = QByteArray("\x89PNG\r\n", 6);
    await(f.vm->processApiReply(placeholder.id, "Gemini", response));
    const QList<ChatMessage> messages = f.vm->chat().messages();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.first().text, QStringLiteral("Here it is"));
    QVERIFY(!messages.first().isError);
    // With no attachment, value(0) gives an empty file entry, and the name check fails cleanly.
    const AttachedFile image = messages.last().attachments.value(0);
    QVERIFY(image.name.startsWith("img_") && image.name.endsWith(".png"));
    // The name is "img_", a UUID of 36 characters and ".png", so the UUID starts at index 4.
    QVERIFY(parseUuid(image.name.mid(4, 36)).has_value());
    QFile file(image.imagePath.value());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), *response.imageData);

    // A failed request keeps its text, marked as an error.
    response.success = false;
    response.text = QStringLiteral("HTTP 500");
    // Cleared so that the failed reply carries no image. The file was compared with these bytes
    // above, which has to happen before this line.
    response.imageData.reset();
    await(f.vm->processApiReply(placeholder.id, "Gemini", response));
    QVERIFY(f.vm->chat().messages().first().isError);
  }
};

QTEST_GUILESS_MAIN(RoadViewModelTest)
#include "tst_road_view_model.moc"
