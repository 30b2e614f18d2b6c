// Team flows.
//
// team_flow_chain: a chain of 20 nodes on the fake agent, each streaming a
// 40 KB reply (Cyrillic, emoji, a fenced block) over about 100 ms. The whole
// run against the same 20 argument lists (recorded from the run) started one
// after another through the process runner alone; and the longest single
// step of the main thread meanwhile. The view model's clock runs 1000 times
// faster than the wall clock, so the typewriter pacing of the chat (an
// animation, 80 characters per 10 ms) does not count; every piece of work
// is done for real, except the periodic autosave and status poll, which are
// stopped.
//
// team_flow_prompt: the prompt of a node given a 2 MB hand-off, against one
// grapheme pass over the same text.
#include "bench.h"
#include "orchestration/app_view_model.h"
#include "process/fake_agent.h"
#include "recording_runner.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"
#include "base/text.h"
#include "teamflow/team_flow_prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace korvantis;

namespace {

using bench::RecordingRunner;

// About 40 KB of UTF-8: Cyrillic lines with emoji and one fenced block.
QByteArray replyBytes() {
  QString text;
  int line = 0;
  while (text.toUtf8().size() < 38 * 1024) {
    text += QStringLiteral("Шаг %1: проверяем модуль, всё готово 👩‍💻 ✓ и дальше по плану.\n").arg(line++);
    if (line == 200) {
      text += QStringLiteral("```python\n");
      for (int i = 0; i < 20; ++i) text += QStringLiteral("value_%1 = compute(%1)  # готово\n").arg(i);
      text += QStringLiteral("```\n");
    }
  }
  return text.toUtf8();
}

// Ten parts of the reply, printed 10 ms apart by the fake agent.
void writeParts(const QString& folder, const QByteArray& bytes) {
  QDir().mkpath(folder);
  const qsizetype part = bytes.size() / 10 + 1;
  for (int i = 0; i < 10; ++i) {
    QFile file(QStringLiteral("%1/part%2").arg(folder).arg(i, 2, 10, QLatin1Char('0')));
    file.open(QIODevice::WriteOnly);
    file.write(bytes.mid(i * part, part));
  }
}

struct ChainRun {
  double wallMs = 0;
  double longestStepMs = 0;
  double longestClockStepMs = 0;  // of the steps that move the view model's clock
};

QCoro::Task<> runFlow(AppViewModel* vm, bool* done) {
  co_await vm->runTeamFlow(QStringLiteral("Улучши модуль"), QStringLiteral("Улучши модуль"), {});
  *done = true;
}

ChainRun runChain(const std::shared_ptr<RecordingRunner>& runner) {
  ManualClock clock;
  AppViewModelEnvironment environment;
  environment.restoreSession = false;
  environment.clock = &clock;
  environment.isApplicationActive = [] { return true; };
  ServiceProvider services = ServiceProvider::live();
  services.commandService = std::make_unique<AgentCommandService>(runner);
  AppViewModel vm(std::move(services), environment);
  QCoreApplication::processEvents();
  vm.setAutoQALoopEnabled(false);
  // The autosave (every 2 s while sending) and the status poll (every 8 s)
  // would run a thousand times as often on the fast clock; they are stopped
  // here and measured by their own benchmarks.
  vm.isRestoringSession = true;
  if (vm.statusPollingTask) vm.statusPollingTask->cancel();
  LocalAgent agent;
  agent.id = QStringLiteral("flow-agent");
  agent.name = QStringLiteral("Flow agent");
  agent.binary = QStringLiteral("flow-agent");
  agent.arguments = {QStringLiteral("-p"), QStringLiteral("{task}")};
  vm.agentVM().setLocalAgents({agent});
  for (int i = 0; i < 20; ++i) vm.teamFlowManager().addNode(TeamFlowAgent::local(agent));
  // The longest time-out a node may have: the clock runs fast.
  const QList<TeamFlowNode> nodes = vm.teamFlowManager().teamFlowNodes();
  for (TeamFlowNode node : nodes) {
    node.timeoutSeconds = 86400;
    vm.teamFlowManager().updateNode(node);
  }

  ChainRun result;
  bool done = false;
  QElapsedTimer wall;
  wall.start();
  runFlow(&vm, &done);
  // The loop waits for events like any event loop (a 1 ms timer wakes it to
  // move the clock), so the children get the cores.
  QTimer waker;
  waker.start(1);
  QElapsedTimer step;
  while (!done) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    step.restart();
    QCoreApplication::processEvents();
    result.longestStepMs = std::max(result.longestStepMs, step.nsecsElapsed() / 1e6);
    const qint64 target = wall.elapsed() * 1000;
    while (clock.monotonicMs() < target && !done) {
      step.restart();
      clock.advance(10);
      result.longestClockStepMs = std::max(result.longestClockStepMs, step.nsecsElapsed() / 1e6);
    }
  }
  result.wallMs = wall.nsecsElapsed() / 1e6;
  if (vm.taskQueue().size() != 20 || vm.teamFlowManager().flowStepLog().size() != 20)
    std::printf("  (unexpected: %d tasks)\n", int(vm.taskQueue().size()));
  for (const TaskItem& task : vm.taskQueue())
    if (task.state != TaskState::done) std::printf("  (a node failed: %s)\n", qPrintable(task.outputPreview));
  return result;
}

QCoro::Task<> replay(std::shared_ptr<ProcessRunner> runner, QList<RecordingRunner::Call> calls, bool* done) {
  for (const RecordingRunner::Call& call : calls) {
    const ProcessOutputHandler ignore = [](const QString&, bool) {};
    co_await runner->runStreaming(call.command, call.arguments, 600, ignore);
  }
  *done = true;
}

}  // namespace

KORVANTIS_BENCH(team_flow_chain) {
  test::TempHome home;
  test::FakeTools tools;
  test::installFakeAgent(tools, QStringLiteral("flow-agent"));
  QTemporaryDir parts;
  writeParts(parts.path(), replyBytes());
  qputenv("FAKE_AGENT_MODE", "stream-parts");
  qputenv("FAKE_AGENT_PARTS", parts.path().toUtf8());
  qputenv("FAKE_AGENT_PAUSE", "0.01");

  // The argument lists, recorded from one run (which also warms up).
  auto recorder = std::make_shared<RecordingRunner>(std::make_shared<ProcessRunner>());
  runChain(recorder);
  const QList<RecordingRunner::Call> calls = recorder->calls;
  std::printf("  %d runs, prompt of the last node %d characters\n", int(calls.size()),
              int(calls.isEmpty() ? 0 : calls.last().arguments.last().size()));

  QList<double> longest, longestClock, longestRunner;
  const bench::Pair pair = bench::measurePairTimed(
      bench::kMinRounds,
      [&] {
        auto runner = std::make_shared<RecordingRunner>(std::make_shared<ProcessRunner>());
        const ChainRun run = runChain(runner);
        longest << std::max(run.longestStepMs, run.longestClockStepMs);
        longestClock << run.longestClockStepMs;
        return run.wallMs;
      },
      [&] {
        bool done = false;
        QElapsedTimer wall;
        wall.start();
        replay(std::make_shared<ProcessRunner>(), calls, &done);
        double worst = 0;
        QElapsedTimer step;
        while (!done) {
          QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
          step.restart();
          QCoreApplication::processEvents();
          worst = std::max(worst, step.nsecsElapsed() / 1e6);
        }
        longestRunner << worst;
        return wall.nsecsElapsed() / 1e6;
      });
  bench::report(QStringLiteral("team_flow_chain 20 nodes vs the same runs through the runner"), pair,
                QStringLiteral("ms"), 1.25,
                QStringLiteral("the 20 recorded argument lists run one after another"));
  const bench::Figures steps = bench::figuresOf(longest);
  const bench::Figures clockSteps = bench::figuresOf(longestClock);
  const bench::Figures runnerSteps = bench::figuresOf(longestRunner);
  std::printf("  longest main-thread step per round: median %.2f ms (min %.2f, max %.2f)\n", steps.median,
              steps.min, steps.max);
  std::printf("  of which the steps moving the clock (drain, progress, artifacts): median %.2f ms (min %.2f, max %.2f)\n",
              clockSteps.median, clockSteps.min, clockSteps.max);
  std::printf("  the runner alone, longest step per round: median %.2f ms (min %.2f, max %.2f)\n",
              runnerSteps.median, runnerSteps.min, runnerSteps.max);
  bench::report(QStringLiteral("team_flow_chain longest step (median of the rounds)"), steps.median, 16.0,
                QStringLiteral("ms"), 1.0);
  qunsetenv("FAKE_AGENT_MODE");
  qunsetenv("FAKE_AGENT_PARTS");
  qunsetenv("FAKE_AGENT_PAUSE");
}

KORVANTIS_BENCH(team_flow_prompt) {
  QString handOff;
  for (int i = 0; i % 1000 != 0 || handOff.toUtf8().size() < 2 * 1024 * 1024; ++i)
    handOff += QStringLiteral("Результат %1: код готов 👍🏽, тесты 👨‍👩‍👧 прошли\r\n").arg(i);
  TeamFlowNode node;
  node.id = QUuid::createUuid();
  node.role = TeamFlowNodeRole::review;
  node.note = QStringLiteral("Строгий ревьюер");
  std::printf("  hand-off of %d UTF-16 units (%.1f MB as UTF-8)\n", int(handOff.size()),
              handOff.toUtf8().size() / 1048576.0);
  const bench::Pair pair = bench::measurePair(
      7,
      [&] {
        volatile qsizetype n =
            teamFlowPrompt(node, QStringLiteral("Проверь модуль"), handOff, AppLanguage::ru).size();
        (void)n;
      },
      [&] {
        volatile int n = graphemeCount(handOff);
        (void)n;
      });
  bench::report(QStringLiteral("team_flow_prompt 2 MB hand-off vs one grapheme pass"), pair,
                QStringLiteral("ms"), 1.5);
}
