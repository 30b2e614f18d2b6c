// The command-line agent registry: loading, the three changes and their
// saves, and the last save error.
#include "agents/agent_store.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace korvantis;

namespace {

// Checks the agent registry against real files in a temporary home: what a new store loads, what
// add, update and remove do to the list, and when they write and signal. The store reads its file
// when it is constructed, so a test puts the home and any prepared file in place first. File bytes
// are compared directly as well as through a second store, so the saved format is pinned and not
// just the round trip.
LocalAgent custom(const QString& id, const QString& name = QStringLiteral("Custom")) {
  LocalAgent a;
  a.id = id;
  a.name = name;
  a.binary = QStringLiteral("mytool");
  a.arguments = {QStringLiteral("{task}")};
  a.icon = QStringLiteral("terminal");
  a.description = QStringLiteral("Своё");
  return a;
}

// A file that cannot be opened gives the same empty result as an empty file, so tests check
// existence separately where it matters.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps order and duplicates, so a comparison covers both.
QStringList ids(const QList<LocalAgent>& agents) {
  QStringList out;
  for (const auto& a : agents) out << a.id;
  return out;
}

}  // namespace

class AgentStoreTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void firstStartCreatesFolderButNoFile() {
    test::TempHome home;
    AgentStore store;
    QCOMPARE(store.fileURL(), home.dataFolder() + QStringLiteral("/local_agents.json"));
    QVERIFY(store.agents().isEmpty());
    QVERIFY(QDir(home.dataFolder()).exists());
    // Constructing the store makes the folder, but only a change writes the file.
    QVERIFY(!QFile::exists(store.fileURL()));
    QCOMPARE(store.lastSaveError(), std::nullopt);
  }

  void changesAreSavedAndReadBack() {
    test::TempHome home;
    {
      AgentStore store;
      QSignalSpy changed(&store, &AgentStore::agentsChanged);
      store.add(LocalAgent::builtInAgents().first());
      store.add(custom(QStringLiteral("a")));
      store.add(custom(QStringLiteral("b")));
      // One signal for each add. The update and the remove bring the count to 5 below.
      QCOMPARE(changed.count(), 3);
      store.update(custom(QStringLiteral("a"), QStringLiteral("Renamed")));
      // An update replaces the agent where it stands: "a" stays second under its new name.
      QCOMPARE(ids(store.agents()), (QStringList{"builtin-claude", "a", "b"}));
      QCOMPARE(store.agents()[1].name, QStringLiteral("Renamed"));
      store.remove(QStringLiteral("builtin-claude"));
      QCOMPARE(changed.count(), 5);
    }
    // The first store is gone by now, so the bytes and the second store show what was really
    // saved.
    const QByteArray bytes = fileBytes(home.dataFolder() + QStringLiteral("/local_agents.json"));
    QVERIFY(!bytes.contains('\n'));  // compact
    QCOMPARE(QJsonDocument::fromJson(bytes).array().size(), 2);
    AgentStore again;
    QCOMPARE(ids(again.agents()), (QStringList{"a", "b"}));
    QCOMPARE(again.agents()[0].name, QStringLiteral("Renamed"));
  }

  void noOpChanges() {
    test::TempHome home;
    AgentStore store;
    store.add(custom(QStringLiteral("a")));
    const QString path = store.fileURL();
    // With the file deleted by hand, its return is the sign that a change wrote something.
    QFile::remove(path);

    // add of a registered id and update of an unknown id write nothing.
    store.add(custom(QStringLiteral("a"), QStringLiteral("Other")));
    store.update(custom(QStringLiteral("zzz")));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(store.agents()[0].name, QStringLiteral("Custom"));

    // remove of an unknown id still writes the unchanged list.
    QSignalSpy changed(&store, &AgentStore::agentsChanged);
    store.remove(QStringLiteral("zzz"));
    QVERIFY(QFile::exists(path));
    // The write and the signal are separate: removing an unknown id saves, but the list is the
    // same, so nothing is announced.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(QJsonDocument::fromJson(fileBytes(path)).array().size(), 1);
  }

  void removeTakesEveryAgentWithTheId() {
    test::TempHome home;
    // The file is written by hand because add() ignores an id that is already registered, so it
    // could not produce the duplicate.
    const QJsonArray twice{custom(QStringLiteral("dup")).toJson(),
                           custom(QStringLiteral("x")).toJson(),
                           custom(QStringLiteral("dup"), QStringLiteral("Second")).toJson()};
    home.writeFile(QStringLiteral(".local/share/Korvantis/local_agents.json"),
                   QJsonDocument(twice).toJson());
    AgentStore store;
    QCOMPARE(ids(store.agents()), (QStringList{"dup", "x", "dup"}));
    // Update changes only the first agent with the id, leaving "Second" at index 2, while remove
    // below takes both and leaves just "x".
    store.update(custom(QStringLiteral("dup"), QStringLiteral("First only")));
    QCOMPARE(store.agents()[0].name, QStringLiteral("First only"));
    QCOMPARE(store.agents()[2].name, QStringLiteral("Second"));
    store.remove(QStringLiteral("dup"));
    QCOMPARE(ids(store.agents()), QStringList{"x"});
  }

  void unreadableFileIsMovedAside_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("invalid json") << QByteArray("[{not json");
    QTest::newRow("object, not list") << QByteArray("{}");
    // One agent lacking a required key makes the whole file unreadable; the list is not loaded in
    // part.
    QTest::newRow("agent without isEnabled")
        << QByteArray(R"([{"id": "a", "name": "A", "binary": "a", "arguments": [], "icon": "i",
                         "description": "d", "keywords": []}])");
  }
  void unreadableFileIsMovedAside() {
    QFETCH(QByteArray, bytes);
    test::TempHome home;
    const QString path =
        home.writeFile(QStringLiteral(".local/share/Korvantis/local_agents.json"), bytes);
    AgentStore store;
    QVERIFY(store.agents().isEmpty());
    // Failing to read is not reported as a save error.
    QCOMPARE(store.lastSaveError(), std::nullopt);
    QVERIFY(!QFile::exists(path));
    const QStringList aside =
        QDir(home.dataFolder()).entryList({QStringLiteral("local_agents.json.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    // The file set aside keeps its exact bytes, so its content can still be recovered by hand.
    QCOMPARE(fileBytes(home.dataFolder() + QLatin1Char('/') + aside.first()), bytes);
    // The next change writes a fresh file and leaves the old one aside.
    store.add(custom(QStringLiteral("a")));
    QVERIFY(QFile::exists(path));
    QCOMPARE(QDir(home.dataFolder())
                 .entryList({QStringLiteral("local_agents.json.unreadable-*")})
                 .size(),
             1);
  }

  // A change is kept only once it is saved: a failed save leaves the list as
  // the file holds it, tells those showing the change to show the list
  // again, and is reported until a save goes through.
  void failedSaveKeepsTheSavedListAndReportsUntilNextGoodSave() {
    test::TempHome home;
    // A file where the folder should be: no write can get through, not even as root.
    const QString blocker = home.writeFile(QStringLiteral("agents"), "not a folder");
    // The path runs through a regular file, so its parent folder cannot be created.
    const QString path = blocker + QStringLiteral("/local_agents.json");
    AgentStore store(path);
    QSignalSpy errorChanged(&store, &AgentStore::lastSaveErrorChanged);
    QSignalSpy changed(&store, &AgentStore::agentsChanged);
    QVERIFY(!store.add(custom(QStringLiteral("a"))));
    QVERIFY(store.agents().isEmpty());
    QCOMPARE(changed.count(), 1);
    QVERIFY(store.lastSaveError().has_value());
    QVERIFY(!store.lastSaveError()->isEmpty());
    // The error signal fires once when the error appears and once more when the good save clears
    // it, making 2 at the end.
    QCOMPARE(errorChanged.count(), 1);
    // With the blocker gone no folder exists either, so the next add succeeds only if the save
    // creates it.
    QFile::remove(blocker);
    QVERIFY(store.add(custom(QStringLiteral("b"))));
    // The failed "a" is not kept for a retry: only "b" is in the list and in the file.
    QCOMPARE(ids(store.agents()), QStringList{"b"});
    QCOMPARE(store.lastSaveError(), std::nullopt);
    QCOMPARE(errorChanged.count(), 2);
    QCOMPARE(QJsonDocument::fromJson(fileBytes(path)).array().size(), 1);
  }
};

QTEST_GUILESS_MAIN(AgentStoreTest)
#include "tst_agent_store.moc"
