// The window's small shared views, offscreen: confetti, the task row and its
// ring, placeholders, the thinking indicator, agent rows and the section card,
// and the symbol pixmaps kept for the next start.
#include "base/clock.h"
#include "base/frame_step.h"
#include "base/ids.h"
#include "model/app_support.h"
#include "support/temp_home.h"
#include "ui/window/agent_row.h"
#include "ui/window/api_agent_rows.h"
#include "ui/window/circular_progress.h"
#include "ui/window/confetti_view.h"
#include "ui/window/empty_state_view.h"
#include "ui/window/mini_task_row.h"
#include "ui/window/sidebar_section.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/thinking_indicator_view.h"
#include "ui/window/window_widgets.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

using namespace korvantis;

namespace {

// The task started 10 s before the clock's present time and is expected to take 100 s, so a row
// that reckons its progress from time starts at 0.1.
TaskItem runningTask(const ManualClock& clock) {
  TaskItem t;
  t.id = newUuid();
  t.text = QStringLiteral("Сделай & проверь");
  t.agent = LocalAgent::builtInAgents().first();
  t.createdAt = clock.now().addSecs(-10);
  t.startedAt = clock.now().addSecs(-10);
  t.state = TaskState::running;
  t.expectedDuration = 100;
  return t;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  // Counting starts here, so tests first let the widget show and settle; otherwise its first paint
  // would be counted as well.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // The event is passed on, so the widget still paints as it would without the counter.
    return false;
  }
};

}  // namespace

// Views that are handed a ManualClock move only when a test advances it, which makes exact times
// testable. Where a view gets no clock, as the ring in progressRingRepaintsVisibleSteps, the test
// waits in real time.
class SmallViewsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void confettiBurstAndReset() {
    ManualClock clock;
    // A fixed seed makes the burst the same on every run, so a failure can be repeated.
    QRandomGenerator random(42);
    const QList<QColor> palette = {Qt::red, Qt::green};
    ConfettiView view(palette, &clock, &random);
    QSignalSpy changed(&view, &ConfettiView::triggerChanged);
    view.setTrigger(true);
    QCOMPARE(view.particles().size(), 40);
    // The particles are random, so only the ranges are checked: positions as a share of the width,
    // delays up to 0.4 s, and a shape index from 0 to 2.
    for (const auto& p : view.particles()) {
      QVERIFY(p.x >= 0.05 && p.x <= 0.95);
      QVERIFY(p.size >= 4 && p.size <= 9);
      QVERIFY(p.rotation >= 180 && p.rotation <= 720);
      QVERIFY(p.delay >= 0 && p.delay <= 0.4);
      QVERIFY(p.shape >= 0 && p.shape <= 2);
      QVERIFY(palette.contains(p.color));
    }
    QVERIFY(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    // The reset comes at exactly 3000 ms: at 2999 the burst is still on, and one millisecond later
    // it has cleared itself.
    clock.advance(2999);
    QVERIFY(view.trigger());
    clock.advance(1);
    QVERIFY(!view.trigger());
    QVERIFY(view.particles().isEmpty());
    // One change came from setTrigger(true) and one from the reset, which reports itself just as a
    // caller's change does.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.last().first().toBool(), false);
  }

  // Switching the trigger off does not cancel the reset already under way. The first burst starts
  // at 0 and the second at 1000 ms, so the reset due at 3000 ms ends the second after only 2000
  // ms.
  void confettiWithoutPaletteIsWhiteAndAnEarlierResetEndsALaterBurst() {
    ManualClock clock;
    QRandomGenerator random(7);
    ConfettiView view({}, &clock, &random);
    view.setTrigger(true);
    for (const auto& p : view.particles()) QCOMPARE(p.color, QColor(Qt::white));
    clock.advance(1000);
    view.setTrigger(false);
    view.setTrigger(true);
    clock.advance(2000);  // the first burst's reset
    QVERIFY(!view.trigger());
    QVERIFY(view.particles().isEmpty());
  }

  // A frame of the fall repaints only the particles' rectangles: whatever a
  // particle paints, turned and faded, must lie inside its rectangle, or it
  // would leave trails and cut edges on the panel.
  void confettiPaintsOnlyInsideItsParticlesRects() {
    ManualClock clock;
    QRandomGenerator random(11);
    ConfettiView view({Qt::red, Qt::yellow, Qt::cyan}, &clock, &random);
    view.resize(700, 500);
    view.setTrigger(true);
    auto* fall = view.findChild<QVariantAnimation*>();
    QVERIFY(fall);
    for (const int ms : {0, 250, 700, 1300, 2000, 2500}) {
      // The animation is set to each time by hand, and no events run inside the loop, so the frame
      // drawn belongs to exactly that time.
      fall->setCurrentTime(ms);
      QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      // DrawChildren alone leaves out the window background, so every pixel that is not
      // transparent was painted by the view itself.
      view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
      QRegion allowed;
      for (const auto& particle : view.particles())
        allowed += ConfettiView::particleRect(particle, ms / 1000.0, view.size());
      // The rectangles are reckoned for the same moment as the frame, in seconds: 250 ms is passed
      // as 0.25.
      int painted = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          if (qAlpha(image.pixel(x, y)) == 0) continue;
          ++painted;
          if (!allowed.contains(QPoint(x, y))) QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) at %3 ms").arg(x).arg(y).arg(ms)));
        }
      // Without this, a view that painted nothing would pass. The check is made at 700 ms because
      // the longest delay is 0.4 s, so no particle is still waiting to start; an earlier or later
      // frame may rightly be empty.
      if (ms == 700) QVERIFY(painted > 0);  // the burst is under way
    }
  }

  void miniTaskRowByState() {
    test::TempHome home;
    ManualClock clock;
    MiniTaskRow row(&clock);
    row.resize(260, 50);
    row.show();
    TaskItem t = runningTask(clock);
    int retries = 0;
    row.setItem(t, true, [&] { ++retries; });
    QVERIFY(row.showsProgressRing());
    QVERIFY(row.showsProgressBar());
    QVERIFY(!row.showsRetry());  // only a failed task keeps its retry
    QCOMPARE(row.stateText(), QStringLiteral("В работе"));
    // 10 s of the expected 100 have passed.
    QCOMPARE(row.ring()->progress(), 0.1);
    clock.advance(5000);  // the once-a-second tick moves the ring on
    // Now it is 15 s of 100. Nothing called setItem in between, so the row's own tick did this.
    QCOMPARE(row.ring()->progress(), 0.15);
    row.hide();
    // Taken after the hide, so a row that went on scheduling ticks while hidden would raise the
    // count.
    const int waiting = clock.pendingCount();
    clock.advance(3000);
    QCOMPARE(row.ring()->progress(), 0.15);  // no tick while hidden
    QVERIFY(clock.pendingCount() <= waiting);

    t.state = TaskState::failed;
    // 187 s is three minutes and seven seconds, the "3m 7s" expected below.
    t.finishedAt = t.startedAt->addSecs(187);
    row.setItem(t, false, [&] { ++retries; });
    QVERIFY(!row.showsProgressRing());
    QVERIFY(!row.showsProgressBar());
    QCOMPARE(row.elapsedText(), QStringLiteral("3m 7s"));
    QVERIFY(row.showsRetry());
    row.retryButton()->click();
    QCOMPARE(retries, 1);
    QCOMPARE(row.retryButton()->accessibleName(), QStringLiteral("Retry task"));
    QCOMPARE(row.retryButton()->toolTip(), QStringLiteral("Повторить задачу"));

    t.state = TaskState::done;
    // The retry callback is passed here too, so it is the state and not the callback that removes
    // the button.
    row.setItem(t, false, [&] { ++retries; });
    QVERIFY(!row.showsRetry());
    t.state = TaskState::queued;
    // The start time stays set, so the empty elapsed text comes from the queued state and not from
    // a lack of times.
    t.finishedAt.reset();
    row.setItem(t, false, {});
    QVERIFY(!row.showsProgressRing());
    QCOMPARE(row.elapsedText(), QString());
  }

  // A running task's progress creeps on with every piece of its output: the
  // ring eases and the bar grows at the clock's frame steps, so the row is
  // painted in the passes of the other views that move then, not once more
  // at each piece's own time.
  void miniTaskRowPaintsProgressAtFrameSteps() {
    test::TempHome home;
    ManualClock clock;
    MiniTaskRow row(&clock);
    row.resize(260, 50);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    TaskItem t = runningTask(clock);
    t.progress = 0.1;
    row.setItem(t, false, {});
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    // Qt sends a top-level widget an UpdateRequest when a paint pass is due. The row is its own
    // window here, so the filter sees its passes and notes the time of each that falls between two
    // frame steps.
    struct Passes : QObject {
      const ManualClock* clock = nullptr;
      QList<qint64> offStep;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest && clock->monotonicMs() % FrameStep::kStepMs != 0)
          offStep << clock->monotonicMs();
        return false;
      }
    } passes;
    passes.clock = &clock;
    // Installed only after the row was shown and settled, as the first passes come when the window
    // system wants them.
    row.installEventFilter(&passes);
    PaintCounter ringPaints(row.ring());
    // A piece every 7 ms for half a second, each moving the ring by a
    // degree and a half and the bar by a pixel.
    for (int ms = 1; ms <= 500; ++ms) {
      // Time moves by single milliseconds with the events handled after each. A longer stride
      // would run several timers before any paint and hide at which millisecond the pass was asked
      // for.
      clock.advance(1);
      if (ms % 7 == 0) {
        // 71 pieces arrive in the 500 ms and bring the progress from 0.1 to 0.384; each adds 0.004
        // of a turn, which is 1.44 degrees.
        t.progress += 0.004;
        row.setItem(t, false, {});
      }
      QCoreApplication::processEvents();
    }
    // The last piece comes at 497 ms, so its easing gets its full length plus one step to reach
    // the end.
    for (int ms = 0; ms <= CircularProgress::kEaseMs + FrameStep::kStepMs; ++ms) {
      clock.advance(1);
      QCoreApplication::processEvents();
    }
    QCOMPARE(row.ring()->shownProgress(), row.ring()->progress());
    QVERIFY(!row.ring()->isAnimating());
    // If the ring never painted, the list of stray passes would be empty as well and prove
    // nothing.
    QVERIFY(ringPaints.paints > 0);
    QVERIFY2(passes.offStep.isEmpty(), qPrintable(QStringLiteral("passes at %1 ms").arg(passes.offStep.value(0))));
  }

  // A scroll bar is painted again only when what it shows changed: a view
  // that grows and moves by a line changes its range and value by less than
  // a pixel of the handle, which paints nothing.
  void steadyScrollBarPaintsOnlyVisibleChanges_data() {
    // The bar is 300 pixels long over a range of 100000, so a pixel of travel stands for at least
    // 333 units. A line of 20 is far below that, while a tenth, 10000, moves the handle by up to
    // 30 pixels.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("paints");
    QTest::newRow("the range grows by a line") << 50000 << 100020 << 50000 << false;
    QTest::newRow("the value moves by a line") << 50000 << 100000 << 50020 << false;
    // Both the old and the new value are the end of their range, so the handle stays where it was.
    QTest::newRow("the range grows by a page, kept at its end") << 100000 << 100300 << 100300 << false;
    QTest::newRow("the value moves by a tenth") << 50000 << 100000 << 60000 << true;
    QTest::newRow("the value reaches the end") << 50000 << 100000 << 100000 << true;
    // With a range of 0 to 0 the handle has no room to travel, which does change the picture.
    QTest::newRow("nothing left to scroll") << 50000 << 0 << 0 << true;
  }
  void steadyScrollBarPaintsOnlyVisibleChanges() {
    QFETCH(int, from);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(bool, paints);
    SteadyScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100000);
    bar.setPageStep(300);
    bar.setValue(from);
    bar.resize(14, 300);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    // The paints of showing the bar are over by now, so any that is counted comes from the changes
    // below.
    PaintCounter counter(&bar);
    // As a view kept at its bottom does it: the value follows the range.
    if (from == bar.maximum())
      connect(&bar, &QScrollBar::rangeChanged, &bar, [&bar](int, int max) { bar.setValue(max); });
    // setRange also pulls the value into the new range. In the row kept at its end, the connection
    // above has already moved the value when setValue is reached, which then changes nothing.
    bar.setRange(0, maximum);
    bar.setValue(value);
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    // Qt joins several updates into one paint, so the test asks whether there was any paint and
    // not how many.
    QCOMPARE(counter.paints > 0, paints);
  }

  // A long agent name is cut short in the row: the sidebar keeps its width.
  void miniTaskRowCutsALongAgentName() {
    test::TempHome home;
    ManualClock clock;
    MiniTaskRow row(&clock);
    row.resize(260, 50);
    row.show();
    TaskItem t = runningTask(clock);
    // Activating the layout applies what setItem changed, so the width belongs to the item just
    // set.
    const auto widest = [&] {
      row.layout()->activate();
      return row.minimumSizeHint().width();
    };
    row.setItem(t, false, {});
    const int usual = widest();
    t.agent.name = QStringLiteral("Клод Разработчик Полного Цикла Интерфейсов и Бэкенда");
    row.setItem(t, false, {});
    QCOMPARE(widest(), usual);
    QCOMPARE(row.stateText(), QStringLiteral("В работе"));
    // Shown as much as fits, ending in an ellipsis; a short name whole.
    QApplication::processEvents();
    // The label is found by its full text, which stays whole while the shown text is cut. The name
    // is read through the reference to t, so after it is changed below the same lookup finds the
    // new one. Null means that no label carries the name.
    const auto agentLabel = [&] {
      for (ElidedLabel* label : row.findChildren<ElidedLabel*>())
        if (label->fullText() == t.agent.name) return label;
      return static_cast<ElidedLabel*>(nullptr);
    };
    QVERIFY(agentLabel());
    // More than five characters, so that a label cut down to little but the ellipsis does not
    // pass.
    QVERIFY(agentLabel()->text().size() > 5);
    QVERIFY(agentLabel()->text().endsWith(QChar(0x2026)));
    t.agent.name = QStringLiteral("Клод");
    row.setItem(t, false, {});
    QApplication::processEvents();
    QCOMPARE(agentLabel()->text(), QStringLiteral("Клод"));
  }

  // Values outside the range are pulled to its nearer end and not refused: 1.7 becomes 1.0, and -1
  // becomes 0.0.
  void progressRingClamps() {
    CircularProgress ring;
    ring.setProgress(1.7);
    QCOMPARE(ring.progress(), 1.0);
    ring.setProgress(-1);
    QCOMPARE(ring.shownProgress(), 0.0);
  }

  // A running task's progress creeps on with every piece of output: a change
  // too small to see neither animates nor repaints the ring, and a larger
  // one eases there repainted as its arc moves by a degree, not at every
  // frame of the easing.
  void progressRingRepaintsVisibleSteps_data() {
    QTest::addColumn<double>("degrees");
    QTest::addColumn<bool>("animates");
    QTest::newRow("a tenth of a degree") << 0.1 << false;
    QTest::newRow("half a degree") << 0.5 << false;
    QTest::newRow("three degrees") << 3.0 << true;
    QTest::newRow("ninety degrees") << 90.0 << true;
  }
  void progressRingRepaintsVisibleSteps() {
    QFETCH(double, degrees);
    QFETCH(bool, animates);
    QWidget host;
    host.resize(40, 40);
    auto* ring = new CircularProgress(&host);
    ring->setFixedSize(22, 22);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    ring->setProgress(0.25);
    // This ring has no clock, so its easing to the starting point is waited out in real time. The
    // counter goes on only after that and after one more pass of events, or the tail of this first
    // move would be counted.
    QTRY_VERIFY(!ring->isAnimating());
    QCOMPARE(ring->shownProgress(), 0.25);
    QCoreApplication::processEvents();
    PaintCounter counter(ring);
    // Progress is a share of the full turn: three degrees add 3 / 360, about 0.0083.
    const double target = 0.25 + degrees / 360;
    ring->setProgress(target);
    QCOMPARE(ring->isAnimating(), animates);
    QTRY_VERIFY(!ring->isAnimating());
    // Even a change too small to animate is taken over exactly. Small steps thus add up and are
    // not lost.
    QCOMPARE(ring->shownProgress(), target);
    QCoreApplication::processEvents();
    if (animates) {
      QVERIFY(counter.paints >= 1);
      // About one paint for each degree, with one to spare: at most 4 for three degrees and 91 for
      // ninety.
      QVERIFY2(counter.paints <= int(degrees) + 1, qPrintable(QString::number(counter.paints)));
    } else {
      QCOMPARE(counter.paints, 0);
    }
  }

  void emptyStateButtonNeedsLabelAndAction() {
    // The button needs both a text and something to do. The two views below each lack one of them
    // and must do without it, so no dead or nameless button appears.
    EmptyStateView both(QStringLiteral("tray"), QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("Go"), [] {});
    QVERIFY(both.actionButton());
    EmptyStateView labelOnly(QStringLiteral("tray"), QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("Go"));
    QVERIFY(!labelOnly.actionButton());
    EmptyStateView actionOnly(QStringLiteral("tray"), QStringLiteral("T"), QStringLiteral("S"), std::nullopt, [] {});
    QVERIFY(!actionOnly.actionButton());
    QVERIFY(both.subtitleLabel()->wordWrap());
    // The pulse begins with the first show and not with construction, and the breathing stops
    // again on hide, so a hidden placeholder does no work.
    QVERIFY(!both.pulse());
    both.show();
    QVERIFY(both.pulse());
    QVERIFY(both.isBreathing());
    both.hide();
    QVERIFY(!both.isBreathing());
  }

  void skeletonHasEightBarsThatSweepOnlyWhileShown() {
    QWidget host;
    host.resize(600, 300);
    // Only the host is shown and hidden below, so the bars must follow their ancestor's visibility
    // and not just calls made on themselves.
    auto* skeleton = new OutputSkeletonView(&host);
    skeleton->resize(600, 300);
    const auto bars = skeleton->findChildren<ShimmerView*>();
    QCOMPARE(bars.size(), 8);
    QCOMPARE(bars.first()->phase(), -1.0);
    host.show();
    for (ShimmerView* bar : bars) QVERIFY(bar->isSweeping());
    host.hide();
    for (ShimmerView* bar : bars) QVERIFY(!bar->isSweeping());
    // The second argument fixes the width, and showing the bar must not change it.
    ShimmerView fixed(12, 180);
    fixed.show();
    QCOMPARE(fixed.width(), 180);
  }

  // One whole phrase on the clock: 15 characters at 40 ms each are typed by 600 ms, the text holds
  // for 2500 ms, is erased at 20 ms a character by 3400 ms, and after a pause of 300 ms the next
  // phrase begins, its first letter showing at 3740 ms.
  void thinkingIndicatorTypesHoldsErasesAndMovesOn() {
    ManualClock clock;
    ThinkingIndicatorView view(theme::accent(), AppLanguage::en, &clock);
    QCOMPARE(view.displayedText(), QString());
    view.show();
    clock.advance(40);
    QCOMPARE(view.displayedText(), QStringLiteral("A"));
    clock.advance(14 * 40);  // 15 characters: the closing "…" is one
    QCOMPARE(view.displayedText(), QStringLiteral("Analyzing task…"));
    // 3099 ms, one short of the end of the hold.
    clock.advance(2499);
    QCOMPARE(view.displayedText(), QStringLiteral("Analyzing task…"));
    // One millisecond ends the hold and 20 more take off the first character, which is the
    // ellipsis.
    clock.advance(1 + 20);
    QCOMPARE(view.displayedText(), QStringLiteral("Analyzing task"));
    clock.advance(14 * 20);
    QCOMPARE(view.displayedText(), QString());
    // The index moves on as soon as the text is empty, before the pause, so the next phrase is
    // already chosen while nothing is shown.
    QCOMPARE(view.phraseIndex(), 1);
    clock.advance(299);
    QCOMPARE(view.displayedText(), QString());
    clock.advance(1 + 40);
    QCOMPARE(view.displayedText(), QStringLiteral("G"));
    view.hide();
    QVERIFY(!view.isCycleRunning());
    // The view is the only user of this clock, so a count of zero shows that hiding it left no
    // timer behind.
    QCOMPARE(clock.pendingCount(), 0);

    ThinkingIndicatorView russian(theme::accent(), AppLanguage::ru, &clock);
    russian.show();
    clock.advance(40);
    QCOMPARE(russian.displayedText(), QStringLiteral("А"));
    QCOMPARE(ThinkingIndicatorView::phrases(AppLanguage::ru).at(0), QStringLiteral("Анализирую задачу…"));
    QCOMPARE(ThinkingIndicatorView::dotOffset(0, 0), 0.0);
    // The expected offsets are rounded to two decimals, hence the tolerance.
    QVERIFY(qAbs(ThinkingIndicatorView::dotOffset(1, 0) - 2.87) < 0.01);
    QVERIFY(qAbs(ThinkingIndicatorView::dotOffset(2, 0) - 4.00) < 0.01);
  }

  void thinkingIndicatorWrapsAfterTheLastPhrase() {
    ManualClock clock;
    ThinkingIndicatorView view(theme::accent(), AppLanguage::en, &clock);
    view.show();
    for (int i = 0; i < 5; ++i) {
      const int n = ThinkingIndicatorView::phrases(AppLanguage::en).at(i).size();
      // The full length of one phrase: typing, hold, erasing and pause. For 15 characters that is
      // 600 + 2500 + 300 + 300 = 3700 ms. Each phrase has its own length, so the sum is made anew
      // in every round, and each round starts where the next phrase begins to type.
      clock.advance(n * 40 + 2500 + n * 20 + 300);
    }
    // Five rounds use up five phrases, and the index is back at the first instead of running past
    // the list.
    QCOMPARE(view.phraseIndex(), 0);
  }

  void agentRowKeepsALongNameInsideItsColumn_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("words") << QStringLiteral("My very long custom agent that reviews every pull request twice");
    // There is no blank to break at, so the name has to wrap at the hyphens or inside the word.
    QTest::newRow("one word") << QStringLiteral("super-long-custom-agent-binary-name-without-any-blanks-at-all");
    QTest::newRow("Cyrillic") << QStringLiteral("Очень длинное имя локального агента для проверки колонки");
  }
  void agentRowKeepsALongNameInsideItsColumn() {
    QFETCH(QString, name);
    test::TempHome home;
    LocalAgent a = LocalAgent::builtInAgents().first();
    a.name = name;
    AgentRow row;
    row.setAgent(a, true, false, {});
    // The sidebar is at least 268 wide with 12 of padding on each side: the
    // row must fit in what is left, and the name wraps instead of being cut.
    QVERIFY2(row.minimumSizeHint().width() <= 268 - 24,
             qPrintable(QString::number(row.minimumSizeHint().width())));
    // No layout sizes the row here, so the test gives it the 244 pixels left of the column and
    // asks for the height that width needs. A wrapped name makes the row taller.
    row.resize(244, row.hasHeightForWidth() ? row.heightForWidth(244) : row.sizeHint().height());
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QVERIFY(row.pill()->geometry().right() < row.width());
    QLabel* label = nullptr;
    // The search is for the label's whole text, so a name that had been shortened would not be
    // found.
    for (QLabel* l : row.findChildren<QLabel*>())
      if (l->text() == name) label = l;
    QVERIFY(label);
    // The name ends before the pill begins, so the two do not overlap.
    QVERIFY(label->geometry().right() < row.pill()->geometry().left());
    QVERIFY(label->height() > label->fontMetrics().height());  // it took more than one line
  }

  void agentRowSelectsTogglesAndOffersItsMenu() {
    test::TempHome home;
    AgentRow row;
    row.resize(280, 50);
    int toggles = 0, selects = 0, prompts = 0, deletes = 0;
    LocalAgent a = LocalAgent::builtInAgents().first();
    a.name = QStringLiteral("éclair");
    row.setAgent(a, true, false,
                 {[&] { ++toggles; }, [&] { ++selects; }, [&] { ++prompts; }, [&] { ++deletes; }});
    QCOMPARE(row.tileText(), QStringLiteral("É"));
    QCOMPARE(AgentRow::initialOf(QString()), QString());
    // The emoji is one character to the reader but five UTF-16 units, two pairs held together by a
    // joiner. Taking only the first unit would leave half a symbol.
    QCOMPARE(AgentRow::initialOf(QStringLiteral("👩‍💻 dev")), QStringLiteral("👩‍💻"));
    QCOMPARE(row.pill()->text(), QStringLiteral("ON"));
    row.show();
    QTest::mouseClick(row.pill(), Qt::LeftButton);
    QCOMPARE(toggles, 1);
    // The press on the pill must stop there: if it went on to the row, switching an agent on or
    // off would select it too.
    QCOMPARE(selects, 0);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(selects, 1);

    // The menu is built without a parent, so the test owns it and deletes it.
    std::unique_ptr<QMenu> menu(row.buildContextMenu(nullptr));
    QStringList texts;
    for (QAction* act : menu->actions()) texts << (act->isSeparator() ? QStringLiteral("-") : act->text());
    QCOMPARE(texts, QStringList({"Disable", "Системный промпт", "-", "Удалить агента"}));
    // Separators count as actions: 0 is the switch, 1 the prompt, 2 the separator and 3 the
    // deletion.
    menu->actions().at(3)->trigger();
    QCOMPARE(deletes, 1);

    // The settings belong to the temporary home, so the user's own are untouched. The language is
    // changed there and not on the row, and the next menu is expected in English.
    openSettings()->setValue(QStringLiteral("appLanguage"), QStringLiteral("en"));
    // This time the callbacks for selecting, prompt and deletion are empty. Only the deletion
    // disappears from the menu, along with its separator; the prompt entry stays.
    row.setAgent(a, false, true, {[&] { ++toggles; }, {}, {}, {}});
    menu.reset(row.buildContextMenu(nullptr));
    texts.clear();
    for (QAction* act : menu->actions()) texts << act->text();
    QCOMPARE(texts, QStringList({"Enable", "System prompt"}));
    QCOMPARE(row.pill()->text(), QStringLiteral("OFF"));
    // Active wins over hovered.
    QCOMPARE(row.backgroundColor(), theme::withAlpha(agentColor(a), 0.08));
  }

  void apiRowsShowNamesSummariesAndDots_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("shortName");
    QTest::newRow("prefixed") << "openai/gpt-4o" << "gpt-4o";
    // What counts is the last slash, not the first.
    QTest::newRow("two prefixes") << "a/b/c" << "c";
    QTest::newRow("plain") << "gpt-4o" << "gpt-4o";
    // Nothing follows the slash, so the short name is empty; it does not fall back to the full
    // one.
    QTest::newRow("trailing slash") << "vendor/" << "";
  }
  void apiRowsShowNamesSummariesAndDots() {
    QFETCH(QString, model);
    QFETCH(QString, shortName);
    QCOMPARE(shortModelName(model), shortName);
    ApiAgentModelStatusRow modelRow;
    modelRow.setRow(QStringLiteral("OpenRouter"), model, Qt::cyan, true, {}, {});
    QCOMPARE(modelRow.titleText(), shortName);
    QCOMPARE(modelRow.dotColor(), QColor(Qt::cyan));
    QCOMPARE(modelRow.pill()->accessibleName(), QStringLiteral("Disable ") + shortName);
    QCOMPARE(modelRow.promptButton()->accessibleName(), QStringLiteral("System prompt for ") + shortName);
  }

  void apiStatusRowDot() {
    ApiAgentConfig c;
    c.id = newUuid();
    c.provider = ApiProvider::openrouter;
    QCOMPARE(apiModelsSummary(c), QStringLiteral("0 models selected"));
    c.selectedModels = {QStringLiteral("m")};
    // The wording has no singular form, so one model also reads "models".
    QCOMPARE(apiModelsSummary(c), QStringLiteral("1 models selected"));
    c.provider = ApiProvider::unknown;
    // The selected model is still there, but for an unknown provider the summary names the kind of
    // agent instead of counting.
    QCOMPARE(apiModelsSummary(c), QStringLiteral("API agent"));
    QCOMPARE(apiProviderSymbol(c.provider), QStringLiteral("questionmark.circle"));
    ApiAgentStatus offline;
    ApiAgentStatusRow row;
    row.setRow(c, offline, Qt::yellow, true, {}, {});
    // The dot depends on two things. An enabled agent shows red when offline and its own colour
    // when online; a disabled one is a faint grey, as the next call shows with the same offline
    // status.
    QCOMPARE(row.dotColor(), theme::red());
    row.setRow(c, offline, Qt::yellow, false, {}, {});
    QCOMPARE(row.dotColor(), theme::withAlpha(theme::systemGrey(), 0.5));
    QCOMPARE(row.pill()->text(), QStringLiteral("OFF"));
    ApiAgentStatus online;
    online.isOnline = true;
    row.setRow(c, online, Qt::yellow, true, {}, {});
    QCOMPARE(row.dotColor(), QColor(Qt::yellow));

    ApiAgentConfigRow sheetRow;
    online.httpStatus = 200;
    // The row in the sheet shows the HTTP status as its text and keeps it muted while online.
    // Offline turns it red, whatever accent colour was passed.
    sheetRow.setRow(c, online, QStringLiteral("cloud.fill"), QStringLiteral("Cloud"), Qt::cyan, AppLanguage::en, {});
    QCOMPARE(sheetRow.statusText(), QStringLiteral("HTTP 200"));
    QCOMPARE(sheetRow.statusColor(), theme::muted());
    sheetRow.setRow(c, offline, QStringLiteral("cloud.fill"), QStringLiteral("Cloud"), Qt::cyan, AppLanguage::en, {});
    QCOMPARE(sheetRow.statusColor(), theme::red());
  }

  void sectionCardReportsPressesAndShowsTheCallersFlag() {
    SidebarSection section(QStringLiteral("Задачи"), QStringLiteral("list.bullet.rectangle"), theme::orange());
    auto* content = new QLabel(QStringLiteral("rows"));
    section.setContentWidget(content);
    section.resize(280, 120);
    section.show();
    QCOMPARE(section.chevronSymbol(), QStringLiteral("chevron.down"));
    QVERIFY(!section.badge());
    QSignalSpy toggled(&section, &SidebarSection::toggleRequested);
    // A press only sends a request. The section stays open until setCollapsed is called, so the
    // owner of the flag can store it first or refuse.
    QTest::mouseClick(section.header(), Qt::LeftButton, {}, QPoint(10, 5));
    QCOMPARE(toggled.size(), 1);
    QVERIFY(!section.isCollapsed());  // the caller owns the flag
    section.setCollapsed(true);
    QCOMPARE(section.chevronSymbol(), QStringLiteral("chevron.right"));
    QVERIFY(!content->isVisible());
    section.setBadge(QString(), theme::orange());
    // An empty text is still a badge; only nullopt takes it away. Testing the badge for emptiness
    // would mix up the two.
    QCOMPARE(section.badge(), std::optional<QString>(QString()));
    section.setBadge(std::nullopt, theme::orange());
    QVERIFY(!section.badge());
  }

  // The pixmaps drawn at one start come back from the file at the next, pixel
  // for pixel (half-transparent ones too) and at their pixel ratio; a file
  // that is cut short or was written with other icon themes is drawn anew.
  // A wrapped label answers the heights a QLabel would, also after whatever
  // the heights depend on changed once they were asked for.
  void wrappedLabelHeightsFollowItsTextFontAndMargins_data() {
    // The number picks the case in the test's switch, so rows and cases have to be kept in step. 0
    // has no case and changes nothing.
    QTest::addColumn<int>("change");
    QTest::newRow("unchanged") << 0;
    QTest::newRow("longer text") << 1;
    QTest::newRow("larger font") << 2;
    QTest::newRow("contents margins") << 3;
    QTest::newRow("indent") << 4;
    QTest::newRow("style sheet padding") << 5;
    QTest::newRow("minimum width") << 6;
  }
  void wrappedLabelHeightsFollowItsTextFontAndMargins() {
    QFETCH(int, change);
    const QString text = QStringLiteral("Run a local agent via terminal, then select it and send your first task");
    const QFont font = theme::font(theme::TextStyle::callout);
    QLabel plain;
    plain.setWordWrap(true);
    QLabel* wrapped = wrappedLabel(text, font, theme::muted());
    // wrappedLabel is given no parent here, so the test takes ownership.
    std::unique_ptr<QLabel> owner(wrapped);
    // The reference is set to plain text explicitly, as a QLabel otherwise guesses from the text
    // whether it is rich.
    plain.setTextFormat(Qt::PlainText);
    plain.setText(text);
    plain.setFont(font);
    const QList<int> widths = {40, 90, 160, 240, 330, 500, 900};
    // Asking for each width before the change matters: heights kept from this round would be wrong
    // in the second one unless the change discards them.
    for (int w : widths) QCOMPARE(wrapped->heightForWidth(w), plain.heightForWidth(w));
    // Both labels get the same change, so the plain QLabel gives the expected heights and no pixel
    // numbers depend on the fonts installed.
    for (QLabel* label : {static_cast<QLabel*>(&plain), wrapped}) {
      switch (change) {
        case 1: label->setText(text + QStringLiteral(" — and once more: ") + text); break;
        case 2: label->setFont(theme::systemFont(22, QFont::Bold)); break;
        case 3: label->setContentsMargins(30, 12, 30, 12); break;
        case 4: label->setIndent(40); break;
        case 5: label->setStyleSheet(QStringLiteral("QLabel { padding: 10px 35px; }")); break;
        case 6: label->setMinimumWidth(200); break;
        default: break;
      }
    }
    for (int w : widths) QCOMPARE(wrapped->heightForWidth(w), plain.heightForWidth(w));
  }

  void oneLineLabelMeasuresAsAQLabel_data() {
    QTest::addColumn<int>("change");
    // The position in this list is the number the switch below acts on. A new entry goes at the
    // end with a case of its own, or the names no longer match what is tested.
    const char* rows[] = {"unchanged",     "longer text",  "larger font",  "contents margins", "margin",
                          "indent",        "frame",        "right aligned", "bottom aligned",  "style sheet padding",
                          "minimum width", "two lines",    "ampersand",    "rich text",         "word wrap",
                          "selectable",    "pixmap",       "cleared"};
    for (int i = 0; i < int(std::size(rows)); ++i) QTest::newRow(rows[i]) << i;
  }
  // Measured once, a line label answers what a QLabel with the same text,
  // font, margins and alignment answers, also after any of them changed;
  // other labels (wrapped, rich, selectable, a picture) measure as QLabels.
  void oneLineLabelMeasuresAsAQLabel() {
    QFETCH(int, change);
    const QString text = QStringLiteral("Задачи · 12 — done");
    const QFont font = theme::font(theme::TextStyle::callout, QFont::DemiBold);
    QLabel plain;
    OneLineLabel line;
    QPixmap picture(12, 7);
    picture.fill(Qt::red);
    for (QLabel* label : {static_cast<QLabel*>(&plain), static_cast<QLabel*>(&line)}) {
      label->setText(text);
      label->setFont(font);
    }
    // Measured before the change, against a QLabel measured only after it.
    const QSize before = line.sizeHint();
    // Makes sure a real size was measured and could have been kept before anything changes.
    QVERIFY(before.width() > 0);
    for (QLabel* label : {static_cast<QLabel*>(&plain), static_cast<QLabel*>(&line)}) {
      switch (change) {
        case 1: label->setText(text + QStringLiteral(" and a little more")); break;
        case 2: label->setFont(theme::systemFont(22, QFont::Bold)); break;
        case 3: label->setContentsMargins(30, 12, 7, 3); break;
        case 4: label->setMargin(5); break;
        case 5: label->setIndent(17); break;
        case 6: label->setFrameStyle(QFrame::Box | QFrame::Plain); label->setLineWidth(3); break;
        // QLabel applies the indent on the side the text is aligned to, so an alignment is tested
        // together with an indent; without one, a wrong side could go unnoticed.
        case 7: label->setAlignment(Qt::AlignRight | Qt::AlignVCenter); label->setIndent(9); break;
        case 8: label->setAlignment(Qt::AlignBottom); label->setIndent(6); break;
        case 9: label->setStyleSheet(QStringLiteral("QLabel { padding: 10px 35px; }")); break;
        case 10: label->setMinimumWidth(400); break;
        case 11: label->setText(text + QStringLiteral("\nsecond line")); break;
        case 12: label->setText(QStringLiteral("Save & quit")); break;
        case 13: label->setText(QStringLiteral("<b>bold</b> text")); break;
        case 14: label->setWordWrap(true); break;
        case 15: label->setTextInteractionFlags(Qt::TextSelectableByMouse); break;
        // The picture takes the place of the text, so a size kept for the text must not be used
        // any more.
        case 16: label->setPixmap(picture); break;
        case 17: label->clear(); break;
        default: break;
      }
    }
    QCOMPARE(line.sizeHint(), plain.sizeHint());
    QCOMPARE(line.minimumSizeHint(), plain.minimumSizeHint());
  }

  void symbolPixmapsComeBackFromTheFileOfTheLastStart() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("symbol-pixmaps"));
    // The counter tells a pixmap that was kept from one drawn again, which by their look are the
    // same.
    int draws = 0;
    const auto draw = [&draws] {
      ++draws;
      QPixmap pixmap(QSize(16, 16));
      pixmap.fill(Qt::transparent);
      QPainter p(&pixmap);
      // An alpha of 128 gives half-transparent pixels, where a loss in writing and reading would
      // show first. The second rectangle is opaque.
      p.fillRect(QRect(2, 2, 9, 5), QColor(200, 40, 90, 128));
      p.fillRect(QRect(4, 8, 6, 6), QColor(10, 200, 30));
      p.end();
      // 16 pixels at a ratio of 2 make 8 logical ones, the size asked for in take.
      pixmap.setDevicePixelRatio(2.0);
      return pixmap;
    };
    const auto take = [&] {
      return cachedSymbolPixmap(QStringLiteral("test"), QStringLiteral("star"), Qt::red, 8, draw);
    };

    setSymbolPixmapFile(path);
    const QPixmap drawn = take();
    QCOMPARE(draws, 1);
    // The second request is answered from memory: nothing has been written to the file yet.
    take();
    QCOMPARE(draws, 1);
    saveSymbolPixmapFile();
    // Naming the same file again stands for a new start: it drops what is in memory and reads the
    // file. The cut file below shows this, since the same call there leads to a new drawing.
    setSymbolPixmapFile(path);  // the next start
    const QPixmap kept = take();
    QCOMPARE(draws, 1);
    // A pixmap read back may have another image format than a painted one, so both are brought to
    // one format before the pixels are compared.
    QCOMPARE(kept.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             drawn.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    QCOMPARE(kept.devicePixelRatio(), 2.0);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The file loses its last 100 bytes, as if writing had been broken off. It must not be used in
    // part, so the pixmap is drawn a second time.
    QVERIFY(file.resize(file.size() - 100));
    file.close();
    setSymbolPixmapFile(path);
    take();
    QCOMPARE(draws, 2);

    // Written again whole; then read with another fallback theme (the
    // pixmaps' keys stay, the file's stamp differs).
    saveSymbolPixmapFile();
    setSymbolPixmapFile(path);
    take();
    // Still two: the rewritten file is accepted again, so the refusal before was due to the cut
    // and not to the path.
    QCOMPARE(draws, 2);
    const QString fallback = QIcon::fallbackThemeName();
    QIcon::setFallbackThemeName(fallback + QStringLiteral("-other"));
    setSymbolPixmapFile(path);
    take();
    // The file is whole and the request the same, yet it is drawn a third time, because the file
    // was written under another fallback theme.
    QCOMPARE(draws, 3);
    // The theme and the pixmap file are settings of the whole process, so they are put back for
    // the tests that follow.
    QIcon::setFallbackThemeName(fallback);
    setSymbolPixmapFile(QString());
  }

  void symbolIconsAnswerAsTheThemesIconsAlsoWhenReadBack() {
    const QString theme = QIcon::themeName();
    const QStringList searchPaths = QIcon::themeSearchPaths();
    // The system's folder is added after the existing paths, so those are still searched first.
    QIcon::setThemeSearchPaths(searchPaths + QStringList{QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("breeze-dark"));
    QTemporaryDir dir;
    setSymbolPixmapFile(dir.filePath(QStringLiteral("symbol-pixmaps")));
    // Symbols of the table, full-colour and one-colour, and one it lacks.
    const QStringList symbols = {QStringLiteral("cpu.fill"), QStringLiteral("doc.on.doc"),
                                 QStringLiteral("xmark.circle.fill"), QStringLiteral("rocket.fill"),
                                 QStringLiteral("no.such.symbol")};
    // The expected icon comes straight from Qt's theme. A name the theme lacks gives the question
    // mark, which "no.such.symbol" is there to reach.
    const auto themeIcon = [](const QString& symbol) {
      const QIcon icon = QIcon::fromTheme(symbolIconName(symbol));
      return icon.isNull() ? QIcon::fromTheme(QStringLiteral("dialog-question")) : icon;
    };
    // Paints at an offset and with opacity 0.7, so an icon that ignored the box or the painter's
    // state would differ. The largest box, 30 pixels from (3, 5), ends at 33 and 35 and fits the
    // 40 by 40 image.
    const auto painted = [](const QIcon& icon, const QRect& box, QIcon::Mode mode) {
      QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter p(&image);
      p.setOpacity(0.7);
      icon.paint(&p, box, Qt::AlignCenter, mode);
      return image;
    };
    const auto compare = [&] {
      for (const QString& symbol : symbols) {
        const QIcon expected = themeIcon(symbol);
        const QIcon icon = symbolIcon(symbol);
        QCOMPARE(icon.isNull(), expected.isNull());
        QCOMPARE(icon.name(), expected.name());
        // Each symbol is compared in 4 sizes and 4 modes, 16 combinations, since a pixmap kept for
        // one size or mode must not be handed out for another.
        for (const int size : {10, 16, 22, 30})
          for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
            QCOMPARE(icon.actualSize(QSize(size, size), mode), expected.actualSize(QSize(size, size), mode));
            QCOMPARE(icon.pixmap(size, mode).toImage(), expected.pixmap(size, mode).toImage());
            const QRect box(3, 5, size, size);
            QCOMPARE(painted(icon, box, mode), painted(expected, box, mode));
          }
      }
    };
    // The first round has the icons drawn, which fills the pixmaps that are then saved. The second
    // round runs the same comparison after reading them back.
    compare();
    saveSymbolPixmapFile();
    setSymbolPixmapFile(dir.filePath(QStringLiteral("symbol-pixmaps")));  // the next start
    compare();
    setSymbolPixmapFile(QString());
    // Name and search paths hold for the whole process, so both return to what they were at the
    // start.
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(searchPaths);
  }
};

QTEST_MAIN(SmallViewsTest)
#include "tst_small_views.moc"
