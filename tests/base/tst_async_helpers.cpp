#include "base/cancel_token.h"
#include "base/clock.h"
#include "base/debounce.h"
#include "base/log.h"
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

  void throttlerFirstAtOnceThenLatestPerWindow() {
    ManualClock clock;
    QList<qint64> at;
    Throttler t(100, [&] { at << clock.monotonicMs(); }, clock);
    t.trigger();  // at 0
    clock.advance(10);
    t.trigger();
    clock.advance(10);
    t.trigger();  // folded into one run at 100
    clock.advance(200);
    t.trigger();  // idle again: at once
    QCOMPARE(at, (QList<qint64>{0, 100, 220}));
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
