// The sealed session file: saving, reading back sealed or plain, and keeping
// a file that does not read out of the way of the next save.
#include "base/log.h"
#include "model/keychain.h"
#include "model/session_encryption.h"
#include "model/session_store.h"
#include "support/temp_home.h"
#include "support/write_failure.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvantis;

namespace {

// Drives the session store against a temporary home folder and checks both what loads back and
// what lies on disk: the file's bytes, its permissions and the names beside it. Small and long
// snapshots are saved through the store or sealed by hand, then damaged, locked away or cut short
// by a failing write. The secret backend and the log sink are shared by the whole process, so they
// are set and reset around each test. A test creates its temporary home before the store, and arms
// a failure only after a good file exists to be preserved.
SessionSnapshot snapshot(const QString& draft) {
  SessionSnapshot s;
  s.draftTask = draft;
  ChatMessage m;
  m.id = QUuid::createUuid();
  m.author = QStringLiteral("Вы");
  m.text = QStringLiteral("привет");
  m.timestamp = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
  s.messages = {m};
  return s;
}

// Some megabytes of text: many parts, written while encoded.
SessionSnapshot longSnapshot() {
  SessionSnapshot s = snapshot(QStringLiteral("длинный"));
  // Copied out of the list, because the appends below may move its elements.
  const ChatMessage first = s.messages.first();
  for (int i = 0; i < 3000; ++i) {
    ChatMessage m = first;
    m.id = QUuid::createUuid();
    // From message 1000 on, a line has 30 characters, so 20 copies make 600. Over 3000 messages
    // that is well over a million characters, far beyond the size limits the failing saves are
    // given.
    m.text = QStringLiteral("Сообщение %1: \"quoted\" text\n").arg(i).repeated(20);
    s.messages.append(m);
  }
  for (int i = 0; i < 200; ++i) {
    TaskItem t;
    t.id = QUuid::createUuid();
    t.text = QStringLiteral("задача %1").arg(i);
    t.createdAt = first.timestamp;
    s.taskQueue.append(t);
  }
  return s;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives bare names, so a caller that wants to read one must put the data folder in front. Files
// kept as "locked" have another pattern and are not counted.
QStringList asideFiles(const test::TempHome& home) {
  return QDir(home.dataFolder()).entryList({QStringLiteral("session.json.unreadable-*")});
}

}  // namespace

class SessionStoreTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Runs before each test and each data row, so every one starts with a new in-memory secret store
  // and no key left over from the last.
  void init() { setSecretBackend(std::make_shared<MemorySecretBackend>()); }
  // The sinks set by tests refer to local variables, so the sink must be dropped before the next
  // test can log anything.
  void cleanup() {
    setSecretBackend(nullptr);
    setLogSink({});
  }

  void saveSealsAndLoadsBack() {
    test::TempHome home;
    SessionStore store;
    QCOMPARE(store.fileURL(), home.dataFolder() + QStringLiteral("/session.json"));
    QVERIFY(!QFile::exists(store.fileURL()));  // constructing touches nothing
    // A missing file is no error: it loads as nothing.
    QCOMPARE(store.load().result(), std::nullopt);

    store.save(snapshot(QStringLiteral("первый"))).waitForFinished();
    const QByteArray first = fileBytes(store.fileURL());
    QVERIFY(!first.contains("messages"));  // sealed, not plain
    // Qt's permission flags are hexadecimal digits, with group in 0x0070 and others in 0x0007. The
    // mask must leave nothing, which means that only the owner has access.
    QCOMPARE(QFile::permissions(store.fileURL()) & 0x0077, QFileDevice::Permissions());
    const auto back = store.load().result();
    QVERIFY(back);
    QCOMPARE(back->draftTask, QStringLiteral("первый"));

    // A second save of the same snapshot: new nonce, other bytes.
    store.save(snapshot(QStringLiteral("первый"))).waitForFinished();
    const QByteArray second = fileBytes(store.fileURL());
    QVERIFY(first.left(12) != second.left(12));
    QVERIFY(first != second);
    QVERIFY(asideFiles(home).isEmpty());
  }

  void savesRunInOrder() {
    test::TempHome home;
    SessionStore store;
    // A reply growing from save to save, as while it streams.
    SessionSnapshot s = snapshot(QString());
    for (int i = 0; i < 20; ++i) {
      s.draftTask = QString::number(i);
      s.messages.first().text += QStringLiteral(" часть %1").arg(i);
      // The returned future is dropped on purpose: the saves pile up while the snapshot goes on
      // changing. Each must write the state it was given, and the last one must win, so the draft
      // ends as "19".
      store.save(s);
    }
    store.waitForIdle();
    const std::optional<SessionSnapshot> back = store.load().result();
    QCOMPARE(back->draftTask, QStringLiteral("19"));
    QCOMPARE(back->messages.first().text, s.messages.first().text);
  }

  void plainJsonFileReads() {
    test::TempHome home;
    SessionStore store;
    // The path is relative to the temporary home and must name the same file as the store's
    // fileURL().
    home.writeFile(QStringLiteral(".local/share/Korvantis/session.json"),
                   snapshot(QStringLiteral("открыто")).encode());
    const auto s = store.load().result();
    QVERIFY(s);
    QCOMPARE(s->draftTask, QStringLiteral("открыто"));
  }

  void unreadableFileIsMovedAsideNotOverwritten_data() {
    QTest::addColumn<int>("damage");  // 0 flip last byte, 1 other key, 2 tiny, 3 garbage
    QTest::newRow("last byte changed") << 0;
    QTest::newRow("sealed under another key") << 1;
    QTest::newRow("shorter than a sealed box") << 2;
    QTest::newRow("not json") << 3;
  }
  void unreadableFileIsMovedAsideNotOverwritten() {
    QFETCH(int, damage);
    test::TempHome home;
    QStringList logged;
    setLogSink([&](const QString& line) { logged << line; });
    const QByteArray json = snapshot(QStringLiteral("x")).encode();
    QByteArray bytes;
    switch (damage) {
      case 0:
        bytes = *SessionEncryption::seal(json);
        // Flipping one bit guarantees a different byte. The last byte belongs to the tag, so the
        // sealed text itself is untouched and only the check of the seal can notice.
        bytes[bytes.size() - 1] = char(bytes.back() ^ 1);
        break;
      case 1:
        bytes = *SessionEncryption::seal(json, QByteArray(32, '\x11'));
        break;
      case 2:
        // Seven bytes of valid JSON, but without the required keys, so it fails as a plain
        // snapshot as well.
        bytes = "{\"a\":1}";
        break;
      default:
        bytes = QByteArray(200, '\x7f');
        break;
    }
    const QString path =
        home.writeFile(QStringLiteral(".local/share/Korvantis/session.json"), bytes);
    {
      SessionStore store;
      QCOMPARE(store.load().result(), std::nullopt);
    }
    QCOMPARE(asideFiles(home).size(), 1);
    QVERIFY(!QFile::exists(path));
    // The file is moved, not rewritten: the damaged bytes must all still be there for a later
    // attempt.
    QCOMPARE(fileBytes(home.dataFolder() + QLatin1Char('/') + asideFiles(home).first()), bytes);
    // One damaged file gives one log line, not one for each way of reading that was tried.
    QCOMPARE(logged.size(), 1);
    QVERIFY(logged.first().startsWith(QStringLiteral("[Session] ")));
  }

  void firstSaveKeepsAnUnreadableFile() {
    // A save without a load first (for example after a restore was skipped).
    test::TempHome home;
    setLogSink([](const QString&) {});
    const QByteArray foreign = *SessionEncryption::seal("{}", QByteArray(32, '\x22'));
    home.writeFile(QStringLiteral(".local/share/Korvantis/session.json"), foreign);
    SessionStore store;
    // The store has not looked at the file yet, so the save itself must find out that it does not
    // read before replacing it.
    store.save(snapshot(QStringLiteral("новый"))).waitForFinished();
    QCOMPARE(asideFiles(home).size(), 1);
    QCOMPARE(store.load().result()->draftTask, QStringLiteral("новый"));
    // Later saves find the file readable and leave nothing more aside.
    store.save(snapshot(QStringLiteral("ещё"))).waitForFinished();
    QCOMPARE(asideFiles(home).size(), 1);
  }

  void readableFileIsNotMovedBySave() {
    test::TempHome home;
    {
      SessionStore first;
      first.save(snapshot(QStringLiteral("a"))).waitForFinished();
    }
    // A second store knows nothing of what the first one wrote. It has to read the file with the
    // key from the shared backend to see that it may be replaced.
    SessionStore store;
    store.save(snapshot(QStringLiteral("b"))).waitForFinished();
    QVERIFY(asideFiles(home).isEmpty());
  }

  void configuredKeyIsUsed() {
    test::TempHome home;
    const QByteArray key(32, '\x33');
    // The key is kept as base64 text and must be stored before the first save. The file is then
    // opened with the raw 32 bytes.
    keychainSave(QString::fromLatin1(SessionEncryption::kKeyAccount),
                 QString::fromLatin1(key.toBase64()));
    SessionStore store;
    store.save(snapshot(QStringLiteral("ключ"))).waitForFinished();
    const auto opened = SessionEncryption::open(fileBytes(store.fileURL()), key);
    QVERIFY(opened);
    QCOMPARE(SessionSnapshot::decode(*opened)->draftTask, QStringLiteral("ключ"));
  }

  // Long enough to be sealed and written in many parts: the file is the
  // nonce, the compact text sealed and the tag, and opens to that text.
  void longSessionOpensToItsCompactText() {
    test::TempHome home;
    const SessionSnapshot s = longSnapshot();
    SessionStore store;
    store.save(s).waitForFinished();
    const QByteArray bytes = fileBytes(store.fileURL());
    const QByteArray json = s.encode();
    // Sealing adds only the nonce and the tag, so any extra or missing byte between the parts
    // shows in the size.
    QCOMPARE(bytes.size(),
             SessionEncryption::kNonceSize + json.size() + SessionEncryption::kTagSize);
    QCOMPARE(SessionEncryption::open(bytes, SessionEncryption::key()), json);
  }

  // A write that fails half-way (the file size limit standing in for a full
  // disk) leaves the previous file whole and no other file beside it.
  void saveFailingHalfWayLeavesPreviousFile() {
    test::TempHome home;
    SessionStore store;
    store.save(snapshot(QStringLiteral("старый"))).waitForFinished();
    const QByteArray before = fileBytes(store.fileURL());
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
    // the write returns an error instead, and that is what is tested.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, so the old one can be set again without special rights. At
    // 256 KiB the small file fits and the long snapshot does not.
    limited.rlim_cur = 256 * 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString error;
    // Called directly rather than through save(), so the limit, which holds for the whole process,
    // is in force just for this call.
    const bool written = SessionStore::writeFile(store.fileURL(), longSnapshot(),
                                                 SessionEncryption::key(), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // Checked only after the limit and the handler are back, because a failing check leaves the
    // function at once.
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(fileBytes(store.fileURL()), before);
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
    // also be found.
    QCOMPARE(QDir(home.dataFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("session.json")});
  }

  // A save that meets a full disk or a file-size limit is logged with its
  // cause and reported to the owner; the earlier file stays whole.
  void failedSaveIsLoggedAndReported_data() {
    QTest::addColumn<int>("failure");
    test::addWriteFailureRows();
  }
  void failedSaveIsLoggedAndReported() {
    QFETCH(int, failure);
    test::TempHome home;
    test::WriteFailure limit(test::WriteFailure::Kind(failure), home.dataFolder());
    // Not every machine can produce each kind of failure, so such a row is skipped with its
    // reason.
    if (!limit.unavailable().isEmpty()) QSKIP(qPrintable(limit.unavailable()));
    const QString cause = test::WriteFailure::cause(test::WriteFailure::Kind(failure));
    SessionStore store;
    // Attached before the first save, so it records both results: the good one and the failed one.
    QSignalSpy finished(&store, &SessionStore::saveFinished);
    store.save(snapshot(QStringLiteral("старый"))).waitForFinished();
    const QByteArray before = fileBytes(store.fileURL());
    QStringList logged;
    setLogSink([&](const QString& line) { logged << line; });
    // Armed only after the first save, which must succeed to leave a file worth keeping. The long
    // snapshot is far larger than 64 KiB.
    QVERIFY(limit.arm(64 * 1024));
    store.save(longSnapshot()).waitForFinished();
    limit.disarm();
    setLogSink({});
    QCOMPARE(logged, QStringList{QStringLiteral("[Session] Could not save session.json: ") + cause +
                                 QStringLiteral("; the earlier file is kept")});
    // Keeps the event loop running until both signals are in, since a finished future does not
    // mean that its signal has been delivered.
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.at(0), (QVariantList{true, QString()}));
    QCOMPARE(finished.at(1), (QVariantList{false, cause}));
    QCOMPARE(fileBytes(store.fileURL()), before);
  }

  void failedWriteLeavesPreviousFile() {
    // Root may write to the folder whatever its permissions, so the save would succeed and prove
    // nothing.
    if (::geteuid() == 0) QSKIP("permissions do not stop root");
    test::TempHome home;
    SessionStore store;
    store.save(snapshot(QStringLiteral("старый"))).waitForFinished();
    // Without write permission on the folder no file can be created or renamed in it, though the
    // existing one can still be read.
    QFile::setPermissions(home.dataFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    store.save(snapshot(QStringLiteral("новый"))).waitForFinished();  // must not throw or crash
    QFile::setPermissions(home.dataFolder(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(store.load().result()->draftTask, QStringLiteral("старый"));
  }

  // A file of many pieces is read, opened and decoded at once: the same
  // snapshot as reading its bytes whole; a damaged seal drops what was
  // decoded meanwhile and the file reads as nothing.
  void largeFilesReadWhileOpened_data() {
    QTest::addColumn<int>("form");  // 0 sealed, 1 plain, 2 tag changed, 3 text changed, 4 other key
    QTest::newRow("sealed") << 0;
    QTest::newRow("plain") << 1;
    QTest::newRow("tag changed") << 2;
    QTest::newRow("text changed") << 3;
    QTest::newRow("sealed under another key") << 4;
  }
  void largeFilesReadWhileOpened() {
    QFETCH(int, form);
    test::TempHome home;
    SessionSnapshot big = snapshot(QStringLiteral("большой"));
    // Quotes, a backslash, line breaks and a character of four UTF-8 bytes, so wherever the file
    // is divided the cut may fall inside an escape or a character.
    const QString text = QStringLiteral("строка \"в кавычках\" \\ и 🚀\n").repeated(300);
    for (int i = 0; i < 400; ++i) {
      ChatMessage m = big.messages.first();
      m.id = QUuid::createUuid();
      m.text = QString::number(i) + text;
      big.messages.append(m);
    }
    const QByteArray json = big.encode();
    // Makes sure the file is larger than 3 MiB (3,145,728 bytes), without which the test would not
    // cover reading in pieces.
    QVERIFY(json.size() > 3 * (1 << 20));
    QByteArray bytes = form == 1   ? json
                       : form == 4 ? *SessionEncryption::seal(json, QByteArray(32, '\x11'))
                                   : *SessionEncryption::seal(json);
    if (form == 2) bytes[bytes.size() - 1] = char(bytes.back() ^ 1);
    // The middle of the file lies in the sealed text, far from the nonce and the tag, so here the
    // text no longer matches its seal.
    if (form == 3) bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
    const QString path = home.writeFile(QStringLiteral("session.json"), bytes);
    QString error;
    const std::optional<SessionSnapshot> read = SessionStore::readFile(path, SessionEncryption::key(), &error);
    // Reads the same bytes in one go, as the measure for the file read piece by piece.
    const std::optional<SessionSnapshot> whole = SessionStore::readFileBytes(bytes, SessionEncryption::key());
    // Forms 0 and 1 are intact and must read; forms 2, 3 and 4 must give nothing, in both ways of
    // reading.
    QCOMPARE(read.has_value(), form < 2);
    QCOMPARE(whole.has_value(), form < 2);
    if (!read) {
      QVERIFY(!error.isEmpty());
      return;
    }
    QCOMPARE(read->messages.size(), 401);
    for (qsizetype i = 0; i < read->messages.size(); ++i) {
      QCOMPARE(read->messages[i].id, whole->messages[i].id);
      QCOMPARE(read->messages[i].text, whole->messages[i].text);
    }
    QCOMPARE(read->draftTask, QStringLiteral("большой"));
  }

  // A file is read under each key in turn, large or small, before it is
  // taken as plain JSON.
  void aFileOpensUnderAnyOfTheKeys_data() {
    QTest::addColumn<int>("sealedUnder");  // index into the keys; -1 a key not among them
    QTest::addColumn<bool>("large");
    // Two sizes with four keys each make eight rows, so small files and large ones are held to the
    // same rule.
    for (const bool large : {false, true}) {
      const QByteArray size = large ? " (large)" : "";
      QTest::newRow("first key" + size) << 0 << large;
      QTest::newRow("second key" + size) << 1 << large;
      QTest::newRow("third key" + size) << 2 << large;
      QTest::newRow("another key" + size) << -1 << large;
    }
  }
  void aFileOpensUnderAnyOfTheKeys() {
    QFETCH(int, sealedUnder);
    QFETCH(bool, large);
    test::TempHome home;
    const QList<QByteArray> keys{QByteArray(32, '\x01'), QByteArray(32, '\x02'), QByteArray(32, '\x03')};
    const SessionSnapshot s = large ? longSnapshot() : snapshot(QStringLiteral("ключи"));
    // An index of -1 stands for a key that is not in the list, so no attempt can succeed.
    const QByteArray key = sealedUnder < 0 ? QByteArray(32, '\x04') : keys.at(sealedUnder);
    const QByteArray bytes = *SessionEncryption::seal(s.encode(), key);
    const QString path = home.writeFile(QStringLiteral("session.json"), bytes);
    const std::optional<SessionSnapshot> read = SessionStore::readFile(path, keys);
    // The place of the key in the list must not matter, and the file and its bytes in memory must
    // give the same answer.
    QCOMPARE(read.has_value(), sealedUnder >= 0);
    QCOMPARE(SessionStore::readFileBytes(bytes, keys).has_value(), sealedUnder >= 0);
    if (read) QCOMPARE(read->draftTask, s.draftTask);
  }

  // A file that does not open while the secret store cannot be asked may be
  // sealed under the key it keeps: it is kept as "locked", out of the way of
  // the saves, until a start with the store back opens it.
  void aFileTheStoreMustOpenWaitsForIt_data() {
    QTest::addColumn<bool>("sealedUnderStoreKey");
    QTest::addColumn<bool>("userWorkedMeanwhile");
    QTest::addColumn<bool>("storeBack");
    QTest::newRow("store back, nothing written meanwhile") << true << false << true;
    QTest::newRow("store back, the user worked meanwhile") << true << true << true;
    QTest::newRow("store still away") << true << false << false;
    QTest::newRow("store back, sealed under no key of it") << false << false << true;
  }
  void aFileTheStoreMustOpenWaitsForIt() {
    QFETCH(bool, sealedUnderStoreKey);
    QFETCH(bool, userWorkedMeanwhile);
    QFETCH(bool, storeBack);
    test::TempHome home;
    setLogSink([](const QString&) {});
    // One backend object serves both starts, so its key survives while it is switched off and on.
    auto secrets = std::make_shared<MemorySecretBackend>();
    setSecretBackend(secrets);
    const QByteArray storeKey(32, '\x66');
    // Stored while the backend still answers, and before the file is sealed under the same key.
    secrets->save(QString::fromLatin1(SessionEncryption::kKeyAccount), storeKey.toBase64());
    const QByteArray sealed =
        *SessionEncryption::seal(snapshot(QStringLiteral("до блокировки")).encode(),
                                 sealedUnderStoreKey ? storeKey : QByteArray(32, '\x67'));
    const QString path = home.writeFile(QStringLiteral(".local/share/Korvantis/session.json"), sealed);
    const auto locked = [&] {
      return QDir(home.dataFolder()).entryList({QStringLiteral("session.json.locked-*")});
    };

    secrets->setAvailable(false);
    {
      SessionStore store;
      // Attached before the load, which is what triggers the check. The single signal carries
      // false because the store did not answer.
      QSignalSpy checked(&store, &SessionStore::secretStoreChecked);
      QCOMPARE(store.load().result(), std::nullopt);
      QCOMPARE(checked.size(), 1);
      QCOMPARE(checked.first(), QVariantList{false});
      QCOMPARE(locked().size(), 1);
      // The key may only be out of reach for now, so the file must not be given up as unreadable.
      QVERIFY(asideFiles(home).isEmpty());
      SessionSnapshot meanwhile = snapshot(QStringLiteral("пока заблокировано"));
      // A session whose only message is a system one counts as not worked in, so the locked
      // session may take its place later.
      if (!userWorkedMeanwhile) meanwhile.messages.first().role = MessageRole::system;
      store.save(meanwhile).waitForFinished();
    }
    // The save made meanwhile must leave the locked file as it was, byte for byte.
    QCOMPARE(fileBytes(home.dataFolder() + QLatin1Char('/') + locked().first()), sealed);

    setSecretBackend(secrets);  // a new start
    secrets->setAvailable(storeBack);
    // The keys are asked for after the backend has been switched, so they reflect whether it
    // answers at this start.
    const SessionStore::LaunchFiles launch = SessionStore::openAtLaunch(path, SessionEncryption::openingKeys());
    QCOMPARE(launch.storeAnswered, storeBack);
    QVERIFY(launch.snapshot);
    // In both cases the locked file cannot be opened, so the session written meanwhile is the one
    // that opens.
    if (!storeBack || !sealedUnderStoreKey) {
      QCOMPARE(launch.snapshot->draftTask, QStringLiteral("пока заблокировано"));
      QVERIFY(launch.recovered.isEmpty());
      // While the store is away the file goes on waiting: one locked, none aside. Once the store
      // answers and its key does not fit, waiting has no point, and the file becomes unreadable:
      // none locked, one aside.
      QCOMPARE(locked().size(), storeBack ? 0 : 1);
      QCOMPARE(asideFiles(home).size(), storeBack ? 1 : 0);
      return;
    }
    QVERIFY(asideFiles(home).isEmpty());
    if (!userWorkedMeanwhile) {
      // Back in the session file, sealed under the store's key.
      QCOMPARE(launch.snapshot->draftTask, QStringLiteral("до блокировки"));
      QVERIFY(launch.recovered.isEmpty());
      QVERIFY(locked().isEmpty());
      QCOMPARE(fileBytes(path), sealed);
      return;
    }
    // Both sessions count now: the newer one stays current, and the older one is handed over as
    // recovered.
    QCOMPARE(launch.snapshot->draftTask, QStringLiteral("пока заблокировано"));
    QCOMPARE(launch.recovered.size(), 1);
    QCOMPARE(launch.recovered.first().snapshot.draftTask, QStringLiteral("до блокировки"));
    // The recovered session's file is still at its locked path, so the caller learns where it lies
    // and nothing has been removed yet.
    QCOMPARE(launch.recovered.first().path, home.dataFolder() + QLatin1Char('/') + locked().first());
  }

  void readFileRefusesWhatIsNoRegularFile() {
    test::TempHome home;
    QCOMPARE(SessionStore::readFile(home.path() + QStringLiteral("/missing.json"), SessionEncryption::key()),
             std::nullopt);
    const QString fifo = home.path() + QStringLiteral("/fifo.json");
    // Opening a pipe for reading normally blocks until someone writes to it, and nobody does here,
    // so readFile must turn it down without waiting.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(SessionStore::readFile(fifo, SessionEncryption::key()), std::nullopt);
  }
};

// Runs without a graphical interface, so no display is needed.
QTEST_GUILESS_MAIN(SessionStoreTest)
#include "tst_session_store.moc"
