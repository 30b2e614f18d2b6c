#include "artifacts/streaming_manager.h"
#include "base/frame_step.h"
#include "base/text.h"
#include "orchestration/app_view_model.h"
#include "preview/web_preview_coordinator.h"
#include "support/fake_preview_surface.h"
#include "support/temp_home.h"
#include "support/test_cleaning_worker.h"
#include "support/test_main.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace korvantis;

namespace {

const QString F = QStringLiteral("<!--FIND-->");
const QString R = QStringLiteral("<!--REPLACE-->");
const QString E = QStringLiteral("<!--END-->");
const QString esc = QStringLiteral("\x1b");

// A manual clock whose monotonic time can run faster than its scheduled
// calls, as when the window is too busy to run them on time.
struct LateClock : ManualClock {
  qint64 factor = 1;
  qint64 monotonicMs() const override { return ManualClock::monotonicMs() * factor; }
};

// A view model on a manual clock, without the saved session.
struct Fixture {
  test::TempHome home;
  LateClock clock;
  test::TestCleaningWorker cleaning;  // large chunks cleaned at once, in order
  std::unique_ptr<AppViewModel> vm;

  Fixture() {
    AppViewModelEnvironment environment;
    environment.restoreSession = false;
    environment.clock = &clock;
    environment.isApplicationActive = [] { return true; };
    vm = std::make_unique<AppViewModel>(ServiceProvider::live(), environment);
    vm->streaming().setCleaningWorker(cleaning);
    QCoreApplication::processEvents();
  }
  StreamingManager& streaming() { return vm->streaming(); }

  QUuid addMessage(MessageRole role, const QString& text) {
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = role;
    m.author = QStringLiteral("Agent");
    m.text = text;
    m.timestamp = clock.now();
    vm->chat().appendMessage(m);
    return m.id;
  }
  QString text(const QUuid& id) { return vm->messageText(id).value_or(QStringLiteral("<gone>")); }
  // Runs drain rounds until the message's stream is empty.
  void drain(const QUuid& id) {
    clock.advance(0);
    while (streaming().isDraining(id)) clock.advance(10);
  }
};

// Text without repeats or bare numbers, so that every drained piece reaches
// the live output.
QString letters(int n, int seed = 0) {
  QString text;
  quint32 x = 12345u + quint32(seed) * 7919u;
  for (int i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    text += QChar(u'a' + (x >> 16) % 26);
  }
  return text;
}

// A page of at least `length` characters (by default three times as long
// as the live output's cap).
QString longPage(int length = 3 * StreamingManager::kLiveOutputCharacterLimit) {
  QString page = QStringLiteral("<!doctype html>\n<html lang=\"ru\">\n<body>\n");
  for (int i = 0; graphemeCount(page) < length; ++i)
    page += QStringLiteral(
                "<section id=\"c%1\"><h2>Раздел %1 👍🏽</h2><p>%2</p></section>\n")
                .arg(i)
                .arg(letters(40, i));
  return page + QStringLiteral("</body>\n</html>");
}

// A task with two artifacts: the command "make", and five seconds later
// the file "src/x".
TaskItem taskWithTwoArtifacts(const QDateTime& now) {
  TaskArtifact a;
  a.id = QUuid::createUuid();
  a.kind = ArtifactKind::command;
  a.title = QStringLiteral("C");
  a.content = QStringLiteral("make");
  a.createdAt = now;
  TaskArtifact b = a;
  b.id = QUuid::createUuid();
  b.kind = ArtifactKind::file;
  b.content = QStringLiteral("src/x");
  b.createdAt = now.addSecs(5);
  TaskItem task;
  task.id = QUuid::createUuid();
  task.artifacts = {a, b};
  return task;
}

}  // namespace

class StreamingTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void sanitize_data() {
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("colours and carriage return")
        << esc + "[1;32mok" + esc + "[0m\r" << QStringLiteral("ok\n");
    QTest::newRow("blank runs") << QStringLiteral("a\n\n\n\nb") << QStringLiteral("a\n\nb");
    QTest::newRow("noise lines dropped, others kept as they came")
        << QStringLiteral(
               "Thinking\ntokens used\n12,345\n0.8\n**Working**\nMCP startup: ready\n"
               "  Implemented 3 files\n0.8 s\n123456789012345678901234567890\n   \ncodex\n"
               "New user message: hi\nНовое сообщение пользователя: привет\n1 000 000")
        << QStringLiteral("  Implemented 3 files\n0.8 s\n123456789012345678901234567890\n   ");
    QTest::newRow("counters in digits outside the first plane")
        << QStringLiteral("a\n\U0001D7CF\U0001D7D0,\U0001D7D1\nb") << QStringLiteral("a\nb");
    QTest::newRow("all noise") << QStringLiteral("thinking\n") << QString();
    QTest::newRow("nothing to clean") << QStringLiteral("a\n  b\n") << QStringLiteral("a\n  b\n");
    QTest::newRow("noise after kept lines")
        << QStringLiteral("a\nb\nThinking\nc") << QStringLiteral("a\nb\nc");
    QTest::newRow("other line breaks become line feeds")
        << QStringLiteral("a\u2028b\nc\v42\u0085d") << QStringLiteral("a\nb\nc\nd");
  }
  void sanitize() {
    QFETCH(QString, chunk);
    QFETCH(QString, cleaned);
    QCOMPARE(StreamingManager::sanitizeCLIOutput(chunk), cleaned);
  }

  void drainPieceSize_data() {
    QTest::addColumn<int>("backlog");
    QTest::addColumn<int>("piece");
    for (auto [n, k] : std::initializer_list<std::pair<int, int>>{
             {1, 2}, {5, 2}, {7, 2}, {8, 2}, {100, 6}, {200, 6}, {201, 10}, {400, 16},
             {2000, 16}, {2001, 80}, {4000, 80}, {4001, 81}, {5000, 100}, {1000000, 20000}})
      QTest::addRow("%d", n) << n << k;
  }
  void drainPieceSize() {
    QFETCH(int, backlog);
    QFETCH(int, piece);
    QCOMPARE(StreamingManager::drainPieceSize(backlog), piece);
  }

  // Up to 2000 characters every round takes the typewriter's step for what
  // is left; a larger backlog is gone within about half a second (50 rounds
  // and a frame step), also one that keeps growing while it drains, or whose
  // rounds come late.
  void drainPace_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("chunks");       // arriving one per round
    QTest::addColumn<int>("late");  // rounds run every `late` × 10 ms
    QTest::addColumn<qint64>("doneWithinMs");  // after the last chunk
    const qint64 halfASecond = 510 + FrameStep::kStepMs;
    QTest::newRow("typewriter") << 2000 << 1 << 1 << qint64(-1);
    QTest::newRow("1 MB at once") << 1000000 << 1 << 1 << halfASecond;
    QTest::newRow("1 MB in 10 chunks") << 1000000 << 10 << 1 << halfASecond;
    QTest::newRow("3 kB") << 3000 << 1 << 1 << halfASecond;
    // (Its rounds come 40 ms apart: the frame step costs one of them.)
    QTest::newRow("1 MB, rounds late") << 1000000 << 1 << 4 << qint64(560 + 4 * StreamingManager::kDrainRoundMs);
  }
  void drainPace() {
    QFETCH(int, total);
    QFETCH(int, chunks);
    QFETCH(int, late);
    QFETCH(qint64, doneWithinMs);
    Fixture f;
    f.clock.factor = late;
    const qint64 roundMs = StreamingManager::kDrainRoundMs;
    const QUuid id = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), id);
    QString text;
    for (int line = 0; text.size() < total; ++line) text += letters(59, line) + QLatin1Char('\n');
    text.truncate(total);
    const qsizetype chunk = (text.size() + chunks - 1) / chunks;
    f.streaming().appendStreamChunk(id, text.left(chunk));
    f.clock.advance(0);
    qint64 sinceLast = 0;
    int shown = int(f.text(id).size());
    int waiting = int(chunk) - shown;
    for (qsizetype at = chunk; f.streaming().isDraining(id); sinceLast += roundMs) {
      QVERIFY2(sinceLast < 100000, "the drain never ends");
      if (at < text.size()) {
        f.streaming().appendStreamChunk(id, text.mid(at, chunk));
        waiting += int(text.mid(at, chunk).size());
        at += chunk;
        sinceLast = 0;
      }
      f.clock.advance(roundMs);
      sinceLast += roundMs * (late - 1);
      const int now = int(f.text(id).size());
      if (doneWithinMs < 0 && now > shown)  // the typewriter: one step a round
        QCOMPARE(now - shown, std::min(waiting, StreamingManager::drainPieceSize(waiting)));
      waiting -= now - shown;
      shown = now;
    }
    if (doneWithinMs >= 0) QVERIFY2(sinceLast <= doneWithinMs, qPrintable(QString::number(sinceLast)));
    f.streaming().finishStream(id);
    QCOMPARE(f.text(id), text);

    // A backlog's pace ends with it: later text is typed again.
    f.streaming().appendStreamChunk(id, QStringLiteral("abcdefghij"));
    f.clock.advance(0);
    QCOMPARE(f.text(id).size(), text.size() + StreamingManager::drainPieceSize(10));
  }

  // Past the typewriter, a backlog's rounds come at the clock's frame
  // steps: the main thread is woken for them in the turns it takes for the
  // views that move anyway, not in turns of their own between them.
  void backlogRoundsFallOnTheFrameSteps() {
    Fixture f;
    const QUuid id = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), id);
    QString text;
    for (int line = 0; text.size() < 100000; ++line) text += letters(59, line) + QLatin1Char('\n');
    f.clock.advance(5);  // off the steps' grid
    f.streaming().appendStreamChunk(id, text);
    f.clock.advance(0);
    qsizetype shown = f.text(id).size();
    QVERIFY(shown > 0);
    QList<qint64> rounds;
    while (f.streaming().isDraining(id) && rounds.size() < 1000) {
      f.clock.advance(1);
      if (f.text(id).size() == shown) continue;
      shown = f.text(id).size();
      rounds << f.clock.monotonicMs();
    }
    QCOMPARE(f.text(id), text);
    QVERIFY(rounds.size() > 10);
    for (qint64 at : rounds) QVERIFY2(at % FrameStep::kStepMs == 0, qPrintable(QString::number(at)));
  }

  void stripArtifactNoise() {
    QCOMPARE(StreamingManager::stripArtifactNoise(QStringLiteral(
                 "Started command\ncodex exec --json task\nreal output\nArtifacts (2)\n\n\n\ntail")),
             QStringLiteral("real output\n\ntail"));
    QCOMPARE(StreamingManager::stripArtifactNoise(QStringLiteral(
                 "\nЗапущенная команда\nnot the command\nАртефакты (1)\nx\n")),
             QStringLiteral("not the command\nx"));
  }

  void typewriterFeedsMessageAndLiveOutput() {
    Fixture f;
    const QUuid task = QUuid::createUuid();
    const QUuid id = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(task, id);
    QCOMPARE(f.vm->liveTaskID(), std::optional(task));
    QCOMPARE(f.vm->liveMessageID(), std::optional(id));

    // Cyrillic and joined emoji are taken whole, piece by piece.
    QString chunk;
    for (int i = 0; i < 10; ++i) chunk += QStringLiteral("Строка 👨‍👩‍👧 ") + letters(3, i) + QLatin1Char('\n');
    f.streaming().appendStreamChunk(id, chunk + QStringLiteral("thinking\n"));
    QVERIFY(f.streaming().isDraining(id));
    QCOMPARE(f.text(id), QString());
    const int backlog = graphemeCount(chunk);
    f.clock.advance(0);
    QCOMPARE(graphemeCount(f.text(id)), StreamingManager::drainPieceSize(backlog));
    f.drain(id);
    QVERIFY(!f.streaming().isDraining(id));
    QCOMPARE(f.text(id), chunk);
    QCOMPARE(f.streaming().liveOutput(), chunk);

    // A piece that repeats the last one reaches the chat, not the live output.
    f.streaming().appendStreamChunk(id, QStringLiteral("====="));
    f.streaming().finishStream(id);
    f.streaming().appendStreamChunk(id, QStringLiteral("====="));
    f.streaming().finishStream(id);
    QVERIFY(f.text(id).endsWith(QStringLiteral("==========")));
    QVERIFY(f.streaming().liveOutput().endsWith(QStringLiteral("\n=====")));

    // Finishing an empty stream changes nothing.
    QSignalSpy live(&f.streaming(), &StreamingManager::liveOutputChanged);
    f.streaming().finishStream(id);
    QCOMPARE(live.size(), 0);
  }

  // The cleaning judges whole lines, wherever the chunks and the drained
  // pieces happen to end: a piece of digits or one equal to the piece before
  // is part of a line, not a line. A line that may still turn out noise or a
  // repeat waits for its line feed, or the end of the run.
  void noiseIsJudgedOnWholeLines() {
    Fixture f;
    const QUuid id = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), id);
    const QStringList chunks = {
        "Found ", "13", " files, ", "10", "%", " done\n", esc + "[3", "2mgreen" + esc + "[0", "m\r",
        "Total: 13 13 13 13 13 13 13 13 13 13 13 13 13 13 13 13\n", "ab ab ab ab ab ab ab ab ab ab ab\n",
        "```js\n", "    }\n", "  }\n", "}\n", "```\n", "=====\n", "=====\n", "Thin", "king\n4", "2\n",
        "Прогресс 50%\n", "Прогресс 5"};
    for (qsizetype i = 0; i < chunks.size(); ++i) {
      f.streaming().appendStreamChunk(id, chunks[i]);
      f.clock.advance(10 * (i % 3));
    }
    f.drain(id);
    const QString lines =
        "Found 13 files, 10% done\ngreen\nTotal: 13 13 13 13 13 13 13 13 13 13 13 13 13 13 13 13\n"
        "ab ab ab ab ab ab ab ab ab ab ab\n```js\n    }\n  }\n}\n```\n=====\n";
    QCOMPARE(f.text(id), lines + "=====\nПрогресс 50%\nПрогресс 5");
    // A repeated line outside code is dropped; the last line, which may
    // still become a repeat, waits for the end of the run.
    QCOMPARE(f.streaming().liveOutput(), lines + "Прогресс 50%\n");
    f.streaming().finishStream(id);
    QCOMPARE(f.streaming().liveOutput(), lines + "Прогресс 50%\nПрогресс 5");
    QCOMPARE(f.text(id), lines + "=====\nПрогресс 50%\nПрогресс 5");
  }

  // What a line ends up as does not depend on where the chunks were cut.
  void chunkedCleaningEqualsWholeCleaning() {
    const QString raw = esc + "[1;32mok" + esc + "[0m\r\n\n\n\nThinking\n  12 345 \n" + esc +
                        "[2K\rProgress 10%\rProgress 100%\n**Working**\ntokens used\nНовое сообщение "
                        "пользователя: x\nNew user message: y\nmcp startup: ok\ncodex\ncodex exec\n"
                        "1234567890123456789012345\n   \nend";
    const QString whole = StreamingManager::sanitizeCLIOutput(raw);
    for (int size : {1, 2, 3, 5, 7, 11}) {
      Fixture f;
      const QUuid id = f.addMessage(MessageRole::assistant, QString());
      f.streaming().beginLiveOutput(QUuid::createUuid(), id);
      for (qsizetype at = 0; at < raw.size(); at += size) f.streaming().appendStreamChunk(id, raw.mid(at, size));
      f.drain(id);
      f.streaming().finishStream(id);
      QCOMPARE(f.text(id), whole);
    }
  }

  // A run that pauses inside a code block (its drain loop over, nothing
  // held) goes on inside it: the block keeps its blank lines and the prose
  // after it has its runs kept to two, in the message and the live output.
  void aPauseInsideCodeKeepsTheFence() {
    Fixture f;
    const QUuid id = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), id);
    f.streaming().appendStreamChunk(id, QStringLiteral("Code:\n```python\nimport os\n"));
    f.drain(id);
    QVERIFY(!f.streaming().isDraining(id));
    f.streaming().appendStreamChunk(id, QStringLiteral("\n\n\ndef f():\n    pass\n"));
    f.drain(id);
    f.streaming().appendStreamChunk(id, QStringLiteral("```\n\n\n\nDone."));
    f.drain(id);
    f.streaming().finishStream(id);
    const QString expected = QStringLiteral("Code:\n```python\nimport os\n\n\n\ndef f():\n    pass\n```\n\nDone.");
    QCOMPARE(f.text(id), expected);
    QCOMPARE(f.streaming().liveOutput(), expected);
  }

  void finishWhenDrainedWaitsOnTheClock() {
    Fixture f;
    const QUuid id = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), id);
    const QString text(3000, QLatin1Char('x'));
    f.streaming().appendStreamChunk(id, text);
    auto waiting = f.streaming().finishStreamWhenDrained(id);
    f.clock.advance(100);
    QVERIFY(!waiting.isReady());
    f.drain(id);
    f.clock.advance(20);
    QVERIFY(waiting.isReady());
    QCOMPARE(f.text(id), text);
  }

  // Concurrent runs stream into their own messages; a run that starts does
  // not drop another's buffered text; the live output follows the live run.
  void runsHaveStreamsOfTheirOwn() {
    Fixture f;
    const QUuid a = f.addMessage(MessageRole::assistant, QString());
    const QUuid b = f.addMessage(MessageRole::assistant, QString());
    const QUuid api = f.addMessage(MessageRole::assistant, QString());
    const QString textA = letters(500, 1);
    const QString textB = letters(500, 2);
    const QString textApi = letters(500, 3);
    f.streaming().beginLiveOutput(QUuid::createUuid(), a);
    f.streaming().appendStreamChunk(a, textA);
    f.streaming().appendStreamChunk(api, textApi);
    f.clock.advance(50);
    f.streaming().beginLiveOutput(QUuid::createUuid(), b);
    f.streaming().appendStreamChunk(b, textB);
    f.drain(a);
    f.drain(b);
    f.drain(api);
    QCOMPARE(f.text(a), textA);
    QCOMPARE(f.text(b), textB);
    QCOMPARE(f.text(api), textApi);
    QCOMPARE(f.streaming().liveOutput(), textB);
  }

  void liveOutputKeepsTheNewestCharacters() {
    Fixture f;
    const QUuid id = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), id);
    QString all;
    for (int i = 0; i < 3000; ++i) all += QStringLiteral("Ёж👍🏽 ") + letters(2, i) + QLatin1Char('\n');
    for (qsizetype at = 0, round = 0; at < all.size(); at += 997, ++round) {
      // Chunks may split a character's code units; the stream keeps them.
      qsizetype end = std::min(all.size(), at + 997);
      f.streaming().appendStreamChunk(id, all.mid(at, end - at));
      // Read now and then, between pieces of any size: always the newest
      // characters of what has reached the message.
      f.clock.advance(10 * (round % 7));
      // (Of the message's unfinished last line, the live output may lack
      // the end that could still make it a repeat of the line before.)
      if (round % 3 == 0) {
        const QString message = f.text(id);
        const QString live = f.streaming().liveOutput();
        const QString partial = live.mid(live.lastIndexOf(QLatin1Char('\n')) + 1);
        const qsizetype lineStart = message.lastIndexOf(QLatin1Char('\n')) + 1;
        QVERIFY(message.mid(lineStart).startsWith(partial));
        QCOMPARE(live, lastGraphemes(message.left(lineStart + partial.size()),
                                     StreamingManager::kLiveOutputCharacterLimit));
      }
    }
    f.drain(id);
    QCOMPARE(f.text(id), all);
    QCOMPARE(graphemeCount(f.streaming().liveOutput()), StreamingManager::kLiveOutputCharacterLimit);
    QCOMPARE(f.streaming().liveOutput(), lastGraphemes(all, StreamingManager::kLiveOutputCharacterLimit));
  }

  void livePreviewRefreshes() {
    Fixture f;
    const QUuid id = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), id);
    auto preview = [&] { return f.vm->previewManager().previewHTML(); };
    const QString page = QStringLiteral("```html\n<div>") + letters(60);
    f.streaming().appendStreamChunk(id, page);
    f.streaming().finishStream(id);  // the final parse sees the unclosed block
    QCOMPARE(preview(), page.mid(8));

    // 0.5 s after at least 101 new characters (counted from the start of the
    // run here), not for fewer.
    const QString q = letters(50, 1), r = letters(50, 2), s = letters(60, 3);
    f.streaming().appendStreamChunk(id, q);
    f.drain(id);
    f.clock.advance(500);
    QVERIFY(preview().endsWith(q));
    f.streaming().appendStreamChunk(id, r);
    f.drain(id);
    f.clock.advance(1000);
    QVERIFY(preview().endsWith(q));
    f.streaming().appendStreamChunk(id, s);
    f.drain(id);
    QVERIFY(f.streaming().hasPendingPreviewRefresh());
    f.clock.advance(500);
    QVERIFY(preview().endsWith(s));

    // A fence just written refreshes at once.
    f.streaming().appendStreamChunk(id, QStringLiteral("t\n```"));
    f.drain(id);
    QVERIFY(preview().endsWith(s + QLatin1Char('t')));

    // With the live output at its cap the refresh still goes on.
    f.streaming().appendStreamChunk(id, QLatin1Char('\n') + letters(19000, 4));
    f.drain(id);
    const QString y = letters(150, 5);
    f.streaming().appendStreamChunk(id, QStringLiteral("\n```html\n<div>") + y);
    f.drain(id);
    QCOMPARE(graphemeCount(f.streaming().liveOutput()), StreamingManager::kLiveOutputCharacterLimit);
    f.clock.advance(500);
    QCOMPARE(preview(), QStringLiteral("<div>") + y);

    // Never during a debate's judge phase.
    f.vm->agentVM().setDebateJudgePhase(true);
    f.streaming().appendStreamChunk(id, letters(200, 6) + QStringLiteral("\n```"));
    f.drain(id);
    f.clock.advance(500);
    QCOMPARE(preview(), QStringLiteral("<div>") + y);
  }

  // A page longer than the live output's cap still reaches the preview
  // whole, while it streams and after the run, although the live output
  // keeps only its end.
  void longPageReachesThePreview() {
    Fixture f;
    const QUuid id = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), id);
    auto preview = [&] { return f.vm->previewManager().previewHTML(); };
    const QString page = longPage();
    const QString reply =
        QStringLiteral("Вот страница:\n```html\n") + page + QStringLiteral("\n```\nГотово.\n");
    const qsizetype half = reply.indexOf(QStringLiteral("id=\"c300\""));
    for (qsizetype at = 0; at < half; at += 2000)
      f.streaming().appendStreamChunk(id, reply.mid(at, std::min<qsizetype>(2000, half - at)));
    f.drain(id);
    f.clock.advance(500);
    QVERIFY(!f.streaming().liveOutput().contains(QStringLiteral("```html")));
    QCOMPARE(preview(), reply.mid(22, half - 22));

    // The rest arrives; the run ends (its live message cleared) before the
    // refresh still due comes.
    f.streaming().appendStreamChunk(id, reply.mid(half));
    f.drain(id);
    f.streaming().finishStream(id);
    f.vm->setLiveMessageID(std::nullopt);
    f.clock.advance(500);
    QCOMPARE(graphemeCount(f.streaming().liveOutput()),
             StreamingManager::kLiveOutputCharacterLimit);
    QCOMPARE(preview(), page);
  }

  // The streaming code card opens the live preview window early and hands
  // it the page once the page's body has closed; a page whose card missed
  // its end (a page longer than the live output's cap loses its card with
  // its start) still reaches a window that shows the live preview, once it
  // is whole. A window the user closed stays closed.
  void pageReachesTheLiveWindow_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("userClosesWindow");
    const int cap = StreamingManager::kLiveOutputCharacterLimit;
    QTest::newRow("page past the cap") << 3 * cap << false;
    QTest::newRow("page past the cap, window closed") << 3 * cap << true;
    QTest::newRow("short page") << 2000 << false;
  }
  void pageReachesTheLiveWindow() {
    QFETCH(int, length);
    QFETCH(bool, userClosesWindow);
    PreviewWindowController& controller = PreviewWindowController::shared();
    controller.resetForTesting();
    const auto reset = qScopeGuard([&] { controller.resetForTesting(); });
    Fixture f;
    test::FakePreviewWindow window(controller);
    controller.setClock(f.clock);
    controller.openWindow(QString());
    window.finishLoad();
    window.visible = !userClosesWindow;
    const QStringList emptied{WebPreviewCoordinator::updateContentScript(QString())};
    QCOMPARE(window.page()->scripts, emptied);

    const QUuid id = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), id);
    const QString page = longPage(length);
    const QString reply =
        QStringLiteral("Вот страница:\n```html\n") + page + QStringLiteral("\n```\nГотово.\n");
    // About halfway (a section is some 90 characters long).
    const qsizetype half = reply.indexOf(QStringLiteral("id=\"c%1\"").arg(length / 180));
    for (qsizetype at = 0; at < half; at += 2000)
      f.streaming().appendStreamChunk(id, reply.mid(at, std::min<qsizetype>(2000, half - at)));
    f.drain(id);
    f.clock.advance(500);
    // Not before the page is whole.
    QCOMPARE(window.page()->scripts, emptied);

    f.streaming().appendStreamChunk(id, reply.mid(half));
    f.drain(id);
    f.streaming().finishStream(id);
    f.vm->setLiveMessageID(std::nullopt);
    // The refresh still due, then the window's 0.1 s debounce.
    f.clock.advance(600);
    QCOMPARE(window.made.size(), 1);
    if (userClosesWindow) {
      QCOMPARE(window.page()->scripts, emptied);
    } else {
      QCOMPARE(controller.lastHTML(), page);
      QCOMPARE(window.page()->scripts.last(), WebPreviewCoordinator::updateContentScript(page));
    }
  }

  void liveArtifactsAfterAQuietSpell() {
    Fixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    const QUuid id = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), id);
    f.streaming().appendStreamChunk(id, QStringLiteral("```bash\nmake\n```\n"));
    f.drain(id);
    f.clock.advance(320);
    QVERIFY(f.streaming().liveArtifacts().isEmpty());
    f.clock.advance(30);
    QCOMPARE(f.streaming().liveArtifacts().size(), 1);
    QCOMPARE(f.streaming().liveArtifacts().first().title, QStringLiteral("Commands from response"));
  }

  // A section applies once its END has arrived, once per run; the final
  // pass applies only what is left, so an insert is never doubled.
  void patchesWhileStreaming() {
    Fixture f;
    const QString page = QStringLiteral("<html>\n<ul>\n  <li>one</li>\n</ul>\n<p>old</p>\n</html>");
    const QUuid target = f.addMessage(MessageRole::assistant, QStringLiteral("Page:\n```html\n") + page +
                                                                  QStringLiteral("\n```\nDone."));
    f.addMessage(MessageRole::user, QStringLiteral("```html\n<b>user</b>\n```"));
    const QUuid run = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), run);

    const QString reply = QStringLiteral("Patch:\n```htmlpatch\n") + F + "\n<ul>\n" + R +
                          "\n<ul>\n  <li>zero</li>\n" + E + "\n" + F + "\n<p>old</p>\n" + R +
                          "\n<p>new</p>\n" + E + "\n```\n";
    const qsizetype secondReplace = reply.lastIndexOf(R);
    for (qsizetype at = 0; at < reply.size(); at += 7) {
      f.streaming().appendStreamChunk(run, reply.mid(at, 7));
      f.drain(run);
      const QString html = f.text(target);
      // A half-received replacement is never written.
      if (at < reply.size() - 20) QVERIFY2(!html.contains(QStringLiteral("<p>n")), qPrintable(html));
      if (at > secondReplace) continue;
      QVERIFY(!html.contains(QStringLiteral("<p>new</p>")));
    }
    QCOMPARE(f.text(target).count(QStringLiteral("<li>zero</li>")), 1);
    QVERIFY(f.text(target).contains(QStringLiteral("<p>new</p>")));
    const ChatMessage* patched = f.vm->chat().message(target);
    QVERIFY(patched);
    QCOMPARE(patched->version, 2);  // same id, two patches
    QCOMPARE(f.vm->chat().indexOfMessage(target), 0);

    f.vm->applyHTMLPatches(reply, run);
    QCOMPARE(f.text(target).count(QStringLiteral("<li>zero</li>")), 1);
    QCOMPARE(f.vm->chat().message(target)->version, 2);
    // The page went to the preview.
    QVERIFY(f.vm->previewManager().previewHTML().contains(QStringLiteral("<li>zero</li>")));

    // The highlight of the last patch lives 60 s.
    QVERIFY(f.vm->chat().patchHighlights().contains(target));
    f.clock.advance(59000);
    QVERIFY(f.vm->chat().patchHighlights().contains(target));
    f.clock.advance(2000);
    QVERIFY(!f.vm->chat().patchHighlights().contains(target));
  }

  // The final reply may hold other sections than the streamed text (an
  // echoed example before the real one, a section the stream lacked): what
  // the live pass did is matched by section, not by position.
  void finalPassKnowsSectionsByContent() {
    Fixture f;
    const QUuid target = f.addMessage(MessageRole::assistant,
                                      QStringLiteral("```html\n<ul>\n<li>a</li>\n</ul>\n<p>c</p>\n```"));
    const QUuid run = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), run);
    const QString insert = F + "<ul>" + R + "<ul>\n<li>z</li>" + E + "\n";
    const QString change = F + "<p>c</p>" + R + "<p>d</p>" + E + "\n";
    f.streaming().appendStreamChunk(run, "Example: " + F + "<x/>" + R + "<y/>" + E + "\n" + insert);
    f.drain(run);
    QCOMPARE(f.text(target).count(QStringLiteral("<li>z</li>")), 1);

    f.vm->applyHTMLPatches(insert + change, run);
    QCOMPARE(f.text(target), QStringLiteral("```html\n<ul>\n<li>z</li>\n<li>a</li>\n</ul>\n<p>d</p>\n```"));
  }

  void patchTargetAndEffects() {
    Fixture f;
    const QUuid older = f.addMessage(MessageRole::assistant, QStringLiteral("```html\n<div>a</div>\n```"));
    const QUuid newer = f.addMessage(MessageRole::assistant, QStringLiteral("```html\n<div>b</div>\n```"));
    f.addMessage(MessageRole::system, QStringLiteral("```html\n<div>b</div>\n```"));
    f.addMessage(MessageRole::assistant, QStringLiteral("earlier patch ") + F + "b" + R + "c" + E +
                                             QStringLiteral("\n```html\n<div>b</div>\n```"));
    TaskItem task;
    task.id = QUuid::createUuid();
    task.outputPreview = QStringLiteral("shows <div>b</div> twice <div>b</div>");
    f.vm->setTaskQueue({task});
    f.streaming().setLiveOutput(QStringLiteral("live <div>b</div>"));
    f.vm->contextCache.insert(QStringLiteral("agent"), {});

    f.vm->applyHTMLPatchText(F + "<div>b</div>" + R + "<div>B</div>" + E + F + "<nope/>" + R + "x" + E);
    QCOMPARE(f.text(newer), QStringLiteral("```html\n<div>B</div>\n```"));
    QCOMPARE(f.text(older), QStringLiteral("```html\n<div>a</div>\n```"));
    QCOMPARE(f.vm->taskQueue().first().outputPreview, QStringLiteral("shows <div>B</div> twice <div>B</div>"));
    QCOMPARE(f.streaming().liveOutput(), QStringLiteral("live <div>B</div>"));
    QVERIFY(f.vm->contextCache.isEmpty());
    QCOMPARE(f.vm->previewManager().previewHTML(), QStringLiteral("<div>B</div>"));
    const PatchHighlight highlight = f.vm->chat().patchHighlights().value(newer);
    QCOMPARE(highlight.diffLines,
             (QList<PatchHighlight::DiffLine>{{PatchHighlight::DiffLine::Kind::removed, "<div>b</div>"},
                                              {PatchHighlight::DiffLine::Kind::added, "<div>B</div>"}}));

    // Nothing matches: nothing changes, no highlight.
    f.vm->chat().setPatchHighlights({});
    f.vm->applyHTMLPatchText(F + "<zzz>" + R + "x" + E);
    QVERIFY(f.vm->chat().patchHighlights().isEmpty());
    QCOMPARE(f.vm->chat().message(newer)->version, 1);
  }

  void messageOperations() {
    Fixture f;
    const QUuid id = f.addMessage(MessageRole::assistant, QStringLiteral("a"));
    auto fill = [&] { f.vm->contextCache.insert(QStringLiteral("k"), {}); };
    fill();
    f.vm->appendToMessage(id, QStringLiteral("b"));
    QVERIFY(f.vm->contextCache.isEmpty());
    fill();
    f.vm->updateMessage(id, QStringLiteral("failed"), true);
    QVERIFY(f.vm->contextCache.isEmpty());
    f.vm->updateMessage(id, QStringLiteral("again"));
    QCOMPARE(f.text(id), QStringLiteral("again"));
    QVERIFY(f.vm->chat().message(id)->isError);  // never cleared
    fill();
    f.vm->chat().removeMessage(f.addMessage(MessageRole::user, QStringLiteral("x")));
    QVERIFY(f.vm->contextCache.isEmpty());

    // Reactions: the same again clears, the other switches; the cache stays.
    fill();
    const auto up = MessageReaction::thumbsUp, down = MessageReaction::thumbsDown;
    f.vm->toggleReaction(id, up);
    QCOMPARE(f.vm->chat().message(id)->reaction, std::optional(up));
    f.vm->toggleReaction(id, up);
    QCOMPARE(f.vm->chat().message(id)->reaction, std::nullopt);
    f.vm->toggleReaction(id, down);
    f.vm->toggleReaction(id, up);
    QCOMPARE(f.vm->chat().message(id)->reaction, std::optional(up));
    f.vm->toggleReaction(id, std::nullopt);
    QCOMPARE(f.vm->chat().message(id)->reaction, std::nullopt);
    QVERIFY(!f.vm->contextCache.isEmpty());

    const QUuid unknown = QUuid::createUuid();
    f.vm->appendToMessage(unknown, QStringLiteral("x"));
    f.vm->toggleReaction(unknown, up);
    QCOMPARE(f.vm->messageText(unknown), std::nullopt);
  }

  void finalArtifactsComeFromTheReply() {
    Fixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    const QUuid id = f.addMessage(MessageRole::assistant, QString());
    f.streaming().beginLiveOutput(QUuid::createUuid(), id);
    f.streaming().appendStreamChunk(id, QStringLiteral("partial only"));
    f.drain(id);
    f.streaming().finalizeArtifacts(QStringLiteral("agent -p x"),
                                    QStringLiteral("```diff\n--- a/x.c\n+++ b/x.c\n@@ -1 +1 @@\n-a\n+b\n```"));
    QVERIFY(!f.streaming().hasPendingLiveArtifacts());
    const auto artifacts = f.streaming().liveArtifacts();
    QCOMPARE(artifacts.size(), 2);  // command, diff (x.c, without its a/ and b/, is no path)
    QCOMPARE(artifacts.at(0).content, QStringLiteral("agent -p x"));
    QCOMPARE(artifacts.at(1).content, QStringLiteral("--- a/x.c\n+++ b/x.c\n@@ -1 +1 @@\n-a\n+b"));
  }

  void displayCopyFollowsTheSetting() {
    Fixture f;
    f.streaming().setLiveOutput(QStringLiteral("Started command\ncodex exec x\nreal"));
    QSignalSpy display(&f.streaming(), &StreamingManager::cachedLiveOutputForDisplayChanged);
    f.streaming().updateCachedLiveOutput();
    f.streaming().updateCachedLiveOutput();
    QCOMPARE(display.size(), 1);
    f.streaming().setSuppressArtifactsInOutput(true);
    f.streaming().updateCachedLiveOutput();
    QCOMPARE(f.streaming().cachedLiveOutputForDisplay(), QStringLiteral("real"));
  }

  // The artifact centre's list follows the queue, merged off the main
  // thread: the step that asks for it goes on without it, and it comes on
  // a later turn (a long reply brings thousands of artifacts to merge).
  void artifactCentreFollowsTheQueueOffTheMainThread() {
    Fixture f;
    const TaskItem task = taskWithTwoArtifacts(f.clock.now());
    QTRY_VERIFY(f.vm->cachedArtifactCenterItems().isEmpty());
    f.vm->setTaskQueue({task});
    f.clock.advance(300);  // past the throttle's window (200 ms, ending on a frame step)
    QCOMPARE(f.vm->cachedArtifactCenterItems().size(), 0);
    QTRY_COMPARE(f.vm->cachedArtifactCenterItems().size(), 2);
  }

  void artifactCentre() {
    Fixture f;
    const TaskItem task = taskWithTwoArtifacts(f.clock.now());
    const TaskArtifact a = task.artifacts.first();
    f.vm->setTaskQueue({task});
    f.streaming().setLiveArtifacts({a});
    f.vm->refreshArtifactCenterItems();
    QCOMPARE(f.vm->cachedArtifactCenterItems().size(), 2);
    QCOMPARE(f.vm->cachedArtifactCenterItems().first().content, QStringLiteral("src/x"));
    QVERIFY(f.vm->artifactCenterItems(ArtifactCenterFilter::pinned).isEmpty());
    f.vm->togglePinnedArtifact(a);
    QCOMPARE(f.vm->pinnedArtifactKeys(), QSet<QString>{AppViewModel::artifactKey(a)});
    QCOMPARE(f.vm->artifactCenterItems(ArtifactCenterFilter::pinned).size(), 1);
    f.vm->refreshArtifactCenterItems();
    QCOMPARE(f.vm->cachedArtifactCenterItems().first().content, QStringLiteral("make"));
    f.vm->togglePinnedArtifact(a);
    QVERIFY(f.vm->pinnedArtifactKeys().isEmpty());
  }
};

QTEST_MAIN(StreamingTest)
#include "tst_app_view_model_streaming.moc"
