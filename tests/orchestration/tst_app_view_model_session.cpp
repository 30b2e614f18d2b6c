// Sessions: snapshot limits, autosave timing, archive, reset, restore (from
// an archive and at launch, sealed, plain and unreadable files), and the
// derived state kept by the autosave subscriptions.
#include "view_model_fixture.h"

#include "base/ids.h"
#include "model/session_archive_store.h"
#include "model/session_encryption.h"
#include "support/write_failure.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace korvantis;
using namespace korvantis::test;

namespace {

SessionSnapshot snapshotWith(int messages, QList<TaskItem> tasks = {}) {
  SessionSnapshot snapshot;
  for (int i = 0; i < messages; ++i)
    snapshot.messages.append(makeMessage(i % 2 ? MessageRole::assistant : MessageRole::user,
                                         QStringLiteral("m%1").arg(i)));
  snapshot.taskQueue = std::move(tasks);
  snapshot.appLanguage = AppLanguage::en;
  snapshot.executionProfile = ExecutionProfile::production;
  snapshot.selectedAgentID = QStringLiteral("nobody");
  snapshot.contextSummaries = {{QStringLiteral("builtin-claude"), QStringLiteral("summary")}};
  return snapshot;
}

}  // namespace

class SessionTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void snapshotKeepsTheNewestWithinTheLimits() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    QList<ChatMessage> messages;
    for (int i = 0; i < 150; ++i) messages.append(makeMessage(MessageRole::user, QString::number(i)));
    vm.chat().setMessages(messages);
    QList<TaskItem> queue;  // newest first
    for (int i = 0; i < 75; ++i) queue.append(makeTask(TaskState::done, QString::number(i)));
    queue[0].outputPreview = QString(4001, QChar(0x0416));
    queue[1].outputPreview = QString(4000, QLatin1Char('x'));
    // 4001 characters of two code units each stay 4001 characters.
    queue[2].outputPreview = QString(4001, QLatin1Char('e')).replace(QLatin1Char('e'), QStringLiteral("e\u0301"));
    vm.setTaskQueue(queue);
    const SessionSnapshot snapshot = vm.makeSessionSnapshot();
    QCOMPARE(snapshot.messages.size(), 120);
    QCOMPARE(snapshot.messages.first().text, QStringLiteral("30"));
    QCOMPARE(snapshot.taskQueue.size(), 60);
    QCOMPARE(snapshot.taskQueue.first().text, QStringLiteral("0"));
    QCOMPARE(snapshot.taskQueue.last().text, QStringLiteral("59"));
    QCOMPARE(snapshot.taskQueue[0].outputPreview, QString(4000, QChar(0x0416)) + QStringLiteral("\n…"));
    QCOMPARE(snapshot.taskQueue[1].outputPreview, QString(4000, QLatin1Char('x')));
    QVERIFY(snapshot.taskQueue[2].outputPreview.endsWith(QStringLiteral("e\u0301\n…")));
    QVERIFY(snapshot.enabledAgents.isEmpty());
  }

  // While a reply streams, the autosave's snapshot holds no reference to it:
  // the pieces appended while the save is in flight stay in place rather
  // than copying the whole reply. What is saved is the reply as it was.
  void aSaveWhileAReplyGrowsLeavesItToTheChat() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.clock.advance(350);
    f.flushSession();
    // More messages than a snapshot keeps: it counts its rows from the 12th.
    QList<ChatMessage> messages;
    for (int i = 0; i < 130; ++i) messages.append(makeMessage(MessageRole::user, QString::number(i)));
    const ChatMessage reply = makeMessage(MessageRole::assistant, QString());
    messages.append(reply);
    vm.chat().setMessages(messages);
    auto replyText = [&]() -> const QString& { return vm.chat().message(reply.id)->text; };

    QStringList saved;  // the reply as each snapshot was taken
    QList<SessionSnapshot> inFlight;
    for (int save = 0; save < 3; ++save) {
      // Room at the end of the reply, so that an append in place is possible.
      do {
        vm.chat().appendToMessageText(reply.id, QStringLiteral("часть %1; ").arg(save));
      } while (replyText().capacity() - replyText().size() < 8);
      saved << QString(replyText().constData(), replyText().size());  // not shared
      inFlight << vm.makeSessionSnapshotForSave();
      const QChar* at = replyText().constData();
      const SessionSnapshot& held = inFlight.last();
      for (const ChatMessage& m : held.messages) QVERIFY(m.text.isEmpty() || m.text.constData() != at);
      for (const QStringList& pieces : held.textPieces)
        for (const QString& piece : pieces) QVERIFY(piece.constData() != at);
      vm.chat().appendToMessageText(reply.id, QStringLiteral("+"));
      QCOMPARE(replyText().constData(), at);
    }
    for (qsizetype i = 0; i < inFlight.size(); ++i) {
      SessionSnapshot& snapshot = inFlight[i];
      snapshot.joinTextPieces();
      QCOMPARE(snapshot.messages.size(), 120);
      QCOMPARE(snapshot.messages.first().text, QStringLiteral("11"));
      QCOMPARE(snapshot.messages.last().text, saved.at(i));
    }

    // Edited, the reply starts again whole; the file has it as it is.
    vm.chat().editMessage(reply.id, [](ChatMessage& m) { m.text = QStringLiteral("заново"); });
    vm.chat().appendToMessageText(reply.id, QStringLiteral(" и дальше"));
    f.clock.advance(2000);
    f.flushSession();
    const std::optional<SessionSnapshot> file = vm.sessionStore().load().result();
    QVERIFY(file);
    QCOMPARE(file->messages.last().text, QStringLiteral("заново и дальше"));
    QCOMPARE(file->messages.at(file->messages.size() - 2).text, QStringLiteral("129"));
  }

  void autosaveCoalescesRequests() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.clock.advance(350);  // the save requested at start
    f.flushSession();
    const QString file = vm.sessionStore().fileURL();
    QVERIFY(QFile::remove(file));
    // Requests at 0.0, 0.2 and 0.4 s: one write, of the state at 0.75 s.
    vm.setUseTestChat(true);
    f.clock.advance(200);
    vm.agentVM().setAutoRoute(true);
    f.clock.advance(200);
    vm.chat().setDraftTask(QStringLiteral("draft at 0.4"));
    f.clock.advance(349);
    f.flushSession();
    QVERIFY(!QFile::exists(file));
    f.clock.advance(1);
    f.flushSession();
    std::optional<SessionSnapshot> saved = vm.sessionStore().load().result();
    QVERIFY(saved);
    QVERIFY(saved->useTestChat && saved->autoRoute);
    QCOMPARE(saved->draftTask, QStringLiteral("draft at 0.4"));
    // While a send runs, the delay is 2 s.
    vm.setIsSending(true);
    vm.chat().setMessages({makeMessage(MessageRole::user, QStringLiteral("hello"))});
    f.clock.advance(1999);
    f.flushSession();
    QCOMPARE(vm.sessionStore().load().result()->messages.size(), 0);
    f.clock.advance(1);
    f.flushSession();
    QCOMPARE(vm.sessionStore().load().result()->messages.size(), 1);
  }

  // An autosave that the disk refuses is told in the chat with its cause,
  // once while it keeps failing (the notice is a change to save too), and
  // again only after a save has gone through; the earlier file stays.
  void failedAutosaveIsToldOnce_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("notice");
    for (bool english : {true, false})
      for (WriteFailure::Kind kind : {WriteFailure::sizeLimit, WriteFailure::fullDisk})
        QTest::newRow(QByteArray(english ? "en, " : "ru, ") + WriteFailure::name(kind))
            << int(kind) << english
            << (english ? QStringLiteral("The session could not be saved: %1. The last saved copy is kept.")
                        : QStringLiteral("Не удалось сохранить сессию: %1. Последняя сохранённая копия не тронута."))
                   .arg(WriteFailure::cause(kind));
  }
  void failedAutosaveIsToldOnce() {
    QFETCH(int, failure);
    QFETCH(bool, english);
    QFETCH(QString, notice);
    ViewModelFixture f;
    WriteFailure disk(WriteFailure::Kind(failure), f.home.dataFolder());
    if (!disk.unavailable().isEmpty()) QSKIP(qPrintable(disk.unavailable()));
    AppViewModel& vm = f.make();
    vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    f.clock.advance(350);
    f.flushSession();
    const QString author = english ? QStringLiteral("Session") : QStringLiteral("Сессия");
    const auto notices = [&] {
      return std::count_if(vm.chat().messages().cbegin(), vm.chat().messages().cend(),
                           [&](const ChatMessage& m) { return m.author == author; });
    };
    // Saves that do not fit: each request one save, written while limited.
    const auto failingSave = [&](const QString& text) {
      vm.chat().appendMessage(makeMessage(MessageRole::user, text.repeated(2000)));
      QVERIFY(disk.arm(8192));
      f.clock.advance(350);
      f.flushSession();
      disk.disarm();
      f.settle();
    };
    failingSave(QStringLiteral("first "));
    QCOMPARE(notices(), 1);
    QCOMPARE(vm.chat().messages().last().text, notice);
    failingSave(QStringLiteral("second "));
    QCOMPARE(notices(), 1);
    QCOMPARE(vm.sessionStore().load().result()->messages.size(), 0);
    // A save goes through; the next failure is told again.
    vm.chat().setMessages({});
    f.clock.advance(350);
    f.flushSession();
    f.settle();
    failingSave(QStringLiteral("third "));
    QCOMPARE(notices(), 1);
    QCOMPARE(vm.chat().messages().last().text, notice);
  }

  // Changes that keep coming (a streamed reply: every piece a change) fold
  // into one save, but a change waits at most 2 s for it.
  void autosaveSavesAtLeastEveryTwoSeconds_data() {
    QTest::addColumn<bool>("sending");
    QTest::addColumn<int>("step");
    QTest::newRow("a reply streaming") << true << 16;
    QTest::newRow("typing, no send") << false << 100;
  }
  void autosaveSavesAtLeastEveryTwoSeconds() {
    QFETCH(bool, sending);
    QFETCH(int, step);
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.clock.advance(350);  // the save requested at start
    f.flushSession();
    const QString file = vm.sessionStore().fileURL();
    QVERIFY(QFile::remove(file));
    vm.setIsSending(sending);
    QStringList saves;  // "<time>: <draft saved>"
    for (int t = 0; t < 4200; t += step) {
      vm.chat().setDraftTask(QString::number(t));
      f.clock.advance(step);
      f.flushSession();
      if (!QFile::exists(file)) continue;
      saves << QStringLiteral("%1: %2").arg(t + step).arg(vm.sessionStore().load().result()->draftTask);
      QVERIFY(QFile::remove(file));
    }
    const int last = (2000 - 1) / step * step;  // the last change before 2.0 s
    QCOMPARE(saves, QStringList({QStringLiteral("2000: %1").arg(last), QStringLiteral("4000: %1").arg(2000 + last)}));
  }

  void subscribingRequestsNothingAndEachSourceRequestsASave() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.clock.advance(350);
    const std::vector<std::function<void(AppViewModel&)>> changes{
        [](AppViewModel& v) { v.agentVM().setSelectedAgent(makeAgent(QStringLiteral("a"))); },
        [](AppViewModel& v) { v.setAppLanguage(AppLanguage::en); },
        [](AppViewModel& v) { v.assignExecutionProfile(ExecutionProfile::production); },
        [](AppViewModel& v) { v.setAutoQALoopEnabled(false); },
        [](AppViewModel& v) { v.streaming().setSuppressArtifactsInOutput(true); },
        [](AppViewModel& v) { v.setPinnedArtifactKeys({QStringLiteral("k")}); },
        [](AppViewModel& v) { v.teamFlowManager().setTeamFlowMode(true); },
        [](AppViewModel& v) { v.teamFlowManager().setSelectedTeamFlowTemplate(TeamFlowTemplate::research); },
        [](AppViewModel& v) { v.agentVM().setLocalAgents({makeAgent(QStringLiteral("b"))}); },
        [](AppViewModel& v) { v.setTaskQueue({makeTask(TaskState::queued)}); },
        [](AppViewModel& v) { v.setSelectedTaskID(QUuid::createUuid()); },
    };
    for (const auto& change : changes) {
      QVERIFY(!vm.persistWorkItem);
      change(vm);
      QVERIFY(vm.persistWorkItem);
      f.clock.advance(350);
    }
  }

  void archiveTitlesCountsAndTheLimitOfTwenty() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    // Nothing to archive without chat messages, whatever the queue holds.
    vm.setTaskQueue({makeTask(TaskState::done)});
    vm.archiveCurrentSession();
    QVERIFY(vm.archivedSessions().isEmpty());
    vm.chat().setMessages({makeMessage(MessageRole::assistant, QStringLiteral("hi"))});
    vm.archiveCurrentSession();
    QCOMPARE(vm.archivedSessions().first().title, QStringLiteral("Без названия"));
    QList<ChatMessage> messages{makeMessage(MessageRole::system, QStringLiteral("s")),
                                makeMessage(MessageRole::user, QStringLiteral("  first\nline ") + QString(80, 'z'))};
    vm.chat().setMessages(messages);
    for (int i = 0; i < 20; ++i) vm.archiveCurrentSession();
    QCOMPARE(vm.archivedSessions().size(), 20);
    const ArchivedSession& newest = vm.archivedSessions().first();
    QCOMPARE(newest.title, (QStringLiteral("first line ") + QString(80, 'z')).left(50));
    QCOMPARE(newest.messageCount, 2);
    QCOMPARE(newest.taskCount, 1);
    vm.sessionArchiveStore().waitForIdle();
    QCOMPARE(QDir(vm.sessionArchiveStore().directoryURL()).entryList(QDir::Files).size(), 20);
    // Deleting removes the entry and its file.
    vm.deleteArchivedSession(newest.id);
    QCOMPARE(vm.archivedSessions().size(), 19);
    vm.sessionArchiveStore().waitForIdle();
    QCOMPARE(QDir(vm.sessionArchiveStore().directoryURL()).entryList(QDir::Files).size(), 19);
  }

  void newSessionArchivesResetsAndAnnounces() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    vm.setAppLanguage(AppLanguage::en);
    vm.chat().setMessages({makeMessage(MessageRole::user, QStringLiteral("task"))});
    vm.setTaskQueue({makeTask(TaskState::running)});
    vm.chat().setDraftTask(QStringLiteral("draft"));
    vm.contextSummaries.insert(QStringLiteral("k"), QStringLiteral("v"));
    vm.setPinnedArtifactKeys({QStringLiteral("pin")});
    vm.setIsSending(true);
    vm.newSession();
    QCOMPARE(vm.archivedSessions().size(), 1);
    QVERIFY(vm.taskQueue().isEmpty() && vm.chat().draftTask().isEmpty() && vm.contextSummaries.isEmpty());
    QVERIFY(!vm.isSending());
    QCOMPARE(vm.pinnedArtifactKeys(), QSet<QString>{QStringLiteral("pin")});
    QCOMPARE(vm.chat().messages().size(), 1);
    QCOMPARE(vm.chat().messages().first().author, QStringLiteral("Session"));
    QCOMPARE(vm.chat().messages().first().text, QStringLiteral("New session started."));
    // Typed as a command, "/new" is not kept as the draft of the session it archives.
    vm.chat().setMessages({makeMessage(MessageRole::user, QStringLiteral("task 2"))});
    vm.chat().setDraftTask(QStringLiteral("/new"));
    QVERIFY(vm.handleSlashCommand(QStringLiteral("/new")));
    QCOMPARE(vm.archivedSessions().size(), 2);
    QCOMPARE(vm.archivedSessions().first().snapshot->draftTask, QString());
    QVERIFY(vm.chat().draftTask().isEmpty());
  }

  void restoringAnArchiveMarksItsTasksAndKeepsTheEntry() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    vm.agentVM().setLocalAgents({makeAgent(QStringLiteral("builtin-codex"), false),
                                 makeAgent(QStringLiteral("builtin-claude"))});
    ArchivedSession archive;
    archive.id = QUuid::createUuid();
    archive.title = QStringLiteral("Old work");
    archive.snapshot = snapshotWith(2, {makeTask(TaskState::running), makeTask(TaskState::queued),
                                        makeTask(TaskState::done)});
    archive.snapshot->selectedAgentID = QStringLiteral("builtin-codex");  // disabled: chosen all the same
    vm.setArchivedSessions({archive});
    vm.chat().setMessages({makeMessage(MessageRole::user, QStringLiteral("current"))});
    vm.restoreArchivedSession(archive);
    QCOMPARE(vm.archivedSessions().size(), 2);  // the current one was archived first
    QCOMPARE(vm.archivedSessions()[1].id, archive.id);
    QCOMPARE(vm.appLanguage(), AppLanguage::en);
    QCOMPARE(vm.executionProfile(), ExecutionProfile::development);
    QCOMPARE(vm.agentVM().selectedAgent()->id, QStringLiteral("builtin-codex"));
    QVERIFY(vm.contextSummaries.isEmpty());
    const QList<TaskItem>& queue = vm.taskQueue();
    // Marked in the language before the archive's was applied.
    QCOMPARE(queue[0].state, TaskState::failed);
    QCOMPARE(queue[0].statusDetail, QStringLiteral("Прервано перезапуском"));
    QVERIFY(queue[0].finishedAt);
    QCOMPARE(queue[1].statusDetail, QStringLiteral("Не запущено (перезапуск)"));
    QVERIFY(!queue[1].finishedAt);
    QCOMPARE(queue[2].state, TaskState::done);
    QCOMPARE(vm.chat().messages().last().text, QStringLiteral("Session \"Old work\" restored."));
  }

  // A snapshot without messages (the chat was cleared) is applied like any
  // other, only without the notice: the queue, the draft and the settings
  // come back.
  void launchRestore_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("chat");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<bool>("keptAside");
    QTest::newRow("sealed") << "sealed" << true << true << false;
    QTest::newRow("plain JSON") << "plain" << true << true << false;
    QTest::newRow("no messages") << "empty" << false << true << false;
    QTest::newRow("unreadable") << "garbage" << false << false << true;
    QTest::newRow("missing") << "none" << false << false << false;
  }
  void launchRestore() {
    QFETCH(QString, form);
    QFETCH(bool, chat);
    QFETCH(bool, applied);
    QFETCH(bool, keptAside);
    ViewModelFixture f;
    const QString file = f.home.dataFolder() + QStringLiteral("/session.json");
    SessionSnapshot snapshot = snapshotWith(form == QStringLiteral("empty") ? 0 : 3,
                                            {makeTask(TaskState::running)});
    snapshot.draftTask = QStringLiteral("unsent");
    const QByteArray json = snapshot.encode();
    if (form == QStringLiteral("sealed")) f.home.writeFile(QStringLiteral(".local/share/Korvantis/session.json"), *SessionEncryption::seal(json));
    if (form == QStringLiteral("plain") || form == QStringLiteral("empty"))
      f.home.writeFile(QStringLiteral(".local/share/Korvantis/session.json"), json);
    if (form == QStringLiteral("garbage")) f.home.writeFile(QStringLiteral(".local/share/Korvantis/session.json"), "\x01\x02not a session");
    // An archived session, read after the session whatever became of it.
    ArchivedSession archive;
    archive.id = QUuid::createUuid();
    archive.title = QStringLiteral("Earlier work");
    archive.createdAt = QDateTime::currentDateTimeUtc();
    archive.snapshot = snapshotWith(1, {});
    f.home.writeFile(QStringLiteral(".local/share/Korvantis/sessions/") + uuidText(archive.id) + QStringLiteral(".json"),
                     SessionArchiveStore::encode(archive));
    AppViewModel& vm = f.make(/*restoreSession=*/true);
    QVERIFY(spinUntil([&] { return !vm.isRestoringSession; }));
    QVERIFY(spinUntil([&] { return vm.archivedSessions().size() == 1; }));
    QCOMPARE(vm.archivedSessions().first().title, QStringLiteral("Earlier work"));
    QCOMPARE(vm.chat().messages().size() >= 3, chat);
    if (applied) {
      QCOMPARE(vm.appLanguage(), AppLanguage::en);
      QCOMPARE(vm.executionProfile(), ExecutionProfile::development);
      QCOMPARE(vm.taskQueue().size(), 1);
      QCOMPARE(vm.taskQueue().first().statusDetail, QStringLiteral("Прервано перезапуском"));
      QCOMPARE(vm.chat().draftTask(), QStringLiteral("unsent"));
      QCOMPARE(vm.contextSummaries.value(QStringLiteral("builtin-claude")), QStringLiteral("summary"));
    } else {
      QCOMPARE(vm.appLanguage(), AppLanguage::ru);
      QVERIFY(vm.taskQueue().isEmpty());
      QVERIFY(vm.chat().draftTask().isEmpty());
    }
    if (chat)
      QCOMPARE(vm.chat().messages().last().text,
               QStringLiteral("↩ Session restored. Continuing from where you left off."));
    else if (!keptAside)
      QVERIFY(vm.chat().messages().isEmpty());
    const QStringList aside = QDir(f.home.dataFolder()).entryList({QStringLiteral("session.json.unreadable-*")});
    QCOMPARE(aside.size(), keptAside ? 1 : 0);
    if (keptAside) {
      QCOMPARE(vm.chat().messages().size(), 1);
      QVERIFY(vm.chat().messages().first().text.contains(aside.first()));
    }
    // The restore ends with a save of what is shown.
    f.clock.advance(350);
    f.flushSession();
    QCOMPARE(vm.sessionStore().load().result()->messages.size(), vm.chat().messages().size());
  }

  // The session key in the secret store changes while the program runs
  // (replaced, removed, or set where there was none) and the program quits
  // straight after: the quit's save seals with the key the store holds then,
  // and the next start opens the file with it, chat, queue and draft whole.
  void keyChangedThenQuit_data() {
    QTest::addColumn<QByteArray>("before");  // the stored key's bytes; empty: none stored
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("replaced") << QByteArray(32, '\x11') << QByteArray(32, '\x22');
    QTest::newRow("removed") << QByteArray(32, '\x11') << QByteArray();
    QTest::newRow("set") << QByteArray() << QByteArray(32, '\x22');
  }
  void keyChangedThenQuit() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QString account = QString::fromLatin1(SessionEncryption::kKeyAccount);
    const auto storeKey = [&](const QByteArray& key) {
      if (key.isEmpty()) QVERIFY(keychainDelete(account));
      else QVERIFY(keychainSave(account, QString::fromLatin1(key.toBase64())));
    };
    ViewModelFixture f;
    storeKey(before);
    AppViewModel& vm = f.make();
    vm.chat().setMessages({makeMessage(MessageRole::user, QStringLiteral("вопрос")),
                           makeMessage(MessageRole::assistant, QStringLiteral("ответ целиком"))});
    vm.setTaskQueue({makeTask(TaskState::done, QStringLiteral("задача"))});
    vm.chat().setDraftTask(QStringLiteral("черновик"));
    // Saved once under the first key, as autosave does while the chat grows.
    f.clock.advance(350);
    f.flushSession();
    storeKey(after);
    vm.handleWillTerminate(0);
    f.vm.reset();

    AppViewModel& next = f.make(/*restoreSession=*/true);
    QVERIFY(spinUntil([&] { return !next.isRestoringSession; }));
    QVERIFY(QDir(f.home.dataFolder()).entryList({QStringLiteral("session.json.unreadable-*")}).isEmpty());
    const QList<ChatMessage>& messages = next.chat().messages();
    QVERIFY(messages.size() >= 2);
    QCOMPARE(messages.at(0).text, QStringLiteral("вопрос"));
    QCOMPARE(messages.at(1).text, QStringLiteral("ответ целиком"));
    QCOMPARE(next.taskQueue().size(), 1);
    QCOMPARE(next.taskQueue().first().text, QStringLiteral("задача"));
    QCOMPARE(next.chat().draftTask(), QStringLiteral("черновик"));
  }

  void suggestedAgentAfterTypingPauses() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    vm.agentVM().setLocalAgents({makeAgent(QStringLiteral("off"), false, {QStringLiteral("css")}),
                                 makeAgent(QStringLiteral("first")),
                                 makeAgent(QStringLiteral("styler"), true, {QStringLiteral("css")})});
    vm.chat().setDraftTask(QStringLiteral("fix the css"));
    f.clock.advance(299);
    QCOMPARE(vm.chat().suggestedAgent(), std::nullopt);
    vm.chat().setDraftTask(QStringLiteral("fix the css now"));  // typing goes on
    f.clock.advance(299);
    QCOMPARE(vm.chat().suggestedAgent(), std::nullopt);
    f.clock.advance(1);
    QCOMPARE(vm.chat().suggestedAgent()->id, QStringLiteral("styler"));
    vm.chat().setDraftTask(QStringLiteral("\n  abcd  \n"));
    f.clock.advance(300);
    QCOMPARE(vm.chat().suggestedAgent(), std::nullopt);
    vm.chat().setDraftTask(QStringLiteral("abcde"));
    f.clock.advance(300);
    QCOMPARE(vm.chat().suggestedAgent()->id, QStringLiteral("first"));
  }

  void badgeShowsRunningTasksOnlyOnChange() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    QList<TaskItem> queue;
    for (int i = 0; i < 5; ++i) queue.append(makeTask(TaskState::queued));
    queue.append(makeTask(TaskState::running));
    queue.append(makeTask(TaskState::running));
    vm.setTaskQueue(queue);
    queue.prepend(makeTask(TaskState::queued));
    vm.setTaskQueue(queue);  // same running count: badge untouched
    for (TaskItem& task : queue) if (task.state == TaskState::running) task.state = TaskState::done;
    vm.setTaskQueue(queue);
    QCOMPARE(f.badge->labels, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("2"), std::nullopt}));
  }
};

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_app_view_model_session.moc"
