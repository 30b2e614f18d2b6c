// The History tab over a long past: 20 archived sessions of 1,000 messages
// and 5,000 finished tasks. An 8-letter query typed letter by letter (each
// keystroke against one plain contains-scan over the same texts, lowered
// beforehand), and opening the Tasks section with 5,000 tasks against 50.
#include "base/ids.h"
#include "bench.h"
#include "onboarding/history_tab_view.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace korvantis;

namespace {

// Twelve words, Latin and Cyrillic mixed; `sentence` wraps its index by this size, so adding or
// removing a word changes which texts match the query.
const QStringList kWords = {QStringLiteral("refactor"), QStringLiteral("parser"), QStringLiteral("deploy"),
                            QStringLiteral("landing"), QStringLiteral("тесты"), QStringLiteral("логин"),
                            QStringLiteral("database"), QStringLiteral("review"), QStringLiteral("cache"),
                            QStringLiteral("форма"), QStringLiteral("release"), QStringLiteral("report")};

// The same seed gives the same text, so runs search the same words. `sentence(1, 3)` takes indexes
// 7, 21 % 12 = 9 and 37 % 12 = 1: "review форма parser #1". The seed must not be negative, or the
// remainder could be a negative index.
QString sentence(int seed, int words) {
  QStringList out;
  for (int i = 0; i < words; ++i) out << kWords.at((seed * 7 + i * 13 + i * i) % kWords.size());
  return out.join(QLatin1Char(' ')) + QStringLiteral(" #") + QString::number(seed);
}

QList<ArchivedSession> sessions(int count, int messages) {
  QList<ArchivedSession> all;
  for (int s = 0; s < count; ++s) {
    ArchivedSession a;
    a.id = newUuid();
    a.title = QStringLiteral("Session ") + sentence(s, 3);
    // Each session is a day older than the one before, so the list runs newest first.
    a.createdAt = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC).addDays(-s);
    SessionSnapshot snapshot;
    snapshot.messages.reserve(messages);
    for (int m = 0; m < messages; ++m) {
      ChatMessage msg;
      msg.id = newUuid();
      msg.role = m % 2 ? MessageRole::assistant : MessageRole::user;
      msg.author = m % 2 ? QStringLiteral("Codex") : QStringLiteral("You");
      // Seeds stay distinct across sessions up to 1,000 messages each: session 1, message 5 has
      // seed 1005 and 8 + 5 = 13 words. Lengths run from 8 to 19 words.
      msg.text = sentence(s * 1000 + m, 8 + m % 12);
      msg.timestamp = a.createdAt.addSecs(m);
      snapshot.messages << msg;
    }
    // Kept apart from the snapshot, so it has to be set to the same number of messages.
    a.messageCount = messages;
    a.snapshot = snapshot;
    all << a;
  }
  return all;
}

QList<TaskItem> tasks(int count) {
  QList<TaskItem> queue;
  queue.reserve(count);
  const QList<LocalAgent> agents = LocalAgent::builtInAgents();
  for (int i = 0; i < count; ++i) {
    TaskItem t;
    t.id = newUuid();
    t.text = sentence(i, 6 + i % 9);
    // The remainder divides by the number of agents, so that list must not be empty.
    t.agent = agents.at(i % agents.size());
    t.state = i % 7 == 0 ? TaskState::failed : TaskState::done;
    // 37 shares no factor with 5000, so 5,000 tasks get 5,000 different seconds, out of queue
    // order: task 135 is at 4995 s, task 136 at 32 s.
    t.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC).addSecs(i * 37 % 5000);
    t.isBookmarked = i % 50 == 0;
    t.outputPreview = QStringLiteral("Done.\n");
    queue << t;
  }
  return queue;
}

// Divides nanoseconds as a double, which keeps the fractions of a millisecond that `elapsed()`
// would drop.
double msSince(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

// Lets the view model's start-up loads land before the data is put in: the
// archive read from disk (empty) replaces a sentinel.
void settle(AppViewModel& vm) {
  // Relies on a home with no archives: the list turns empty only when the load has replaced this
  // one session. After 5 s the wait ends either way.
  vm.setArchivedSessions(sessions(1, 1));
  QElapsedTimer waited;
  waited.start();
  while ((!vm.archivedSessions().isEmpty() || vm.isRestoringSession) && waited.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

KORVANTIS_BENCH(history_typing) {
  test::TempHome home;
  AppViewModel vm(std::make_unique<AgentStore>());
  settle(vm);
  vm.setArchivedSessions(sessions(20, 1000));
  vm.setTaskQueue(tasks(5000));
  HistoryTabView tab(vm, false, QString());
  tab.resize(900, 700);
  tab.show();
  QApplication::processEvents();

  // The texts each section searches, lowered once.
  QStringList sessionTexts, taskTexts;
  // Reads the snapshot without a check, which holds because `sessions` fills it for each session.
  // This gives 20 titles and 20,000 messages.
  for (const ArchivedSession& s : vm.archivedSessions()) {
    sessionTexts << s.title.toLower();
    for (const ChatMessage& m : s.snapshot->messages) sessionTexts << m.text.toLower();
  }
  for (const TaskItem& t : vm.taskQueue()) taskTexts << t.text.toLower() << t.agent.name.toLower();

  // Message and task texts have at least 6 words, and "database" falls in those whose seed leaves
  // 0, 4, 6 or 10 when divided by 12, so a third of them match. The capital D makes case folding
  // part of the search.
  const QString query = QStringLiteral("Database");
  for (const auto section : {HistoryTabView::HistorySection::sessions, HistoryTabView::HistorySection::tasks}) {
    tab.setSelectedSection(section);
    const QStringList& texts = section == HistoryTabView::HistorySection::tasks ? taskTexts : sessionTexts;
    // Fresh for each section: 5 rounds of 8 prefixes give 40 samples in each list.
    QList<double> keystrokes, scans, works;
    for (int round = 0; round < 5; ++round) {
      // Without this, the next round's "D" would follow the full query. The events it causes are
      // handled before a timer starts.
      tab.clearSearch();
      QApplication::processEvents();
      for (int i = 1; i <= query.size(); ++i) {
        const QString typed = query.left(i);
        const auto keystroke = [&] {
          QElapsedTimer timer;
          timer.start();
          tab.setHistorySearch(typed);
          // Taken before the event loop runs, so it covers only the call itself; the keystroke's
          // figure, from the same timer, also includes the events handled after it.
          const double work = msSince(timer);
          QApplication::processEvents();
          keystrokes << msSince(timer);
          works << work;
        };
        const auto scan = [&] {
          QElapsedTimer timer;
          timer.start();
          const QString lowered = typed.toLower();
          int found = 0;
          for (const QString& text : texts) found += text.contains(lowered) ? 1 : 0;
          scans << msSince(timer);
          // Never prints, as the count cannot fall below 0; reading `found` here gives the
          // compiler a reason to keep the loop.
          if (found < 0) std::printf("%d", found);
        };
        // Swaps the order with each letter and each round, so neither side always runs second on
        // warm caches: "D" is keystroke first in rounds 0, 2 and 4, scan first in 1 and 3.
        if ((round + i) % 2) {
          keystroke();
          scan();
        } else {
          scan();
          keystroke();
        }
      }
    }
    bench::Pair pair;
    pair.subject = bench::figuresOf(keystrokes);
    pair.baseline = bench::figuresOf(scans);
    QList<double> ratios;
    // Each call adds one entry to its list, so equal indexes are the same letter of the same
    // round. A 3 ms keystroke over a 1.5 ms scan gives 2; a scan of 0 gives 0 instead of a
    // division by zero.
    for (int i = 0; i < keystrokes.size(); ++i) ratios << (scans[i] > 0 ? keystrokes[i] / scans[i] : 0);
    pair.ratio = bench::figuresOf(ratios);
    bench::report(section == HistoryTabView::HistorySection::tasks
                      ? QStringLiteral("history_typing per keystroke, Tasks (5,000 tasks)")
                      : QStringLiteral("history_typing per keystroke, Sessions (20 x 1,000 messages)"),
                  pair, QStringLiteral("ms"), 2.0, QStringLiteral("one contains-scan over the section's texts, lowered beforehand"));
    std::printf("  slowest keystroke %.3f ms; filtering and rows median %.3f ms\n", pair.subject.max,
                bench::figuresOf(works).median);
  }
}

KORVANTIS_BENCH(history_open_tasks) {
  test::TempHome home;
  AppViewModel large(std::make_unique<AgentStore>());
  AppViewModel small(std::make_unique<AgentStore>());
  settle(large);
  settle(small);
  // Both models get this same archive, so the task queue is the only data that differs between
  // them.
  const QList<ArchivedSession> archive = sessions(20, 200);
  large.setArchivedSessions(archive);
  small.setArchivedSessions(archive);
  large.setTaskQueue(tasks(5000));
  small.setTaskQueue(tasks(50));
  // The inner block destroys the tab before the time is read, so the figure covers building,
  // showing, switching section and closing.
  const auto open = [](AppViewModel& vm) {
    QElapsedTimer timer;
    timer.start();
    {
      HistoryTabView tab(vm, false, QString());
      tab.resize(900, 700);
      tab.show();
      tab.setSelectedSection(HistoryTabView::HistorySection::tasks);
      QApplication::processEvents();
    }
    QApplication::processEvents();
    return msSince(timer);
  };
  // Warm both once (fonts, icons).
  open(large);
  open(small);
  // The callbacks return their own times, and the large queue goes first as the side being judged.
  const bench::Pair pair = bench::measurePairTimed(9, [&] { return open(large); }, [&] { return open(small); });
  bench::report(QStringLiteral("history_open_tasks 5,000 tasks vs 50"), pair, QStringLiteral("ms"), 1.5,
                QStringLiteral("the same tab with 50 tasks"));
}
