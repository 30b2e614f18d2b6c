// Archived sessions on their way to the disk: the working file keeps the
// session left until its archive is written; an archive write that the disk
// refuses (the first one, or the later one that adds a settled task's
// artifacts) is told in the chat and made again at the next save or at the
// quit; a session restored from the history is read from its file, and one
// that no longer reads changes nothing.
#include "artifacts/artifact_extraction.h"
#include "base/ids.h"
#include "road_fixture.h"
#include "support/write_failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

const QString kTitle = QStringLiteral("Сверстай страницу входа");

QStringList archiveFiles(AppViewModel& vm) {
  return QDir(vm.sessionArchiveStore().directoryURL()).entryList({QStringLiteral("*.json")}, QDir::Files);
}

}  // namespace

class ArchiveWritesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // "/new" on a disk that refuses the archive: the chat says so, session.json
  // still holds the session left (the new one waits), and once the disk takes
  // it again the next save, or the quit, writes the archive and then the new
  // session.
  void aFailedArchiveWriteKeepsTheSessionAndSaysSo_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("atQuit");
    QTest::addColumn<QString>("notice");
    const QString en = QStringLiteral(
        "The session \"%1\" could not be archived: %2. It stays the saved session until its archive is written; "
        "that is tried again at the next save and at the quit.");
    const QString ru = QStringLiteral(
        "Не удалось архивировать сессию «%1»: %2. Она остаётся сохранённой сессией, пока архив не записан; "
        "запись повторится при следующем сохранении и при выходе.");
    const QString cause = WriteFailure::cause(WriteFailure::sizeLimit);
    QTest::newRow("en, written at the next save") << true << false << en.arg(kTitle, cause);
    QTest::newRow("ru, written at the next save") << false << false << ru.arg(kTitle, cause);
    QTest::newRow("en, written at the quit") << true << true << en.arg(kTitle, cause);
    QTest::newRow("ru, written at the quit") << false << true << ru.arg(kTitle, cause);
  }
  void aFailedArchiveWriteKeepsTheSessionAndSaysSo() {
    QFETCH(bool, english);
    QFETCH(bool, atQuit);
    QFETCH(QString, notice);
    ViewModelFixture f;
    WriteFailure disk(WriteFailure::sizeLimit, f.home.dataFolder());
    if (!disk.unavailable().isEmpty()) QSKIP(qPrintable(disk.unavailable()));
    AppViewModel& vm = f.makeStarted(english ? AppLanguage::en : AppLanguage::ru);
    // The session left: its archive is far larger than what fits below.
    const QString reply = QStringLiteral("Форма входа: поле, кнопка, проверка. ").repeated(1000);
    vm.chat().setMessages({makeMessage(MessageRole::user, kTitle), makeMessage(MessageRole::assistant, reply)});
    f.clock.advance(AppViewModel::sessionSaveDelayMs);
    f.flushSession();

    QVERIFY(disk.arm(16 * 1024));  // the new session's file would fit
    vm.newSession();
    vm.sessionArchiveStore().waitForIdle();
    f.settle();
    f.clock.advance(AppViewModel::sessionSaveMaxWaitMs);
    vm.sessionArchiveStore().waitForIdle();
    f.flushSession();
    f.settle();
    disk.disarm();

    const QString author = english ? QStringLiteral("Session") : QStringLiteral("Сессия");
    QCOMPARE(noticesBy(vm, author).size(), 2);  // the new session, then the failure, once
    QCOMPARE(noticesBy(vm, author).last(), notice);
    QVERIFY(archiveFiles(vm).isEmpty());
    QCOMPARE(vm.archivedSessions().size(), 1);
    QCOMPARE(vm.archivedSessions().first().title, kTitle);
    // A kill now finds the session left in session.json.
    std::optional<SessionSnapshot> saved = vm.sessionStore().load().result();
    QVERIFY(saved);
    QCOMPARE(texts(saved->messages), QStringList({kTitle, reply}));

    if (atQuit) {
      vm.handleWillTerminate(0);
    } else {
      vm.chat().setDraftTask(QStringLiteral("дальше"));
      f.clock.advance(AppViewModel::sessionSaveDelayMs);
      vm.sessionArchiveStore().waitForIdle();
      f.settle();
      f.flushSession();
    }
    // The archive is on the disk, and then the new session in session.json.
    QCOMPARE(archiveFiles(vm).size(), 1);
    const QList<ArchivedSession> archived = vm.sessionArchiveStore().list().result();
    QCOMPARE(archived.size(), 1);
    QCOMPARE(texts(archived.first().snapshot->messages), QStringList({kTitle, reply}));
    saved = vm.sessionStore().load().result();
    QVERIFY(saved);
    QVERIFY(!texts(saved->messages).contains(reply));
    QVERIFY(texts(saved->messages).contains(notice));
    if (!atQuit) QCOMPARE(saved->draftTask, QStringLiteral("дальше"));
  }

  // A task cut by "/new" gets its artifacts once they are read out of its
  // reply, in the archive that holds it, which is written again: from
  // memory while it is the newest archive, else read from its file and
  // written back. When the disk refuses that write the chat says so, the
  // archive on the disk stays as it was, and the next save writes it.
  void laterArtifactsOfAnArchivedTask_data() {
    QTest::addColumn<bool>("newest");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("english");
    QTest::newRow("newest, written") << true << false << true;
    QTest::newRow("newest, refused, en") << true << true << true;
    QTest::newRow("older, written") << false << false << true;
    QTest::newRow("older, refused, ru") << false << true << false;
  }
  void laterArtifactsOfAnArchivedTask() {
    QFETCH(bool, newest);
    QFETCH(bool, refused);
    QFETCH(bool, english);
    ViewModelFixture f;
    WriteFailure disk(WriteFailure::sizeLimit, f.home.dataFolder());
    if (!disk.unavailable().isEmpty()) QSKIP(qPrintable(disk.unavailable()));
    AppViewModel& vm = f.makeStarted(english ? AppLanguage::en : AppLanguage::ru);
    const TaskItem task = makeTask(TaskState::failed, QStringLiteral("Test it"));
    vm.setTaskQueue({task});
    vm.chat().setMessages({makeMessage(MessageRole::user, QStringLiteral("Test it")),
                           makeMessage(MessageRole::assistant, QStringLiteral("Run:\n```bash\nnpm test\n```\n"))});
    vm.newSession();
    const QUuid id = vm.archivedSessions().first().id;
    if (!newest) {
      vm.chat().setMessages({makeMessage(MessageRole::user, QStringLiteral("Later work"))});
      vm.newSession();
    }
    vm.sessionArchiveStore().waitForIdle();
    f.settle();
    const QString file = vm.sessionArchiveStore().fileFor(id);
    const auto artifactsOnDisk = [&]() -> qsizetype {
      const std::optional<ArchivedSession> read = ArchivedSession::readFile(file);
      const std::optional<SessionSnapshot> snapshot = read ? read->snapshot.read() : std::nullopt;
      return snapshot && snapshot->taskQueue.size() == 1 ? snapshot->taskQueue.first().artifacts.size() : -1;
    };
    QCOMPARE(artifactsOnDisk(), 0);
    const QList<TaskArtifact> artifacts = extractArtifacts(QStringLiteral("```bash\nnpm test\n```\n"), std::nullopt,
                                                           vm.appLanguage());
    QCOMPARE(artifacts.size(), 1);
    const QString author = english ? QStringLiteral("Session") : QStringLiteral("Сессия");
    const qsizetype notices = noticesBy(vm, author).size();
    if (refused) QVERIFY(disk.arm(QFileInfo(file).size() + 16));  // the archive as it is, and nothing more
    vm.attachArtifactsToArchive(task.id, artifacts);
    QVERIFY(spinUntil([&] {
      vm.sessionArchiveStore().waitForIdle();
      return refused ? noticesBy(vm, author).size() > notices : artifactsOnDisk() == 1;
    }));
    disk.disarm();
    if (refused) {
      const QString notice =
          english ? QStringLiteral("The archived session \"Test it\" could not be saved again: %1. Its archive on the "
                                   "disk is as it was; the save is tried again at the next save and at the quit.")
                  : QStringLiteral("Не удалось заново сохранить архивную сессию «Test it»: %1. Архив на диске остался "
                                   "прежним; сохранение повторится при следующем сохранении и при выходе.");
      QCOMPARE(noticesBy(vm, author).size(), notices + 1);
      QCOMPARE(noticesBy(vm, author).last(), notice.arg(WriteFailure::cause(WriteFailure::sizeLimit)));
      QCOMPARE(artifactsOnDisk(), 0);
      QVERIFY(vm.isArchivePending(id));
      // The next save writes it.
      vm.chat().setDraftTask(QStringLiteral("next"));
      f.clock.advance(AppViewModel::sessionSaveDelayMs);
      QVERIFY(spinUntil([&] {
        vm.sessionArchiveStore().waitForIdle();
        return !vm.isArchivePending(id);
      }));
    }
    QCOMPARE(artifactsOnDisk(), 1);
    QCOMPARE(noticesBy(vm, author).size(), notices + (refused ? 1 : 0));
  }

  // "/new" at once after the start, on a disk that refuses the archive,
  // before the history read from the folder has landed: the session left
  // stays in History next to the older ones, and in session.json.
  void aSessionArchivedBeforeTheHistoryIsReadStays() {
    ViewModelFixture f;
    WriteFailure disk(WriteFailure::sizeLimit, f.home.dataFolder());
    if (!disk.unavailable().isEmpty()) QSKIP(qPrintable(disk.unavailable()));
    ArchivedSession earlier;
    earlier.id = newUuid();
    earlier.title = QStringLiteral("Earlier work");
    earlier.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    SessionSnapshot snapshot;
    snapshot.messages = {makeMessage(MessageRole::user, QStringLiteral("Earlier work"))};
    earlier.messageCount = 1;
    earlier.snapshot = snapshot;
    f.home.writeFile(QStringLiteral(".local/share/Korvantis/sessions/") + uuidText(earlier.id) +
                         QStringLiteral(".json"),
                     SessionArchiveStore::encode(earlier));
    AppViewModel& vm = f.make();
    const QString reply = QStringLiteral("Форма входа: поле, кнопка, проверка. ").repeated(1000);
    vm.chat().setMessages({makeMessage(MessageRole::user, kTitle), makeMessage(MessageRole::assistant, reply)});
    // session.json holds the session left, which no archive holds then.
    f.clock.advance(AppViewModel::sessionSaveDelayMs);
    f.flushSession();
    QVERIFY(disk.arm(16 * 1024));
    vm.newSession();
    QVERIFY(spinUntil([&] {
      vm.sessionArchiveStore().waitForIdle();
      return vm.archivedSessions().size() == 2;
    }));
    f.settle();
    f.clock.advance(AppViewModel::sessionSaveMaxWaitMs);
    vm.sessionArchiveStore().waitForIdle();
    f.flushSession();
    f.settle();
    disk.disarm();

    QCOMPARE(vm.archivedSessions().size(), 2);
    QCOMPARE(vm.archivedSessions().first().title, kTitle);
    QCOMPARE(vm.archivedSessions().at(1).id, earlier.id);
    QCOMPARE(archiveFiles(vm).size(), 1);
    const std::optional<SessionSnapshot> saved = vm.sessionStore().load().result();
    QVERIFY(saved);
    QCOMPARE(texts(saved->messages), QStringList({kTitle, reply}));
  }

  // A session listed from its file is read from there when restored, and
  // not kept in memory afterwards; one whose file no longer reads is told in
  // the chat, and the working session stays as it was.
  void restoringReadsTheArchiveFromItsFile_data() {
    QTest::addColumn<bool>("fileGone");
    QTest::newRow("read") << false;
    QTest::newRow("file gone") << true;
  }
  void restoringReadsTheArchiveFromItsFile() {
    QFETCH(bool, fileGone);
    ViewModelFixture f;
    ArchivedSession earlier;
    earlier.id = newUuid();
    earlier.title = QStringLiteral("Earlier work");
    earlier.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    SessionSnapshot snapshot;
    snapshot.messages = {makeMessage(MessageRole::user, QStringLiteral("Earlier work")),
                         makeMessage(MessageRole::assistant, QStringLiteral("Done earlier."))};
    snapshot.appLanguage = AppLanguage::en;
    earlier.messageCount = 2;
    earlier.snapshot = snapshot;
    const QString file = QStringLiteral(".local/share/Korvantis/sessions/") + uuidText(earlier.id) + QStringLiteral(".json");
    f.home.writeFile(file, SessionArchiveStore::encode(earlier));
    AppViewModel& vm = f.make();
    QVERIFY(spinUntil([&] { return vm.archivedSessions().size() == 1; }));
    vm.setAppLanguage(AppLanguage::en);
    vm.chat().setMessages({makeMessage(MessageRole::user, QStringLiteral("Current work"))});
    const ArchivedSession listed = vm.archivedSessions().first();
    QVERIFY(!listed.snapshot.isDecoded());
    if (fileGone) QVERIFY(QFile::remove(f.home.path() + QLatin1Char('/') + file));
    vm.restoreArchivedSession(listed);
    if (fileGone) {
      QVERIFY(spinUntil([&] { return noticesBy(vm, QStringLiteral("Session")).size() == 1; }));
      QVERIFY2(noticesBy(vm, QStringLiteral("Session")).first().startsWith(
                   QStringLiteral("The session \"Earlier work\" could not be read: ")),
               qPrintable(noticesBy(vm, QStringLiteral("Session")).first()));
      QCOMPARE(vm.chat().messages().first().text, QStringLiteral("Current work"));
      QCOMPARE(vm.archivedSessions().size(), 1);
      return;
    }
    QVERIFY(spinUntil([&] { return vm.chat().messages().first().text == QLatin1String("Earlier work"); }));
    QCOMPARE(vm.chat().messages().at(1).text, QStringLiteral("Done earlier."));
    QCOMPARE(vm.chat().messages().last().text, QStringLiteral("Session \"Earlier work\" restored."));
    // The working session went to the history first; the restored one stays
    // listed, and its snapshot was not kept in memory.
    QCOMPARE(vm.archivedSessions().size(), 2);
    QCOMPARE(vm.archivedSessions().at(1).id, earlier.id);
    QVERIFY(!vm.archivedSessions().at(1).snapshot.isDecoded());
  }
};

QTEST_GUILESS_MAIN(ArchiveWritesTest)
#include "tst_archive_writes.moc"
