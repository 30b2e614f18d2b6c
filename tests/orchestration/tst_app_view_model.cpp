#include "model/app_support.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace korvantis;

namespace {

LocalAgent agent(const QString& id) {
  LocalAgent a;
  a.id = id;
  a.name = id;
  a.binary = id;
  return a;
}

std::unique_ptr<AppViewModel> makeViewModel() {
  return std::make_unique<AppViewModel>(std::make_unique<AgentStore>());
}

QString storedLanguage() { return openSettings()->value(QStringLiteral("appLanguage")).toString(); }

}  // namespace

class AppViewModelTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void languageChangesAreStoredAndSignalled() {
    test::TempHome home;
    auto vm = makeViewModel();
    QCOMPARE(vm->appLanguage(), AppLanguage::ru);
    QVERIFY(!openSettings()->contains(QStringLiteral("appLanguage")));
    QSignalSpy changed(vm.get(), &AppViewModel::appLanguageChanged);

    vm->setAppLanguage(AppLanguage::en);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(storedLanguage(), QStringLiteral("en"));
    QCOMPARE(appLanguageCurrent(), AppLanguage::en);

    vm->setAppLanguage(AppLanguage::en);
    QCOMPARE(changed.size(), 1);

    vm->setAppLanguage(AppLanguage::ru);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(appLanguageCurrent(), AppLanguage::ru);
  }

  void settingTheSameLanguageStillStoresIt() {
    // A setting left "en" by an earlier run, the view model still at "ru".
    test::TempHome home;
    openSettings()->setValue(QStringLiteral("appLanguage"), QStringLiteral("en"));
    auto vm = makeViewModel();
    QSignalSpy changed(vm.get(), &AppViewModel::appLanguageChanged);
    vm->setAppLanguage(AppLanguage::ru);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(storedLanguage(), QStringLiteral("ru"));
  }

  void pendingTerminalCommandSignalsRealChanges() {
    test::TempHome home;
    auto vm = makeViewModel();
    QCOMPARE(vm->pendingTerminalCommand(), std::nullopt);
    QSignalSpy changed(vm.get(), &AppViewModel::pendingTerminalCommandChanged);
    vm->setPendingTerminalCommand(QStringLiteral("npm install -g tool"));
    vm->setPendingTerminalCommand(QStringLiteral("npm install -g tool"));
    QCOMPARE(changed.size(), 1);
    vm->setPendingTerminalCommand(QString());  // an empty line is still a command
    QCOMPARE(changed.size(), 2);
    vm->setPendingTerminalCommand(std::nullopt);
    vm->setPendingTerminalCommand(std::nullopt);
    QCOMPARE(changed.size(), 3);
    QCOMPARE(vm->pendingTerminalCommand(), std::nullopt);
  }

  void agentListFollowsTheStoreOnTheNextTurn() {
    test::TempHome home;
    {
      AgentStore seed;
      seed.add(agent(QStringLiteral("one")));
    }
    auto vm = makeViewModel();
    QCOMPARE(vm->agentVM().localAgents(), vm->agentStore().agents());
    QCOMPARE(vm->agentVM().localAgents().size(), 1);

    QSignalSpy changed(&vm->agentVM(), &AgentViewModel::localAgentsChanged);
    vm->agentStore().add(agent(QStringLiteral("two")));
    QCOMPARE(vm->agentVM().localAgents().size(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(vm->agentVM().localAgents(), vm->agentStore().agents());
    QCOMPARE(changed.size(), 1);

    vm->agentStore().remove(QStringLiteral("nobody"));  // rewrites, list unchanged
    QCoreApplication::processEvents();
    QCOMPARE(changed.size(), 1);
  }

  void artifactKey_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("key");
    QTest::newRow("command") << int(ArtifactKind::command) << "Run"
                             << "ls -la"
                             << "command|Run|ls -la";
    QTest::newRow("file") << int(ArtifactKind::file) << "a.txt"
                          << "x\ny"
                          << "file|a.txt|x\ny";
    QTest::newRow("diff with bars") << int(ArtifactKind::diff) << "a|b"
                                    << "|"
                                    << "diff|a|b||";
    QTest::newRow("log empty") << int(ArtifactKind::log) << ""
                               << ""
                               << "log||";
    QTest::newRow("note") << int(ArtifactKind::note) << "Заметка"
                          << "текст"
                          << "note|Заметка|текст";
  }
  void artifactKey() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QString, key);
    TaskArtifact artifact;
    artifact.id = QUuid::createUuid();
    artifact.kind = ArtifactKind(kind);
    artifact.title = title;
    artifact.content = content;
    QCOMPARE(AppViewModel::artifactKey(artifact), key);
  }

  void developerUIFlag_data() {
    QTest::addColumn<std::optional<QByteArray>>("value");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("1") << std::optional<QByteArray>("1") << true;
    QTest::newRow("empty") << std::optional<QByteArray>("") << false;
    QTest::newRow("0") << std::optional<QByteArray>("0") << false;
    QTest::newRow("true") << std::optional<QByteArray>("true") << false;
    QTest::newRow("leading blank") << std::optional<QByteArray>(" 1") << false;
    QTest::newRow("trailing blank") << std::optional<QByteArray>("1 ") << false;
    QTest::newRow("absent") << std::optional<QByteArray>() << false;
  }
  void developerUIFlag() {
    QFETCH(std::optional<QByteArray>, value);
    QFETCH(bool, enabled);
    if (value)
      qputenv("KORVANTIS_DEV_UI", *value);
    else
      qunsetenv("KORVANTIS_DEV_UI");
    QCOMPARE(isDeveloperUIEnabled(), enabled);
    qunsetenv("KORVANTIS_DEV_UI");
  }
};

QTEST_GUILESS_MAIN(AppViewModelTest)
#include "tst_app_view_model.moc"
