// A disk that refuses the archive of the session left, through "/new" after
// "/new" and up to the quit: every session whose archive cannot be written
// is told in the chat (each once) and kept; the quit writes whatever fits
// (the session left stays session.json, the session the user was in goes
// into History), and what it could not write is in its report.
#include "road_fixture.h"
#include "support/write_failure.h"

#include <QDir>
#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

const QString kLeft = QStringLiteral("one: сверстай страницу входа");
const QString kSecond = QStringLiteral("two: поправь отступы");
const QString kLast = QStringLiteral("three: добавь проверку пароля");

QList<ArchivedSession> archivesOnDisk(AppViewModel& vm) {
  SessionArchiveStore store(vm.sessionArchiveStore().directoryURL());
  return store.list().result();
}

std::optional<SessionSnapshot> snapshotOf(const ArchivedSession& session) { return session.snapshot.read(); }

// The view model started, in English or Russian, holding the session left:
// its reply is far larger than what the disk takes below. Saved.
AppViewModel& startedWithLargeSession(ViewModelFixture& f, bool english, const QString& reply) {
  AppViewModel& vm = f.makeStarted(english ? AppLanguage::en : AppLanguage::ru);
  vm.chat().setMessages({makeMessage(MessageRole::user, kLeft), makeMessage(MessageRole::assistant, reply)});
  f.clock.advance(AppViewModel::sessionSaveDelayMs);
  f.flushSession();
  f.settle();
  return vm;
}

// A session's work: its task and the reply, a task in the queue and a draft.
void work(AppViewModel& vm, const QString& task, const QString& draft) {
  QList<ChatMessage> messages = vm.chat().messages();
  messages << makeMessage(MessageRole::user, task) << makeMessage(MessageRole::assistant, QStringLiteral("Готово."));
  vm.chat().setMessages(messages);
  vm.setTaskQueue({makeTask(TaskState::done, task)});
  vm.chat().setDraftTask(draft);
}

// Lets the archive writes and the autosave that follow a change land.
void settleWrites(ViewModelFixture& f) {
  for (int i = 0; i < 3; ++i) {
    f.vm->sessionArchiveStore().waitForIdle();
    f.settle();
    f.clock.advance(AppViewModel::sessionSaveMaxWaitMs);
    f.vm->sessionArchiveStore().waitForIdle();
    f.flushSession();
    f.settle();
  }
}

}  // namespace

class QuitOnFullDiskTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The disk takes small files but not the archive of the large session
  // left: the quit leaves that session in session.json, where it opens at
  // the next start, and puts the session the user was in (its task, reply,
  // queue and draft) into History.
  void aQuitKeepsBothSessions_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("english");
    QTest::newRow("size limit, English") << int(WriteFailure::sizeLimit) << true;
    QTest::newRow("full disk, Russian") << int(WriteFailure::fullDisk) << false;
  }
  void aQuitKeepsBothSessions() {
    QFETCH(int, failure);
    QFETCH(bool, english);
    ViewModelFixture f;
    WriteFailure disk(WriteFailure::Kind(failure), f.home.dataFolder(), 4 << 20);
    if (!disk.unavailable().isEmpty()) QSKIP(qPrintable(disk.unavailable()));
    const QString reply = QStringLiteral("Форма входа: поле, кнопка, проверка. ").repeated(2000);
    AppViewModel& vm = startedWithLargeSession(f, english, reply);

    QVERIFY(disk.arm(24 * 1024));
    vm.newSession();
    settleWrites(f);
    work(vm, kSecond, QStringLiteral("two: черновик"));
    settleWrites(f);
    vm.handleWillTerminate(0);
    disk.disarm();

    // The session left is the saved session, as it was.
    const std::optional<SessionSnapshot> saved = vm.sessionStore().load().result();
    QVERIFY(saved);
    QCOMPARE(texts(saved->messages), QStringList({kLeft, reply}));
    // The session the user was in is in History, whole.
    const QList<ArchivedSession> archived = archivesOnDisk(vm);
    QCOMPARE(archived.size(), 1);
    QCOMPARE(archived.first().title, kSecond);
    const std::optional<SessionSnapshot> kept = snapshotOf(archived.first());
    QVERIFY(kept);
    QVERIFY(texts(kept->messages).contains(kSecond));
    QVERIFY(texts(kept->messages).contains(QStringLiteral("Готово.")));
    QCOMPARE(kept->draftTask, QStringLiteral("two: черновик"));
    QCOMPARE(kept->taskQueue.size(), 1);
    QCOMPARE(kept->taskQueue.first().text, kSecond);
  }

  // A second "/new" while the disk still refuses: that archive is told in
  // the chat too, in its own words (the saved session stays the first
  // one), and History keeps listing it. Once the disk takes them again the
  // next save writes both archives and then the session the user is in.
  void everySessionWhoseArchiveFailsIsToldAndKept_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    const QString cause = WriteFailure::cause(WriteFailure::sizeLimit);
    QTest::newRow("English")
        << true
        << QStringLiteral("The session \"%1\" could not be archived: %2. It stays the saved session until its "
                          "archive is written; that is tried again at the next save and at the quit.")
               .arg(kLeft, cause)
        << QStringLiteral("The session \"%1\" could not be archived: %2. It is kept here, in History, until its "
                          "archive is written; that is tried again at the next save and at the quit, which says "
                          "so if it cannot.")
               .arg(kSecond, cause);
    QTest::newRow("Russian")
        << false
        << QStringLiteral("Не удалось архивировать сессию «%1»: %2. Она остаётся сохранённой сессией, пока архив "
                          "не записан; запись повторится при следующем сохранении и при выходе.")
               .arg(kLeft, cause)
        << QStringLiteral("Не удалось архивировать сессию «%1»: %2. Она хранится здесь, в истории, пока архив не "
                          "записан; запись повторится при следующем сохранении и при выходе, который скажет, если "
                          "не сможет.")
               .arg(kSecond, cause);
  }
  void everySessionWhoseArchiveFailsIsToldAndKept() {
    QFETCH(bool, english);
    QFETCH(QString, first);
    QFETCH(QString, second);
    ViewModelFixture f;
    WriteFailure disk(WriteFailure::sizeLimit, f.home.dataFolder());
    if (!disk.unavailable().isEmpty()) QSKIP(qPrintable(disk.unavailable()));
    const QString reply = QStringLiteral("Форма входа: поле, кнопка, проверка. ").repeated(200);
    AppViewModel& vm = startedWithLargeSession(f, english, reply);
    const QString author = english ? QStringLiteral("Session") : QStringLiteral("Сессия");

    QVERIFY(disk.arm(512));  // no archive fits
    vm.newSession();
    settleWrites(f);
    work(vm, kSecond, QString());
    settleWrites(f);
    vm.newSession();
    settleWrites(f);
    work(vm, kLast, QStringLiteral("three: черновик"));
    settleWrites(f);

    // Each told once, in the session the user is in now.
    QCOMPARE(noticesBy(vm, author).filter(QStringLiteral("could not be archived")).size() +
                 noticesBy(vm, author).filter(QStringLiteral("Не удалось архивировать")).size(),
             1);
    QCOMPARE(noticesBy(vm, author).last(), second);
    QCOMPARE(vm.archivedSessions().size(), 2);
    QCOMPARE(vm.archivedSessions().at(0).title, kSecond);
    QCOMPARE(vm.archivedSessions().at(1).title, kLeft);
    QVERIFY(vm.isArchivePending(vm.archivedSessions().at(0).id));
    QVERIFY(archivesOnDisk(vm).isEmpty());
    std::optional<SessionSnapshot> saved = vm.sessionStore().load().result();
    QVERIFY(saved);
    QCOMPARE(texts(saved->messages), QStringList({kLeft, reply}));

    disk.disarm();
    vm.chat().setDraftTask(QStringLiteral("three: дальше"));
    settleWrites(f);
    const QList<ArchivedSession> archived = archivesOnDisk(vm);
    QCOMPARE(archived.size(), 2);
    QStringList titles{archived.at(0).title, archived.at(1).title};
    titles.sort();
    QCOMPARE(titles, QStringList({kLeft, kSecond}));
    saved = vm.sessionStore().load().result();
    QVERIFY(saved);
    QVERIFY(texts(saved->messages).contains(kLast));
    QCOMPARE(saved->draftTask, QStringLiteral("three: дальше"));
    // The first failure was told in the session left, the second in this one.
    QVERIFY(texts(saved->messages).contains(second));
    QVERIFY(!texts(saved->messages).contains(first));
  }

  // What the quit could not write is in its report, in the interface's
  // language; asked again once the disk takes it, everything goes where it
  // belongs and the copy put into History by the first try goes.
  void theQuitSaysWhatItCouldNotWriteAndTriesAgain() {
    ViewModelFixture f;
    WriteFailure disk(WriteFailure::sizeLimit, f.home.dataFolder());
    if (!disk.unavailable().isEmpty()) QSKIP(qPrintable(disk.unavailable()));
    const QString reply = QStringLiteral("Форма входа: поле, кнопка, проверка. ").repeated(200);
    AppViewModel& vm = startedWithLargeSession(f, true, reply);

    QVERIFY(disk.arm(512));
    vm.newSession();
    settleWrites(f);
    work(vm, kSecond, QString());
    vm.newSession();
    settleWrites(f);
    work(vm, kLast, QStringLiteral("three: draft"));
    settleWrites(f);

    QuitSaveReport report = await(vm.saveSessionForQuit());
    QCOMPARE(report.keptAsSaved, QStringList({kLeft}));
    QCOMPARE(report.archivesLost, QStringList({kSecond}));
    QCOMPARE(report.working, QuitSaveReport::Working::lost);
    QVERIFY(!report.lossless());
    QCOMPARE(report.quitLabel(AppLanguage::en), QStringLiteral("Quit without saving"));
    QCOMPARE(report.heading(AppLanguage::ru), QStringLiteral("Не всё удалось сохранить"));
    QCOMPARE(report.details(AppLanguage::en),
             QStringLiteral("The disk refused the write: %1.\n\n"
                            "\"%2\" stays the saved session (its archive could not be written): it opens at the next "
                            "start.\n\n"
                            "Not saved: the session you were in, with its messages, tasks and unsent text.\n\n"
                            "Not saved: the archived session \"%3\", listed in History.\n\n"
                            "Free some space and press \"Try again\", or quit: what was not saved will be lost.")
                 .arg(WriteFailure::cause(WriteFailure::sizeLimit), kLeft, kSecond));
    QVERIFY(archivesOnDisk(vm).isEmpty());

    // Room for the small ones only: the session the user was in goes to
    // History, and nothing is lost.
    disk.disarm();
    QVERIFY(disk.arm(reply.size()));  // about half of what the large session takes
    report = await(vm.saveSessionForQuit());
    QCOMPARE(report.keptAsSaved, QStringList({kLeft}));
    QVERIFY(report.archivesLost.isEmpty());
    QCOMPARE(report.working, QuitSaveReport::Working::keptInHistory);
    QCOMPARE(report.keptInHistoryAs, kLast);
    QVERIFY(report.lossless());
    QCOMPARE(report.details(AppLanguage::ru),
             QStringLiteral("Диск отказал в записи: %1.\n\n"
                            "Сессия «%2» остаётся сохранённой сессией (её архив не удалось записать): она откроется "
                            "при следующем запуске.\n\n"
                            "Сессия, в которой вы работали, сохранена в истории как «%3».\n\n"
                            "Ничего не потеряно. Чтобы сохранить всё на обычных местах, освободите место и нажмите "
                            "«Повторить»; или выйдите.")
                 .arg(WriteFailure::cause(WriteFailure::sizeLimit), kLeft, kLast));
    QCOMPARE(archivesOnDisk(vm).size(), 2);

    // Room for all.
    disk.disarm();
    report = await(vm.saveSessionForQuit());
    QVERIFY(report.complete());
    QCOMPARE(report.working, QuitSaveReport::Working::saved);
    QStringList titles;
    for (const ArchivedSession& session : archivesOnDisk(vm)) titles << session.title;
    titles.sort();
    QCOMPARE(titles, QStringList({kLeft, kSecond}));
    const std::optional<SessionSnapshot> saved = vm.sessionStore().load().result();
    QVERIFY(saved);
    QVERIFY(texts(saved->messages).contains(kLast));
    QCOMPARE(saved->draftTask, QStringLiteral("three: draft"));
  }
};

QTEST_GUILESS_MAIN(QuitOnFullDiskTest)
#include "tst_quit_on_full_disk.moc"
