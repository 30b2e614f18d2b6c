// The session archive: one plain JSON file per session; listing newest first
// and skipping what does not read; deleting.
#include "base/dates.h"
#include "base/ids.h"
#include "model/keychain.h"
#include "model/session_archive_store.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <sys/stat.h>

using namespace korvantis;

namespace {

// Runs the session archive store against throwaway home folders: tests put files there through
// save() or as raw bytes, then compare what list() and remove() report with the disk. Store calls
// return futures, and taking result() waits for the work, so a step sees what the step before it
// did. The home is declared before the store, so the store is destroyed first. Records from the
// helper below share one UTC date and differ by time, title and a random id, so list order depends
// on the time alone and records don't overwrite each other.
ArchivedSession archived(const QTime& time, const QString& title = QStringLiteral("Сессия")) {
  ArchivedSession a;
  a.id = QUuid::createUuid();
  a.title = title;
  a.createdAt = QDateTime(QDate(2025, 3, 1), time, Qt::UTC);
  a.snapshot->draftTask = title;
  ChatMessage m;
  m.id = QUuid::createUuid();
  m.author = QStringLiteral("Вы");
  m.text = QStringLiteral("текст");
  m.timestamp = a.createdAt;
  a.snapshot->messages = {m};
  a.messageCount = 1;
  return a;
}

// Keeps the list's order, so one comparison of titles checks both which records were listed and
// how they were sorted.
QStringList titles(const QList<ArchivedSession>& list) {
  QStringList out;
  for (const auto& a : list) out << a.title;
  return out;
}

}  // namespace

class SessionArchiveStoreTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void emptyArchiveCreatesNothing() {
    test::TempHome home;
    SessionArchiveStore store;
    QCOMPARE(store.directoryURL(), home.dataFolder() + QStringLiteral("/sessions"));
    QVERIFY(store.list().result().isEmpty());
    // Checked after list(), so it covers both building the store and listing: a missing folder
    // reads as an empty archive and is not made on the way.
    QVERIFY(!QDir(store.directoryURL()).exists());
  }

  void savedFileIsCompactSortedPlainJson() {
    test::TempHome home;
    setSecretBackend(std::make_shared<MemorySecretBackend>());
    SessionArchiveStore store;
    ArchivedSession a = archived(QTime(10, 0));
    a.snapshot->selectedTaskID = QUuid::createUuid();
    QVERIFY(store.save(a).result().ok());
    const QString path =
        store.directoryURL() + QLatin1Char('/') + uuidText(a.id) + QStringLiteral(".json");
    QVERIFY(QFile::exists(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // JSON writes a line break inside a text as an escape, so a raw newline byte could only come
    // from indented output.
    QVERIFY(!bytes.contains('\n'));
    // Pins the key order and the date form together: 10:00 UTC is written with whole seconds and a
    // Z, and "createdAt" sorts before "id".
    QVERIFY(bytes.startsWith("{\"createdAt\":\"2025-03-01T10:00:00Z\",\"id\":\""));
    // The order goes on inside the nested object. The helper sets neither of these two snapshot
    // fields, so their default values are pinned as well.
    QVERIFY(bytes.contains(
        "\"messageCount\":1,\"snapshot\":{\"appLanguage\":\"ru\",\"autoQALoopEnabled\":true,"));
    // Plain JSON: readable without the session key.
    const auto back = ArchivedSession::fromJson(QJsonDocument::fromJson(bytes).object());
    QVERIFY(back);
    QCOMPARE(back->id, a.id);
    QCOMPARE(back->snapshot->selectedTaskID, a.snapshot->selectedTaskID);
    QCOMPARE(back->snapshot->messages.size(), 1);
    setSecretBackend(nullptr);
  }

  void listIsNewestFirstAndSkipsWhatDoesNotRead() {
    test::TempHome home;
    SessionArchiveStore store;
    // Saved as 10, 12, 11, so neither the order of saving nor its reverse happens to match the
    // expected 12, 11, 10.
    for (const auto& [time, title] :
         {std::pair{QTime(10, 0), "10"}, {QTime(12, 0), "12"}, {QTime(11, 0), "11"}})
      QVERIFY(store.save(archived(time, QString::fromLatin1(title))).result().ok());
    const QString dir = store.directoryURL();
    home.writeFile(QStringLiteral(".local/share/Korvantis/sessions/notes.txt"), "text");
    home.writeFile(QStringLiteral(".local/share/Korvantis/sessions/broken.json"), "{not json");
    // The content is valid and its time, 13:00, is later than those of the three saved records, so
    // if the extension were accepted, this title would show up ahead of "12".
    home.writeFile(QStringLiteral(".local/share/Korvantis/sessions/upper.JSON"),
                   SessionArchiveStore::encode(archived(QTime(13, 0), QStringLiteral("upper"))));
    home.writeFile(QStringLiteral(".local/share/Korvantis/sessions/.hidden.json"),
                   SessionArchiveStore::encode(archived(QTime(9, 0), QStringLiteral("hidden"))));
    ArchivedSession fractional = archived(QTime(14, 0), QStringLiteral("fraction"));
    QByteArray withFraction = SessionArchiveStore::encode(fractional);
    // encode() writes whole seconds, so the fraction has to be put in by editing the bytes. At
    // 14:00 this record would lead the list if it were read.
    withFraction.replace("2025-03-01T14:00:00Z", "2025-03-01T14:00:00.5Z");
    home.writeFile(QStringLiteral(".local/share/Korvantis/sessions/fraction.json"), withFraction);
    const ArchivedSession lower = archived(QTime(8, 0), QStringLiteral("lower"));
    QByteArray lowerCase = SessionArchiveStore::encode(lower);
    lowerCase.replace(uuidText(lower.id).toLatin1(), uuidText(lower.id).toLower().toLatin1());
    // Proves that the replacement found the id; otherwise the file would still hold the upper-case
    // form and the case would test nothing. The file is named lower.json, so listing doesn't need
    // the name to match the id inside.
    QVERIFY(lowerCase.contains(uuidText(lower.id).toLower().toLatin1()));
    home.writeFile(QStringLiteral(".local/share/Korvantis/sessions/lower.json"), lowerCase);

    const QList<ArchivedSession> list = store.list().result();
    // Hidden files list too; a lower-case id reads; the upper-case
    // extension, a fractional-seconds date and broken JSON are skipped.
    QCOMPARE(titles(list), (QStringList{"12", "11", "10", "hidden", "lower"}));
    // Files that do not read stay on disk.
    QVERIFY(QFile::exists(dir + QStringLiteral("/broken.json")));
    QVERIFY(QFile::exists(dir + QStringLiteral("/fraction.json")));
  }

  // The list reads each file's other keys and finds the snapshot's extent;
  // the snapshot itself is decoded when first used.
  void listDecodesEachSnapshotWhenUsed_data() {
    // The title is used twice, as the record's title and as the snapshot's draftTask. "change"
    // names the edit made to the encoded bytes, with empty meaning none, and "snapshotReads"
    // matters only for rows that are listed.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("snapshotReads");
    QTest::newRow("as written") << "Сессия" << "" << true << true;
    // The title holds quotes, braces and something like the snapshot key, and ends in a backslash.
    // In JSON that backslash is doubled just before the closing quote, so a scan that counts
    // braces inside strings, or takes the second backslash as escaping the quote, finds the wrong
    // end.
    QTest::newRow("braces and quotes in texts") << "a \"} {\"snapshot\":{\"x\\" << "" << true << true;
    QTest::newRow("spaced out") << "Сессия" << "indent" << true << true;
    QTest::newRow("braces and quotes, spaced out") << "a \"} {\"snapshot\":{\"x\\" << "indent" << true << true;
    QTest::newRow("escaped key") << "Сессия" << "escapedKey" << true << true;
    QTest::newRow("cut short") << "Сессия" << "cut" << false << false;
    QTest::newRow("snapshot not an object") << "Сессия" << "number" << false << false;
    QTest::newRow("header key missing") << "Сессия" << "noTitle" << false << false;
    QTest::newRow("snapshot missing a key") << "Сессия" << "noDraft" << true << false;
    // Valid, though not as written here: an object member between the
    // snapshot and "taskCount" misleads the fast place-finding.
    QTest::newRow("member after the snapshot") << "Сессия" << "memberAfter" << true << true;
  }
  void listDecodesEachSnapshotWhenUsed() {
    QFETCH(QString, title);
    QFETCH(QString, change);
    QFETCH(bool, listed);
    QFETCH(bool, snapshotReads);
    test::TempHome home;
    SessionArchiveStore store;
    ArchivedSession a = archived(QTime(10, 0), title);
    QByteArray bytes = SessionArchiveStore::encode(a);
    // Edits to the structure are made on this object and written out again; edits to the spelling
    // are made directly on the encoded bytes.
    QJsonObject o = a.toJson();
    if (change == QLatin1String("indent")) {
      bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);
    } else if (change == QLatin1String("escapedKey")) {
      bytes.replace("\"snapshot\":", "\"snap\\u0073hot\":");
    } else if (change == QLatin1String("cut")) {
      // The closing brace goes with these 40 bytes, so what is left is no longer a JSON object.
      bytes.chop(40);
    } else if (change == QLatin1String("number")) {
      o.insert(QStringLiteral("snapshot"), 5);
      bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    } else if (change == QLatin1String("noTitle")) {
      o.remove(QStringLiteral("title"));
      bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    } else if (change == QLatin1String("memberAfter")) {
      // Keys are written sorted, and "source" falls between "snapshot" and "taskCount", which
      // places the extra object right after the snapshot.
      o.insert(QStringLiteral("source"), QJsonObject{{QStringLiteral("app"), QStringLiteral("elsewhere")}});
      bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    } else if (change == QLatin1String("noDraft")) {
      // Makes sure there is a key to rename. The new name has the same length and leaves the JSON
      // well formed, so only decoding the snapshot can notice the missing key.
      QVERIFY(bytes.contains("\"draftTask\":"));
      bytes.replace("\"draftTask\":", "\"draftTusk\":");
    }
    // Written past save(), so that list() meets exactly the altered bytes.
    home.writeFile(QStringLiteral(".local/share/Korvantis/sessions/") + uuidText(a.id) + QStringLiteral(".json"),
                   bytes);
    const QList<ArchivedSession> list = store.list().result();
    QCOMPARE(list.size(), listed ? 1 : 0);
    if (!listed) return;
    const ArchivedSession& back = list.first();
    QCOMPARE(back.id, a.id);
    QCOMPARE(back.title, title);
    QCOMPARE(back.messageCount, 1);
    // Must come before the first use through ->, which decodes. Only unchanged files are held to
    // this; for the other rows the test leaves open whether list() has already decoded the
    // snapshot.
    if (change.isEmpty()) QVERIFY(!back.snapshot.isDecoded());
    if (snapshotReads) {
      QCOMPARE(back.snapshot->draftTask, title);
      QCOMPARE(back.snapshot->messages.size(), 1);
      QCOMPARE(back.snapshot->messages.first().text, QStringLiteral("текст"));
      QVERIFY(back.snapshot.error().isEmpty());
    } else {
      // Found malformed only when used: it reads as an empty snapshot.
      QVERIFY(back.snapshot->messages.isEmpty());
      // error() is asked after the access above has triggered the decoding, and it has to name the
      // missing key.
      QVERIFY(back.snapshot.error().contains(QStringLiteral("draftTask")));
    }
    // Holds for both outcomes: a snapshot that failed to decode counts as decoded too.
    QVERIFY(back.snapshot.isDecoded());
    // Written again, it gives the same bytes as before it was listed.
    if (change.isEmpty()) QCOMPARE(SessionArchiveStore::encode(back), bytes);
  }

  void changingACopysSnapshotLeavesTheOthers() {
    test::TempHome home;
    SessionArchiveStore store;
    QVERIFY(store.save(archived(QTime(10, 0), QStringLiteral("first"))).result().ok());
    const QList<ArchivedSession> list = store.list().result();
    QCOMPARE(list.size(), 1);
    ArchivedSession copy = list.first();
    copy.snapshot->draftTask = QStringLiteral("changed");
    // Replaces the whole snapshot, including the edit just made, so the copy's draftTask ends up
    // empty rather than "changed".
    copy.snapshot = SessionSnapshot();
    ArchivedSession second = list.first();
    second.snapshot->messages.clear();
    // The list's own snapshot is first used here, after both copies were changed. If the copies
    // shared state with it, the draft or the message count would differ.
    QCOMPARE(list.first().snapshot->draftTask, QStringLiteral("first"));
    QCOMPARE(list.first().snapshot->messages.size(), 1);
    QCOMPARE(second.snapshot->draftTask, QStringLiteral("first"));
    QVERIFY(copy.snapshot->draftTask.isEmpty());
  }

  // A listed snapshot is read from its file when used: a file replaced or
  // removed meanwhile gives an empty snapshot and says so.
  void aSnapshotUsedAfterItsFileChangedReadsEmpty_data() {
    QTest::addColumn<bool>("remove");
    QTest::newRow("saved again") << false;
    QTest::newRow("removed") << true;
  }
  void aSnapshotUsedAfterItsFileChangedReadsEmpty() {
    QFETCH(bool, remove);
    test::TempHome home;
    SessionArchiveStore store;
    ArchivedSession a = archived(QTime(10, 0), QStringLiteral("first"));
    QVERIFY(store.save(a).result().ok());
    const QList<ArchivedSession> list = store.list().result();
    QCOMPARE(list.size(), 1);
    // The id stays the same, so the second save goes to the file that the listed record still
    // refers to.
    a.snapshot->draftTask = QStringLiteral("second");
    QVERIFY(remove ? store.remove(a.id).result().ok() : store.save(a).result().ok());
    // The first use of the listed snapshot has to come after the file has changed. Reading it
    // earlier would decode the old content and leave nothing to detect.
    QVERIFY(list.first().snapshot->messages.isEmpty());
    QVERIFY(list.first().snapshot->draftTask.isEmpty());
    QVERIFY(list.first().snapshot.error().contains(QStringLiteral("changed")));
  }

  void equalTimesKeepListingOrderAndSaveReplaces() {
    test::TempHome home;
    SessionArchiveStore store;
    ArchivedSession a = archived(QTime(10, 0), QStringLiteral("first"));
    QVERIFY(store.save(a).result().ok());
    a.title = QStringLiteral("replaced");
    QVERIFY(store.save(a).result().ok());
    const auto list = store.list().result();
    QCOMPARE(titles(list), QStringList{QStringLiteral("replaced")});
    // Both saves used one id and the file is named after it, so the second save replaces the first
    // and leaves no second visible file.
    QCOMPARE(QDir(store.directoryURL()).entryList(QDir::Files).size(), 1);
  }

  void specialFilesDoNotBlockTheList() {
    test::TempHome home;
    SessionArchiveStore store;
    QVERIFY(store.save(archived(QTime(10, 0), QStringLiteral("kept"))).result().ok());
    // A named pipe would block a reader until some writer opens it.
    const QByteArray fifo = QFile::encodeName(store.directoryURL() + QStringLiteral("/pipe.json"));
    // The .json ending matters: without it the pipe could be passed over by name, and its type
    // would never be put to the test.
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QFuture<QList<ArchivedSession>> listed = store.list();
    // result() would wait without limit on a stuck listing, so the future is polled for at most
    // five seconds.
    const bool finished = QTest::qWaitFor([&] { return listed.isFinished(); }, 5000);
    if (!finished) {
      // Let the stuck reader go before failing.
      QFile writer(QFile::decodeName(fifo));
      // Opening the write end lets a blocked open for reading return, and closing it then gives
      // that reader end of file.
      writer.open(QIODevice::WriteOnly);
      writer.close();
    }
    QVERIFY(finished);
    QCOMPARE(titles(listed.result()), QStringList{QStringLiteral("kept")});
  }

  void equalTimesKeepListingOrder() {
    test::TempHome home;
    SessionArchiveStore store;
    // Many records at two times, so that an unstable sort would reorder them.
    for (int i = 0; i < 40; ++i)
      QVERIFY(store.save(archived(i % 2 ? QTime(11, 0) : QTime(10, 0), QString::number(i)))
                  .result()
                  .ok());
    // Odd numbers are at 11:00 and even ones at 10:00, 20 of each. Each group collects titles in
    // the order the folder gives them, which is the order list() must keep among equal times.
    QStringList newer;
    QStringList older;
    // Unsorted asks for the folder's own order instead of Qt's sorting by name. The expectation
    // rests on the folder not changing between this read and the one by list().
    for (const QString& name :
         QDir(store.directoryURL()).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
      QFile file(store.directoryURL() + QLatin1Char('/') + name);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const auto a = ArchivedSession::fromJson(QJsonDocument::fromJson(file.readAll()).object());
      QVERIFY(a);
      (a->createdAt.time() == QTime(11, 0) ? newer : older) << a->title;
    }
    QCOMPARE(titles(store.list().result()), newer + older);
  }

  void deleteRemovesAndMissingIsAnError() {
    test::TempHome home;
    SessionArchiveStore store;
    const ArchivedSession a = archived(QTime(10, 0));
    QVERIFY(store.save(a).result().ok());
    QVERIFY(store.remove(a.id).result().ok());
    QVERIFY(store.list().result().isEmpty());
    // The same id a second time: its file is gone, and this has to come back as an error with a
    // text, not as a silent success.
    const auto again = store.remove(a.id).result();
    QVERIFY(!again.ok());
    QVERIFY(!again.error.isEmpty());
  }

  void saveFailureIsReported() {
    test::TempHome home;
    home.writeFile(QStringLiteral("blocker"), "file, not folder");
    // A folder can't be made below a regular file, whatever rights the user has, so the save fails
    // reliably. Listing the same place still gives an empty list.
    SessionArchiveStore store(home.path() + QStringLiteral("/blocker/sessions"));
    const auto result = store.save(archived(QTime(10, 0))).result();
    QVERIFY(!result.ok());
    QVERIFY(store.list().result().isEmpty());
  }

  // What the history shows of a listed session is read from the heads of
  // its messages (a long text is cut before it is decoded): the same as
  // the summary of the snapshot in memory, whatever the texts hold where
  // they are cut.
  void listedSummaryIsTheSnapshotsSummary_data() {
    // This text goes in front of the number in messages 1 and 24 of the 25; an empty one leaves
    // all of them short.
    QTest::addColumn<QString>("longText");
    const QString cyrillic = QStringLiteral("Проверка формы входа. ").repeated(2000);
    QTest::newRow("short texts") << QString();
    QTest::newRow("ASCII") << QStringLiteral("The login form checks the password. ").repeated(2000);
    QTest::newRow("two-byte letters") << cyrillic;
    QTest::newRow("four-byte letters") << QStringLiteral("🚀🙂 ").repeated(6000);
    QTest::newRow("escapes") << QStringLiteral("a\"b\\c\n\t\u0001\u001f/").repeated(3000);
    // Pairs written as escapes split anywhere: a lone half is written so.
    QTest::newRow("lone halves") << (QString(QChar(0xD83D)) + QStringLiteral("x")).repeated(5000);
    // Clusters longer than any cut: the whole text is read for its head.
    QTest::newRow("long clusters") << (QStringLiteral("e") + QString(3000, QChar(0x0301))).repeated(10);
    for (int shift = 0; shift < 6; ++shift)
      QTest::newRow(qPrintable(QStringLiteral("escapes shifted by %1").arg(shift)))
          << QString(shift, QLatin1Char('x')) + QStringLiteral("\u0002").repeated(20000);
  }
  void listedSummaryIsTheSnapshotsSummary() {
    QFETCH(QString, longText);
    test::TempHome home;
    SessionArchiveStore store;
    ArchivedSession a = archived(QTime(10, 0));
    QList<ChatMessage> messages;
    for (int i = 0; i < 25; ++i) {
      ChatMessage m;
      m.id = QUuid::createUuid();
      // Messages 4, 9, 14, 19 and 24 are system messages, which leaves the 20 conversation
      // messages expected below. The long text thus appears once in a conversation message near
      // the start and once in a system message at the end.
      m.role = i % 5 == 4 ? MessageRole::system : (i % 2 ? MessageRole::assistant : MessageRole::user);
      m.author = i % 2 ? QStringLiteral("Codex") : QStringLiteral("Вы");
      m.text = i == 1 || i == 24 ? longText + QString::number(i) : QStringLiteral("сообщение %1").arg(i);
      m.timestamp = a.createdAt.addSecs(i);
      messages << m;
    }
    a.snapshot->messages = messages;
    // The count is a field of its own and does not follow the snapshot; without this line it would
    // stay at the helper's 1.
    a.messageCount = messages.size();
    QVERIFY(store.save(a).result().ok());
    const QList<ArchivedSession> list = store.list().result();
    QCOMPARE(list.size(), 1);
    QVERIFY(list.first().summary);
    QVERIFY(!list.first().snapshot.isDecoded());
    const ArchivedSessionSummary listed = *list.first().summary;
    const ArchivedSessionSummary expected = ArchivedSessionSummary::of(messages);
    // A fixed number beside the comparison, so that the two summaries can't pass by being wrong in
    // the same way.
    QCOMPARE(listed.conversationMessages, 20);
    QCOMPARE(listed.conversationMessages, expected.conversationMessages);
    QCOMPARE(listed.firstMessages.size(), expected.firstMessages.size());
    for (qsizetype i = 0; i < expected.firstMessages.size(); ++i) {
      const ArchivedMessagePreview& got = listed.firstMessages.at(i);
      const ArchivedMessagePreview& want = expected.firstMessages.at(i);
      QCOMPARE(got.id, want.id);
      QCOMPARE(got.role, want.role);
      QCOMPARE(got.author, want.author);
      QCOMPARE(got.timestamp, want.timestamp);
      QCOMPARE(got.text, want.text);
    }
    // The messages read one at a time from the file are the messages.
    QList<ChatMessage> visited;
    QVERIFY(list.first().snapshot.forEachMessage([&](const ChatMessage& m) {
      visited << m;
      return true;
    }));
    QCOMPARE(visited.size(), messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) QCOMPARE(visited.at(i).text, messages.at(i).text);
    // Neither the summary nor the walk through all 25 messages may have decoded the snapshot as a
    // whole.
    QVERIFY(!list.first().snapshot.isDecoded());
  }

  void archivedSessionRequiresAllKeys_data() {
    QTest::addColumn<QString>("drop");
    for (const char* key : {"id", "title", "createdAt", "messageCount", "taskCount", "snapshot"})
      QTest::newRow(key) << QString::fromLatin1(key);
  }
  void archivedSessionRequiresAllKeys() {
    QFETCH(QString, drop);
    QJsonObject o = archived(QTime(10, 0)).toJson();
    // The full object has to read first, so that the failure below can only come from the dropped
    // key.
    QVERIFY(ArchivedSession::fromJson(o));
    o.remove(drop);
    QCOMPARE(ArchivedSession::fromJson(o).has_value(), false);
  }
};

QTEST_GUILESS_MAIN(SessionArchiveStoreTest)
#include "tst_session_archive_store.moc"
