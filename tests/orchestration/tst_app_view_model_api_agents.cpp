// API agents: adding, switching, removing, statuses, the OpenRouter model
// lists, and the status polling on the clock.
#include "view_model_fixture.h"

#include "agents/provider_hosts.h"
#include "support/scripted_http_server.h"

using namespace korvantis;
using namespace korvantis::test;

class ApiAgentsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void addingTrimsDetectsAndChecks() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    vm.addApiAgent(QStringLiteral("   \n"));
    QVERIFY(vm.agentVM().apiAgents().isEmpty());
    vm.addApiAgent(QStringLiteral("  some-unknown-token\n"));
    QCOMPARE(vm.agentVM().apiAgents().size(), 1);
    const ApiAgentConfig config = vm.agentVM().apiAgents().first();
    QCOMPARE(config.token, QStringLiteral("some-unknown-token"));
    QCOMPARE(config.provider, ApiProvider::unknown);
    QVERIFY(config.isEnabled);
    QVERIFY(spinUntil([&] { return vm.agentVM().apiAgentStatuses().contains(config.id); }));
    QCOMPARE(vm.agentVM().apiAgentStatuses().value(config.id).errorKind, ApiStatusErrorKind::unknownProvider);
    // Saved with the token in the secret store.
    QVERIFY(spinUntil([&] { return f.secrets->count() == 1; }));
  }

  // A key that the secret store refuses (a locked or absent keyring) adds
  // nothing: no agent in the list or the file that would come back keyless.
  // Once the store takes it, the same key is added with its key stored.
  void addingWhenTheKeyringRefusesAddsNothing() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    f.secrets->setRefusingWrites(true);
    QVERIFY(!vm.addApiAgent(QStringLiteral("sk-ant-api03-abcdefgh")));
    QVERIFY(vm.agentVM().apiAgents().isEmpty());
    f.settle();
    QCOMPARE(ApiAgentStore::loadNow(), QList<ApiAgentConfig>());
    QVERIFY(vm.addApiAgent(QStringLiteral("   ")));  // nothing to add is no failure
    f.secrets->setRefusingWrites(false);
    QVERIFY(vm.addApiAgent(QStringLiteral("sk-ant-api03-abcdefgh")));
    QCOMPARE(vm.agentVM().apiAgents().size(), 1);
    QVERIFY(spinUntil([&] { return ApiAgentStore::loadNow().size() == 1; }));
    QCOMPARE(ApiAgentStore::loadNow().first().token, QStringLiteral("sk-ant-api03-abcdefgh"));
  }

  void switchedOffAgentsGetTheDisabledStatus_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("text");
    QTest::newRow("en") << true << "Disabled";
    QTest::newRow("ru") << false << "Выключено";
  }
  void switchedOffAgentsGetTheDisabledStatus() {
    QFETCH(bool, english);
    QFETCH(QString, text);
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    for (int i = 0; i < 3; ++i) vm.addApiAgent(QStringLiteral("token-%1").arg(i));
    const QUuid second = vm.agentVM().apiAgents()[1].id;
    const QDateTime updated = vm.agentVM().apiAgents()[1].updatedAt;
    f.clock.advance(1000);
    vm.toggleApiAgentEnabled(second);
    QVERIFY(!vm.agentVM().apiAgents()[1].isEnabled);
    QVERIFY(vm.agentVM().apiAgents()[1].updatedAt > updated);
    QVERIFY(spinUntil([&] { return vm.agentVM().apiAgentStatuses().value(second).lastError == text; }));
    QVERIFY(!vm.agentVM().apiAgentStatuses().value(second).isOnline);
    // Removing the second keeps the others in order with their statuses.
    const QUuid first = vm.agentVM().apiAgents()[0].id, third = vm.agentVM().apiAgents()[2].id;
    QVERIFY(spinUntil([&] { return vm.agentVM().apiAgentStatuses().size() == 3; }));
    vm.removeApiAgent(second);
    QCOMPARE(vm.agentVM().apiAgents().size(), 2);
    QCOMPARE(vm.agentVM().apiAgents()[0].id, first);
    QCOMPARE(vm.agentVM().apiAgents()[1].id, third);
    QVERIFY(!vm.agentVM().apiAgentStatuses().contains(second));
    QVERIFY(vm.agentVM().apiAgentStatuses().contains(first));
    QVERIFY(spinUntil([&] { return f.secrets->count() == 2; }));
  }

  void openRouterCatalogueLoadsOnDemand() {
    ViewModelFixture f;
    ScriptedHttpServer server;
    setProviderBaseUrl(ProviderHost::openrouter, server.baseUrl());
    const QString path = QStringLiteral("/api/v1/models");
    // The health check asks the same endpoint.
    server.route(QByteArray("GET"), path,
                 {ScriptedResponse::json(200, R"({"data":[{"id":"b/model"},{"id":"a/model"},{"id":" "}]})")});
    AppViewModel& vm = f.make();
    f.settle();
    vm.addApiAgent(QStringLiteral("sk-or-v1-abcdef"));
    const QUuid id = vm.agentVM().apiAgents().first().id;
    // Adding an OpenRouter account loads its catalogue after the check.
    QVERIFY(spinUntil([&] { return !vm.agentVM().apiAgentModels().value(id).isEmpty(); }));
    QCOMPARE(vm.agentVM().apiAgentModels().value(id), (QStringList{"a/model", "b/model"}));
    const int requests = server.requestCount(QStringLiteral("/api/v1/models"));
    await(vm.loadApiAgentModels(id, false));  // already loaded: no request
    QCOMPARE(server.requestCount(QStringLiteral("/api/v1/models")), requests);
    server.route(QByteArray("GET"), path, {ScriptedResponse::json(500, "{}")});
    await(vm.loadApiAgentModels(id, true));  // forced: fails
    QVERIFY(vm.agentVM().apiAgentModels().value(id).isEmpty());
    QVERIFY(!vm.agentVM().apiAgentModelLoadError().value(id).isEmpty());
    server.route(QByteArray("GET"), path, {ScriptedResponse::json(200, R"({"data":[{"id":"c/model"}]})")});
    await(vm.loadApiAgentModels(id, false));  // empty counts as not loaded
    QCOMPARE(vm.agentVM().apiAgentModels().value(id), QStringList{"c/model"});
    QVERIFY(!vm.agentVM().apiAgentModelLoadError().contains(id));
    setProviderBaseUrl(ProviderHost::openrouter, QUrl());
  }

  void pickingAndSwitchingModels() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    ApiAgentConfig router, other;
    router.id = QUuid::createUuid();
    router.provider = ApiProvider::openrouter;
    other.id = QUuid::createUuid();
    other.provider = ApiProvider::anthropic;
    vm.agentVM().setApiAgents({router, other});
    vm.setOpenRouterModelSelected(QStringLiteral("  z/model "), true, router.id);
    vm.setOpenRouterModelSelected(QStringLiteral("a/model"), true, router.id);
    vm.setOpenRouterModelSelected(QStringLiteral("a/model"), true, router.id);
    QCOMPARE(vm.agentVM().apiAgents()[0].selectedModels, (QStringList{"a/model", "z/model"}));
    vm.setOpenRouterModelSelected(QStringLiteral("a/model"), false, router.id);
    QCOMPARE(vm.agentVM().apiAgents()[0].selectedModels, QStringList{"z/model"});
    vm.toggleApiModelEnabled(QStringLiteral("z/model"), router.id);
    QVERIFY(!vm.isApiModelEnabled(QStringLiteral("z/model"), router.id));
    QVERIFY(vm.isApiModelEnabled(QStringLiteral(" z/model"), router.id));  // exact comparison
    vm.toggleApiModelEnabled(QStringLiteral("z/model"), router.id);
    QVERIFY(vm.isApiModelEnabled(QStringLiteral("z/model"), router.id));
    QVERIFY(vm.isApiModelEnabled(QStringLiteral("z/model"), QUuid::createUuid()));
    // Other providers take no model choices.
    vm.setOpenRouterModelSelected(QStringLiteral("m"), true, other.id);
    vm.toggleApiModelEnabled(QStringLiteral("m"), other.id);
    QVERIFY(vm.agentVM().apiAgents()[1].selectedModels.isEmpty());
    QVERIFY(vm.agentVM().apiAgents()[1].disabledModels.isEmpty());
  }

  void pollingRefreshesEveryEightSecondsUntilCancelled() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();  // the start-up tasks have loaded the (empty) stored lists
    vm.agentVM().setLocalAgents({makeAgent(QStringLiteral("builtin-claude"))});
    ApiAgentConfig config;
    config.id = QUuid::createUuid();
    config.provider = ApiProvider::unknown;
    vm.agentVM().setApiAgents({config});
    // The first pass has ended once the loop sleeps.
    const auto sleeps = [&] {
      return int(std::count(f.clock.scheduledDelays().begin(), f.clock.scheduledDelays().end(),
                            AppViewModel::statusPollingIntervalMs));
    };
    QVERIFY(spinUntil([&] { return sleeps() == 1; }));
    QVERIFY(!vm.agentVM().apiAgentStatuses().contains(config.id));
    QVERIFY(vm.agentVM().statuses().isEmpty());
    f.clock.advance(7999);
    f.settle();
    QVERIFY(vm.agentVM().statuses().isEmpty());
    f.clock.advance(1);
    QVERIFY(spinUntil([&] { return vm.agentVM().apiAgentStatuses().contains(config.id); }));
    QVERIFY(vm.agentVM().statuses().contains(QStringLiteral("builtin-claude")));
    // Cancelled while sleeping: no further pass.
    QVERIFY(spinUntil([&] { return sleeps() == 2; }));
    vm.statusPollingTask->cancel();
    vm.agentVM().setApiAgentStatuses({});
    f.clock.advance(8000);
    f.settle();
    QVERIFY(vm.agentVM().apiAgentStatuses().isEmpty());
  }
};

QTEST_GUILESS_MAIN(ApiAgentsTest)
#include "tst_app_view_model_api_agents.moc"
