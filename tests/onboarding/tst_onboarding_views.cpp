// The onboarding container (its steps, buttons and progress, loops only
// while shown, completion stored once and only at the end), the help guide
// (texts, its close in the popup and embedded), and the update banner (its
// state order, texts and buttons) in the main window.
#include "housekeeping/update_banner_view.h"
#include "housekeeping/update_manager.h"
#include "onboarding/help_guide_view.h"
#include "onboarding/onboarding_agents_step.h"
#include "onboarding/onboarding_ready_step.h"
#include "onboarding/onboarding_view.h"
#include "onboarding/onboarding_welcome_step.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_main_panel.h"
#include "ui/window/korvantis_app.h"
#include "ui/window/skeleton_window.h"
#include "ui/window/top_bar_view.h"
#include "ui/window/window_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace korvantis;

namespace {

// Drives the onboarding container, the help guide and the update banner through their widgets,
// then checks what they show and what they store. Container tests share this fixture, whose
// hand-moved clock and fixed random seed make the step loops repeatable; tests that need a real
// window build the view model and window themselves. Calls and clicks go straight to the objects,
// but step changes, deletions and the switch to the main window finish later in the event loop, so
// checks after them wait with QTRY_VERIFY.
struct Onboarding {
  test::TempHome home;
  ManualClock clock;
  QRandomGenerator random{5};
  AppViewModel vm{std::make_unique<AgentStore>()};
  int completions = 0;
  // Declared last so that it is destroyed first: the view holds pointers to the view model, the
  // clock and the random generator above it.
  std::unique_ptr<OnboardingView> view;
  explicit Onboarding(AppLanguage lang = AppLanguage::en) {
    // Set before the view is built, so the view starts in the language under test.
    vm.setAppLanguage(lang);
    view = std::make_unique<OnboardingView>(&vm, [this] { ++completions; }, nullptr, &clock, &random);
    view->resize(1280, 820);
    view->show();
    // Lets the pending show and layout events run, so that tests start from a laid-out view.
    QCoreApplication::processEvents();
  }
};

// Joins the texts of the visible buttons in the order back, next, finish, so the last step gives
// "Back|Get Started". isVisible() also needs the parents to be shown, so a hidden view gives an
// empty string.
QString visibleButtons(const OnboardingView& v) {
  QStringList shown;
  if (v.backButton()->isVisible()) shown << v.backButton()->text();
  if (v.nextButton()->isVisible()) shown << v.nextButton()->text();
  if (v.finishButton()->isVisible()) shown << v.finishButton()->text();
  return shown.join(QLatin1Char('|'));
}

}  // namespace

class OnboardingViewsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Next and Back walk the four steps; the buttons and the filled segments follow.
  void stepTable_data() {
    QTest::addColumn<QString>("moves");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<QString>("kind");
    QTest::newRow("start") << "" << 0 << "Next" << "OnboardingWelcomeStep";
    QTest::newRow("next") << "n" << 1 << "Back|Next" << "OnboardingFeaturesStep";
    QTest::newRow("next twice") << "nn" << 2 << "Back|Next" << "OnboardingAgentsStep";
    QTest::newRow("last") << "nnn" << 3 << "Back|Get Started" << "OnboardingReadyStep";
    // The fourth move has nowhere to go: it must leave step 3 in place and not count as finishing.
    QTest::newRow("no further") << "nnnn" << 3 << "Back|Get Started" << "OnboardingReadyStep";
    QTest::newRow("back") << "nnb" << 1 << "Back|Next" << "OnboardingFeaturesStep";
    // The second "b" arrives at step 0 and must be ignored instead of going below it.
    QTest::newRow("back to the start") << "nbb" << 0 << "Next" << "OnboardingWelcomeStep";
  }
  void stepTable() {
    QFETCH(QString, moves);
    QFETCH(int, step);
    QFETCH(QString, buttons);
    QFETCH(QString, kind);
    Onboarding o;
    // The moves follow each other without waiting, so a move must also be accepted while the
    // previous step change is still running.
    for (const QChar move : moves) move == u'n' ? o.view->goNext() : o.view->goBack();
    // The manual clock is not advanced here, so the step change has to end by the event loop
    // alone.
    QTRY_VERIFY(!o.view->isChangingStep());
    QCOMPARE(o.view->step(), step);
    QCOMPARE(visibleButtons(*o.view), buttons);
    QCOMPARE(o.view->stepContent()->objectName(), kind);
    // Segments up to and including the current step are full: at step 1, segments 0 and 1 give 1.0
    // and the later ones 0.0. A fill caught half-way would fail, which is why the change must have
    // ended first.
    for (int i = 0; i < OnboardingView::kTotalSteps; ++i) QCOMPARE(o.view->segmentFill(i), i <= step ? 1.0 : 0.0);
    // Even the row that pushes past the last step must not call the completion callback.
    QCOMPARE(o.completions, 0);
  }

  void russianButtonsAndSize() {
    Onboarding o(AppLanguage::ru);
    o.view->goNext();
    QCOMPARE(o.view->backButton()->text(), QStringLiteral("Назад"));
    QCOMPARE(o.view->nextButton()->text(), QStringLiteral("Далее"));
    // The finish button is hidden at this step, but its text must already be in the chosen
    // language.
    QCOMPARE(o.view->finishButton()->text(), QStringLiteral("Начать"));
    QCOMPARE(o.view->minimumSize(), QSize(680, 520));
    QTRY_VERIFY(!o.view->isChangingStep());
    // The window is 1280 wide here, so the content stops at its cap instead of stretching.
    QCOMPARE(o.view->stepContent()->width(), OnboardingView::kMaxContentWidth);
    o.view->resize(680, 520);
    QCoreApplication::processEvents();
    QVERIFY(o.view->stepContent()->width() <= OnboardingView::kMaxContentWidth);
  }

  // A step's loop runs only while it is shown; leaving it discards it, and
  // coming back starts a new one from the beginning.
  // The welcome diagram lays out 320 × 300, 24 from the title and the
  // summary, and draws its agent nodes whole even where their spring carries
  // them past their places (the top node then reaches above the frame).
  void welcomeNodesSpringInWhole() {
    Onboarding o;
    auto* welcome = qobject_cast<OnboardingWelcomeStep*>(o.view->stepContent());
    QVERIFY(welcome);
    // The frame is given in the diagram widget's own coordinates, so it is mapped to the step
    // before it is compared with the labels.
    const QRect frame = welcome->diagramFrame();
    QCOMPARE(frame.size(), QSize(320, 300));
    const QPoint frameTop = welcome->diagram()->mapTo(welcome, frame.topLeft());
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a title ending at
    // row 39 and a frame starting at 64 give 64 - 39 - 1 = 24.
    QCOMPARE(frameTop.y() - welcome->titleLabel()->geometry().bottom() - 1, 24);
    QCOMPARE(welcome->summaryLabel()->geometry().top() - (frameTop.y() + frame.height()), 24);
    // The agents' spring at its farthest.
    const Motion spring = Motion::spring(0.45, 0.7);
    double farthest = 1;
    // Samples the spring every 5 ms and keeps the largest progress, starting from 1, the resting
    // place.
    for (qint64 ms = 0; ms <= spring.totalMs(); ms += 5) farthest = std::max(farthest, spring.progressAt(ms));
    // Without a real overshoot the containment checks below would prove nothing about it, so the
    // spring must pass its end by more than 1%.
    QVERIFY(farthest > 1.01);
    for (int i = 0; i < OnboardingWelcomeStep::agents().size(); ++i) {
      // Node bounds are relative to the frame, so they are moved into the diagram's coordinates.
      // They are checked against the whole widget, not the frame, because the widget's edge is
      // where the drawing would be cut.
      const QRectF drawn = OnboardingWelcomeStep::nodeBounds(i, farthest).translated(frame.topLeft());
      QVERIFY2(QRectF(welcome->diagram()->rect()).contains(drawn), qPrintable(OnboardingWelcomeStep::agents().at(i).name));
    }
  }

  void loopsRunOnlyWhileShown() {
    Onboarding o;
    auto* welcome = qobject_cast<OnboardingWelcomeStep*>(o.view->stepContent());
    QVERIFY(welcome);
    QVERIFY(welcome->animation().isLoopRunning());
    o.clock.advance(1200);
    QVERIFY(welcome->animation().flags().showHub);
    o.view->hide();
    // Checked without turning the event loop: hiding has to stop the loop and reset its flags at
    // once.
    QVERIFY(!welcome->animation().isLoopRunning());
    QCOMPARE(welcome->animation().flags(), WelcomeStepAnimation::Flags());
    QCOMPARE(o.clock.pendingCount(), 0);  // a hidden onboarding runs no timer
    o.view->show();
    QVERIFY(welcome->animation().isLoopRunning());

    // A QPointer turns null when its widget is deleted, which tells a discarded step from one that
    // is merely hidden.
    QPointer<QWidget> first = welcome;
    o.view->goNext();
    o.view->goNext();
    QTRY_VERIFY(!first);  // discarded
    auto* agents = qobject_cast<OnboardingAgentsStep*>(o.view->stepContent());
    QVERIFY(agents && agents->animation().isLoopRunning());
    // Exactly one pending timer means that the agents step runs its loop and the welcome step left
    // none behind.
    QCOMPARE(o.clock.pendingCount(), 1);
    // Moves 5700 ms on in the agents loop, enough for the demo to go from entry 0 to entry 1.
    o.clock.advance(5000 + 700);
    QCOMPARE(agents->animation().state().currentAgentDemo, 1);
    o.view->goNext();
    QTRY_VERIFY(!o.view->isChangingStep());
    auto* ready = qobject_cast<OnboardingReadyStep*>(o.view->stepContent());
    QVERIFY(ready && ready->animation().isLoopRunning());
    QCOMPARE(o.clock.pendingCount(), 1);  // the agents loop is gone
    o.view->goBack();
    QTRY_VERIFY(!o.view->isChangingStep());
    agents = qobject_cast<OnboardingAgentsStep*>(o.view->stepContent());
    QCOMPARE(agents->animation().state().currentAgentDemo, 0);  // from the first entry again
  }

  // Finishing stores the flag, and the next start opens the main window;
  // leaving earlier stores nothing.
  void completionIsStoredOnlyAtTheEnd() {
    // One home and clock serve all three starts below, so what one start stores is what the next
    // one reads.
    test::TempHome home;
    ManualClock clock;
    {
      // The scope stands for one run of the program: the app is destroyed at its end, before the
      // view model it points to.
      AppViewModel vm(std::make_unique<AgentStore>());
      vm.setHasCompletedOnboarding(false);
      KorvantisApp app(&vm, &clock);
      app.show();
      QVERIFY(app.showsOnboarding());
      auto* view = app.window()->findChild<OnboardingView*>();
      QVERIFY(view);
      view->goNext();
      view->goNext();
    }
    {
      AppViewModel vm(std::make_unique<AgentStore>());
      QVERIFY(!vm.hasCompletedOnboarding());  // quitting half-way stored nothing
      KorvantisApp app(&vm, &clock);
      app.show();
      auto* view = app.window()->findChild<OnboardingView*>();
      QVERIFY(view);
      QCOMPARE(view->step(), 0);
      for (int i = 0; i < 3; ++i) view->goNext();
      view->finishButton()->click();
      // The flag must be set by the click itself, while the main window's content may appear a
      // little later.
      QVERIFY(vm.hasCompletedOnboarding());
      QTRY_VERIFY(app.contentView());
    }
    QSettings settings(QStringLiteral("Korvantis"), QStringLiteral("Korvantis"));
    QCOMPARE(settings.value(QStringLiteral("korvantis.onboarding_completed")), QVariant(true));
    AppViewModel vm(std::make_unique<AgentStore>());
    QVERIFY(vm.hasCompletedOnboarding());
    KorvantisApp app(&vm, &clock);
    // No show() is needed here: the choice between onboarding and main content is made when the
    // app is constructed.
    QVERIFY(app.contentView());
    QVERIFY(!app.showsOnboarding());
  }

  void helpGuideTexts_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("sendTip");
    QTest::newRow("en") << true << QStringList{"QUICK START", "MODES", "TIPS"} << "Or use Ctrl+↩ to send";
    QTest::newRow("ru") << false << QStringList{"БЫСТРЫЙ СТАРТ", "РЕЖИМЫ", "СОВЕТЫ"} << "Или используй Ctrl+↩ для отправки";
  }
  void helpGuideTexts() {
    QFETCH(bool, english);
    QFETCH(QStringList, titles);
    QFETCH(QString, sendTip);
    const AppLanguage lang = english ? AppLanguage::en : AppLanguage::ru;
    HelpGuideView guide(lang);
    // The guide shows its section titles in capitals, while sections() keeps them in ordinary
    // case, as the "Quick Start" check below shows.
    QCOMPARE(guide.shownSectionTitles(), titles);
    const QList<HelpGuideView::Section> sections = HelpGuideView::sections(lang);
    QCOMPARE(sections.at(0).title, english ? QStringLiteral("Quick Start") : QStringLiteral("Быстрый старт"));
    QCOMPARE(sections.at(0).rows.size(), 4);
    QCOMPARE(sections.at(1).rows.size(), 3);
    QCOMPARE(sections.at(2).rows.size(), 5);
    QCOMPARE(sections.at(0).rows.at(2).description, sendTip);
    QCOMPARE(sections.at(2).rows.at(1).title, QStringLiteral("Ctrl+K"));
    QCOMPARE(sections.at(1).rows.at(2).title, QStringLiteral("Flow"));
    // The same names in both languages.
    QStringList fixed;
    for (const auto& row : sections.at(1).rows) fixed << row.title;
    for (const auto& row : sections.at(2).rows) fixed << row.title;
    QCOMPARE(fixed, QStringList({"Auto", "Team / Debate", "Flow", "/help", "Ctrl+K", "Drag & Drop", "Preview", "Git"}));
    QStringList texts;
    for (QLabel* label : guide.findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.contains(english ? QStringLiteral("Quick start & tips") : QStringLiteral("Быстрый старт и советы")));
    QVERIFY(texts.contains(english ? QStringLiteral("Help") : QStringLiteral("Помощь")));
    // Joins all the labels to make sure that none shows the Mac Command key sign; shortcuts are
    // written with Ctrl.
    QVERIFY(!texts.join(QString()).contains(QChar(0x2318)));
  }

  // The close button writes false to its host, and only that; embedded
  // without a host it does nothing.
  void helpGuideClose() {
    QList<bool> writes;
    HelpGuideView guide(AppLanguage::en, [&writes](bool presented) { writes << presented; });
    guide.closeButton()->click();
    guide.closeButton()->click();
    // Two clicks give two writes: the guide neither remembers that it was closed nor disables its
    // button, so the host must accept repeated false values.
    QCOMPARE(writes, (QList<bool>{false, false}));
    HelpGuideView embedded(AppLanguage::en);
    embedded.resize(700, 300);
    embedded.closeButton()->click();  // nothing to close
    // The preferred size stays 420 × 540 although the guide was just resized to 700 × 300.
    QVERIFY(embedded.sizeHint() == QSize(420, 540));
  }

  // The top bar's help button opens the guide below it, once; the guide's
  // close closes it.
  void helpPopupFromTheTopBar() {
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setAppLanguage(AppLanguage::en);
    // Declared after the view model so that the window goes first and its content never outlives
    // the model.
    SkeletonWindow window;
    auto* view = new ContentView(&vm);
    window.setMainArea(view);
    window.show();
    auto* panel = window.findChild<ContentViewMainPanel*>();
    QVERIFY(panel);
    panel->topBar()->helpButton()->click();
    QPointer<HelpGuidePopup> popup = panel->helpPopup();
    QVERIFY(popup && popup->isVisible());
    QCOMPARE(popup->size(), QSize(420, 540));
    QCOMPARE(popup->guide()->language(), AppLanguage::en);
    // The button's lower left corner on the screen; the popup's top may not lie above it.
    const QPoint below = panel->topBar()->helpButton()->mapToGlobal(QPoint(0, panel->topBar()->helpButton()->height()));
    QVERIFY(popup->geometry().top() >= below.y());
    panel->topBar()->helpButton()->click();
    QCOMPARE(panel->helpPopup(), popup.data());  // still the one
    popup->guide()->closeButton()->click();
    // Closing has to delete the popup, not just hide it, and the deletion may come on a later turn
    // of the event loop.
    QTRY_VERIFY(!popup);
  }

  void bannerStateOrder_data() {
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("state");
    using S = UpdateBannerView::State;
    QTest::newRow("available") << false << false << false << int(S::available);
    QTest::newRow("error") << false << false << true << int(S::error);
    QTest::newRow("downloading over error") << false << true << true << int(S::downloading);
    QTest::newRow("installed over all") << true << true << true << int(S::installed);
    QTest::newRow("installed") << true << false << false << int(S::installed);
  }
  void bannerStateOrder() {
    QFETCH(bool, ready);
    QFETCH(bool, downloading);
    QFETCH(bool, error);
    QFETCH(int, state);
    // Installed wins over downloading, downloading over error, and available is what remains when
    // no flag is set: false, true, true gives downloading.
    QCOMPARE(int(UpdateBannerView::stateFor(ready, downloading, error)), state);
  }

  void bannerTexts() {
    // The percentage is cut, not rounded: 0.999 is 99.9 and shows as 99%, so 100% appears only at
    // the full value.
    QCOMPARE(UpdateBannerView::percentText(0.999), QStringLiteral("99%"));
    QCOMPARE(UpdateBannerView::percentText(1.0), QStringLiteral("100%"));
    QCOMPARE(UpdateBannerView::percentText(0), QStringLiteral("0%"));
    // With no version its place stays empty but the spaces around it remain: two in the middle in
    // English, one at the end in Russian.
    QCOMPARE(UpdateBannerView::availableText(std::nullopt, AppLanguage::en), QStringLiteral("New version  available"));
    QCOMPARE(UpdateBannerView::availableText(std::nullopt, AppLanguage::ru), QStringLiteral("Доступна новая версия "));
    QCOMPARE(UpdateBannerView::availableText(QStringLiteral("2.1"), AppLanguage::en), QStringLiteral("New version 2.1 available"));
  }

  // Skip and close hide the banner; closing a failure also dismisses it.
  void bannerButtons() {
    test::TempHome home;
    UpdateManager::Setup setup;
    // Keeps the install folder inside the temporary home, away from a real installation.
    setup.installFolder = home.path() + QStringLiteral("/opt/Korvantis");
    UpdateManager manager(setup);
    // The banner takes the manager by reference and follows its changes, so the manager is
    // declared first and outlives it.
    UpdateBannerView banner(manager, AppLanguage::en);
    manager.setIsUpdateAvailable(true);
    QCOMPARE(banner.state(), UpdateBannerView::State::available);
    QCOMPARE(banner.mainButton()->text(), QStringLiteral("Update"));
    QCOMPARE(banner.skipButton()->text(), QStringLiteral("Skip"));
    banner.skipButton()->click();
    QVERIFY(!manager.isUpdateAvailable());
    manager.setIsUpdateAvailable(true);
    banner.closeButton()->click();
    QVERIFY(!manager.hasBannerState());
    manager.setIsUpdateAvailable(true);
    manager.setUpdateError(QStringLiteral("Download failed"));
    // The update is still marked as available, yet the error takes over the text and turns the
    // main button into Retry.
    QCOMPARE(banner.state(), UpdateBannerView::State::error);
    QCOMPARE(banner.label()->text(), QStringLiteral("Download failed"));
    QCOMPARE(banner.mainButton()->text(), QStringLiteral("Retry"));
    // The banner itself is never shown in this test, so isVisible() would be false for any button;
    // isHidden() tells whether this one was hidden explicitly.
    QVERIFY(banner.skipButton()->isHidden());
    banner.closeButton()->click();
    QVERIFY(!manager.updateError());
    QVERIFY(!manager.hasBannerState());
    banner.setLanguage(AppLanguage::ru);
    manager.setIsUpdateAvailable(true);
    QCOMPARE(banner.mainButton()->text(), QStringLiteral("Обновить"));
    QCOMPARE(banner.skipButton()->text(), QStringLiteral("Пропустить"));
  }

  // The main panel shows the banner only while there is something to report.
  void mainPanelShowsTheBanner() {
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    SkeletonWindow window;
    window.setMainArea(new ContentView(&vm));
    window.show();
    auto* panel = window.findChild<ContentViewMainPanel*>();
    QVERIFY(panel);
    // This manager is shared by the whole process, unlike the local one in the button test, so its
    // state would carry over into later tests.
    UpdateManager& shared = UpdateManager::shared();
    QVERIFY(!panel->showsUpdateBanner());
    shared.setIsUpdateAvailable(true);
    // Checked without turning the event loop: the panel must react during the setter call.
    QVERIFY(panel->showsUpdateBanner());
    QCOMPARE(panel->updateBanner()->state(), UpdateBannerView::State::available);
    // Tests that the banner goes away and also leaves the shared manager as it was found.
    shared.setIsUpdateAvailable(false);
    QVERIFY(!panel->showsUpdateBanner());
  }
};

QTEST_MAIN(OnboardingViewsTest)
#include "tst_onboarding_views.moc"
