// The memory files, the configuration file and the manager the views watch.
#include "base/log.h"
#include "persistent/agent_memory_store.h"
#include "persistent/persistent_agent_config_store.h"
#include "persistent/persistent_agent_manager.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <unistd.h>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// Runs both file stores inside a temporary home and compares what they load, and often the raw
// bytes on disk, with what was saved; the manager is checked by counting its signals alone. Store
// calls hand back futures, so each test waits with waitForFinished() or result() before it looks
// at the disk or makes the next call. The helper functions build entries and agents with known
// values and read files without going through the stores.
QList<AgentMemoryEntry> entries(int count) {
  QList<AgentMemoryEntry> list;
  // Numbers start at 1: entry n has the text "n" and a time n seconds past midnight, so the texts
  // of a loaded list show which end was cut.
  for (int i = 1; i <= count; ++i)
    list << AgentMemoryEntry{QUuid::createUuid(), QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i),
                             MemoryEntryType::taskResult, QString::number(i)};
  return list;
}

QStringList contents(const QList<AgentMemoryEntry>& list) {
  QStringList out;
  for (const AgentMemoryEntry& e : list) out << e.content;
  return out;
}

PersistentAgentConfig agent(const QString& name) {
  PersistentAgentConfig c;
  c.id = QUuid::createUuid();
  c.name = name;
  c.role = QStringLiteral("watch");
  // The 789 ms give the round trip a time that is not a whole second.
  c.createdAt = QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
  return c;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads like an empty one, so a match with "[]" also shows that the
  // file exists.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Files beside `path` that an unreadable one was moved to.
QStringList movedAside(const QString& path) {
  const QFileInfo info(path);
  // Gives bare file names, not paths; a caller that reads such a file has to put the folder in
  // front.
  return info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")});
}

}  // namespace

class PersistentStoresTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Qt Test calls this before every test function and every data row, so log lines are discarded
  // in each of them until cleanup() resets the sink.
  void init() { setLogSink([](const QString&) {}); }
  void cleanup() { setLogSink({}); }

  void memoryKeepsTheNewestHundred_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("kept");
    // One past the limit: "1" is dropped and "2" to "101" remain, 100 in all. The next row sits
    // exactly on the limit and loses nothing.
    QTest::newRow("101") << 101 << "2" << 100;
    QTest::newRow("100") << 100 << "1" << 100;
    QTest::newRow("none") << 0 << "" << 0;
  }
  void memoryKeepsTheNewestHundred() {
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(int, kept);
    TempHome home;
    AgentMemoryStore store;
    const QUuid id = QUuid::createUuid();
    // The folder does not exist yet: the save makes it.
    QVERIFY(!QDir(home.dataFolder()).exists());
    store.save(entries(count), id).waitForFinished();
    const QString path = store.fileURL(id);
    // Only the id is upper-cased, and it has no braces; prefix and extension stay in lower case.
    QCOMPARE(QFileInfo(path).fileName(), "agent_memory_" + id.toString(QUuid::WithoutBraces).toUpper() + ".json");
    QCOMPARE(QFileInfo(path).absolutePath(), home.dataFolder());
    // Saving no entries still writes a file, holding an empty array.
    if (count == 0) QCOMPARE(readAll(path), QByteArray("[]"));
    const QList<AgentMemoryEntry> loaded = store.load(id).result();
    QCOMPARE(loaded.size(), kept);
    // first() and last() must not be called on an empty list, so the row without entries skips
    // both checks.
    if (kept) QCOMPARE(loaded.first().content, first);
    if (kept) QCOMPARE(loaded.last().content, QString::number(count));
    QVERIFY(!readAll(path).contains('\n'));
  }

  void memoryFileMissingBrokenAndDeleted() {
    TempHome home;
    AgentMemoryStore store;
    const QUuid id = QUuid::createUuid();
    QVERIFY(store.load(id).result().isEmpty());
    // A file with one malformed entry reads as empty and is moved aside, so
    // that the next save keeps what it held.
    const QString path = store.fileURL(id);
    // writeFile() is given a path relative to the home, hence the conversion. The entry is
    // malformed twice over: "x" is no UUID, and it has no other field.
    home.writeFile(QDir(home.path()).relativeFilePath(path), R"([{"id":"x"}])");
    QVERIFY(store.load(id).result().isEmpty());
    QCOMPARE(movedAside(path).size(), 1);
    store.save(entries(2), id).waitForFinished();
    QCOMPARE(contents(store.load(id).result()), QStringList({"1", "2"}));
    store.deleteMemory(id).waitForFinished();
    QVERIFY(!QFile::exists(path));
    QVERIFY(store.load(id).result().isEmpty());
    store.deleteMemory(id).waitForFinished();  // nothing to delete: nothing happens
  }

  void configurationFileRoundTrip() {
    TempHome home;
    PersistentAgentConfigStore store;
    QCOMPARE(store.fileURL(), home.dataFolder() + "/persistent_agents.json");
    // No file: an empty list, and nothing written.
    QVERIFY(store.load().result().isEmpty());
    QVERIFY(!QFile::exists(store.fileURL()));
    PersistentAgentConfig a = agent(QStringLiteral("A"));
    PersistentAgentConfig b = agent(QStringLiteral("Б"));
    b.backendType = AgentBackendType::cli;
    b.cliAgentID = QStringLiteral("builtin-codex");
    store.save({a, b}).waitForFinished();
    const QByteArray bytes = readAll(store.fileURL());
    QVERIFY(bytes.startsWith("[{") && !bytes.contains('\n'));
    // Neither agent sets these values, and their keys are left out altogether.
    QVERIFY(!bytes.contains("apiConfigID") && !bytes.contains("modelID"));
    QCOMPARE(store.load().result(), QList<PersistentAgentConfig>({a, b}));
    // Masks out all but the read bits of group and others, which must both be clear; the owner's
    // bits are not looked at.
    QCOMPARE(QFileInfo(store.fileURL()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    store.save({}).waitForFinished();
    QCOMPARE(readAll(store.fileURL()), QByteArray("[]"));
  }

  void brokenConfigurationIsMovedAsideNotLost() {
    TempHome home;
    PersistentAgentConfigStore store;
    QByteArray bytes = *encodePersistentAgents({agent("A"), agent("B")});
    bytes.replace("\"role\":\"watch\",", "");  // one record lacks a required key
    home.writeFile(".local/share/Korvantis/persistent_agents.json", bytes);
    QVERIFY(store.load().result().isEmpty());
    const QStringList aside = movedAside(store.fileURL());
    QCOMPARE(aside.size(), 1);
    // Byte for byte the same: the file was moved, not decoded and written anew.
    QCOMPARE(readAll(home.dataFolder() + "/" + aside.first()), bytes);
    store.save({agent("C")}).waitForFinished();
    QCOMPARE(store.load().result().size(), 1);
  }

  void failedSaveKeepsTheOldFile() {
    TempHome home;
    PersistentAgentConfigStore store;
    store.save({agent("A")}).waitForFinished();
    const QByteArray before = readAll(store.fileURL());
    // Takes the write right from the folder and not from the file: the old file could still be
    // overwritten in place, but no new file can be created or renamed beside it.
    QFile::setPermissions(home.dataFolder(), QFile::ReadOwner | QFile::ExeOwner);
    store.save({agent("B"), agent("C")}).waitForFinished();
    // Given back before the second half, which saves into the same folder again.
    QFile::setPermissions(home.dataFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Root is not held back by permission bits, so for root the save may have gone through and the
    // check is skipped.
    if (::geteuid() != 0) QCOMPARE(readAll(store.fileURL()), before);
    // A timer without a finite interval cannot be written: the file stays.
    PersistentAgentConfig endless = agent("D");
    endless.triggers = {AgentTrigger::cron(qQNaN(), "x")};
    // Read afresh rather than reusing `before`, which is out of date if the save above succeeded
    // as root.
    const QByteArray current = readAll(store.fileURL());
    store.save({endless}).waitForFinished();
    QCOMPARE(readAll(store.fileURL()), current);
  }

  void managerSignalsOnlyRealChanges() {
    PersistentAgentManager manager;
    QSignalSpy agents(&manager, &PersistentAgentManager::persistentAgentsChanged);
    QSignalSpy states(&manager, &PersistentAgentManager::persistentAgentStatesChanged);
    QSignalSpy actions(&manager, &PersistentAgentManager::persistentAgentLastActionsChanged);
    const PersistentAgentConfig a = agent("A");
    manager.setPersistentAgents({a});
    manager.setPersistentAgents({a});
    // The two lists are separate objects with equal content, so the comparison goes by value.
    QCOMPARE(agents.count(), 1);
    manager.setState(a.id, PersistentAgentState::idle);
    manager.setState(a.id, PersistentAgentState::idle);
    manager.setState(a.id, PersistentAgentState::working);
    manager.removeState(QUuid::createUuid());
    // The changes are to idle and then to working; repeating idle and removing an unknown id add
    // none.
    QCOMPARE(states.count(), 2);
    manager.setLastAction(a.id, "x");
    manager.setLastAction(a.id, "x");
    manager.removeLastAction(a.id);
    manager.removeLastAction(a.id);
    // One signal for the first set and one for the first removal; each repeat is silent.
    QCOMPARE(actions.count(), 2);
    QVERIFY(manager.persistentAgentLastActions().isEmpty());
  }
};

QTEST_GUILESS_MAIN(PersistentStoresTest)
#include "tst_persistent_stores.moc"
