/*
 * Checks what ServiceProvider::live() puts together: separate service objects for each container,
 * one network session shared between containers, stores tied to files in the data folder, and a
 * flag read from the environment. Tests that call live() create a TempHome first, so that the
 * stores find their files there. The JSON encoder is tested apart, since it needs no container.
 */
#include "model/app_support.h"
#include "orchestration/app_view_model.h"
#include "process/service_provider.h"
#include "support/temp_home.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvantis;

namespace {

// Addresses only, as const void* so that unrelated types fit in one list; the container keeps
// ownership and must outlive any use of them. A new service has to be added here to be covered.
QList<const void*> servicesOf(const ServiceProvider& s) {
  return {s.commandService.get(),
          s.statusService.get(),
          s.sessionStore.get(),
          s.diagnosticsService.get(),
          s.apiAgentStore.get(),
          s.apiAgentStatusService.get(),
          s.apiAgentCommandService.get(),
          s.openRouterModelsService.get(),
          s.promptStore.get(),
          s.sessionArchiveStore.get(),
          s.qaRunner.get(),
          s.agentStore.get(),
          s.userDefaults.get(),
          s.toolRouter.get()};
}

QList<const ProcessRunning*> runnersOf(const ServiceProvider& s) {
  return {&s.commandService->runner(), &s.diagnosticsService->runner(), s.qaRunner.get()};
}

}  // namespace

class ServiceProviderTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void buildsEveryServiceOnceWithItsOwnRunners() {
    test::TempHome home;
    // Both containers stay alive through the test. If the first were gone, the second could reuse
    // its addresses and look shared.
    const ServiceProvider first = ServiceProvider::live();
    const ServiceProvider second = ServiceProvider::live();
    const QList<const void*> a = servicesOf(first);
    const QList<const void*> b = servicesOf(second);
    QVERIFY(!a.contains(nullptr));
    QVERIFY(!b.contains(nullptr));
    // A set drops repeats, so equal sizes mean that no object fills two of the places.
    QCOMPARE(QSet<const void*>(a.begin(), a.end()).size(), a.size());
    for (const void* service : a) QVERIFY(!b.contains(service));

    QList<const ProcessRunning*> runners = runnersOf(first) + runnersOf(second);
    // Three runners for each of two containers, all different.
    QCOMPARE(QSet<const ProcessRunning*>(runners.begin(), runners.end()).size(), 6);
    // The cast gives null for an unrelated class, so each runner must be a ProcessRunner or
    // derived from it.
    for (const ProcessRunning* runner : runners)
      QVERIFY(dynamic_cast<const ProcessRunner*>(runner));

    // The API services share one network session, across containers too.
    QVERIFY(first.apiAgentCommandService->session() != nullptr);
    QCOMPARE(first.apiAgentCommandService->session(), sharedNetworkSession());
    QCOMPARE(second.apiAgentCommandService->session(), sharedNetworkSession());
    QVERIFY(first.toolRouter->allTools().isEmpty());
  }

  void storesUseTheirFilesInTheDataFolder() {
    test::TempHome home;
    LocalAgent agent;
    agent.id = QStringLiteral("mine");
    agent.name = QStringLiteral("Mine");
    agent.binary = QStringLiteral("mine");
    // Written before live(), so that the agent is there when the store reads its file.
    home.writeFile(QStringLiteral(".local/share/Korvantis/local_agents.json"),
                   QJsonDocument(QJsonArray{agent.toJson()}).toJson());
    const ServiceProvider services = ServiceProvider::live();
    QCOMPARE(services.agentStore->fileURL(),
             appSupportFileURL(QStringLiteral("local_agents.json")));
    // Equal to a list of one: nothing is added to what the file holds, and the agent survives the
    // way through JSON.
    QCOMPARE(services.agentStore->agents(), QList<LocalAgent>{agent});
    QCOMPARE(services.promptStore->fileURL(),
             appSupportFileURL(QStringLiteral("agent_prompts.json")));
    QCOMPARE(services.sessionStore->fileURL(), appSupportFileURL(QStringLiteral("session.json")));
    QCOMPARE(services.sessionArchiveStore->directoryURL(),
             appSupportFileURL(QStringLiteral("sessions")));
    QCOMPARE(ApiAgentStore::fileURL(), appSupportFileURL(QStringLiteral("api_agents.json")));
    QCOMPARE(services.userDefaults->fileName(), openSettings()->fileName());

    // The view model takes the registry that the container read.
    AppViewModel viewModel{ServiceProvider::live()};
    QCOMPARE(viewModel.agentVM().localAgents(), QList<LocalAgent>{agent});
  }

  void developerToolsFollowTheEnvironmentFlag() {
    // The full table of values is tested with isDeveloperUIEnabled itself.
    test::TempHome home;
    qputenv("KORVANTIS_DEV_UI", "1");
    QVERIFY(ServiceProvider::live().developerToolsEnabled);
    // Set, but not to "1": the flag stays off, so being present is not enough.
    qputenv("KORVANTIS_DEV_UI", "true");
    QVERIFY(!ServiceProvider::live().developerToolsEnabled);
    // The variable belongs to the whole process; removing it tests the absent case and keeps it
    // from reaching the next test.
    qunsetenv("KORVANTIS_DEV_UI");
    QVERIFY(!ServiceProvider::live().developerToolsEnabled);
  }

  void encoderIsIndentedSortedWithIsoDates() {
    JSONEncoder encoder = ServiceProvider::makeJSONEncoder();
    // The 500 milliseconds are there to be dropped: 09:30:15.500 is written as 09:30:15Z.
    const QDateTime when(QDate(2025, 3, 1), QTime(9, 30, 15, 500), Qt::UTC);
    const QJsonObject object{
        {QStringLiteral("zeta"), 1},
        {QStringLiteral("alpha"), QJsonObject{{QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}}},
        {QStringLiteral("when"), encoder.encodeDate(when)}};
    QCOMPARE(encoder.encode(object), QByteArray("{\n"
                                                "    \"alpha\": {\n"
                                                "        \"a\": 1,\n"
                                                "        \"b\": 2\n"
                                                "    },\n"
                                                "    \"when\": \"2025-03-01T09:30:15Z\",\n"
                                                "    \"zeta\": 1\n"
                                                "}\n"));
    // Each call gives a fresh encoder; changing one leaves the next as made.
    encoder.prettyPrinted = false;
    // Compact output has no final line feed, unlike the indented form above.
    QCOMPARE(encoder.encode(QJsonArray{1, 2}), QByteArray("[1,2]"));
    QVERIFY(ServiceProvider::makeJSONEncoder().prettyPrinted);
  }
};

QTEST_GUILESS_MAIN(ServiceProviderTest)
#include "tst_service_provider.moc"
