// What the stores of one file each do with something in place of their file
// that they cannot read: a named pipe is not waited on, and no first save
// replaces what did not read.
#include "agents/agent_prompt_store.h"
#include "agents/api_agent_store.h"
#include "model/keychain.h"
#include "model/session_store.h"
#include "process/project_detection.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <functional>
#include <sys/stat.h>

using namespace korvantis;

namespace {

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
};

QTEST_GUILESS_MAIN(StoreFilesTest)
#include "tst_store_files.moc"
