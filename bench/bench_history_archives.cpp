// The History tab over 20 kept archives, each holding one long reply
// (20 MB of Markdown), against the same steps over 20 archives of 20 kB
// replies, in the same run: opening the tab, each key of "login" typed in
// its search, the wait for the search's answer, leaving and opening it again
// (the search text stays, as the window keeps it) until it has answered, and
// the resident memory after leaving against before the first opening. The
// figure of each step is the longest time the window's thread was busy
// meanwhile (a probe that asks to run every millisecond); the goal is at most
// 100 ms each, and memory back within 100 MB. How long the answers took
// (they are worked out off the window's thread) is printed beside. Each
// round starts a view model afresh over the same files, which it lists as at
// a launch, with nothing read for a search yet; small and large rounds
// alternate.
#include "base/ids.h"
#include "bench.h"
#include "main_thread_steps.h"
#include "model/session_archive_store.h"
#include "onboarding/history_archive_index.h"
#include "onboarding/history_tab_view.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace korvantis;

namespace {

constexpr int kArchives = 20;
constexpr qsizetype kLargeReply = 20 * 1024 * 1024;
constexpr qsizetype kSmallReply = 20 * 1024;
constexpr double kWaitGoalMs = 100;
constexpr double kMemoryGoalMb = 100;
const QString kQuery = QStringLiteral("login");

// About `bytes` of Markdown: headings, prose, lists and code; every other
// session names the login form near its end.
QString markdownReply(qsizetype bytes, int session) {
  const QStringList paragraphs = {
      QStringLiteral("## Раздел %1\n\nThe page loads its settings once and keeps them; each panel reads what it "
                     "needs and draws it again only when that changes.\n\n"),
      QStringLiteral("- a header with the product name\n- a hero image, cropped to the frame\n- a footer with the "
                     "links and the year\n\n"),
      QStringLiteral("```js\nexport function render(state) {\n  return view(state.items.map(item => row(item)));\n}\n```\n\n"),
      QStringLiteral("Проверка: страница открывается за 120 мс, прокрутка плавная, шрифты подгружаются заранее.\n\n")};
  QString text;
  text.reserve(bytes + 256);
  for (int i = 0; text.size() < bytes; ++i) {
    const QString& paragraph = paragraphs.at(i % paragraphs.size());
    text += i % paragraphs.size() == 0 ? paragraph.arg(i) : paragraph;
  }
  if (session % 2 == 0) text += QStringLiteral("Last: the Login form keeps the typed name after a failed try.\n");
  return text;
}

void writeArchives(const QString& folder, qsizetype replyBytes) {
  QDir().mkpath(folder);
  for (int s = 0; s < kArchives; ++s) {
    ArchivedSession a;
    a.id = newUuid();
    a.title = QStringLiteral("Сессия %1: страница входа").arg(s);
    a.createdAt = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC).addSecs(-3600 * s);
    SessionSnapshot snapshot;
    ChatMessage task;
    task.id = newUuid();
    task.role = MessageRole::user;
    task.author = QStringLiteral("Вы");
    task.text = QStringLiteral("Сверстай страницу %1").arg(s);
    task.timestamp = a.createdAt;
    ChatMessage reply = task;
    reply.id = newUuid();
    reply.role = MessageRole::assistant;
    reply.author = QStringLiteral("Claude Code");
    reply.text = markdownReply(replyBytes, s);
    snapshot.messages = {task, reply};
    a.messageCount = 2;
    a.snapshot = snapshot;
    QFile file(folder + QLatin1Char('/') + uuidText(a.id) + QStringLiteral(".json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(SessionArchiveStore::encode(a)) < 0)
      std::printf("  (could not write %s)\n", qPrintable(file.fileName()));
  }
}

// Runs the event loop as a window does: asleep until something happens
// (a tick every few milliseconds at least), so that the window's thread
// asks for the processor only when it has work, until `done` or the limit.
bool spinUntil(const std::function<bool()>& done, int limitMs = 600000) {
  QTimer tick;
  tick.start(5);
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

void spin(int ms) {
  QElapsedTimer timer;
  timer.start();
  spinUntil([&] { return timer.elapsed() >= ms; });
}

struct Round {
  double open = 0;
  QList<double> keys;      // the longest wait while each key of the query is handled
  double answer = 0;       // the longest wait from the last key to the search's answer
  double answeredMs = 0;   // from the last key to the search's answer
  double reopen = 0;       // opening again with the query, until its answer
  double reopenedMs = 0;   // from opening again to the answer
  double memoryMb = 0;     // after leaving, against before the first opening
};

std::unique_ptr<HistoryTabView> openTab(AppViewModel& vm, const QString& search) {
  auto tab = std::make_unique<HistoryTabView>(vm, false, search);
  tab->resize(1000, 760);
  tab->show();
  return tab;
}

Round runRound() {
  Round round;
  // As at a launch: nothing of the archives has been read for a search.
  HistoryArchiveIndex::clearCache();
  AppViewModel vm(std::make_unique<AgentStore>());
  spinUntil([&] { return vm.archivedSessions().size() == kArchives; });
  spin(300);  // the start-up's other work settles
  const double before = bench::residentMb();
  {
    std::optional<bench::MainThreadSteps> steps(std::in_place);
    auto tab = openTab(vm, QString());
    spin(300);
    round.open = steps->longestMs();
    for (int i = 1; i <= kQuery.size(); ++i) {
      steps.emplace();
      tab->setHistorySearch(kQuery.left(i));
      spin(120);  // a typist's pace
      round.keys.append(steps->longestMs());
    }
    steps.emplace();
    QElapsedTimer answered;
    answered.start();
    spinUntil([&] { return !tab->isSearchingSessions(); });
    round.answeredMs = double(answered.nsecsElapsed()) / 1e6;
    spin(50);
    round.answer = steps->longestMs();
    if (tab->shownSessions().size() != kArchives / 2)
      std::printf("  (the search found %lld sessions, not %d)\n", qlonglong(tab->shownSessions().size()), kArchives / 2);
  }
  spin(100);
  {
    bench::MainThreadSteps steps;
    QElapsedTimer answered;
    answered.start();
    auto tab = openTab(vm, kQuery);
    spinUntil([&] { return !tab->isSearchingSessions(); });
    round.reopenedMs = double(answered.nsecsElapsed()) / 1e6;
    spin(100);
    round.reopen = steps.longestMs();
    if (tab->shownSessions().size() != kArchives / 2)
      std::printf("  (reopened, the search found %lld sessions, not %d)\n", qlonglong(tab->shownSessions().size()),
                  kArchives / 2);
  }
  // Left: what the tab and its search held is let go.
  spin(1000);
  round.memoryMb = bench::residentMb() - before;
  return round;
}

}  // namespace

KORVANTIS_BENCH(history_large_archives) {
  std::printf("history_large_archives: writing %d archives of %.0f MB and %d of %.0f kB...\n", kArchives,
              kLargeReply / 1048576.0, kArchives, kSmallReply / 1024.0);
  std::fflush(stdout);
  // One home; the archive folder of the round is moved into place.
  test::TempHome home;
  const QString sessions = home.dataFolder() + QStringLiteral("/sessions");
  const QString smallFolder = home.path() + QStringLiteral("/small"), largeFolder = home.path() + QStringLiteral("/large");
  writeArchives(smallFolder, kSmallReply);
  writeArchives(largeFolder, kLargeReply);
  QDir().mkpath(home.dataFolder());
  QList<Round> small, large;
  const auto runWith = [&](const QString& folder, QList<Round>& into) {
    QDir().rename(folder, sessions);
    into.append(runRound());
    QDir().rename(sessions, folder);
  };
  for (int r = 0; r < bench::kMinRounds; ++r) {
    if (r % 2) {
      runWith(largeFolder, large);
      runWith(smallFolder, small);
    } else {
      runWith(smallFolder, small);
      runWith(largeFolder, large);
    }
  }
  const auto figuresBy = [](const QList<Round>& rounds, const std::function<double(const Round&)>& field) {
    QList<double> values;
    for (const Round& round : rounds) values << field(round);
    return bench::figuresOf(values);
  };
  const auto waitLine = [&](const QString& name, const std::function<double(const Round&)>& field) {
    const bench::Figures l = figuresBy(large, field), s = figuresBy(small, field);
    std::printf("history_large_archives %-14s longest wait median %6.1f ms (%.1f–%.1f) at 20 MB, %6.1f ms (%.1f–%.1f) "
                "at 20 kB, ratio %.2f (goal <= %.0f ms) %s\n",
                qPrintable(name + QLatin1Char(':')), l.median, l.min, l.max, s.median, s.min, s.max,
                s.median > 0 ? l.median / s.median : 0, kWaitGoalMs, l.max <= kWaitGoalMs ? "OK" : "MISSED");
  };
  waitLine(QStringLiteral("open"), [](const Round& r) { return r.open; });
  for (int i = 0; i < kQuery.size(); ++i)
    waitLine(QStringLiteral("key \"%1\"").arg(kQuery.left(i + 1)), [i](const Round& r) { return r.keys.value(i); });
  waitLine(QStringLiteral("answer"), [](const Round& r) { return r.answer; });
  waitLine(QStringLiteral("reopen"), [](const Round& r) { return r.reopen; });
  const auto timeLine = [&](const char* what, const std::function<double(const Round&)>& field) {
    const bench::Figures l = figuresBy(large, field), s = figuresBy(small, field);
    std::printf("history_large_archives %s: median %.0f ms (%.0f–%.0f) at 20 MB, %.0f ms (%.0f–%.0f) at 20 kB, ratio "
                "%.1f (off the window's thread)\n",
                what, l.median, l.min, l.max, s.median, s.min, s.max, s.median > 0 ? l.median / s.median : 0);
  };
  timeLine("answer after the last key", [](const Round& r) { return r.answeredMs; });
  timeLine("answer after reopening", [](const Round& r) { return r.reopenedMs; });
  const bench::Figures lm = figuresBy(large, [](const Round& r) { return r.memoryMb; });
  const bench::Figures sm = figuresBy(small, [](const Round& r) { return r.memoryMb; });
  std::printf("history_large_archives memory after leaving the tab, against before the first opening: median %+.1f MB "
              "(%+.1f–%+.1f) at 20 MB, %+.1f MB (%+.1f–%+.1f) at 20 kB (goal <= %.0f MB) %s\n",
              lm.median, lm.min, lm.max, sm.median, sm.min, sm.max, kMemoryGoalMb,
              lm.max <= kMemoryGoalMb ? "OK" : "MISSED");
  std::printf("  rounds: %d of each, alternating; cores: %d\n", int(large.size()), bench::coreCount());
}
