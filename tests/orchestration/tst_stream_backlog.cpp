// A large backlog of streamed output: cleaned off the main thread with its
// results put back in order however late they come, and handed to the chat
// message and the live output in steps bounded by time on the clock, never
// by the size of the backlog.
#include "artifacts/streaming_manager.h"
#include "base/text.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "support/test_cleaning_worker.h"
#include "support/test_main.h"

#include <QTest>

using namespace korvantis;

namespace {

// A manual clock on which the program's own work takes time: every read of
// the monotonic time finds it `costMs` later. The scheduled calls it runs
// are the program's steps; each is recorded with what the message held
// before and after it.
struct WorkingClock : ManualClock {
  qint64 costMs = 0;
  mutable qint64 spent = 0;
  std::function<qsizetype()> measure;
  QList<qsizetype> stepSizes;  // characters the message gained in each step
  QList<qint64> stepTimes;     // and when

  qint64 monotonicMs() const override { return ManualClock::monotonicMs() + (spent += costMs); }
  ScheduledCallHandle schedule(qint64 ms, QObject* context, std::function<void()> fn) override {
    return ManualClock::schedule(ms, context, [this, fn = std::move(fn)] {
      const qsizetype before = measure ? measure() : 0;
      fn();
      if (measure && measure() != before) {
        stepSizes.append(measure() - before);
        stepTimes.append(ManualClock::monotonicMs());
      }
    });
  }
};

struct Fixture {
  test::TempHome home;
  WorkingClock clock;
  test::TestCleaningWorker cleaning;
  std::unique_ptr<AppViewModel> vm;
  QUuid id;

  Fixture() {
    AppViewModelEnvironment environment;
    environment.restoreSession = false;
    environment.clock = &clock;
    environment.isApplicationActive = [] { return true; };
    vm = std::make_unique<AppViewModel>(ServiceProvider::live(), environment);
    vm->streaming().setCleaningWorker(cleaning);
    QCoreApplication::processEvents();
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = MessageRole::assistant;
    m.author = QStringLiteral("Agent");
    vm->chat().appendMessage(m);
    id = m.id;
    streaming().beginLiveOutput(QUuid::createUuid(), id);
    clock.measure = [this] { return text().size(); };
  }
  StreamingManager& streaming() { return vm->streaming(); }
  QString text() { return vm->messageText(id).value_or(QString()); }
  void drain() {
    clock.advance(0);
    for (int round = 0; streaming().isDraining(id) && round < 100000; ++round) clock.advance(10);
  }
};

// Lines of command-line output, numbered from `first`, with colours, a
// carriage-return progress line and noise to clean, at least `length` long.
QString output(qsizetype length, int first = 0) {
  QString text;
  for (int n = first; text.size() < length; ++n)
    text += QStringLiteral("\x1b[32mStep %1\x1b[0m: работаю 🚀\rline %1 of the reply, with words\nthinking\n").arg(n);
  return text;
}

}  // namespace

class StreamBacklogTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Chunks too large to clean on the main thread go to the worker; those
  // that follow while it holds some wait their turn behind them. Whatever
  // order the results come back in, the message gets the text in the order
  // it was written, and the run is not over until all of it is in.
  void lateResultsKeepTheirOrder_data() {
    QTest::addColumn<std::vector<size_t>>("order");
    QTest::addColumn<bool>("finishFirst");  // the run ends while results are out
    QTest::newRow("in order") << std::vector<size_t>{0, 1, 2, 3, 4} << false;
    QTest::newRow("reversed") << std::vector<size_t>{4, 3, 2, 1, 0} << false;
    QTest::newRow("first last") << std::vector<size_t>{1, 2, 3, 4, 0} << false;
    QTest::newRow("run ends before any comes back") << std::vector<size_t>{} << true;
  }
  void lateResultsKeepTheirOrder() {
    QFETCH(std::vector<size_t>, order);
    QFETCH(bool, finishFirst);
    Fixture f;
    f.cleaning.holding = true;
    QString raw;
    for (int chunk = 0; chunk < 4; ++chunk) {
      const QString large = output(StreamingManager::kInlineCleaningLimit + 1, chunk * 1000);
      raw += large;
      f.streaming().appendStreamChunk(f.id, large);
    }
    // A small chunk behind them waits for them as well.
    f.streaming().appendStreamChunk(f.id, QStringLiteral("the end\n"));
    raw += QStringLiteral("the end\n");
    QCOMPARE(f.cleaning.held.size(), size_t(5));
    QVERIFY(f.streaming().isDraining(f.id));
    auto finished = f.streaming().finishStreamWhenDrained(f.id);
    f.clock.advance(100);
    QCOMPARE(f.text(), QString());
    QVERIFY(!finished.isReady());
    if (finishFirst) {
      f.streaming().finishStream(f.id);
      QCOMPARE(f.cleaning.flushes, 1);
    } else {
      const QString cleaned = StreamingManager::sanitizeCLIOutput(raw);
      bool firstBack = false;
      for (size_t i : order) {
        f.cleaning.handBack(i);
        firstBack = firstBack || i == 0;
        f.clock.advance(10);
        // Nothing reaches the message before the first chunk's result, and
        // nothing after a result still out.
        QCOMPARE(f.text().isEmpty(), !firstBack);
        QVERIFY(cleaned.startsWith(f.text()));
      }
      f.drain();
      f.clock.advance(100);
      QVERIFY(finished.isReady());
    }
    QCOMPARE(f.text(), StreamingManager::sanitizeCLIOutput(raw));
    QCOMPARE(f.streaming().liveOutput(),
             lastGraphemes(StreamingManager::sanitizeCLIOutput(raw), StreamingManager::kLiveOutputCharacterLimit));
  }

  // A result that comes back after its message's run began again belongs to
  // the run before, and is dropped.
  void resultsOfAnEarlierRunAreDropped() {
    Fixture f;
    f.cleaning.holding = true;
    f.streaming().appendStreamChunk(f.id, output(StreamingManager::kInlineCleaningLimit + 1));
    f.streaming().beginLiveOutput(QUuid::createUuid(), f.id);
    f.streaming().appendStreamChunk(f.id, QStringLiteral("again\n"));
    f.cleaning.handBack(0);
    f.drain();
    f.streaming().finishStream(f.id);
    QCOMPARE(f.text(), QStringLiteral("again\n"));
  }

  // However large the backlog, a step hands the message no more than a few
  // slices: each step stops once its share of the main thread is used up
  // (here each look at the clock finds a millisecond gone), and the rest
  // follows in later steps, nothing lost or moved.
  void aHugeBacklogMovesInBoundedSteps_data() {
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qint64>("costMs");
    QTest::newRow("3 MB, a millisecond a look") << qsizetype(3'000'000) << qint64(1);
    QTest::newRow("3 MB, each look past the share") << qsizetype(3'000'000) << qint64(5);
    QTest::newRow("300 kB, no time taken") << qsizetype(300'000) << qint64(0);
  }
  void aHugeBacklogMovesInBoundedSteps() {
    QFETCH(qsizetype, length);
    QFETCH(qint64, costMs);
    Fixture f;
    f.clock.costMs = costMs;
    const QString raw = output(length);
    for (qsizetype at = 0; at < raw.size(); at += 64 * 1024) f.streaming().appendStreamChunk(f.id, raw.mid(at, 64 * 1024));
    f.drain();
    f.streaming().finishStream(f.id);
    const QString cleaned = StreamingManager::sanitizeCLIOutput(raw);
    QCOMPARE(f.text(), cleaned);
    QVERIFY(!f.clock.stepSizes.isEmpty());
    const qsizetype slices = costMs > 0 ? std::max<qint64>(1, StreamingManager::kDrainStepBudgetMs / costMs) : 0;
    const qsizetype largest = *std::max_element(f.clock.stepSizes.cbegin(), f.clock.stepSizes.cend());
    if (slices > 0) {
      // A slice is at most kDrainSliceCharacters clusters (a few more code
      // units for the emoji).
      QVERIFY2(largest <= slices * StreamingManager::kDrainSliceCharacters * 11 / 10,
               qPrintable(QStringLiteral("a step of %1 characters").arg(largest)));
      QVERIFY(f.clock.stepSizes.size() > 10);
    }
  }

  // Output that keeps coming faster than the typewriter (a piece every
  // 100 ms) is handed over about once a frame, each round taking ahead the
  // text of the rounds it stands for: the main thread is not woken every
  // 10 ms for it, and no round waits more than a frame. All of it arrives,
  // in order.
  void aSteadyStreamIsHandedOverOnceAFrame_data() {
    QTest::addColumn<qsizetype>("pieceLength");
    QTest::newRow("1.7 kB a piece") << qsizetype(1750);
    QTest::newRow("6 kB a piece") << qsizetype(6000);
  }
  void aSteadyStreamIsHandedOverOnceAFrame() {
    QFETCH(qsizetype, pieceLength);
    Fixture f;
    const QString raw = output(30 * pieceLength);
    qsizetype at = 0;
    for (int tick = 0; at < raw.size(); ++tick) {
      if (tick % 100 == 0) {
        f.streaming().appendStreamChunk(f.id, raw.mid(at, pieceLength));
        at += pieceLength;
      }
      f.clock.advance(1);
    }
    const qint64 streamEnded = f.clock.ManualClock::monotonicMs();
    f.drain();
    f.streaming().finishStream(f.id);
    QCOMPARE(f.text(), StreamingManager::sanitizeCLIOutput(raw));
    // The rounds while it streamed, past its first second.
    QList<qint64> gaps;
    for (qsizetype i = 1; i < f.clock.stepTimes.size(); ++i)
      if (f.clock.stepTimes[i - 1] >= 1000 && f.clock.stepTimes[i] <= streamEnded)
        gaps << f.clock.stepTimes[i] - f.clock.stepTimes[i - 1];
    QVERIFY(!gaps.isEmpty());
    for (qint64 gap : gaps) {
      QVERIFY2(gap >= 2 * StreamingManager::kDrainRoundMs, qPrintable(QStringLiteral("rounds %1 ms apart").arg(gap)));
      QVERIFY2(gap <= 33, qPrintable(QStringLiteral("rounds %1 ms apart").arg(gap)));
    }
  }
};

QTEST_MAIN(StreamBacklogTest)
#include "tst_stream_backlog.moc"
