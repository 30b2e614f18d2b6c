// The settings sheet and its sections: the root menu with and without the
// developer interface, navigation, back and close, the language choice, the
// guardrails rules and the Telegram panel against an in-memory secret store
// and a local stand-in for the Bot API.
#include "agents/agent_store.h"
#include "agents/provider_hosts.h"
#include "artifacts/streaming_manager.h"
#include "model/app_support.h"
#include "model/execution_profile.h"
#include "model/keychain.h"
#include "orchestration/app_view_model.h"
#include "settings/settings_panels.h"
#include "settings/settings_sheet_view.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"
#include "teamflow/team_flow_manager.h"
#include "ui/window/theme.h"
#include "model/chat_view_model.h"
#include "onboarding/help_guide_view.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using namespace korvantis;
using test::ScriptedHttpServer;
using test::ScriptedResponse;
using Section = SettingsSheetView::Section;

namespace {

// A secret store that refuses every write.
class RefusingSecrets : public MemorySecretBackend {
 public:
  // The override drops the value before it can reach the inherited memory, and the false it
  // returns is what the panel must report as a failed save.
  bool save(const QString&, const QByteArray&) override { return false; }
};

// What each test needs around one open sheet. The order of members matters: the temporary home is
// there before the view model is built, and, since members are destroyed in reverse, the sheet
// goes before the view model and the clock it was given.
struct Fixture {
  test::TempHome home;
  // Time on this clock passes only through advance(), so the tests can check a label on the last
  // millisecond before it changes.
  ManualClock clock;
  std::unique_ptr<AppViewModel> vm = std::make_unique<AppViewModel>(std::make_unique<AgentStore>());
  int flowBuilderOpened = 0;
  std::unique_ptr<SettingsSheetView> sheet;
  // The language is set before open(), so the first sheet is already built in it.
  explicit Fixture(bool developer = true, AppLanguage language = AppLanguage::en) {
    vm->setAppLanguage(language);
    open(developer);
  }
  // Called again, it puts a new sheet in place of the old one over the same view model, so what
  // the model holds survives and what only the sheet held does not. The callback keeps a pointer
  // to this fixture, which must therefore stay where it is.
  void open(bool developer = true) {
    sheet = std::make_unique<SettingsSheetView>(*vm, developer, [this] { ++flowBuilderOpened; }, clock);
    sheet->show();
  }
  // Gives null when the open section's panel is of another type. Fetch it again after a change of
  // section or language rather than keeping the old pointer.
  template <typename T>
  T* panel() const {
    return qobject_cast<T*>(sheet->currentPanel());
  }
  // The Telegram panel with a token and a chat id typed, its Bot API the
  // given server.
  SettingsTelegramPanel* telegramDrafts(ScriptedHttpServer& server) {
    // The section comes first, because panel() looks only at the panel now open. The keys are
    // added to what the fields hold, so this expects them to be empty, as they are with a fresh
    // secret store.
    sheet->setSection(Section::telegram);
    auto* tg = panel<SettingsTelegramPanel>();
    QTest::keyClicks(tg->tokenField(), QStringLiteral("123:SECRET"));
    QTest::keyClicks(tg->chatIDField(), QStringLiteral("777"));
    setProviderBaseUrl(ProviderHost::telegram, server.baseUrl());
    return tg;
  }
  // Lists the labels first and then the buttons, not in the order seen on screen, so callers only
  // ask whether a text is contained. Text typed into line edits is not included.
  QStringList texts() const {
    QStringList out;
    for (QLabel* l : sheet->currentPanel()->findChildren<QLabel*>()) out << l->text();
    for (QAbstractButton* b : sheet->currentPanel()->findChildren<QAbstractButton*>()) out << b->text();
    return out;
  }
};

}  // namespace

// Each test builds its own fixture, works the sheet by clicks and key presses, and then compares
// three things: the widgets, the view model and what was stored. Label timeouts run on the manual
// clock, while requests to the local server take real time and are waited for with the QTRY
// macros.
class TestSettingsSheet : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Qt Test runs this before every test function and every data row, so a token saved by one is
  // not loaded into the fields of the next.
  void init() { setSecretBackend(std::make_shared<MemorySecretBackend>()); }
  // Runs after a failed check too, so a refusing store set halfway through a test does not stay in
  // place.
  void cleanup() { setSecretBackend(nullptr); }

  void rootMenu_data() {
    QTest::addColumn<bool>("developer");
    QTest::addColumn<QStringList>("rows");
    // The order is checked as well as the texts. The user's menu differs only in lacking
    // Guardrails.
    QTest::newRow("developer") << true
                               << QStringList{"App language", "Integrations", "Telegram", "Guardrails", "Help"};
    QTest::newRow("user") << false << QStringList{"App language", "Integrations", "Telegram", "Help"};
  }
  void rootMenu() {
    QFETCH(bool, developer);
    QFETCH(QStringList, rows);
    Fixture f(developer);
    QStringList shown;
    for (Section s : f.sheet->menuSections()) shown << f.sheet->menuButton(s)->text();
    QCOMPARE(shown, rows);
    QVERIFY(f.sheet->minimumWidth() >= 620 && f.sheet->minimumHeight() >= 420);
    QCOMPARE(f.sheet->windowModality(), Qt::WindowModal);
  }

  // Each row opens its section; back returns to the root; close closes from
  // anywhere and a new sheet starts at the root with empty drafts.
  void navigation() {
    Fixture f;
    for (Section s : f.sheet->menuSections()) {
      f.sheet->menuButton(s)->click();
      QCOMPARE(f.sheet->section(), s);
      // Looked up by type in each new panel, so a section added to the menu fails here unless its
      // panel holds a back button.
      auto* back = f.sheet->currentPanel()->findChild<SettingsBackButton*>();
      QVERIFY(back);
      back->click();
      QCOMPARE(f.sheet->section(), Section::root);
    }
    f.sheet->menuButton(Section::telegram)->click();
    auto* tg = f.panel<SettingsTelegramPanel>();
    QVERIFY(tg);
    tg->tokenField()->setText(QString());
    QTest::keyClicks(tg->tokenField(), QStringLiteral("tok"));
    // The draft lives in the sheet and follows each key without a save. That is why the sheet
    // opened below, over the same secret store, starts with empty drafts.
    QCOMPARE(f.sheet->tgTokenDraft, QStringLiteral("tok"));
    QSignalSpy finished(f.sheet.get(), &QDialog::finished);
    f.sheet->closeButton()->click();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!f.sheet->isVisible());
    f.open();
    QCOMPARE(f.sheet->section(), Section::root);
    QVERIFY(f.sheet->tgTokenDraft.isEmpty() && f.sheet->tgChatIDDraft.isEmpty());
  }

  void closeButtonHover() {
    Fixture f;
    SettingsCloseButton* close = f.sheet->closeButton();
    // The enter and leave events are made by hand, so the test needs no real mouse. The hovered
    // flag must flip at once, while the progress is waited for until it reaches its end value.
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QCoreApplication::sendEvent(close, &enter);
    QVERIFY(close->isHovered());
    QTRY_COMPARE(close->hoverProgress(), 1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(close, &leave);
    QVERIFY(!close->isHovered());
    QTRY_COMPARE(close->hoverProgress(), 0.0);
    QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
  }

  // Choosing a language writes it at once and retranslates the open sheet
  // without leaving the section.
  void languageChoice() {
    Fixture f(true, AppLanguage::ru);
    QCOMPARE(f.sheet->menuButton(Section::language)->text(), QStringLiteral("Язык приложения"));
    f.sheet->menuButton(Section::language)->click();
    auto* picker = f.sheet->currentPanel()->findChild<QComboBox*>(QStringLiteral("languagePicker"));
    QCOMPARE(picker->currentText(), QStringLiteral("Русский"));
    QCOMPARE(picker->itemText(1), QStringLiteral("English"));
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test emits it itself.
    picker->setCurrentIndex(1);
    Q_EMIT picker->activated(1);
    QCOMPARE(f.vm->appLanguage(), AppLanguage::en);
    // Read from the settings rather than the view model, to show that the choice was written and
    // not only applied.
    QCOMPARE(openSettings()->value(QStringLiteral("appLanguage")).toString(), QStringLiteral("en"));
    QCOMPARE(f.sheet->section(), Section::language);
    QVERIFY(f.texts().contains(QStringLiteral("Applies immediately and is saved.")));
    // Found again, because the change of language may have replaced the panel and the old picker
    // with it.
    picker = f.sheet->currentPanel()->findChild<QComboBox*>(QStringLiteral("languagePicker"));
    // Each language is named in itself, so this entry stays in Russian in the English sheet.
    QCOMPARE(picker->itemText(0), QStringLiteral("Русский"));
    QCOMPARE(f.sheet->closeButton()->accessibleName(), QStringLiteral("Close"));
    f.sheet->goBack();
    QCOMPARE(f.sheet->menuButton(Section::language)->text(), QStringLiteral("App language"));
  }

  void integrationsCard() {
    Fixture f(true, AppLanguage::ru);
    f.sheet->setSection(Section::integrations);
    QVERIFY(f.texts().contains(QStringLiteral("Скоро здесь появятся интеграции с внешними сервисами.")));
    // Here the language changes through the view model and not the picker, and the open sheet must
    // still follow and stay in its section.
    f.vm->setAppLanguage(AppLanguage::en);
    QCOMPARE(f.sheet->section(), Section::integrations);
    QVERIFY(f.texts().contains(QStringLiteral("External service integrations coming soon.")));
    QVERIFY(f.texts().contains(QStringLiteral("Integrations")));
  }

  void guardrails() {
    Fixture f;
    f.sheet->setSection(Section::guardrails);
    auto* g = f.panel<SettingsGuardrailsPanel>();
    QVERIFY(g);
    QCOMPARE(g->badge()->text(), QStringLiteral("DEV"));
    // The production segment is refused by the model: the old one stays.
    g->profileSegment(1)->click();
    // A click checks a checkable button by itself, so after the refusal the panel has to set both
    // segments back to match the model.
    QCOMPARE(f.vm->executionProfile(), ExecutionProfile::development);
    QVERIFY(g->profileSegment(0)->isChecked() && !g->profileSegment(1)->isChecked());
    QCOMPARE(g->badge()->text(), QStringLiteral("DEV"));

    QVERIFY(!g->templateMenu()->isEnabled() && !g->flowBuilderButton()->isEnabled());
    // One click must give exactly one signal, so bringing the switch in line with the model may
    // not toggle the mode a second time.
    QSignalSpy toggled(&f.vm->teamFlowManager(), &TeamFlowManager::teamFlowModeChanged);
    g->teamFlowSwitch()->click();
    QCOMPARE(toggled.count(), 1);
    QVERIFY(f.vm->teamFlowManager().teamFlowMode());
    QVERIFY(g->templateMenu()->isEnabled() && g->flowBuilderButton()->isEnabled());

    // Counted before the choice, since picking a template in this panel must not add a message to
    // the chat.
    const qsizetype messages = f.vm->chat().messages().size();
    // Found by the template stored as item data, so the test does not depend on the order or the
    // wording of the entries.
    const int index = g->templateMenu()->findData(int(TeamFlowTemplate::research));
    g->templateMenu()->setCurrentIndex(index);
    Q_EMIT g->templateMenu()->activated(index);
    QCOMPARE(f.vm->teamFlowManager().selectedTeamFlowTemplate(), TeamFlowTemplate::research);
    QCOMPARE(f.vm->chat().messages().size(), messages);

    g->autoQASwitch()->click();
    // Compared with the switch and not with a fixed value, so the check holds whichever state it
    // started in. The artifact switch below is checked the same way.
    QCOMPARE(f.vm->autoQALoopEnabled(), g->autoQASwitch()->isChecked());
    g->artifactSwitch()->click();
    QCOMPARE(f.vm->streaming().suppressArtifactsInOutput(), g->artifactSwitch()->isChecked());

    g->flowBuilderButton()->click();
    QCOMPARE(f.flowBuilderOpened, 1);
    QCOMPARE(f.sheet->section(), Section::guardrails);
  }

  // Load on show; blank drafts disable both buttons; Save shows "Saved" for
  // 2 s; a failing store shows "Error" and starts nothing; Test states.
  void telegram() {
    // Saved before the fixture opens the sheet, so the panel has values to load.
    keychainSave(QStringLiteral("tg_bot_token"), QStringLiteral("123:SECRET"));
    keychainSave(QStringLiteral("tg_chat_id"), QStringLiteral("777"));
    Fixture f;
    f.sheet->setSection(Section::telegram);
    auto* tg = f.panel<SettingsTelegramPanel>();
    QCOMPARE(tg->tokenField()->text(), QStringLiteral("123:SECRET"));
    QCOMPARE(tg->tokenField()->echoMode(), QLineEdit::Password);
    QCOMPARE(f.sheet->tgChatIDDraft, QStringLiteral("777"));
    QVERIFY(tg->saveButton()->isEnabled() && tg->testButton()->isEnabled());

    tg->tokenField()->selectAll();
    // With everything selected, the first space replaces the token and leaves two blanks, which
    // count as empty. The keys typed next follow those blanks, giving "  123:SECRET ", and the
    // save below must store that text with its spaces.
    QTest::keyClicks(tg->tokenField(), QStringLiteral("  "));
    QVERIFY(!tg->saveButton()->isEnabled() && !tg->testButton()->isEnabled());
    QTest::keyClicks(tg->tokenField(), QStringLiteral("123:SECRET "));
    QVERIFY(tg->saveButton()->isEnabled());

    tg->saveButton()->click();
    QCOMPARE(keychainRead(QStringLiteral("tg_bot_token")), std::optional<QString>(QStringLiteral("  123:SECRET ")));
    QCOMPARE(tg->saveButton()->text(), QStringLiteral("Saved"));
    // 1999 ms still shows "Saved", and one more reaches the 2000 ms at which the label goes back.
    f.clock.advance(1999);
    QCOMPARE(tg->saveButton()->text(), QStringLiteral("Saved"));
    f.clock.advance(1);
    QCOMPARE(tg->saveButton()->text(), QStringLiteral("Save"));

    ScriptedHttpServer server;
    setProviderBaseUrl(ProviderHost::telegram, server.baseUrl());
    // The token is part of the path, so it is typed again below without blanks to match this
    // route.
    server.route("POST", QStringLiteral("/bot123:SECRET/sendMessage"), {ScriptedResponse::json(200, "{}")});
    tg->tokenField()->clear();
    QTest::keyClicks(tg->tokenField(), QStringLiteral("123:SECRET"));
    tg->testButton()->click();
    QCOMPARE(tg->testStatus(), SettingsTelegramPanel::TestStatus::sending);
    QCOMPARE(tg->testButton()->text(), QStringLiteral("Sending…"));
    // The button stays enabled while a request is on its way.
    QVERIFY(tg->testButton()->isEnabled());
    QTRY_COMPARE(tg->testStatus(), SettingsTelegramPanel::TestStatus::success);
    QCOMPARE(tg->testButton()->text(), QStringLiteral("OK"));
    tg->tokenField()->clear();
    // No route is scripted for this token, so the request cannot succeed. The stored value checked
    // below shows that Test saves the drafts first, even when the request then fails.
    QTest::keyClicks(tg->tokenField(), QStringLiteral("bad"));
    tg->testButton()->click();
    QTRY_COMPARE(tg->testStatus(), SettingsTelegramPanel::TestStatus::error);
    QCOMPARE(tg->testButton()->text(), QStringLiteral("Error"));
    QCOMPARE(keychainRead(QStringLiteral("tg_bot_token")), std::optional<QString>(QStringLiteral("bad")));

    // Language switches every text but the title and "OK".
    f.vm->setAppLanguage(AppLanguage::ru);
    tg = f.panel<SettingsTelegramPanel>();
    QCOMPARE(tg->statusLabel()->text(), QStringLiteral("Неактивен"));
    QVERIFY(f.texts().contains(QStringLiteral("Telegram Bridge")));
    QVERIFY(f.texts().contains(QStringLiteral("4. Вставьте токен и Chat ID выше")));

    // A store that refuses writes: "Error" for 2 s, no request, no bridge.
    setSecretBackend(std::make_shared<RefusingSecrets>());
    // Taken before the three clicks that follow, so the comparison below covers the switch and
    // Test together.
    const int requests = int(server.requests().size());
    tg->saveButton()->click();
    QCOMPARE(tg->saveState(), SettingsTelegramPanel::SaveState::failed);
    QCOMPARE(tg->saveButton()->text(), QStringLiteral("Ошибка"));
    tg->bridgeSwitch()->click();
    QVERIFY(!f.vm->telegramBridgeActive());
    tg->testButton()->click();
    // Checked without waiting: the failed save ends the test on the spot, before a request is
    // made.
    QCOMPARE(tg->testStatus(), SettingsTelegramPanel::TestStatus::error);
    QCOMPARE(int(server.requests().size()), requests);
    // All three clicks fall at the same moment of the manual clock, so one step of 2000 ms is
    // enough to end the error label.
    f.clock.advance(2000);
    QCOMPARE(tg->saveButton()->text(), QStringLiteral("Сохранить"));
  }

  // The switch stores the drafts and hands them to the bridge; the dot
  // follows the switch at once.
  void telegramSwitch() {
    Fixture f;
    ScriptedHttpServer server;
    auto* tg = f.telegramDrafts(server);
    // Any request without a route of its own gets an empty list of updates, so the bridge can poll
    // without receiving a message.
    server.setFallback(ScriptedResponse::json(200, "{\"ok\":true,\"result\":[]}"));
    tg->bridgeSwitch()->click();
    QVERIFY(f.vm->telegramBridgeActive());
    QCOMPARE(tg->statusLabel()->text(), QStringLiteral("Active"));
    // Nothing pressed Save here, so the stored chat ID shows that switching on saves the drafts.
    QCOMPARE(keychainRead(QStringLiteral("tg_chat_id")), std::optional<QString>(QStringLiteral("777")));
    tg->bridgeSwitch()->click();
    QVERIFY(!f.vm->telegramBridgeActive());
    QCOMPARE(tg->statusLabel()->text(), QStringLiteral("Inactive"));
  }

  // Without a token or a chat ID the bridge cannot start: the switch goes
  // back off, nothing polls, the switch is stored off (as after a restart)
  // and the status row says in red which value is missing, until it is
  // typed.
  void telegramSwitchWithoutAValue_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("chatID");
    QTest::addColumn<QString>("status");
    QTest::newRow("ru, neither") << AppLanguage::ru << QString() << QString()
                                 << QStringLiteral("Неактивен: нет токена бота и Chat ID");
    // Two blanks for the token, and one for the chat ID in the last row, must count as missing
    // just like an empty field.
    QTest::newRow("ru, no token") << AppLanguage::ru << QStringLiteral("  ") << QStringLiteral("777")
                                  << QStringLiteral("Неактивен: нет токена бота");
    QTest::newRow("ru, no chat ID") << AppLanguage::ru << QStringLiteral("123:SECRET") << QString()
                                    << QStringLiteral("Неактивен: нет Chat ID");
    QTest::newRow("en, neither") << AppLanguage::en << QString() << QString()
                                 << QStringLiteral("Inactive: no bot token and no Chat ID");
    QTest::newRow("en, no token") << AppLanguage::en << QString() << QStringLiteral("777")
                                  << QStringLiteral("Inactive: no bot token");
    QTest::newRow("en, no chat ID") << AppLanguage::en << QStringLiteral("123:SECRET") << QStringLiteral(" ")
                                    << QStringLiteral("Inactive: no Chat ID");
  }
  void telegramSwitchWithoutAValue() {
    QFETCH(AppLanguage, language);
    QFETCH(QString, token);
    QFETCH(QString, chatID);
    QFETCH(QString, status);
    Fixture f(true, language);
    ScriptedHttpServer server;
    server.setFallback(ScriptedResponse::json(200, "{\"ok\":true,\"result\":[]}"));
    setProviderBaseUrl(ProviderHost::telegram, server.baseUrl());
    f.sheet->setSection(Section::telegram);
    auto* tg = f.panel<SettingsTelegramPanel>();
    QTest::keyClicks(tg->tokenField(), token);
    QTest::keyClicks(tg->chatIDField(), chatID);
    tg->bridgeSwitch()->click();
    // Lets a start or poll that was queued by the click run before the checks that nothing
    // started.
    QCoreApplication::processEvents();
    QVERIFY(!f.vm->telegramBridgeActive());
    QVERIFY(!tg->bridgeSwitch()->isChecked());
    QCOMPARE(tg->statusLabel()->text(), status);
    QCOMPARE(tg->statusLabel()->palette().color(QPalette::WindowText), theme::red());
    // The comparison needs a stored false: a key that was never written would give an invalid
    // value and fail.
    QCOMPARE(f.vm->userDefaults().value(QStringLiteral("tg_bridge_enabled")), QVariant(false));
    QVERIFY(!f.vm->telegramBridge().isRunning());
    QCOMPARE(int(server.requests().size()), 0);
    // Both typed: plain "Inactive" until the switch goes on, which starts it.
    tg->tokenField()->clear();
    tg->chatIDField()->clear();
    QTest::keyClicks(tg->tokenField(), QStringLiteral("123:SECRET"));
    QTest::keyClicks(tg->chatIDField(), QStringLiteral("777"));
    // Typing alone must remove the reason and the status is plain again, with no click on the
    // switch. bilingual() takes the English text first.
    QCOMPARE(tg->statusLabel()->text(), bilingual(language, QStringLiteral("Inactive"), QStringLiteral("Неактивен")));
    tg->bridgeSwitch()->click();
    QVERIFY(f.vm->telegramBridgeActive());
    QCOMPARE(tg->statusLabel()->text(), bilingual(language, QStringLiteral("Active"), QStringLiteral("Активен")));
    // The poll goes over a real local connection, so it is waited for. The path carries the typed
    // token, which shows that the bridge got the new values.
    QTRY_VERIFY(server.requestCount(QStringLiteral("/bot123:SECRET/getUpdates")) > 0);
    // Switched off while the server still exists: it is declared after the fixture and so is
    // destroyed before it.
    tg->bridgeSwitch()->click();
  }

  // Switched on with a token that the Bot API refuses, the status row shows
  // the error in red, dot and text, in either language; off is "Inactive".
  void telegramRejectedToken_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("inactive");
    QTest::newRow("ru") << AppLanguage::ru << QStringLiteral("Ошибка: токен бота отклонён")
                        << QStringLiteral("Неактивен");
    QTest::newRow("en") << AppLanguage::en << QStringLiteral("Error: bot token rejected")
                        << QStringLiteral("Inactive");
  }
  void telegramRejectedToken() {
    QFETCH(AppLanguage, language);
    QFETCH(QString, error);
    QFETCH(QString, inactive);
    Fixture f(true, language);
    ScriptedHttpServer server;
    auto* tg = f.telegramDrafts(server);
    // Scripted before the switch goes on, so the first poll already meets the refusal.
    server.route("GET", QStringLiteral("/bot123:SECRET/getUpdates"),
                 {ScriptedResponse::json(401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})")});
    QLabel* status = tg->statusLabel();
    QLabel* dot = tg->statusDot();
    // Takes the middle pixel of the dot as it is drawn, so it tests the colour seen and not a
    // property. It uses the dot fetched above and must not be called once the language has
    // changed.
    const auto dotColour = [dot] { return dot->grab().toImage().pixel(dot->width() / 2, dot->height() / 2); };
    tg->bridgeSwitch()->click();
    QTRY_COMPARE(status->text(), error);
    // A refused token leaves the switch on with the error beside it, which is why the single click
    // further down turns the bridge off.
    QVERIFY(f.vm->telegramBridgeActive());
    QCOMPARE(status->palette().color(QPalette::WindowText), theme::red());
    QCOMPARE(dotColour(), theme::red().rgb());
    // A panel built while the refusal stands shows it at once.
    f.vm->setAppLanguage(language == AppLanguage::ru ? AppLanguage::en : AppLanguage::ru);
    // Switching there and back ends in the row's own language, so the same expected text can be
    // compared with the panel fetched next.
    f.vm->setAppLanguage(language);
    tg = f.panel<SettingsTelegramPanel>();
    QCOMPARE(tg->statusLabel()->text(), error);
    tg->bridgeSwitch()->click();
    QCOMPARE(tg->statusLabel()->text(), inactive);
    // The red must go together with the error, not stay behind on the plain text.
    QCOMPARE(tg->statusLabel()->palette().color(QPalette::WindowText), theme::muted());
  }

  // Off stops the bridge and stores the switch even when the secret store
  // refuses the drafts: the fake Bot API's open poll is dropped and no other
  // follows. On with a refusing store starts nothing and stores off.
  void telegramOffWithARefusingStore() {
    Fixture f;
    ScriptedHttpServer server;
    auto* tg = f.telegramDrafts(server);
    const QString updates = QStringLiteral("/bot123:SECRET/getUpdates");
    // The server keeps this request open without an answer, so the bridge is caught in the middle
    // of a poll when it is switched off.
    server.route("GET", updates, {ScriptedResponse::hold()});
    // Reads the setting anew at each call, so one helper serves before and after each click.
    const auto stored = [&] { return f.vm->userDefaults().value(QStringLiteral("tg_bridge_enabled")); };
    tg->bridgeSwitch()->click();
    QTRY_COMPARE(server.heldCount(), 1);
    QCOMPARE(stored(), QVariant(true));

    setSecretBackend(std::make_shared<RefusingSecrets>());
    tg->bridgeSwitch()->click();
    // The drafts could not be saved, yet the checks below show that switching off goes ahead all
    // the same.
    QCOMPARE(tg->saveState(), SettingsTelegramPanel::SaveState::failed);
    QCOMPARE(tg->statusLabel()->text(), QStringLiteral("Inactive"));
    QCOMPARE(stored(), QVariant(false));
    QTRY_VERIFY(!f.vm->telegramBridge().isRunning());
    // The count falls to zero without the server answering, so it is the bridge that let go of the
    // request.
    QTRY_COMPARE(server.heldCount(), 0);
    // Had the loop gone on, this answer would bring the next poll.
    server.route("GET", updates, {ScriptedResponse::json(200, R"({"ok":true,"result":[]})")});
    // Real time and not the manual clock, because a further poll would arrive over the network.
    // The count stays at the one held request.
    QTest::qWait(200);
    QCOMPARE(server.requestCount(updates), 1);

    tg->bridgeSwitch()->click();
    QVERIFY(!f.vm->telegramBridgeActive());
    // Both drafts are filled in, so the status is plain "Inactive" and names no missing value.
    QCOMPARE(tg->statusLabel()->text(), QStringLiteral("Inactive"));
    QCOMPARE(stored(), QVariant(false));
    QTest::qWait(200);
    QCOMPARE(server.requestCount(updates), 1);
  }

  void helpSection() {
    Fixture f;
    f.sheet->setSection(Section::help);
    // The guide sits inside the panel and brings a close button of its own, which must neither
    // close the sheet nor leave the section.
    auto* guide = f.sheet->currentPanel()->findChild<HelpGuideView*>();
    QVERIFY(guide);
    guide->closeButton()->click();  // inert here
    QCOMPARE(f.sheet->section(), Section::help);
    QVERIFY(f.sheet->isVisible());
  }
};

// Makes the QApplication that the widgets need. The moc include after it is required because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSettingsSheet)
#include "tst_settings_sheet.moc"
