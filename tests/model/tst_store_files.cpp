// What the stores of one file each do with something in place of their file
// that they cannot read: a named pipe is not waited on, and no first save
// replaces what did not read. And a save that fails part-way (a full disk, a
// file-size limit, a read-only folder) leaves the earlier file whole.
#include "agents/agent_prompt_store.h"
#include "agents/agent_store.h"
#include "agents/api_agent_store.h"
#include "base/ids.h"
#include "model/keychain.h"
#include "model/session_archive_store.h"
#include "model/session_store.h"
#include "persistent/agent_memory_store.h"
#include "persistent/persistent_agent_config_store.h"
#include "process/project_detection.h"
#include "support/temp_home.h"
#include "support/write_failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <functional>
#include <sys/stat.h>

using namespace korvantis;

namespace {

const QUuid kAgent(QStringLiteral("2D7A3E0C-5B1F-4C53-9C1E-2B8D5A6F7E12"));

struct StoreCalls {
  std::function<void()> load;
  std::function<void()> save;
};

StoreCalls storeCalls(const QString& fileName) {
  if (fileName == QLatin1String("session.json"))
    return {[] { SessionStore().load().waitForFinished(); },
            [] { SessionStore().save(SessionSnapshot()).waitForFinished(); }};
  if (fileName == QLatin1String("agent_prompts.json"))
    return {[] { AgentPromptStore().load().waitForFinished(); },
            [] {
              AgentPromptStore store;
              store.save({{QStringLiteral("local:a"), QStringLiteral("x")}});
              store.waitForIdle();
            }};
  if (fileName == QLatin1String("api_agents.json"))
    return {[] { ApiAgentStore::loadNow(); }, [] { ApiAgentStore::saveNow({}); }};
  return {[] { loadDetectedProjects(); }, [] { saveDetectedProjects({}); }};
}

// A save of a small value (about 100 bytes) or of a large one (about 10 kB,
// less than Qt's write buffer); true when the store did not report a failure
// (the stores that report nothing to their caller always give true).
using SaveOfSize = std::function<bool(bool large)>;

SaveOfSize storeSave(const QString& fileName) {
  const QString filler = QString(10000, QChar(u'ж')).left(5000);
  if (fileName == QLatin1String("session.json"))
    return [=](bool large) {
      SessionSnapshot snapshot;
      snapshot.draftTask = large ? filler : QStringLiteral("draft");
      SessionStore().save(snapshot).waitForFinished();
      return true;
    };
  if (fileName == QLatin1String("agent_prompts.json"))
    return [=](bool large) {
      AgentPromptStore store;
      return store.save({{QStringLiteral("local:a"), large ? filler : QStringLiteral("x")}}).result().ok();
    };
  if (fileName == QLatin1String("api_agents.json"))
    return [=](bool large) {
      ApiAgentConfig config;
      config.id = QUuid(QStringLiteral("0D7A3E0C-5B1F-4C53-9C1E-2B8D5A6F7E10"));
      config.provider = ApiProvider::openai;
      config.selectedModels = {large ? filler : QStringLiteral("gpt")};
      config.createdAt = config.updatedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
      return ApiAgentStore::saveNow({config}).ok();
    };
  if (fileName == QLatin1String("local_agents.json"))
    return [=](bool large) {
      AgentStore store;
      LocalAgent agent;
      agent.id = large ? QStringLiteral("large") : QStringLiteral("small");
      agent.name = QStringLiteral("Agent");
      agent.binary = QStringLiteral("agent");
      agent.arguments = {large ? filler : QStringLiteral("{task}")};
      store.add(agent);
      return !store.lastSaveError().has_value();
    };
  if (fileName == QLatin1String("persistent_agents.json"))
    return [=](bool large) {
      PersistentAgentConfig agent;
      agent.id = kAgent;
      agent.name = QStringLiteral("Agent");
      agent.role = large ? filler : QStringLiteral("watch");
      agent.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
      return PersistentAgentConfigStore().save({agent}).result().ok();
    };
  if (fileName == QLatin1String("agent memory"))
    return [=](bool large) {
      const AgentMemoryEntry entry{kAgent, QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC),
                                   MemoryEntryType::taskResult, large ? filler : QStringLiteral("done")};
      return AgentMemoryStore().save({entry}, kAgent).result().ok();
    };
  if (fileName == QLatin1String("sessions/archive.json"))
    return [=](bool large) {
      ArchivedSession session;
      session.id = QUuid(QStringLiteral("0D7A3E0C-5B1F-4C53-9C1E-2B8D5A6F7E10"));
      session.title = large ? filler : QStringLiteral("title");
      session.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
      return SessionArchiveStore().save(session).result().ok();
    };
  return [=](bool large) {
    DetectedProject project;
    project.id = QUuid::createUuid();
    project.name = large ? filler : QStringLiteral("app");
    project.path = QStringLiteral("/home/user/app");
    project.kind = QStringLiteral("Git");
    saveDetectedProjects({project});
    return true;
  };
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList asideFiles(const test::TempHome& home, const QString& fileName) {
  return QDir(home.dataFolder())
      .entryList({fileName + QStringLiteral(".unreadable-*")}, QDir::AllEntries | QDir::System);
}

}  // namespace

class StoreFilesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() { setSecretBackend(std::make_shared<MemorySecretBackend>()); }
  void cleanup() { setSecretBackend(nullptr); }

  void stores_data() {
    QTest::addColumn<QString>("fileName");
    for (const char* name : {"session.json", "agent_prompts.json", "api_agents.json", "detected_projects.json"})
      QTest::newRow(name) << QString::fromLatin1(name);
  }

  // A named pipe where the file belongs is moved aside, not read (reading
  // it would wait for a writer for ever).
  void namedPipeIsMovedAside_data() { stores_data(); }
  void namedPipeIsMovedAside() {
    QFETCH(QString, fileName);
    test::TempHome home;
    QVERIFY(QDir().mkpath(home.dataFolder()));
    const QString path = home.dataFolder() + QLatin1Char('/') + fileName;
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    storeCalls(fileName).load();
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(asideFiles(home, fileName).size(), 1);
  }

  // Saved before any load, a store still keeps a file that does not read.
  void firstSaveKeepsAnUnreadableFile_data() { stores_data(); }
  void firstSaveKeepsAnUnreadableFile() {
    QFETCH(QString, fileName);
    test::TempHome home;
    home.writeFile(QStringLiteral(".local/share/Korvantis/") + fileName, "{broken");
    storeCalls(fileName).save();
    const QStringList aside = asideFiles(home, fileName);
    QCOMPARE(aside.size(), 1);
    QFile kept(home.dataFolder() + QLatin1Char('/') + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{broken"));
    QVERIFY(QFileInfo(home.dataFolder() + QLatin1Char('/') + fileName).isFile());
  }

  // A save that meets a full disk, a file-size limit or a read-only folder
  // leaves the earlier file byte for byte; the stores that report failures
  // report it.
  void failedSaveKeepsTheEarlierFile_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("failure");
    for (const char* name : {"session.json", "agent_prompts.json", "api_agents.json", "detected_projects.json",
                             "local_agents.json", "persistent_agents.json", "agent memory", "sessions/archive.json"})
      for (test::WriteFailure::Kind kind :
           {test::WriteFailure::sizeLimit, test::WriteFailure::fullDisk, test::WriteFailure::readOnly})
        QTest::newRow(QByteArray(name) + ", " + test::WriteFailure::name(kind))
            << QString::fromLatin1(name) << int(kind);
  }
  void failedSaveKeepsTheEarlierFile() {
    QFETCH(QString, fileName);
    QFETCH(int, failure);
    test::TempHome home;
    test::WriteFailure limit(test::WriteFailure::Kind(failure), home.dataFolder());
    if (!limit.unavailable().isEmpty()) QSKIP(qPrintable(limit.unavailable()));
    const QString path =
        fileName == QLatin1String("sessions/archive.json")
            ? SessionArchiveStore().fileFor(QUuid(QStringLiteral("0D7A3E0C-5B1F-4C53-9C1E-2B8D5A6F7E10")))
        : fileName == QLatin1String("agent memory") ? AgentMemoryStore().fileURL(kAgent)
                                                    : home.dataFolder() + QLatin1Char('/') + fileName;
    const SaveOfSize save = storeSave(fileName);
    QVERIFY(save(false));
    const QByteArray earlier = fileBytes(path);
    QVERIFY(earlier.size() < 2000);
    QVERIFY(limit.arm(4096));
    const bool reported = !save(true);
    limit.disarm();
    QCOMPARE(fileBytes(path), earlier);
    if (fileName != QLatin1String("session.json") && fileName != QLatin1String("detected_projects.json"))
      QVERIFY(reported);
    const QString folder = QFileInfo(path).absolutePath();
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
    // Where there is room, the large value is written.
    QVERIFY(save(true));
    QVERIFY(fileBytes(path).size() > 4096);
  }
};

QTEST_GUILESS_MAIN(StoreFilesTest)
#include "tst_store_files.moc"
