// The quit on a disk that refuses part of the save: before the application
// may leave, a dialog says what could not be written (in the interface's
// language); "Try again" after freeing space writes everything where it
// belongs, "Quit without saving" (or a second termination signal) leaves
// knowing what is lost.
#include "orchestration/view_model_fixture.h"
#include "support/write_failure.h"
#include "ui/window/korvantis_app.h"
#include "ui/window/quit_coordinator.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// These are the opening user messages of the session left behind and of the one in use at the
// quit. The first is also expected as the archived session's title and inside the dialog's text.
const QString kLeft = QStringLiteral("one: сверстай страницу входа");
const QString kLast = QStringLiteral("two: поправь отступы");

// The application keeps its dialog to itself, so it is looked up among the top-level widgets. A
// hidden box is passed over, which lets a null result mean that no dialog is on screen.
QMessageBox* shownDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
  return nullptr;
}

// The match is on the exact label, so a wrong translation gives null and fails the check on both
// buttons.
QPushButton* buttonLabelled(QMessageBox* box, const QString& label) {
  for (QAbstractButton* button : box->buttons())
    if (button->text() == label) return qobject_cast<QPushButton*>(button);
  return nullptr;
}

}  // namespace

class QuitOnFullDiskWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void theQuitAsksBeforeItDropsAnything_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("answer");  // "again", "quit" or "signal"
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("lost");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("quit");
    QTest::newRow("English, freed and tried again")
        << true << "again" << QStringLiteral("Not everything could be saved")
        << QStringLiteral("Not saved: the session you were in, with its messages, tasks and unsent text.")
        << QStringLiteral("Try again") << QStringLiteral("Quit without saving");
    QTest::newRow("Russian, quit without saving")
        << false << "quit" << QStringLiteral("Не всё удалось сохранить")
        << QStringLiteral("Не сохранена сессия, в которой вы работали: её сообщения, задачи и неотправленный текст.")
        << QStringLiteral("Повторить") << QStringLiteral("Выйти без сохранения");
    QTest::newRow("English, terminated again")
        << true << "signal" << QStringLiteral("Not everything could be saved")
        << QStringLiteral("Not saved: the session you were in, with its messages, tasks and unsent text.")
        << QStringLiteral("Try again") << QStringLiteral("Quit without saving");
  }
  void theQuitAsksBeforeItDropsAnything() {
    QFETCH(bool, english);
    QFETCH(QString, answer);
    QFETCH(QString, heading);
    QFETCH(QString, lost);
    QFETCH(QString, again);
    QFETCH(QString, quit);
    ViewModelFixture f;
    WriteFailure disk(WriteFailure::sizeLimit, f.home.dataFolder());
    // Where the size limit can't be set up on this machine the test is skipped, not failed.
    if (!disk.unavailable().isEmpty()) QSKIP(qPrintable(disk.unavailable()));
    AppViewModel& vm = f.make();
    f.settle();
    vm.setHasCompletedOnboarding(true);
    vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    // The reply is 37 characters repeated 200 times, 7400 in all, far more than the 512 the disk
    // is limited to later.
    const QString reply = QStringLiteral("Форма входа: поле, кнопка, проверка. ").repeated(200);
    vm.chat().setMessages({makeMessage(MessageRole::user, kLeft), makeMessage(MessageRole::assistant, reply)});
    // The first session has to be on disk before writes start to fail, since the dialog later says
    // that it stays the saved one.
    f.clock.advance(AppViewModel::sessionSaveDelayMs);
    f.flushSession();
    f.settle();

    QVERIFY(disk.arm(512));  // nothing of a session fits
    vm.newSession();
    // The archive store works in the background, so each turn lets it finish before the messages
    // are counted.
    const bool told = spinUntil([&] {
      vm.sessionArchiveStore().waitForIdle();
      return vm.chat().messages().size() == 2;  // the new session's notice, and the failure's
    });
    QVERIFY2(told, qPrintable(texts(vm.chat().messages()).join(QStringLiteral(" | "))));
    // The new messages are added after the two notices, so the session in use has content of its
    // own to lose.
    QList<ChatMessage> messages = vm.chat().messages();
    messages << makeMessage(MessageRole::user, kLast) << makeMessage(MessageRole::assistant, QStringLiteral("Готово."));
    vm.chat().setMessages(messages);
    vm.chat().setDraftTask(QStringLiteral("two: черновик"));

    KorvantisApp app(&vm, &f.clock);
    app.show();
    QSignalSpy ready(&app, &KorvantisApp::readyToQuit);
    app.window()->close();
    // The save has to fail before the dialog can appear, so it is waited for and not expected
    // right after the close.
    QTRY_VERIFY(shownDialog());
    QMessageBox* dialog = shownDialog();
    QVERIFY(!app.window()->isVisible());
    QCOMPARE(dialog->text(), heading);
    const QString details = dialog->informativeText();
    QVERIFY2(details.contains(english ? QStringLiteral("\"%1\" stays the saved session").arg(kLeft)
                                      : QStringLiteral("Сессия «%1» остаётся сохранённой сессией").arg(kLeft)),
             qPrintable(details));
    QVERIFY2(details.contains(lost), qPrintable(details));
    // The text quotes the session's title, which the user typed. As plain text, any markup in it
    // is shown and not interpreted. The label is found by the object name Qt gives it inside
    // QMessageBox.
    QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->textFormat() ==
            Qt::PlainText);
    QPushButton* tryAgain = buttonLabelled(dialog, again);
    QPushButton* leave = buttonLabelled(dialog, quit);
    QVERIFY(tryAgain && leave);
    // The application waits for the answer.
    f.clock.advance(QuitCoordinator::kDeadlineMs);
    // Several passes let events that were posted by other events run too, so a quit set off by the
    // deadline would show up in the count.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    QCOMPARE(ready.size(), 0);

    if (answer == QLatin1String("again")) {
      // Space has to be free before the click, because the click starts the new attempt to write.
      disk.disarm();
      tryAgain->click();
    } else if (answer == QLatin1String("quit")) {
      leave->click();
    } else {
      ::raise(SIGTERM);
    }
    QTRY_COMPARE(ready.size(), 1);
    QVERIFY(!shownDialog());
    // The other two answers leave the limit armed until here. After "again" this is a second call.
    disk.disarm();
    // The check reads from the stores and not from the view model, whose messages would look right
    // even if nothing had been written.
    const std::optional<SessionSnapshot> saved = vm.sessionStore().load().result();
    QVERIFY(saved);
    const QList<ArchivedSession> archived = vm.sessionArchiveStore().list().result();
    if (answer == QLatin1String("again")) {
      // Everything where it belongs: the session left in History, the one
      // the user was in saved.
      QCOMPARE(archived.size(), 1);
      QCOMPARE(archived.first().title, kLeft);
      QVERIFY(texts(saved->messages).contains(kLast));
      QCOMPARE(saved->draftTask, QStringLiteral("two: черновик"));
    } else {
      // As the dialog said: the session left stays the saved one.
      QVERIFY(archived.isEmpty());
      // The first session is intact, and the later message of the session in use is not in it:
      // that is the loss the dialog announced.
      QCOMPARE(texts(saved->messages), QStringList({kLeft, reply}));
    }
  }
};

QTEST_MAIN(QuitOnFullDiskWindowTest)
#include "tst_quit_on_full_disk_window.moc"
