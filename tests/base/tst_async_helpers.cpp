#include "base/cancel_token.h"
#include "base/clock.h"
#include "base/debounce.h"
#include "base/frame_step.h"
#include "base/log.h"
#include "base/piece_relay.h"
#include "support/test_main.h"

#include <QCoroTask>
#include <QTest>
#include <thread>

using namespace korvantis;

namespace {
QCoro::Task<bool> sleepAndRecord(Clock& clock, qint64 ms, CancelToken token, QList<int>* order,
                                 int tag) {
  const bool done = co_await sleepFor(clock, ms, token);
  order->append(done ? tag : -tag);
  co_return done;
}
}  // namespace

class AsyncHelpersTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void cancelTokenSharesStateAndNotifiesOnce() {
    CancelToken token;
    CancelToken copy = token;
    int calls = 0;
    QObject context;
    copy.onCancel(&context, [&] { ++calls; });
    QVERIFY(!token.isCancelled());
    token.cancel();
    token.cancel();
    QVERIFY(copy.isCancelled());
    QCOMPARE(calls, 1);
    // Registering after the fact still runs, queued.
    int late = 0;
    token.onCancel(&context, [&] { ++late; });
    QTRY_COMPARE(late, 1);
  }

  void cancelFromAnotherThreadReachesContextThread() {
    CancelToken token;
    QObject context;
    Qt::HANDLE seen = nullptr;
    token.onCancel(&context, [&] { seen = QThread::currentThreadId(); });
    std::thread([token] { token.cancel(); }).join();
    QTRY_VERIFY(seen != nullptr);
    QCOMPARE(seen, QThread::currentThreadId());
  }

  void manualClockRunsSleepsInDueOrder() {
    ManualClock clock;
    QList<int> order;
    CancelToken none;
    auto a = sleepAndRecord(clock, 300, none, &order, 1);
    auto b = sleepAndRecord(clock, 100, none, &order, 2);
    clock.advance(99);
    QVERIFY(order.isEmpty());
    clock.advance(1);
    QCOMPARE(order, QList<int>{2});
    clock.advance(500);
    QCOMPARE(order, (QList<int>{2, 1}));
    QCOMPARE(clock.monotonicMs(), 600);
  }

  void cancelledSleepEndsEarlyWithFalse() {
    ManualClock clock;
    QList<int> order;
    CancelToken token;
    auto task = sleepAndRecord(clock, 10'000, token, &order, 7);
    token.cancel();
    QTRY_COMPARE(order, QList<int>{-7});
    QCOMPARE(clock.pendingCount(), 0);
    // Already cancelled: returns at once.
    QCOMPARE(test::await(sleepFor(clock, 5, token)), false);
  }

  // Calls booked on a clock's frame step at times of their own run together
  // at the steps of one grid (33 ms apart): those booked for one step run in
  // the same call of the clock. A cancelled call, or one whose context is
  // gone, does not run; with no call waiting the step leaves no timer.
  void frameStepRunsBookedCallsTogether_data() {
    QTest::addColumn<QList<qint64>>("bookedAt");  // when each call is booked
    QTest::addColumn<QList<qint64>>("forAtLeast");  // the time it asks for; -1: the next step
    QTest::addColumn<QList<qint64>>("ranAt");
    QTest::newRow("next step from different times")
        << QList<qint64>{0, 5, 32} << QList<qint64>{-1, -1, -1} << QList<qint64>{33, 33, 33};
    QTest::newRow("on a step: the one after")
        << QList<qint64>{33, 40} << QList<qint64>{-1, -1} << QList<qint64>{66, 66};
    QTest::newRow("a time between steps: the step after it")
        << QList<qint64>{0, 10, 20} << QList<qint64>{50, 66, 67} << QList<qint64>{66, 66, 99};
    QTest::newRow("a time passed: the next step")
        << QList<qint64>{40} << QList<qint64>{10} << QList<qint64>{66};
  }
  void frameStepRunsBookedCallsTogether() {
    QFETCH(QList<qint64>, bookedAt);
    QFETCH(QList<qint64>, forAtLeast);
    QFETCH(QList<qint64>, ranAt);
    ManualClock clock;
    QObject context;
    QList<qint64> ran(bookedAt.size(), -1);
    std::vector<ScheduledCallHandle> handles;
    for (int i = 0; i < bookedAt.size(); ++i) {
      clock.advance(bookedAt[i] - clock.monotonicMs());
      auto fn = [&, i] { ran[i] = clock.monotonicMs(); };
      handles.push_back(forAtLeast[i] < 0 ? FrameStep::of(clock).next(&context, fn)
                                          : FrameStep::of(clock).at(forAtLeast[i], &context, fn));
    }
    QCOMPARE(clock.pendingCount(), 1);  // one timer for all
    for (qint64 t = clock.monotonicMs(); t < 200; ++t) clock.advance(1);
    QCOMPARE(ran, ranAt);
    QCOMPARE(clock.pendingCount(), 0);
  }

  void frameStepSkipsCancelledCallsAndGoneContexts() {
    ManualClock clock;
    FrameStep& step = FrameStep::of(clock);
    QList<int> ran;
    auto gone = std::make_unique<QObject>();
    QObject kept;
    ScheduledCallHandle second;
    // The first call of a step cancels another of the same step.
    step.next(&kept, [&] {
      ran << 1;
      second->cancel();
    });
    second = step.next(&kept, [&] { ran << 2; });
    step.next(gone.get(), [&] { ran << 3; });
    step.next(&kept, [&] { ran << 4; });
    gone.reset();
    clock.advance(FrameStep::kStepMs);
    QCOMPARE(ran, (QList<int>{1, 4}));
    QCOMPARE(clock.pendingCount(), 0);
    // Cancelled before its step: the timer goes too.
    ScheduledCallHandle lone = step.next(&kept, [&] { ran << 5; });
    QCOMPARE(clock.pendingCount(), 1);
    lone->cancel();
    QCOMPARE(clock.pendingCount(), 0);
    clock.advance(100);
    QCOMPARE(ran, (QList<int>{1, 4}));
  }

  // Pieces handed from another thread: the first after a pause is taken at
  // once, the ones that come before the main thread takes it go with it, and
  // while they keep coming what came meanwhile is taken at the next step.
  void pieceRelayTakesWhatCameTogether() {
    ManualClock clock;
    auto context = std::make_unique<QObject>();
    QStringList taken;
    const std::shared_ptr<PieceRelay> relay =
        PieceRelay::make(clock, context.get(), [&](const QString& text) { taken << text; });
    const auto handFromAnotherThread = [&](const QStringList& pieces) {
      std::thread writer([&] {
        for (const QString& piece : pieces) relay->hand(piece);
      });
      writer.join();
    };
    handFromAnotherThread({"one ", "two ", "three"});
    QCoreApplication::processEvents();
    QCOMPARE(taken, QStringList{"one two three"});
    // Within the step, more waits for it.
    handFromAnotherThread({" four", " five"});
    QCoreApplication::processEvents();
    QCOMPARE(taken.size(), 1);
    clock.advance(FrameStep::kStepMs);
    QCOMPARE(taken, (QStringList{"one two three", " four five"}));
    // A step with nothing new ends the pacing: the next piece goes at once.
    clock.advance(FrameStep::kStepMs);
    QCOMPARE(clock.pendingCount(), 0);
    handFromAnotherThread({" six"});
    QCoreApplication::processEvents();
    QCOMPARE(taken.last(), QStringLiteral(" six"));
    // At the end, what waits is taken on the spot; once the context is gone,
    // nothing is.
    handFromAnotherThread({" seven"});
    relay->flush();
    QCOMPARE(taken.last(), QStringLiteral(" seven"));
    QCOMPARE(taken.size(), 4);
    handFromAnotherThread({" eight"});
    context.reset();
    QCoreApplication::processEvents();
    clock.advance(FrameStep::kStepMs);
    QCOMPARE(taken.size(), 4);
  }

  void systemClockSleepsForReal() {
    QElapsedTimer t;
    t.start();
    QVERIFY(test::await(sleepFor(Clock::system(), 20)));
    QVERIFY(t.elapsed() >= 19);
  }

  void debouncerRunsOnceAfterQuiet() {
    ManualClock clock;
    int runs = 0;
    Debouncer d(200, [&] { ++runs; }, clock);
    d.trigger();
    clock.advance(150);
    d.trigger();
    clock.advance(150);
    QCOMPARE(runs, 0);
    clock.advance(50);
    QCOMPARE(runs, 1);
    clock.advance(1000);
    QCOMPARE(runs, 1);
    d.trigger();
    d.cancel();
    clock.advance(1000);
    QCOMPARE(runs, 1);
  }

  // A window ends at the first frame step at or after its length, where
  // the views that move meanwhile change too.
  void throttlerFirstAtOnceThenLatestPerWindow() {
    ManualClock clock;
    QList<qint64> at;
    Throttler t(100, [&] { at << clock.monotonicMs(); }, clock);
    t.trigger();  // at 0
    clock.advance(10);
    t.trigger();
    clock.advance(10);
    t.trigger();  // folded into one run as the window ends
    clock.advance(300);
    t.trigger();  // idle again: at once
    const qint64 step = FrameStep::kStepMs;
    QCOMPARE(at, (QList<qint64>{0, 4 * step, 320}));
    // A trigger inside that window runs at the step after it, not 100 ms on.
    clock.advance(5);
    t.trigger();
    clock.advance(1000);
    QCOMPARE(at.last(), 13 * step);
  }

  // With a share, a run that takes long keeps the next one away for that
  // many times its own time; a quick run leaves the window as it was.
  void throttlerWithCostShareWaitsForItsRunsShare() {
    ManualClock clock;
    QList<qint64> at;
    qint64 cost = 0;
    Throttler t(16, [&] {
      at << clock.monotonicMs();
      clock.advance(cost);
    }, clock);
    t.setCostShare(10);
    cost = 20;
    t.trigger();  // at 0, taking 20 ms: the next no sooner than 220
    cost = 0;
    t.trigger();
    clock.advance(150);
    QCOMPARE(at.size(), 1);
    clock.advance(100);
    QCOMPARE(at, (QList<qint64>{0, FrameStep::stepAtOrAfter(220)}));
    // A quick run (no time of its own) leaves the usual window.
    clock.advance(1000);
    t.trigger();
    const qint64 quick = clock.monotonicMs();
    t.trigger();
    clock.advance(100);
    QCOMPARE(at.last(), FrameStep::stepAtOrAfter(quick + 16));
  }

  void logSinkGetsLiteralLines() {
    QStringList lines;
    setLogSink([&](const QString& l) { lines << l; });
    logLine(QStringLiteral("[Security] blocked %1"));
    setLogSink({});
    QCOMPARE(lines, QStringList{QStringLiteral("[Security] blocked %1")});
  }
};

QTEST_GUILESS_MAIN(AsyncHelpersTest)
#include "tst_async_helpers.moc"
