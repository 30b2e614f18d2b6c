// The application's window: the onboarding gate, the window's size,
// leaving by closing the window or by SIGTERM through the quit handling, and
// Qt's own dialogs in the interface language.
#include "model/app_support.h"
#include "onboarding/onboarding_view.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/window/caret_rest.h"
#include "ui/window/content_view.h"
#include "ui/window/korvantis_app.h"
#include "ui/window/quit_coordinator.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

using namespace korvantis;

class KorvantisAppTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void onboardingGateThenMainWindow() {
    test::TempHome home;
    ManualClock clock;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setHasCompletedOnboarding(false);
    KorvantisApp app(&vm, &clock);
    QVERIFY(app.showsOnboarding());
    app.show();
    // Walked through to its end, the onboarding gives way to the main window.
    auto* onboarding = app.window()->findChild<OnboardingView*>();
    QVERIFY(onboarding);
    for (int i = 0; i < 3; ++i) onboarding->goNext();
    onboarding->finish();
    QTRY_VERIFY(app.contentView());
    QVERIFY(vm.hasCompletedOnboarding());
    QCOMPARE(app.window()->size(), QSize(1280, 820));
    QCOMPARE(app.window()->minimumSize(), QSize(1080, 720));
    QVERIFY(app.hotkeyService());
    app.setupGlobalHotkey();  // registers once only
  }

  // The caret rests 10 s after the last key or click, and blinks again at
  // the next one; the blink comes back when the rest ends.
  void caretRestsWhenIdle() {
    ManualClock clock;
    QStyleHints* hints = QGuiApplication::styleHints();
    const int flash = hints->cursorFlashTime();
    QVERIFY(flash > 0);
    QPlainTextEdit field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.setFocus();
    {
      CaretRest rest(&clock);
      clock.advance(CaretRest::kRestAfterMs - 1);
      QVERIFY(!rest.isResting());
      QTest::keyClick(&field, Qt::Key_A);
      clock.advance(CaretRest::kRestAfterMs - 1);
      QVERIFY(!rest.isResting());
      clock.advance(1);
      QVERIFY(rest.isResting());
      QCOMPARE(hints->cursorFlashTime(), 0);
      QCOMPARE(field.toPlainText(), QStringLiteral("a"));
      QTest::mouseClick(field.viewport(), Qt::LeftButton);
      QVERIFY(!rest.isResting());
      QCOMPARE(hints->cursorFlashTime(), flash);
      clock.advance(CaretRest::kRestAfterMs);
      QVERIFY(rest.isResting());
    }
    QCOMPARE(hints->cursorFlashTime(), flash);
  }

  void completedOnboardingShowsTheMainWindowAtOnce() {
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setHasCompletedOnboarding(true);
    KorvantisApp app(&vm);
    QVERIFY(app.contentView());
    QVERIFY(!app.showsOnboarding());
  }

  // Qt's own texts (a dialog's standard buttons, the file dialog used to
  // save an export) speak the interface language from the start, and follow
  // it when it changes, in a dialog already open too.
  void standardDialogsSpeakTheInterfaceLanguage_data() {
    QTest::addColumn<AppLanguage>("first");
    QTest::addColumn<AppLanguage>("then");
    QTest::newRow("Russian, then English") << AppLanguage::ru << AppLanguage::en;
    QTest::newRow("English, then Russian") << AppLanguage::en << AppLanguage::ru;
  }
  void standardDialogsSpeakTheInterfaceLanguage() {
    QFETCH(AppLanguage, first);
    QFETCH(AppLanguage, then);
    const auto cancel = [](AppLanguage lang) { return bilingual(lang, QStringLiteral("Cancel"), QStringLiteral("Отмена")); };
    const auto save = [](AppLanguage lang) { return bilingual(lang, QStringLiteral("Save"), QStringLiteral("Сохранить")); };
    // The file dialog's own retranslation drops the shortcut mark.
    const auto plain = [](QString text) { return text.remove(QLatin1Char('&')); };
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setHasCompletedOnboarding(true);
    vm.setAppLanguage(first);
    {
      KorvantisApp app(&vm);
      QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
      QFileDialog files;
      files.setOption(QFileDialog::DontUseNativeDialog);
      files.setAcceptMode(QFileDialog::AcceptSave);
      QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel(first));
      QCOMPARE(plain(files.labelText(QFileDialog::Accept)), save(first));
      QCOMPARE(files.labelText(QFileDialog::Reject), cancel(first));

      vm.setAppLanguage(then);
      QTRY_COMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel(then));
      QTRY_COMPARE(plain(files.labelText(QFileDialog::Accept)), save(then));
      QCOMPARE(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(), cancel(then));
    }
    // The application's end takes Qt's translations with it.
    QCOMPARE(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(),
             QStringLiteral("Cancel"));
  }

  void closingOrTerminatingQuitsOnce() {
    test::TempHome home;
    ManualClock clock;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setHasCompletedOnboarding(true);
    KorvantisApp app(&vm, &clock);
    app.show();
    QSignalSpy ready(&app, &KorvantisApp::readyToQuit);
    app.window()->close();
    QVERIFY(app.quitCoordinator()->isQuitting());
    QVERIFY(app.window()->isVisible());  // stays until the session is safe
    ::raise(SIGTERM);                    // a second request changes nothing
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    clock.advance(QuitCoordinator::kDeadlineMs);  // done by now, or ended by the limit
    QTRY_COMPARE(ready.size(), 1);
    clock.advance(QuitCoordinator::kDeadlineMs);
    QCOMPARE(ready.size(), 1);
  }
};

QTEST_MAIN(KorvantisAppTest)
#include "tst_korvantis_app.moc"
