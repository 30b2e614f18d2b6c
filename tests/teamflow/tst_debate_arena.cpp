// The debate arena's states with stand-in web pages: the header, one panel
// per page with its dot, name and crown, the losers leaving the row over
// 0.8 s, a winner without a panel that empties nothing, new inputs that
// reload no page, later debates that take the web views made before, and
// the shown window handing the arena its latest inputs.
#include "preview/device_frame_view.h"
#include "preview/live_preview_window.h"
#include "preview/preview_window_controller.h"
#include "preview/web_preview_panel.h"
#include "model/app_support.h"
#include "support/event_counter.h"
#include "support/stand_in_web_pages.h"
#include "support/temp_home.h"
#include "teamflow/debate_arena_view.h"
#include "ui/window/theme.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace korvantis;
using namespace korvantis::test;

namespace {

const QList<DebateAgentPanel> kThree{{QStringLiteral("Claude"), QStringLiteral("<p>a</p>")},
                                     {QStringLiteral("Codex"), QStringLiteral("<p>b</p>")},
                                     {QStringLiteral("Qwen"), QStringLiteral("<p>c</p>")}};

int visiblePanels(const DebateArenaView& arena) {
  int n = 0;
  for (QWidget* w : arena.findChildren<QWidget*>(QStringLiteral("arenaPanel")))
    n += w->isVisibleTo(&arena) ? 1 : 0;
  return n;
}

// The names over the visible panels.
QStringList visibleLabels(const DebateArenaView& arena) {
  QStringList names;
  for (QWidget* panel : arena.findChildren<QWidget*>(QStringLiteral("arenaPanel")))
    if (panel->isVisibleTo(&arena))
      for (QLabel* label : panel->findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->text().at(0).isLetter()) names << label->text();
  return names;
}

}  // namespace

class DebateArenaTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void headerAndEmptyRow() {
    TempHome home;
    StandInWebPages pages;
    DebateArenaView arena({}, std::nullopt, WebDeviceFrame::desktop);
    QCOMPARE(arena.titleText(), QStringLiteral("Арена дебатов"));
    QVERIFY(arena.shownPanelNames().isEmpty());
    openSettings()->setValue(QStringLiteral("appLanguage"), QStringLiteral("en"));
    arena.refreshTitle();
    QCOMPARE(arena.titleText(), QStringLiteral("Debate Arena"));
    arena.setInputs(kThree, QStringLiteral("Codex"), WebDeviceFrame::desktop);
    QCOMPARE(arena.titleText(), QStringLiteral("Winner: Codex"));
  }

  void losersLeaveTheRow() {
    TempHome home;
    StandInWebPages pages;
    DebateArenaView arena(kThree, std::nullopt, WebDeviceFrame::desktop);
    arena.resize(900, 550);
    arena.show();
    QVERIFY(QTest::qWaitForWindowExposed(&arena));
    QCOMPARE(pages.made.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
      const DebateArenaView::PanelLook look = arena.panelLook(i);
      QVERIFY(!look.winner && !look.loser && !look.crown);
      QCOMPARE(look.dot, theme::rgb(0.0, 0.478, 1.0));
    }
    QCOMPARE(visiblePanels(arena), 3);

    arena.setInputs(kThree, QStringLiteral("Codex"), WebDeviceFrame::desktop);
    QCOMPARE(arena.titleText(), QStringLiteral("Победитель: Codex"));
    QCOMPARE(arena.shownPanelNames(), QStringList{"Codex"});
    const DebateArenaView::PanelLook winner = arena.panelLook(1);
    QVERIFY(winner.winner && winner.crown && !winner.collapsed);
    QCOMPARE(winner.outlineWidth, 2.0);
    QCOMPARE(winner.dot, theme::green());
    const DebateArenaView::PanelLook loser = arena.panelLook(0);
    QVERIFY(loser.loser && !loser.crown && loser.collapsed);
    QCOMPARE(loser.name, theme::muted());
    // The losers leave as pictures, over 0.8 s; the winner takes the row.
    QVariantAnimation* collapse = arena.collapseAnimation();
    QCOMPARE(collapse->state(), QAbstractAnimation::Running);
    QCOMPARE(collapse->duration(), 800);
    QCOMPARE(visiblePanels(arena), 1);
    collapse->setCurrentTime(800);
    QTRY_COMPARE(collapse->state(), QAbstractAnimation::Stopped);
    QCoreApplication::processEvents();
    QWidget* winnerPanel = arena.page(1)->parentWidget();
    QVERIFY(winnerPanel->width() > 800);
    // The same debaters again: no page is made or loaded anew.
    const int loads = int(pages.made.at(1).page->loads.size());
    arena.setInputs(kThree, QStringLiteral("Codex"), WebDeviceFrame::iphone);
    QCOMPARE(pages.made.size(), 3);
    QCOMPARE(int(pages.made.at(1).page->loads.size()), loads);
    // A new frame reaches every page; the panel draws no device around the
    // page, which fills it under the header and shows no scroll bars.
    for (qsizetype i = 0; i < 3; ++i) {
      QCOMPARE(arena.page(i)->deviceFrame(), WebDeviceFrame::iphone);
      QVERIFY(!arena.page(i)->scrollBarsShown());
    }
    QVERIFY(arena.findChildren<DeviceFrameView*>().isEmpty());
    // No winner: everyone is back.
    arena.setInputs(kThree, std::nullopt, WebDeviceFrame::iphone);
    QCOMPARE(arena.shownPanelNames().size(), 3);
    QCOMPARE(visiblePanels(arena), 3);
  }

  // The next debate (its debaters arriving one by one) takes the panels
  // and web views of the one before: it makes a web view only for a
  // debater more than the arena ever had; panels beyond the debaters hide.
  void laterDebatesReuseTheWebViews() {
    TempHome home;
    StandInWebPages pages;
    DebateArenaView arena(kThree, QStringLiteral("Codex"), WebDeviceFrame::desktop);
    arena.resize(900, 550);
    arena.show();
    QVERIFY(QTest::qWaitForWindowExposed(&arena));
    pages.finishLoads();
    QCOMPARE(pages.made.size(), 3);

    const QList<DebateAgentPanel> next{{QStringLiteral("Gemini"), QStringLiteral("<p>g</p>")}};
    arena.setInputs(next, std::nullopt, WebDeviceFrame::desktop);
    QCOMPARE(pages.made.size(), 3);
    QCOMPARE(arena.titleText(), QStringLiteral("Арена дебатов"));
    QCOMPARE(arena.shownPanelNames(), QStringList{"Gemini"});
    QCOMPARE(visiblePanels(arena), 1);
    QCOMPARE(arena.collapseAnimation()->state(), QAbstractAnimation::Stopped);
    QCOMPARE(arena.page(1), nullptr);
    const DebateArenaView::PanelLook look = arena.panelLook(0);
    QVERIFY(!look.winner && !look.loser && !look.crown);
    QCOMPARE(visibleLabels(arena), (QStringList{"Gemini"}));
    // The reused page takes the new debater's content into the page it
    // has (by script), with no load.
    FakeWebPage& first = *pages.made.at(0).page;
    const int loads = int(first.loads.size());
    QCOMPARE(arena.page(0)->coordinator().lastHTML(), QStringLiteral("<p>g</p>"));
    QVERIFY(arena.page(0)->coordinator().isLoaded());
    // As into a new panel: the page starts over, then takes the content.
    QCOMPARE(first.scripts.mid(first.scripts.size() - 2),
             (QStringList{QStringLiteral("startOver();"), QStringLiteral("updateContent('<p>g</p>');")}));
    // The hidden panels' pages are left alone.
    const int hiddenScripts = int(pages.made.at(2).page->scripts.size());

    QList<DebateAgentPanel> four = next;
    for (const QString& name : {QStringLiteral("Qwen"), QStringLiteral("Claude"), QStringLiteral("Codex")})
      four.append({name, QStringLiteral("<p>%1</p>").arg(name)});
    arena.setInputs(four.mid(0, 2), std::nullopt, WebDeviceFrame::desktop);
    QCOMPARE(int(pages.made.at(2).page->scripts.size()), hiddenScripts);
    const int firstScripts = int(first.scripts.size());
    arena.setInputs(four, QStringLiteral("Claude"), WebDeviceFrame::desktop);
    QCOMPARE(pages.made.size(), 4);
    // A panel that stays keeps its page as it is.
    QCOMPARE(int(first.scripts.size()), firstScripts);
    QCOMPARE(int(first.loads.size()), loads);
    QCOMPARE(arena.shownPanelNames(), QStringList{"Claude"});
    QCOMPARE(visiblePanels(arena), 1);
    QVERIFY(arena.panelLook(2).crown);
  }

  // The window the arena shows in flushes at most once a frame, however
  // often its parts ask (each web view asks whenever its page draws), and
  // a flush asked for too soon comes with the next frame.
  void theWindowFlushesAtMostOnceAFrame() {
    TempHome home;
    StandInWebPages pages;
    QWidget window;
    window.resize(900, 550);
    auto* layout = new QVBoxLayout(&window);
    int flushes = 0;
    EventCounter counter(&window, QEvent::UpdateRequest, &flushes);
    auto* arena = new DebateArenaView(kThree, std::nullopt, WebDeviceFrame::desktop, &window);
    layout->addWidget(arena);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* page = pages.made.at(0).widget;
    int arriving = 0;
    EventCounter before(&window, QEvent::UpdateRequest, &arriving);
    QElapsedTimer clock;
    clock.start();
    flushes = 0;
    int asked = 0;
    while (clock.elapsed() < 160) {
      page->update();
      ++asked;
      QCoreApplication::processEvents();
    }
    QVERIFY2(asked > 40, qPrintable(QString::number(asked)));
    QVERIFY2(flushes >= 3 && flushes <= 160 / 16 + 2, qPrintable(QString::number(flushes)));
    QVERIFY2(arriving > flushes, qPrintable(QString::number(arriving)));
    // The last one is not lost.
    int painted = 0;
    EventCounter paints(page, QEvent::Paint, &painted);
    page->update();
    QTRY_VERIFY(painted > 0);
  }

  // The window's flush (slow with web views drawn in software) does not
  // follow at once the work that asked for it: it waits for a turn of the
  // event loop of its own, and then comes.
  void theFlushWaitsForATurnOfItsOwn() {
    TempHome home;
    StandInWebPages pages;
    QWidget window;
    window.resize(900, 550);
    auto* layout = new QVBoxLayout(&window);
    int flushes = 0;
    EventCounter counter(&window, QEvent::UpdateRequest, &flushes);
    layout->addWidget(new DebateArenaView(kThree, std::nullopt, WebDeviceFrame::desktop, &window));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);  // past the frame of any flush before
    flushes = 0;
    int painted = 0;
    QWidget* page = pages.made.at(0).widget;
    EventCounter paints(page, QEvent::Paint, &painted);
    page->update();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(flushes, 0);
    QCOMPARE(painted, 0);
    QTRY_COMPARE(flushes, 1);
    QCOMPARE(painted, 1);
  }

  void aWinnerWithoutAPanelEmptiesNothing() {
    TempHome home;
    StandInWebPages pages;
    DebateArenaView arena(kThree, std::nullopt, WebDeviceFrame::desktop);
    arena.resize(900, 550);
    arena.show();
    QVERIFY(QTest::qWaitForWindowExposed(&arena));
    // Letter case counts: "codex" names no panel.
    arena.setInputs(kThree, QStringLiteral("codex"), WebDeviceFrame::desktop);
    QCOMPARE(arena.titleText(), QStringLiteral("Победитель: codex"));
    QCOMPARE(arena.shownPanelNames(), (QStringList{"Claude", "Codex", "Qwen"}));
    QCOMPARE(visiblePanels(arena), 3);
    QCOMPARE(arena.collapseAnimation()->state(), QAbstractAnimation::Stopped);
    for (qsizetype i = 0; i < 3; ++i) QVERIFY(!arena.panelLook(i).crown && !arena.panelLook(i).loser);
  }

  // In the shown window the arena takes new inputs in a turn of the event
  // loop after theirs: the latest of those that came meanwhile, and none
  // that a later showing of the arena (the window closed by the user and
  // brought back) has overtaken.
  void theShownArenaTakesTheLatestInputs() {
    TempHome home;
    StandInWebPages pages;
    PreviewWindowController& controller = PreviewWindowController::shared();
    controller.resetForTesting();
    LivePreviewWindow windows(controller);
    controller.showDebateArena(kThree.mid(0, 1), std::nullopt, WebDeviceFrame::desktop);
    QVERIFY(QTest::qWaitForWindowExposed(windows.window()));
    auto* arena = qobject_cast<DebateArenaView*>(windows.content());
    QVERIFY(arena);
    controller.showDebateArena(kThree.mid(0, 2), std::nullopt, WebDeviceFrame::desktop);
    controller.showDebateArena(kThree, std::nullopt, WebDeviceFrame::desktop);
    QCOMPARE(arena->shownPanelNames(), QStringList{"Claude"});
    QTRY_COMPARE(arena->shownPanelNames(), (QStringList{"Claude", "Codex", "Qwen"}));

    controller.showDebateArena(kThree, QStringLiteral("Codex"), WebDeviceFrame::desktop);
    windows.window()->close();
    controller.showDebateArena(kThree.mid(2), std::nullopt, WebDeviceFrame::desktop);
    QCOMPARE(windows.content(), arena);
    QCOMPARE(arena->shownPanelNames(), QStringList{"Qwen"});
    QTest::qWait(50);
    QCOMPARE(arena->shownPanelNames(), QStringList{"Qwen"});
    QCOMPARE(arena->titleText(), debateArenaTitle(std::nullopt, appLanguageCurrent()));
    controller.resetForTesting();
  }

  void hiddenArenaCollapsesAtOnce() {
    TempHome home;
    StandInWebPages pages;
    DebateArenaView arena(kThree, QStringLiteral("Qwen"), WebDeviceFrame::desktop);
    QCOMPARE(arena.shownPanelNames(), QStringList{"Qwen"});
    QCOMPARE(arena.collapseAnimation()->state(), QAbstractAnimation::Stopped);
    QCOMPARE(visiblePanels(arena), 1);
  }
};

QTEST_MAIN(DebateArenaTest)
#include "tst_debate_arena.moc"
