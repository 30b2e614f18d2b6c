// test-labels: xvfb
// The onboarding, the help guide, the history tab and the update banner on a
// real X server in both languages: no label cut short, every symbol drawn.
// With KORVANTIS_SCREENSHOT_DIR set, the screens are saved there as PNG.
#include "../housekeeping/update_fixture.h"
#include "base/ids.h"
#include "housekeeping/update_banner_view.h"
#include "housekeeping/update_manager.h"
#include "onboarding/help_guide_view.h"
#include "onboarding/history_tab_view.h"
#include "onboarding/onboarding_view.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/window/appearance.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/window_widgets.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>

using namespace korvantis;

namespace {

// Does nothing unless the variable is set. The directory must already exist, since saving a pixmap
// does not create it. A failed save marks the test as failed, but QVERIFY returns only from this
// helper, so the caller carries on.
void save(QWidget& widget, const QString& name) {
  const QString dir = qEnvironmentVariable("KORVANTIS_SCREENSHOT_DIR");
  if (!dir.isEmpty()) QVERIFY(widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Labels on one line that are narrower than their text, as the next paint
// shows them: a text set a moment ago (the download's percentage) is laid
// out by a request still waiting in the event queue, which runs first.
QStringList clippedLabels(QWidget& root) {
  // Only layout requests are delivered, to all receivers; other posted events stay in the queue,
  // so measuring does not push the screen on to a later state.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QStringList clipped;
  for (QLabel* label : root.findChildren<QLabel*>()) {
    // Visibility needs the whole chain of parents shown, so the root has to be on screen before
    // this call, or every label is skipped and the list comes back empty. Wrapped labels may be
    // narrower than their hint without losing text.
    if (!label->isVisible() || label->wordWrap() || qobject_cast<ElidedLabel*>(label)) continue;
    // A label that holds a pixmap has no text to cut.
    if (!label->pixmap().isNull()) continue;
    if (label->width() < label->sizeHint().width())
      clipped << QStringLiteral("%1 (%2 < %3)").arg(label->text()).arg(label->width()).arg(label->sizeHint().width());
  }
  // A button's hint also counts its icon and the style's padding, so a button is reported as soon
  // as that padding is squeezed, before letters are lost.
  for (QPushButton* button : root.findChildren<QPushButton*>()) {
    if (!button->isVisible()) continue;
    if (button->width() < button->sizeHint().width())
      clipped << QStringLiteral("%1 (%2 < %3)").arg(button->text()).arg(button->width()).arg(button->sizeHint().width());
  }
  return clipped;
}

QString language(bool english) { return english ? QStringLiteral("en") : QStringLiteral("ru"); }

}  // namespace

// Each test shows a real window, waits until it is exposed, brings it to a state, asks
// clippedLabels for an empty list and only then saves the picture. A screen with clipped text
// therefore ends its row without a picture.
class OnboardingScreensTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Qt Test runs this once before the other slots, so each window is built and measured under the
  // same appearance.
  void initTestCase() { applyDarkAppearance(*qApp); }

  void onboardingSteps_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("ru") << false;
    QTest::newRow("en") << true;
  }
  void onboardingSteps() {
    QFETCH(bool, english);
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    ManualClock clock;
    QRandomGenerator random(7);
    // The view holds pointers to the clock and the random source; both are declared before it and
    // so are destroyed after it.
    OnboardingView view(&vm, [] {}, nullptr, &clock, &random);
    view.resize(1080, 720);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // A moment of each step's loop where most of it is shown.
    // The ready step is taken while its confetti flies.
    const qint64 moments[] = {2000, 0, 2700, 3000};
    // The moments move the manual clock, these waits spend real milliseconds. Going by the loops'
    // own timings, 2000 shows the whole welcome scene (1750 to 4249), 2700 comes just after the
    // first agent card (2600), and at 3000 the ready step has its 30 confetti pieces. Both arrays
    // are indexed by step, so a further step needs an entry in each.
    const int waits[] = {1300, 1300, 1300, 450};
    for (int step = 0; step < OnboardingView::kTotalSteps; ++step) {
      if (step > 0) view.goNext();
      // The step change runs in real time while the manual clock stands still, so the step's loop
      // loses none of its moment to this wait.
      QTRY_VERIFY_WITH_TIMEOUT(!view.isChangingStep(), 5000);
      clock.advance(moments[step]);
      QTest::qWait(waits[step]);
      const QStringList clipped = clippedLabels(view);
      QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
      save(view, QStringLiteral("onboarding-%1-step%2").arg(language(english)).arg(step));
    }
  }

  // Columns and rows go to the table of the test being prepared, so calling the other data
  // function fills this test's own table.
  void helpGuide_data() { onboardingSteps_data(); }
  void helpGuide() {
    QFETCH(bool, english);
    HelpGuideView guide(english ? AppLanguage::en : AppLanguage::ru, [](bool) {});
    guide.setFixedSize(HelpGuideView::kWidth, HelpGuideView::kHeight);
    guide.show();
    QVERIFY(QTest::qWaitForWindowExposed(&guide));
    const QStringList clipped = clippedLabels(guide);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
    // Labels without the property give an empty string and are passed over. The others must name
    // an icon the current theme has, since a missing one would simply be drawn blank.
    for (QLabel* label : guide.findChildren<QLabel*>()) {
      const QString symbol = label->property("symbol").toString();
      if (!symbol.isEmpty()) QVERIFY2(QIcon::hasThemeIcon(symbolIconName(symbol)), qPrintable(symbol));
    }
    save(guide, QStringLiteral("help-%1").arg(language(english)));
    guide.scrollToBottom();
    QTest::qWait(50);
    save(guide, QStringLiteral("help-%1-end").arg(language(english)));
  }

  void history_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("scene");
    for (const bool english : {false, true})
      for (const char* scene : {"empty", "sessions", "searched", "expanded", "tasks", "nothing-found"})
        QTest::newRow(qPrintable(language(english) + QLatin1Char('-') + QLatin1String(scene)))
            << english << QString::fromLatin1(scene);
  }
  void history() {
    QFETCH(bool, english);
    QFETCH(QString, scene);
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    // The launch's own loads land first (on a busy machine they may take a
    // while): the archive read from disk (empty) and the session restore.
    for (int i = 0; i < 2000 && vm.isRestoringSession; ++i) {
      // Each round handles events for up to about 5 ms and sleeps 1 ms, which bounds the whole
      // wait to roughly 2 to 12 seconds.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
    vm.sessionArchiveStore().waitForIdle();
    // Several rounds, because handling one event may post another. A load that landed after the
    // lists are filled below could overwrite them.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QVERIFY(vm.archivedSessions().isEmpty());
    vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    if (scene != QLatin1String("empty")) {
      QList<ArchivedSession> sessions;
      const QStringList titles = {QStringLiteral("Лендинг с анимацией и тёмной темой для нового продукта компании"),
                                  QStringLiteral("Fix the flaky login test & add a regression case"),
                                  QStringLiteral("Проверка безопасности API")};
      for (int s = 0; s < 3; ++s) {
        ArchivedSession a;
        a.id = newUuid();
        a.title = titles[s];
        a.createdAt = QDateTime(QDate(2025, 3, 1 + s), QTime(14, 5), Qt::UTC);
        SessionSnapshot snapshot;
        // Even messages come from the user and odd ones from the assistant, a minute apart. Every
        // text contains "логин" while no title does, so the searched scene's term occurs in the
        // messages alone.
        for (int m = 0; m < 24; ++m) {
          ChatMessage msg;
          msg.id = newUuid();
          msg.role = m % 2 ? MessageRole::assistant : MessageRole::user;
          msg.author = m % 2 ? QStringLiteral("Claude Code") : QStringLiteral("Вы");
          msg.text = m % 2 ? QStringLiteral("Готово: добавил форму входа, проверку пароля и тесты для логина. ").repeated(3)
                           : QStringLiteral("Сделай форму логина с проверкой пароля %1").arg(m);
          msg.timestamp = a.createdAt.addSecs(60 * m);
          snapshot.messages << msg;
        }
        // The count is stored apart from the snapshot and has to agree with it, here 24.
        a.messageCount = snapshot.messages.size();
        a.taskCount = s;
        a.snapshot = snapshot;
        sessions << a;
      }
      vm.setArchivedSessions(sessions);
      QList<TaskItem> queue;
      const QStringList texts = {QStringLiteral("Сверстай лендинг с анимацией 🚀 и тёмной темой"),
                                 QStringLiteral("Fix the flaky login test & add a regression case"),
                                 QStringLiteral("Проверь безопасность API")};
      for (int i = 0; i < 3; ++i) {
        TaskItem t;
        t.id = newUuid();
        t.text = texts[i];
        // The tasks come out done, done and failed, with the second one bookmarked, so one list
        // shows these variants together.
        t.state = i == 2 ? TaskState::failed : TaskState::done;
        t.agent = LocalAgent::builtInAgents().at(i);
        t.createdAt = QDateTime(QDate(2025, 3, 2), QTime(10, i), Qt::UTC);
        t.isBookmarked = i == 1;
        t.outputPreview = QStringLiteral("Готово.\nФайлы: index.html, styles.css");
        queue << t;
      }
      vm.setTaskQueue(queue);
    }
    HistoryTabView tab(vm, false, QString());
    tab.resize(900, 640);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    if (scene == QLatin1String("searched")) tab.setHistorySearch(QStringLiteral("логин"));
    // The session is addressed by its id, taken from the view model's list; index 1 exists because
    // this scene has filled in three sessions.
    if (scene == QLatin1String("expanded")) tab.toggleExpanded(vm.archivedSessions().at(1).id);
    if (scene == QLatin1String("tasks") || scene == QLatin1String("nothing-found"))
      tab.setSelectedSection(HistoryTabView::HistorySection::tasks);
    // The section was switched just above, so this search meets the tasks; "zzz" occurs in none of
    // their texts or previews.
    if (scene == QLatin1String("nothing-found")) tab.setHistorySearch(QStringLiteral("zzz"));
    QTest::qWait(300);
    const QStringList clipped = clippedLabels(tab);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
    save(tab, QStringLiteral("history-") + QString::fromLatin1(QTest::currentDataTag()));
  }

  void banner_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("state");
    for (const bool english : {false, true})
      for (const char* state : {"available", "downloading", "error", "installed"})
        QTest::newRow(qPrintable(language(english) + QLatin1Char('-') + QLatin1String(state)))
            << english << QString::fromLatin1(state);
  }
  // Each state reached by the manager's own operations against a loopback update host.
  void banner() {
    QFETCH(bool, english);
    QFETCH(QString, state);
    test::UpdateFixture f;
    QVERIFY(f.host.isValid());
    // Data that does not compress, so that the transfer shows its progress.
    QByteArray data(400 * 1024, 0);
    // A fixed seed gives the same bytes, and so the same package, on each run.
    QRandomGenerator bytes(3);
    for (char& c : data) c = char(bytes.bounded(256));
    const QByteArray package = test::makePackage({{QStringLiteral("Korvantis-2.0/bin/korvantis"), "#!/bin/sh\n"},
                                                  {QStringLiteral("Korvantis-2.0/share/data.bin"), data}});
    // For the error state the record carries the digest of other bytes, so an intact download
    // still fails its check.
    const QString digest = state == QLatin1String("error") ? test::sha256Hex("other") : test::sha256Hex(package);
    f.host.serveRecord("{\"version\":\"2.4.1\",\"sha256\":\"" + digest.toLatin1() + "\"}");
    test::ScriptedResponse served;
    const qsizetype half = package.size() / 2;
    // The package goes out in two halves. Only the downloading state holds back the second one,
    // which leaves a window in which the transfer is half done.
    served.chunks = {{package.left(half), 0}, {package.mid(half), state == QLatin1String("downloading") ? 1500 : 0}};
    f.host.server->route(QStringLiteral("/assets/Korvantis.tar.gz"), served);
    // The record and the route are set up before the manager is made and checks for an update, so
    // the check already finds the new version.
    f.make();
    f.check();
    UpdateBannerView banner(*f.manager, english ? AppLanguage::en : AppLanguage::ru);
    banner.resize(900, banner.sizeHint().height());
    banner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&banner));
    if (state != QLatin1String("available")) {
      // A QCoro task starts running when it is called, and goes on whenever the test spins the
      // event loop below.
      QCoro::Task<> install = f.manager->downloadAndInstall();
      if (state == QLatin1String("downloading")) {
        QTRY_VERIFY(f.manager->isDownloading());
        QTest::qWait(500);
        QCOMPARE(banner.state(), UpdateBannerView::State::downloading);
        const QStringList clipped = clippedLabels(banner);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
        save(banner, QStringLiteral("banner-") + QString::fromLatin1(QTest::currentDataTag()));
      }
      // The install is awaited in each of these states, so that it does not outlive the banner and
      // the fixture it works with.
      test::await(std::move(install));
    }
    // This state was checked and saved in mid-transfer; by now the install has ended and the
    // banner has moved on.
    if (state == QLatin1String("downloading")) return;
    // Compared as int, so that a mismatch prints both values.
    QCOMPARE(int(banner.state()), state == QLatin1String("available") ? int(UpdateBannerView::State::available)
                                  : state == QLatin1String("error")   ? int(UpdateBannerView::State::error)
                                                                      : int(UpdateBannerView::State::installed));
    const QStringList clipped = clippedLabels(banner);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
    save(banner, QStringLiteral("banner-") + QString::fromLatin1(QTest::currentDataTag()));
  }
};

// The widgets and qApp need a full QApplication, which this macro creates when Qt Widgets is in
// use.
QTEST_MAIN(OnboardingScreensTest)
#include "tst_onboarding_screens.moc"
