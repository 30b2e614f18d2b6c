// The debate arena's states with stand-in web pages: the header, one panel
// per page with its dot, name and crown, the losers leaving the row over
// 0.8 s, a winner without a panel that empties nothing, and new inputs that
// reload no page.
#include "preview/device_frame_view.h"
#include "preview/web_preview_panel.h"
#include "model/app_support.h"
#include "support/stand_in_web_pages.h"
#include "support/temp_home.h"
#include "teamflow/debate_arena_view.h"
#include "ui/window/theme.h"

#include <QLabel>
#include <QSettings>
#include <QTest>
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
    QWidget* winnerPanel = arena.page(1)->parentWidget()->parentWidget();
    QVERIFY(winnerPanel->width() > 800);
    // The same debaters again: no page is made or loaded anew.
    const int loads = int(pages.made.at(1).page->loads.size());
    arena.setInputs(kThree, QStringLiteral("Codex"), WebDeviceFrame::iphone);
    QCOMPARE(pages.made.size(), 3);
    QCOMPARE(int(pages.made.at(1).page->loads.size()), loads);
    // A new frame redraws every page inside it.
    for (qsizetype i = 0; i < 3; ++i) QCOMPARE(arena.page(i)->deviceFrame(), WebDeviceFrame::iphone);
    QCOMPARE(qobject_cast<DeviceFrameView*>(arena.page(1)->parentWidget())->frame(), WebDeviceFrame::iphone);
    // No winner: everyone is back.
    arena.setInputs(kThree, std::nullopt, WebDeviceFrame::iphone);
    QCOMPARE(arena.shownPanelNames().size(), 3);
    QCOMPARE(visiblePanels(arena), 3);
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
