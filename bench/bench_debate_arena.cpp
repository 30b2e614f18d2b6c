// The debate arena.
//
// team_flow_debate_arena: a debate of four fake command-line agents, each
// streaming a 200 KB reply (a sentence, an HTML page, the verdict line) in
// 100-byte writes 1 ms apart, all four at once, then the judge (one of them) streaming
// the same, with the main window shown and the arena in the preview window
// (its web engine started and a page loaded before timing). Figures: the
// wall time of the debate against the same five runs (recorded from a
// debate) through the process runner alone, four at once and then the
// judge's; and the longest main-thread step meanwhile, seen by a probe timer.
// Run it on an X server (QT_QPA_PLATFORM=xcb xvfb-run ...) for the web views.
#include "bench.h"
#include "main_thread_steps.h"
#include "orchestration/app_view_model.h"
#include "preview/live_preview_window.h"
#include "preview/preview_window_controller.h"
#include "recording_runner.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"
#include "ui/window/appearance.h"
#include "ui/window/content_view.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace korvantis;

namespace {

const QStringList kDebaters{QStringLiteral("Claude"), QStringLiteral("Codex"), QStringLiteral("Gemini"),
                            QStringLiteral("Qwen")};
constexpr int kPieceBytes = 100;

// A command-line agent that prints the file BENCH_REPLY in 100-byte writes,
// 1 ms apart, with shell built-ins only (no process per piece): the wait is
// a read with a time-out on a pipe nobody writes to.
const QByteArray kStreamingAgent = R"SH(#!/bin/bash
export LC_ALL=C
quiet=$(mktemp -u)
mkfifo "$quiet"
exec 3<>"$quiet"
rm -f "$quiet"
while IFS= read -r -N 100 piece || [ -n "$piece" ]; do
  printf '%s' "$piece"
  read -r -t 0.001 -u 3 _
  piece=
done <"$BENCH_REPLY"
)SH";

using bench::RecordingRunner;

// About 200 KB: a sentence, a page of many sections in an html fence, and
// the verdict line the judge's copy of the reply decides with.
QByteArray replyBytes() {
  QString text = QStringLiteral("Вот страница:\n```html\n<!doctype html>\n<html lang=\"ru\">\n<head><meta charset=\"utf-8\">"
                                "<style>body{font-family:sans-serif;background:#f6f4ef}.card{margin:12px}</style>"
                                "</head>\n<body>\n");
  for (int i = 0; text.toUtf8().size() < 200 * 1000 - 200; ++i)
    text += QStringLiteral("<section class=\"card\"><h2>Раздел %1</h2><p>Свежая выпечка и кофе — каждый день.</p>"
                           "</section>\n")
                .arg(i);
  text += QStringLiteral("</body>\n</html>\n```\n## Победитель: Gemini\nКрасивее.\n");
  return text.toUtf8();
}

QCoro::Task<> debate(AppViewModel* vm, bool* done) {
  co_await vm->runDebate(QStringLiteral("Сделай лендинг кофейни"));
  *done = true;
}

QCoro::Task<> replayOne(std::shared_ptr<ProcessRunner> runner, RecordingRunner::Call call, int* left) {
  const ProcessOutputHandler ignore = [](const QString&, bool) {};
  co_await runner->runStreaming(call.command, call.arguments, 600, ignore);
  --*left;
}

struct Round {
  double wallMs = 0;
  // From the last byte of each phase (the four answers, then the verdict)
  // to its reply taken from the chat: the live output's drain paces it
  // (about half a second after the last byte), and the panels' arrivals
  // fall in it too.
  double lastByteToReplyMs = 0;
  double longestStepMs = 0;
  double longestCpuMs = 0;  // the main thread's own CPU time in its busiest step
  double mainCpuMs = 0;     // the main thread's own CPU time in the whole round
  double processCpuMs = 0;  // the CPU time of all this process's threads in the round
};

qint64 processCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// With KORVANTIS_STEP_LOG set, the start of each phase on CLOCK_MONOTONIC,
// to match the steps with a profile.
void logPhase(const char* name) {
  if (!std::getenv("KORVANTIS_STEP_LOG")) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::fprintf(stderr, "PHASE %s %.6f\n", name, double(t.tv_sec) + t.tv_nsec / 1e9);
}

// Runs the event loop until `done` says so, sleeping between events as the
// program's own loop does (the overload with a time limit never waits: it
// would keep the main thread busy, and a core away from the runs).
void spinUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

KORVANTIS_BENCH(team_flow_debate_arena) {
  test::TempHome home;
  test::FakeTools tools;
  for (const QString& name : kDebaters) tools.add(name.toLower(), kStreamingAgent);
  const QByteArray reply = replyBytes();
  const QString replyFile = tools.addPlainFile(QStringLiteral("reply.txt"), reply);
  qputenv("BENCH_REPLY", replyFile.toUtf8());
  std::printf("  4 agents and the judge, %d KB each in %d-byte pieces\n", int(reply.size() / 1000), kPieceBytes);

  applyDarkAppearance(*qApp);
  PreviewWindowController& preview = PreviewWindowController::shared();
  LivePreviewWindow previewWindow(preview);
  // The web engine starts, and loads a page, before anything is timed.
  preview.showDebateArena({DebateAgentPanel{QStringLiteral("Warm-up"), QStringLiteral("<html><body>…</body></html>")}},
                          std::nullopt, WebDeviceFrame::desktop);
  QElapsedTimer warm;
  warm.start();
  while (warm.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

  QList<LocalAgent> agents;
  for (const QString& name : kDebaters) {
    LocalAgent agent;
    agent.id = name.toLower();
    agent.name = name;
    agent.binary = name.toLower();
    agent.arguments = {QStringLiteral("-p"), QStringLiteral("{task}")};
    agents << agent;
  }

  QList<RecordingRunner::Call> calls;
  QList<double> walls, wallsRunner, lastByteToReply;
  QList<double> longest, longestRunner, longestCpu, longestCpuRunner, mainCpu, mainCpuRunner, processCpu,
      processCpuRunner;
  std::optional<QString> winner;
  const auto runDebate = [&] {
    auto runner = std::make_shared<RecordingRunner>(std::make_shared<ProcessRunner>());
    AppViewModelEnvironment environment;
    environment.restoreSession = false;
    environment.isApplicationActive = [] { return true; };
    ServiceProvider services = ServiceProvider::live();
    services.commandService = std::make_unique<AgentCommandService>(runner);
    AppViewModel vm(std::move(services), environment);
    vm.setAutoQALoopEnabled(false);
    vm.agentVM().setLocalAgents(agents);
    vm.agentVM().setOrchestratedMode(true);
    double lastPanel = 0, winnerAt = 0;
    QObject::connect(&vm.agentVM(), &AgentViewModel::debateAgentPanelsChanged, [&lastPanel] {
      logPhase("panel");
      lastPanel = RecordingRunner::monotonicSeconds();
    });
    QObject::connect(&vm.agentVM(), &AgentViewModel::debateWinnerNameChanged, [&winnerAt] {
      logPhase("winner");
      winnerAt = RecordingRunner::monotonicSeconds();
    });
    SkeletonWindow window;
    window.setMainArea(new ContentView(&vm));
    window.resize(1280, 820);
    window.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    Round round;
    bool done = false;
    QElapsedTimer wall;
    wall.start();
    const qint64 mainCpu = bench::threadCpuNs(), processCpu = processCpuNs();
    {
      bench::MainThreadSteps steps;
      logPhase("debate");
      debate(&vm, &done);
      spinUntil([&] { return done; });
      logPhase("idle");
      round.longestStepMs = steps.longestMs();
      round.longestCpuMs = steps.longestCpuMs();
    }
    round.wallMs = wall.nsecsElapsed() / 1e6;
    round.mainCpuMs = (bench::threadCpuNs() - mainCpu) / 1e6;
    round.processCpuMs = (processCpuNs() - processCpu) / 1e6;
    calls = runner->calls;
    winner = vm.agentVM().debateWinnerName();
    if (const QList<double>& ends = runner->streamedRunEnds(); ends.size() == 5 && lastPanel > 0 && winnerAt > 0)
      round.lastByteToReplyMs = ((lastPanel - ends.at(3)) + (winnerAt - ends.at(4))) * 1000;
    return round;
  };
  const auto replay = [&] {
    Round round;
    QElapsedTimer wall;
    wall.start();
    const qint64 mainCpu = bench::threadCpuNs(), processCpu = processCpuNs();
    bench::MainThreadSteps steps;
    auto runner = std::make_shared<ProcessRunner>();
    int left = int(calls.size()) - 1;
    logPhase("runner");
    for (qsizetype i = 0; i + 1 < calls.size(); ++i) replayOne(runner, calls.at(i), &left);
    spinUntil([&] { return left == 0; });
    logPhase("runner-judge");
    left = 1;
    if (!calls.isEmpty()) replayOne(runner, calls.last(), &left);
    spinUntil([&] { return left == 0; });
    logPhase("idle");
    round.longestStepMs = steps.longestMs();
    round.longestCpuMs = steps.longestCpuMs();
    round.wallMs = wall.nsecsElapsed() / 1e6;
    round.mainCpuMs = (bench::threadCpuNs() - mainCpu) / 1e6;
    round.processCpuMs = (processCpuNs() - processCpu) / 1e6;
    return round;
  };

  runDebate();  // records the five runs, and warms up
  std::printf("  %d runs recorded, winner %s\n", int(calls.size()), qPrintable(winner.value_or(QStringLiteral("none"))));
  const bench::Pair pair = bench::measurePairTimed(
      bench::kMinRounds,
      [&] {
        const Round round = runDebate();
        walls << round.wallMs;
        lastByteToReply << round.lastByteToReplyMs;
        longest << round.longestStepMs;
        longestCpu << round.longestCpuMs;
        mainCpu << round.mainCpuMs;
        processCpu << round.processCpuMs;
        return round.wallMs;
      },
      [&] {
        const Round round = replay();
        wallsRunner << round.wallMs;
        longestRunner << round.longestStepMs;
        longestCpuRunner << round.longestCpuMs;
        mainCpuRunner << round.mainCpuMs;
        processCpuRunner << round.processCpuMs;
        return round.wallMs;
      });
  bench::report(QStringLiteral("team_flow_debate_arena wall time"), pair, QStringLiteral("ms"), 1.2,
                QStringLiteral("the same five runs through the process runner alone"));
  // The drain of the live output stays as it is (a reply reaches the chat
  // about half a second after its last byte): the wall time without the
  // time from each phase's last byte to its reply shows what is left for
  // the rest to explain (the panels' arrivals in that time go with it);
  // the runner's time with it, the least ratio the debate can have.
  if (!lastByteToReply.contains(0.0)) {
    QList<double> rest, least;
    for (qsizetype i = 0; i < walls.size() && i < wallsRunner.size(); ++i) {
      rest << (walls.at(i) - lastByteToReply.at(i)) / wallsRunner.at(i);
      least << (wallsRunner.at(i) + lastByteToReply.at(i)) / wallsRunner.at(i);
    }
    const bench::Figures lag = bench::figuresOf(lastByteToReply), restRatio = bench::figuresOf(rest),
                         leastRatio = bench::figuresOf(least);
    std::printf("  from each phase's last byte to its reply in the chat (the four answers, the verdict): median %.0f ms"
                " per debate (min %.0f, max %.0f); the wall ratio less that time: median %.2f (min %.2f, max %.2f);"
                " the runner's time plus that time: ratio %.2f (min %.2f, max %.2f)\n",
                lag.median, lag.min, lag.max, restRatio.median, restRatio.min, restRatio.max, leastRatio.median,
                leastRatio.min, leastRatio.max);
  }
  const bench::Figures steps = bench::figuresOf(longest);
  const bench::Figures runnerSteps = bench::figuresOf(longestRunner);
  std::printf("  longest main-thread step per debate: median %.2f ms (min %.2f, max %.2f)\n", steps.median, steps.min,
              steps.max);
  std::printf("  the runner alone, longest step per round: median %.2f ms (min %.2f, max %.2f)\n", runnerSteps.median,
              runnerSteps.min, runnerSteps.max);
  // A step on a loaded machine also holds the time the thread waited for a
  // core; its own CPU time does not.
  const bench::Figures cpu = bench::figuresOf(longestCpu);
  const bench::Figures runnerCpu = bench::figuresOf(longestCpuRunner);
  std::printf("  the main thread's own CPU time in its busiest step per debate: median %.2f ms (min %.2f, max %.2f);"
              " the runner alone: median %.2f ms (min %.2f, max %.2f)\n",
              cpu.median, cpu.min, cpu.max, runnerCpu.median, runnerCpu.min, runnerCpu.max);
  // What the debate costs the machine beside the runs: the main thread, and
  // all the threads of this process (the web views' GL threads among them).
  const bench::Figures ownCpu = bench::figuresOf(mainCpu), ownRunner = bench::figuresOf(mainCpuRunner);
  const bench::Figures all = bench::figuresOf(processCpu), allRunner = bench::figuresOf(processCpuRunner);
  std::printf("  CPU time per round: main thread %.0f ms (min %.0f, max %.0f), the runner alone %.0f ms;"
              " all threads %.0f ms (min %.0f, max %.0f), the runner alone %.0f ms\n",
              ownCpu.median, ownCpu.min, ownCpu.max, ownRunner.median, all.median, all.min, all.max, allRunner.median);
  bench::report(QStringLiteral("team_flow_debate_arena longest step (median of the rounds)"), steps.median, 16.0,
                QStringLiteral("ms"), 1.0);
  preview.close();
  qunsetenv("BENCH_REPLY");
}
