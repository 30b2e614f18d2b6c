// The message bus with handlers that take their time (on a manual clock).
#include "base/clock.h"
#include "persistent/message_bus.h"

#include <QTest>

using namespace korvantis;

namespace {

// The handlers append here through a pointer, so a test declares its Log before it publishes and
// keeps it until the last waiting handler has ended.
struct Log {
  QStringList lines;
};

// A handler that logs its start, waits `ms` on the clock, logs its end.
QCoro::Task<> slowHandler(ManualClock* clock, Log* log, QString name, qint64 ms, AgentMessage message) {
  log->lines << name + " start " + message.payload;
  co_await sleepFor(*clock, ms);
  log->lines << name + " end " + message.payload;
}

// Takes the task by value so that this coroutine's own frame keeps it alive across the wait. The
// code runs at once up to the first suspension, and callers drop the returned task. `done` turns
// true only after the whole publish has finished, so it must outlive that.
QCoro::Task<> track(QCoro::Task<> task, bool* done) {
  co_await std::move(task);
  *done = true;
}

// Without `to` the message is a broadcast; with it, only that id's subscriptions get it. The ids
// are random, so tests tell messages apart by payload.
AgentMessage message(const QString& payload, std::optional<QUuid> to = std::nullopt) {
  return AgentMessage{QUuid::createUuid(), QUuid::createUuid(), to, AgentMessageType::taskCompleted, payload,
                      QDateTime::currentDateTimeUtc()};
}

}  // namespace

class MessageBusTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void broadcastReachesEveryoneInOrderEachAwaited() {
    ManualClock clock;
    MessageBus bus;
    Log log;
    // `name` is captured by value because the loop variable is gone when the handler runs; the
    // clock and the log outlive the loop.
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")})
      bus.subscribe(QUuid::createUuid(), [&, name](AgentMessage m) { return slowHandler(&clock, &log, name, 100, m); });
    bool done = false;
    track(bus.publish(message("1")), &done);
    QCOMPARE(log.lines, QStringList({"a start 1"}));
    // Ends a's wait, and the publish goes on to b within the same call. The wait of b starts at
    // 100, so it ends at 200 and `done` is still false here.
    clock.advance(100);
    QCOMPARE(log.lines, QStringList({"a start 1", "a end 1", "b start 1"}));
    QVERIFY(!done);
    clock.advance(100);
    QVERIFY(done);
    QCOMPARE(log.lines.size(), 4);
  }

  void addressedMessagesReachOnlyTheAddressee() {
    ManualClock clock;
    MessageBus bus;
    Log log;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    bus.subscribe(a, [&](AgentMessage m) { return slowHandler(&clock, &log, "a1", 0, m); });
    bus.subscribe(b, [&](AgentMessage m) { return slowHandler(&clock, &log, "b", 0, m); });
    bus.subscribe(a, [&](AgentMessage m) { return slowHandler(&clock, &log, "a2", 0, m); });
    bool done = false;
    track(bus.publish(message("x", a)), &done);
    clock.advance(0);
    track(bus.publish(message("y", QUuid::createUuid())), &done);
    QVERIFY(done);
    // Both subscriptions of a ran in the order they were made, a2 only after a1 had ended. The
    // message y left no line, as no subscription has its addressee.
    QCOMPARE(log.lines, QStringList({"a1 start x", "a1 end x", "a2 start x", "a2 end x"}));
  }

  void deliveryWorksOnASnapshotOfTheSubscriptions() {
    ManualClock clock;
    MessageBus bus;
    Log log;
    // Declared before the first handler, which captures it by reference, and filled in by the
    // second subscribe before anything is published.
    QUuid second;
    bus.subscribe(QUuid::createUuid(), [&](AgentMessage m) {
      // Made and removed during the delivery: the new one misses this
      // message, the removed one still gets it.
      bus.subscribe(QUuid::createUuid(), [&](AgentMessage n) { return slowHandler(&clock, &log, "late", 0, n); });
      bus.unsubscribe(second);
      return slowHandler(&clock, &log, "first", 10, m);
    });
    second = bus.subscribe(QUuid::createUuid(), [&](AgentMessage m) { return slowHandler(&clock, &log, "second", 0, m); });
    bool done = false;
    track(bus.publish(message("1")), &done);
    clock.advance(10);
    QVERIFY(done);
    QCOMPARE(log.lines, QStringList({"first start 1", "first end 1", "second start 1", "second end 1"}));
    // Two subscriptions at the start, plus the late one, minus the removed one.
    QCOMPARE(bus.subscriptionCount(), 2);
    // Nothing is kept for later subscribers; a removed id stays removed.
    log.lines.clear();
    bus.unsubscribe(QUuid::createUuid());
    done = false;
    track(bus.publish(message("2")), &done);
    clock.advance(10);
    QVERIFY(done);
    // This delivery runs the first handler again, which adds another late subscription. That one
    // misses message 2, so "late" shows up once.
    QCOMPARE(log.lines, QStringList({"first start 2", "first end 2", "late start 2", "late end 2"}));
  }

  void aPublishFromInsideAHandlerDoesNotBlock() {
    ManualClock clock;
    MessageBus bus;
    Log log;
    bool innerDone = false;
    bool outerDone = false;
    bus.subscribe(QUuid::createUuid(), [&](AgentMessage m) {
      // The inner publish starts before the outer call reaches slowHandler, which is why "h start
      // inner" is logged first. The payload test stops the handler from publishing again for the
      // inner message.
      if (m.payload == "outer") track(bus.publish(message("inner")), &innerDone);
      return slowHandler(&clock, &log, "h", m.payload == "outer" ? 100 : 10, m);
    });
    track(bus.publish(message("outer")), &outerDone);
    // The inner message is delivered while the outer delivery waits.
    clock.advance(10);
    QVERIFY(innerDone);
    QVERIFY(!outerDone);
    // 10 + 90 reaches the 100 ms of the outer handler.
    clock.advance(90);
    QVERIFY(outerDone);
    QCOMPARE(log.lines, QStringList({"h start inner", "h start outer", "h end inner", "h end outer"}));
  }
};

QTEST_GUILESS_MAIN(MessageBusTest)
#include "tst_message_bus.moc"
