// The API agents sheet over a real view model: the empty list, the
// placeholder status, the live detection line and the Add action, the
// OpenRouter panel (load without force on opening, forced on "Refresh list",
// at most 80 switches), the draft kept by the window, and the language.
#include "agents/agent_view_model.h"
#include "agents/api_agent_config.h"
#include "agents/provider_hosts.h"
#include "orchestration/view_model_fixture.h"
#include "settings/api_agents_sheet_view.h"
#include "settings/settings_panels.h"
#include "support/scripted_http_server.h"
#include "ui/window/api_agent_rows.h"
#include "ui/window/content_view_state.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

using namespace korvantis;
using test::ScriptedHttpServer;
using test::ScriptedResponse;

namespace {

ApiAgentConfig config(ApiProvider provider, QStringList selected = {}) {
  ApiAgentConfig c;
  c.id = QUuid::createUuid();
  c.provider = provider;
  c.token = QStringLiteral("sk-or-v1-abcdef");
  c.selectedModels = std::move(selected);
  c.createdAt = c.updatedAt = QDateTime::currentDateTimeUtc();
  return c;
}

QStringList labels(QWidget* root) {
  QStringList out;
  for (QLabel* l : root->findChildren<QLabel*>()) out << l->text();
  return out;
}

QPushButton* headerOf(ApiAgentsSheetView& sheet) {
  return sheet.listContent()->findChild<QPushButton*>(QStringLiteral("panelHeader"));
}

}  // namespace

class TestApiAgentsSheet : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void emptyListAndDetection() {
    test::ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    vm.setAppLanguage(AppLanguage::ru);
    ContentViewState state;
    ApiAgentsSheetView sheet(vm, state);
    QVERIFY(labels(sheet.listContent()).contains(QStringLiteral("Пока нет API-агентов.")));
    QVERIFY(!sheet.listContent()->findChild<QScrollArea*>());
    QCOMPARE(sheet.detectionLabel()->text(), QStringLiteral("Определено: Unknown API"));
    QVERIFY(!sheet.addButton()->isEnabled());
    QTest::keyClicks(sheet.tokenField(), QStringLiteral("  \t"));
    QVERIFY(!sheet.addButton()->isEnabled());
    QCOMPARE(sheet.tokenField()->echoMode(), QLineEdit::Password);

    vm.setAppLanguage(AppLanguage::en);
    QVERIFY(labels(sheet.listContent()).contains(QStringLiteral("No API agents yet.")));
    sheet.tokenField()->clear();
    state.setApiDraftToken(QString());
    QTest::keyClicks(sheet.tokenField(), QStringLiteral("  sk-ant-api03-abcdefgh  "));
    QCOMPARE(sheet.detectionLabel()->text(), QStringLiteral("Detected: Anthropic"));
    QVERIFY(sheet.addButton()->isEnabled());
    sheet.addButton()->click();
    QCOMPARE(vm.agentVM().apiAgents().size(), 1);
    QCOMPARE(vm.agentVM().apiAgents().first().provider, ApiProvider::anthropic);
    QCOMPARE(sheet.tokenField()->text(), QString());
    QCOMPARE(state.apiDraftToken(), QString());
  }

  // A row without a stored status shows the placeholder; removing needs no
  // confirmation; other providers show no model panel.
  void rowsAndRemoval() {
    test::ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    vm.setAppLanguage(AppLanguage::en);
    vm.agentVM().setApiAgents({config(ApiProvider::openai), config(ApiProvider::openrouter, {"x/y", "z/w"})});
    vm.agentVM().setApiAgentStatuses({});
    ContentViewState state;
    ApiAgentsSheetView sheet(vm, state);
    const QList<ApiAgentConfigRow*> rows = sheet.listContent()->findChildren<ApiAgentConfigRow*>();
    QCOMPARE(rows.size(), 2);
    ApiAgentStatus placeholder;
    QCOMPARE(rows.first()->statusText(), placeholder.statusText(true));
    QCOMPARE(sheet.listContent()->findChildren<QPushButton*>(QStringLiteral("panelHeader")).size(), 1);
    QCOMPARE(sheet.listContent()->findChild<QLabel*>(QStringLiteral("selectedCount"))->text(), QStringLiteral("2"));
    rows.first()->removeButton()->click();
    QCoreApplication::processEvents();
    QCOMPARE(vm.agentVM().apiAgents().size(), 1);
    QCOMPARE(vm.agentVM().apiAgents().first().provider, ApiProvider::openrouter);
  }

  // 120 models: 80 switches; opening loads without force (no request when a
  // list is there); "Refresh list" always asks; a switch selects its model.
  void openRouterPanel() {
    test::ViewModelFixture f;
    ScriptedHttpServer server;
    setProviderBaseUrl(ProviderHost::openrouter, server.baseUrl());
    const QString path = QStringLiteral("/api/v1/models");
    server.route(QByteArray("GET"), path, {ScriptedResponse::json(500, "{}")});
    AppViewModel& vm = f.make();
    f.settle();
    vm.setAppLanguage(AppLanguage::en);
    ApiAgentConfig router = config(ApiProvider::openrouter, {"m/119"});
    vm.agentVM().setApiAgents({router});
    QStringList models;
    for (int i = 0; i < 120; ++i) models << QStringLiteral("m/%1").arg(i);
    vm.agentVM().setApiAgentModels({{router.id, models}});
    ContentViewState state;
    ApiAgentsSheetView sheet(vm, state);
    QVERIFY(sheet.listContent()->findChildren<SettingsSwitch*>().isEmpty());  // closed: none built
    headerOf(sheet)->click();
    QVERIFY(sheet.isPanelOpen(router.id));
    QCoreApplication::processEvents();
    QCOMPARE(server.requestCount(path), 0);
    QCOMPARE(sheet.listContent()->findChildren<SettingsSwitch*>().size(), 80);
    QCOMPARE(sheet.listContent()->findChild<QLabel*>(QStringLiteral("selectedCount"))->text(), QStringLiteral("1"));

    SettingsSwitch* third = sheet.listContent()->findChildren<SettingsSwitch*>().at(2);
    QCOMPARE(third->property("modelID").toString(), QStringLiteral("m/2"));
    third->click();
    QVERIFY(vm.agentVM().apiAgents().first().selectedModels.contains(QStringLiteral("m/2")));

    sheet.listContent()->findChild<QPushButton*>(QStringLiteral("refreshModels"))->click();
    QTRY_COMPARE(server.requestCount(path), 1);
    QTRY_VERIFY(sheet.listContent()->findChild<QLabel*>(QStringLiteral("loadError")));
    QVERIFY(labels(sheet.listContent()).contains(QStringLiteral("Model list is empty.")));

    headerOf(sheet)->click();  // closing starts nothing
    QVERIFY(!sheet.isPanelOpen(router.id));
    QCoreApplication::processEvents();
    QCOMPARE(server.requestCount(path), 1);
    headerOf(sheet)->click();  // the list is empty now: opening loads
    QTRY_COMPARE(server.requestCount(path), 2);
    setProviderBaseUrl(ProviderHost::openrouter, QUrl());
  }

  // A key that the secret store refuses stays in the field, the sheet says
  // why in the interface language, and no agent is listed; editing the draft
  // takes the line away, and a key the store takes is added as usual.
  void refusedKeyStaysInTheDraft() {
    test::ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    vm.setAppLanguage(AppLanguage::en);
    ContentViewState state;
    ApiAgentsSheetView sheet(vm, state);
    sheet.show();
    QVERIFY(!sheet.storeErrorLabel()->isVisible());
    f.secrets->setRefusingWrites(true);
    QTest::keyClicks(sheet.tokenField(), QStringLiteral(" sk-ant-api03-abcdefgh "));
    sheet.addButton()->click();
    QCOMPARE(sheet.tokenField()->text(), QStringLiteral(" sk-ant-api03-abcdefgh "));
    QCOMPARE(state.apiDraftToken(), QStringLiteral(" sk-ant-api03-abcdefgh "));
    QVERIFY(sheet.storeErrorLabel()->isVisible());
    QCOMPARE(sheet.storeErrorLabel()->text(),
             QStringLiteral("The key could not be stored in the system keyring, so the agent was not added. "
                            "Unlock the keyring and try again."));
    QVERIFY(vm.agentVM().apiAgents().isEmpty());
    QVERIFY(labels(sheet.listContent()).contains(QStringLiteral("No API agents yet.")));
    vm.setAppLanguage(AppLanguage::ru);
    QCOMPARE(sheet.storeErrorLabel()->text(),
             QStringLiteral("Ключ не удалось сохранить в системной связке ключей, поэтому агент не добавлен. "
                            "Разблокируйте связку ключей и попробуйте снова."));
    QTest::keyClick(sheet.tokenField(), Qt::Key_Backspace);
    QVERIFY(!sheet.storeErrorLabel()->isVisible());
    f.secrets->setRefusingWrites(false);
    sheet.addButton()->click();
    QVERIFY(!sheet.storeErrorLabel()->isVisible());
    QCOMPARE(state.apiDraftToken(), QString());
    QCOMPARE(vm.agentVM().apiAgents().size(), 1);
    QCOMPARE(vm.agentVM().apiAgents().first().token, QStringLiteral("sk-ant-api03-abcdefgh"));
  }

  // The draft lives in the window: a new sheet shows it, with every panel
  // closed.
  void reopening() {
    test::ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    ApiAgentConfig router = config(ApiProvider::openrouter);
    vm.agentVM().setApiAgents({router});
    vm.agentVM().setApiAgentModels({{router.id, {"a/b"}}});
    ContentViewState state;
    auto sheet = std::make_unique<ApiAgentsSheetView>(vm, state);
    QTest::keyClicks(sheet->tokenField(), QStringLiteral("sk-draft"));
    headerOf(*sheet)->click();
    sheet.reset();
    sheet = std::make_unique<ApiAgentsSheetView>(vm, state);
    QCOMPARE(sheet->tokenField()->text(), QStringLiteral("sk-draft"));
    QVERIFY(!sheet->isPanelOpen(router.id));
  }
};

QTEST_MAIN(TestApiAgentsSheet)
#include "tst_api_agents_sheet.moc"
