// The install check of command-line agents and the custom-prompt store.
#include "agents/agent_prompt_store.h"
#include "agents/agent_status_service.h"
#include "agents/api_agent_identity_colors.h"
#include "base/ids.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace korvantis;

namespace {

// Runs the install check on fake tools and the prompt store on a real file, each inside a
// temporary home. An agent built here has its id in capitals as its name, so "a" must come back as
// "A" in the status. The store works out its path from the home, so the TempHome has to be
// declared before the store. Saving needs waitForIdle() before the file or a new load can be
// relied on.
LocalAgent agentWithBinary(const QString& id, const QString& binary) {
  LocalAgent a;
  a.id = id;
  a.name = id.toUpper();
  a.binary = binary;
  return a;
}

}  // namespace

class AgentStatusAndPromptsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void installCheck_data() {
    QTest::addColumn<QString>("binary");  // "$TOOLS" and "$HOME" are replaced
    QTest::addColumn<bool>("installed");
    QTest::newRow("name on PATH") << "fake-agent" << true;
    // Blanks and line breaks around the binary are ignored, for a bare name here and for a full
    // path in the next row.
    QTest::newRow("name with blanks") << "  fake-agent \n" << true;
    QTest::newRow("absolute path with trailing blanks") << "$TOOLS/fake-agent   " << true;
    QTest::newRow("name in extended search path only") << "home-agent" << true;
    // This file exists, so finding a file of the right name is not enough to count as installed.
    QTest::newRow("plain file") << "not-executable" << false;
    QTest::newRow("missing name") << "no-such-agent-xyz" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks only") << "   " << false;
    QTest::newRow("missing path") << "$TOOLS/absent" << false;
    // A name found nowhere is not tried against the current folder.
    QTest::newRow("name only in current folder") << "cwd-agent" << false;
  }
  void installCheck() {
    QFETCH(QString, binary);
    QFETCH(bool, installed);
    test::TempHome home;
    test::FakeTools tools;
    tools.add(QStringLiteral("fake-agent"), "echo hi");
    tools.addPlainFile(QStringLiteral("not-executable"));
    QDir().mkpath(home.path() + QStringLiteral("/.local/bin"));
    // The copy has a name that the tools folder lacks, so only a search of the home's .local/bin
    // can find it.
    QFile::copy(tools.folder() + QStringLiteral("/fake-agent"),
                home.path() + QStringLiteral("/.local/bin/home-agent"));
    // The execute bit is set outright, so the row does not depend on what the copy carried over.
    QFile::setPermissions(home.path() + QStringLiteral("/.local/bin/home-agent"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The current folder belongs to the whole process. It is put back before the first QCOMPARE,
    // because a failed one returns at once and would leave later rows running in this row's home.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(home.path());
    // The relative paths resolve against the home just made current, which gives the "cwd-agent"
    // row a real file that must still not be found.
    QFile::copy(QStringLiteral(".local/bin/home-agent"), QStringLiteral("cwd-agent"));
    // The tools folder is known only once the tools exist, so the rows carry a placeholder:
    // "$TOOLS/absent" becomes that folder plus "/absent".
    binary.replace(QStringLiteral("$TOOLS"), tools.folder());
    ManualClock clock;
    AgentStatusService service(clock);
    // result() is taken while the home is still the current folder, so the whole check runs under
    // that condition.
    const auto statuses = service.refresh({agentWithBinary(QStringLiteral("a"), binary)}).result();
    QDir::setCurrent(cwd);
    QCOMPARE(statuses.size(), 1);
    const AgentRuntimeStatus& s = statuses.value(QStringLiteral("a"));
    QCOMPARE(s.isInstalled, installed);
    QCOMPARE(s.agentName, QStringLiteral("A"));
    // The manual clock never moves here, so the time of the check can be compared exactly.
    QCOMPARE(s.lastCheckedAt, clock.now());
  }

  void refreshKeysByIdLaterWins() {
    test::FakeTools tools;
    tools.add(QStringLiteral("fake-agent"), "echo hi");
    AgentStatusService service;
    QCOMPARE(service.refresh({}).result().size(), 0);
    const auto statuses =
        service
            .refresh({agentWithBinary(QStringLiteral("same"), QStringLiteral("fake-agent")),
                      agentWithBinary(QStringLiteral("same"), QStringLiteral("missing-xyz")),
                      agentWithBinary(QStringLiteral("other"), QStringLiteral("fake-agent"))})
            .result();
    // Three agents with two different ids give two entries. The first "same" would be found and
    // the second is missing, so false below shows that the later one replaced it.
    QCOMPARE(statuses.size(), 2);
    QCOMPARE(statuses.value(QStringLiteral("same")).isInstalled, false);
    QCOMPARE(statuses.value(QStringLiteral("other")).isInstalled, true);
  }

  void promptsSaveAndLoad() {
    test::TempHome home;
    AgentPromptStore store;
    QCOMPARE(store.fileURL(), home.dataFolder() + QStringLiteral("/agent_prompts.json"));
    QVERIFY(store.load().result().isEmpty());
    const QUuid config = QUuid::createUuid();
    // One prompt for each kind of key, given with local first. The Cyrillic text checks that
    // non-ASCII prompts survive the round trip.
    const AgentPromptStore::Prompts prompts{
        {localAgentKey(QStringLiteral("builtin-codex")), QStringLiteral("Пиши тесты")},
        {apiAgentKey(config), QStringLiteral("Be brief")},
        {apiModelAgentKey(config, QStringLiteral("gpt-4o")), QStringLiteral("Only code")}};
    store.save(prompts);
    store.waitForIdle();
    QFile f(store.fileURL());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.contains('\n'));  // pretty-printed
    // Keys are written in alphabetical order, api, local, model, not in the order given above.
    QVERIFY(bytes.indexOf("\"api:") < bytes.indexOf("\"local:"));
    QVERIFY(bytes.indexOf("\"local:") < bytes.indexOf("\"model:"));
    QCOMPARE(store.load().result(), prompts);
    // Pins the text of a model key: "model:", the config's id, a bar, then the model name. Saved
    // files hold these keys, so another format would no longer match their entries.
    QVERIFY(
        prompts.contains(QStringLiteral("model:") + uuidText(config) + QStringLiteral("|gpt-4o")));
  }

  void unreadablePromptFileLoadsEmptyAndIsKept_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Valid JSON of the right shape, but with numbers where prompts should be, counts as
    // unreadable too.
    QTest::newRow("no value a text") << QByteArray(R"({"local:a": 2, "local:b": 3})");
    QTest::newRow("list") << QByteArray(R"(["x"])");
    QTest::newRow("invalid") << QByteArray("{");
  }
  void unreadablePromptFileLoadsEmptyAndIsKept() {
    QFETCH(QByteArray, bytes);
    test::TempHome home;
    home.writeFile(QStringLiteral(".local/share/Korvantis/agent_prompts.json"), bytes);
    AgentPromptStore store;
    QVERIFY(store.load().result().isEmpty());
    // The end of the name varies, hence the wildcard. Exactly one match means that the load moved
    // the file aside once.
    QCOMPARE(QDir(home.dataFolder())
                 .entryList({QStringLiteral("agent_prompts.json.unreadable-*")})
                 .size(),
             1);
    // After a failed load the store must still accept a save and read it back.
    store.save({{QStringLiteral("local:a"), QStringLiteral("y")}});
    store.waitForIdle();
    QCOMPARE(store.load().result().value(QStringLiteral("local:a")), QStringLiteral("y"));
  }
};

QTEST_GUILESS_MAIN(AgentStatusAndPromptsTest)
#include "tst_agent_status_and_prompts.moc"
