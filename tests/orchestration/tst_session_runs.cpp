// Runs cut by the end of their session (a new session, a session restored
// from the history): what they produced stays whole in the session they ran
// in, a run cut short says so there, and nothing of them reaches the
// session switched to.
#include "agents/provider_hosts.h"
#include "artifacts/artifact_extraction.h"
#include "base/ids.h"
#include "base/text.h"
#include "run_end_fixture.h"
#include "support/scripted_http_server.h"
#include "support/test_cleaning_worker.h"

#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

const ChatMessage* messageBy(const QList<ChatMessage>& messages, const QString& author) {
  for (const ChatMessage& m : messages)
    if (m.author == author) return &m;
  return nullptr;
}

// An earlier session in the history, and a fresh one to work in.
void prepareHistory(ViewModelFixture& f) {
  AppViewModel& vm = *f.vm;
  // The history is read from its folder at start-up first.
  f.settle();
  vm.sessionArchiveStore().waitForIdle();
  f.settle();
  vm.chat().setMessages({makeMessage(MessageRole::user, QStringLiteral("Earlier work"))});
  vm.newSession();
}

// Switches the session as the row says: a new one, or the earlier one back
// from the history. The session left is then the newest archive.
void switchSession(AppViewModel& vm, bool restore) {
  if (restore) {
    // A copy, as the history's views hand it: restoring changes the list.
    const ArchivedSession earlier = vm.archivedSessions().last();
    vm.restoreArchivedSession(earlier);
  } else {
    vm.newSession();
  }
}

// What the session switched to may hold: its own messages and the notice of
// the switch.
void checkNothingArrived(AppViewModel& vm, bool restore) {
  QStringList authors;
  for (const ChatMessage& m : vm.chat().messages()) authors << m.author;
  const QString session = bilingual(vm.appLanguage(), QStringLiteral("Session"), QStringLiteral("Сессия"));
  QCOMPARE(authors, restore ? QStringList({"You", session}) : QStringList({session}));
  QVERIFY(vm.taskQueue().isEmpty());
  QVERIFY(vm.streaming().liveArtifacts().isEmpty());
  vm.refreshArtifactCenterItems();  // as its throttle would by now
  QVERIFY(vm.cachedArtifactCenterItems().isEmpty());
  QVERIFY(!vm.isSending());
  QVERIFY(!vm.liveTaskID());
}

}  // namespace

class SessionRunsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The agent has written its whole reply and ended; the reply is still
  // draining into the chat when the user switches the session. The session
  // left keeps the reply its end gives (the output cleaned and joined as
  // that end leaves it, not the stream's lines), the task's true outcome and
  // time and its artifacts; the test loop's notice goes nowhere.
  void aSwitchInTheWrapUpKeepsTheWholeReply_data() {
    QTest::addColumn<bool>("restore");
    QTest::newRow("new session") << false;
    QTest::newRow("restore from history") << true;
  }
  void aSwitchInTheWrapUpKeepsTheWholeReply() {
    QFETCH(bool, restore);
    const QString reply = terminalReply(1500);
    const QString taskText = QStringLiteral("Write it all out");
    const EndedRun normal =
        runToItsEnd(reply, AppLanguage::en, taskText, [](RoadFixture& f) { prepareHistory(f); });
    QVERIFY(!normal.text.isEmpty());
    QVERIFY(!normal.artifacts.isEmpty());

    RoadFixture f;
    AppViewModel& vm = *f.vm;
    vm.setAppLanguage(AppLanguage::en);
    useCoder(vm);
    prepareHistory(f);
    // The large part of the reply stays with the cleaning until the switch.
    TestCleaningWorker cleaning;
    cleaning.holding = true;
    vm.streaming().setCleaningWorker(cleaning);
    auto gate = std::make_shared<Gate>();
    f.runner->scripts["coder"] = {{reply}, ScriptedRunner::output(reply), gate};
    vm.chat().setDraftTask(taskText);
    vm.sendTask();
    QVERIFY(spinUntil([&] { return f.runner->calls.size() == 1; }));
    const QUuid messageID = messageBy(vm.chat().messages(), "coder")->id;
    // The agent works for a while, then ends; its reply winds up while the
    // user switches.
    f.clock.advance(1500);
    const QDateTime endedAt = f.clock.now();
    gate->cancel();
    QVERIFY(spinUntil([&] { return f.runner->finished.size() == 1; }));
    f.clock.advance(1000);
    QVERIFY(vm.messageText(messageID)->size() < reply.size() / 2);
    QCOMPARE(vm.taskQueue().first().state, TaskState::running);
    switchSession(vm, restore);
    // Whatever the stopped run still had to do comes and goes meanwhile.
    runUntil(f.clock, [] { return false; }, 300);

    // The reply and the artifacts, worked out off the main thread, join the
    // message and the task in the archive; the session switched to gets
    // nothing of them.
    const auto leftReply = [&] {
      const ChatMessage* kept = messageBy(vm.archivedSessions().first().snapshot->messages, "coder");
      return kept ? kept->text : QString();
    };
    QTRY_COMPARE(leftReply(), normal.text);
    const SessionSnapshot left = vm.archivedSessions().first().snapshot;
    QVERIFY(!messageBy(left.messages, "coder")->isError);
    QCOMPARE(left.taskQueue.size(), 1);
    const TaskItem task = left.taskQueue.first();
    QCOMPARE(task.state, TaskState::done);
    QCOMPARE(task.finishedAt, endedAt);
    QVERIFY(task.startedAt && *task.startedAt < endedAt);
    QCOMPARE(task.outputPreview, normal.preview);
    QCOMPARE(artifactKeys(task.artifacts), normal.artifacts);
    checkNothingArrived(vm, restore);
  }

  // An API agent's reply streams in; the user switches the session before
  // it is complete. The session left keeps what came, marked as a cut
  // request that can be retried; the session switched to gets nothing.
  void anApiReplyCutByASwitchIsMarkedCut_data() {
    QTest::addColumn<bool>("restore");
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("ending");
    QTest::newRow("new session, English") << false << AppLanguage::en << "w16\n\nCancelled.";
    QTest::newRow("restore from history, Russian") << true << AppLanguage::ru << "w16\n\nОстановлено.";
  }
  void anApiReplyCutByASwitchIsMarkedCut() {
    QFETCH(bool, restore);
    QFETCH(AppLanguage, language);
    QFETCH(QString, ending);
    ViewModelFixture f;
    ScriptedHttpServer server;
    setProviderBaseUrl(ProviderHost::openai, server.baseUrl());
    ScriptedResponse stream = ScriptedResponse::eventStream({});
    for (int i = 0; i <= 16; ++i)
      stream.chunks.append({"data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" +
                                QStringLiteral("w%1\\n").arg(i, 2, 10, QLatin1Char('0')).toUtf8() + "\"}}]}\n\n",
                            0});
    // The rest of the answer would come much later.
    stream.chunks.append({"data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"w17\"}}]}\n\n", 600000});
    server.route("/v1/chat/completions", stream);
    ApiAgentConfig config;
    config.id = newUuid();
    config.provider = ApiProvider::openai;
    config.token = QStringLiteral("sk-test-token");
    ApiAgentStore::saveNow({config});
    AppViewModel& vm = f.make(false);
    QTRY_COMPARE(vm.agentVM().apiAgents().size(), 1);
    vm.setAppLanguage(language);
    // The command-line part answers from the test chat; the API agent follows.
    vm.setUseTestChat(true);
    useCoder(vm);
    prepareHistory(f);
    vm.chat().setDraftTask(QStringLiteral("Count the words"));
    vm.sendTask();
    QVERIFY(runUntil(f.clock, [&] {
      const ChatMessage* m = messageBy(vm.chat().messages(), config.displayName());
      return m && m->text.contains(QStringLiteral("w16"));
    }));
    switchSession(vm, restore);
    runUntil(f.clock, [] { return false; }, 100);

    const SessionSnapshot left = vm.archivedSessions().first().snapshot;
    const ChatMessage* kept = messageBy(left.messages, config.displayName());
    QVERIFY(kept);
    QVERIFY2(kept->text.startsWith(QStringLiteral("w00\nw01\n")), qPrintable(kept->text));
    QVERIFY2(kept->text.endsWith(ending), qPrintable(kept->text));
    QVERIFY(!kept->text.contains(QStringLiteral("w17")));
    QVERIFY(kept->isError);  // the bubble offers its retry
    checkNothingArrived(vm, restore);
  }

  // The test loop that follows a run is stopped while its step runs, by a
  // quit or a switch of session: its last word in its own session says that
  // it stopped and why; the session switched to hears nothing of it.
  void aStoppedTestLoopSaysSo_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("notice");
    QTest::newRow("quit, English") << "quit" << AppLanguage::en << "Auto-QA: stopped, the application was closed.";
    QTest::newRow("quit, Russian") << "quit" << AppLanguage::ru << "Auto-QA: остановлен, приложение закрыто.";
    QTest::newRow("new session, Russian")
        << "new session" << AppLanguage::ru << "Auto-QA: остановлен, открыта другая сессия.";
    QTest::newRow("restore from history, English")
        << "restore" << AppLanguage::en << "Auto-QA: stopped, another session was opened.";
  }
  void aStoppedTestLoopSaysSo() {
    QFETCH(QString, how);
    QFETCH(AppLanguage, language);
    QFETCH(QString, notice);
    RoadFixture f;
    AppViewModel& vm = *f.vm;
    vm.setAppLanguage(language);
    useCoder(vm);
    prepareHistory(f);
    f.home.writeFile("pkg/Package.swift", "");
    vm.setSelectedProject(DetectedProject{newUuid(), "pkg", f.home.path() + "/pkg", "Swift"});
    f.runner->scripts["coder"] = {{}, ScriptedRunner::output("Done.")};
    auto gate = std::make_shared<Gate>();
    f.qaRunner->scripts["swift"] = {{}, ScriptedRunner::output("Test Suite passed"), gate};
    vm.chat().setDraftTask(QStringLiteral("Fix the build"));
    vm.sendTask();
    QVERIFY(runUntil(f.clock, [&] { return f.qaRunner->calls.size() == 1; }));
    QVERIFY(vm.autoQAIsRunning());

    QList<ChatMessage> session;
    if (how == QLatin1String("quit")) {
      vm.handleWillTerminate(0);
      runUntil(f.clock, [] { return false; }, 100);
      session = vm.chat().messages();
    } else {
      switchSession(vm, how == QLatin1String("restore"));
      runUntil(f.clock, [] { return false; }, 100);
      session = vm.archivedSessions().first().snapshot->messages;
      checkNothingArrived(vm, how == QLatin1String("restore"));
    }
    QStringList loop;
    for (const ChatMessage& m : session)
      if (m.author == QLatin1String("Auto-QA")) loop << m.text;
    QCOMPARE(loop.size(), 3);
    QCOMPARE(loop.at(1), QStringLiteral("[1/1] swift test…"));
    QCOMPARE(loop.last(), notice);
    QCOMPARE(session.last().author, QStringLiteral("Auto-QA"));
  }
};

QTEST_GUILESS_MAIN(SessionRunsTest)
#include "tst_session_runs.moc"
