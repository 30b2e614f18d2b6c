// The stores' failed saves through the view model, with the data (or the
// settings) folder read-only or full: each failure is told in the chat, in
// the user's language, once while the store keeps failing, and nothing that
// failed to save is shown as done: the view shows what the disk holds, as a
// restart would, or the notice says the save is made again (and it is).
#include "road_fixture.h"

#include "base/log.h"
#include "model/app_support.h"
#include "persistent/persistent_agent_config_store.h"
#include "support/write_failure.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <functional>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// The author a store's notice carries in the chat, one per language. The failed-save test counts
// system messages by this author, so a notice told under another name would count as missing.
const QString kSystem = QStringLiteral("System");
const QString kSystemRu = QStringLiteral("Система");

// Every call makes a new id, so two agents of the same name are not equal. A test that looks an
// agent up or compares it later has to keep the returned value.
PersistentAgentConfig persistentAgent(const QString& name) {
  PersistentAgentConfig c;
  c.id = QUuid::createUuid();
  c.name = name;
  c.role = name + QStringLiteral(": do the rounds");
  c.backendType = AgentBackendType::cli;
  c.cliAgentID = QStringLiteral("agent-coder");
  c.memoryEnabled = true;
  c.createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4), Qt::UTC);
  return c;
}

// Id, token and dates are fixed, so every call gives the same agent. The cases call it again for
// the id or the token to compare with, instead of keeping a copy.
ApiAgentConfig apiAgent() {
  ApiAgentConfig c;
  c.id = QUuid(QStringLiteral("0D7A3E0C-5B1F-4C53-9C1E-2B8D5A6F7E10"));
  c.provider = ApiProvider::unknown;  // its status check asks nobody
  c.token = QStringLiteral("token-1234");
  c.isEnabled = true;
  c.createdAt = c.updatedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
  return c;
}

// The fixed id lets a case ask for the deletion without keeping the session. The title is also the
// text of its single message, and it stands word for word in the expected History notices.
ArchivedSession archivedSession() {
  ArchivedSession s;
  s.id = QUuid(QStringLiteral("1D7A3E0C-5B1F-4C53-9C1E-2B8D5A6F7E11"));
  s.title = QStringLiteral("Старая сессия");
  s.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
  s.messageCount = 1;
  s.snapshot = SessionSnapshot();
  s.snapshot->messages = {makeMessage(MessageRole::user, s.title)};
  return s;
}

// One store's part in failedSaveIsToldAndNotShownAsDone(). The order is fixed: `store` with the
// disk working, `change` once per round with it failing, `shownAsBefore` polled and then checked
// again, `diskAsBefore` once at the end. As `shownAsBefore` is called repeatedly, it must not
// change anything.
struct StoreCase {
  QString folder;  // below the home: where the failure is made
  // Before the view model: what the disk holds.
  std::function<void()> store;
  // With the view model up: the change the user makes (the disk failing).
  std::function<void(AppViewModel&, ViewModelFixture&)> change;
  // What the view shows, and what a restart would show, must both be the
  // state before the change; `shownAsBefore` and `diskAsBefore` check them.
  std::function<bool(AppViewModel&)> shownAsBefore;
  // Takes no view model, so the answer comes from the store and not from the list on the screen.
  // It runs after both rounds, with the disk working again.
  std::function<bool()> diskAsBefore;
  // The notice, with %1 for the failure's cause.
  QString english, russian;
};

// Relative to the test's home: the folder made to fail, and the one the damaged files are written
// to.
const char* kData = ".local/share/Korvantis";

// Picks the case by the first part of the row's name, so the texts here must match those in the
// data function. A name without a branch leaves the functions empty, and calling `store` would
// then throw std::bad_function_call.
StoreCase storeCase(const QString& name) {
  StoreCase c;
  c.folder = QString::fromLatin1(kData);
  if (name == QLatin1String("command-line agent switched off")) {
    c.store = [] { AgentStore().add(RoadFixture::agent(QStringLiteral("coder"))); };
    // The wait comes first because first() must not be called on an empty list. QVERIFY returns
    // from the lambda only: the row is marked as failed, but the test function goes on.
    c.change = [](AppViewModel& vm, ViewModelFixture&) {
      QVERIFY(spinUntil([&] { return vm.agentVM().localAgents().size() == 1; }));
      vm.toggleLocalAgentEnabled(vm.agentVM().localAgents().first());
    };
    // The flag matters as much as the count: a switched-off agent is still listed, so the count
    // alone would not show that the change was taken back.
    c.shownAsBefore = [](AppViewModel& vm) {
      return vm.agentVM().localAgents().size() == 1 && vm.agentVM().localAgents().first().isEnabled;
    };
    c.diskAsBefore = [] { return AgentStore().agents().size() == 1 && AgentStore().agents().first().isEnabled; };
    c.english = QStringLiteral("The command-line agents could not be saved: %1. The list shows what is saved.");
    c.russian = QStringLiteral("Не удалось сохранить CLI-агентов: %1. В списке показано то, что сохранено.");
  } else if (name == QLatin1String("command-line agent removed")) {
    c.store = [] { AgentStore().add(RoadFixture::agent(QStringLiteral("coder"))); };
    c.change = [](AppViewModel& vm, ViewModelFixture&) {
      QVERIFY(spinUntil([&] { return vm.agentVM().localAgents().size() == 1; }));
      vm.removeLocalAgent(vm.agentVM().localAgents().first());
    };
    c.shownAsBefore = [](AppViewModel& vm) { return vm.agentVM().localAgents().size() == 1; };
    c.diskAsBefore = [] { return AgentStore().agents().size() == 1; };
    c.english = QStringLiteral("The command-line agents could not be saved: %1. The list shows what is saved.");
    c.russian = QStringLiteral("Не удалось сохранить CLI-агентов: %1. В списке показано то, что сохранено.");
  } else if (name == QLatin1String("API agent switched off") || name == QLatin1String("API agent removed")) {
    // Captured by value below, since the lambda runs after storeCase() has returned and a
    // reference would dangle.
    const bool removing = name == QLatin1String("API agent removed");
    c.store = [] { ApiAgentStore::saveNow({apiAgent()}); };
    c.change = [removing](AppViewModel& vm, ViewModelFixture&) {
      QVERIFY(spinUntil([&] { return vm.agentVM().apiAgents().size() == 1; }));
      if (removing)
        vm.removeApiAgent(apiAgent().id);
      else
        vm.toggleApiAgentEnabled(apiAgent().id);
    };
    // Serves both rows: the count catches a removal still shown as done, the flag a switch-off.
    // The token is compared too, so an agent put back without it does not pass.
    c.shownAsBefore = [](AppViewModel& vm) {
      return vm.agentVM().apiAgents().size() == 1 && vm.agentVM().apiAgents().first().isEnabled &&
             vm.agentVM().apiAgents().first().token == apiAgent().token;
    };
    // The removed agent's token stays with it.
    c.diskAsBefore = [] {
      const QList<ApiAgentConfig> stored = ApiAgentStore::loadNow();
      return stored.size() == 1 && stored.first().isEnabled && stored.first().token == apiAgent().token;
    };
    c.english = QStringLiteral("The API agents could not be saved: %1. The list shows what is saved.");
    c.russian = QStringLiteral("Не удалось сохранить API-агентов: %1. В списке показано то, что сохранено.");
  } else if (name == QLatin1String("instructions changed")) {
    c.store = [] {
      AgentPromptStore store;
      // save() works through a future. Without the wait the view model could start before the old
      // text is on the disk.
      store.save({{QStringLiteral("local:agent-coder"), QStringLiteral("old")}}).waitForFinished();
    };
    c.change = [](AppViewModel& vm, ViewModelFixture&) {
      // Waits for the stored instructions to be loaded, so that "new" replaces "old" and does not
      // go into a list still empty.
      QVERIFY(spinUntil([&] { return !vm.agentVM().agentPrompts().isEmpty(); }));
      vm.setAgentPrompt(QStringLiteral("new"), QStringLiteral("local:agent-coder"));
    };
    c.shownAsBefore = [](AppViewModel& vm) {
      return vm.agentPrompt(QStringLiteral("local:agent-coder")) == QLatin1String("old");
    };
    c.diskAsBefore = [] {
      // result() blocks until the load is done. A missing entry gives an empty string, which is
      // not "old", so lost instructions fail the check as well as overwritten ones.
      return AgentPromptStore().load().result().value(QStringLiteral("local:agent-coder")) == QLatin1String("old");
    };
    c.english = QStringLiteral("The agents' instructions could not be saved: %1. The saved instructions are kept.");
    c.russian = QStringLiteral("Не удалось сохранить инструкции агентов: %1. Оставлены сохранённые инструкции.");
  } else if (name == QLatin1String("autonomous agent deleted") || name == QLatin1String("autonomous agent added")) {
    const bool deleting = name == QLatin1String("autonomous agent deleted");
    // Static, so the lambdas can use it after storeCase() has returned without capturing it. It is
    // set anew at each call, and the lambdas of one row therefore share one id.
    static PersistentAgentConfig kept;
    kept = persistentAgent(QStringLiteral("Сторож"));
    c.store = [] { PersistentAgentConfigStore::shared().save({kept}).waitForFinished(); };
    c.change = [deleting](AppViewModel& vm, ViewModelFixture&) {
      QVERIFY(spinUntil([&] { return vm.persistentAgentsStarted; }));
      if (deleting)
        await(vm.deletePersistentAgent(kept.id));
      else
        await(vm.addPersistentAgent(persistentAgent(QStringLiteral("Новый"))));
    };
    // The deleted one keeps its runtime; the added one gets none.
    c.shownAsBefore = [](AppViewModel& vm) {
      // One comparison serves both rows: a deletion shown as done would leave no agent, an
      // addition two. The count of states does the same for runtimes, so one started for the
      // unsaved agent would make it 2.
      return vm.persistentAgentManager().persistentAgents() == QList<PersistentAgentConfig>{kept} &&
             vm.runtimeManager().runtime(kept.id) && vm.runtimeManager().allStates().size() == 1;
    };
    c.diskAsBefore = [] {
      return PersistentAgentConfigStore::shared().load().result() == QList<PersistentAgentConfig>{kept};
    };
    c.english = QStringLiteral("The autonomous agents could not be saved: %1. The list shows what is saved.");
    c.russian = QStringLiteral("Не удалось сохранить автономных агентов: %1. В списке показано то, что сохранено.");
  } else if (name == QLatin1String("History entry deleted")) {
    c.store = [] { QVERIFY(SessionArchiveStore().save(archivedSession()).result().ok()); };
    c.change = [](AppViewModel& vm, ViewModelFixture&) {
      QVERIFY(spinUntil([&] { return vm.archivedSessions().size() == 1; }));
      // The entry leaves the list before the disk has answered, and has to come back once the
      // deletion fails. Waiting for the store lets the attempt end while the disk is still
      // failing.
      vm.deleteArchivedSession(archivedSession().id);
      QVERIFY(vm.archivedSessions().isEmpty());  // at once, as asked
      vm.sessionArchiveStore().waitForIdle();
    };
    c.shownAsBefore = [](AppViewModel& vm) {
      return vm.archivedSessions().size() == 1 && vm.archivedSessions().first().id == archivedSession().id;
    };
    c.diskAsBefore = [] { return SessionArchiveStore().list().result().size() == 1; };
    c.english = QStringLiteral("The session \"Старая сессия\" could not be deleted from History: %1. It stays in History.");
    c.russian = QStringLiteral("Не удалось удалить сессию «Старая сессия» из истории: %1. Она остаётся в истории.");
  }
  return c;
}

}  // namespace

// Each test has its own fixture and makes the disk fail only around the change it is about. What a
// test needs beforehand is stored before arm(), and disarm() comes only after the pending work has
// settled, so the save under test meets the failure and nothing else does.
class StoreReportsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Qt Test runs this before every data row; log lines handed to the sink are dropped.
  void init() { setLogSink([](const QString&) {}); }
  // Runs after a failed or skipped row too, so the sink set in init() does not outlast its row.
  void cleanup() { setLogSink({}); }

  // Read-only rows in English, full-disk rows in Russian: every store in
  // both languages. (A full disk does not stop a deletion.)
  void failedSaveIsToldAndNotShownAsDone_data() {
    // Eight stores with two kinds of failure, less the one pair left out, give 15 rows. The kind
    // travels as an int and is cast back in the test.
    QTest::addColumn<QString>("store");
    QTest::addColumn<int>("failure");
    for (const char* store : {"command-line agent switched off", "command-line agent removed", "API agent switched off",
                              "API agent removed", "instructions changed", "autonomous agent deleted",
                              "autonomous agent added", "History entry deleted"})
      for (WriteFailure::Kind kind : {WriteFailure::readOnly, WriteFailure::fullDisk}) {
        // QByteArray makes this a comparison of the text; `==` on two plain C strings would
        // compare their addresses.
        if (kind == WriteFailure::fullDisk && QByteArray(store) == "History entry deleted") continue;
        QTest::newRow((QByteArray(store) + ", " + WriteFailure::name(kind)).constData())
            << QString::fromLatin1(store) << int(kind);
      }
  }
  void failedSaveIsToldAndNotShownAsDone() {
    QFETCH(QString, store);
    QFETCH(int, failure);
    const bool english = failure == WriteFailure::readOnly;
    const StoreCase c = storeCase(store);
    ViewModelFixture f;
    WriteFailure disk(WriteFailure::Kind(failure), f.home.path() + QLatin1Char('/') + c.folder);
    // A non-empty text is the reason why this failure cannot be made here. The row is then skipped
    // before anything is stored.
    if (!disk.unavailable().isEmpty()) QSKIP(qPrintable(disk.unavailable()));
    c.store();
    auto runner = std::make_shared<ScriptedRunner>();
    // The scripted runner takes the place of the one that runs commands, so the row does not hang
    // on the programs installed on the machine.
    AppViewModel& vm = f.make(false, [&](ServiceProvider& services) {
      services.commandService = std::make_unique<AgentCommandService>(runner);
    });
    // Set and settled while the disk works: a change of language writes the settings, and the
    // notice is worded in the language in force.
    vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    f.settle();
    const QString author = english ? kSystem : kSystemRu;
    const QString notice = (english ? c.english : c.russian).arg(WriteFailure::cause(WriteFailure::Kind(failure)));
    // Counts by author and role, whatever the text, so a second notice in other words is caught
    // too. The messages are read anew at each call.
    const auto notices = [&] {
      return std::count_if(vm.chat().messages().cbegin(), vm.chat().messages().cend(),
                           [&](const ChatMessage& m) { return m.author == author && m.role == MessageRole::system; });
    };
    // Twice while failing: told once, shown as before each time.
    for (int round = 0; round < 2; ++round) {
      // No change is made between the rounds, so no save has succeeded when the second one fails.
      // Round 0 must bring the count to 1, and round 1 must leave it there.
      QVERIFY(disk.arm(0));
      c.change(vm, f);
      QVERIFY2(spinUntil([&] { return notices() == 1 && c.shownAsBefore(vm); }), qPrintable(store));
      // In round 1 the condition above can hold before the new save has even been tried, as the
      // notice is already there. Settling before disarm() keeps the disk failing until that save
      // has run; otherwise it could succeed.
      f.settle();
      disk.disarm();
      QVERIFY(c.shownAsBefore(vm));
      QCOMPARE(notices(), 1);
      QCOMPARE(vm.chat().messages().last().text, notice);
    }
    QVERIFY(c.diskAsBefore());
  }

  // A damaged file is told once, naming it and where the file as it was is
  // kept; the entries that decode are shown. The command-line agents are
  // read before the view model is there: their notice waits for it.
  void damagedFileIsToldOnce_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("english");
    QTest::newRow("persistent_agents.json, en") << QStringLiteral("persistent_agents.json") << true;
    QTest::newRow("local_agents.json, ru") << QStringLiteral("local_agents.json") << false;
  }
  // Starts twice on the same folder: the first start meets the damage, the second must find a
  // readable file, the same single entry and no further copy set aside.
  void damagedFileIsToldOnce() {
    QFETCH(QString, fileName);
    QFETCH(bool, english);
    ViewModelFixture f;
    QByteArray good;
    if (fileName == QLatin1String("persistent_agents.json"))
      good = QJsonDocument(*persistentAgent(QStringLiteral("Сторож")).toJson()).toJson(QJsonDocument::Compact);
    else
      good = QJsonDocument(RoadFixture::agent(QStringLiteral("coder")).toJson()).toJson(QJsonDocument::Compact);
    // The file becomes `[good,{"id":"zzz"}]`: one entry that decodes and one that has nothing but
    // an id that is no UUID. Hence the "1" for the entries read in the notice.
    f.home.writeFile(QString::fromLatin1(kData) + QLatin1Char('/') + fileName, '[' + good + R"(,{"id":"zzz"}])");
    for (int start = 0; start < 2; ++start) {
      AppViewModel& vm = f.make();
      vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
      QVERIFY(spinUntil([&] { return vm.persistentAgentsStarted; }));
      f.settle();
      // Each row fills only one of the two files, so the sum is 1 + 0 or 0 + 1, and one check
      // serves both.
      QCOMPARE(vm.persistentAgentManager().persistentAgents().size() + vm.agentVM().localAgents().size(), 1);
      const QStringList aside = QDir(f.home.dataFolder()).entryList({fileName + QStringLiteral(".unreadable-*")});
      QCOMPARE(aside.size(), 1);
      const QString notice =
          (english ? QStringLiteral("\"%1\" is damaged: what could not be read was left out (entries read: 1). The "
                                    "file as it was is kept as \"%2\" in %3.")
                   : QStringLiteral("Файл «%1» повреждён: то, что не удалось прочитать, пропущено (прочитано записей: "
                                    "1). Файл целиком сохранён как «%2» в папке %3."))
              .arg(fileName, aside.first(), f.home.dataFolder());
      // Collects every system message whoever its author is, so an unrelated notice would fail the
      // comparison as well.
      QStringList told;
      for (const ChatMessage& m : vm.chat().messages())
        if (m.role == MessageRole::system) told << m.text;
      // At the second start the file is whole again: nothing to tell.
      QCOMPARE(told, start == 0 ? QStringList{notice} : QStringList{});
      // Ends this run of the program; the folder stays as it left it for the next start.
      f.vm.reset();
    }
  }

  // An agent's memory that cannot be saved is kept and saved again with its
  // next result, as the notice says.
  void failedMemorySaveIsToldAndMadeAgain() {
    // The agent runs twice, first with the data folder read-only and then writable. The first
    // result must live on in memory and reach the disk together with the second.
    ViewModelFixture f;
    WriteFailure disk(WriteFailure::readOnly, f.home.dataFolder());
    if (!disk.unavailable().isEmpty()) QSKIP(qPrintable(disk.unavailable()));
    const PersistentAgentConfig agent = persistentAgent(QStringLiteral("Сторож"));
    // Stored before the view model is made, which starts its autonomous agents from this file.
    PersistentAgentConfigStore::shared().save({agent}).waitForFinished();
    auto runner = std::make_shared<ScriptedRunner>();
    runner->scripts.insert(QString(), ScriptedRunner::Script({}, ScriptedRunner::output(QStringLiteral("all quiet"))));
    AppViewModel& vm = f.make(false, [&](ServiceProvider& services) {
      services.commandService = std::make_unique<AgentCommandService>(runner);
    });
    vm.agentVM().setLocalAgents({RoadFixture::agent(QStringLiteral("coder"))});
    QVERIFY(spinUntil([&] { return vm.persistentAgentsStarted; }));
    AgentMemoryStore& memory = vm.runtimeManager().memoryStore();
    QVERIFY(disk.arm(0));
    await(vm.runPersistentAgentNow(agent.id, QStringLiteral("look")));
    // The memory is written in the background. Were the disk released before the store is idle,
    // the save could still succeed and no notice would come.
    memory.waitForIdle();
    f.settle();
    disk.disarm();
    const QString notice = QStringLiteral(
        "Не удалось сохранить память агента «Сторож»: Read-only file system. Новые записи хранятся, пока программа "
        "работает, и будут сохранены снова со следующим результатом агента.");
    QVERIFY(spinUntil([&] {
      return std::any_of(vm.chat().messages().cbegin(), vm.chat().messages().cend(),
                         [&](const ChatMessage& m) { return m.text == notice; });
    }));
    // The result is held by the runtime although no file exists for it yet.
    QCOMPARE(vm.runtimeManager().runtime(agent.id)->memory().size(), 1);
    QVERIFY(!QFile::exists(memory.fileURL(agent.id)));
    await(vm.runPersistentAgentNow(agent.id, QStringLiteral("look again")));
    memory.waitForIdle();
    // The entry kept from the failed save plus the new one make 2; a save of the latest result
    // alone would leave 1.
    QCOMPARE(memory.load(agent.id).result().size(), 2);
  }

  // The settings (the onboarding's flag here) that cannot be written are
  // told, and written with the next change.
  void failedSettingsSaveIsToldAndMadeAgain() {
    ViewModelFixture f;
    // The failure is made in the folder of the settings file, not in the data folder as in the
    // other tests.
    WriteFailure disk(WriteFailure::readOnly, QFileInfo(settingsFilePath()).absolutePath());
    if (!disk.unavailable().isEmpty()) QSKIP(qPrintable(disk.unavailable()));
    AppViewModel& vm = f.make();
    vm.setAppLanguage(AppLanguage::en);
    f.settle();
    QVERIFY(disk.arm(0));
    vm.completeOnboarding();
    f.settle();
    disk.disarm();
    // The flag holds in the running program although the file lacks it, as the notice says.
    QVERIFY(vm.hasCompletedOnboarding());
    QVERIFY(!vm.chat().messages().isEmpty());
    QCOMPARE(vm.chat().messages().last().text,
             QStringLiteral("The settings could not be saved: Read-only file system. They apply until the program is "
                            "closed, and saving is tried again at the next change."));
    // Gives an empty array when the file cannot be opened, so the check that the flag is absent
    // also holds when there is no file at all.
    const auto onDisk = [] {
      QFile file(settingsFilePath());
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QVERIFY(!onDisk().contains("onboarding_completed"));
    // Changes another setting on purpose: the flag has to be written along with it. The file is
    // read right after, with no settling, so the save must be done when the call returns.
    vm.setAppLanguage(AppLanguage::ru);
    QVERIFY(onDisk().contains("onboarding_completed=true"));
  }
};

// Runs the tests with a QCoreApplication: they need an event loop, but no display.
QTEST_GUILESS_MAIN(StoreReportsTest)
#include "tst_store_reports.moc"
