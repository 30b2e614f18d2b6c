// Damaged store files: of a list with an entry that does not decode, or cut
// short, the entries that decode are kept, the file as it was is kept aside
// whole and the damage reported, once; a settings file that does not read
// is set aside and a fresh one written; and what saves cut short by a kill
// left is cleared, nothing else.
#include "agents/agent_prompt_store.h"
#include "agents/agent_store.h"
#include "agents/api_agent_store.h"
#include "base/ids.h"
#include "base/log.h"
#include "model/app_support.h"
#include "model/keychain.h"
#include "model/store_reports.h"
#include "persistent/agent_memory_store.h"
#include "persistent/persistent_agent_config_store.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>
#include <functional>
#include <sys/stat.h>

using namespace korvantis;

namespace {

const QUuid kAgent(QStringLiteral("2D7A3E0C-5B1F-4C53-9C1E-2B8D5A6F7E12"));

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Three entries of a store's list, and how many of them the store reads.
struct ListStore {
  QString fileName;
  QList<QByteArray> entries;
  std::function<int()> load;
};

ListStore listStore(const QString& fileName) {
  ListStore s;
  s.fileName = fileName;
  if (fileName == QLatin1String("local_agents.json")) {
    for (const LocalAgent& a : LocalAgent::builtInAgents().mid(0, 3)) s.entries << json(a.toJson());
    s.load = [] { return int(AgentStore().agents().size()); };
  } else if (fileName == QLatin1String("api_agents.json")) {
    for (int i = 0; i < 3; ++i) {
      ApiAgentConfig c;
      c.id = QUuid::createUuid();
      c.provider = ApiProvider::openai;
      c.createdAt = c.updatedAt = QDateTime(QDate(2025, 3, 1), QTime(9, i), Qt::UTC);
      s.entries << json(c.toJson());
    }
    s.load = [] { return int(ApiAgentStore::loadNow().size()); };
  } else if (fileName == QLatin1String("persistent_agents.json")) {
    for (int i = 0; i < 3; ++i) {
      PersistentAgentConfig c;
      c.id = QUuid::createUuid();
      c.name = QStringLiteral("Агент %1").arg(i);
      c.createdAt = QDateTime(QDate(2025, 2, 3), QTime(4, 5, i), Qt::UTC);
      s.entries << json(*c.toJson());
    }
    s.load = [] { return int(PersistentAgentConfigStore().load().result().size()); };
  } else {
    s.fileName = QStringLiteral("agent_memory_") + uuidText(kAgent) + QStringLiteral(".json");
    for (int i = 0; i < 3; ++i)
      s.entries << json(AgentMemoryEntry{QUuid::createUuid(), QDateTime(QDate(2025, 1, 1), QTime(0, 0, i), Qt::UTC),
                                         MemoryEntryType::taskResult, QString::number(i)}
                            .toJson());
    s.load = [] { return int(AgentMemoryStore().load(kAgent).result().size()); };
  }
  return s;
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class StoreDamageTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() {
    setLogSink([](const QString&) {});
    setSecretBackend(std::make_shared<MemorySecretBackend>());
    StoreReports::shared().takeWaiting();
  }
  void cleanup() {
    setSecretBackend(nullptr);
    setLogSink({});
  }

  void damagedListKeepsWhatDecodes_data() {
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("damage");
    for (const char* store : {"local_agents.json", "api_agents.json", "persistent_agents.json", "agent memory"})
      for (const char* damage : {"one bad entry", "not an object", "cut short"})
        QTest::newRow((QByteArray(store) + ", " + damage).constData()) << QString::fromLatin1(store) << QString::fromLatin1(damage);
  }
  void damagedListKeepsWhatDecodes() {
    QFETCH(QString, store);
    QFETCH(QString, damage);
    test::TempHome home;
    const ListStore s = listStore(store);
    const QString path = home.dataFolder() + QLatin1Char('/') + s.fileName;
    QByteArray bytes;
    if (damage == QLatin1String("cut short"))
      bytes = '[' + s.entries[0] + ',' + s.entries[1] + ',' + s.entries[2].left(s.entries[2].size() / 2);
    else
      bytes = '[' + s.entries[0] + ',' + (damage == QLatin1String("one bad entry") ? R"({"id":"zzz"})" : "7") + ',' +
              s.entries[1] + ']';
    home.writeFile(QStringLiteral(".local/share/Korvantis/") + s.fileName, bytes);

    QCOMPARE(s.load(), 2);
    const QList<SetAsideFile> reports = StoreReports::shared().takeWaiting();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().path, path);
    QCOMPARE(reports.first().entriesKept, 2);
    QVERIFY(QFileInfo(reports.first().keptAs).fileName().startsWith(s.fileName + QStringLiteral(".unreadable-")));
    QCOMPARE(fileBytes(reports.first().keptAs), bytes);
    // The file now holds what was read: read again, it is whole.
    QCOMPARE(s.load(), 2);
    QVERIFY(StoreReports::shared().takeWaiting().isEmpty());
    QCOMPARE(QDir(home.dataFolder()).entryList({s.fileName + QStringLiteral(".unreadable-*")}).size(), 1);
  }

  // A file of which nothing reads is moved aside whole, as before, and reported.
  void unreadableFileIsReported() {
    test::TempHome home;
    const QString path = home.writeFile(QStringLiteral(".local/share/Korvantis/persistent_agents.json"), "{\"a\":");
    QVERIFY(PersistentAgentConfigStore().load().result().isEmpty());
    const QList<SetAsideFile> reports = StoreReports::shared().takeWaiting();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().path, path);
    QCOMPARE(reports.first().entriesKept, -1);
    QCOMPARE(fileBytes(reports.first().keptAs), QByteArray("{\"a\":"));
    QVERIFY(!QFile::exists(path));
  }

  // Members of the instructions that are not texts are left out; the texts stay.
  void instructionsKeepTheirTexts() {
    test::TempHome home;
    const QByteArray bytes = R"({"local:a": "keep me", "local:b": 5, "model:X|y": "and me"})";
    home.writeFile(QStringLiteral(".local/share/Korvantis/agent_prompts.json"), bytes);
    const AgentPromptStore::Prompts prompts = AgentPromptStore().load().result();
    QCOMPARE(prompts, (AgentPromptStore::Prompts{{"local:a", "keep me"}, {"model:X|y", "and me"}}));
    const QList<SetAsideFile> reports = StoreReports::shared().takeWaiting();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().entriesKept, 2);
    QCOMPARE(fileBytes(reports.first().keptAs), bytes);
  }

  // An API agent's entry with a token under neither key is no agent (it
  // would show as one more "Unknown API"); the older form still reads.
  void apiEntryWithoutAnyTokenIsLeftOut() {
    QVERIFY(!ApiAgentConfig::fromJson(QJsonObject{{"id", "zzz"}}));
    QVERIFY(!ApiAgentConfig::fromJson(QJsonObject{{"id", "zzz"}, {"provider", "openai"}}));
    QVERIFY(ApiAgentConfig::fromJson(QJsonObject{{"apiKey", "AIzaQ"}}));
    QVERIFY(ApiAgentConfig::fromJson(QJsonObject{{"provider", "mistral"}, {"token", "x"}}));
  }

  // A settings file that does not read is set aside whole and a fresh one
  // written, so that what is set afterwards sticks across a restart.
  void unreadableSettingsFileIsSetAside_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("folder");
    // Bytes of an image where the settings should be: its first line is no
    // "key=value" (QSettings reports a format error).
    QByteArray junk("\x89PNG\r\n\x1a\n");
    for (int i = 0; i < 3000; ++i) junk.append(char((i * 7919 + 13) % 256));
    QTest::newRow("junk") << junk << false;
    QTest::newRow("a folder in its place") << QByteArray() << true;
  }
  void unreadableSettingsFileIsSetAside() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, folder);
    test::TempHome home;
    const QString path = settingsFilePath();
    QCOMPARE(path, home.path() + QStringLiteral("/.config/Korvantis/Korvantis.conf"));
    if (folder)
      QVERIFY(QDir().mkpath(path));
    else
      home.writeFile(QStringLiteral(".config/Korvantis/Korvantis.conf"), bytes);
    const QString keptAs = checkSettingsFile();
    QVERIFY(QFileInfo(keptAs).fileName().startsWith(QStringLiteral("Korvantis.conf.unreadable-")));
    if (!folder) QCOMPARE(fileBytes(keptAs), bytes);
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(StoreReports::shared().takeWaiting().size(), 1);
    {
      const auto settings = openSettings();
      settings->setValue(QStringLiteral("korvantis.onboarding_completed"), true);
      QVERIFY(saveSettings(*settings));
    }
    QVERIFY(checkSettingsFile().isEmpty());
    QVERIFY(fileBytes(path).contains("korvantis.onboarding_completed=true"));
    QVERIFY(openSettings()->value(QStringLiteral("korvantis.onboarding_completed")).toBool());
  }

  // What a kill inside an atomic save leaves ("<name>.XXXXXX", six random
  // letters of both cases) beside the program's own files is removed at
  // start; nothing else is.
  void leftoverTemporariesAreCleared() {
    test::TempHome home;
    const QString data = QStringLiteral(".local/share/Korvantis/");
    const QString memory = QStringLiteral("agent_memory_") + uuidText(kAgent) + QStringLiteral(".json");
    const QString archive = QStringLiteral("sessions/") + uuidText(kAgent) + QStringLiteral(".json");
    const QStringList leftovers{
        data + "session.json.AbCdEf",   data + "api_agents.json.QwErTy", data + "local_agents.json.zzzzZz",
        data + "persistent_agents.json.KpLmNo", data + "agent_prompts.json.aBcDeF", data + memory + ".XyZabc",
        data + archive + ".HgFeDc",     ".config/Korvantis/Korvantis.conf.RtYuIo",
    };
    const QStringList kept{
        data + "session.json",           data + "session.json.backup",   data + "session.json.BACKUP",
        data + "session.json.AbCdE",      data + "session.json.AbCd3f",   data + "notes.txt.AbCdEf",
        data + "session.json.unreadable-20250101-101010", data + "attachments/x.png.AbCdEf",
        data + "sessions/notes.json.AbCdEf", ".config/Korvantis/Other.conf.AbCdEf", "session.json.AbCdEf",
    };
    for (const QString& name : leftovers + kept) home.writeFile(name, "x");
    QVERIFY(QDir().mkpath(home.path() + QLatin1Char('/') + data + "detected_projects.json.AbCdEf"));
    QVERIFY(QFile::link(home.path() + QLatin1Char('/') + data + "session.json",
                        home.path() + QLatin1Char('/') + data + "tg_offset.txt.AbCdEf"));

    QCOMPARE(removeLeftoverTemporaries().size(), leftovers.size());
    for (const QString& name : leftovers) QVERIFY2(!QFileInfo::exists(home.path() + '/' + name), qPrintable(name));
    for (const QString& name : kept) QVERIFY2(QFileInfo::exists(home.path() + '/' + name), qPrintable(name));
    QVERIFY(QFileInfo(home.path() + QLatin1Char('/') + data + "detected_projects.json.AbCdEf").isDir());
    QVERIFY(QFileInfo(home.path() + QLatin1Char('/') + data + "tg_offset.txt.AbCdEf").isSymLink());
  }
};

QTEST_GUILESS_MAIN(StoreDamageTest)
#include "tst_store_damage.moc"
